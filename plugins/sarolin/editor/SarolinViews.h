#pragma once

// The Sarolin window's own components: the captured line with the converted
// line over it, the speech gauge, a segmented switch and the menu pill.
// Message thread.

#include "plugins/common/Segmented.h"
#include "plugins/sarolin/SarolinProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace sarolin
{
/** "m:ss.ss" of a timeline position (0:09.50, 12:30.25). */
juce::String formatRegionTime (double sampleRate, juce::int64 samples);

/** The captured line as column peaks, the converted line over it in amber,
    the conversion's progress and the host's play head. */
class RegionView : public juce::Component
{
public:
    explicit RegionView (SarolinProcessor& p) : processor (p) {}
    void paint (juce::Graphics&) override;

    const std::vector<float>& getOriginalPeaks() const noexcept { return original; }

private:
    SarolinProcessor& processor;
    std::vector<float> original, converted;
};

/** How much speech the current voice has: an arc over 0..10 minutes. */
class SpeechGauge : public juce::Component
{
public:
    explicit SpeechGauge (SarolinProcessor& p) : processor (p) {}
    void paint (juce::Graphics&) override;

    /** The minutes shown (pending speech and the voice's). */
    double getMinutes() const;
    /** "m:ss" of the minutes. */
    static juce::String formatMinutes (double minutes);
    static juce::String hintFor (double minutes);

private:
    SarolinProcessor& processor;
};

/** A rounded button with a caption and the current choice; a press opens its menu. */
class MenuPill : public juce::Component
{
public:
    explicit MenuPill (const juce::String& caption = {}) : caption (caption) {}
    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override { hover = true; repaint(); }
    void mouseExit (const juce::MouseEvent&) override { hover = false; repaint(); }
    void mouseDown (const juce::MouseEvent&) override
    {
        if (onClick)
            onClick();
    }

    /** Where the current text starts. */
    float textStart() const;

    juce::String caption, text;
    std::function<void()> onClick;
    bool hover = false;
};
} // namespace sarolin
