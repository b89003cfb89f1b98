/*
 * Holds the controls, parameter attachments and cached display state behind the equaliser window.
 * currentBand decides which band the single strip of knobs and buttons edits, and shown records
 * what the buttons last displayed, so the timer's sync can skip unchanged ticks. The editor owns
 * every control on the advanced sheet and composes its value texts, while AdvancedPanel only
 * paints them.
 */
#pragma once

// The equaliser's window: title, bypass and advanced link, input and output
// meters, the response display, a strip for one band at a time, the output
// section and an advanced panel over a dimming scrim.

#include "plugins/common/KitEditor.h"
#include "plugins/common/EditorWatch.h"
#include "plugins/tonvar/editor/EqGraph.h"
#include "plugins/tonvar/editor/TonvarButtons.h"
#include "plugins/tonvar/editor/TonvarLookAndFeel.h"
#include "plugins/tonvar/TonvarProcessor.h"
#include "plugins/common/KitButtons.h"

#include "plugins/common/MeterBallistics.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The side sheet of advanced settings: its labels, value texts and help. */
class AdvancedPanel : public juce::Component
{
public:
    void paint (juce::Graphics&) override;

    // Filled in by TonvarEditor::updateAdvancedTexts, which then repaints the panel; setting them
    // alone does not redraw anything.
    juce::String gainScaleText, rangeText, latencyText;
};

class TonvarEditor : public tolva::KitEditor,
                     private juce::Timer
{
public:
    explicit TonvarEditor (TonvarProcessor&);
    ~TonvarEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    void selectBand (int index);
    // Safe to call at any rate once the buttons exist, as it returns at once when nothing it
    // displays has changed.
    void syncControls();
    void updateMeters();
    void updateAdvancedTexts();
    void showAdvanced (bool show);
    int rangeIndex() const;

    // Display ranges in dB, indexed by the range slider. The clamps to 0..4, the fallback index 3
    // and the labels in AdvancedPanel::paint all rely on these five entries and their order.
    static constexpr int rangeChoices[] = { 3, 6, 12, 18, 30 };

    // For tests and hosts that inspect the window.
    int getCurrentBand() const noexcept { return currentBand; }
    EqGraph& getGraph() noexcept { return graph; }
    bool isAdvancedShown() const { return advancedPanel.isVisible(); }
    const AdvancedPanel& getAdvancedPanel() const noexcept { return advancedPanel; }
    // 0 is frequency, 1 is gain and any other value gives Q.
    juce::Slider& getKnob (int which) noexcept { return which == 0 ? freqKnob : (which == 1 ? gainKnob : qKnob); }
    juce::Slider& getRangeSlider() noexcept { return rangeSlider; }
    // The index is not checked and must be 0 to 5 here, 0 to 2 for the slope buttons. The arrays
    // are filled in the constructor.
    juce::Button& getShapeButton (int i) noexcept { return *shapeButtons[i]; }
    juce::Button& getSlopeButton (int i) noexcept { return *slopeButtons[i]; }
    juce::Button& getPreviousBandButton() noexcept { return previousBand; }
    juce::Button& getNextBandButton() noexcept { return nextBand; }
    juce::Button& getBandOnSwitch() noexcept { return bandOn; }
    juce::Button& getAdvancedLink() noexcept { return advancedLink; }
    juce::Button& getDoneButton() noexcept { return doneButton; }
    float getInputHold() const noexcept { return inputMeter.hold; }

private:
    void timerCallback() override;
    void drawMeter (juce::Graphics&, float centreX, float level, juce::Colour colour, const juce::String& label, float hold);
    void setParameter (const juce::String& id, float plainValue);
    juce::String bandParameterId (const char* suffix) const;

    TonvarProcessor& processor;
    // The meters' readings are worked out only while an editor looks at them.
    tolva::EditorWatch watch { processor.meterWatch };
    TonvarLookAndFeel lookAndFeel;
    EqGraph graph;
    BypassButton bypassButton { "Bypass" };
    LinkButton advancedLink { "advanced" };
    ChevronButton previousBand { "Previous band", false }, nextBand { "Next band", true };
    // "On" or "Off" beside a small plain switch.
    tolva::SwitchButton bandOn { "Band on", { 11.0f, tolva::palette::secondaryText, tolva::palette::brightText,
                                              juce::Justification::centredRight, 30.0f, 16.0f, 8.0f, false } };
    juce::OwnedArray<ShapeButton> shapeButtons;
    // The editor owns all three sets, though the processing and analyser buttons are children of
    // advancedPanel.
    juce::OwnedArray<::PillButton> slopeButtons, processingButtons, analyserButtons;
    juce::Slider freqKnob, gainKnob, qKnob, outputSlider, gainScaleSlider, rangeSlider;
    juce::ToggleButton autoGainSwitch { "Auto gain" };
    juce::TextButton doneButton { "Done" };
    Scrim scrim;
    AdvancedPanel advancedPanel;
    // Loaded once in the constructor and reused by each paint.
    juce::Typeface::Ptr titleTypeface;

    int currentBand = 2;
    // The last synced values, in order: band on, type, slope index, processing, analyser and
    // current band, with the seventh slot held at 0. selectBand fills it with -1 to force a
    // refresh.
    std::array<int, 7> shown {};
    tolva::MeterBallistics inputMeter, outputMeter;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    // Attachments refer to the controls above, so they are declared after them and must be
    // destroyed first. The three band ones are replaced on every selectBand; the others last as
    // long as the editor.
    std::unique_ptr<SliderAttachment> outputAttachment;
    std::unique_ptr<ButtonAttachment> autoGainAttachment, bypassAttachment;
    std::unique_ptr<SliderAttachment> scaleAttachment;
    std::unique_ptr<SliderAttachment> freqAttachment, gainAttachment, qAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TonvarEditor)
};
