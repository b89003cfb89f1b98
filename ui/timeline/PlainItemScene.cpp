/*
 * Works out where items lie and how values read. Horizontal positions come from the header's beat
 * and time conversions, vertical ones from getLaneTop and getLaneHeight, and makeItemRect joins
 * the two for audio items, blocks and clips. The lookups by lane or item check the index and fall
 * back to a default, so short or empty lists are allowed.
 */
#include "ui/timeline/PlainItemScene.h"

#include <cmath>

namespace tracks
{
// Lanes past the end of laneHeights count as 54 high: with heights 40 and 60, lane 3 starts 40 +
// 60 + 54 = 154 below the scrolled top.
int PlainItemScene::getLaneTop (int lane) const
{
    int y = lanesArea.getY() - verticalScroll;
    for (int i = 0; i < lane; ++i)
        y += i < (int) laneHeights.size() ? laneHeights[(size_t) i] : 54;
    return y;
}

int PlainItemScene::getLaneHeight (int lane) const
{
    return lane >= 0 && lane < (int) laneHeights.size() ? laneHeights[(size_t) lane] : 54;
}

juce::Rectangle<float> PlainItemScene::makeItemRect (double x, double right, double minWidth, float y, float height) const
{
    // Edges are held within 2000 px of the lanes area, so long items at high zoom keep modest
    // float coordinates. An item wholly beyond a limit ends up with zero width, despite minWidth.
    const auto lo = (double) lanesArea.getX() - 2000.0, hi = (double) lanesArea.getRight() + 2000.0;
    const auto left = juce::jlimit (lo, hi, x);
    const auto r = juce::jlimit (lo, hi, juce::jmax (right, x + minWidth));
    return { (float) left, y, (float) juce::jmax (r - left, 0.0), height };
}

juce::Rectangle<float> PlainItemScene::getAudioItemBounds (const AudioItem& item) const
{
    const auto x = beatToX (timeToBeats (item.start));
    const auto right = beatToX (timeToBeats (item.start + item.length));
    return makeItemRect (x, right, 3.0, (float) getLaneTop (item.lane) + 4.0f, (float) getLaneHeight (item.lane) - 8.0f);
}

juce::Rectangle<float> PlainItemScene::getMidiBlockBounds (const Placement& p) const
{
    return makeItemRect (beatToX (p.start) + 1.0, beatToX (p.start + p.length) - 1.0, 4.0,
                         (float) getLaneTop (p.lane) + 5.0f, (float) getLaneHeight (p.lane) - 10.0f);
}

juce::Rectangle<float> PlainItemScene::getAutomationClipBounds (const AutomationClip& c) const
{
    return makeItemRect (beatToX (c.start) + 1.0, beatToX (c.start + c.length) - 1.0, 4.0,
                         (float) getLaneTop (c.lane) + 4.0f, (float) getLaneHeight (c.lane) - 8.0f);
}

float PlainItemScene::meterYForDb (float dB, juce::Rectangle<float> r) const
{
    // -60..+12 dB, -12 dB half way up.
    const double d = (juce::jlimit (-60.0f, 12.0f, dB) + 60.0) / 72.0;
    // The exponent bends the scale so that -12 dB, where d = 48/72 = 2/3, gives e = 0.5.
    const double e = std::pow (d, std::log (0.5) / std::log (2.0 / 3.0));
    return (float) ((1.0 - e) * (r.getHeight() - 6.0f) + r.getY() + 3.0);
}

juce::Colour PlainItemScene::getLaneColour (int lane) const
{
    return lane >= 0 && lane < (int) laneColours.size() ? laneColours[(size_t) lane] : juce::Colour (0xff5a8fd0);
}

juce::String PlainItemScene::formatVideoTimecode (double offsetSeconds) const
{
    // Counts 25 frames a second: 61.5 s is frame 1537, shown as 00:01:01:12.
    const auto frames = (int) std::floor (offsetSeconds * 25.0);
    return juce::String::formatted ("%02d:%02d:%02d:%02d", frames / 90000, frames / 1500 % 60, frames / 25 % 60, frames % 25);
}

juce::String PlainItemScene::formatEnvelopeValue (int, int, float value) const
{
    return juce::String (juce::roundToInt (juce::jlimit (0.0f, 1.0f, value) * 100.0f)) + " %";
}

std::pair<double, double> PlainItemScene::getItemFades (int item) const
{
    // An entry in fades wins over the item's own fades; items past its end keep their own.
    if (item >= 0 && item < (int) fades.size())
        return fades[(size_t) item];
    if (item >= 0 && item < (int) items.size())
        return { items[(size_t) item].fadeIn, items[(size_t) item].fadeOut };
    return {};
}

int PlainItemScene::getItemCopyCount (int item) const
{
    return item >= 0 && item < (int) copyCounts.size() ? copyCounts[(size_t) item] : 1;
}
} // namespace tracks
