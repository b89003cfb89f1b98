/*
 * Turns a stretch of an audio item's source into filled outlines, or into lines and dots when
 * zoomed in far enough, in two stages: a Plan of steps is built first and then painted in order.
 * Planning clips the item to the view, then picks between reading the file's own samples and using
 * columns found from its thumbnail, by how many samples fall on one pixel. Thumbnails, peaks read
 * out of them, tiles of columns, sample windows and file rates are kept between calls, and a
 * changed file hash makes the kept rates and peaks be found again. Painting writes straight into
 * an image's pixels where it can, and falls back to a filled path when the display is scaled.
 */
#include "ui/timeline/WaveformPainter.h"

#include <cmath>
#include <cstring>

namespace tracks
{
// Gives one entry for each row to draw, holding the channels that row averages. A mode the file
// has too few channels for becomes one row a channel, so the result is never empty. With four
// channels, mode 103 gives { 2 }; with two it needs a third channel and gives { 0 }, { 1 }.
std::vector<std::vector<int>> channelGroups (int mode, int fileChannels)
{
    const auto channels = juce::jmax (1, fileChannels);
    auto effective = 0;
    // A mono file ignores the mode: modes 1, 2 and 4 name channel 1, which it does not have.
    if (channels > 1)
    {
        if (mode >= 1 && mode <= 4)
            effective = mode;
        else if (mode >= 101 && mode <= 199 && channels >= mode - 100)
            effective = mode;
        else if (mode > 200 && channels >= mode - 199)
            effective = mode;
    }

    switch (effective)
    {
        case 1: return { { 1 }, { 0 } };
        case 2: return { { 0, 1 } };
        case 3: return { { 0 } };
        case 4: return { { 1 } };
        default: break;
    }
    if (effective >= 101 && effective <= 199)
        return { { effective - 101 } };
    if (effective > 200)
        return { { effective - 201 }, { effective - 200 } };

    std::vector<std::vector<int>> rows;
    for (int c = 0; c < channels; ++c)
        rows.push_back ({ c });
    return rows;
}

// Leaves peaks up to 0.75 as they are and bends louder ones towards 1 without passing it, keeping
// the sign: 1.0 becomes about 0.94. Both parts have a slope of 1 where they meet, so the outline
// shows no kink. Other code here relies on the limit of 1 to bound an outline's height.
float softClipPeak (float v) noexcept
{
    const auto a = std::abs (v);
    if (a <= 0.75f)
        return v;
    return std::copysign (0.75f + 0.25f * std::tanh (4.0f * (a - 0.75f)), v);
}

// Builds one closed shape, left to right along the maxima and back along the minima, and fills it
// with whatever colour the context has set. Each column takes one pixel of width and puts its
// value in the pixel's middle.
void fillWaveformOutline (juce::Graphics& g, const std::vector<PeakColumn>& peaks, float x, float centreY, float scale,
                          float gain)
{
    const auto n = (int) peaks.size();
    if (n == 0)
        return;

    const auto top = [&] (int i) { return centreY - softClipPeak (gain * peaks[(size_t) i].max) * scale; };
    // The bottom is kept at least 0.9 below the top, so silence still shows as a thin line: around
    // a centre of 50 it covers 50 to 50.9.
    const auto bottom = [&] (int i)
    { return juce::jmax (top (i) + 0.9f, centreY - softClipPeak (gain * peaks[(size_t) i].min) * scale); };

    juce::Path p;
    p.preallocateSpace (4 * n + 16);
    p.startNewSubPath (x, top (0));
    for (int i = 0; i < n; ++i)
        p.lineTo (x + (float) i + 0.5f, top (i));
    p.lineTo (x + (float) n, top (n - 1));
    p.lineTo (x + (float) n, bottom (n - 1));
    for (int i = n - 1; i >= 0; --i)
        p.lineTo (x + (float) i + 0.5f, bottom (i));
    p.lineTo (x, bottom (0));
    p.closeSubPath();
    g.fillPath (p);
}

namespace
{
/** The share of a row (y .. y + 1) lying above a line that runs from ya to
    yb over a width w, times w: the integral of clamp (line - y, 0, 1). */
inline float shareAbove (float ya, float yb, float w, float y) noexcept
{
    // Measures both ends from the row's upper edge. Their order does not matter to the covered
    // share, so they are swapped to make the line rise from lo to hi.
    auto lo = ya - y, hi = yb - y;
    if (lo > hi)
        std::swap (lo, hi);
    if (lo >= 1.0f)
        return w;
    if (hi <= 0.0f)
        return 0.0f;
    // The mean of the clamped height is the difference of its integral at both ends over d. A
    // nearly level line would divide by almost nothing, so its middle height is used instead. For
    // lo 0.2 and hi 1.2 the share is (0.7 - 0.02) / 1, or 0.68 of the width.
    const auto d = hi - lo;
    if (d < 1.0e-3f)
        return w * juce::jlimit (0.0f, 1.0f, 0.5f * (lo + hi));
    // The integral of clamp (u, 0, 1) from 0 to u.
    const auto integral = [] (float u) { return u <= 0.0f ? 0.0f : (u >= 1.0f ? u - 0.5f : 0.5f * u * u); };
    return w * (integral (hi) - integral (lo)) / d;
}

/** Where the outline's top and bottom run straight across a part of a pixel column. */
struct OutlinePiece
{
    // The width is in pixels, at most 1; A is the height at the piece's left end and B at its
    // right. Heights are in image rows, growing downwards.
    float w, topA, topB, bottomA, bottomB;
};

// Works out the covered share of each pixel directly, one pixel column at a time, and blends the
// colour in by that share. Pixel must match the bitmap's format, the clip must lie within the
// bitmap, and tops and bottoms must be of equal length and not empty.
template <typename Pixel>
void fillOutlinePixels (const juce::Image::BitmapData& pixels, juce::Rectangle<int> clip, const std::vector<float>& tops,
                        const std::vector<float>& bottoms, double x, juce::PixelARGB colour)
{
    // The outline runs through the middle of each column's pixel, flat over
    // the first and last half pixels (as the path does): knot 0 at x, knot
    // k at x + k - 0.5 holding column k - 1's value, knot n + 1 at x + n.
    const auto n = (int) tops.size();
    // With x at 10.25 and three columns the knots stand at 10.25, 10.75, 11.75, 12.75 and 13.25.
    const auto knot = [&] (int k) { return k <= 0 ? x : (k > n ? x + n : x + (k - 1) + 0.5); };
    // The clamp gives knot 0 the first column's value and knot n + 1 the last one's, which is what
    // keeps the two outer half pixels flat.
    const auto at = [n] (const std::vector<float>& v, int k) { return v[(size_t) juce::jlimit (0, n - 1, k - 1)]; };

    const auto c0 = juce::jmax (clip.getX(), (int) std::floor (x));
    const auto c1 = juce::jmin (clip.getRight(), (int) std::ceil (x + n));
    struct Memo
    {
        Pixel under, blended;
        bool valid = false;
    };
    // Holds, for each row of the clip, the last pixel seen under full ink and what it became. The
    // storage is kept between calls, but the entries must be reset each time because they hold for
    // one colour only.
    thread_local std::vector<Memo> memo;
    memo.assign ((size_t) clip.getHeight(), Memo {});
    for (int c = c0; c < c1; ++c)
    {
        // The part of this pixel column that the outline reaches. At a fractional x the end
        // columns are only partly covered: from 10.25, pixel column 10 has a width of 0.75.
        const auto lo = juce::jmax ((double) c, x), hi = juce::jmin (c + 1.0, x + n);
        if (hi <= lo)
            continue;

        // Four entries are enough room for the spans meeting in one pixel, and the loop below also
        // stops at four so that it cannot write past the array.
        OutlinePiece pieces[4];
        int count = 0;

        // Between the ends a pixel column holds one column's middle, a of
        // the way in: the outline runs there from its neighbour on the left
        // and on to its neighbour on the right.
        const auto middle = (int) std::ceil (c - x - 0.5);
        // The short way needs a neighbour on both sides and a pixel column wholly inside the
        // outline. With x at 10.25 and c at 12, middle is 2 and its centre lies at 12.75, so a is
        // 0.75.
        if (middle >= 1 && middle + 1 < n && lo == c && hi == c + 1.0)
        {
            // Column middles are one pixel apart, so going a to the left of this one moves the
            // height by that same share towards the left neighbour, and likewise on the right.
            const auto a = (float) (x + middle + 0.5 - c);
            const auto m = (size_t) middle;
            const auto t = tops[m], b = bottoms[m];
            if (a > 0.0f)
                pieces[count++] = { a, t + (tops[m - 1] - t) * a, t, b + (bottoms[m - 1] - b) * a, b };
            pieces[count++] = { 1.0f - a, t, t + (tops[m + 1] - t) * (1.0f - a), b, b + (bottoms[m + 1] - b) * (1.0f - a) };
        }
        else for (int k = juce::jlimit (0, n, (int) std::floor (lo - x + 0.5)); k <= n && count < 4; ++k)
        {
            // Near the ends the knots are only half a pixel apart, so each span between two knots
            // is cut to this pixel column and becomes a piece of its own.
            const auto ka = knot (k), kb = knot (k + 1);
            const auto a = juce::jmax (lo, ka), b = juce::jmin (hi, kb);
            if (b > a)
            {
                const auto span = kb - ka;
                const auto lerp = [&] (const std::vector<float>& v, double p)
                {
                    const auto va = at (v, k), vb = at (v, k + 1);
                    return span <= 0.0 ? va : (float) (va + (vb - va) * ((p - ka) / span));
                };
                pieces[count++] = { (float) (b - a), lerp (tops, a), lerp (tops, b), lerp (bottoms, a), lerp (bottoms, b) };
            }
            if (kb >= hi)
                break;
        }
        if (count == 0)
            continue;

        // The highest and lowest reach of each edge within the column decide which rows are empty,
        // partly covered or solid.
        auto minTop = pieces[0].topA, maxTop = minTop, minBottom = pieces[0].bottomA, maxBottom = minBottom;
        auto width = 0.0f;
        for (int i = 0; i < count; ++i)
        {
            const auto& p = pieces[i];
            minTop = juce::jmin (minTop, p.topA, p.topB);
            maxTop = juce::jmax (maxTop, p.topA, p.topB);
            minBottom = juce::jmin (minBottom, p.bottomA, p.bottomB);
            maxBottom = juce::jmax (maxBottom, p.bottomA, p.bottomB);
            width += p.w;
        }

        // Rows wholly below the top and above the bottom are covered by the
        // column's width; only the rows the two edges cross are worked out.
        const auto y0 = juce::jmax (clip.getY(), (int) std::floor (minTop));
        const auto y1 = juce::jmin (clip.getBottom(), (int) std::ceil (maxBottom));
        // For a top running from 10.2 to 11.6 and a bottom from 20.4 to 21.1, rows 12 to 19 are
        // solid and rows 10, 11, 20 and 21 are worked out. In a thin outline solidTo may not
        // exceed solidFrom, and then no row is solid.
        const auto solidFrom = (int) std::ceil (maxTop), solidTo = (int) std::floor (minBottom);
        const auto solidLevel = juce::jlimit (0, 255, (int) (width * 255.0f + 0.5f));
        // The solid rows in one go. Under the ink a row mostly holds one
        // colour (the block's gradient is one colour a row), blended once.
        if (const auto from = juce::jmax (y0, solidFrom), to = juce::jmin (y1, solidTo); from < to && solidLevel > 0)
        {
            auto* d = pixels.getPixelPointer (c, from);
            for (int y = from; y < to; ++y, d += pixels.lineStride)
            {
                auto& p = *reinterpret_cast<Pixel*> (d);
                // A partly covered column is blended without the memo, whose entries are results
                // at full cover.
                if (solidLevel < 255)
                {
                    p.blend (colour, (juce::uint32) solidLevel);
                    continue;
                }
                // Reuse is decided by comparing the pixel's bytes with the ones remembered, so a
                // row whose background changes across the width is still right; it is merely
                // blended anew.
                auto& known = memo[(size_t) (y - clip.getY())];
                if (known.valid && std::memcmp (&p, &known.under, sizeof (Pixel)) == 0)
                {
                    p = known.blended;
                    continue;
                }
                known.under = p;
                p.blend (colour);
                known.blended = p;
                known.valid = true;
            }
        }

        for (int y = y0; y < y1; ++y)
        {
            if (y >= solidFrom && y < solidTo)
            {
                // Jumps to the last solid row, and the loop's own step then lands on solidTo.
                // Without the jump tall outlines would be walked twice, and blending here again
                // would darken or thicken the ink.
                y = solidTo - 1; // filled above
                continue;
            }
            auto level = solidLevel;
            // Both can hold for the same row when the outline is thin. With a level top at 10.05
            // and bottom at 10.95, row 10 gets 0.95 less 0.05, so a share of 0.9.
            const auto nearTop = y < solidFrom, nearBottom = y >= solidTo;
            if (nearTop || nearBottom)
            {
                // Above the bottom's rows the bottom covers the whole width,
                // below the top's rows the top covers none of it.
                auto share = nearBottom ? 0.0f : width;
                for (int i = 0; i < count; ++i)
                {
                    const auto& p = pieces[i];
                    if (nearBottom)
                        share += shareAbove (p.bottomA, p.bottomB, p.w, (float) y);
                    if (nearTop)
                        share -= shareAbove (p.topA, p.topB, p.w, (float) y);
                }
                // Rounds the share to a level and clamps it, as small float errors could take it
                // just below 0 or above 1.
                level = juce::jlimit (0, 255, (int) (share * 255.0f + 0.5f));
            }
            if (level <= 0)
                continue;
            auto* d = reinterpret_cast<Pixel*> (pixels.getPixelPointer (c, y));
            if (level >= 255)
                d->blend (colour);
            else
                d->blend (colour, (juce::uint32) level);
        }
    }
}

// Each column's minimum and maximum over the source time it covers, averaged
// over the channels present. Source is a thumbnail or its peaks read out:
// both answer getApproximateMinMax the same way.
template <typename Source, typename Mapping>
std::vector<PeakColumn> averagedColumns (const Source& source, const std::vector<int>& present, int count,
                                         float startX, const Mapping& m)
{
    // One entry for each pixel column, and none for a negative count. With no channel present the
    // list still has its full length, so callers get columns as they were first made rather than
    // an empty list.
    std::vector<PeakColumn> out ((size_t) juce::jmax (0, count));
    if (present.empty())
        return out;

    for (int j = 0; j < count; ++j)
    {
        const auto xj = (double) startX + j;
        // A reversed item maps later pixels to earlier times, so the two ends are put in order.
        // The smallest span of a millionth of a second keeps the range from being empty.
        auto tA = m.src (xj), tB = m.src (xj + 1);
        if (tB < tA)
            std::swap (tA, tB);
        tB = juce::jmax (tB, tA + 1.0e-6);

        // Averages the channels' minima and maxima separately: -0.2 .. 0.8 and -0.6 .. 0.4 give
        // -0.4 .. 0.6. Channels that would cancel sample by sample therefore still show here.
        float sumMin = 0.0f, sumMax = 0.0f;
        for (auto c : present)
        {
            float mn = 0.0f, mx = 0.0f;
            source.getApproximateMinMax (tA, tB, c, mn, mx);
            sumMin += mn;
            sumMax += mx;
        }
        out[(size_t) j] = { sumMin / (float) present.size(), sumMax / (float) present.size() };
    }
    return out;
}
} // namespace

void fillWaveformOutline (const juce::Image::BitmapData& pixels, juce::Rectangle<int> clip,
                          const std::vector<PeakColumn>& peaks, double x, float centreY, float scale, float gain,
                          juce::Colour colour)
{
    const auto n = (int) peaks.size();
    // Cutting the clip to the bitmap is what keeps the pixel loops inside its memory, since they
    // do no bounds check of their own.
    clip = clip.getIntersection ({ 0, 0, pixels.width, pixels.height });
    if (n == 0 || clip.isEmpty())
        return;

    // The same tops and bottoms as the path's.
    thread_local std::vector<float> tops, bottoms;
    // The buffers keep their storage from call to call on each thread; every entry in use is
    // written below before it is read.
    tops.resize ((size_t) n);
    bottoms.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const auto& p = peaks[(size_t) i];
        tops[(size_t) i] = centreY - softClipPeak (gain * p.max) * scale;
        bottoms[(size_t) i] = juce::jmax (tops[(size_t) i] + 0.9f, centreY - softClipPeak (gain * p.min) * scale);
    }

