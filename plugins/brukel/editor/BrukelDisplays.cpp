/*
 * Draws the compressor page's three displays and turns drags on two of them into parameter
 * changes. CurveEditor and ThresholdMeter map decibels to pixels for painting and apply the
 * inverse to the pointer, so the two directions must be changed together. Each drag is one host
 * gesture, opened in mouseDown and closed in mouseUp, with the dragging member deciding which
 * parameter it belongs to. WaveHistory takes no input and rebuilds its picture from the
 * processor's ring of readings on each paint.
 */
#include "plugins/brukel/editor/BrukelDisplays.h"

#include "plugins/brukel/editor/BrukelColours.h"
#include "plugins/brukel/BrukelParameters.h"
#include "plugins/brukel/BrukelProcessor.h"
#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"

using namespace brukel::colours;

namespace
{
// Rounds to one decimal, so a dragged -18.26 is stored as -18.3, the precision the threshold
// handle shows.
float tenth (float v) { return std::round (v * 10.0f) / 10.0f; }
// getValue() gives the normalised 0 to 1 position; the displays need it in the parameter's own
// units.
float paramValue (const juce::RangedAudioParameter& p) { return p.convertFrom0to1 (p.getValue()); }
} // namespace

// ---------------------------------------------------------------- CurveEditor

CurveEditor::CurveEditor (BrukelProcessor& p)
    : processor (p),
      threshold (*p.getTree().getParameter (brukel::ids::threshold)),
      ratio (*p.getTree().getParameter (brukel::ids::ratio)),
      thresholdAttachment (threshold, [this] (float) { repaint(); }),
      ratioAttachment (ratio, [this] (float) { repaint(); })
{
}

// The margins hold the axis labels: 38 left, 16 right, 16 above and 26 below. At 204 by 244 the
// plot is 150 by 202. The size stops at zero in a tiny component, which mouseDrag checks before
// dividing by it.
juce::Rectangle<float> CurveEditor::plotArea() const
{
    const auto b = getLocalBounds().toFloat();
    return { b.getX() + 38.0f, b.getY() + 16.0f, std::max (0.0f, b.getWidth() - 54.0f), std::max (0.0f, b.getHeight() - 42.0f) };
}

// Asks the processor for its settings on each call, so the line, the live dot and the ratio point
// follow the same transfer function, knee and character included.
float CurveEditor::curve (float inputDb) const
{
    const auto s = processor.currentSettings();
    return BrukelProcessor::transferCurve (inputDb, s.thresholdDb, s.ratio, s.kneeDb, s.character);
}

juce::Point<float> CurveEditor::thresholdPoint() const
{
    const auto plot = plotArea();
    const float t = paramValue (threshold);
    // Both axes span -96 to 0 dB. A threshold of -18 lies at 78/96 = 0.8125 of the width and at
    // the same share of the height, hence on the diagonal.
    return { plot.getX() + (t + 96.0f) / 96.0f * plot.getWidth(),
             plot.getBottom() - (juce::jlimit (-96.0f, 0.0f, t) + 96.0f) / 96.0f * plot.getHeight() };
}

// The right edge is 0 dB in, so the height is the curve's output there. On a plain hard knee with
// threshold -18 and ratio 4 that is -18 + 18/4 = -13.5 dB.
juce::Point<float> CurveEditor::ratioPoint() const
{
    const auto plot = plotArea();
    return { plot.getRight(), plot.getBottom() - (juce::jlimit (-96.0f, 0.0f, curve (0.0f)) + 96.0f) / 96.0f * plot.getHeight() };
}

// Returns the code that dragging and hovering store: 0 for neither, 1 for the threshold, 2 for the
// ratio. Where the two points overlap, the threshold wins because it is tested first.
int CurveEditor::pointAt (juce::Point<float> p) const
{
    if (p.getDistanceFrom (thresholdPoint()) < 12.0f)
        return 1;
    if (p.getDistanceFrom (ratioPoint()) < 12.0f)
        return 2;
    return 0;
}

void CurveEditor::drawHandle (juce::Graphics& g, juce::Point<float> c, bool highlighted)
{
    g.setColour (accent.withAlpha (highlighted ? 0.22f : 0.12f));
    g.fillEllipse (juce::Rectangle<float> (26.0f, 26.0f).withCentre (c));
    g.setColour (highlighted ? accent : brightText);
    g.fillEllipse (juce::Rectangle<float> (10.0f, 10.0f).withCentre (c));
    g.setColour (windowBackground);
    g.drawEllipse (juce::Rectangle<float> (10.0f, 10.0f).withCentre (c), 1.5f);
}

