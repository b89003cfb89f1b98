/*
 * Holds a dark-bar flag, a cursor provider and a cursor cache for the whole process, and turns
 * them into title bars and mouse cursors. cursorFor tries the cache, then the provider, then
 * JUCE's standard cursors. The flag takes effect only when applyTitleBar runs, so a window already
 * styled needs another call after it changes.
 */
#include "platform/ShellSupport.h"

#include <map>
#include <sys/socket.h>

namespace platform::ShellSupport
{
namespace
{
bool darkBars = false;
CursorProvider cursorProvider;
std::map<std::pair<int, int>, juce::MouseCursor> cursorCache;

juce::MouseCursor standardCursor (int kind)
{
    switch (kind)
    {
        case 1:  return juce::MouseCursor::IBeamCursor;
        case 2:  return juce::MouseCursor::CrosshairCursor;
        case 3:  return juce::MouseCursor::PointingHandCursor;
        case 4:  return juce::MouseCursor::LeftRightResizeCursor;
        case 5:  return juce::MouseCursor::UpDownResizeCursor;
        case 6:  return juce::MouseCursor::UpDownLeftRightResizeCursor;
        case 7:  return juce::MouseCursor::TopLeftCornerResizeCursor;
        case 8:  return juce::MouseCursor::TopRightCornerResizeCursor;
        // Takes kind 0 and every out-of-range kind, so cursorFor can pass its argument on
        // unchecked.
        default: return juce::MouseCursor::NormalCursor;
    }
}
} // namespace

void installDarkTitleBars()  { darkBars = true; }
void removeDarkTitleBars()   { darkBars = false; }

void applyTitleBar (juce::DocumentWindow& window)
{
    window.setUsingNativeTitleBar (! darkBars);
    if (darkBars)
    {
        window.setTitleBarHeight (30);
        window.setColour (juce::DocumentWindow::textColourId, titleTextColour);
    }
}

bool setMessageHook (SideButtonHandler)
{
    return false;
}

bool setCursorProvider (CursorProvider provider)
{
    JUCE_ASSERT_MESSAGE_THREAD
    cursorProvider = std::move (provider);
    // Cached entries, standard fallbacks included, reflect the old provider's answers; without
    // this the new one would not be asked for those pairs.
    cursorCache.clear();
    return cursorProvider != nullptr;
}

juce::MouseCursor cursorFor (int kind, int sizePixels)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (cursorProvider == nullptr || kind < 0 || kind > 8)
        return standardCursor (kind);

    const auto key = std::make_pair (kind, sizePixels);
    if (auto found = cursorCache.find (key); found != cursorCache.end())
        return found->second;

    // A provider that has no image for this kind and size is not asked again.
    const auto made = cursorProvider (kind, sizePixels);
    const auto cursor = made.image.isValid() && made.image.getWidth() > 0 && made.image.getHeight() > 0
        ? juce::MouseCursor (made.image, made.hotSpot.x, made.hotSpot.y)
        : standardCursor (kind);
    cursorCache.emplace (key, cursor);
    return cursor;
}

int cursorSizeFor (const juce::Displays::Display* display)
{
    if (display == nullptr || display->scale <= 0.0)
        return 32;
    // A scale of 1.5 gives 48; a scale of 0.01 rounds to 0 and is raised to 1.
    return juce::jmax (1, juce::roundToInt (32.0 * display->scale));
}

void shutdownSend (int socket)
{
    // The descriptor stays open and can still receive; closing it is left to the caller, and a
    // failed shutdown goes unreported.
    if (socket != -1)
        ::shutdown (socket, SHUT_WR);
}
} // namespace platform::ShellSupport
