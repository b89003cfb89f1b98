#include "ui/timeline/ItemPictures.h"

#include <cstring>
#include <type_traits>

#if JUCE_LINUX
 #include <sys/resource.h>
 #include <sys/syscall.h>
 #include <unistd.h>
#endif

namespace tracks
{
namespace
{
// Nearly opaque is opaque enough: the renderer leaves a tile's last column at
// 254 where a shape runs on past it.
bool isOpaque (juce::Image& image, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData from (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                        juce::Image::BitmapData::readOnly);
    for (int y = 0; y < from.height; ++y)
    {
        // The row's least alpha, in a loop the compiler can widen.
        const auto* words = from.getLinePointer (y) + juce::PixelARGB::indexA;
        juce::uint8 least = 255;
        for (int i = 0; i < from.width; ++i)
            least = juce::jmin (least, words[4 * i]);
        if (least < 250)
            return false;
    }
    return true;
}

/** The part of the picture as RGB (what blending it over black gives); the
    part is opaque. */
juce::Image opaquePart (juce::Image& image, juce::Rectangle<int> area)
{
    juce::Image out (juce::Image::RGB, area.getWidth(), area.getHeight(), false, juce::SoftwareImageType());
    const juce::Image::BitmapData from (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                        juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (out, juce::Image::BitmapData::writeOnly);
    static_assert (sizeof (juce::PixelRGB) == 3 && sizeof (juce::PixelARGB) == 4);
    constexpr bool wordsInOrder = juce::PixelARGB::indexA == 3 && juce::PixelARGB::indexR == 2
                               && juce::PixelARGB::indexG == 1 && juce::PixelARGB::indexB == 0
                               && juce::PixelRGB::indexR == 2 && juce::PixelRGB::indexG == 1
                               && juce::PixelRGB::indexB == 0;
    for (int y = 0; y < from.height; ++y)
    {
        const auto* p = reinterpret_cast<const juce::PixelARGB*> (from.getLinePointer (y));
        auto* d = reinterpret_cast<juce::PixelRGB*> (to.getLinePointer (y));
        int x = 0;
        if constexpr (wordsInOrder)
        {
            // Four pixels' blue, green and red bytes into three words.
            const auto* words = reinterpret_cast<const juce::uint8*> (p);
            auto* bytes = reinterpret_cast<juce::uint8*> (d);
            for (; x + 4 <= from.width; x += 4, words += 16, bytes += 12)
            {
                juce::uint32 w[4], packed[3];
                std::memcpy (w, words, sizeof (w));
                packed[0] = (w[0] & 0xffffffu) | (w[1] << 24);
                packed[1] = ((w[1] >> 8) & 0xffffu) | (w[2] << 16);
                packed[2] = ((w[2] >> 16) & 0xffu) | (w[3] << 8);
                std::memcpy (bytes, packed, sizeof (packed));
            }
        }
        for (; x < from.width; ++x)
            d[x].set (p[x]);
    }
    return out;
}
} // namespace

juce::int64 ItemPictures::Tile::bytes() const noexcept
{
    return (juce::int64) image.getWidth() * image.getHeight() * 4
         + (opaque.isValid() ? (juce::int64) opaque.getWidth() * opaque.getHeight() * 3 : 0);
}

namespace
{
thread_local const juce::Image* beingMade = nullptr; // the picture render draws into, on this thread
} // namespace

const juce::Image* ItemPictures::getPictureBeingMade() const noexcept { return beingMade; }

int ItemPictures::defaultWorkers() noexcept
{
    static const int n = juce::jlimit (0, 6, juce::SystemStats::getNumCpus() / 2);
    return n;
}

namespace
{
/** Lowers the calling worker below the message thread, once: JUCE gives a
    thread of low priority the same scheduling as a normal one on Linux. */
void behindTheMessageThread()
{
   #if JUCE_LINUX
    thread_local bool lowered = false;
    if (! lowered)
    {
        lowered = true;
        setpriority (PRIO_PROCESS, (id_t) syscall (SYS_gettid), 4);
    }
   #endif
}
} // namespace

ItemPictures::Tile ItemPictures::drawTile (juce::Rectangle<int> tile, juce::Rectangle<int> core, const Render& render,
                                          bool withRGBCore)
{
    Tile t;
    t.image = juce::Image (juce::Image::ARGB, tile.getWidth(), tile.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics tg (t.image);
        tg.setOrigin (-tile.getPosition());
        beingMade = &t.image;
        render (tg, tile);
        beingMade = nullptr;
    }
    findOpaquePart (t, tile, core);
    if (withRGBCore && ! t.opaqueArea.isEmpty())
        t.opaque = opaquePart (t.image, t.opaqueArea);
    return t;
}

void ItemPictures::findOpaquePart (Tile& t, juce::Rectangle<int> tile, juce::Rectangle<int> core)
{
    t.opaque = {};
    t.opaqueArea = {};
    t.edges.clear();
    t.edgeAreas.clear();
    const auto local = core.getIntersection (tile) - tile.getPosition();
    if (! local.isEmpty() && isOpaque (t.image, local))
    {
        t.opaqueArea = local;

        const auto all = t.image.getBounds();
        for (const auto& part : { all.withBottom (local.getY()), all.withTop (local.getBottom()),
                                  local.withX (0).withRight (local.getX()),
                                  local.withX (local.getRight()).withRight (all.getRight()) })
            if (! part.isEmpty())
            {
                t.edges.push_back ({ t.image.getClippedImage (part), part.getPosition() });
                t.edgeAreas.push_back (part);
            }
    }
}

void ItemPictures::refreshOpaquePart (Tile& t, juce::Rectangle<int> tile, juce::Rectangle<int> core,
                                      juce::Rectangle<int> changed)
{
    // A part not opaque before is looked for anew (a change may have made
    // it opaque). An opaque one stays opaque: what is drawn over it blends
    // (alpha a over d >= 250 gives a + (d * (256 - a) >> 8) >= 250), so
    // its rows need no reading again for that.
    const auto withRGBCore = t.opaque.isValid();
    if (t.opaqueArea.isEmpty())
    {
        findOpaquePart (t, tile, core);
        if (withRGBCore && ! t.opaqueArea.isEmpty())
            t.opaque = opaquePart (t.image, t.opaqueArea);
        return;
    }
    // An RGB copy made already takes the changed rows again.
    const auto rows = changed.getIntersection (t.opaqueArea);
    if (! withRGBCore || rows.isEmpty())
        return;
    const auto area = t.opaqueArea.withY (rows.getY()).withBottom (rows.getBottom());
    const auto part = opaquePart (t.image, area);
    const juce::Image::BitmapData from (part, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (t.opaque, 0, area.getY() - t.opaqueArea.getY(), area.getWidth(), area.getHeight(),
                                      juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < from.height; ++y)
        std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) from.width * (size_t) from.pixelStride);
}

const juce::Image& ItemPictures::rgbCore (Tile& t)
{
    if (! t.opaque.isValid())
    {
        t.opaque = opaquePart (t.image, t.opaqueArea);
        if (t.kept)
            bytes += (juce::int64) t.opaque.getWidth() * t.opaque.getHeight() * 3;
    }
    return t.opaque;
}

ItemPictures::Tile ItemPictures::make (juce::Rectangle<int> tile, juce::Rectangle<int> core, const Render& render)
{
    return drawTile (tile, core, render, wantsRGBCore());
}

#if defined(__SSE2__)
 #include <emmintrin.h>
 #define TOLVA_ITEM_PICTURES_SSE2 1
#else
 #define TOLVA_ITEM_PICTURES_SSE2 0
#endif

namespace
{
/** Words of ARGB pixels with their alpha set full: what a nearly opaque
    core (its alpha 250 and up, its colour as blended over black) shows. */
void asOpaque (juce::PixelARGB* d, const juce::PixelARGB* s, int n) noexcept
{
    int x = 0;
   #if TOLVA_ITEM_PICTURES_SSE2
    const auto full = _mm_set1_epi32 ((int) 0xff000000u);
    for (; x + 4 <= n; x += 4)
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (d + x),
                          _mm_or_si128 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (s + x)), full));
   #endif
    for (; x < n; ++x)
    {
        juce::uint32 word;
        std::memcpy (&word, reinterpret_cast<const juce::uint8*> (s + x), sizeof (word));
        word |= 0xff000000u;
        std::memcpy (reinterpret_cast<juce::uint8*> (d + x), &word, sizeof (word));
    }
}