void CurveEditor::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto plot = plotArea();
    tolva::drawTrack (g, bounds, 8.0f, displayBackground);

    // The same mapping as in thresholdPoint() and ratioPoint(); if they differed, the handles
    // would leave the line. Neither lambda clamps, so callers limit values that could fall outside
    // the plot.
    auto xOf = [&] (float db) { return plot.getX() + (db + 96.0f) / 96.0f * plot.getWidth(); };
    auto yOf = [&] (float db) { return plot.getBottom() - (db + 96.0f) / 96.0f * plot.getHeight(); };

    g.setFont (tolva::getFont (9.0f));
    for (const float v : { -96.0f, -72.0f, -48.0f, -24.0f, 0.0f })
    {
        const float x = xOf (v), y = yOf (v);
        g.setColour (grid);
        g.drawLine (x, plot.getY(), x, plot.getBottom(), 1.0f);
        g.drawLine (plot.getX(), y, plot.getRight(), y, 1.0f);
        g.setColour (greyText);
        g.drawText (juce::String ((int) v), juce::Rectangle<float> (x - 14.0f, plot.getBottom() + 3.0f, 28.0f, 12.0f), juce::Justification::centred, false);
        g.drawText (juce::String ((int) v), juce::Rectangle<float> (bounds.getX() + 2.0f, y - 6.0f, 24.0f, 12.0f), juce::Justification::centredRight, false);
    }

    // The 1:1 diagonal, where output equals input; the gap between it and the curve is the gain
    // change.
    g.setColour (bubbleOutline);
    g.drawLine (plot.getX(), plot.getBottom(), plot.getRight(), plot.getY(), 1.0f);

    juce::Path line, area;
    area.startNewSubPath (plot.getX(), plot.getBottom());
    // 193 points, half a decibel apart, from -96 to 0 dB inclusive.
    for (int i = 0; i <= 192; ++i)
    {
        const float x = -96.0f + 0.5f * (float) i;
        float y = curve (x);
        // Holds the output within the axis so that neither the line nor the fill leaves the plot
        // vertically.
        y = y < -96.0f ? -96.0f : std::min (y, 0.0f);
        const juce::Point<float> p (xOf (x), yOf (y));
        if (i == 0)
            line.startNewSubPath (p);
        else
            line.lineTo (p);
        area.lineTo (p);
    }
    // Drops to the bottom right corner so that closing the path runs along the base of the plot.
    area.lineTo (plot.getRight(), plot.getBottom());
    area.closeSubPath();

    g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.16f), 0.0f, plot.getY(), accent.withAlpha (0.02f), 0.0f, plot.getBottom(), false));
    g.fillPath (area);
    g.setColour (accent.withAlpha (0.25f));
    g.strokePath (line, juce::PathStrokeType (5.0f));
    g.setColour (accent);
    g.strokePath (line, juce::PathStrokeType (2.0f));

    // Loaded once, so the test and both coordinates use one value even if the processor updates it
    // meanwhile. At -96 or below there is no place on the axis and the dot is left out.
    const float key = processor.getReadings().keyLevelDb.load();
    if (key > -96.0f)
    {
        g.setColour (juce::Colours::white.withAlpha (0.9f));
        g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre ({ xOf (key), yOf (juce::jlimit (-96.0f, 0.0f, curve (key))) }));
    }

    // A dragged handle stays lit even when the pointer has moved away from it.
    drawHandle (g, thresholdPoint(), dragging == 1 || hovering == 1);
    drawHandle (g, ratioPoint(), dragging == 2 || hovering == 2);

    g.setFont (tolva::getFont (9.0f));
    g.setColour (greyText);
    g.drawText ("drag the points", juce::Rectangle<float> (plot.getX() + 6.0f, plot.getY() + 4.0f, 120.0f, 12.0f), juce::Justification::centredLeft, false);
}

