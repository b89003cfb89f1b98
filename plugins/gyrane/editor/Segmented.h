#pragma once

// A row of choices bound to one choice parameter: a dark track with one face
// per item, the chosen one lit in the accent. A click sends the item's value as
// one complete gesture. Message thread.

#include <juce_audio_processors/juce_audio_processors.h>

class Segmented : public juce::Component
{
public:
    Segmented (juce::RangedAudioParameter& choice, juce::StringArray texts, std::vector<float> values);

    /** Called after a click that changed the value, with the new value. */
    std::function<void (float)> onChange;

    /** The item under a horizontal position. */
    int itemAt (float x) const noexcept;

    /** The face of item i, inside the control. */
    juce::Rectangle<float> faceOf (int item) const noexcept;

    float getCurrentValue() const noexcept { return current; }
    int getHovered() const noexcept { return hovered; }
    int getNumItems() const noexcept { return texts.size(); }

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    juce::StringArray texts;
    std::vector<float> values;
    juce::ParameterAttachment attachment;
    float current = 0.0f;
    int hovered = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Segmented)
};