/** RGB pixels (blue, green, red in memory) as opaque ARGB words, in a loop
    the compiler can widen: several times faster than setting pixel by pixel. */
void toOpaqueARGB (juce::uint8* d, const juce::uint8* s, int n) noexcept
{
    static_assert (sizeof (juce::PixelRGB) == 3 && sizeof (juce::PixelARGB) == 4);
    int x = 0;
    if constexpr (juce::PixelRGB::indexB == 0 && juce::PixelRGB::indexG == 1 && juce::PixelRGB::indexR == 2)
    {
        // Four pixels at a time: three words of blue, green and red bytes
        // make four words with the alpha set.
        for (; x + 4 <= n; x += 4, s += 12, d += 16)
        {
            juce::uint32 w[3], out[4];
            std::memcpy (w, s, sizeof (w));
            out[0] = 0xff000000u | (w[0] & 0xffffffu);
            out[1] = 0xff000000u | (w[0] >> 24) | ((w[1] & 0xffffu) << 8);
            out[2] = 0xff000000u | (w[1] >> 16) | ((w[2] & 0xffu) << 16);
            out[3] = 0xff000000u | (w[2] >> 8);
            std::memcpy (d, out, sizeof (out));
        }
    }
    for (; x < n; ++x, s += 3, d += 4)
    {
        const auto word = 0xff000000u | ((juce::uint32) s[juce::PixelRGB::indexR] << 16)
                        | ((juce::uint32) s[juce::PixelRGB::indexG] << 8) | (juce::uint32) s[juce::PixelRGB::indexB];
        std::memcpy (d, &word, sizeof (word));
    }
}

