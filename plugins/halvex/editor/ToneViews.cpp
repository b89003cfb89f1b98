/*
 * Draws two graphs on logarithmic frequency axes and lets the mouse edit the parameters behind the
 * first. EqView sums five filter sections into one dB curve, places a handle for each section, and
 * turns drags back into parameter values with the inverse of its drawing scales. A press stores
 * the handle in dragged and opens host gestures, which the release must close on the same
 * parameters. DecayView has no editing: times() gathers the decay times and a common axis top, and
 * curve() blends three of them over frequency. The plot margins are written out separately in the
 * scales, paint() and mouseDrag(), so they must be changed together.
 */
#include "plugins/halvex/editor/ToneViews.h"

#include "plugins/halvex/editor/HxLookAndFeel.h"
#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"

#include <cmath>

namespace halvex
{
namespace
{
const juce::Colour panelColour { 0xff0f0f12 }, gridColour { 0xff26262c }, zeroColour { 0xff3a3a42 };

juce::PathStrokeType roundStroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

/** One host-visible change to a plain value. */
void writeOnce (juce::RangedAudioParameter* p, float plainValue)
{
    if (p == nullptr)
        return;
    // The begin and end calls tell the host that this is one complete user edit; the value between
    // them has to be normalised to 0 .. 1.
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    p->endChangeGesture();
}
} // namespace

void glowStroke (juce::Graphics& g, const juce::Path& path, float thickness, juce::Colour colour)
{
    // The halo goes first so that the solid line covers its middle, leaving one faint pixel on
    // either side.
    g.setColour (colour.withAlpha (0.25f));
    g.strokePath (path, roundStroke (thickness + 2.0f));
    g.setColour (colour);
    g.strokePath (path, roundStroke (thickness));
}

juce::String eqFrequencyText (float hz)
{
    if (hz < 1000.0f)
        return juce::String (juce::roundToInt (hz)) + " Hz";
    return juce::String (hz / 1000.0f, hz < 10000.0f ? 2 : 1) + " kHz";
}

// ---------------------------------------------------------------------------------------------------------------------

EqView::EqView (HalvexProcessor& p) : processor (p)
{
    setTooltip ("The reverb's tone (the dry sound is untouched). Drag a point: frequency and gain. Wheel over the middle "
                "point: its width. Double-click: reset.");
}

// A null id is expected here: the two cut points have no gain parameter, and callers pass their
// table entry on and test the result.
juce::RangedAudioParameter* EqView::parameter (const char* id) const
{
    return id != nullptr ? processor.getTree().getParameter (id) : nullptr;
}

float EqView::plain (const char* id) const
{
    if (id == nullptr)
        return 0.0f;
    auto* v = processor.getTree().getRawParameterValue (id);
    return v != nullptr ? v->load() : 0.0f;
}

// Works on magnitudes in dB, where filters in series simply add. f and the five frequency
// parameters must be above zero, since they are divided by or put through a logarithm.
double EqView::response (double f) const
{
    const double lc = plain ("lowcut"), hc = plain ("highcut");
    const double fl = plain ("eqLowF"), gl = plain ("eqLowG"), fm = plain ("eqMidF"), gm = plain ("eqMidG"),
                 q = plain ("eqMidQ"), fh = plain ("eqHighF"), gh = plain ("eqHighG");
    // The fourth power gives a cut of 12 dB per octave: -3 dB at the cut frequency and about -12.3
    // dB an octave below it. The high cut mirrors this.
    const auto r = std::pow (f / lc, 4.0);
    const auto highPass = 10.0 * std::log10 (r / (r + 1.0));
    const auto lowPass = 10.0 * std::log10 (1.0 / (std::pow (f / hc, 4.0) + 1.0));
    // v is the shelf's weight, near 1 far below its frequency, 0.5 at it and near 0 above. The
    // linear gain is blended with 1 by that weight, so +6 dB gives about +3.5 dB at the shelf
    // frequency. The blend stays above zero, which keeps the logarithm finite even for deep cuts.
    const auto v = 1.0 / ((f / fl) * (f / fl) + 1.0);
    const auto lowShelf = 20.0 * std::log10 (v * (std::pow (10.0, gl / 20.0) - 1.0) + 1.0);
    const auto s = (f / fh) * (f / fh);
    const auto highShelf = 20.0 * std::log10 (s / (s + 1.0) * (std::pow (10.0, gh / 20.0) - 1.0) + 1.0);
    // The distance from the centre in octaves, scaled by Q; the gain is halved where this reaches
    // 1. With Q 1 and +8 dB at 1000 Hz, the bell gives +4 dB half an octave up, at about 1414 Hz.
    const auto octaves = 2.0 * q * std::log2 (f / fm);
    const auto bell = gm / (1.0 + octaves * octaves);
    return highPass + lowPass + lowShelf + highShelf + bell;
}

// Maps 20 Hz .. 20 kHz, a ratio of 1000, to the width inside 8 pixel margins. In a view 416 wide,
// 632 Hz lands in the middle at x = 208.
float EqView::frequencyToX (double hz) const
{
    return 8.0f + (float) (std::log (hz / 20.0) / std::log (1000.0)) * (float) juce::jmax (getWidth() - 16, 0);
}

// The axis spans -15 .. 15 dB; the 10 extra pixels taken from the height hold the frequency
// labels. A view 122 high has a plot of 100, with 0 dB at y = 56 and +15 dB at y = 6.
float EqView::gainToY (double db) const
{
    const auto p = (float) juce::jmax (juce::jmax (getHeight() - 12, 0) - 10, 0);
    return 6.0f + p / 2.0f - (float) db / 15.0f * p / 2.0f;
}

// A cut point has no gain of its own and rides on the summed curve, while the other three sit at
// their own gain even where neighbouring filters move the curve away. The limit of 14 dB keeps
// handles inside the plot.
juce::Point<float> EqView::pointPosition (int i) const
{
    const double f = plain (frequencyIds[i]);
    const double gain = gainIds[i] != nullptr ? plain (gainIds[i]) : response (f);
    return { frequencyToX (f), gainToY (juce::jlimit (-14.0, 14.0, gain)) };
}

int EqView::pointAt (juce::Point<float> position) const
{
    // paint() draws the handles in ascending order, so searching downwards picks the one on top
    // where they overlap. The reach of 9 pixels is wider than the drawn radius of 6, for easier
    // grabbing.
    for (int i = 4; i >= 0; --i)
        if (pointPosition (i).getDistanceFrom (position) < 9.0f)
            return i;
    return -1;
}

juce::String EqView::readOut (int i) const
{
    auto text = juce::String (names[i]) + ": " + eqFrequencyText (plain (frequencyIds[i]));
    if (gainIds[i] != nullptr)
    {
        const auto gain = plain (gainIds[i]);
        text << ", " << (gain > 0.0f ? "+" : "") << juce::String (gain, 1) << " dB";
    }
    if (i == 2)
        text << ", Q " << juce::String (plain ("eqMidQ"), 2);
    return text;
}

void EqView::paint (juce::Graphics& g)
{
    tolva::drawTrack (g, getLocalBounds().toFloat(), 7.0f, panelColour);
    const float px = 8.0f, py = 6.0f, pw = (float) juce::jmax (getWidth() - 16, 0),
                ph = (float) juce::jmax (juce::jmax (getHeight() - 12, 0) - 10, 0);
    g.setFont (tolva::getFont (9.0f));

    for (const int f : { 50, 100, 200, 500, 1000, 2000, 5000, 10000 })
    {
        const auto gx = frequencyToX (f);
        g.setColour (gridColour.withAlpha (0.7f));
        g.drawLine (gx, py, gx, py + ph, 1.0f);
        g.setColour (colours::dim);
        g.drawText (f < 1000 ? juce::String (f) : juce::String (f / 1000) + "k", juce::Rectangle<float> (gx - 15.0f, py + ph + 1.0f, 30.0f, 11.0f),
                    juce::Justification::centred, false);
    }
    for (const int db : { -12, -6, 0, 6, 12 })
    {
        g.setColour (db == 0 ? zeroColour : gridColour.withAlpha (0.7f));
        const auto gy = gainToY (db);
        g.drawLine (px, gy, px + pw, gy, 1.0f);
    }

    juce::Path line;
    // Steps of equal frequency ratio are equally spaced on the logarithmic axis, so the 201 points
    // resolve low and high ends alike.
    for (int i = 0; i <= 200; ++i)
    {
        const auto f = 20.0 * std::pow (1000.0, i / 200.0);
        const juce::Point<float> pt (frequencyToX (f), gainToY (response (f)));
        if (i == 0)
            line.startNewSubPath (pt);
        else
            line.lineTo (pt);
    }
    {
        // The cuts can fall far below -15 dB, so the curve is clipped to the plot. The scope ends
        // before the handles are drawn, which keeps them from being clipped as well.
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (juce::Rectangle<float> (px, py, pw, ph).toNearestInt());
        // The fill closes a copy of the curve, since closing the line itself would stroke its
        // sides and bottom too. The closing edge at -30 dB lies below the visible plot.
        auto fill = line;
        fill.lineTo (px + pw, gainToY (-30.0));
        fill.lineTo (px, gainToY (-30.0));
        fill.closeSubPath();
        g.setGradientFill (juce::ColourGradient (colours::accent.withAlpha (0.16f), 0.0f, py, colours::accent.withAlpha (0.0f), 0.0f, py + ph, false));
        g.fillPath (fill);
        glowStroke (g, line, 1.6f, colours::accent);
    }

    for (int i = 0; i < 5; ++i)
    {
        const auto pt = pointPosition (i);
        const auto outline = (i == hovered || i == dragged) ? colours::text : colours::accent;
        g.setColour (colours::background);
        g.fillEllipse (pt.x - 6.0f, pt.y - 6.0f, 12.0f, 12.0f);
        g.setColour (outline);
        g.drawEllipse (pt.x - 6.0f, pt.y - 6.0f, 12.0f, 12.0f, 1.6f);
        g.setFont (tolva::getFont (8.0f, true));
        g.drawText (juce::String::charToString (letters[i]), juce::Rectangle<float> (pt.x - 6.0f, pt.y - 5.0f, 12.0f, 10.0f),
                    juce::Justification::centred, false);
    }

    // The dragged point takes precedence, since the pointer can leave it behind once a value
    // reaches its limit.
    const auto shown = dragged >= 0 ? dragged : hovered;
    if (shown >= 0)
    {
        g.setColour (colours::text);
        g.setFont (tolva::getFont (10.0f));
        g.drawText (readOut (shown), juce::Rectangle<float> (px + 6.0f, py + 2.0f, pw, 14.0f), juce::Justification::centredLeft, false);
    }
}

void EqView::mouseMove (const juce::MouseEvent& e)
{
    const auto now = pointAt (e.position);
    // Moves within the same handle, or over empty ground, cost no repaint.
    if (now != hovered)
    {
        hovered = now;
        repaint();
    }
}

void EqView::mouseExit (const juce::MouseEvent&)
{
    hovered = -1;
    repaint();
}

void EqView::mouseDown (const juce::MouseEvent& e)
{
    // dragged stays fixed until mouseUp(), so crossing another handle does not change what is
    // being edited and the gestures opened here are closed on the same parameters.
    dragged = pointAt (e.position);
    if (dragged < 0)
        return;
    if (auto* f = parameter (frequencyIds[dragged]))
        f->beginChangeGesture();
    if (auto* gain = parameter (gainIds[dragged]))
        gain->beginChangeGesture();
}

void EqView::mouseDrag (const juce::MouseEvent& e)
{
    if (dragged < 0)
        return;
    const auto w = (float) juce::jmax (getWidth() - 16, 0);
    // The inverse of frequencyToX(): halfway across gives 20 * 1000^0.5, about 632 Hz. The test on
    // w avoids a division by zero in a very narrow view.
    const auto d = w > 0.0f ? juce::jlimit (0.0f, 1.0f, (e.position.x - 8.0f) / w) : 0.0f;
    if (auto* f = parameter (frequencyIds[dragged]))
        f->setValueNotifyingHost (f->convertTo0to1 (20.0f * std::pow (1000.0f, d)));
    if (auto* gain = parameter (gainIds[dragged]))
    {
        // Half the plot height, for the inverse of gainToY(). In a view 122 high, y = 31 gives (56
        // - 31) / 50 * 15 = 7.5 dB. Gains stop at 12 dB although the axis runs to 15, so the
        // handles keep clear of the edges.
        const auto q = (float) juce::jmax (juce::jmax (getHeight() - 12, 0) - 10, 0) / 2.0f;
        const auto db = q > 0.0f ? juce::jlimit (-12.0f, 12.0f, (6.0f + q - e.position.y) / q * 15.0f) : 0.0f;
        gain->setValueNotifyingHost (gain->convertTo0to1 (db));
    }
    repaint();
}

void EqView::mouseUp (const juce::MouseEvent&)
{
    if (dragged >= 0)
    {
        if (auto* f = parameter (frequencyIds[dragged]))
            f->endChangeGesture();
        if (auto* gain = parameter (gainIds[dragged]))
            gain->endChangeGesture();
    }
    dragged = -1;
    repaint();
}

void EqView::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto i = pointAt (e.position);
    if (i < 0)
        return;
    // Defaults are stored normalised and writeOnce() takes plain values, hence the conversion. The
    // cut points' missing gain comes out as null and is skipped.
    for (auto* p : { parameter (frequencyIds[i]), parameter (gainIds[i]) })
        if (p != nullptr)
            writeOnce (p, p->convertFrom0to1 (p->getDefaultValue()));
    repaint();
}

