#include "ui/timeline/ItemPictures.h"

#include <cstring>
#include <type_traits>

namespace tracks
{
namespace
{
// Nearly opaque is opaque enough: the renderer leaves a tile's last column at
// 254 where a shape runs on past it. The part of the picture as RGB (what
// blending it over black gives), or nothing where a pixel is not opaque.
juce::Image opaquePart (juce::Image& image, juce::Rectangle<int> area)
{
    juce::Image out (juce::Image::RGB, area.getWidth(), area.getHeight(), false, juce::SoftwareImageType());
    const juce::Image::BitmapData from (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                        juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (out, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < from.height; ++y)
    {
        const auto* p = reinterpret_cast<const juce::PixelARGB*> (from.getLinePointer (y));
        auto* d = reinterpret_cast<juce::PixelRGB*> (to.getLinePointer (y));
        for (int x = 0; x < from.width; ++x)
        {
            if (p[x].getAlpha() < 250)
                return {};
            d[x].set (p[x]);
        }
    }
    return out;
}
} // namespace

juce::int64 ItemPictures::Tile::bytes() const noexcept
{
    return (juce::int64) image.getWidth() * image.getHeight() * 4
         + (opaque.isValid() ? (juce::int64) opaque.getWidth() * opaque.getHeight() * 3 : 0);
}

ItemPictures::Tile ItemPictures::make (juce::Rectangle<int> tile, juce::Rectangle<int> core, const Render& render)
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

    const auto local = core.getIntersection (tile) - tile.getPosition();
    if (! local.isEmpty() && (t.opaque = opaquePart (t.image, local)).isValid())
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
    return t;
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

void ItemPictures::copyDirect (const Tile& t, juce::Point<int> at) const
{
    const juce::Image::BitmapData dst (direct->image, juce::Image::BitmapData::readWrite);
    const auto rows = [&] (const juce::Image& src, juce::Rectangle<int> part, juce::Point<int> to, bool opaque)
    {
        if (direct->image.getFormat() == juce::Image::RGB)
            copyRows<juce::PixelRGB> (dst, direct->region, src, part, to, opaque);
        else
            copyRows<juce::PixelARGB> (dst, direct->region, src, part, to, opaque);
    };

    if (! t.opaque.isValid())
    {
        rows (t.image, t.image.getBounds(), at, false);
        return;
    }
    // Into ARGB the core comes from the tile's own picture with its alpha
    // set (one word a pixel, as the target's): the same pixels as its RGB
    // copy shows, without unpacking three bytes into four.
    if (direct->image.getFormat() == juce::Image::ARGB)
        rows (t.image, t.opaqueArea, at + t.opaqueArea.getPosition(), true);
    else
        rows (t.opaque, t.opaque.getBounds(), at + t.opaqueArea.getPosition(), true);
    for (const auto& part : t.edgeAreas)
        rows (t.image, part, at + part.getPosition(), false);
}

void ItemPictures::copy (juce::Graphics& g, const Tile& t, juce::Point<int> at) const
{
    if (direct != nullptr)
    {
        copyDirect (t, at);
        return;
    }

    if (! t.opaque.isValid())
    {
        g.drawImageAt (t.image, at.x, at.y);
        return;
    }

    const auto core = t.opaqueArea + at;
    g.drawImageAt (t.opaque, core.getX(), core.getY());
    for (const auto& [part, offset] : t.edges)
        g.drawImageAt (part, at.x + offset.x, at.y + offset.y);
}

void ItemPictures::draw (juce::Graphics& g, const std::string& key, juce::Rectangle<int> area,
                         juce::Rectangle<int> visible, juce::Rectangle<int> core, const Render& render)
{
    const auto shown = area.getIntersection (visible);
    if (shown.isEmpty())
        return;

    const auto w = juce::jmax (1, limits.tileWidth);
    const auto first = (shown.getX() - area.getX()) / w;
    const auto last = (shown.getRight() - 1 - area.getX()) / w;

    std::string tileKey;
    for (int j = first; j <= last; ++j)
    {
        const juce::Rectangle<int> tile (area.getX() + j * w, area.getY(),
                                         juce::jmin (w, area.getRight() - (area.getX() + j * w)), area.getHeight());

        tileKey.assign (key);
        tileKey.append (reinterpret_cast<const char*> (&j), sizeof (j));

        if (auto found = index.find (tileKey); found != index.end())
        {
            tiles.splice (tiles.begin(), tiles, found->second);
            copy (g, *found->second, tile.getPosition());
            continue;
        }

        auto fresh = make (tile, core, render);
        fresh.key = tileKey;
        copy (g, fresh, tile.getPosition());
        bytes += fresh.bytes();
        tiles.push_front (std::move (fresh));
        index[tileKey] = tiles.begin();
        ++made;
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
