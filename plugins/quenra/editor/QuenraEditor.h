#pragma once

// Quenra's window, a fixed 760 x 428 page: the title and logo, the Denoise and
// Room knobs, input and output meters with peak holds, the "Noise removed"
// figure and the output gain, the room status line, the Before/After spectrum
// (which can be enlarged over the controls), the Bypass link and the advanced
// sheet behind a dimming scrim. Message thread; a 30 Hz timer reads the
// processor's peaks (by exchange) and room values.

#include "plugins/common/KitEditor.h"
#include "plugins/common/EditorWatch.h"
#include "plugins/common/KitButtons.h"
#include "plugins/quenra/editor/AdvancedPanel.h"
#include "plugins/quenra/editor/QuenraLookAndFeel.h"
#include "plugins/quenra/editor/SpectrumView.h"

#include <juce_audio_processors/juce_audio_processors.h>

class QuenraProcessor;

class QuenraEditor : public tolva::KitEditor, private juce::Timer
{
public:
    explicit QuenraEditor (QuenraProcessor&);
    ~QuenraEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    void setSpectrumExpanded (bool expanded);
    void updateValueTexts();

    /** The room line under the Room knob, as drawn. */
    juce::String statusText() const;
    /** The hold figure under a meter and its colour, as drawn. */
    static juce::String holdText (float holdDb);
    static juce::Colour holdColour (float holdDb);

    // For tests.
    float getInLevelDb() const noexcept { return inLevelDb; }
    float getInHoldDb() const noexcept { return inHoldDb; }
    float getNoiseRemovedDb() const noexcept { return noiseRemovedDb; }
    bool isSpectrumExpanded() const noexcept { return spectrumExpanded; }
    juce::Slider& getDenoiseKnob() noexcept { return denoiseKnob; }
    juce::Slider& getRoomKnob() noexcept { return roomKnob; }
    juce::Slider& getOutputGainSlider() noexcept { return outputGainSlider; }
    juce::Slider& getGateThresholdSlider() noexcept { return gateThresholdSlider; }
    juce::ToggleButton& getGateToggle() noexcept { return gateToggle; }
    juce::Button& getAdvancedLink() noexcept { return advancedLink; }
    juce::Button& getBypassLink() noexcept { return bypassLink; }
    juce::Button& getDoneButton() noexcept { return doneButton; }
    juce::Button& getExpandButton() noexcept { return expandButton; }
    juce::Button& getBackButton() noexcept { return backButton; }
    Scrim& getScrim() noexcept { return scrim; }
    AdvancedPanel& getAdvancedPanel() noexcept { return advancedPanel; }
    SpectrumView& getSpectrum() noexcept { return spectrum; }
    const juce::String& getGainText() const noexcept { return gainText; }

private:
    void drawTitle (juce::Graphics&);
    void drawLogo (juce::Graphics&);
    void drawNoiseRemoved (juce::Graphics&);
    void drawMeter (juce::Graphics&, float centreX, float levelDb, juce::Colour, const juce::String& label, float holdDb);
    void showAdvanced (bool show);

    QuenraProcessor& processor;
    tolva::EditorWatch watch;
    QuenraLookAndFeel lookAndFeel;
    SpectrumView spectrum;
    juce::Slider denoiseKnob, roomKnob;
    juce::Slider outputGainSlider, gateThresholdSlider, gateFloorSlider;
    juce::ToggleButton gateToggle, steadyNoiseToggle, keepLowEndToggle;
    LinkButton advancedLink { "advanced" };
    tolva::BypassLink bypassLink { "Bypass" };
    juce::TextButton doneButton;
    IconButton expandButton { 1, {} };
    IconButton backButton { 0, "Back to controls" };
    Scrim scrim;
    AdvancedPanel advancedPanel;
    juce::Typeface::Ptr titleTypeface;
    bool spectrumExpanded = false;
    float shownRoomConfidence = 0.0f, shownRoomSeconds = 0.0f, shownRoomAmount = 0.0f;
    float inLevelDb = -100.0f, outLevelDb = -100.0f;
    float inHoldDb = -100.0f, outHoldDb = -100.0f;
    float noiseRemovedDb = 0.0f;
    int inHoldTicks = 0, outHoldTicks = 0;
    juce::String gainText;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    std::unique_ptr<SliderAttachment> strengthAttachment, roomAttachment, gainAttachment;
    std::unique_ptr<ButtonAttachment> gateAttachment, statAttachment;
    std::unique_ptr<SliderAttachment> threshAttachment, floorAttachment;
    std::unique_ptr<ButtonAttachment> bypassAttachment, lowendAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuenraEditor)
};
