#pragma once

// Sarolin's window, 760 x 496: the voice menu and the page switch at the top;
// the Learn page (speech gauge, Learn and Clear recordings, the training
// panel with its epochs switch) and the Convert page (the region view,
// Capture, Convert, Clear, the compare switch, pitch, likeness, protect, the
// take menu, mix and output). It drives the processor only through its
// commands and request flags; page, epochs, voice and take live in the
// processor, so a window opened again shows the same. Message thread; a 20 Hz
// timer follows the processor.

#include "plugins/common/KitEditor.h"
#include "plugins/common/KitButtons.h"
#include "plugins/common/lnf/CorvaneLookAndFeel.h"
#include "plugins/sarolin/SarolinProcessor.h"
#include "plugins/sarolin/editor/SarolinViews.h"

/** The shared look with one difference: a large bipolar knob lights its ticks
    from the centre to the value. */
class SarolinLookAndFeel : public CorvaneLookAndFeel
{
public:
    SarolinLookAndFeel();
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position, float startAngle, float endAngle,
                           juce::Slider&) override;
};

class SarolinEditor : public tolva::KitEditor, private juce::Timer
{
public:
    explicit SarolinEditor (SarolinProcessor&);
    ~SarolinEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    void updateModeVisibility();
    void commitVoiceName();
    void showVoiceMenu();
    void handleVoiceMenu (int result, const std::vector<sarolin::VoiceInfo>& list);
    void showTakeMenu();
    void handleTakeMenu (int result);

    // Button handlers.
    void learnClicked();
    void clearRecordingsClicked();
    void trainClicked();
    void captureClicked();
    void convertClicked();

    // The texts the window shows.
    juce::String engineChipText() const;
    juce::String voiceSummaryText() const;
    juce::String convertStatusText() const;
    void trainingTexts (juce::String& title, juce::String& detail, float& progress, bool& busy) const;

    // For tests.
    tolva::PillButton& getLearnButton() noexcept { return learnButton; }
    tolva::PillButton& getClearRecordingsButton() noexcept { return clearRecordingsButton; }
    tolva::PillButton& getTrainButton() noexcept { return trainButton; }
    tolva::PillButton& getCaptureButton() noexcept { return captureButton; }
    tolva::PillButton& getConvertButton() noexcept { return convertButton; }
    tolva::PillButton& getClearButton() noexcept { return clearButton; }
    sarolin::MenuPill& getVoicePill() noexcept { return voicePill; }
    juce::TextEditor& getNameField() noexcept { return nameField; }
    tolva::Segmented& getEpochsSwitch() noexcept { return epochsSwitch; }
    sarolin::RegionView& getRegionView() noexcept { return regionView; }
    sarolin::SpeechGauge& getSpeechGauge() noexcept { return speechGauge; }
    juce::Slider& getPitchKnob() noexcept { return pitchKnob; }

private:
    void paintTitle (juce::Graphics&);
    void paintEngineChip (juce::Graphics&);
    void paintVoiceSummary (juce::Graphics&);
    void paintLearnPage (juce::Graphics&);
    void paintConvertPage (juce::Graphics&);
    void paintConvertStatus (juce::Graphics&);
    void paintSliderCaption (juce::Graphics&, const juce::Slider&, const juce::String& name, const juce::String& value);

    SarolinProcessor& processor;
    SarolinLookAndFeel lookAndFeel;
    sarolin::RegionView regionView;
    sarolin::SpeechGauge speechGauge;
    sarolin::MenuPill voicePill { "Voice" }, takePill { "Take" };
    juce::TextEditor nameField;
    tolva::Segmented pageSwitch, epochsSwitch, compareSwitch;
    tolva::PillButton learnButton { "Learn" }, clearRecordingsButton { "Clear recordings" }, trainButton { "Train" },
        captureButton { "Capture" }, convertButton { "Convert" }, clearButton { "Clear" };
    juce::Slider pitchKnob, likenessSlider, protectSlider, mixSlider, outputSlider;
    juce::Typeface::Ptr titleTypeface;
    std::unique_ptr<juce::SliderParameterAttachment> pitchAttachment, likenessAttachment, protectAttachment, mixAttachment,
        outputAttachment;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SarolinEditor)
};
