#pragma once

// The pitch shifter's window: wordmark and header, the ShiftView between an
// input and an output meter, the source pills, fine and glide sliders, three
// knobs, the mode switch, output and latency, and an advanced panel over a
// dimming scrim. Everything runs on the message thread; the audio thread's
// values arrive only through atomics read by the 30 Hz timer.

#include "plugins/common/KitEditor.h"
#include "plugins/kelvor/editor/KelvorControls.h"
#include "plugins/kelvor/editor/ShiftView.h"
#include "plugins/kelvor/KelvorProcessor.h"
#include "plugins/common/KitButtons.h"

#include "plugins/common/MeterBallistics.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace kelvor
{
class KelvorEditor : public tolva::KitEditor,
                     private juce::Timer
{
public:
    explicit KelvorEditor (KelvorProcessor&);
    ~KelvorEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    /** Makes the pills, the switch and the latency readout follow the parameters. */
    void syncControls();
    void updateMeters();
    void showAdvanced (bool show);

    // For tests and hosts that inspect the window.
    ShiftView& getView() noexcept { return view; }
    juce::Slider& getPitchKnob() noexcept { return pitchKnob; }
    juce::Slider& getFormantKnob() noexcept { return formantKnob; }
    juce::Slider& getMixKnob() noexcept { return mixKnob; }
    juce::Slider& getFineSlider() noexcept { return fineSlider; }
    juce::Slider& getGlideSlider() noexcept { return glideSlider; }
    juce::Slider& getOutputSlider() noexcept { return outputSlider; }
    juce::Slider& getSpreadSlider() noexcept { return spreadSlider; }
    juce::Button& getPreserveToggle() noexcept { return preserveToggle; }
    juce::Button& getTransientsToggle() noexcept { return transientsToggle; }
    juce::Button& getBypassButton() noexcept { return bypassButton; }
    juce::Button& getAdvancedLink() noexcept { return advancedLink; }
    juce::Button& getDoneButton() noexcept { return doneButton; }
    juce::Button& getMusicPill (int i) noexcept { return *musicPills[i]; }
    juce::Button& getSoundPill (int i) noexcept { return *soundPills[i]; }
    juce::Button& getQualityPill (int i) noexcept { return *qualityPills[i]; }
    SegmentSwitch& getModeSwitch() noexcept { return modeSwitch; }
    Scrim& getScrim() noexcept { return scrim; }
    bool isAdvancedShown() const { return advancedPanel.isVisible(); }
    const AdvancedPanel& getAdvancedPanel() const noexcept { return advancedPanel; }
    float getInputHold() const noexcept { return inputMeter.hold; }
    float getOutputHold() const noexcept { return outputMeter.hold; }

    static juce::String fineText (double cents);
    juce::String latencyText() const;

private:
    void timerCallback() override;
    void setParameter (const juce::String& id, float plainValue);
    void drawLevelMeter (juce::Graphics&, float centreX, float level, juce::Colour colour, const juce::String& label, float hold);
    void drawReadout (juce::Graphics&, const juce::String& name, juce::Rectangle<float> box, const juce::String& value);

    KelvorProcessor& processor;
    KvLookAndFeel lookAndFeel;
    ShiftView view;
    BypassButton bypassButton { "Bypass" };
    LinkButton advancedLink { "advanced" };
    juce::OwnedArray<PillButton> musicPills, soundPills, qualityPills;
    SegmentSwitch modeSwitch;
    juce::Slider pitchKnob, formantKnob, mixKnob, fineSlider, glideSlider, outputSlider, spreadSlider;
    juce::ToggleButton preserveToggle { "Preserve formants" }, transientsToggle { "Keep transients" };
    juce::TextButton doneButton { "Done" };
    Scrim scrim;
    AdvancedPanel advancedPanel;
    juce::Typeface::Ptr titleTypeface;

    int shownLatency = -1;
    tolva::MeterBallistics inputMeter, outputMeter;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    std::unique_ptr<SliderAttachment> pitchAttachment, formantAttachment, mixAttachment, fineAttachment, glideAttachment,
        outputAttachment, spreadAttachment;
    std::unique_ptr<ButtonAttachment> preserveAttachment, transientsAttachment, bypassAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvorEditor)
};
} // namespace kelvor
