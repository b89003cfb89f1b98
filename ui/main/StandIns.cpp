/*
 * Draws an outlined panel with its title centred in the empty body, and wraps one such panel in a
 * resizable native window.
 */
#include "ui/main/StandIns.h"

#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

NamedPanel::NamedPanel (const juce::String& panelTitle) : Panel (panelTitle)
{
    setOpaque (true);
}

void NamedPanel::paint (juce::Graphics& g)
{
    Panel::paint (g);
    auto body = getLocalBounds().withTrimmedTop (headerHeight);
    g.setColour (Theme::outline);
    g.drawRect (getLocalBounds(), 1);
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (13.0f, false));
    g.drawText (title, body, juce::Justification::centred, true);
}

ToolWindow::ToolWindow (const juce::String& title, const juce::String& windowName, int width, int height)
    : juce::DocumentWindow (title, Theme::bg, juce::DocumentWindow::allButtons, true),
      name (windowName), panel (title)
{
    setUsingNativeTitleBar (true);
    setResizable (true, false);
    setResizeLimits (240, 160, 10000, 10000);
    panel.setSize (width, height);
    // The panel is a member, so the window must not delete it; `true` fits the window to the
    // panel's size, which is therefore set first.
    setContentNonOwned (&panel, true);
}
