#include "ui/timeline/WaveformPainter.h"

#include <cmath>

namespace tracks
{
std::vector<std::vector<int>> channelGroups (int mode, int fileChannels)
{
    const auto channels = juce::jmax (1, fileChannels);
    auto effective = 0;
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

float softClipPeak (float v) noexcept
{
    const auto a = std::abs (v);
    if (a <= 0.75f)
        return v;
    return std::copysign (0.75f + 0.25f * std::tanh (4.0f * (a - 0.75f)), v);
}

void fillWaveformOutline (juce::Graphics& g, const std::vector<PeakColumn>& peaks, float x, float centreY, float scale,
                          float gain)
{
    const auto n = (int) peaks.size();
    if (n == 0)
        return;

    const auto top = [&] (int i) { return centreY - softClipPeak (gain * peaks[(size_t) i].max) * scale; };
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

WaveformPainter::WaveformPainter (juce::AudioFormatManager& formats, media::PeakCache& cache,
                                  juce::ChangeListener* listener)
    : WaveformPainter (formats, cache, listener, Limits {})
{
}

WaveformPainter::WaveformPainter (juce::AudioFormatManager& formats, media::PeakCache& cache,
                                  juce::ChangeListener* listener, Limits limits)
    : thumbnails (formats, cache, listener, [&] {
          media::ThumbnailSet::Options o;
          o.maxThumbnails = limits.maxThumbnails;
          o.afterStep = limits.afterThumbnailStep;
          return o;
      }()),
      readers (formats, limits.readers), windows (limits.windows)
{
}

juce::AudioThumbnail& WaveformPainter::getThumbnailFor (const juce::File& file) { return thumbnails.get (file); }

void WaveformPainter::drawWaveform (juce::Graphics& g, const ItemScene& scene, const SessionRecords::AudioItem& item,
                                    double x1, double x2, float top, float height, double s0, double s1, float gain,
                                    bool reverse, juce::Colour colour, int channelMode)
{
    g.setColour (colour);

    const auto clip = g.getClipBounds().toDouble();
    const auto lanes = scene.getLanesArea().toDouble();
    const auto area = clip.getIntersection (lanes);
    if (area.isEmpty() || x2 <= x1 || s1 <= s0 || height <= 0.0f || top >= area.getBottom()
        || top + height <= area.getY())
        return;

    const auto xa = juce::jmax (x1, area.getX());
    const auto xb = juce::jmin (x2, area.getRight());
    if (xb <= xa)
        return;

    const Mapping m { x1, s0, s1, (s1 - s0) / (x2 - x1), reverse };
    const auto c0 = (int) std::floor (xa);
    const auto c1 = (int) std::ceil (xb);

    // The file's rate decides the path. It is learnt once per file (and
    // again when the file changes), from its finished thumbnail when there is
    // one, so that zoomed out no file is opened.
    const juce::File file (item.file);
    const auto& thumb = thumbnails.get (file);
    const auto hash = thumbnails.hashOf (file);
    if (fileRates.size() > maxTiles)
        fileRates.clear();
    auto& known = fileRates[item.file];
    if (! known.learnt || known.hash != hash)
    {
        auto rate = 0.0;
        if (thumbnails.isDone (file) && thumb.getTotalLength() > 0.0)
            rate = std::round ((double) thumb.getNumSamplesFinished() / thumb.getTotalLength());
        else if (auto* reader = readers.get (file))
            rate = reader->sampleRate;
        known = { hash, rate, true };
    }

    if (known.rate > 0 && known.rate * m.spp <= sampleLevelLimit)
    {
        if (auto* reader = readers.get (file))
            drawSamples (g, *reader, item.file, m, c0, c1, top, height, gain, colour, channelMode);
        return;
    }

    drawTiles (g, item, m, x2, xa, xb, top, height, gain, colour, channelMode);
}

void WaveformPainter::drawSamples (juce::Graphics& g, juce::AudioFormatReader& reader, const juce::String& path,
                                   const Mapping& m, int c0, int c1, float top, float height, float gain,
                                   juce::Colour colour, int channelMode)
{
    const auto rate = reader.sampleRate;
    const auto length = reader.lengthInSamples;
    const auto k = rate * m.spp;

    const auto lo = juce::jmin (m.src (c0), m.src (c1));
    const auto hi = juce::jmax (m.src (c0), m.src (c1));
    const auto a = juce::jlimit ((juce::int64) 0, length, (juce::int64) std::floor (rate * lo) - 2);
    const auto b = juce::jlimit ((juce::int64) 0, length, (juce::int64) std::ceil (rate * hi) + 2);
    if (a >= b)
        return;

    const auto* window = windows.fetch (path, reader, a, b);
    if (window == nullptr)
        return;

    const auto& buffer = window->samples;
    const auto rows = channelGroups (channelMode, buffer.getNumChannels());
    const auto n = (int) rows.size();
    const auto hr = height / (float) n;

    const auto rowSampleAt = [&] (const std::vector<int>& channels, juce::int64 i)
    {
        float sum = 0.0f;
        const auto at = (int) (i - window->first);
        for (auto c : channels)
            if (c < buffer.getNumChannels() && at >= 0 && at < buffer.getNumSamples())
                sum += buffer.getSample (c, at);
        return sum / (float) juce::jmax ((size_t) 1, channels.size());
    };

    for (int r = 0; r < n; ++r)
    {
        const auto yc = top + hr * ((float) r + 0.5f);
        const auto S = hr / 2.0f;
        const auto& channels = rows[(size_t) r];

        if (k >= 1.0)
        {
            columns.clear();
            for (int x = c0; x < c1; ++x)
            {
                const auto t0 = juce::jmin (m.src (x), m.src (x + 1));
                const auto t1 = juce::jmax (m.src (x), m.src (x + 1));
                const auto from = juce::jlimit (a, b - 1, (juce::int64) std::floor (rate * t0));
                const auto to = juce::jlimit (from + 1, b, (juce::int64) std::ceil (rate * t1));
                PeakColumn col { 1.0e9f, -1.0e9f };
                for (auto i = from; i < to; ++i)
                {
                    const auto v = rowSampleAt (channels, i);
                    col.min = juce::jmin (col.min, v);
                    col.max = juce::jmax (col.max, v);
                }
                columns.push_back (col);
            }
            fillWaveformOutline (g, columns, (float) c0, yc, S, gain);
        }
        else
        {
            const auto xAt = [&] (juce::int64 i)
            {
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
            g.strokePath (line, juce::PathStrokeType (1.0f));

            if (1.0 / k >= 6.0)
                for (auto i = a; i < b; ++i)
                    g.fillEllipse (juce::Rectangle<float> (3.5f, 3.5f).withCentre (
                        { xAt (i), yc - S * softClipPeak (gain * rowSampleAt (channels, i)) }));
        }

        if (n >= 2 || k < 1.0)
        {
            g.setColour (colour.withMultipliedAlpha (0.25f));
            g.fillRect (juce::Rectangle<float> ((float) c0, yc, (float) (c1 - c0), 1.0f));
            g.setColour (colour);
        }
    }
}

bool WaveformPainter::drawTileImage (juce::Graphics& g, const juce::String& rowKey, const std::vector<PeakColumn>& list,
                                     double tx, float yc, float scale, float gain, juce::Colour colour)
{
    // Only where a pixel is a pixel: scaled (a display scale, an item's
    // animation) the outline is filled directly.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
        return false;

    // The picture is made at the tile's position within a pixel, to a
    // quarter of a pixel, and placed on whole pixels.
    const auto quarter = [] (double v) { return (float) (std::round (v * 4.0) / 4.0); };
    const auto ix = (int) std::floor (tx);
    const auto fx = quarter (tx - ix);
    const auto iy = (int) std::floor (yc - scale) - 1;
    const auto fy = quarter (yc - iy);
    const auto key = rowKey + "|" + juce::String::toHexString ((int) colour.getARGB()) + "|" + juce::String (gain, 6)
                   + "|" + juce::String (scale, 3) + "|" + juce::String (fx) + "|" + juce::String (fy);

    auto found = tileImages.find (key);
    if (found == tileImages.end())
    {
        const auto w = (int) list.size() + 2;
        const auto h = (int) std::ceil (2.0f * scale) + 4;
        const auto bytes = (juce::int64) w * h * 4;
        if (tileImageBytes + bytes > maxTileImageBytes)
        {
            tileImages.clear();
            tileImageBytes = 0;
        }
        juce::Image image (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics ig (image);
            ig.setColour (colour);
            fillWaveformOutline (ig, list, fx, fy, scale, gain);
        }
        tileImageBytes += bytes;
        found = tileImages.emplace (key, std::move (image)).first;
    }

    g.setOpacity (1.0f); // the colour's own alpha is in the picture
    g.drawImageAt (found->second, ix, iy);
    g.setColour (colour);
    return true;
}

std::vector<PeakColumn> WaveformPainter::thumbnailColumns (const juce::AudioThumbnail& thumb,
                                                           const std::vector<int>& channels, int count, float startX,
                                                           const Mapping& m)
{
    std::vector<PeakColumn> out ((size_t) juce::jmax (0, count));
    std::vector<int> present;
    for (auto c : channels)
        if (c >= 0 && c < thumb.getNumChannels())
            present.push_back (c);
    if (present.empty())
        return out;

    for (int j = 0; j < count; ++j)
    {
        const auto xj = (double) startX + j;
        auto tA = m.src (xj), tB = m.src (xj + 1);
        if (tB < tA)
            std::swap (tA, tB);
        tB = juce::jmax (tB, tA + 1.0e-6);

        float sumMin = 0.0f, sumMax = 0.0f;
        for (auto c : present)
        {
            float mn = 0.0f, mx = 0.0f;
            thumb.getApproximateMinMax (tA, tB, c, mn, mx);
            sumMin += mn;
            sumMax += mx;
        }
        out[(size_t) j] = { sumMin / (float) present.size(), sumMax / (float) present.size() };
    }
    return out;
}

void WaveformPainter::drawTiles (juce::Graphics& g, const SessionRecords::AudioItem& item, const Mapping& m, double x2,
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

    // Tiles are cached by the exact view that made them; a thumbnail still
    // being made gives tiles that are made again once it is done.
    const auto done = thumbnails.isDone (file);
    const auto prefix = item.file + "|" + juce::String (m.reverse ? m.s1 : m.s0, 9) + "|" + juce::String (m.spp, 12)
                      + "|" + (m.reverse ? "1" : "0") + "|" + juce::String (channelMode) + "|"
                      + juce::String (thumbnails.hashOf (file)) + "|";

    if (peakTiles.size() > maxTiles)
    {
        peakTiles.clear();
        tileImages.clear();
        tileImageBytes = 0;
    }

    const auto pa = (int) std::floor (xa - m.x1);
    const auto pb = (int) std::ceil (xb - m.x1);
    for (int j = (int) std::floor (pa / (double) tileWidth); tileWidth * j < pb; ++j)
    {
        const auto tx = m.x1 + tileWidth * (double) j;
        const auto w = juce::jmin ((int) std::ceil (x2 - tx), tileWidth);
        if (w < 1)
            break;

        // The tile's width is part of its name: an item (or a loop's copy)
        // that ends sooner within the same tile must not show the longer one's.
        const auto tileKey = prefix + juce::String (j) + "|" + juce::String (w);
        std::vector<std::vector<PeakColumn>> madeNow;
        std::vector<std::vector<PeakColumn>>* tile = &madeNow;
        if (done)
            tile = &peakTiles[tileKey];

        if ((int) tile->size() != n)
        {
            tile->clear();
            for (const auto& row : rows)
                tile->push_back (thumbnailColumns (thumb, row, w, (float) tx, m));
            ++tilesMade;
        }

        for (int r = 0; r < n; ++r)
        {
            const auto& list = (*tile)[(size_t) r];
            if (list.empty())
                continue;
            const auto yc = top + hr * ((float) r + 0.5f);
            if (! done || ! drawTileImage (g, tileKey + "|" + juce::String (r), list, tx, yc, hr / 2.0f, gain, colour))
                fillWaveformOutline (g, list, (float) tx, yc, hr / 2.0f, gain);
        }
    }
}
} // namespace tracks
