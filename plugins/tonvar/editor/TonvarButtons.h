#pragma once

// The equaliser editor's own buttons.

#include <juce_gui_basics/juce_gui_basics.h>

/** A small raised square with a chevron pointing left (previous) or right (next). */
class ChevronButton : public juce::Button
{
public:
    ChevronButton (const juce::String& name, bool pointsRight) : juce::Button (name), right (pointsRight) {}
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    bool pointsRight() const noexcept { return right; }

private:
    bool right;
};

/** A tile with the icon of one band shape. */
class ShapeButton : public juce::Button
{
public:
    ShapeButton (const juce::String& name, int shapeIndex) : juce::Button (name), shape (shapeIndex) {}
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    int shape;
};

/** A pill with centred text of its own height, gold while on, faded when disabled. */
class PillButton : public juce::Button
{
public:
    PillButton (const juce::String& name, float textHeightToUse) : juce::Button (name), textHeight (textHeightToUse) {}
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    float textHeight;
};

/** The icon of a band shape on a 24 x 24 canvas (y down). */
juce::Path makeShapeIcon (int shape);