void EqView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (pointAt (e.position) != 2)
        return;
    if (auto* q = parameter ("eqMidQ"))
    {
        q->beginChangeGesture();
        // The wheel moves Q in normalised units, so a delta of 0.5 shifts it by 7.5 % of its
        // range, wherever that range is bent. The limit is needed because the sum can leave 0 ..
        // 1.
        q->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, q->getValue() + wheel.deltaY * 0.15f));
        q->endChangeGesture();
    }
    repaint();
}

// ---------------------------------------------------------------------------------------------------------------------

DecayView::DecayView (HalvexProcessor& p) : processor (p)
{
    setTooltip ("How long the reverb lasts at each frequency (gold), and what this room would do on its own (dotted)");
}

// Each frequency gets a weighted mean of the three times. The fourth powers make the change from
// one band to the next fairly steep, and tMax must be above zero because it scales the height.
juce::Path DecayView::curve (double low, double mid, double high, double xl, double xh, juce::Rectangle<float> plot, double tMax)
{
    juce::Path path;
    for (int i = 0; i <= 80; ++i)
    {
        const auto f = 40.0 * std::pow (400.0, i / 80.0);
        // a is the low band's weight and b the high band's, each 0.5 at its crossover; the middle
        // takes the rest. With xl 300 and xh 3000, the time at 300 Hz is about halfway between low
        // and mid. The rest would turn negative if xl were above xh, so it stops at zero.
        const auto a = 1.0 / (std::pow (f / xl, 4.0) + 1.0);
        const auto b = 1.0 / (std::pow (xh / f, 4.0) + 1.0);
        const auto c = std::max (1.0 - a - b, 0.0);
        const auto t = b * high + a * low + c * mid;
        const juce::Point<float> pt (plot.getX() + (float) (std::log (f / 40.0) / std::log (400.0)) * plot.getWidth(),
                                     plot.getY() + plot.getHeight() - (float) (t / tMax) * plot.getHeight());
        if (i == 0)
            path.startNewSubPath (pt);
        else
            path.lineTo (pt);
    }
    return path;
}

