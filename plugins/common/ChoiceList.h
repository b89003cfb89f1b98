#pragma once

// A choice parameter as a column of rows under a small title: a radio dot and
// the choice's name on each row, the chosen one lit; a click picks a row.

#include <juce_audio_processors/juce_audio_processors.h>

namespace tolva
{
class ChoiceList : public juce::Component
{
public:
    /** Raised panels (the chosen one the family's warm selected tile), or flat
        dark rows with an outline, lit in the accent on the chosen one. */
    enum class Rows { raised, outlined };

    struct Look
    {
        Rows rows = Rows::raised;
        float rowPitch = 31.0f; // from one row's top to the next
        float textLeft = 28.0f; // where the names start
    };

    /** The rows start 20 px down and are 26 px high. Message thread. */
    ChoiceList (juce::RangedAudioParameter& choice, const juce::String& title, juce::StringArray names, Look look);

    /** The row under a height in the component, or -1 between and outside rows. */
    int rowAt (float y) const;
    int getSelected() const noexcept { return selected; }

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    float rowTop (int row) const noexcept { return 20.0f + look.rowPitch * (float) row; }
    void paintRow (juce::Graphics&, juce::Rectangle<float> row, bool isSelected, bool isHovered) const;

    juce::String title;
    juce::StringArray names;
    Look look;
    juce::ParameterAttachment attachment;
    int selected = 0, hover = -1;
};
} // namespace tolva
