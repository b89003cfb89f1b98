#pragma once

// A row of mutually exclusive choices in one dark track, one face per item and
// the chosen one lit in the accent. Bound to a parameter (a press sends the
// item's value as one complete gesture, and the row follows the parameter), or
// to a callback for a choice that is not a parameter (a page, a setting the
// editor keeps). Message thread.
//
// Three looks, for the editors that grew them: `glass` lights the chosen face
// with a three-stop gradient that brightens under the mouse, raises the face
// under the mouse and dims the labels while the mouse is elsewhere; `gloss`
// lights it with a two-stop gradient, fills the face under the mouse and ends
// long labels with an ellipsis; `lit` lights it as the family's accent panel
// and shows no hover.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace tolva
{
class Segmented : public juce::Component
{
public:
    enum class Look
    {
        glass,
        gloss,
        lit
    };

    /** Bound to the parameter; values[i] is item i's value (the parameter's own
        units, as its raw value). */
    Segmented (juce::RangedAudioParameter&, juce::StringArray labels, std::vector<float> values, Look = Look::gloss);

    /** Bound to a choice parameter whose values are the items' indices. */
    Segmented (juce::RangedAudioParameter&, juce::StringArray labels, Look = Look::gloss);

    /** Not bound: a press sets the value and calls `whenChanged` with it. */
    Segmented (juce::StringArray labels, std::vector<float> values, std::function<void (float)> whenChanged,
               Look = Look::gloss);

    ~Segmented() override;

    /** Called after a press on a bound row changed the value, with the new value. */
    std::function<void (float)> onChange;

    /** The value shown (the parameter's, when bound). */
    float getValue() const noexcept { return current; }
    /** Shows a value without calling anyone (an unbound row following a setting). */
    void setValue (float);

    /** The item under a horizontal position. */
    int itemAt (float x) const noexcept;
    /** The face of item i, inside the control. */
    juce::Rectangle<float> faceOf (int item) const noexcept;

    int getHovered() const noexcept { return hovered; }
    int getNumItems() const noexcept { return labels.size(); }
    const juce::StringArray& getLabels() const noexcept { return labels; }

    /** Spaced capitals in place of the labels as written. */
    void setCapitals (bool);

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    void paintChosenFace (juce::Graphics&, juce::Rectangle<float> face, bool underMouse) const;
    bool isChosen (int item) const noexcept;

    juce::StringArray labels;
    std::vector<float> values;
    Look look;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    std::function<void (float)> unboundChange;
    float current = 0.0f;
    int hovered = -1;
    bool capitals = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Segmented)
};
} // namespace tolva
