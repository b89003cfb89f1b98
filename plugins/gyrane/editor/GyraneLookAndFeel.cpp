/*
 * Stores the panel colours on the look and feel itself, so a component using it finds them unless
 * it sets its own.
 */
#include "plugins/gyrane/editor/GyraneLookAndFeel.h"

#include "plugins/common/KitPalette.h"

GyraneLookAndFeel::GyraneLookAndFeel()
{
    using namespace tolva;
    setColour (juce::BubbleComponent::backgroundColourId, palette::panel);
    setColour (juce::BubbleComponent::outlineColourId, palette::outline);
    setColour (juce::TooltipWindow::textColourId, palette::brightText);
    setColour (juce::PopupMenu::backgroundColourId, palette::panel);
    setColour (juce::PopupMenu::textColourId, palette::brightText);
    // The fill and the text colour below belong together, as the text must stay readable on the
    // accent.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, palette::accent.withAlpha (0.85f));
    setColour (juce::PopupMenu::highlightedTextColourId, palette::background);
}
