/*
 * Draws the delay as bars, computed from the current settings and the ducking level the processor
 * publishes. readLevels turns the parameters into linear gains, getNumSteps follows the decaying
 * repeats to find how many delay times the axis needs, and paint places the dry bar and the
 * repeats on that axis. paint also stores the bar width, the two baselines and the ping-pong state
 * in members that drawBar reads, so drawBar depends on a paint call having set them first. Levels
 * stay linear until barHeight maps them onto a 48 dB scale.
 */
#include "plugins/rivlet/editor/EchoView.h"

#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"
#include "plugins/rivlet/RivletParameters.h"
#include "plugins/rivlet/RivletProcessor.h"

namespace
{
const juce::Colour grid (0xff1e1e23), outline (0xff2a2a30), dryColour (0xff6e6e7c), dimText (0xff8e8e98),
    labelText (0xffa2a2ac), accent (0xffe8b84a);

// The id must belong to a registered parameter, because getRawParameterValue returns null for an
// unknown one and the result is used at once. The value is atomic, so it can be read while audio
// runs.
float param (RivletProcessor& p, const char* id) { return p.getTree().getRawParameterValue (id)->load(); }

// Zero has no logarithm, so it and anything quieter than -100 dB come out as -100.
double decibels (double linear) { return linear > 0.0 ? std::max (20.0 * std::log10 (linear), -100.0) : -100.0; }

struct Levels
{
    double delayMs, feedback, wet, dry, filterLoss;
};

Levels readLevels (RivletProcessor& p)
{
    const double mix = param (p, rivlet::ids::mix) / 100.0;
    // A mix of 50 gives both paths full gain, and moving away from it lowers only one: at 30 the
    // wet gain is 0.6 and the dry gain stays 1. The 0.995 keeps feedback below 1 even at 100 %, so
    // the drawn repeats always shrink.
    return { p.getDelayMs(), std::min (1.0, param (p, rivlet::ids::feedback) / 100.0) * 0.995, std::min (1.0, 2.0 * mix),
             std::min (1.0, 2.0 * (1.0 - mix)),
             EchoView::filterLossPerRepeat (param (p, rivlet::ids::lowCut), param (p, rivlet::ids::highCut)) };
}
} // namespace

EchoView::EchoView (RivletProcessor& p) : processor (p)
{
    setInterceptsMouseClicks (false, false);
}

double EchoView::filterLossPerRepeat (float lowCutHz, float highCutHz)
{
    const bool low = rivlet::lowCutActive (lowCutHz), high = rivlet::highCutActive (highCutHz);
    if (! low && ! high)
        return 1.0;
    double sum = 0.0;
    for (int k = 0; k < 20; ++k)
    {
        // Twenty frequencies, each 1.25 times the last, so every octave weighs about the same; the
        // top one, k = 19, is about 6.9 kHz. An active filter counts half at its own cutoff: r = 1
        // gives 1 / (1 + 1).
        const double f = 100.0 * std::pow (1.25, k);
        const double r = low ? f / lowCutHz : 1.0;
        const double hp = low ? r * r / (r * r + 1.0) : 1.0;
        const double q = f / highCutHz;
        const double lp = high ? 1.0 / (q * q + 1.0) : 1.0;
        sum += hp * lp;
    }
    return sum / 20.0;
}

juce::String EchoView::timeLabel (double t)
{
    if (t >= 10000.0)
    {
        const double s = t / 1000.0;
        // Keeps six significant digits: 12500 ms is 12.5 s with two integer digits, so it gets
        // four decimals, 12.5000, and is then trimmed to 12.5.
        const int integerDigits = (int) std::floor (std::log10 (s)) + 1;
        auto text = juce::String (s, std::max (0, 6 - integerDigits));
        // Zeros may go only behind a decimal point; without this check a whole number would lose
        // its own.
        if (text.containsChar ('.'))
            text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        return text + " s";
    }
    if (t >= 1000.0)
        return juce::String (t / 1000.0, 2) + " s";
    return juce::String (juce::roundToInt (t)) + " ms";
}

