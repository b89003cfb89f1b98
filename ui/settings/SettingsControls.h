#pragma once

// The two controls the settings pages are built of besides the kit's number
// box: a segmented choice (a row of labelled segments, one lit in the accent
// colour, the highlight gliding to a new choice) and an on/off switch (a
// track with a thumb that slides). Both glide on the interface's animation
// clock and jump when motion is turned off. Message thread.

#include "ui/kit/Anim.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class Segmented : public juce::Component
{
public:
    Segmented() = default;

    // Told the new index after the user picks another segment (never by setItems).
    std::function<void (int index)> onChange;

    // New labels and selection, without telling onChange.
    void setItems (const juce::StringArray& items, int selected);
    const juce::StringArray& getItems() const noexcept { return items; }
    int getSelected() const noexcept { return selected; }

    // Where the highlight is now, in segments (for tests of its glide).
    float getHighlightPosition() const noexcept { return glide.current; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    juce::StringArray items;
    int selected = 0;
    Anim::Smoothed glide;
    bool painted = false;
    bool animating = false;
};

// A button whose click toggles it; the thumb sits at its right end.
class Switch : public juce::Button
{
public:
    Switch();

    float getThumbPosition() const noexcept { return glide.current; }

    void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;

private:
    Anim::Smoothed glide;
    bool painted = false;
    bool animating = false;
};
