/*
 * Turns raw meter readings into what a loudness display needs: one judged value with its verdict
 * and wording, number texts, and the scale and motion of level bars. No state is kept here between
 * calls; a Bars value belongs to the caller, who hands it back to advance on each tick. The
 * judgement, the number text and the bars share isEmpty as the test for a missing reading.
 */
#include "ui/panels/LoudnessReadout.h"

#include <cmath>

namespace LoudnessReadout
{
namespace
{
    const juce::Colour dim { 0xff6e6e7c };
    const juce::Colour onTargetColour { 0xffe8b84a };
    const juce::Colour tooLoudColour { 0xffe0594b };
    const juce::Colour tooQuietColour { 0xffe6e6ea };

    const juce::String emptyText = juce::String::fromUTF8 ("\xe2\x80\x94");
    const juce::String plusMinus = juce::String::fromUTF8 ("\xc2\xb1");
}

bool isEmpty (double value) noexcept
{
    // Written as a negated comparison so that NaN counts as empty too.
    return ! (value > -199.0);
}

Judgement judge (const LoudnessTarget& target, const LoudnessMeter& master, const LoudnessMeter* dialogue,
                 bool playing, bool wide)
{
    Judgement j;
    // A dialogue meter that exists but is still empty gives "waiting"; the master doesn't stand in
    // for it.
    if (target.dialogueGated && dialogue != nullptr)
    {
        j.value = dialogue->integrated;
        j.label = "Dialogue (anchor)";
    }
    else if (target.gated)
    {
        j.value = master.integrated;
        j.label = "Integrated";
    }
    else
    {
        j.value = master.integratedUngated;
        j.label = wide ? "Integrated, ungated (BS.1770-1)" : "Integrated, ungated";
    }

    if (isEmpty (j.value))
    {
        j.verdict = Verdict::waiting;
        j.colour = dim;
        j.status = j.shortStatus = playing ? "Measuring..." : "Play to measure";
        return j;
    }

    j.difference = j.value - target.targetLoudness;
    const auto targetText = formatTarget (target.targetLoudness);
    const auto by = juce::String (std::abs (j.difference), 1);
    // With target -23 and tolerance 0.5, -22.5 is on target and -22.4 is "Too loud by 0.6 LU". The
    // 1e-9 absorbs rounding at the edge.
    if (std::abs (j.difference) <= target.tolerance + 1e-9)
    {
        j.verdict = Verdict::onTarget;
        j.colour = onTargetColour;
        j.status = "On target (" + targetText + " " + plusMinus + formatTolerance (target.tolerance) + ")";
        j.shortStatus = "On target";
    }
    else
    {
        const bool loud = j.difference > 0.0;
        j.verdict = loud ? Verdict::tooLoud : Verdict::tooQuiet;
        j.colour = loud ? tooLoudColour : tooQuietColour;
        const juce::String lead = loud ? "Too loud by " : "Too quiet by ";
        j.status = lead + by + " LU (target " + targetText + ")";
        j.shortStatus = lead + by + " LU";
    }
    return j;
}

juce::String formatLoudness (double value)
{
    return isEmpty (value) ? emptyText : juce::String (value, 1);
}

juce::String formatTarget (double target)
{
    return juce::String ((int) std::lround (target));
}

juce::String formatTolerance (double tolerance)
{
    return tolerance < 1.0 ? juce::String (tolerance, 1) : juce::String ((int) std::lround (tolerance));
}

juce::String formatDuration (double seconds)
{
    // Rounded before the split, so 59.6 s gives 0:01:00 and not 0:00:60.
    const auto total = (long long) std::llround (std::max (0.0, seconds));
    const auto h = total / 3600, m = (total / 60) % 60, s = total % 60;
    return juce::String (h) + ":" + juce::String (m).paddedLeft ('0', 2) + ":" + juce::String (s).paddedLeft ('0', 2);
}

float meterFraction (double dB) noexcept
{
    struct Point { double dB; float fraction; };
    // Must run from loud to quiet, as the search takes the first point at or below the level. For
    // -25 dB that is -30: 0.42 + 5/10 * 0.17 = 0.505.
    static constexpr Point points[] { { 0.0, 0.0f }, { -20.0, 0.42f }, { -30.0, 0.59f }, { -40.0, 0.75f },
                                      { -50.0, 0.88f }, { -60.0, 1.0f } };
    if (! (dB < 0.0))
        return 0.0f;
    for (size_t i = 1; i < std::size (points); ++i)
        if (dB >= points[i].dB)
        {
            const auto& a = points[i - 1];
            const auto& b = points[i];
            return a.fraction + (float) ((a.dB - dB) / (a.dB - b.dB)) * (b.fraction - a.fraction);
        }
    return 1.0f;
}

void advance (Bars& bars, double newRmsDb, double newPeakDb) noexcept
{
    // The isEmpty test also catches NaN, which std::max would let through.
    auto floorAt100 = [] (double v) { return isEmpty (v) ? -100.0 : std::max (v, -100.0); };
    newRmsDb = floorAt100 (newRmsDb);
    newPeakDb = floorAt100 (newPeakDb);

    bars.rms = newRmsDb > bars.rms ? newRmsDb : std::max (bars.rms - rmsFallDb, newRmsDb);
    bars.peak = newPeakDb > bars.peak ? newPeakDb : std::max (bars.peak - peakFallDb, newPeakDb);

    // A steady peak equals the hold line, so it renews the count on each tick.
    if (bars.peak >= bars.hold)
    {
        bars.hold = bars.peak;
        bars.holdTicks = holdTicks;
    }
    else if (bars.holdTicks > 0)
    {
        --bars.holdTicks;
    }
    else
    {
        // A step past the peak bar is put right by the next tick.
        bars.hold = std::max (bars.hold - holdFallDb, -100.0);
    }
}
} // namespace LoudnessReadout
