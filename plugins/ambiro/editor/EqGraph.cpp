/*
 * Draws four filter curves and their sum over a logarithmic frequency axis, and turns drags,
 * double clicks and wheel turns into parameter changes. Band settings aren't cached: band() reads
 * the parameters afresh, so painting and hit testing work from the same current values. A drag
 * opens host gestures in mouseDown, writes values in mouseDrag and closes the gestures in mouseUp,
 * with dragBand carrying the band between the three.
 */
#include "plugins/ambiro/editor/EqGraph.h"

#include "plugins/ambiro/editor/AmLookAndFeel.h"
#include "plugins/common/KitFont.h"

#include <cmath>
#include <complex>

namespace ambiro
{
namespace
{
// Sends one complete edit, so the host sees begin, value and end as a single change. plain is in
// the parameter's own unit and is converted to the 0 to 1 range that the host call takes.
void setWithGesture (juce::RangedAudioParameter* p, float plain)
{
    if (p == nullptr)
        return;
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
    p->endChangeGesture();
}

// Raw parameter values are already in plain units, so no conversion follows. A null id, as widthId
// gives for the shelves, or an unknown one yields the fallback.
float current (const juce::AudioProcessorValueTreeState& params, const char* id, float fallback)
{
    if (id == nullptr)
        return fallback;
    const auto* v = params.getRawParameterValue (id);
    return v != nullptr ? v->load() : fallback;
}
} // namespace

EqGraph::EqGraph (juce::AudioProcessorValueTreeState& p) : params (p) {}

const char* EqGraph::bandName (int i) { return std::array<const char*, 4> { "Bass", "Mid 1", "Mid 2", "Treble" }[(size_t) i]; }
const char* EqGraph::frequencyId (int i) { return std::array<const char*, 4> { "lsf", "m1f", "m2f", "hsf" }[(size_t) i]; }
const char* EqGraph::gainId (int i) { return std::array<const char*, 4> { "lsg", "m1g", "m2g", "hsg" }[(size_t) i]; }
const char* EqGraph::widthId (int i) { return std::array<const char*, 4> { nullptr, "m1q", "m2q", nullptr }[(size_t) i]; }

float EqGraph::frequencyToX (double hz) const
{
    // A logarithmic scale over three decades: at a width of 300 px, 200 Hz lands at 300 * log(10)
    // / log(1000) = 100.
    return (float) ((double) getWidth() * std::log (hz / 20.0) / std::log (1000.0));
}

double EqGraph::xToFrequency (float x) const
{
    const auto w = std::max (1, getWidth());
    return juce::jlimit (20.0, 20000.0, 20.0 * std::pow (1000.0, (double) x / (double) w));
}

float EqGraph::gainToY (double db) const
{
    const auto a = half();
    // 0 dB sits at half() and +24 dB at 6 px from the top. At a height of 212 half() is 100, so
    // +12 dB gives 100 - 94 * 12 / 24 = 53.
    return a - (a - 6.0f) * (float) db / 24.0f;
}

EqBand EqGraph::band (int i) const
{
    EqBand b;
    // The outer bands are the shelves (types 0 and 2). They have no width parameter, so they take
    // a fixed q of 0.7.
    b.type = i == 0 ? 0 : i == 3 ? 2 : 1;
    b.frequency = current (params, frequencyId (i), 1000.0f);
    b.gainDb = current (params, gainId (i), 0.0f);
    b.q = widthId (i) != nullptr ? current (params, widthId (i), 1.0f) : 0.7;
    return b;
}

juce::Point<float> EqGraph::bandPoint (int i) const
{
    const auto b = band (i);
    return { frequencyToX (b.frequency), gainToY (b.gainDb) };
}

int EqGraph::hitTest (juce::Point<float> p) const
{
    int best = -1;
    float bestDistance = 14.0f;
    for (int i = 0; i < 4; ++i)
    {
        const auto d = bandPoint (i).getDistanceFrom (p);
        if (d < bestDistance)
        {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

double EqGraph::responseDb (const EqBand& b, double hz)
{
    const auto c = eqCoefficients (b, 48000.0);
    // Here z stands for z^-1 on the unit circle, which is why both polynomials use it in rising
    // powers. The floor of 1e-9 below keeps log10 finite at a perfect null, which then reads -180
    // dB.
    const auto z = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz / 48000.0);
    const auto h = (c.b0 + c.b1 * z + c.b2 * z * z) / (1.0 + c.a1 * z + c.a2 * z * z);
    return 20.0 * std::log10 (std::max (std::abs (h), 1e-9));
}

void EqGraph::changed()
{
    repaint();
    if (onChange)
        onChange();
}

void EqGraph::mouseDown (const juce::MouseEvent& e)
{
    dragBand = hitTest (e.position);
    if (dragBand < 0)
        return;
    selectedBand = dragBand;
    // Both gestures stay open for the whole drag, so the host sees one edit per parameter; mouseUp
    // closes the same pair through dragBand.
    for (auto* id : { frequencyId (dragBand), gainId (dragBand) })
        if (auto* p = params.getParameter (id))
            p->beginChangeGesture();
    changed();
}

void EqGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (dragBand < 0)
        return;
    if (auto* f = params.getParameter (frequencyId (dragBand)))
        f->setValueNotifyingHost (f->convertTo0to1 ((float) xToFrequency (e.position.x)));
    if (auto* g = params.getParameter (gainId (dragBand)))
    {
        const auto a = half();
        // Inverts gainToY: with half() at 100, y = 53 gives 47 / 94 * 24 = 12 dB. When the graph
        // is so low that half() is 6 or less, the divisor would be zero or negative, so the gain
        // goes to 0 dB.
        const auto db = a > 6.0f ? juce::jlimit (-24.0f, 24.0f, (a - e.position.y) / (a - 6.0f) * 24.0f) : 0.0f;
        g->setValueNotifyingHost (g->convertTo0to1 (db));
    }
    changed();
}

void EqGraph::mouseUp (const juce::MouseEvent&)
{
    if (dragBand < 0)
        return;
    for (auto* id : { frequencyId (dragBand), gainId (dragBand) })
        if (auto* p = params.getParameter (id))
            p->endChangeGesture();
    dragBand = -1;
}

void EqGraph::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto i = hitTest (e.position);
    if (i < 0)
        return;
    setWithGesture (params.getParameter (gainId (i)), 0.0f);
    selectedBand = i;
    changed();
}

void EqGraph::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Away from a point the wheel works on the selected band. Its range is checked before widthId,
    // as selectedBand is public and may hold other values.
    auto i = hitTest (e.position);
    if (i < 0)
        i = selectedBand;
    if (i < 0 || i > 3 || widthId (i) == nullptr)
        return;
    auto* q = params.getParameter (widthId (i));
    if (q == nullptr)
        return;
    selectedBand = i;
    const auto now = current (params, widthId (i), 1.0f);
    // The step is a ratio, so turning back by the same amount restores the width: deltaY 0.25
    // multiplies by 1.25 and -0.25 divides by 1.25, until a limit cuts in.
    setWithGesture (q, juce::jlimit (0.3f, 8.0f, now * std::pow (1.25f, 4.0f * wheel.deltaY)));
    changed();
}

