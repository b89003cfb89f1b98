/*
 * Draws a title strip and, once setFloatable has been called, keeps a button at its right end. The
 * panel listens to its own size changes to place that button.
 */
#include "ui/kit/Panel.h"

#include "ui/kit/Icons.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

Panel::Panel (const juce::String& panelTitle) : title (panelTitle), floatButton ("Float", {}, false)
{
}

Panel::~Panel()
{
    removeComponentListener (this);
}

void Panel::paint (juce::Graphics& g)
{
    g.fillAll (Theme::bg);
    Theme::fillPanel (g, { 0.0f, 0.0f, (float) getWidth(), (float) headerHeight });
    g.setColour (Theme::text);
    g.setFont (Theme::font (13.0f, true));
    g.drawText (title, juce::Rectangle<int> (12, 0, juce::jmax (getWidth() - 12, 0), headerHeight),
                juce::Justification::centredLeft, true);
}

void Panel::setFloatable (std::function<void()> callback)
{
    onFloat = std::move (callback);
    floatButton.onClick = [this]
    {
        // The same callback runs whether the panel is docked or floating; setFloating changes only
        // the button's look.
        if (onFloat != nullptr)
            onFloat();
    };
    floatButton.iconSize = 12.0f;
    floatButton.setIcon (Icons::floatOut());
    floatButton.setTooltip ("Float in its own window");
    addAndMakeVisible (floatButton);
    // Removed first, so a repeated call leaves a single registration.
    removeComponentListener (this);
    addComponentListener (this);
    layoutFloatButton();
}

void Panel::setFloating (bool floating)
{
    floatButton.setIcon (floating ? Icons::dockBack() : Icons::floatOut());
    floatButton.setTooltip (floating ? "Dock back into the main window" : "Float in its own window");
    floatButton.repaint();
}

void Panel::componentMovedOrResized (juce::Component& c, bool, bool)
{
    if (&c == this)
        layoutFloatButton();
}

void Panel::layoutFloatButton()
{
    // The button is centred in a square at the right end; in a panel narrower than the header is
    // high, the square shrinks to the panel's width.
    const auto m = juce::jmin (getWidth(), headerHeight);
    floatButton.setBounds (getWidth() - m + (m - 26) / 2, 5, 26, 26);
    floatButton.toFront (false);
}
