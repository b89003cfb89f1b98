#pragma once

// The program's kept windows under openbox, as the workstation sets them up:
// openbox started on the test's display, the window keeper asking the X
// server where a window's content is and whether it shows, and each window
// the keeper shows made the main window's own (when the test has one). And
// the wait for a window just shown to be put in its place. Header-only; the
// test links X11, the kit and the app shell. Message thread.

#include "app/shell/WindowOwner.h"
#include "ui/kit/WindowKeeper.h"

// After the program's headers: X11's macros (None, Status ...) would hide their names.
#include "tests/support/Openbox.h"

#include <functional>
#include <memory>

namespace openbox
{
/** Waits until the keeper has put a window just shown in its place: as long
    as the keeper itself waits for a busy window manager to map the window
    (up to 72 s on a loaded machine), and a moment for the events after it. */
inline void settle (juce::Component& window)
{
    pump (60);
    for (int i = 0; i < 1800 && WindowKeeper::isSettling (window); ++i)
        pump (40);
    pump (150);
}

/** Openbox and the keeper's view of the X server, from construction to
    destruction (the keeper's calls are taken back before openbox stops). */
class KeptWindows
{
public:
    /** `mainWindow` gives the window every other kept window belongs to
        (none when it gives null or is not given). */
    explicit KeptWindows (std::function<juce::Component*()> mainWindow = {})
    {
        if (! juce::File ("/usr/bin/openbox").existsAsFile())
            return;
        wm = std::make_unique<Session>();
        if (! wm->isReady())
            return;
        WindowKeeper::actualBounds = [] (juce::Component& w) { return WindowOwner::contentBounds (w); };
        WindowKeeper::isMapped = [] (juce::Component& w) { return WindowOwner::isMapped (w); };
        WindowKeeper::onShown = [mainWindow] (juce::ResizableWindow& w)
        {
            auto* owner = mainWindow != nullptr ? mainWindow() : nullptr;
            if (owner != nullptr && &w != owner)
                WindowOwner::setOwner (w, *owner);
        };
    }

    ~KeptWindows()
    {
        WindowKeeper::actualBounds = nullptr;
        WindowKeeper::isMapped = nullptr;
        WindowKeeper::onShown = nullptr;
    }

    /** Empty when openbox frames windows; otherwise what stands in the way. */
    juce::String problem() const
    {
        if (wm == nullptr)
            return "openbox is a test dependency (tools/debian-packages.txt)";
        return wm->isReady() ? juce::String() : juce::String ("openbox did not start");
    }

private:
    std::unique_ptr<Session> wm;

    JUCE_DECLARE_NON_COPYABLE (KeptWindows)
};
} // namespace openbox
