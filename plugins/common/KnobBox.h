#pragma once

// A small rotary knob with the parameter's name and value beside it.

#include <juce_audio_processors/juce_audio_processors.h>

class KnobBox : public juce::Component
{
public:
    KnobBox (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId,
             const juce::String& label, double defaultValue);
    ~KnobBox() override;

    void resized() override;
    void paint (juce::Graphics&) override;

    /** Replaces the parameter's own value text in the box (null: the parameter's). */
    void setValueToText (std::function<juce::String (float)> function);

    /** The value text the box shows. */
    juce::String getValueText() const;

    juce::Slider& getSlider() noexcept { return slider; }
    juce::RangedAudioParameter* getParameter() const noexcept { return parameter; }
    const juce::String& getLabel() const noexcept { return label; }

private:
    juce::RangedAudioParameter* parameter = nullptr;
    juce::String label;
    std::function<juce::String (float)> valueToText;
    juce::Slider slider;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobBox)
};
