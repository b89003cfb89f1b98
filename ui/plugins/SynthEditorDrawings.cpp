// The synth editor's live pictures: the oscillators' waves with their unison
// copies, the noise, the pitch envelope, the filter's response and the two
// envelopes, all drawn from the parameters' current values at paint time (the
// displays repaint only when a watched value changed, so nothing is cached).

#include "ui/plugins/SynthEditor.h"

#include "builtin/instruments/synth/SynthFilter.h"

#include <cmath>

using namespace builtin::synth;

namespace
{
// Reads the plugin's parameters and turns them into JUCE paths scaled to the rectangle the caller
// passes. Two helpers work out the wave shape and the filter's level without a Graphics. The draw
// methods map values to points, lay down grid lines and tinted fills first and stroke the main
// curve last, so that it lies on top. They share no state but the parameters and need no order
// among themselves.
const juce::Colour accent { 0xffe8b84a }, dim { 0xff6e6e7c }, grid { 0xff222228 };

juce::PathStrokeType thickStroke()
{
    return juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

// Levels for shape 4 and above, stepped through four to a cycle. The index is masked with 7, so
// the table must keep eight entries; the stairs repeat after two cycles.
constexpr float randomSteps[8] { 0.2f, -0.7f, 0.9f, -0.2f, 0.6f, -0.9f, 0.1f, 0.8f };
} // namespace

// Samples 120 points per cycle, plus the end point. The phase f runs from 0 to 1 and gives a level
// v from -1 (bottom of r) to 1 (top). A cycle count below 1 is taken as 1.
juce::Path SynthEditor::makeWavePath (int shape, juce::Rectangle<float> r, int cycles)
{
    juce::Path path;
    const int n = 120 * std::max (1, cycles);
    const auto c = (double) std::max (1, cycles);

    for (int i = 0; i <= n; ++i)
    {
        const double t = (double) i / n * c;
        const double f = t - std::floor (t);
        double v = 0.0;

        switch (shape)
        {
            case 0:  v = std::sin (juce::MathConstants<double>::twoPi * f); break;
            // Phase 0 gives -1, 0.25 gives 0, 0.5 gives 1, and then it falls again.
            case 1:  v = 1.0 - std::abs (f - 0.5) * 4.0; break;
            case 2:  v = 2.0 * f - 1.0; break;
            case 3:  v = f < 0.5 ? 1.0 : -1.0; break;
            default: v = randomSteps[(int) (4.0 * t) & 7]; break;
        }

        const auto x = r.getX() + r.getWidth() * (float) i / (float) n;
        const auto y = r.getY() + r.getHeight() / 2.0f - r.getHeight() * (float) v / 2.0f;

        if (i == 0)
        {
            path.startNewSubPath (x, y);
            continue;
        }

        // Steps are drawn upright: the random stairs at every point, the
        // square's edge in mid-cycle and the saw's drop just after its wrap.
        const bool step = shape >= 4 || (shape == 3 && std::abs (f - 0.5) < 1.01 * 0.5 / 120.0)
                       || (shape == 2 && f < 1.01 / 120.0);
        // Going across at the old height first makes the jump vertical instead of slanted over one
        // sample. The saw's limit, just over one sample wide, still catches the drop if rounding
        // leaves the wrap sample slightly below a whole cycle.
        if (step)
            path.lineTo (x, path.getCurrentPosition().y);
        path.lineTo (x, y);
    }

    return path;
}

void SynthEditor::drawOscillator (juce::Graphics& g, juce::Rectangle<float> r, int base) const
{
    const bool on = plugin.getParameterValue (base) >= 0.5f;
    const int wave = roundParam (plugin.getParameterValue (base + 1));
    const int unison = roundParam (plugin.getParameterValue (base + 4));
    const auto spread = plugin.getParameterValue (base + 5);

    g.setColour (grid.withAlpha (0.6f));
    for (int k = 1; k <= 7; ++k)
        g.fillRect (juce::Rectangle<float> (r.getX() + (float) k * r.getWidth() / 8.0f, r.getY(), 1.0f, r.getHeight()));

    const juce::Rectangle<float> waveArea (r.getX(), r.getY() + 4.0f, std::max (0.0f, r.getWidth()), std::max (0.0f, r.getHeight() - 8.0f));
    const auto path = makeWavePath (wave, waveArea, 3);

    g.setColour (accent.withAlpha (on ? 0.18f : 0.08f));
    // Copies go from the farthest to the nearest, under the main wave: unison 3 with spread 0.5
    // shifts them by 6 and 3 pixels. Unison 1 draws none.
    for (int n = unison - 1; n >= 1; --n)
        g.strokePath (path, juce::PathStrokeType (1.2f), juce::AffineTransform::translation ((float) n * spread * 6.0f, 0.0f));

    g.setColour (on ? accent : dim);
    g.strokePath (path, thickStroke());
}

void SynthEditor::drawNoise (juce::Graphics& g, juce::Rectangle<float> r) const
{
    const bool on = plugin.getParameterValue (nOn) >= 0.5f;
    const bool pink = roundParam (plugin.getParameterValue (nColour)) == 1;
    const auto tone = plugin.getParameterValue (nTone);
    const auto k = pink ? 0.35f : 1.0f;

    // The same picture on every paint for the same settings.
    juce::Random random (7);
    juce::Path path;
    float s = 0.0f;

    for (int i = 0; i <= (int) r.getWidth(); i += 2)
    {
        // A one-pole low-pass over white noise. With tone from 0 to 1 the factor runs from 0.2 to
        // 0.88, and pink scales it by 0.35 for a slower, smoother line. As the factor stays below
        // 1, s cannot leave -1 to 1.
        s += ((2.0f * random.nextFloat() - 1.0f) - s) * k * (1.0f - (1.0f - tone * 0.85f) * 0.8f);
        const juce::Point<float> p (r.getX() + (float) i, r.getY() + r.getHeight() / 2.0f - r.getHeight() * s * 0.42f);

        if (i == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }

    g.setColour (on ? accent : dim);
    g.strokePath (path, juce::PathStrokeType (1.4f));
}

void SynthEditor::drawPitchEnvelope (juce::Graphics& g, juce::Rectangle<float> r) const
{
    const bool on = plugin.getParameterValue (peOn) >= 0.5f;
    const auto amount = plugin.getParameterValue (peAmount);
    const auto time = plugin.getParameterValue (peTime);
    // The decay constant as a share of the width: time 0 gives 0.05, 500 gives 0.35, and anything
    // from about 917 up stays at 0.6. It is never zero, which the division below relies on.
    const auto T = juce::jlimit (0.04f, 0.6f, time / 5000.0f * 3.0f + 0.05f);
    // An amount of 24 or more uses the full 42% of the height, 12 uses half of that; a negative
    // amount puts the curve below the centre line.
    const auto d = r.getHeight() * 0.42f * juce::jlimit (-1.0f, 1.0f, amount / 24.0f);
    const auto c = r.getY() + r.getHeight() / 2.0f;

    g.setColour (grid);
    g.fillRect (juce::Rectangle<float> (r.getX(), c, r.getWidth(), 1.0f));

    juce::Path path;
    for (int i = 0; i <= 100; ++i)
    {
        const auto t = (float) i / 100.0f;
        const juce::Point<float> p (r.getX() + t * r.getWidth(), c - std::exp (-t / T) * d);
        if (i == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }

    g.setColour (on ? accent : dim);
    g.strokePath (path, thickStroke());
}

float SynthEditor::filterResponseDb (const TolvaSynthPlugin& plugin, float frequency)
{
    // The voices' own filter at the knobs' cutoff (before envelope, key and
    // velocity move it), at the rate the voices run.
    const auto m = SynthFilter::magnitude (roundParam (plugin.getParameterValue (fType)),
                                           roundParam (plugin.getParameterValue (fSlope)) == 1,
                                           plugin.getParameterValue (fRes), plugin.getParameterValue (fCutoff),
                                           frequency, plugin.getVoiceRate());

    // The test for zero comes first because its logarithm is not finite. A magnitude of 1 gives 0
    // dB, 0.5 about -6 dB, and 0.01 would be -40 dB but is held at -36.
    return m <= 0.0 ? -36.0f : juce::jlimit (-36.0f, 24.0f, (float) (20.0 * std::log10 (m)));
}

void SynthEditor::drawFilterResponse (juce::Graphics& g, juce::Rectangle<float> r) const
{
    const auto x0 = r.getX(), y0 = r.getY(), w = r.getWidth(), h = r.getHeight();

    g.setColour (grid.withAlpha (0.6f));
    // The axis is logarithmic from 20 Hz to 20 kHz, a ratio of 1000, so 1 kHz sits at about 57% of
    // the width. The curve's frequencies below use the inverse of this formula; change both
    // together.
    for (auto f : { 100.0f, 1000.0f, 10000.0f })
        g.fillRect (juce::Rectangle<float> (x0 + w * std::log (f / 20.0f) / std::log (1000.0f), y0, 1.0f, h));

    juce::Path curve, fill;
    fill.startNewSubPath (x0, y0 + h);

    for (int i = 0; i <= 160; ++i)
    {
        const auto f = 20.0f * std::pow (1000.0f, (float) i / 160.0f);
        const auto L = filterResponseDb (plugin, f);
        // 0 dB lies 42% down from the top and +24 dB at the top edge. Levels under about -33 dB
        // would fall below the rectangle, so they are held at its bottom.
        const juce::Point<float> p (x0 + w * (float) i / 160.0f, juce::jlimit (y0, y0 + h, y0 + 0.42f * h - (L / 24.0f) * 0.42f * h));

        if (i == 0)
            curve.startNewSubPath (p);
        else
            curve.lineTo (p);
        fill.lineTo (p);
    }

    fill.lineTo (x0 + w, y0 + h);
    fill.closeSubPath();

    g.setColour (accent.withAlpha (0.1f));
    g.fillPath (fill);
    g.setColour (accent);
    g.strokePath (curve, thickStroke());
}

void SynthEditor::drawEnvelope (juce::Graphics& g, juce::Rectangle<float> r, int base) const
{
    // Squeezes times logarithmically: 0 gives 0, 360 about 0.42 and 10000 exactly 1, so short
    // times stay visible beside long ones.
    auto gOf = [] (float t) { return std::log (1.0f + std::max (0.0f, t) / 40.0f) / std::log (251.0f); };
    const auto attack = plugin.getParameterValue (base), decay = plugin.getParameterValue (base + 1);
    const auto sustain = plugin.getParameterValue (base + 2), release = plugin.getParameterValue (base + 3);
    const auto x0 = r.getX(), y0 = r.getY(), w = r.getWidth(), h = r.getHeight();

    const auto xA = x0 + 0.3f * w * gOf (attack);
    const auto xD = xA + 0.3f * w * gOf (decay);
    const auto xS = xD + 0.12f * w;
    // At the longest times the shares add up to 98% of the width. The 2 extra pixels keep a sliver
    // of release even at zero.
    const auto xR = xS + 0.26f * w * gOf (release) + 2.0f;
    const auto top = y0 + 2.0f, bottom = y0 + h - 1.0f;
    const auto yS = bottom - (bottom - top) * sustain;

    juce::Path path;
    path.startNewSubPath (x0, bottom);
    path.lineTo (xA, top);
    // The control point is already at the sustain height a quarter of the way along, so the decay
    // drops fast and then flattens; the release does the same towards the bottom.
    path.quadraticTo (xA + (xD - xA) / 4.0f, yS, xD, yS);
    path.lineTo (xS, yS);
    path.quadraticTo (xS + (xR - xS) / 4.0f, bottom, xR, bottom);

    // Only the filled copy is closed, so the stroke shows no line along the bottom.
    auto closed = path;
    closed.closeSubPath();
    g.setColour (accent.withAlpha (0.1f));
    g.fillPath (closed);
    g.setColour (accent);
    g.strokePath (path, thickStroke());
}
