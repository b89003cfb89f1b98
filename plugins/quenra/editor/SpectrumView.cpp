/*
 * Turns the processor's two sample rings into smoothed level curves and paints them. A timer tick
 * copies and windows each ring's newest samples, transforms them and eases the stored dB levels
 * towards the result, then asks for a repaint. Painting only reads those levels: levelAt samples
 * them at a pixel, buildCurve strings the samples into a path, and paint combines the paths into
 * the strokes, the fill and the hatched gap. Both analyses share the scratch arrays, so they must
 * run one after the other. Ticks and painting share the message thread, so the levels need no
 * lock.
 */
#include "plugins/quenra/editor/SpectrumView.h"

#include "plugins/common/KitFont.h"
#include "plugins/common/KitPalette.h"
#include "plugins/quenra/QuenraProcessor.h"

#include <cmath>

namespace
{
const juce::Colour gridLine { 0xff1e1e23 }, faintLine { 0xff151519 };
}

SpectrumView::SpectrumView (QuenraProcessor& p) : processor (p)
{
    // A Hann window, 0 at i = 0 and 1 at i = 1024, which fades the ends of the slice so that its
    // cut edges don't smear over the spectrum.
    for (int i = 0; i < size; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) size);
    // The smoothing in analyse starts from the previous level, so the levels need a finite value
    // before the first tick; -100 is the bottom of the plot.
    beforeDb.fill (-100.0f);
    afterDb.fill (-100.0f);
    setInterceptsMouseClicks (false, false);
    startTimerHz (30);
}

void SpectrumView::timerCallback()
{
    // While hidden the levels stay as they were, and the smoothing goes on from them once the view
    // shows again.
    if (! isShowing())
        return;
    analyse (0, beforeDb);
    analyse (1, afterDb);
    repaint();
}

void SpectrumView::analyse (int ring, Levels& a)
{
    const auto& source = ring == 0 ? processor.spectrumBefore : processor.spectrumAfter;
    // Read once, so that the whole slice is counted back from one position; the acquire keeps the
    // sample loads below from moving ahead of it.
    const int p = processor.spectrumWritePos.load (std::memory_order_acquire);
    // The mask wraps negative positions too, but only if ringSize is a power of two: in a ring of
    // 4096, p = 100 and i = 0 give -1948, which becomes 2148.
    for (int i = 0; i < size; ++i)
        time[(size_t) i] = source[(size_t) ((p - size + i) & (QuenraProcessor::ringSize - 1))].load (std::memory_order_relaxed);
    for (int i = 0; i < size; ++i)
        transform[(size_t) i] = time[(size_t) i] * window[(size_t) i];
    // The transform works in place, so the upper half still holds remains of the previous call.
    std::fill (transform.begin() + size, transform.end(), 0.0f);
    fft.performFrequencyOnlyForwardTransform (transform.data(), true);

    for (int j = 0; j < bins; ++j)
    {
        // A full-scale sine centred on a bin comes out as 2048 * 0.5 (the window's mean) * 0.5
        // (its positive-frequency half) = 512, so it reads 0 dB.
        const float m = transform[(size_t) j] / 512.0f;
        // The lower bound keeps log10 away from zero; silence reads -140 dB.
        const float d = 20.0f * std::log10 (std::max (1e-7f, m));
        // From -100 towards -20 the first tick reaches -56; from -20 towards -100 it only falls to
        // -30.4.
        a[(size_t) j] += (d - a[(size_t) j]) * (d > a[(size_t) j] ? 0.55f : 0.13f);
    }
}

float SpectrumView::binHz() const noexcept
{
    // The lower bound keeps the width above zero, since levelAt divides by it. At 48 kHz a bin is
    // 23.4 Hz wide.
    return (float) std::max (processor.currentSampleRate, 8000.0) / (float) size;
}

