/*
 * Gives Patrel's menus, slider popups and toggle buttons their look: the constructor loads the
 * palette into JUCE's colour ids, and JUCE calls the overrides for fonts and switches as it draws.
 */
#include "plugins/patrel/editor/PatrelLookAndFeel.h"

#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"

PatrelLookAndFeel::PatrelLookAndFeel()
{
    using namespace patrel::colours;
    setColour (juce::BubbleComponent::backgroundColourId, popup);
    setColour (juce::BubbleComponent::outlineColourId, bubbleOutline);
    setColour (juce::TooltipWindow::textColourId, brightText);
    setColour (juce::PopupMenu::backgroundColourId, popup);
    setColour (juce::PopupMenu::textColourId, brightText);
    // The two highlight colours belong together: the chosen row is filled with the bright accent,
    // so its text takes the near-black background colour to stay readable.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, accent.withAlpha (0.85f));
    setColour (juce::PopupMenu::highlightedTextColourId, background);
}

juce::Font PatrelLookAndFeel::getPopupMenuFont() { return tolva::getFont (13.0f); }
juce::Font PatrelLookAndFeel::getSliderPopupFont (juce::Slider&) { return tolva::getFont (13.0f); }

void PatrelLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    // The family's switch row with the plain switch, pressed in while held.
    tolva::paintSwitchRow (g, button, highlighted, false, down);
}
