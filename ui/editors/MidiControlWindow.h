#pragma once

// The editor of a MIDI-control channel: which instrument it plays (port), on
// which MIDI channel, its two faders and three knobs with their controller
// numbers, and behind the gear button the curves of the two faders. It moves
// the channel's TolvaMidiControlPlugin parameters directly and changes port,
// channel and numbers through the Session's MIDI-control operations, which keep
// the record and the routing in step. Message thread only.

#include "builtin/midi/control/TolvaMidiControlPlugin.h"
#include "ui/kit/IconButton.h"
#include "ui/kit/NumberBox.h"
#include "ui/kit/ParamSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class Session;

/** The graph in which a fader curve's two handles are dragged. */
class FaderCurveEditor : public juce::Component,
                         public juce::SettableTooltipClient
{
public:
    FaderCurveEditor();

    TolvaMidiControlPlugin::Curve curve;
    /** The fader position 0..1 marked on the curve; -1: none. */
    float marker = -1.0f;
    std::function<void (const TolvaMidiControlPlugin::Curve&)> onChange;

    bool isDragging() const noexcept                        { return dragged >= 0; }
    /** Where a curve point (0..1 each) is drawn. */
    juce::Point<float> toScreen (float cx, float cy) const;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    int dragged = -1, hovered = -1;
    int hitTestHandle (juce::Point<float>) const;
    int nearerHandle (juce::Point<float>) const;
};

class MidiControlComponent : public juce::Component,
                             private juce::ChangeListener,
                             private juce::Timer
{
public:
    MidiControlComponent (Session&, int channel);
    ~MidiControlComponent() override;

    /** Called with the channel index by "Piano roll"; set by the owner. */
    std::function<void (int)> onPianoRoll;

    void setChannel (int channel);
    int getChannel() const noexcept                         { return channel; }
    void refresh();

    void showCCMenu (int control);
    void showTargetMenu();
    /** The two menus as they are offered, and what a choice of an item id does
        (0: dismissed, nothing). */
    juce::PopupMenu buildCCMenu (int control) const;
    void chooseCC (int control, int itemId);
    juce::PopupMenu buildTargetMenu() const;
    void chooseTarget (int itemId);

    void showCurves (bool show);
    bool isShowingCurves() const;

    /** A fader drawn left to right. */
    class HFader : public ParamSlider
    {
    public:
        explicit HFader (const juce::String& name);
        void paint (juce::Graphics&) override;
    };

    class CurvesPanel;

    // The parts, for the window's owner and the tests.
    NumberBox portBox { 1, 16, 1, 1 }, channelBox { 1, 16, 1, 1 };
    std::array<std::unique_ptr<ParamSlider>, 5> controls;
    IconButton gearButton;
    juce::TextButton pianoRollButton { "Piano roll" }, showInstrumentButton { "Show instrument" };
    CurvesPanel* getCurvesPanel() const noexcept            { return curves.get(); }

    juce::Rectangle<int> getTargetBox() const;
    juce::Rectangle<int> getCCBox (int control) const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    Session& session;
    int channel;
    std::unique_ptr<CurvesPanel> curves;
    juce::Rectangle<int> targetBox;
    std::array<juce::Rectangle<int>, 5> ccBoxes;

    TolvaMidiControlPlugin* plugin() const;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void followParameters();
    void showInstrument();
};

/** The fader curves, shown over the controls. */
class MidiControlComponent::CurvesPanel : public juce::Component,
                                          private juce::Timer
{
public:
    explicit CurvesPanel (MidiControlComponent&);
    ~CurvesPanel() override;

    void refresh();
    /** What a choice of the kind's combo box does (50 default, 1..4 presets). */
    void choose (int kind, int itemId);

    std::array<FaderCurveEditor, 2> editors;
    std::array<juce::ComboBox, 2> combos;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    MidiControlComponent& owner;
    void timerCallback() override;
    void apply (int kind, const TolvaMidiControlPlugin::Curve&);
};

/** The window: hides on close, kept by the main window for the next opening. */
class MidiControlWindow : public juce::DocumentWindow
{
public:
    MidiControlWindow (Session&, int channel);

    MidiControlComponent& getContent() noexcept             { return *content; }
    void closeButtonPressed() override                      { setVisible (false); }

private:
    MidiControlComponent* content;
};