    const auto argb = colour.getPixelARGB();
    // The pixel type has to follow the bitmap's layout. A bitmap in another format is left
    // untouched.
    if (pixels.pixelFormat == juce::Image::ARGB)
        fillOutlinePixels<juce::PixelARGB> (pixels, clip, tops, bottoms, x, argb);
    else if (pixels.pixelFormat == juce::Image::RGB)
        fillOutlinePixels<juce::PixelRGB> (pixels, clip, tops, bottoms, x, argb);
}

// Picks one of three ways to fill the same outline: straight into the target's pixels, as a path
// when scaled, or through the scratch picture. The scratch picture belongs to the caller and may
// be replaced by a larger one here.
void WaveformPainter::fillOutline (juce::Graphics& g, const PixelTarget* pixelTarget, juce::Image& scratch,
                                   const std::vector<PeakColumn>& peaks, double x, float centreY, float scale,
                                   float gain, juce::Colour colour)
{
    if (pixelTarget != nullptr)
    {
        // The offset takes the context's coordinates to the image's. The clip, x and centre must
        // all be moved by it, or the ink would be cut off in the wrong place.
        const auto offset = pixelTarget->offset;
        auto image = pixelTarget->image; // the same pixels
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
        fillWaveformOutline (pixels, g.getClipBounds() + offset, peaks, x + offset.x, centreY + (float) offset.y, scale,
                             gain, colour);
        return;
    }

    // Scaled (a display scale, an item's animation) the path is filled.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
    {
        fillWaveformOutline (g, peaks, (float) x, centreY, scale, gain);
        return;
    }

    // Unscaled, the same pixels as in a picture: filled into a scratch
    // picture of the part in view, blended in on whole pixels (an item drawn
    // directly, as when hovered, looks as its picture does).
    const auto n = (int) peaks.size();
    // The soft clip keeps every peak within scale of the centre, so this box holds the whole
    // outline; the extra rows leave room for rounding and for the least thickness of 0.9.
    const auto outline = juce::Rectangle<int>::leftTopRightBottom ((int) std::floor (x), (int) std::floor (centreY - scale) - 1,
                                                                   (int) std::ceil (x + n), (int) std::ceil (centreY + scale) + 2);
    const auto area = outline.getIntersection (g.getClipBounds());
    if (n == 0 || area.isEmpty())
        return;
    // The scratch picture only grows, in either direction, so that changing sizes do not allocate
    // it again each time. It is made without being cleared, since the part in use is cleared
    // below.
    if (scratch.getWidth() < area.getWidth() || scratch.getHeight() < area.getHeight())
        scratch = juce::Image (juce::Image::ARGB, juce::jmax (area.getWidth(), scratch.getWidth()),
                               juce::jmax (area.getHeight(), scratch.getHeight()), false, juce::SoftwareImageType());
    {
        // The pixel access is confined to this block so that it has ended before the picture is
        // drawn.
        const juce::Image::BitmapData pixels (scratch, 0, 0, area.getWidth(), area.getHeight(),
                                              juce::Image::BitmapData::readWrite);
        // Clears what an earlier outline left behind. It goes row by row because the picture may
        // be wider than the part in use.
        for (int y = 0; y < pixels.height; ++y)
            std::memset (pixels.getLinePointer (y), 0, (size_t) pixels.width * (size_t) pixels.pixelStride);
        // Only whole pixels are taken off x, so its fraction survives: 10.25 in an area starting
        // at 10 is drawn at 0.25.
        fillWaveformOutline (pixels, { 0, 0, pixels.width, pixels.height }, peaks, x - area.getX(),
                             centreY - (float) area.getY(), scale, gain, colour);
    }
    g.setOpacity (1.0f); // the colour's own alpha is in the picture
    g.drawImage (scratch, area.getX(), area.getY(), area.getWidth(), area.getHeight(), 0, 0, area.getWidth(),
                 area.getHeight());
    // Setting the opacity changed the context's current fill, so the colour is put back for
    // whatever the caller draws next.
    g.setColour (colour);
}

