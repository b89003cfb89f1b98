#include "ui/timeline/ItemTileScene.h"

namespace tracks
{
juce::Rectangle<float> ItemTileScene::makeItemRect (double x, double right, double minWidth, float y,
                                                    float height) const
{
    const double lo = tile.getX() - (double) reach, hi = tile.getRight() + (double) reach;
    const double rightEdge = juce::jlimit (lo, hi, juce::jmax (x + minWidth, right));
    const double left = juce::jlimit (lo, hi, x);
    return { (float) left, y, (float) juce::jmax (0.0, rightEdge - left), height };
}

juce::Rectangle<float> ItemTileScene::getAudioItemBounds (const AudioItem& item) const
{
    // The panel's rectangle gives the item's rows; its columns are clamped
    // about the tile instead of the view.
    const auto rows = inner.getAudioItemBounds (item);
    return makeItemRect (beatToX (timeToBeats (item.start)), beatToX (timeToBeats (item.start + item.length)), 3.0,
                         rows.getY(), rows.getHeight());
}
} // namespace tracks