/** Blends n premultiplied ARGB pixels over ARGB ones as the renderer does
    (PixelARGB::blend: each component c becomes s.c + (c * (256 - s.alpha))
    >> 8, at most 255), leaving those with no alpha as they were: four at a
    time, and a run of four clear ones (an item's margin) or four opaque
    ones (its outline) without arithmetic. */
void blendARGB (juce::PixelARGB* d, const juce::PixelARGB* s, int n) noexcept
{
    int x = 0;
   #if TOLVA_ITEM_PICTURES_SSE2
    const auto zero = _mm_setzero_si128();
    const auto alphaMask = _mm_set1_epi32 ((int) 0xff000000u);
    const auto base = _mm_set1_epi16 (0x100);
    for (; x + 4 <= n; x += 4)
    {
        const auto src = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (s + x));
        const auto alpha = _mm_and_si128 (src, alphaMask);
        const auto clear = _mm_cmpeq_epi32 (alpha, zero);
        const int clearBits = _mm_movemask_epi8 (clear);
        if (clearBits == 0xffff)
            continue;
        auto* at = reinterpret_cast<__m128i*> (d + x);
        if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (alpha, alphaMask)) == 0xffff)
        {
            _mm_storeu_si128 (at, src);
            continue;
        }
        const auto dst = _mm_loadu_si128 (at);
        const auto srcLo = _mm_unpacklo_epi8 (src, zero), srcHi = _mm_unpackhi_epi8 (src, zero);
        // Each pixel's 256 - alpha in all four of its components.
        const auto keepLo = _mm_sub_epi16 (base, _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (srcLo, 0xff), 0xff));
        const auto keepHi = _mm_sub_epi16 (base, _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (srcHi, 0xff), 0xff));
        const auto lo = _mm_add_epi16 (srcLo, _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpacklo_epi8 (dst, zero), keepLo), 8));
        const auto hi = _mm_add_epi16 (srcHi, _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpackhi_epi8 (dst, zero), keepHi), 8));
        const auto blended = _mm_packus_epi16 (lo, hi);
        _mm_storeu_si128 (at, _mm_or_si128 (_mm_and_si128 (clear, dst), _mm_andnot_si128 (clear, blended)));
    }
   #endif
    for (; x < n; ++x)
    {
        const auto alpha = s[x].getAlpha();
        if (alpha == 0)
            continue;
        if (alpha == 255)
            d[x].set (s[x]);
        else
            d[x].blend (s[x]);
    }
}