float SpectrumView::levelAt (const Levels& a, float x, juce::Rectangle<float> r, float binHz)
{
    // The inverse of xOf in paint, so the two must change together: 20 Hz at the left edge, 632 Hz
    // in the middle, 20 kHz at the right.
    auto f = [&] (float u) { return 20.0f * std::pow (1000.0f, (u - r.getX()) / r.getWidth()); };
    const float b0 = f (std::max (x - 1.0f, r.getX())) / binHz;
    const float b1 = f (std::min (x + 1.0f, r.getRight())) / binHz;
    // At the low end two pixels cover less than one bin, so the level is interpolated between
    // neighbours; otherwise the curve would show steps.
    if (b1 - b0 < 1.0f)
    {
        const float c = (b0 + b1) / 2.0f;
        // Stops one short of the last bin because i + 1 is read as well.
        const int i = juce::jlimit (0, bins - 2, (int) c);
        const float t = c - (float) i;
        return (1.0f - t) * a[(size_t) i] + t * a[(size_t) i + 1];
    }
    const int i0 = juce::jlimit (0, bins - 1, (int) b0);
    // Never below i0, so the mean has at least one bin to divide by.
    const int i1 = juce::jlimit (i0, bins - 1, (int) b1);
    double sum = 0.0;
    for (int k = i0; k <= i1; ++k)
        sum += std::pow (10.0, a[(size_t) k] / 10.0);
    // The mean is taken of powers, not of dB: bins at -20 and -60 give about -23, so a narrow peak
    // stays visible.
    return (float) (10.0 * std::log10 (sum / (i1 - i0 + 1) + 1e-12));
}

void SpectrumView::buildCurve (juce::Path& path, const Levels& a, juce::Rectangle<float> r, bool reverse) const
{
    // Places a point about every two pixels. The reverse form continues the path from its current
    // end, so a forward call has to come first.
    const float hz = binHz();
    const int n = std::max (2, (int) (r.getWidth() / 2.0f));
    auto point = [&] (int i) {
        const float x = r.getX() + (float) i * r.getWidth() / (float) n;
        const float v = juce::jlimit (-100.0f, -10.0f, levelAt (a, x, r, hz));
        // -100 dB lies on the bottom edge and -10 dB 4 pixels below the top. yOf in paint repeats
        // this mapping, so that the grid fits the curves.
        return juce::Point<float> (x, r.getY() + r.getHeight() - (v + 100.0f) / 90.0f * (r.getHeight() - 4.0f));
    };
    if (! reverse)
    {
        path.startNewSubPath (point (0));
        for (int i = 1; i <= n; ++i)
            path.lineTo (point (i));
    }
    else
        for (int i = n; i >= 0; --i)
            path.lineTo (point (i));
}