// Copies the columns into the plan, so the caller may reuse its own list straight away.
void WaveformPainter::addOutline (Plan& plan, const std::vector<PeakColumn>& peaks, double x, float centreY,
                                  float scale, float gain, juce::Colour colour)
{
    Plan::Step step { Plan::Kind::outline, colour };
    // Taken before the push, so it is the place the list is about to get. Steps refer to their
    // data by index because the vectors may move as they grow.
    step.index = plan.peaks.size();
    step.x = x;
    step.centreY = centreY;
    step.scale = scale;
    step.gain = gain;
    plan.peaks.push_back (peaks);
    plan.steps.push_back (step);
}

// The lists are emptied together because steps hold indices into the other three. Clearing also
// lets go of the peaks that the reads share.
void WaveformPainter::Plan::clear()
{
    steps.clear();
    peaks.clear();
    paths.clear();
    reads.clear();
}

// Paints the steps in the order they were added, later ones on top. The plan is left unchanged, so
// it can be painted again.
void WaveformPainter::paintPlan (juce::Graphics& g, const Plan& plan, const PixelTarget* target, juce::Image& scratch)
{
    for (const auto& step : plan.steps)
    {
        g.setColour (step.colour);
        switch (step.kind)
        {
            case Plan::Kind::outline:
                fillOutline (g, target, scratch, plan.peaks[step.index], step.x, step.centreY, step.scale, step.gain,
                             step.colour);
                break;
            case Plan::Kind::peakOutline:
            {
                // The columns are worked out only now, from the numbers the plan copied. The read
                // shares ownership of its peaks, so they are still there even if the painter's
                // cache has dropped them.
                const auto& read = plan.reads[step.index];
                const Mapping m { read.x1, read.s0, read.s1, read.spp, read.reverse };
                const auto list = columnsFromPeaks (*read.peaks, read.channels, read.count, read.startX, m);
                if (! list.empty())
                    fillOutline (g, target, scratch, list, step.x, step.centreY, step.scale, step.gain, step.colour);
                break;
            }
            case Plan::Kind::line: g.strokePath (plan.paths[step.index], juce::PathStrokeType (1.0f)); break;
            case Plan::Kind::dot: g.fillEllipse (step.rect); break;
            case Plan::Kind::rect: g.fillRect (step.rect); break;
            case Plan::Kind::verticalLine:
                g.drawVerticalLine ((int) step.rect.getX(), step.rect.getY(), step.rect.getBottom());
                break;
        }
    }
}