/** Copies `part` of `src` (in src's pixels) to `at` in `dst`, within the
    region: the opaque core's rows as they are, the rest blended over what is
    there with the renderer's own pixel arithmetic. An ARGB core (`src` the
    tile's own picture) has its alpha set full on the way. */
template <typename DestPixel>
void copyRows (const juce::Image::BitmapData& dst, const juce::RectangleList<int>& region, const juce::Image& src,
               juce::Rectangle<int> part, juce::Point<int> at, bool opaque)
{
    const juce::Image::BitmapData from (src, juce::Image::BitmapData::readOnly);
    const auto placed = juce::Rectangle<int> (at.x, at.y, part.getWidth(), part.getHeight())
                            .getIntersection ({ 0, 0, dst.width, dst.height });
    const bool fromARGB = from.pixelStride == (int) sizeof (juce::PixelARGB);
    for (const auto& r : region)
    {
        const auto area = r.getIntersection (placed);
        if (area.isEmpty())
            continue;
        const int sx = part.getX() + area.getX() - at.x;
        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            auto* d = reinterpret_cast<DestPixel*> (dst.getPixelPointer (area.getX(), y));
            const auto* line = from.getPixelPointer (sx, part.getY() + y - at.y);
            if (opaque && ! fromARGB)
            {
                const auto* p = reinterpret_cast<const juce::PixelRGB*> (line);
                if constexpr (std::is_same_v<DestPixel, juce::PixelRGB>)
                    std::memcpy (d, p, (size_t) area.getWidth() * sizeof (juce::PixelRGB));
                else
                    toOpaqueARGB (reinterpret_cast<juce::uint8*> (d), reinterpret_cast<const juce::uint8*> (p),
                                  area.getWidth());
                continue;
            }
            const auto* p = reinterpret_cast<const juce::PixelARGB*> (line);
            if constexpr (std::is_same_v<DestPixel, juce::PixelARGB>)
            {
                if (opaque)
                    asOpaque (d, p, area.getWidth());
                else
                    blendARGB (d, p, area.getWidth());
            }
            else
            {
                // An item's edges are mostly clear (the margin around it) or
                // opaque (its outline): only the rest is blended.
                for (int x = 0; x < area.getWidth(); ++x)
                {
                    const auto alpha = p[x].getAlpha();
                    if (alpha == 0)
                        continue;
                    if (alpha == 255)
                        d[x].set (p[x]);
                    else
                        d[x].blend (p[x]);
                }
            }
        }
    }
}
} // namespace

void ItemPictures::copyDirect (Tile& t, juce::Point<int> at)
{
    const juce::Image::BitmapData dst (direct->image, juce::Image::BitmapData::readWrite);
    const auto rows = [&] (const juce::Image& src, juce::Rectangle<int> part, juce::Point<int> to, bool opaque)
    {
        if (direct->image.getFormat() == juce::Image::RGB)
            copyRows<juce::PixelRGB> (dst, direct->region, src, part, to, opaque);
        else
            copyRows<juce::PixelARGB> (dst, direct->region, src, part, to, opaque);
    };

    if (t.opaqueArea.isEmpty())
    {
        rows (t.image, t.image.getBounds(), at, false);
        return;
    }
    // Into ARGB the core comes from the tile's own picture with its alpha
    // set (one word a pixel, as the target's): the same pixels as its RGB
    // copy shows, without unpacking three bytes into four, and without
    // making that copy at all.
    if (direct->image.getFormat() == juce::Image::ARGB)
        rows (t.image, t.opaqueArea, at + t.opaqueArea.getPosition(), true);
    else
    {
        const auto& rgb = rgbCore (t);
        rows (rgb, rgb.getBounds(), at + t.opaqueArea.getPosition(), true);
    }
    for (const auto& part : t.edgeAreas)
        rows (t.image, part, at + part.getPosition(), false);
}

