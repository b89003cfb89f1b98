#include "ui/kit/TimelineGrid.h"

#include <cfenv>
#include <cmath>

namespace TimelineGrid
{
namespace
{
constexpr double epsilon = 1.0e-9;

bool usable (double step, double beatsPerBar, const BeatView& view)
{
    return std::isfinite (step) && step > 0.0 && std::isfinite (beatsPerBar) && beatsPerBar > 0.0
        && std::isfinite (view.firstBeat) && std::isfinite (view.lastBeat);
}

void line (juce::Graphics& g, float x, float top, float height)
{
    g.fillRect (juce::Rectangle<float> ((float) juce::roundToInt (x), top, 1.0f, height));
}

// Walks the positions of a step shorter than a bar: bar by bar from the one
// holding the first visible beat, and inside each bar from the first position
// at or before that beat. Calls visit (bar index, offset in beats).
template <typename Visit>
void walkInsideBars (const BeatView& view, double beatsPerBar, double step, Visit&& visit)
{
    const auto start = view.firstBeat, end = view.lastBeat;
    for (auto n = std::floor (start / beatsPerBar); n * beatsPerBar <= end; n += 1.0)
    {
        const auto barStart = n * beatsPerBar;
        auto offset = start > barStart ? std::floor ((start - barStart) / step) * step : 0.0;
        for (; offset < beatsPerBar - epsilon && barStart + offset <= end; offset += step)
        {
            visit (n, offset);
            if (offset + step == offset)
                break;
        }
        if (n + 1.0 == n) // past the precision of a double: nothing would advance
            break;
    }
}

// Walks the positions of a step of a bar or more: every d-th bar, d = step in
// bars. Calls visit (bar index f, which may hold a fraction when d does).
template <typename Visit>
void walkBars (const BeatView& view, double beatsPerBar, double step, Visit&& visit)
{
    const auto d = step / beatsPerBar;
    for (auto f = std::floor (view.firstBeat / beatsPerBar / d) * d; f * beatsPerBar <= view.lastBeat; f += d)
    {
        visit (f);
        if (f + d == f) // a step lost in the position's precision would never advance
            break;
    }
}

bool highlighted (double bar, double highlightBars)
{
    return highlightBars > 0.0 ? std::fmod (bar, highlightBars) < 0.5 : false;
}
} // namespace

void paintBarGrid (juce::Graphics& g, juce::Rectangle<int> lanes, const BeatView& view, double beatsPerBar,
                   double step, double highlightBars)
{
    if (! usable (step, beatsPerBar, view))
        return;
    const auto top = (float) lanes.getY(), height = (float) lanes.getHeight();

    if (step >= beatsPerBar)
    {
        walkBars (view, beatsPerBar, step, [&] (double f)
        {
            g.setColour (highlighted (std::floor (f), highlightBars) ? highlightedBarLine : barLine);
            line (g, view.beatToX (f * beatsPerBar), top, height);
        });
        return;
    }

    walkInsideBars (view, beatsPerBar, step, [&] (double n, double offset)
    {
        if (offset <= epsilon)
            g.setColour (highlighted (n, highlightBars) ? highlightedBarLine : barLine);
        else
            g.setColour (std::abs (offset - std::round (offset)) <= epsilon ? beatLine : subdivisionLine);
        line (g, view.beatToX (n * beatsPerBar + offset), top, height);
    });
}

juce::String rulerLabel (int barIndex, double offset, double step)
{
    juce::String label (barIndex + 1);
    if (offset <= epsilon)
        return label;
    const auto wholeBeat = std::floor (offset + epsilon);
    label << "." << (int) wholeBeat + 1;

    const auto fraction = offset - wholeBeat;
    if (fraction <= epsilon)
        return label;
    // Digits enough for the step and one more (the smallest whole number not
    // below -log10(step), taken a hair generously so 0.01 counts as 2, plus 1).
    const auto needed = std::ceil (-std::log10 (step) - epsilon);
    const auto digits = needed < 1.0 ? 2 : juce::jmin ((int) needed + 1, 9);
    const auto scaled = fraction * std::pow (10.0, digits);
    const auto previousRounding = std::fegetround();
    std::fesetround (FE_TONEAREST); // halves to even
    const auto value = (long long) std::nearbyint (scaled);
    std::fesetround (previousRounding);
    label << "." << juce::String (value).paddedLeft ('0', digits);
    return label;
}

void paintRulerMarks (juce::Graphics& g, juce::Rectangle<int> band, const BeatView& view, double beatsPerBar,
                      double step, const BarLabelPainter& barLabel)
{
    if (! usable (step, beatsPerBar, view))
        return;

    if (step >= beatsPerBar)
    {
        if (barLabel)
            walkBars (view, beatsPerBar, step, [&] (double f) { barLabel (g, f * beatsPerBar, f); });
        return;
    }

    const auto muted = juce::Colour (0xff6e6e7c);
    walkInsideBars (view, beatsPerBar, step, [&] (double n, double offset)
    {
        const auto x = (float) juce::roundToInt (view.beatToX (n * beatsPerBar + offset));
        const auto barStart = offset <= epsilon;
        const auto bar = (int) n;
        if (barStart)
            g.setColour (bar % 4 == 0 ? juce::Colour (0xffa2a2ac) : muted);
        else
            g.setColour (muted.withAlpha (0.8f));
        g.drawText (rulerLabel (bar, offset, step), juce::Rectangle<float> (x + 4.0f, (float) band.getY(), 120.0f, 25.0f),
                    juce::Justification::centredLeft, true);

        const auto tick = barStart ? 8.0f : 5.0f;
        g.setColour (muted.withAlpha (0.6f));
        g.fillRect (juce::Rectangle<float> (x, (float) band.getBottom() - tick, 1.0f, tick));
    });
}
} // namespace TimelineGrid
