#pragma once

// The big editor of one insert's surround panning: the large pad, the Width,
// Divergence, Centre and LFE knobs of its strip plug-in and "Front centre".
// The knobs write the strip's properties directly (no Session undo step);
// the pad follows automation and other editors on a 20 Hz repaint. Message thread.

#include "ui/kit/ParamSlider.h"
#include "ui/mixer/SurroundPad.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class SurroundPannerComponent : public juce::Component,
                                private juce::Timer
{
public:
    SurroundPannerComponent (Session&, int insert);

    /** Ties a knob to one property: set from getter when there is a strip, writes through setter. */
    void bindKnob (Knob&, std::function<void (TolvaStripPlugin&, float)> setter,
                   std::function<float (TolvaStripPlugin&)> getter, std::function<juce::String (double)> text);

    static juce::String percentText (double value);
    static juce::String lfeText (double value);

    void paint (juce::Graphics&) override;
    void resized() override;

    Session& session;
    const int insert;
    SurroundPad pad;
    Knob width { "Width", 0.0, 1.0, 1.0 };
    Knob divergence { "Divergence", 0.0, 1.0, 1.0 };
    Knob centre { "Centre", 0.0, 1.0, 1.0 };
    Knob lfe { "LFE", -60.0, 0.0, -60.0 };
    juce::TextButton frontCentre { "Front centre" };

private:
    void timerCallback() override                       { pad.repaint(); }
};

class SurroundPannerWindow : public juce::DocumentWindow
{
public:
    SurroundPannerWindow (Session&, int insert);
    const int insert;
    SurroundPannerComponent& getPanner() noexcept       { return *panner; }
    void closeButtonPressed() override                  { setVisible (false); }

private:
    SurroundPannerComponent* panner = nullptr;
};