void ItemPictures::copy (juce::Graphics& g, Tile& t, juce::Point<int> at)
{
    if (direct != nullptr)
    {
        copyDirect (t, at);
        return;
    }

    if (t.opaqueArea.isEmpty())
    {
        g.drawImageAt (t.image, at.x, at.y);
        return;
    }

    const auto core = t.opaqueArea + at;
    g.drawImageAt (rgbCore (t), core.getX(), core.getY());
    for (const auto& [part, offset] : t.edges)
        g.drawImageAt (part, at.x + offset.x, at.y + offset.y);
}

void ItemPictures::keyOfTile (std::string& out, const std::string& key, int j)
{
    out.assign (key);
    out.append (reinterpret_cast<const char*> (&j), sizeof (j));
}

std::pair<int, int> ItemPictures::tilesShown (juce::Rectangle<int> area, juce::Rectangle<int> visible) const noexcept
{
    const auto shown = area.getIntersection (visible);
    if (shown.isEmpty())
        return { 0, -1 };
    const auto w = juce::jmax (1, limits.tileWidth);
    return { (shown.getX() - area.getX()) / w, (shown.getRight() - 1 - area.getX()) / w };
}

juce::Rectangle<int> ItemPictures::tileOf (juce::Rectangle<int> area, int j) const noexcept
{
    const auto w = juce::jmax (1, limits.tileWidth);
    const auto x = area.getX() + j * w;
    return { x, area.getY(), juce::jmin (w, area.getRight() - x), area.getHeight() };
}

void ItemPictures::keep (Tile&& fresh)
{
    bytes += fresh.bytes();
    fresh.kept = true;
    tiles.push_front (std::move (fresh));
    index[tiles.front().key] = tiles.begin();
    ++made;
}

void ItemPictures::draw (juce::Graphics& g, const std::string& key, juce::Rectangle<int> area,
                         juce::Rectangle<int> visible, juce::Rectangle<int> core, const Render& render)
{
    const auto [first, last] = tilesShown (area, visible);
    std::string tileKey;
    for (int j = first; j <= last; ++j)
    {
        const auto tile = tileOf (area, j);
        keyOfTile (tileKey, key, j);

        if (auto found = index.find (tileKey); found != index.end())
        {
            tiles.splice (tiles.begin(), tiles, found->second);
            copy (g, *found->second, tile.getPosition());
            continue;
        }

        auto fresh = make (tile, core, render);
        fresh.key = tileKey;
        copy (g, fresh, tile.getPosition());
        keep (std::move (fresh));
    }
    keepWithinBounds();
}

void ItemPictures::listLacking (std::vector<Making>& out, const std::string& key, juce::Rectangle<int> area,
                                juce::Rectangle<int> visible, juce::Rectangle<int> core)
{
    const auto [first, last] = tilesShown (area, visible);
    std::string tileKey;
    for (int j = first; j <= last; ++j)
    {
        keyOfTile (tileKey, key, j);
        if (index.count (tileKey) != 0 || ! listed.insert (tileKey).second)
            continue;
        Making m;
        m.key = tileKey;
        m.tile = tileOf (area, j);
        m.core = core;
        out.push_back (std::move (m));
    }
}

bool ItemPictures::lacksAny (const std::string& key, juce::Rectangle<int> area, juce::Rectangle<int> visible) const
{
    const auto [first, last] = tilesShown (area, visible);
    std::string tileKey;
    for (int j = first; j <= last; ++j)
    {
        keyOfTile (tileKey, key, j);
        if (index.count (tileKey) == 0)
            return true;
    }
    return false;
}

void ItemPictures::makeAll (std::vector<Making>& jobs) { makeAll (jobs, nullptr); }

