/*
 * Turns a window's state and position into one settings text and puts a window back from it. In
 * apply the part before the bar decides the route: a state starting with "fs" is placed here,
 * others go to WindowKeeper. For full screen, the bounds after the bar choose the display and
 * those inside the state give the position on it.
 */
#include "app/shell/WindowBounds.h"

#include "ui/kit/WindowKeeper.h"

namespace WindowBounds
{
juce::String toString (juce::DocumentWindow& window)
{
    const auto b = WindowKeeper::wantedBounds (window);
    return WindowKeeper::stateText (window) + "|" + juce::String (b.getX()) + " " + juce::String (b.getY()) + " "
         + juce::String (b.getWidth()) + " " + juce::String (b.getHeight());
}

juce::Rectangle<int> parse (const juce::String& text)
{
    auto pieces = juce::StringArray::fromTokens (text.trimStart(), ",; \t\r\n", {});
    pieces.removeEmptyStrings();

    int values[4] = {};
    for (int i = 0; i < 4 && i < pieces.size(); ++i)
        values[i] = pieces[i].getIntValue();

    return { values[0], values[1], values[2], values[3] };
}

juce::Rectangle<int> fullScreenBoundsWithin (juce::Rectangle<int> r, juce::Rectangle<int> area)
{
    const auto centre = r.getCentre();
    const bool offArea = centre.x < area.getX() || centre.x >= area.getRight()
                      || centre.y < area.getY() || centre.y >= area.getBottom();

    // On a 1920 x 1080 area at 0, 0 the replacement is 1400 x 900 at 260, 90; on a 1280 x 720 area
    // it is 1200 x 640.
    if (offArea || r.getWidth() < 400)
        r = juce::Rectangle<int> (juce::jmin (area.getWidth() - 80, 1400), juce::jmin (area.getHeight() - 80, 900))
                .withCentre (area.getCentre());
    return r;
}

bool apply (juce::DocumentWindow& window, const juce::String& text)
{
    if (text.isEmpty())
        return false;

    const auto state = text.upToFirstOccurrenceOf ("|", false, false);
    const auto rest = text.fromFirstOccurrenceOf ("|", false, false);
    auto r = parse (rest);

    if (! state.startsWith ("fs"))
        return WindowKeeper::restore (window, state);

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    // A text without a bar gives an empty rectangle here, which selects the primary display.
    const auto* display = (r.getWidth() > 0 && r.getHeight() > 0) ? displays.getDisplayForRect (r) : nullptr;
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    if (display == nullptr)
        return false;

    r = fullScreenBoundsWithin (parse (state.substring (2).trim()), display->userArea);
    // The bounds come first, so that the window is already on the chosen display when it goes full
    // screen.
    window.setBounds (r);
    window.setFullScreen (true);
    return true;
}
} // namespace WindowBounds
