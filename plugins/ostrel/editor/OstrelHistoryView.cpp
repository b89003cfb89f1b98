/*
 * Draws the scrolling level history from the processor's ring buffer, in a small and a large form.
 * Each paint reads the newest points afresh, condenses them to columns, builds paths from those
 * and layers grid, hatching, fill, strokes and labels in that order. Nothing is cached between
 * paints, so the picture moves only as often as the owner repaints it. The history is read through
 * atomics while the processor may still be writing.
 */
#include "plugins/ostrel/editor/OstrelHistoryView.h"

#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"
#include "plugins/ostrel/OstrelParameters.h"
#include "plugins/ostrel/OstrelProcessor.h"

namespace
{
// Measurements of one form: margins, text size, scale, time span, stroke widths and legend
// position.
struct Form
{
    float left, top, fontSize, bottomDb;
    std::vector<float> grid;
    // History points across the full width. The time labels count 100 to the second, so 500 spans
    // 5 seconds and 1000 spans 10.
    int points;
    float inputWidth, glowWidth, lineWidth, hatchSpacing, legendFromRight;
};

// Both forms are built once and live until the program ends, so the returned reference can be
// kept.
const Form& formFor (bool expanded)
{
    static const Form normal { 34.0f, 12.0f, 9.0f, -30.0f, { 0.0f, -12.0f, -24.0f }, 500, 1.1f, 4.0f, 1.6f, 5.0f, 214.0f };
    static const Form large { 48.0f, 40.0f, 10.0f, -36.0f, { 0.0f, -6.0f, -12.0f, -18.0f, -24.0f, -30.0f }, 1000, 1.2f, 5.0f, 2.0f, 6.0f, 330.0f };
    return expanded ? large : normal;
}

// Dashes of 4 px with gaps of 4, one pixel high and centred on y. The last dash is cut so it does
// not run past x1.
void dashedLine (juce::Graphics& g, float x0, float x1, float y)
{
    for (float x = x0; x < x1; x += 8.0f)
        g.fillRect (juce::Rectangle<float> (x, y - 0.5f, std::min (4.0f, x1 - x), 1.0f));
}
} // namespace

HistoryView::HistoryView (OstrelProcessor& p) : processor (p)
{
    // Mouse events pass through to whatever lies behind this view.
    setInterceptsMouseClicks (false, false);
}

void HistoryView::setExpanded (bool shouldBeExpanded)
{
    expanded = shouldBeExpanded;
    repaint();
}

