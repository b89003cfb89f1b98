#pragma once

// Kelvor's knob and switch painters and its small controls: the two-segment
// mode switch, the choice pills and the advanced panel. Message thread only.

#include "plugins/common/KitLookAndFeel.h"

#include <functional>

namespace kelvor
{
/** Ticked knobs (slider properties "bipolar" and "infinite") and switch rows
    on the family's defaults. */
class KvLookAndFeel : public tolva::KitLookAndFeel
{
public:
    KvLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position, float startAngle,
                           float endAngle, juce::Slider&) override;
};

/** "Music" (0, left half) and "Sound design" (1, right half). A click only
    reports the segment; the owner sets the selection from the parameter. */
class SegmentSwitch : public juce::Component
{
public:
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::function<void (int)> onChange;
    int selected = 0;
    int hovered = -1;
};

/** A choice pill, lit while toggled on; its text is its name. */
class PillButton : public juce::Button
{
public:
    explicit PillButton (const juce::String& name) : juce::Button (name) {}
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

/** The side sheet of advanced settings: its headings, the spread text and help. */
class AdvancedPanel : public juce::Component
{
public:
    void paint (juce::Graphics&) override;

    juce::String spreadText;
};
} // namespace kelvor