void EqGraph::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    const auto a = half();
    const auto accent = current (params, "eq", 1.0f) > 0.5f ? AmColours::accent : AmColours::textFaint;

    g.setFont (tolva::getFont (8.5f));
    for (const int f : { 50, 100, 200, 500, 1000, 2000, 5000, 10000 })
    {
        const auto x = frequencyToX (f);
        g.setColour (AmColours::divider.withAlpha (0.8f));
        g.fillRect (x, 0.0f, 1.0f, H - 12.0f);
        g.setColour (AmColours::textFaint);
        const auto text = f >= 1000 ? juce::String (f / 1000) + "k" : juce::String (f);
        g.drawText (text, juce::Rectangle<float> (x - 15.0f, H - 11.0f, 30.0f, 11.0f), juce::Justification::centred, false);
    }
    for (const int db : { -18, -12, -6, 0, 6, 12, 18 })
    {
        const auto y = gainToY (db);
        g.setColour (db == 0 ? AmColours::scrollThumb : AmColours::divider.withAlpha (0.8f));
        g.fillRect (0.0f, y, W, 1.0f);
        if (db != 0)
        {
            g.setColour (AmColours::textFaint);
            g.drawText ((db > 0 ? "+" : "") + juce::String (db), juce::Rectangle<float> (2.0f, y - 11.0f, 24.0f, 10.0f),
                        juce::Justification::centredLeft, false);
        }
    }

    std::array<EqBand, 4> bands;
    for (int i = 0; i < 4; ++i)
        bands[(size_t) i] = band (i);

    for (int i = 0; i < 4; ++i)
    {
        if (std::abs (bands[(size_t) i].gainDb) < 0.05)
            continue;
        juce::Path curve;
        for (float x = 0.0f; x <= W; x += 2.0f)
        {
            const auto y = gainToY (responseDb (bands[(size_t) i], xToFrequency (x)));
            if (x == 0.0f)
                curve.startNewSubPath (x, y);
            else
                curve.lineTo (x, y);
        }
        g.setColour (accent.withAlpha (i == selectedBand ? 0.45f : 0.2f));
        g.strokePath (curve, juce::PathStrokeType (1.0f));
    }

    juce::Path sum, fill;
    fill.startNewSubPath (0.0f, a);
    for (float x = 0.0f; x <= W; x += 1.0f)
    {
        double db = 0.0;
        // Decibels add because filters in series multiply their gains: +6 and -2 dB draw at +4.
        for (const auto& b : bands)
            db += responseDb (b, xToFrequency (x));
        const auto y = gainToY (db);
        if (x == 0.0f)
            sum.startNewSubPath (x, y);
        else
            sum.lineTo (x, y);
        fill.lineTo (x, y);
    }
    fill.lineTo (W, a);
    fill.closeSubPath();
    g.setColour (accent.withAlpha (0.1f));
    g.fillPath (fill);
    g.setColour (accent);
    g.strokePath (sum, juce::PathStrokeType (1.8f));

    for (int i = 0; i < 4; ++i)
    {
        // A point sits at its own band's gain, so it can lie off the sum curve where bands
        // overlap.
        const auto p = bandPoint (i);
        const auto box = juce::Rectangle<float> (12.0f, 12.0f).withCentre (p);
        g.setColour (AmColours::background);
        g.fillEllipse (box);
        const auto colour = i == selectedBand ? accent : accent.withAlpha (0.55f);
        g.setColour (colour);
        g.drawEllipse (box, i == selectedBand ? 2.0f : 1.3f);
        g.setFont (tolva::getFont (8.0f, true));
        g.drawText (juce::String (i + 1), box, juce::Justification::centred, false);
    }
}
} // namespace ambiro