WaveformPainter::WaveformPainter (juce::AudioFormatManager& formats, media::PeakCache& cache,
                                  juce::ChangeListener* listener)
    : WaveformPainter (formats, cache, listener, Limits {})
{
}

WaveformPainter::WaveformPainter (juce::AudioFormatManager& formats, media::PeakCache& cache,
                                  juce::ChangeListener* listener, Limits limits)
    : thumbnails (formats, cache, listener, [&] {
          // The options are put together by a lambda called on the spot, because the thumbnail set
          // needs them in the initialiser list.
          media::ThumbnailSet::Options o;
          o.maxThumbnails = limits.maxThumbnails;
          o.afterStep = limits.afterThumbnailStep;
          return o;
      }()),
      readers (formats, limits.readers), windows (limits.windows),
      maxReadPeaks ((size_t) juce::jmax (1, limits.maxThumbnails))
{
}

// Returns a finished thumbnail's peaks, reading them out at most once for each file hash while
// they stay in the cache. Null means there were none to read; callers then ask the thumbnail
// itself.
std::shared_ptr<const media::ThumbnailPeaks> WaveformPainter::peaksOf (const juce::String& path, juce::int64 hash,
                                                                      const juce::AudioThumbnail& thumb)
{
    // An empty result is remembered too, so it is not read again until the hash changes.
    if (auto found = readPeaks.find (path); found != readPeaks.end() && found->second.hash == hash)
        return found->second.peaks->isEmpty() ? nullptr : found->second.peaks;

    // As many as the thumbnails, within a bound of memory of their own.
    if (readPeaks.size() >= maxReadPeaks || readPeakBytes > maxReadPeakBytes)
    {
        readPeaks.clear();
        readPeakBytes = 0;
    }
    auto& entry = readPeaks[path];
    // A changed file replaces its entry, so the old size comes off the total first; the minimum
    // keeps the total from going below zero.
    if (entry.peaks != nullptr)
        readPeakBytes -= juce::jmin (readPeakBytes, entry.peaks->bytes());
    // Read into one of its own: a plan still to be painted may hold the old.
    auto fresh = std::make_shared<media::ThumbnailPeaks>();
    fresh->read (thumb);
    entry.hash = hash;
    entry.peaks = fresh;
    readPeakBytes += fresh->bytes();
    return fresh->isEmpty() ? nullptr : entry.peaks;
}

