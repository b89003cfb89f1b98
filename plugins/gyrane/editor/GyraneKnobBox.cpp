/*
 * Paints the value in a dark box with the label beneath it, both right-aligned, and leaves the
 * first 50 pixels of the width undrawn.
 */
#include "plugins/gyrane/editor/GyraneKnobBox.h"

#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/KitPalette.h"

void GyraneKnobBox::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    tolva::drawTrack (g, { 50.0f, 6.0f, juce::jmax (0.0f, w - 50.0f), 20.0f }, 4.0f, juce::Colour (0xff0d0d0f));

    g.setColour (tolva::palette::brightText);
    g.setFont (tolva::getFont (11.0f, true));
    // The text keeps 6 pixels clear at both ends of the box: at a width of 156 it spans 56 to 150.
    g.drawText (getValueText(), juce::Rectangle<float> (56.0f, 6.0f, juce::jmax (0.0f, w - 62.0f), 20.0f),
                juce::Justification::centredRight, true);

    g.setColour (tolva::palette::secondaryText);
    g.setFont (tolva::getFont (10.0f));
    g.drawText (getLabel(), juce::Rectangle<float> (50.0f, 28.0f, juce::jmax (0.0f, w - 50.0f), 14.0f),
                juce::Justification::centredRight, true);
}