int EchoView::getNumSteps() const
{
    const auto v = readLevels (processor);
    double level = v.filterLoss * v.wet;
    int i = 0;
    // Stops near -48 dB, the foot of the bar scale. With full wet, no filters and 35 % feedback
    // the levels run 1, 0.348, 0.121, 0.042, 0.015, 0.005, 0.002, so i ends at 6 and the axis gets
    // 7 steps. The cap of 16 ends the count when the level barely falls.
    while (level > 0.004 && i < 16)
    {
        ++i;
        level *= v.filterLoss * v.feedback;
    }
    return juce::jlimit (6, large ? 16 : 10, i + 1);
}

void EchoView::paint (juce::Graphics& g)
{
    const auto v = readLevels (processor);
    pingPong = param (processor, rivlet::ids::pingPong) > 0.5f;
    const bool sync = param (processor, rivlet::ids::sync) > 0.5f;
    const float duckDb = processor.duckingDb.load();

    const float left = large ? 48.0f : 34.0f, top = large ? 40.0f : 12.0f, fontSize = large ? 10.0f : 9.0f;
    const float width = (float) getWidth(), height = (float) getHeight();
    const float plotW = width - left, plotH = height - 14.0f - top;
    centreY = top + plotH / 2.0f;
    bottomY = top + plotH;
    // In ping-pong the bars grow both ways from the centre line, so each has only half the plot
    // height.
    const float barScale = (pingPong ? plotH / 2.0f : plotH) - 2.0f;

    const int n = getNumSteps();
    const double span = (n + 0.6) * v.delayMs;
    auto xOf = [&] (double t) { return (float) (t / span * (plotW - 12.0f) + left + 6.0f); };

    g.setFont (tolva::getFont (fontSize));
    if (large)
    {
        for (int db : { -12, -24, -36 })
        {
            // The same mapping as barHeight, so lines and bars agree: -12 dB sits at 36 / 48,
            // three quarters of the full height.
            const float o = (db + 48.0f) / 48.0f * barScale;
            for (float y : pingPong ? std::vector<float> { centreY - o, centreY + o } : std::vector<float> { bottomY - o })
            {
                g.setColour (grid);
                g.drawLine (left, y, left + plotW, y);
                g.setColour (dimText);
                g.drawText (juce::String (db) + " dB", juce::Rectangle<float> (0.0f, y - 6.0f, 42.0f, 12.0f),
                            juce::Justification::centredRight, false);
            }
        }
    }

    g.setColour (pingPong ? outline : grid);
    g.drawLine (left, pingPong ? centreY : bottomY, left + plotW, pingPong ? centreY : bottomY);

    g.setColour (dimText);
    for (int k = 0; k <= n; k += large ? 1 : 2)
    {
        const double t = k * v.delayMs;
        const auto text = k == 0 ? juce::String ("0") : (sync ? juce::String (k) + "x" : timeLabel (t));
        g.drawText (text, juce::Rectangle<float> (xOf (t) - 20.0f, height - 13.0f, 40.0f, 12.0f), juce::Justification::centred, false);
    }

    barWidth = juce::jlimit (3.0f, large ? 10.0f : 7.0f, plotW / (float) n * 0.28f);
    // Level 1 is 0 dB and fills the scale, 0.5 is about -6 dB and reaches 87 %, and -48 dB or less
    // has no height.
    auto barHeight = [&] (double level) {
        return juce::jlimit (0.0f, 1.0f, (float) (decibels (level) + 48.0) / 48.0f) * barScale;
    };

    if (v.dry > 0.0)
        drawBar (g, xOf (0.0), barHeight (v.dry), true, dryColour, 0.0f);

    const double duckGain = std::pow (10.0, duckDb / 20.0);
    // The first repeat has passed the filters once; each later one takes the filters and the
    // feedback again. The start value and factor must match getNumSteps, or the axis no longer
    // fits the bars.
    double level = v.filterLoss * v.wet;
    for (int j = 1; j <= n && v.wet > 0.0; ++j)
    {
        const bool upward = ! (pingPong && j % 2 == 0);
        drawBar (g, xOf (j * v.delayMs), barHeight (level * duckGain), upward, accent, barHeight (level));
        level *= v.filterLoss * v.feedback;
        if (level < 0.001)
            break;
    }

    if (pingPong)
    {
        g.setColour (dimText);
        g.drawText ("L", juce::Rectangle<float> (plotW + left - 12.0f, top, 12.0f, 12.0f), juce::Justification::centredRight, false);
        g.drawText ("R", juce::Rectangle<float> (plotW + left - 12.0f, bottomY - 12.0f, 12.0f, 12.0f), juce::Justification::centredRight, false);
    }

    // Legend along the top edge.
    const float xl = width - (large ? 236.0f : 212.0f);
    const float swatchW = large ? 12.0f : 10.0f, textGap = large ? 17.0f : 14.0f;
    g.setColour (dryColour);
    g.fillRect (juce::Rectangle<float> (xl, 3.0f, swatchW, 2.0f));
    g.setColour (labelText);
    g.drawText ("Dry", juce::Rectangle<float> (xl + textGap, -1.0f, 40.0f, 12.0f), juce::Justification::centredLeft, false);

    const float xr = xl + (large ? 48.0f : 42.0f);
    g.setColour (accent);
    g.fillRect (juce::Rectangle<float> (xr, 3.0f, swatchW, 2.0f));
    g.setColour (labelText);
    g.drawText ("Repeats", juce::Rectangle<float> (xr + textGap, -1.0f, 60.0f, 12.0f), juce::Justification::centredLeft, false);

    const float xd = xr + (large ? 76.0f : 68.0f);
    const juce::Rectangle<float> swatch (xd, 0.0f, large ? 10.0f : 9.0f, large ? 9.0f : 8.0f);
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (swatch.getSmallestIntegerContainer());
        tolva::drawHatching (g, swatch.expanded (4.0f), 3.0f, dimText.withAlpha (0.6f));
    }
    g.setColour (outline);
    g.drawRect (swatch, 0.5f);
    g.setColour (labelText);
    const auto duckText = duckDb >= -0.5f ? juce::String ("Ducked") : "Ducked " + juce::String (-duckDb, 1) + " dB";
    g.drawText (duckText, juce::Rectangle<float> (xd + (large ? 15.0f : 13.0f), -1.0f, 100.0f, 12.0f), juce::Justification::centredLeft, false);
}

void EchoView::drawBar (juce::Graphics& g, float x, float h, bool upward, juce::Colour colour, float ghost) const
{
    // A rectangle needs its top edge: an upward bar starts its own height above the baseline, a
    // downward one starts at the centre line and hangs from it.
    auto topFor = [&] (float height) { return upward ? (pingPong ? centreY : bottomY) - height : centreY; };
    // The half-pixel margin leaves out the ghost when ducking hardly changes the height. The dry
    // bar passes 0 and so never gets one.
    if (ghost > h + 0.5f)
    {
        const juce::Rectangle<float> area (x - barWidth / 2.0f, topFor (ghost), barWidth, ghost);
        {
            juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (area.toNearestInt());
            tolva::drawHatching (g, area, large ? 5.0f : 4.0f, dimText.withAlpha (0.55f));
        }
        g.setColour (outline);
        g.drawRect (area, 0.5f);
    }
    const float t = topFor (h);
    g.setColour (colour.withAlpha (0.25f));
    g.fillRoundedRectangle (x - barWidth / 2.0f - 1.5f, t, barWidth + 3.0f, h, 2.0f);
    g.setColour (colour);
    g.fillRoundedRectangle (x - barWidth / 2.0f, t, barWidth, h, 1.5f);
}