juce::AudioThumbnail& WaveformPainter::getThumbnailFor (const juce::File& file) { return thumbnails.get (file); }

// Plans and paints in one go. The plan is a member that is cleared and filled again, so its
// storage is reused between items.
void WaveformPainter::drawWaveform (juce::Graphics& g, const ItemScene& scene, const SessionRecords::AudioItem& item,
                                    double x1, double x2, float top, float height, double s0, double s1, float gain,
                                    bool reverse, juce::Colour colour, int channelMode)
{
    g.setColour (colour);
    drawn.clear();
    planWaveform (drawn, g.getClipBounds(), scene, item, x1, x2, top, height, s0, s1, gain, reverse, colour,
                  channelMode);
    paintPlan (g, drawn, pixelTarget, scratch);
}

// Adds the steps for the visible part of one item without drawing anything. Source times s0 to s1
// are spread over x1 to x2, and steps are appended, so a plan can gather several items.
void WaveformPainter::planWaveform (Plan& plan, juce::Rectangle<int> clipBounds, const ItemScene& scene,
                                    const SessionRecords::AudioItem& item, double x1, double x2, float top,
                                    float height, double s0, double s1, float gain, bool reverse, juce::Colour colour,
                                    int channelMode)
{
    const auto clip = clipBounds.toDouble();
    const auto lanes = scene.getLanesArea().toDouble();
    const auto area = clip.getIntersection (lanes);
    // Besides skipping what is out of view, this makes sure that both the width and the time span
    // are positive before one is divided by the other.
    if (area.isEmpty() || x2 <= x1 || s1 <= s0 || height <= 0.0f || top >= area.getBottom()
        || top + height <= area.getY())
        return;

    const auto xa = juce::jmax (x1, area.getX());
    const auto xb = juce::jmin (x2, area.getRight());
    if (xb <= xa)
        return;

    // The fourth value is the source seconds one pixel covers: 4 seconds over 400 pixels give
    // 0.01.
    const Mapping m { x1, s0, s1, (s1 - s0) / (x2 - x1), reverse };
    const auto c0 = (int) std::floor (xa);
    const auto c1 = (int) std::ceil (xb);

    // The file's rate decides the path. It is learnt once per file (and
    // again when the file changes), from its finished thumbnail when there is
    // one, so that zoomed out no file is opened.
    const juce::File file (item.file);
    const auto& thumb = thumbnails.get (file);
    const auto hash = thumbnails.hashOf (file);
    // Must come before the reference below is taken, as clearing would leave it dangling.
    if (fileRates.size() > maxTiles)
        fileRates.clear();
    auto& known = fileRates[item.file];
    if (! known.learnt || known.hash != hash)
    {
        auto rate = 0.0;
        // Samples over seconds gives the rate, and rounding removes the division's small error:
        // 441000 samples in 10 seconds are 44100.
        if (thumbnails.isDone (file) && thumb.getTotalLength() > 0.0)
            rate = std::round ((double) thumb.getNumSamplesFinished() / thumb.getTotalLength());
        else if (auto* reader = readers.get (file))
            rate = reader->sampleRate;
        if (known.learnt)
            windows.forget (item.file); // rewritten: its samples are read again
        known = { hash, rate, true };
    }

    // The product is the number of file samples on one pixel: 44100 at 0.01 seconds a pixel is
    // 441. An unknown rate of 0 always goes on to the tiles.
    if (known.rate > 0 && known.rate * m.spp <= sampleLevelLimit)
    {
        planSamples (plan, file, item.file, m, c0, c1, top, height, gain, colour, channelMode);
        return;
    }

    planTiles (plan, item, m, x2, xa, xb, top, height, gain, colour, channelMode);
}