void SpectrumView::paint (juce::Graphics& g)
{
    namespace palette = tolva::palette;
    const float W = (float) getWidth(), H = (float) getHeight();
    const float L = large ? 48.0f : 0.0f;
    const juce::Rectangle<float> plot (L, 0.0f, W - L, H - 14.0f);
    const float pb = H - 14.0f;
    auto yOf = [&] (float v) { return pb - (juce::jlimit (-100.0f, -10.0f, v) + 100.0f) / 90.0f * (pb - 4.0f); };
    auto xOf = [&] (float f) { return L + std::log (f / 20.0f) / std::log (1000.0f) * (W - L); };

    g.setFont (tolva::getFont (large ? 10.0f : 9.0f));

    const std::vector<float> levels = large ? std::vector<float> { -20, -40, -60, -80 } : std::vector<float> { -30, -60, -90 };
    for (const float v : levels)
    {
        const int y = juce::roundToInt (yOf (v));
        g.setColour (gridLine);
        g.fillRect (juce::Rectangle<float> (L, (float) y, W - L, 1.0f));
        if (large)
        {
            g.setColour (palette::mutedText);
            g.drawText (juce::String ((int) v) + " dB", 0, y - 6, 42, 12, juce::Justification::centredRight);
        }
    }

    struct Line { float hz; const char* label; };
    const std::vector<Line> normalLines { { 50, "50" }, { 100, "100" }, { 200, "200" }, { 500, "500" },
                                          { 1000, "1k" }, { 2000, "2k" }, { 5000, "5k" }, { 10000, "10k" } };
    const std::vector<Line> largeLines { { 30, nullptr }, { 50, "50" }, { 100, "100" }, { 200, "200" }, { 300, nullptr },
                                         { 500, "500" }, { 1000, "1k" }, { 2000, "2k" }, { 3000, nullptr }, { 5000, "5k" },
                                         { 10000, "10k" }, { 15000, nullptr } };
    for (const auto& line : large ? largeLines : normalLines)
    {
        const int x = juce::roundToInt (xOf (line.hz));
        g.setColour (line.label != nullptr ? gridLine : faintLine);
        g.fillRect (juce::Rectangle<float> ((float) x, 0.0f, 1.0f, pb));
        if (line.label != nullptr)
        {
            g.setColour (palette::mutedText);
            g.drawText (line.label, x + 3, (int) H - 13, 40, 12, juce::Justification::centredLeft);
        }
    }

    juce::Path before, after, gap;
    buildCurve (before, beforeDb, plot, false);
    buildCurve (after, afterDb, plot, false);
    // Out along one curve and back along the other encloses the area between them, whichever is on
    // top.
    buildCurve (gap, beforeDb, plot, false);
    buildCurve (gap, afterDb, plot, true);
    gap.closeSubPath();

    {
        // The clip must end with this block, or the strokes below would be cut to the gap.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (gap);
        g.setColour (palette::mutedText.withAlpha (0.45f));
        const float step = large ? 6.0f : 5.0f;
        // Each line leans right by the plot's height, so the first starts that far left to cover
        // the top left corner.
        for (float t = -pb; t < (W - L) + pb; t += step)
            g.drawLine (L + t, pb, L + t + pb, 0.0f, 1.0f);
    }

    const juce::PathStrokeType thin (large ? 1.2f : 1.1f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    g.setColour (palette::dim);
    g.strokePath (before, thin);

    // The fill needs a closed shape, but the curve is stroked open, so a copy is closed along the
    // bottom.
    juce::Path area (after);
    area.lineTo (W, pb);
    area.lineTo (L, pb);
    area.closeSubPath();
    g.setColour (palette::accent.withAlpha (0.14f));
    g.fillPath (area);
    g.setColour (palette::accent.withAlpha (0.25f));
    g.strokePath (after, juce::PathStrokeType (large ? 5.0f : 4.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    g.setColour (palette::accent);
    g.strokePath (after, juce::PathStrokeType (large ? 2.0f : 1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    const float x0 = W - (large ? 218.0f : 196.0f), top = large ? 1.0f : 0.0f;
    const float sw = large ? 12.0f : 10.0f, to = large ? 17.0f : 14.0f;
    g.setColour (palette::dim);
    g.fillRect (juce::Rectangle<float> (x0, top + 3.0f, sw, 2.0f));
    g.setColour (palette::secondaryText);
    g.drawText ("Before", juce::roundToInt (x0 + to), juce::roundToInt (top - 1.0f), 40, 12, juce::Justification::centredLeft);

    const float x1 = x0 + (large ? 62.0f : 54.0f);
    g.setColour (palette::accent);
    g.fillRect (juce::Rectangle<float> (x1, top + 3.0f, sw, 2.0f));
    g.setColour (palette::secondaryText);
    g.drawText ("After", juce::roundToInt (x1 + to), juce::roundToInt (top - 1.0f), 40, 12, juce::Justification::centredLeft);

    const float x2 = x1 + (large ? 56.0f : 48.0f);
    const float bw = large ? 10.0f : 9.0f, bh = large ? 9.0f : 8.0f;
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (juce::roundToInt (x2), juce::roundToInt (top), (int) bw, (int) bh);
        g.setColour (palette::mutedText.withAlpha (0.6f));
        // Starts left of the box because these lines lean too; the clip trims both ends.
        for (float q = -10.0f; q <= 17.0f; q += 3.0f)
            g.drawLine (x2 + q, top + bh, x2 + q + bh, top, 1.0f);
    }
    g.setColour (palette::outline);
    g.drawRect (juce::Rectangle<float> (x2, top, bw, bh), 0.5f);
    g.setColour (palette::secondaryText);
    g.drawText (large ? "Noise removed" : "Removed", juce::roundToInt (x2 + (large ? 15.0f : 13.0f)), juce::roundToInt (top - 1.0f),
                90, 12, juce::Justification::centredLeft);
}