void CurveEditor::mouseMove (const juce::MouseEvent& e)
{
    // JUCE sends mouseMove only while no button is down, so the hover state does not change in the
    // middle of a drag.
    const int h = pointAt (e.position);
    if (h != hovering)
    {
        hovering = h;
        setMouseCursor (h != 0 ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
        repaint();
    }
}

void CurveEditor::mouseExit (const juce::MouseEvent&)
{
    hovering = 0;
    repaint();
}

void CurveEditor::mouseDown (const juce::MouseEvent& e)
{
    // A press away from both points leaves 0 here, which makes the following drag and release
    // change nothing.
    dragging = pointAt (e.position);
    if (dragging == 1)
        thresholdAttachment.beginGesture();
    else if (dragging == 2)
        ratioAttachment.beginGesture();
}

void CurveEditor::mouseDrag (const juce::MouseEvent& e)
{
    const auto plot = plotArea();
    if (dragging == 1 && plot.getWidth() > 0.0f)
    {
        // Inverse of the x mapping: 120 px into a plot 150 wide gives 120/150 * 96 - 96 = -19.2
        // dB. The axis reaches -96 but the value stops at -60, so the left 37.5 % of the plot all
        // gives -60.
        const float t = (e.position.x - plot.getX()) / plot.getWidth() * 96.0f - 96.0f;
        thresholdAttachment.setValueAsPartOfGesture (tenth (juce::jlimit (-60.0f, 0.0f, t)));
    }
    else if (dragging == 2 && plot.getHeight() > 0.0f)
    {
        // Inverts the hard-knee line through (T, T) and (0, a).
        const float a = (plot.getBottom() - e.position.y) / plot.getHeight() * 96.0f - 96.0f;
        const float t = paramValue (threshold);
        // With T = -18, a = -13.5 gives 18/4.5 = 4. At or below T + 0.05 the divisor would be
        // tiny, zero or negative, so the ratio goes straight to 20. Above 0 dB the quotient falls
        // under 1 and the clamp below returns 1. The point is redrawn from the full curve, so it
        // meets the pointer only where that curve agrees with the hard-knee line at 0 dB.
        const float r = a <= t + 0.05f ? 20.0f : -t / (a - t);
        ratioAttachment.setValueAsPartOfGesture (juce::jlimit (1.0f, 20.0f, r));
    }
}

void CurveEditor::mouseUp (const juce::MouseEvent&)
{
    if (dragging == 1)
        thresholdAttachment.endGesture();
    else if (dragging == 2)
        ratioAttachment.endGesture();
    // Cleared only after the branches above have used it to close the gesture that mouseDown
    // opened.
    dragging = 0;
    repaint();
}

// ---------------------------------------------------------------- ThresholdMeter

ThresholdMeter::ThresholdMeter (juce::AudioProcessorValueTreeState& tree)
    : threshold (*tree.getParameter (brukel::ids::threshold)),
      attachment (threshold, [this] (float) { repaint(); })
{
}

// Maps 0 dB to 22 px from the top and -60 dB to 20 px from the bottom, clamping beyond both. At a
// height of 244, -18 dB lands at 22 + 202 * 0.3 = 82.6. mouseDrag holds the inverse with the same
// constants.
float ThresholdMeter::levelToY (float db) const
{
    return 22.0f + ((float) getHeight() - 42.0f) * juce::jlimit (0.0f, 1.0f, -db / 60.0f);
}

void ThresholdMeter::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // a is the left edge of the first bar, with the threshold box to its left and the scale to its
    // right; H is the bar height, matching the span in levelToY.
    const float a = w - 56.0f, H = h - 42.0f;
    const float t = paramValue (threshold);
    const bool bright = dragging || hovering;

    g.setFont (tolva::getFont (11.0f));
    g.setColour (mutedText);
    g.drawText ("Threshold", juce::Rectangle<float> (0.0f, 0.0f, w, 14.0f), juce::Justification::centredLeft, false);

    g.setFont (tolva::getFont (9.0f));
    g.setColour (greyText);
    for (const int n : { 0, -12, -24, -36, -48, -60 })
        g.drawText (juce::String (n), juce::Rectangle<float> (a + 27.0f, levelToY ((float) n) - 6.0f, 24.0f, 12.0f), juce::Justification::centredLeft, false);

    const float gy = levelToY (t);
    const float levels[2] = { leftDb, rightDb };
    for (int i = 0; i < 2; ++i)
    {
        const juce::Rectangle<float> bar (a + 13.0f * (float) i, 22.0f, 10.0f, H);
        tolva::drawTrack (g, bar, 3.0f, trough);
        // Near the bottom of the scale only the empty track is drawn; the initial -100 ends here
        // too.
        if (levels[i] <= -59.0f)
            continue;
        // The clip gives the square fills the bar's rounded corners. The saved state restores the
        // old clip at the end of each pass, so the second bar and the handle are not cut off.
        juce::Graphics::ScopedSaveState save (g);
        juce::Path shape;
        shape.addRoundedRectangle (bar, 3.0f);
        g.reduceClipRegion (shape);
        const float yl = levelToY (levels[i]);
        // y grows downwards, so the larger value is the lower level. With the threshold at 82.6
        // and a level of -6 dB at 42.2, the dim part starts at 82.6 and the accent part covers
        // 42.2 to 82.6. A level under the threshold gets the dim part alone.
        const float top = std::max (gy, yl);
        g.setColour (dim);
        g.fillRect (juce::Rectangle<float> (bar.getX(), top, 10.0f, bar.getBottom() - top));
        if (yl < gy)
        {
            g.setColour (accent);
            g.fillRect (juce::Rectangle<float> (bar.getX(), yl, 10.0f, gy - yl));
        }
    }

    g.setColour (bright ? juce::Colours::white : brightText);
    g.fillRect (juce::Rectangle<float> (a - 4.0f, gy - 1.0f, 30.0f, 2.0f));
    juce::Path pointer;
    pointer.addTriangle (a - 10.0f, gy - 4.0f, a - 4.0f, gy, a - 10.0f, gy + 4.0f);
    g.setColour (bright ? accent : bubbleOutline.brighter (0.2f));
    g.fillPath (pointer);
    // Ends at a - 10, where the pointer triangle begins, so the box and pointer read as one
    // handle.
    const juce::Rectangle<float> box (0.0f, gy - 10.0f, a - 10.0f, 20.0f);
    tolva::drawRaisedPanel (g, box, 5.0f, bright, false);
    if (bright)
    {
        g.setColour (accent);
        g.drawRoundedRectangle ({ 0.5f, gy - 9.5f, a - 11.0f, 19.0f }, 5.0f, 1.0f);
    }
    g.setFont (tolva::getFont (11.0f, true));
    g.setColour (bright ? accent : brightText);
    g.drawText (juce::String (t, 1), box, juce::Justification::centred, false);

    g.setFont (tolva::getFont (9.5f, true));
    g.setColour (greyText);
    g.drawText ("IN", juce::Rectangle<float> (a - 4.0f, H + 26.0f, 30.0f, 12.0f), juce::Justification::centred, false);
}