// Draws from the file's own samples: an outline when a pixel holds at least one sample, otherwise
// a line through the samples, with dots once they are far enough apart. Adds nothing when the file
// cannot be read.
void WaveformPainter::planSamples (Plan& plan, const juce::File& file, const juce::String& path, const Mapping& m,
                                   int c0, int c1, float top, float height, float gain, juce::Colour colour,
                                   int channelMode)
{
    // The file is opened only when the window held for it does not hold
    // the stretch to draw.
    const auto* window = windows.use (path);
    juce::AudioFormatReader* reader = nullptr;
    if (window == nullptr && (reader = readers.get (file)) == nullptr)
        return;
    const auto rate = window != nullptr ? window->sampleRate : reader->sampleRate;
    const auto length = window != nullptr ? window->fileLength : reader->lengthInSamples;
    const auto k = rate * m.spp;

    // The ends are put in order because a reversed item runs backwards through the source.
    const auto lo = juce::jmin (m.src (c0), m.src (c1));
    const auto hi = juce::jmax (m.src (c0), m.src (c1));
    // Two samples more on each side let the line run past the edges of the view instead of
    // stopping short. At a rate of 1000, 0.5 to 0.6 seconds asks for samples 498 to 602, cut to
    // the file's length.
    const auto a = juce::jlimit ((juce::int64) 0, length, (juce::int64) std::floor (rate * lo) - 2);
    const auto b = juce::jlimit ((juce::int64) 0, length, (juce::int64) std::ceil (rate * hi) + 2);
    if (a >= b)
        return;

    // A window may exist without covering this stretch; only then is the reader needed, and it may
    // not have been fetched yet.
    if (window == nullptr || ! window->holds (a, b))
    {
        if (reader == nullptr && (reader = readers.get (file)) == nullptr)
            return;
        window = windows.fetch (path, *reader, a, b);
    }
    if (window == nullptr)
        return;

    const auto& buffer = window->samples;
    const auto rows = channelGroups (channelMode, buffer.getNumChannels());
    const auto n = (int) rows.size();
    const auto hr = height / (float) n;

    const auto rowSampleAt = [&] (const std::vector<int>& channels, juce::int64 i)
    {
        // Averages the row's channels for one sample, numbered from the file's start. A sample or
        // channel outside the window adds 0 but still counts in the division.
        float sum = 0.0f;
        const auto at = (int) (i - window->first);
        for (auto c : channels)
            if (c < buffer.getNumChannels() && at >= 0 && at < buffer.getNumSamples())
                sum += buffer.getSample (c, at);
        return sum / (float) juce::jmax ((size_t) 1, channels.size());
    };

    for (int r = 0; r < n; ++r)
    {
        // The middle of the row, with S as half its height: two rows in a height of 60 are centred
        // 15 and 45 below the top.
        const auto yc = top + hr * ((float) r + 0.5f);
        const auto S = hr / 2.0f;
        const auto& channels = rows[(size_t) r];

        if (k >= 1.0)
        {
            // A row of one channel the window holds is read straight from it
            // (a .. b lies within the window).
            const float* single = channels.size() == 1 && channels[0] < buffer.getNumChannels()
                                      ? buffer.getReadPointer (channels[0])
                                      : nullptr;
            columns.clear();
            for (int x = c0; x < c1; ++x)
            {
                const auto t0 = juce::jmin (m.src (x), m.src (x + 1));
                const auto t1 = juce::jmax (m.src (x), m.src (x + 1));
                // The limits leave every column at least one sample, even at the file's ends, so
                // the search for a minimum and maximum never runs over nothing.
                const auto from = juce::jlimit (a, b - 1, (juce::int64) std::floor (rate * t0));
                const auto to = juce::jlimit (from + 1, b, (juce::int64) std::ceil (rate * t1));
                // Starts inside out, so that the first sample replaces both values.
                PeakColumn col { 1.0e9f, -1.0e9f };
                if (single != nullptr)
                {
                    const auto range = juce::FloatVectorOperations::findMinAndMax (single + (from - window->first),
                                                                                   (int) (to - from));
                    col = { range.getStart(), range.getEnd() };
                }
                else
                {
                    // The channels are averaged before the extremes are taken, so opposite signals
                    // cancel here, unlike in the columns found from a thumbnail.
                    for (auto i = from; i < to; ++i)
                    {
                        const auto v = rowSampleAt (channels, i);
                        col.min = juce::jmin (col.min, v);
                        col.max = juce::jmax (col.max, v);
                    }
                }
                columns.push_back (col);
            }
            addOutline (plan, columns, c0, yc, S, gain, colour);
        }
        else
        {
            const auto xAt = [&] (juce::int64 i)
            {
                // Goes from a sample's time to its x. Reversed, the distance is counted back from
                // s1: with s1 at 3 and 0.001 seconds a pixel, a sample at 2.9 lies 100 pixels in
                // from x1.
                const auto t = (double) i / rate;
                return (float) (m.reverse ? m.x1 + (m.s1 - t) / m.spp : m.x1 + (t - m.s0) / m.spp);
            };

            juce::Path line;
            for (auto i = a; i < b; ++i)
            {
                const auto p = juce::Point<float> (xAt (i), yc - S * softClipPeak (gain * rowSampleAt (channels, i)));
                if (i == a)
                    line.startNewSubPath (p);
                else
                    line.lineTo (p);
            }
            Plan::Step stroke { Plan::Kind::line, colour };
            stroke.index = plan.paths.size();
            plan.paths.push_back (std::move (line));
            plan.steps.push_back (stroke);

            // Dots appear only when neighbouring samples are at least 6 pixels apart; 0.125
            // samples a pixel puts them 8 apart.
            if (1.0 / k >= 6.0)
                for (auto i = a; i < b; ++i)
                {
                    Plan::Step dot { Plan::Kind::dot, colour };
                    dot.rect = juce::Rectangle<float> (3.5f, 3.5f).withCentre (
                        { xAt (i), yc - S * softClipPeak (gain * rowSampleAt (channels, i)) });
                    plan.steps.push_back (dot);
                }
        }

        // A faint centre line is laid over each row when there are several rows, or when single
        // samples are drawn.
        if (n >= 2 || k < 1.0)
        {
            Plan::Step centre { Plan::Kind::rect, colour.withMultipliedAlpha (0.25f) };
            centre.rect = juce::Rectangle<float> ((float) c0, yc, (float) (c1 - c0), 1.0f);
            plan.steps.push_back (centre);
        }
    }
}

