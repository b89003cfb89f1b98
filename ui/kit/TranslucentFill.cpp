#include "ui/kit/TranslucentFill.h"

#include "ui/kit/SoftwareTarget.h"

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
 #include <immintrin.h>
 #define TOLVA_TRANSLUCENT_FILL_AVX2 1
#else
 #define TOLVA_TRANSLUCENT_FILL_AVX2 0
#endif

namespace
{

struct Direct
{
    const SoftwareTarget::State* state = nullptr;
    juce::Rectangle<float> area;   // in the target's pixels
    juce::PixelARGB colour;
};

/** The state and the area in the target's pixels when the fill can be
    blended here; a null state otherwise. g's colour is set first, so that
    the fill carries whatever opacity the context applies. */
Direct directFill (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    g.setColour (colour);
    const auto* state = SoftwareTarget::stateOf (g.getInternalContext());
    // Translated, or scaled without a turn (an interface scale): the
    // renderer then fills the rectangle it maps the area to.
    if (state == nullptr || state->transform.isRotated || state->image.getFormat() != juce::Image::ARGB
        || ! state->fillType.isColour())
        return {};
    if (state->clip != nullptr && dynamic_cast<const SoftwareTarget::Rectangles*> (state->clip.get()) == nullptr)
        return {};
    const auto pixel = state->fillType.colour.getPixelARGB();
    // An opaque fill is a plain replacement, which the renderer does fast.
    if (pixel.getAlpha() == 0xff)
        return {};
    const auto target = state->transform.isOnlyTranslated ? state->transform.translated (area)
                                                          : state->transform.transformed (area);
    // Rows covered in part would need the renderer's corner rules.
    const auto top = juce::roundToInt (256.0f * target.getY()), bottom = juce::roundToInt (256.0f * target.getBottom());
    if ((top & 255) != 0 || (bottom & 255) != 0 || bottom <= top)
        return {};
    return { state, target, pixel };
}

#if TOLVA_TRANSLUCENT_FILL_AVX2
/** Worked out once, before the first paint. */
const bool processorHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports ("avx2") != 0);

/** blendRow's arithmetic eight pixels at a time; returns how many it blended
    (a multiple of eight). Each component times 256 - alpha, shifted down by
    8, is the high half of (component << 8) times it. */
[[gnu::target ("avx2")]] int blendRowAvx2 (juce::PixelARGB* p, int n, juce::PixelARGB colour) noexcept
{
    const auto zero = _mm256_setzero_si256();
    const auto keep = _mm256_set1_epi16 ((short) (0x100 - colour.getAlpha()));
    const auto src = _mm256_unpacklo_epi8 (_mm256_set1_epi32 ((int) colour.getNativeARGB()), zero);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        auto* at = reinterpret_cast<__m256i*> (p + i);
        const auto d = _mm256_loadu_si256 (at);
        const auto lo = _mm256_add_epi16 (src, _mm256_mulhi_epu16 (_mm256_unpacklo_epi8 (zero, d), keep));
        const auto hi = _mm256_add_epi16 (src, _mm256_mulhi_epu16 (_mm256_unpackhi_epi8 (zero, d), keep));
        _mm256_storeu_si256 (at, _mm256_packus_epi16 (lo, hi));
    }
    return i;
}
#endif

/** Blends `colour` (premultiplied) over n pixels as PixelARGB::blend does:
    each component c becomes colour.c + (c * (256 - colour.alpha)) >> 8,
    at most 255. */
void blendRow (juce::PixelARGB* p, int n, juce::PixelARGB colour) noexcept
{
    int i = 0;
   #if TOLVA_TRANSLUCENT_FILL_AVX2
    if (processorHasAvx2)
        i = blendRowAvx2 (p, n, colour);
   #endif
   #if defined(__SSE2__)
    const auto zero = _mm_setzero_si128();
    const auto keep = _mm_set1_epi16 ((short) (0x100 - colour.getAlpha()));
    const auto src = _mm_unpacklo_epi8 (_mm_set1_epi32 ((int) colour.getNativeARGB()), zero);
    for (; i + 4 <= n; i += 4)
    {
        auto* at = reinterpret_cast<__m128i*> (p + i);
        const auto d = _mm_loadu_si128 (at);
        const auto lo = _mm_add_epi16 (src, _mm_mulhi_epu16 (_mm_unpacklo_epi8 (zero, d), keep));
        const auto hi = _mm_add_epi16 (src, _mm_mulhi_epu16 (_mm_unpackhi_epi8 (zero, d), keep));
        _mm_storeu_si128 (at, _mm_packus_epi16 (lo, hi));
    }
   #endif
    for (; i < n; ++i)
        p[i].blend (colour);
}

/** An edge column of n rows at a coverage, as the renderer blends one: a
    single row by the pixel's rule, taller columns by the rectangle's (the
    colour's alpha scaled first, by a level one higher). */
void blendColumn (const juce::Image::BitmapData& to, int x, int y, int n, juce::PixelARGB colour, int coverage) noexcept
{
    if (n == 1)
    {
        reinterpret_cast<juce::PixelARGB*> (to.getPixelPointer (x, y))->blend (colour, (juce::uint32) coverage);
        return;
    }
    auto scaled = colour;
    scaled.multiplyAlpha (coverage);
    for (int row = y; row < y + n; ++row)
        reinterpret_cast<juce::PixelARGB*> (to.getPixelPointer (x, row))->blend (scaled);
}
} // namespace

namespace TranslucentFill
{
bool blendsDirectly (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    return directFill (g, area, colour).state != nullptr;
}

void fillRect (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    const auto fill = directFill (g, area, colour);
    if (fill.state == nullptr)
    {
        g.fillRect (area);
        return;
    }
    if (fill.state->clip == nullptr || fill.colour.getAlpha() == 0)
        return; // nothing is drawn
    const auto& clip = static_cast<const SoftwareTarget::Rectangles*> (fill.state->clip.get())->clip;

    // The columns as the renderer rasterises a rectangle: whole columns
    // inside, a column covered in part at either side (or one column when
    // the whole width lies within a pixel), rows whole (see directFill).
    const juce::RenderingHelpers::FloatRectangleRasterisingInfo f (fill.area);
    const juce::Image::BitmapData to (fill.state->image, juce::Image::BitmapData::readWrite);
    if (to.pixelStride != (int) sizeof (juce::PixelARGB))
    {
        g.fillRect (area);
        return;
    }

    for (const auto& r : clip)
    {
        if (! (f.totalBottom > r.getY() && f.totalTop < r.getBottom() && f.totalRight > r.getX() && f.totalLeft < r.getRight()))
            continue;
        const int y1 = juce::jmax (r.getY(), f.top), y2 = juce::jmin (f.bottom, r.getBottom());
        if (y2 <= y1)
            continue;
        const int left = juce::jmax (f.left, r.getX());
        const int width = juce::jmin (f.right, r.getRight()) - left;
        if (f.leftAlpha != 0 && f.totalLeft >= r.getX())
            blendColumn (to, f.totalLeft, y1, y2 - y1, fill.colour, f.leftAlpha);
        if (width > 0)
            for (int y = y1; y < y2; ++y)
                blendRow (reinterpret_cast<juce::PixelARGB*> (to.getPixelPointer (left, y)), width, fill.colour);
        if (f.rightAlpha != 0 && f.right < r.getRight())
            blendColumn (to, f.right, y1, y2 - y1, fill.colour, f.rightAlpha);
    }
}
} // namespace TranslucentFill