void HistoryView::paint (juce::Graphics& g)
{
    const auto& form = formFor (expanded);
    const float width = (float) getWidth(), height = (float) getHeight();
    // The 14 px below the plot hold the time labels. Clamping to zero keeps the height from going
    // negative in a very low view.
    const float L = form.left, T = form.top, W = width - L, H = std::max (0.0f, height - 14.0f - T);
    const float bottom = form.bottomDb;
    // Maps +6 dB to the top of the plot and the form's lowest level to the bottom, clamping what
    // lies outside. In the small form at a height of 76, H is 50 and 0 dB lands at about y = 20.3.
    auto y = [&] (float v) { return T + H - (juce::jlimit (bottom, 6.0f, v) - bottom) / (6.0f - bottom) * H; };

    const auto& tree = processor.getTree();
    const float ceiling = tree.getRawParameterValue (ostrel::ids::ceiling)->load();
    const float target = tree.getRawParameterValue (ostrel::ids::target)->load();

    g.setFont (tolva::getFont (form.fontSize));

    // 1. Grid.
    for (const float v : form.grid)
    {
        // Rounded to a whole pixel so that the line stays sharp.
        const float gy = std::round (y (v));
        g.setColour (juce::Colour (0xff1e1e23));
        g.fillRect (juce::Rectangle<float> (L, gy, W, 1.0f));
        if (expanded)
        {
            g.setColour (juce::Colour (0xff8e8e98));
            g.drawText (juce::String (juce::roundToInt (v)) + " dB", juce::Rectangle<float> (0.0f, gy - 6.0f, 42.0f, 12.0f),
                        juce::Justification::centredRight, false);
        }
    }

    // 2. Time labels, one per second.
    const int seconds = form.points / 100;
    g.setColour (juce::Colour (0xff8e8e98));
    // Counts back from the right edge. "now" is right-aligned there so it stays inside the view;
    // the other labels are centred on their position.
    for (int k = 0; k <= seconds; ++k)
    {
        const float x = std::round (L + W - (float) k / (float) seconds * W);
        if (k == 0)
            g.drawText ("now", juce::Rectangle<float> (x - 40.0f, height - 13.0f, 40.0f, 12.0f), juce::Justification::centredRight, false);
        else
            g.drawText ("-" + juce::String (k) + " s", juce::Rectangle<float> (x - 20.0f, height - 13.0f, 40.0f, 12.0f),
                        juce::Justification::centred, false);
    }

    // 3. Columns of about 2 px over the newest points.
    const int n = std::max (2, (int) W / 2);
    // Read once, so that all columns share the same newest point even if the processor writes more
    // during this paint. It is a running count, not an index into the ring.
    const int written = processor.historyWritePos.load();
    // Points per column, at least one. At a width of 704 the small form has 335 columns and takes
    // 1 point each, the large one 328 columns and 3 points.
    const int span = form.points / n >= 2 ? form.points / n : 1;
    // One more than n, because column 0 sits on the left edge and column n on the right.
    std::vector<float> input ((size_t) n + 1), output ((size_t) n + 1), shortTerm ((size_t) n + 1);
    for (int l = 0; l <= n; ++l)
    {
        // Column n ends at the newest point and column 0 lies form.points before it.
        const int end = written - (int) ((double) (n - l) / n * form.points);
        // A column without any usable point keeps these values and is drawn at the bottom of the
        // scale.
        float in = -100.0f, out = -100.0f, st = -100.0f;
        for (int k = end - span; k < end; ++k)
        {
            // Skips positions before the first write and those the ring has already overwritten.
            if (k < 0 || k < written - OstrelProcessor::historySize)
                continue;
            // Masking replaces a modulo and works only while historySize is a power of two.
            // Relaxed loads are enough, as the values are merely drawn and nothing else depends on
            // their order.
            const auto& point = processor.history[(size_t) (k & (OstrelProcessor::historySize - 1))];
            in = std::max (in, point.inputDb.load (std::memory_order_relaxed));
            out = std::max (out, point.outputDb.load (std::memory_order_relaxed));
            st = std::max (st, point.shortTermLufs.load (std::memory_order_relaxed));
        }
        input[(size_t) l] = in;
        output[(size_t) l] = out;
        shortTerm[(size_t) l] = st;
    }

    // 4. Paths.
    auto columnX = [&] (int l) { return L + (float) l * W / (float) n; };
    juce::Path inputPath, outputPath, shortTermPath;
    for (int l = 0; l <= n; ++l)
    {
        const juce::Point<float> pi (columnX (l), y (input[(size_t) l])), po (columnX (l), y (output[(size_t) l]));
        if (l == 0)
        {
            inputPath.startNewSubPath (pi);
            outputPath.startNewSubPath (po);
        }
        else
        {
            inputPath.lineTo (pi);
            outputPath.lineTo (po);
        }
        if (expanded && shortTerm[(size_t) l] > -60.0f)
        {
            const juce::Point<float> ps (columnX (l), y (shortTerm[(size_t) l]));
            if (shortTermPath.isEmpty())
                shortTermPath.startNewSubPath (ps);
            else
                shortTermPath.lineTo (ps);
        }
    }

    // 5. What was limited: between input and output, hatched.
    {
        // Follows the input from left to right and the output back again. Where both are equal the
        // outline encloses no area, so no hatching shows.
        juce::Path limited (inputPath);
        for (int l = n; l >= 0; --l)
            limited.lineTo (columnX (l), y (output[(size_t) l]));
        limited.closeSubPath();
        // Restores the clip region at the end of the block; otherwise everything drawn later would
        // be confined to the limited area.
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (limited);
        tolva::drawHatching (g, { L, T, W, H }, form.hatchSpacing, juce::Colour (0xff8e8e98).withAlpha (0.5f));
    }

    // 6. Output fill.
    {
        // Works on a copy, since the added bottom corners would otherwise be stroked as part of
        // the output line.
        juce::Path fill (outputPath);
        fill.lineTo (L + W, T + H);
        fill.lineTo (L, T + H);
        fill.closeSubPath();
        g.setColour (juce::Colour (0xffe8b84a).withAlpha (0.14f));
        g.fillPath (fill);
    }

    // 7. Strokes.
    g.setColour (juce::Colour (0xff6e6e7c));
    g.strokePath (inputPath, juce::PathStrokeType (form.inputWidth));
    // A wide, faint stroke goes under the narrow solid one and gives it a glow.
    g.setColour (juce::Colour (0xffe8b84a).withAlpha (0.25f));
    g.strokePath (outputPath, juce::PathStrokeType (form.glowWidth));
    g.setColour (juce::Colour (0xffe8b84a));
    g.strokePath (outputPath, juce::PathStrokeType (form.lineWidth));
    if (expanded && ! shortTermPath.isEmpty())
    {
        g.setColour (juce::Colour (0xffe6e6ea).withAlpha (0.8f));
        g.strokePath (shortTermPath, juce::PathStrokeType (1.2f));
    }

    // 8. Ceiling.
    g.setColour (juce::Colour (0xffe8b84a).withAlpha (0.7f));
    dashedLine (g, L, L + W, y (ceiling));

    // 9. Target and labels.
    if (expanded)
    {
        g.setColour (juce::Colour (0xffa2a2ac).withAlpha (0.6f));
        dashedLine (g, L, L + W, y (target));
        // The target label hangs below its line and the ceiling label sits above its own, so they
        // stay apart even if both lines share a level.
        g.setColour (juce::Colour (0xffa2a2ac));
        g.drawText ("Target " + juce::String (juce::roundToInt (target)) + " LUFS",
                    juce::Rectangle<float> (std::round (L + W) - 130.0f, std::round (y (target)) + 3.0f, 128.0f, 12.0f),
                    juce::Justification::centredRight, false);
        g.setColour (juce::Colour (0xffe8b84a));
        g.drawText ("Ceiling " + juce::String (ceiling, 1),
                    juce::Rectangle<float> (std::round (L + W) - 130.0f, std::round (y (ceiling)) - 14.0f, 128.0f, 12.0f),
                    juce::Justification::centredRight, false);
    }

    // 10. Legend.
    float x = width - form.legendFromRight;
    // Draws at x and then moves x on by the advance, so the calls have to run in display order
    // from left to right.
    auto item = [&] (const juce::String& label, juce::Colour colour, float advance) {
        g.setColour (colour);
        g.fillRect (juce::Rectangle<float> (x, 3.0f, expanded ? 12.0f : 10.0f, 2.0f));
        g.setColour (juce::Colour (0xffa2a2ac));
        g.drawText (label, juce::Rectangle<float> (std::round (x + (expanded ? 17.0f : 14.0f)), -1.0f, 90.0f, 12.0f),
                    juce::Justification::centredLeft, false);
        x += advance;
    };
    item ("Input", juce::Colour (0xff6e6e7c), expanded ? 56.0f : 50.0f);
    item ("Output", juce::Colour (0xffe8b84a), expanded ? 62.0f : 56.0f);
    if (expanded)
        item ("Short-term LUFS", juce::Colour (0xffe6e6ea).withAlpha (0.8f), 116.0f);
    {
        // Placed where the last item left x: 108 px from the right edge in the small form, 96 in
        // the large one.
        const juce::Rectangle<float> swatch (x, 0.0f, expanded ? 10.0f : 9.0f, expanded ? 9.0f : 8.0f);
        {
            juce::Graphics::ScopedSaveState save (g);
            g.reduceClipRegion (swatch.toNearestInt());
            // Hatches an area 4 px larger on each side and lets the clip trim it, so the lines
            // reach the swatch's edges.
            tolva::drawHatching (g, swatch.expanded (4.0f), 3.0f, juce::Colour (0xff8e8e98).withAlpha (0.6f));
        }
        g.setColour (juce::Colour (0xff2a2a30));
        g.drawRect (swatch, 0.5f);
        g.setColour (juce::Colour (0xffa2a2ac));
        g.drawText ("Limited", juce::Rectangle<float> (std::round (x + (expanded ? 15.0f : 13.0f)), -1.0f, 60.0f, 12.0f),
                    juce::Justification::centredLeft, false);
    }
}
