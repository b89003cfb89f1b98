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
    setColour (juce::PopupMenu::highlightedBackgroundColourId, accent.withAlpha (0.85f));
    setColour (juce::PopupMenu::highlightedTextColourId, background);
}

juce::Font PatrelLookAndFeel::getPopupMenuFont() { return tolva::getFont (13.0f); }
juce::Font PatrelLookAndFeel::getSliderPopupFont (juce::Slider&) { return tolva::getFont (13.0f); }

void PatrelLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    const auto area = button.getLocalBounds().toFloat().reduced (0.5f);
    const bool on = button.getToggleState();
    if (button.getButtonText().isEmpty())
    {
        tolva::drawSwitch (g, area, on, highlighted);
        return;
    }

    const bool tall = area.getHeight() >= 30.0f;
    tolva::drawRaisedPanel (g, area, area.getHeight() / 2.0f, highlighted, down);
    g.setColour (patrel::colours::brightText);
    g.setFont (tolva::getFont (tall ? 12.0f : 11.0f));
    const float textX = area.getX() + (tall ? 14.0f : 12.0f);
    g.drawText (button.getButtonText(), juce::Rectangle<float> (textX, area.getY(), area.getRight() - textX, area.getHeight()),
                juce::Justification::centredLeft, true);
    const float sw = tall ? 30.0f : 26.0f, m = tall ? 14.0f : 8.0f, sh = tall ? 16.0f : 14.0f;
    tolva::drawSwitch (g, { area.getRight() - sw - m, area.getCentreY() - sh / 2.0f, sw, sh }, on, highlighted);
}