void ThresholdMeter::mouseEnter (const juce::MouseEvent&)
{
    hovering = true;
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    repaint();
}

void ThresholdMeter::mouseExit (const juce::MouseEvent&)
{
    hovering = false;
    repaint();
}

// A press anywhere on the meter moves the threshold there at once. The flag and the gesture must
// come before the mouseDrag call, which returns early without the flag and sets its value as part
// of an open gesture.
void ThresholdMeter::mouseDown (const juce::MouseEvent& e)
{
    dragging = true;
    attachment.beginGesture();
    mouseDrag (e);
}

void ThresholdMeter::mouseDrag (const juce::MouseEvent& e)
{
    const float H = (float) getHeight() - 42.0f;
    if (! dragging || H <= 0.0f)
        return;
    // Inverse of levelToY: at a height of 244, y = 82.6 gives -(60.6/202) * 60 = -18.
    attachment.setValueAsPartOfGesture (tenth (juce::jlimit (-60.0f, 0.0f, -(e.position.y - 22.0f) / H * 60.0f)));
}

void ThresholdMeter::mouseUp (const juce::MouseEvent&)
{
    if (dragging)
        attachment.endGesture();
    dragging = false;
    repaint();
}

// JUCE calls this after the second click's mouseUp, so the drag gesture is already closed and this
// value replaces the one set by the press.
void ThresholdMeter::mouseDoubleClick (const juce::MouseEvent&)
{
    attachment.setValueAsCompleteGesture (-18.0f);
}

// ---------------------------------------------------------------- WaveHistory

WaveHistory::WaveHistory (BrukelProcessor& p) : processor (p)
{
    // Display only, so clicks pass through to whatever lies behind.
    setInterceptsMouseClicks (false, false);
}