// Drops channels the file does not have, then reads from the peaks when given and from the
// thumbnail otherwise.
std::vector<PeakColumn> WaveformPainter::thumbnailColumns (const juce::AudioThumbnail& thumb,
                                                           const media::ThumbnailPeaks* peaks,
                                                           const std::vector<int>& channels, int count, float startX,
                                                           const Mapping& m)
{
    std::vector<int> present;
    for (auto c : channels)
        if (c >= 0 && c < thumb.getNumChannels())
            present.push_back (c);
    if (peaks != nullptr)
        return columnsFromPeaks (*peaks, present, count, startX, m);

    return averagedColumns (thumb, present, count, startX, m);
}

// Expects channels already checked against the file. Painting a plan calls it too, so columns
// found late match those found while planning.
std::vector<PeakColumn> WaveformPainter::columnsFromPeaks (const media::ThumbnailPeaks& peaks,
                                                           const std::vector<int>& present, int count, float startX,
                                                           const Mapping& m)
{
    return averagedColumns (peaks, present, count, startX, m);
}

// Draws from the thumbnail in tiles of columns. Adds nothing while the thumbnail has no length
// yet.
void WaveformPainter::planTiles (Plan& plan, const SessionRecords::AudioItem& item, const Mapping& m, double x2,
                                 double xa, double xb, float top, float height, float gain, juce::Colour colour,
                                 int channelMode)
{
    const juce::File file (item.file);
    auto& thumb = thumbnails.get (file);
    if (thumb.getTotalLength() <= 0.0)
        return;

    const auto rows = channelGroups (channelMode, thumb.getNumChannels());
    const auto n = (int) rows.size();
    const auto hr = height / (float) n;

    // The tiles of the item's columns from xa to xb: each one's number, left edge and width.
    const auto forEachTile = [&] (auto&& visit)
    {
        // Tiles are counted from the item's left edge, not the view's, so scrolling meets the same
        // tiles again. Were tileWidth 256, columns 300 to 700 would visit tiles 1 and 2.
        const auto pa = (int) std::floor (xa - m.x1);
        const auto pb = (int) std::ceil (xb - m.x1);
        for (int j = (int) std::floor (pa / (double) tileWidth); tileWidth * j < pb; ++j)
        {
            const auto tx = m.x1 + tileWidth * (double) j;
            // The last tile is cut at the item's right edge, and one with no width left ends the
            // walk.
            const auto w = juce::jmin ((int) std::ceil (x2 - tx), tileWidth);
            if (w < 1)
                break;
            visit (j, tx, w);
        }
    };

    const auto done = thumbnails.isDone (file);
    // Needs a finished thumbnail, and peaks that are not empty; otherwise the columns are made
    // below while planning.
    if (plan.readsPeaksWhenPainted && done)
        if (auto peaks = peaksOf (item.file, thumbnails.hashOf (file), thumb))
        {
            // The columns are found as the plan is painted, in the same
            // tiles and from the same peaks as below.
            forEachTile ([&] (int, double tx, int w)
            {
                for (int r = 0; r < n; ++r)
                {
                    // Everything the columns depend on is copied, with a share in the peaks, so
                    // that painting needs neither the item nor the thumbnail.
                    Plan::PeakRead read { peaks, {}, w, (float) tx, m.x1, m.s0, m.s1, m.spp, m.reverse };
                    for (auto c : rows[(size_t) r])
                        if (c >= 0 && c < thumb.getNumChannels())
                            read.channels.push_back (c);
                    Plan::Step step { Plan::Kind::peakOutline, colour };
                    step.index = plan.reads.size();
                    step.x = tx;
                    step.centreY = top + hr * ((float) r + 0.5f);
                    step.scale = hr / 2.0f;
                    step.gain = gain;
                    plan.reads.push_back (std::move (read));
                    plan.steps.push_back (step);
                }
            });
            return;
        }

    // Tiles are cached by the exact view that made them; a thumbnail still
    // being made gives tiles that are made again once it is done.
    const auto prefix = item.file + "|" + juce::String (m.reverse ? m.s1 : m.s0, 9) + "|" + juce::String (m.spp, 12)
                      + "|" + (m.reverse ? "1" : "0") + "|" + juce::String (channelMode) + "|"
                      + juce::String (thumbnails.hashOf (file)) + "|";

    // Done before any tile is visited, never between them, because each visit works through a
    // pointer into this map. The map can therefore pass the limit by the tiles of one call.
    if (peakTiles.size() > maxTiles)
        peakTiles.clear();

    // A finished thumbnail's peaks are read out once and its columns found
    // from them (asking the thumbnail column by column took most of a
    // frame at a new zoom).
    const auto peaks = done ? peaksOf (item.file, thumbnails.hashOf (file), thumb) : nullptr;

    forEachTile ([&] (int j, double tx, int w)
    {
        // The tile's width is part of its name: an item (or a loop's copy)
        // that ends sooner within the same tile must not show the longer one's.
        const auto tileKey = prefix + juce::String (j) + "|" + juce::String (w);
        std::vector<std::vector<PeakColumn>> madeNow;
        std::vector<std::vector<PeakColumn>>* tile = &madeNow;
        // Only a finished thumbnail's tiles go into the cache; unfinished ones stay in the local
        // list and vanish after this visit.
        if (done)
            tile = &peakTiles[tileKey];

        // A tile just added to the map is empty, and there is at least one row, so it is always
        // filled here. Gain and colour are not part of the tile's name, because they are applied
        // when the outline is filled.
        if ((int) tile->size() != n)
        {
            tile->clear();
            for (const auto& row : rows)
                tile->push_back (thumbnailColumns (thumb, peaks.get(), row, w, (float) tx, m));
            ++tilesMade;
        }

        for (int r = 0; r < n; ++r)
        {
            const auto& list = (*tile)[(size_t) r];
            if (list.empty())
                continue;
            const auto yc = top + hr * ((float) r + 0.5f);
            addOutline (plan, list, tx, yc, hr / 2.0f, gain, colour);
        }
    });
}
} // namespace tracks