DecayView::Times DecayView::times() const
{
    const auto s = processor.readSettings();
    const bool plate = s.mode == modePlate;
    // Zeroed so that a plate, which has no room times, leaves them at 0, where they cannot raise
    // the maximum below.
    Times t {};
    t.low = (double) s.decay * s.lowdecay;
    t.mid = s.decay;
    t.high = (double) s.decay * s.highdecay * (plate ? 1.35 : 1.0);
    if (! plate)
    {
        const auto room = roomAcoustics (s);
        t.roomLow = room.rtLow;
        t.roomMid = room.rtMid;
        t.roomHigh = room.rtHigh;
    }
    // 15 % headroom over the longest time, with 0.5 s as the least, so very short decays neither
    // fill the graph nor divide by zero. Decay 2 s with lowdecay 1.2 gives 2.4 s, and an axis top
    // of 2.76 if no other time is longer.
    t.tMax = 1.15 * std::max ({ t.low, t.mid, t.high, t.roomLow, t.roomMid, t.roomHigh, 0.5 });
    return t;
}

juce::String DecayView::topText (double tMax)
{
    // JUCE reads 0 decimal places as "as many as it takes", so whole seconds are rounded here.
    const auto top = tMax / 1.15;
    return (tMax < 3.0 ? juce::String (top, 1) : juce::String (juce::roundToInt (top))) + " s";
}