void WaveHistory::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    tolva::drawTrack (g, b, 10.0f, displayBackground);

    const float pl = b.getX() + 38.0f, pw = std::max (std::max (b.getWidth() - 24.0f, 0.0f) - 26.0f, 0.0f);
    const float pt = b.getY() + 10.0f, ph = std::max (b.getHeight() - 20.0f, 0.0f);
    // One column per 2 px: a plot 714 wide gives 357. The minimum of 2 keeps the divisions by n
    // valid when the width is zero.
    const int n = std::max (2, (int) (pw / 2.0f));
    const auto& readings = processor.getReadings();
    // A running count of points written, not a slot number. It is read once so that all columns
    // refer to the same end of the history.
    const int P = readings.historyWritePos.load();

    g.setFont (tolva::getFont (9.0f));
    for (const int o : { 0, 6, 12, 18, 24 })
    {
        const float y = std::round (pt + (float) o / 24.0f * ph);
        g.setColour (grid);
        g.fillRect (juce::Rectangle<float> (pl, y, pw, 1.0f));
        g.setColour (greyText);
        g.drawText (o == 0 ? juce::String ("dB") : "-" + juce::String (o), juce::Rectangle<float> (b.getX() + 8.0f, y - 6.0f, 26.0f, 12.0f),
                    juce::Justification::centredLeft, false);
    }

    // Points merged into each column, at least one; 100 columns over 600 points give 6.
    const int span = std::max (1, 600 / n);
    std::vector<float> half ((size_t) n + 1);
    juce::Path reduction;
    for (int i = 0; i <= n; ++i)
    {
        // Column n ends at the write position, the newest point, and column 0 ends 600 points
        // earlier. e itself is excluded by the loop, being the next position to be written when i
        // is n.
        const int e = P - (int) ((double) (n - i) / n * 600.0);
        float in = -100.0f, gain = 0.0f;
        for (int k = e - span; k < e; ++k)
        {
            // Skips positions before the first write and those the ring has already overwritten.
            // If nothing remains, the column keeps -100 dB and no reduction, which draws as a flat
            // line.
            if (k < 0 || k < P - BrukelCompressor::historySize)
                continue;
            const auto& point = readings.history[(size_t) (k % BrukelCompressor::historySize)];
            in = std::max (in, point.inputDb.load (std::memory_order_relaxed));
            // Gain is negative when reducing, so the minimum is the deepest reduction, as the
            // maximum above is the loudest input.
            gain = std::min (gain, point.gainDb.load (std::memory_order_relaxed));
        }
        // -48 to 0 dB fills half the height on each side of the centre: -12 dB gives 0.75, or 31.5
        // px when ph is 84.
        half[(size_t) i] = juce::jlimit (0.0f, 1.0f, (in + 48.0f) / 48.0f) * ph / 2.0f;
        // Reduction hangs from the top on the 24 dB scale, so -6 dB sits a quarter of the way
        // down.
        const juce::Point<float> r (pl + (float) i * pw / (float) n, pt + ph * juce::jlimit (0.0f, 1.0f, -gain / 24.0f));
        if (i == 0)
            reduction.startNewSubPath (r);
        else
            reduction.lineTo (r);
    }

    const float centre = pt + ph / 2.0f;
    juce::Path shape;
    shape.startNewSubPath (pl, centre);
    for (int i = 0; i <= n; ++i)
        shape.lineTo (pl + (float) i * pw / (float) n, centre - half[(size_t) i]);
    // Returns right to left along the lower edge, so the outline encloses the shape without
    // crossing itself.
    for (int i = n; i >= 0; --i)
        shape.lineTo (pl + (float) i * pw / (float) n, centre + half[(size_t) i]);
    shape.closeSubPath();
    g.setColour (dim.withAlpha (0.55f));
    g.fillPath (shape);

    g.setColour (accent.withAlpha (0.25f));
    g.strokePath (reduction, juce::PathStrokeType (5.0f));
    g.setColour (accent);
    g.strokePath (reduction, juce::PathStrokeType (1.8f));

    const float r = b.getRight();
    g.setFont (tolva::getFont (10.0f));
    g.setColour (dim);
    g.fillRect (juce::Rectangle<float> (r - 150.0f, b.getY() + 13.0f, 10.0f, 2.0f));
    g.setColour (mutedText);
    g.drawText ("Input", juce::Rectangle<float> (r - 136.0f, b.getY() + 8.0f, 40.0f, 12.0f), juce::Justification::centredLeft, false);
    g.setColour (accent);
    g.fillRect (juce::Rectangle<float> (r - 92.0f, b.getY() + 13.0f, 10.0f, 2.0f));
    g.setColour (mutedText);
    g.drawText ("Reduction", juce::Rectangle<float> (r - 78.0f, b.getY() + 8.0f, 70.0f, 12.0f), juce::Justification::centredLeft, false);
}
