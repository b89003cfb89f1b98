#pragma once

// Pictures of drawn audio items kept from paint to paint. An item's block,
// waveform, fades and envelopes take far longer to fill with paths than to
// copy, and between two frames of a scroll or a playback that follows the
// playhead nearly every item looks exactly as it did, only moved by whole
// pixels. So the item painter draws each item once into pictures of its own,
// in tiles of `tileWidth` pixels from the item's left edge (a wide item at a
// close zoom only ever has its visible tiles made), and later frames copy
// them. A picture is found again by a key that names everything its look
// depends on except its place; whatever changes the look changes the key, and
// pictures not used for a while make room for new ones. Message thread.

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tracks
{
class ItemPictures
{
public:
    struct Limits
    {
        int tileWidth = 512;
        juce::int64 maxBytes = 96 * 1024 * 1024;
    };

    ItemPictures() = default;
    explicit ItemPictures (Limits limits) : limits (limits) {}

    /** Draws into `tile` (whole pixels, in the coordinates of the context
        it is given, whose clip is the tile) what the picture shows there. */
    using Render = std::function<void (juce::Graphics&, juce::Rectangle<int> tile)>;

    /** Copies into g the tiles of the picture `key` that meet `visible`: the
        picture covers `area` (whole pixels in g's coordinates), its tiles run
        from area's left edge. A tile not kept yet is made by `render` first.
        `core` is where the picture is expected to be opaque: a tile whose
        part of it is opaque indeed keeps that part without its alpha too,
        which copies several times faster than blending it. */
    void draw (juce::Graphics& g, const std::string& key, juce::Rectangle<int> area, juce::Rectangle<int> visible,
               juce::Rectangle<int> core, const Render& render);

    void clear();

    /** While `render` draws a tile: the picture it draws into (the tile's
        top left is its pixel 0, 0), for drawing that goes straight into its
        pixels; null otherwise. */
    const juce::Image* getPictureBeingMade() const noexcept { return beingMade; }

    /** Where copies may go straight into the pixels instead of through the
        renderer: the software image an unscaled, untransformed paint draws
        into (RGB or ARGB) and the part of it the paint's clip lets through,
        in the image's own pixels. The caller keeps it alive while set, and
        sets none (nullptr) before drawing through any other context. */
    struct DirectTarget
    {
        juce::Image image;
        juce::RectangleList<int> region;
    };
    void setDirectTarget (const DirectTarget* target) noexcept { direct = target; }

    int tilesKept() const noexcept { return (int) tiles.size(); }
    int tilesMade() const noexcept { return made; }
    juce::int64 bytesKept() const noexcept { return bytes; }
    const Limits& getLimits() const noexcept { return limits; }

private:
    struct Tile
    {
        std::string key;
        juce::Image image;
        juce::Image opaque;              // the opaque core without alpha (or none)
        juce::Rectangle<int> opaqueArea; // where it lies, relative to the tile
        // With a core: the picture's parts around it (above, below, left,
        // right), views into `image` blended in place of the whole.
        std::vector<std::pair<juce::Image, juce::Point<int>>> edges;
        std::vector<juce::Rectangle<int>> edgeAreas; // the same parts, in the tile's pixels
        juce::int64 bytes() const noexcept;
    };

    Tile make (juce::Rectangle<int> tile, juce::Rectangle<int> core, const Render& render);
    void copy (juce::Graphics& g, const Tile& t, juce::Point<int> at) const;
    void copyDirect (const Tile& t, juce::Point<int> at) const;

    void keepWithinBounds();

    Limits limits;
    const DirectTarget* direct = nullptr;
    const juce::Image* beingMade = nullptr;
    std::list<Tile> tiles; // the most recently used first
    std::unordered_map<std::string, std::list<Tile>::iterator> index;
    juce::int64 bytes = 0;
    int made = 0;
};
} // namespace tracks