void ItemPictures::makeAll (std::vector<Making>& jobs, const Plan& plan)
{
    listed.clear();
    if (jobs.empty())
        return;

    // Each tile is drawn by whichever thread takes it next, once it is
    // planned. The caller plans them all first (the workers drawing those
    // planned meanwhile), then finishes each tile drawn so far (what only
    // its thread may draw) and takes a tile to draw itself when none waits.
    const auto n = jobs.size();
    std::vector<Tile> fresh (n);
    std::unique_ptr<std::atomic<bool>[]> drawn (new std::atomic<bool>[n]);
    for (size_t k = 0; k < n; ++k)
        drawn[k] = false;
    tilesPlanned.store (plan == nullptr ? n : 0, std::memory_order_release);
    const auto withRGBCore = wantsRGBCore();
    const auto drawNext = [this, &jobs, &fresh, &drawn, n, withRGBCore] (bool waitForPlans)
    {
        for (auto k = nextTile.load();;)
        {
            if (k >= n)
                return false;
            if (k >= tilesPlanned.load (std::memory_order_acquire))
            {
                if (! waitForPlans)
                    return false;
                ++waitingForPlans;
                {
                    std::unique_lock<std::mutex> hold (planLock);
                    morePlanned.wait (hold, [&] { return k < tilesPlanned.load (std::memory_order_acquire); });
                }
                --waitingForPlans;
                k = nextTile.load();
                continue;
            }
            if (! nextTile.compare_exchange_weak (k, k + 1))
                continue;
            fresh[k] = drawTile (jobs[k].tile, jobs[k].core, jobs[k].render, withRGBCore);
            drawn[k].store (true, std::memory_order_release);
            tileDrawn.signal();
            return true;
        }
    };
    nextTile = 0;
    const auto helpers = juce::jmin (limits.workers, (int) n - 1);
    if (helpers > 0)
    {
        if (workers == nullptr || workers->getNumThreads() < helpers)
            workers = std::make_unique<juce::ThreadPool> (juce::jmax (helpers, limits.workers), 0,
                                                          juce::Thread::Priority::low);
        batchDone.reset();
        tileDrawn.reset();
        workersBusy = helpers;
        for (int h = 0; h < helpers; ++h)
            workers->addJob ([this, drawNext]
            {
                behindTheMessageThread();
                while (drawNext (true))
                {
                }
                if (--workersBusy == 0)
                    batchDone.signal();
            });
    }

    if (plan != nullptr)
        for (size_t k = 0; k < n; ++k)
        {
            plan (k, jobs[k]);
            {
                const std::lock_guard<std::mutex> hold (planLock);
                tilesPlanned.store (k + 1, std::memory_order_release);
            }
            if (waitingForPlans.load() > 0)
                morePlanned.notify_all();
        }

    std::vector<bool> finished (n, false);
    size_t finishedCount = 0, firstUnfinished = 0;
    while (finishedCount < n)
    {
        bool any = false;
        for (auto k = firstUnfinished; k < n; ++k)
        {
            if (finished[k] || ! drawn[k].load (std::memory_order_acquire))
                continue;
            auto& t = fresh[k];
            const auto& job = jobs[k];
            if (job.finish)
            {
                {
                    juce::Graphics tg (t.image);
                    tg.setOrigin (-job.tile.getPosition());
                    tg.reduceClipRegion (job.finishArea);
                    job.finish (tg, job.tile);
                }
                refreshOpaquePart (t, job.tile, job.core, job.finishArea - job.tile.getPosition());
            }
            finished[k] = true;
            ++finishedCount;
            any = true;
        }
        while (firstUnfinished < n && finished[firstUnfinished])
            ++firstUnfinished;
        if (! any && ! drawNext (false) && finishedCount < n)
            tileDrawn.wait (1);
    }
    // The workers let go of this batch before it goes.
    if (helpers > 0)
        batchDone.wait (-1);

    // Kept in the order listed, as draw would have made them one by one.
    for (size_t k = 0; k < n; ++k)
    {
        fresh[k].key = jobs[k].key;
        keep (std::move (fresh[k]));
    }
    keepWithinBounds();
}

void ItemPictures::clear()
{
    tiles.clear();
    index.clear();
    bytes = 0;
}

void ItemPictures::keepWithinBounds()
{
    while (bytes > limits.maxBytes && ! tiles.empty())
    {
        bytes -= tiles.back().bytes();
        index.erase (tiles.back().key);
        tiles.pop_back();
    }
}
} // namespace tracks
