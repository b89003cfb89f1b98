/*
 * Lays colours out in rows of square cells inside a popup menu and reports the one clicked. Hit
 * testing and painting compute the same cell origins separately, so a layout change must reach
 * both. Mouse moves set the hovered index that painting reads, and a click stores its index in the
 * shared result before the menu item is triggered.
 */
#include "ui/timeline/Swatches.h"

namespace tracks
{
// False turns off automatic triggering, so a click between swatches leaves the menu open and
// mouseUp() triggers the item itself.
ColourSwatches::ColourSwatches (juce::Array<juce::Colour> c, juce::Colour current, std::shared_ptr<int> r)
    : juce::PopupMenu::CustomComponent (false), colours (std::move (c)), currentColour (current), result (std::move (r))
{
}

int ColourSwatches::swatchAt (juce::Point<float> p) const
{
    for (int i = 0; i < colours.size(); ++i)
    {
        const auto x = (float) (8 + (i % perRow) * cell);
        const auto y = (float) (4 + (i / perRow) * cell);
        if (p.x >= x && p.x < x + (float) cell && p.y >= y && p.y < y + (float) cell)
            return i;
    }
    return -1;
}

void ColourSwatches::getIdealSize (int& width, int& height)
{
    width = 208;
    // Rounds up to whole rows: 9 colours give (9 + 7) / 8 = 2 rows, 56 px high.
    height = (colours.size() + perRow - 1) / perRow * cell + 8;
}

void ColourSwatches::paint (juce::Graphics& g)
{
    for (int i = 0; i < colours.size(); ++i)
    {
        const auto cx = (float) (8 + 3 + (i % perRow) * cell);
        const auto cy = (float) (4 + 3 + (i / perRow) * cell);
        const auto isCurrent = colours[i] == currentColour;
        if (isCurrent || i == hoverIndex)
        {
            g.setColour (juce::Colour (isCurrent ? 0xffe6e6ea : 0xff6e6e7c));
            g.drawRoundedRectangle (cx - 2.5f, cy - 2.5f, 23.0f, 23.0f, 6.0f, 1.5f);
        }
        g.setColour (colours[i]);
        g.fillRoundedRectangle (cx, cy, 18.0f, 18.0f, 5.0f);
    }
}

void ColourSwatches::mouseMove (const juce::MouseEvent& e)
{
    hoverIndex = swatchAt (e.position);
    repaint();
}

void ColourSwatches::mouseExit (const juce::MouseEvent&)
{
    hoverIndex = -1;
    repaint();
}

void ColourSwatches::mouseUp (const juce::MouseEvent& e)
{
    const auto i = swatchAt (e.position);
    if (i < 0)
        return;
    if (result != nullptr)
        *result = i;
    triggerMenuItem();
}
} // namespace tracks
