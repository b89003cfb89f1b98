#pragma once

// The delay's window: title, the Time (or Note) and Feedback knobs, Sync and
// Ping-pong switches, Mix, Ducking and Output sliders with read-outs, input and
// output meters, the echo picture (which can fill the window) and an advanced
// panel with the filters, the stereo width and the duck release.

#include "plugins/common/KitEditor.h"
#include "plugins/common/KitButtons.h"
#include "plugins/common/MeterBallistics.h"
#include "plugins/rivlet/editor/EchoView.h"
#include "plugins/rivlet/editor/RivletLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

class RivletProcessor;

class RivletEditor : public tolva::KitEditor, private juce::Timer
{
public:
    explicit RivletEditor (RivletProcessor&);
    ~RivletEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    /** Shows the large echo picture in place of the controls, or back. */
    void setExpanded (bool shouldBeExpanded);

    /** Shows the Time knob, or the Note knob while synced. */
    void updateSyncVisibility();
    void updateReadouts();

    /** The read-outs as painted: Mix, Ducking, Output, then the panel's Low
        cut, High cut, Stereo width and Duck release. */
    juce::StringArray getReadouts() const;

    // The controls by role, for tests.
    juce::Slider& getTimeKnob() noexcept { return timeKnob; }
    juce::Slider& getNoteKnob() noexcept { return noteKnob; }
    juce::Slider& getFeedbackKnob() noexcept { return feedbackKnob; }
    juce::Button& getAdvancedButton() noexcept { return advancedLink; }
    juce::Button& getDoneButton() noexcept { return doneButton; }
    juce::Button& getExpandButton() noexcept { return expandButton; }
    juce::Button& getBackButton() noexcept { return backButton; }
    juce::Component& getAdvancedPanel() noexcept { return advancedPanel; }
    juce::Component& getScrim() noexcept { return scrim; }
    EchoView& getEchoView() noexcept { return echoView; }

    /** Message thread: one meter tick, as the 30 Hz timer runs it. */
    void timerCallback() override;

private:
    class AdvancedPanel : public juce::Component
    {
    public:
        explicit AdvancedPanel (RivletEditor& e) : editor (e) {}
        void paint (juce::Graphics&) override;

    private:
        RivletEditor& editor;
    };

    using Meter = tolva::MeterBallistics;

    void paintMeter (juce::Graphics&, float x, float levelDb, juce::Colour, const juce::String& name, float holdDb) const;

    RivletProcessor& processor;
    tolva::BypassLink bypassLink;
    RivletLookAndFeel lookAndFeel;
    EchoView echoView;
    juce::Slider timeKnob, noteKnob, feedbackKnob, mixSlider, duckSlider, outputSlider, lowCutSlider, highCutSlider,
        widthSlider, duckReleaseSlider;
    juce::ToggleButton syncToggle, pingPongToggle;
    LinkButton advancedLink;
    juce::TextButton doneButton;
    IconButton expandButton { 1, {} }, backButton { 0, "Back to controls" };
    Scrim scrim;
    AdvancedPanel advancedPanel { *this };
    juce::Typeface::Ptr titleTypeface;
    Meter inputMeter, outputMeter;
    bool expanded = false;
    juce::String mixText, duckText, outputText;

    std::vector<std::unique_ptr<juce::SliderParameterAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<juce::ButtonParameterAttachment>> buttonAttachments;
    std::unique_ptr<juce::ButtonParameterAttachment> bypassAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RivletEditor)
};
