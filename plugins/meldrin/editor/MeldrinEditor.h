#pragma once

// Meldrin's window, 760 x 440: the product name, the engine chip, the captured
// region with its restored version and the host's play head, the Capture /
// Process / Clear buttons with a status of one or two lines, the compare
// control, and the four restore settings beside the Mix and Output sliders.
// It holds no audio state: it reads the processor and binds its controls to
// the processor's parameters. Message thread; a 30 Hz timer follows the
// processor.

#include "plugins/common/KitEditor.h"
#include "plugins/common/KitButtons.h"
#include "plugins/meldrin/MeldrinProcessor.h"
#include "plugins/meldrin/editor/MeldrinLookAndFeel.h"
#include "plugins/meldrin/editor/MeldrinViews.h"

class MeldrinEditor : public tolva::KitEditor, public juce::Timer
{
public:
    explicit MeldrinEditor (MeldrinProcessor&);
    ~MeldrinEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    void updateButtons();

    /** The status area's text, and whether it shows as a failure. */
    juce::String statusText() const;
    /** The engine chip's text. */
    juce::String engineText() const;
    /** The quality hint over the quality control. */
    juce::String qualityHint() const;

    // For tests.
    tolva::PillButton& getCaptureButton() noexcept { return captureButton; }
    tolva::PillButton& getProcessButton() noexcept { return processButton; }
    tolva::PillButton& getClearButton() noexcept { return clearButton; }
    tolva::Segmented& getQualityControl() noexcept { return quality; }
    tolva::Segmented& getModeControl() noexcept { return mode; }
    tolva::Segmented& getCompareControl() noexcept { return compare; }
    juce::Slider& getCharacterKnob() noexcept { return characterKnob; }
    juce::Slider& getMixSlider() noexcept { return mixSlider; }
    juce::Slider& getOutputSlider() noexcept { return outputSlider; }
    juce::ToggleButton& getDenoiseSwitch() noexcept { return denoiseSwitch; }
    RegionView& getRegionView() noexcept { return regionView; }

private:
    void paintEngineChip (juce::Graphics&);
    void paintStatus (juce::Graphics&);
    void paintSliderCaption (juce::Graphics&, const juce::Slider&, const juce::String& name, const juce::String& value);

    MeldrinProcessor& processor;
    MeldrinLookAndFeel lookAndFeel;
    RegionView regionView;
    tolva::PillButton captureButton { "Capture" }, processButton { "Process" }, clearButton { "Clear" };
    tolva::Segmented quality, mode, compare;
    juce::Slider characterKnob, mixSlider, outputSlider;
    juce::ToggleButton denoiseSwitch { "Denoise first" };
    juce::Typeface::Ptr titleTypeface;
    std::unique_ptr<juce::SliderParameterAttachment> characterAttachment, mixAttachment, outputAttachment;
    std::unique_ptr<juce::ButtonParameterAttachment> denoiseAttachment;
    std::unique_ptr<juce::ParameterAttachment> qualityWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeldrinEditor)
};