void DecayView::paint (juce::Graphics& g)
{
    tolva::drawTrack (g, getLocalBounds().toFloat(), 6.0f, panelColour);
    // The 28 pixels on the left hold the time label, and the strip under the plot the frequency
    // labels.
    const juce::Rectangle<float> plot (28.0f, 6.0f, (float) juce::jmax (juce::jmax (getWidth() - 16, 0) - 20, 0),
                                       (float) juce::jmax (juce::jmax (getHeight() - 12, 0) - 9, 0));
    const auto t = times();
    const bool plate = processor.readSettings().mode == modePlate;

    g.setFont (tolva::getFont (8.5f));
    for (const int f : { 100, 1000, 10000 })
    {
        const auto gx = plot.getX() + (float) (std::log (f / 40.0) / std::log (400.0)) * plot.getWidth();
        g.setColour (gridColour.withAlpha (0.7f));
        g.drawLine (gx, plot.getY(), gx, plot.getBottom(), 1.0f);
        g.setColour (colours::dim);
        g.drawText (f == 100 ? "100" : (f == 1000 ? "1k" : "10k"), juce::Rectangle<float> (gx - 14.0f, plot.getBottom() + 1.0f, 28.0f, 9.0f),
                    juce::Justification::centred, false);
    }
    g.setColour (colours::dim);
    g.drawText (topText (t.tMax), juce::Rectangle<float> (2.0f, 4.0f, 26.0f, 10.0f),
                juce::Justification::centredLeft, false);

    if (! plate)
    {
        // The room's curve uses fixed crossovers at 300 and 3000 Hz, the set curve below its own
        // adjustable ones. Both share tMax, so their heights compare directly, and the set curve
        // is drawn last to stay on top.
        const auto room = curve (t.roomLow, t.roomMid, t.roomHigh, 300.0, 3000.0, plot, t.tMax);
        juce::Path dashed;
        const float dashes[] { 3.0f, 3.0f };
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, room, dashes, 2);
        g.setColour (colours::secondary.withAlpha (0.7f));
        g.fillPath (dashed);
    }
    const auto s = processor.readSettings();
    glowStroke (g, curve (t.low, t.mid, t.high, s.xlow, s.xhigh, plot, t.tMax), 1.6f, colours::accent);
}
} // namespace halvex
