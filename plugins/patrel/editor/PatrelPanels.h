#pragma once

// The scene bar, the module panels and their type selectors. Message thread.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

namespace patrel
{
/** One module's panel contents, in module order. */
struct ModuleDescriptor
{
    const char* title;
    const char* switchId;
    const char* amountId;
    const char* typeId;   // nullptr for a module without types
    const char* subtitle; // nullptr for a module with types
    const char* knob1Id;
    const char* knob1Caption;
    const char* knob2Id;
    const char* knob2Caption;
    bool knob1Bipolar, knob2Bipolar;
};

const std::array<ModuleDescriptor, 7>& moduleDescriptors();
} // namespace patrel

/** Steps through or picks from the processor's scenes (its programs), and says
    when the user has changed something since. */
class SceneBar : public juce::Component
{
public:
    explicit SceneBar (juce::AudioProcessor&);

    std::function<void()> onChange;
    bool modified = false;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    void choose (int program);

private:
    juce::AudioProcessor& processor;
    int hoverZone = -1;
};

/** A choice parameter stepped by arrows or picked from a menu. */
class TypeSelector : public juce::Component
{
public:
    explicit TypeSelector (juce::RangedAudioParameter&);

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    int getSelected() const noexcept { return selected; }

private:
    void select (int index);

    juce::RangedAudioParameter& parameter;
    juce::ParameterAttachment attachment;
    int selected = 0, hoverZone = -1;
};

/** One module: on switch, title, type selector or subtitle, amount knob and two
    small knobs with captions and values; veiled while switched off. */
class ModulePanel : public juce::Component
{
public:
    ModulePanel (juce::AudioProcessorValueTreeState&, const patrel::ModuleDescriptor&);
    ~ModulePanel() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    bool isOn() const { return onSwitch.getToggleState(); }
    juce::Slider& getAmount() noexcept { return amount; }
    juce::Slider& getKnob (int i) noexcept { return i == 0 ? knob1 : knob2; }
    TypeSelector* getTypeSelector() noexcept { return typeSelector.get(); }
    /** The value text under knob i (0 or 1). */
    juce::String knobValueText (int i) const;

private:
    const patrel::ModuleDescriptor& descriptor;
    juce::RangedAudioParameter* knobParameters[2] {};
    juce::ToggleButton onSwitch;
    juce::Slider amount, knob1, knob2;
    std::unique_ptr<juce::ButtonParameterAttachment> switchAttachment;
    std::unique_ptr<juce::SliderParameterAttachment> amountAttachment, knob1Attachment, knob2Attachment;
    std::unique_ptr<TypeSelector> typeSelector;
};
