// The loudness panel docked in the mixer or floating in a window of its own;
// where the window was is kept in the project and in the settings. Message thread.

#include "ui/mixer/MixerComponent.h"

#include "session/Session.h"
#include "settings/Settings.h"

// Moves the mixer's one loudness panel between the mixer and a desktop window, and remembers where
// that window stood. setLoudnessWindowShown builds the window when it is first needed; the window
// only borrows the panel, and closeLoudnessWindow hands it back. The constructor restores the
// saved place if parseBounds accepts the text and a display still shows it, otherwise it centres
// the window over the mixer. Later moves and resizes write the state to both the settings and the
// session's layout.
MixerComponent::LoudnessWindow::LoudnessWindow (MixerComponent& o, bool fromButton)
    : juce::DocumentWindow ("Loudness", juce::Colour (0xff0b0b0d),
                            juce::DocumentWindow::maximiseButton | juce::DocumentWindow::closeButton),
      owner (o)
{
    setUsingNativeTitleBar (true);
    setResizable (true, false);
    setResizeLimits (150, 420, 8000, 8000);
    setAlwaysOnTop (true);
    setContentNonOwned (&owner.getLoudnessPanel(), false);

    // The project's own position wins; the settings are asked only when it has none.
    auto text = owner.session.getWindowLayout().loudnessWindow;
    if (text.isEmpty())
        text = settings::getString ("loudness.window2", {});

    const auto r = parseBounds (text);
    bool restored = false;
    // Opened from the button, the window ignores the old position and comes up centred, keeping
    // only the old size.
    if (! fromButton && r.getWidth() >= 100 && r.getHeight() >= 200)
    {
        for (auto& d : juce::Desktop::getInstance().getDisplays().displays)
        {
            const auto D = d.totalArea;
            // Some part must overlap a display, and the top edge must lie less than 30 px above
            // it, so the title bar stays within reach: with a display top of 0, y = -29 passes and
            // y = -30 doesn't.
            if (D.getWidth() > 0 && D.getHeight() > 0 && D.getRight() > r.getX() && D.getBottom() > r.getY()
                && r.getRight() > D.getX() && r.getY() + 30 > D.getY())
            {
                restored = restoreWindowStateFromString (text.trim());
                break;
            }
        }
    }
    if (! restored)
    {
        const bool keepSize = r.getWidth() >= 150 && r.getHeight() >= 420;
        const int w = keepSize ? r.getWidth() : 980, h = keepSize ? r.getHeight() : 680;
        juce::Point<int> centre;
        auto* top = owner.getTopLevelComponent();
        const auto& displays = juce::Desktop::getInstance().getDisplays();
        if (top != nullptr && top->isOnDesktop())
            centre = top->getScreenBounds().getCentre();
        else if (auto* main = displays.getPrimaryDisplay())
            centre = main->userArea.getCentre();
        auto bounds = juce::Rectangle<int> (w, h).withCentre (centre);
        if (auto* d = displays.getDisplayForPoint (centre))
            bounds = bounds.constrainedWithin (d->userArea);
        setBounds (bounds);
    }
    // Set last: the sizing calls above already reach moved() and resized(), and saveBounds() must
    // not overwrite the stored place with those passing values.
    placed = true;
}

// Reads "x y w h": "fs 10 20 980 680" gives 980 by 680 at 10, 20. Text of another shape gives an
// empty rectangle, which fails the constructor's size tests.
juce::Rectangle<int> MixerComponent::LoudnessWindow::parseBounds (const juce::String& stored)
{
    auto text = stored.trim();
    if (text.startsWith ("fs"))
        text = text.substring (2).trim();
    juce::StringArray parts;
    parts.addTokens (text, " ", {});
    parts.removeEmptyStrings();
    // Under a window manager the state ends with the frame's four sizes.
    if (parts.size() == 9 && parts[4] == "frame")
        parts.removeRange (4, 5);
    if (parts.size() != 4)
        return {};
    for (auto& p : parts)
        if (! p.containsOnly ("-0123456789"))
            return {};
    const int w = parts[2].getIntValue(), h = parts[3].getIntValue();
    if (w <= 0 || h <= 0 || w > 100000 || h > 100000)
        return {};
    return { parts[0].getIntValue(), parts[1].getIntValue(), w, h };
}

void MixerComponent::LoudnessWindow::saveBounds()
{
    if (! placed)
        return;
    const auto state = getWindowStateAsString();
    settings::set ("loudness.window2", state);
    owner.session.getWindowLayout().loudnessWindow = state;
}

void MixerComponent::LoudnessWindow::moved()
{
    juce::DocumentWindow::moved();
    saveBounds();
}

void MixerComponent::LoudnessWindow::resized()
{
    juce::DocumentWindow::resized();
    saveBounds();
}

void MixerComponent::LoudnessWindow::closeButtonPressed()
{
    juce::Component::SafePointer<MixerComponent> safe (&owner);
    // Closing deletes this window, so it waits until the button callback has returned; the safe
    // pointer covers a mixer that goes first.
    juce::MessageManager::callAsync ([safe]
    {
        if (safe == nullptr)
            return;
        safe->session.getWindowLayout().loudnessFloating = false;
        safe->closeLoudnessWindow();
    });
}

void MixerComponent::closeLoudnessWindow()
{
    if (loudnessWindow != nullptr)
    {
        // The panel belongs to the mixer, so it leaves the window before the window is deleted.
        loudnessWindow->clearContentComponent();
        loudnessWindow.reset();
    }
    loudnessPanel.setFloating (false);
    addChildComponent (loudnessPanel);
    resized();
}

void MixerComponent::setLoudnessWindowShown (bool floating, bool fromButton)
{
    auto& layout = session.getWindowLayout();
    layout.loudnessFloating = floating;
    if (floating && layout.loudnessShown)
    {
        if (loudnessWindow == nullptr)
            loudnessWindow = std::make_unique<LoudnessWindow> (*this, fromButton);
        loudnessPanel.setFloating (true);
        loudnessPanel.setVisible (true);
        loudnessWindow->setVisible (true);
        loudnessWindow->toFront (true);
        resized();
        return;
    }
    closeLoudnessWindow();
}
