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
// pictures not used for a while make room for new ones. Message thread; the
// tiles makeAll is given are drawn on its workers as well.

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tracks
{
class ItemPictures
{
public:
    /** The workers makeAll uses unless told otherwise, from the machine's cores. */
    static int defaultWorkers() noexcept;

    struct Limits
    {
        int tileWidth = 512;
        juce::int64 maxBytes = 96 * 1024 * 1024;
        /** Threads beside the caller that makeAll draws tiles on (0: the
            caller alone): half the machine's cores, at most 6 (each more
            took less off a frame, and the rest of the machine has work too). */
        int workers = defaultWorkers();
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

    /** A tile to make before a paint draws it: its own key, place and core
        as draw would give them; `render` draws it on any thread (reading only
        what was prepared for it, writing only its own picture); `finish`, if
        any, draws into it afterwards on the caller's thread, only within
        `finishArea` (in the coordinates the tile is drawn in), blending
        over what is there as the renderer's fills do (an opaque core stays
        opaque). */
    struct Making
    {
        std::string key;
        juce::Rectangle<int> tile, core, finishArea;
        Render render, finish;
    };

    /** Appends to `out` the tiles of picture `key` that draw would make to
        meet `visible` (none kept and none listed since the last makeAll),
        their key, tile and core set. */
    void listLacking (std::vector<Making>& out, const std::string& key, juce::Rectangle<int> area,
                      juce::Rectangle<int> visible, juce::Rectangle<int> core);

    /** Whether draw would make a tile of picture `key` to meet `visible`. */
    bool lacksAny (const std::string& key, juce::Rectangle<int> area, juce::Rectangle<int> visible) const;

    /** Makes the tiles, on the workers and the caller's thread at once, and
        keeps them for draw to find; returns once all are made. The pictures
        come out as draw makes them, pixel for pixel. */
    void makeAll (std::vector<Making>& tiles);
    /** The same, with each tile's `render` (and `finish`) set by `plan` on
        the caller's thread in the order listed, the workers drawing the
        tiles planned so far while the rest are planned. */
    using Plan = std::function<void (size_t index, Making&)>;
    void makeAll (std::vector<Making>& tiles, const Plan& plan);

    void clear();

    /** While `render` draws a tile: the picture it draws into (the tile's
        top left is its pixel 0, 0), for drawing that goes straight into its
        pixels; null otherwise. Of the thread asking. */
    const juce::Image* getPictureBeingMade() const noexcept;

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
        // The opaque core's place relative to the tile (empty: none), and
        // the core without alpha, made only for copies through the
        // renderer or into an RGB target (with the tile where those are
        // expected, else at the first such copy): into ARGB the core is
        // copied from `image` with its alpha set.
        juce::Rectangle<int> opaqueArea;
        juce::Image opaque;
        bool kept = false; // counted in the store's bytes
        // With a core: the picture's parts around it (above, below, left,
        // right), views into `image` blended in place of the whole.
        std::vector<std::pair<juce::Image, juce::Point<int>>> edges;
        std::vector<juce::Rectangle<int>> edgeAreas; // the same parts, in the tile's pixels
        juce::int64 bytes() const noexcept;
    };

    Tile make (juce::Rectangle<int> tile, juce::Rectangle<int> core, const Render& render);
    /** The tile drawn by render into a new picture, its opaque part set. Any thread. */
    static Tile drawTile (juce::Rectangle<int> tile, juce::Rectangle<int> core, const Render& render, bool withRGBCore);
    /** Whether the tiles made now will be copied through an RGB core: into
        anything but a direct ARGB target (made on the thread drawing the
        tile then, rather than at its first copy). */
    bool wantsRGBCore() const noexcept { return direct == nullptr || direct->image.getFormat() != juce::Image::ARGB; }
    /** Finds the opaque part of the tile's picture and the edges around it. Any thread. */
    static void findOpaquePart (Tile& t, juce::Rectangle<int> tile, juce::Rectangle<int> core);
    /** After `changed` (in the tile's pixels) was blended over: the opaque part as findOpaquePart would find it. */
    static void refreshOpaquePart (Tile& t, juce::Rectangle<int> tile, juce::Rectangle<int> core,
                                   juce::Rectangle<int> changed);
    static void keyOfTile (std::string& out, const std::string& key, int j);
    /** The tiles of a picture covering `area` that meet `visible`, first and
        last (none when first > last). */
    std::pair<int, int> tilesShown (juce::Rectangle<int> area, juce::Rectangle<int> visible) const noexcept;
    /** Tile j of a picture covering `area`: from area's left edge, the last one cut at its right. */
    juce::Rectangle<int> tileOf (juce::Rectangle<int> area, int j) const noexcept;
    void keep (Tile&& fresh);
    void copy (juce::Graphics& g, Tile& t, juce::Point<int> at);
    void copyDirect (Tile& t, juce::Point<int> at);
    /** The tile's core without alpha, made on first use. */
    const juce::Image& rgbCore (Tile& t);

    void keepWithinBounds();

    Limits limits;
    const DirectTarget* direct = nullptr;
    std::list<Tile> tiles; // the most recently used first
    std::unordered_map<std::string, std::list<Tile>::iterator> index;
    juce::int64 bytes = 0;
    int made = 0;

    std::unordered_set<std::string> listed; // by listLacking since the last makeAll
    std::unique_ptr<juce::ThreadPool> workers; // made on first use
    // makeAll's batch: the next tile to take, the workers still taking, and
    // their signals of the batch done and of each tile drawn.
    std::atomic<size_t> nextTile { 0 };
    std::atomic<int> workersBusy { 0 };
    juce::WaitableEvent batchDone, tileDrawn;
    // How many tiles of the batch are planned, and the workers' wait for more.
    std::atomic<size_t> tilesPlanned { 0 };
    std::atomic<int> waitingForPlans { 0 };
    std::mutex planLock;
    std::condition_variable morePlanned;
};
} // namespace tracks
