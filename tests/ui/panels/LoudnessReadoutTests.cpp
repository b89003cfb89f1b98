// The loudness panel's judgement of a reading against a target, its number
// texts, the level bars' scale and their ballistics.

#include "ui/panels/LoudnessReadout.h"

#include <gtest/gtest.h>

using namespace LoudnessReadout;

namespace
{
/** A meter showing the two integrated readings (never fed). */
struct Reading : LoudnessMeter
{
    // The readings belong to the base class, so they are assigned in the body; an initialiser list
    // can't name inherited members.
    Reading (double gated, double ungated)
    {
        integrated = gated;
        integratedUngated = ungated;
    }
};
} // namespace

TEST (LoudnessReadout, JudgesTheReadingTheTargetCallsFor)
{
    // The gated and ungated readings lie 5 LU apart, so a judgement made from the wrong one gives
    // a different value.
    const Reading master (-20.0, -25.0);
    const Reading dialogue (-27.4, -30.0);
    const Reading empty (LoudnessMeter::empty, LoudnessMeter::empty);

    // A null dialogue means no dialogue track is chosen. The wide flag goes to judge() and also
    // picks which status text is compared.
    struct Case
    {
        const char* name; int preset; const LoudnessMeter* master; const LoudnessMeter* dialogue; bool playing, wide;
        double value; Verdict verdict; const char* label; const char* status;
    };
    // Status figures are the distance from the target: -20 against -23 is 3.0 LU too loud. With
    // preset 3 the ungated -25 is 1 LU under -24 and passes, while the gated -20 would be 4 over,
    // outside the tolerance of 2.
    const Case cases[] {
        { "EBU too loud", 0, &master, nullptr, true, true, -20.0, Verdict::tooLoud, "Integrated", "Too loud by 3.0 LU (target -23)" },
        { "Spotify too quiet", 4, &master, nullptr, true, true, -20.0, Verdict::tooQuiet, "Integrated", "Too quiet by 6.0 LU (target -14)" },
        { "Netflix without a dialogue track judges the master", 2, &master, nullptr, true, true, -20.0, Verdict::tooLoud, "Integrated", "Too loud by 7.0 LU (target -27)" },
        { "Netflix with one judges the dialogue", 2, &master, &dialogue, true, true, -27.4, Verdict::onTarget, "Dialogue (anchor)", "On target (-27 \xc2\xb1" "2)" },
        { "an ungated target, wide", 3, &master, nullptr, true, true, -25.0, Verdict::onTarget, "Integrated, ungated (BS.1770-1)", "On target (-24 \xc2\xb1" "2)" },
        { "an ungated target, narrow", 3, &master, nullptr, true, false, -25.0, Verdict::onTarget, "Integrated, ungated", "On target" },
        { "nothing measured, stopped", 0, &empty, nullptr, false, true, LoudnessMeter::empty, Verdict::waiting, "Integrated", "Play to measure" },
        { "nothing measured, playing", 0, &empty, nullptr, true, true, LoudnessMeter::empty, Verdict::waiting, "Integrated", "Measuring..." },
    };
    for (const auto& c : cases)
    {
        const auto j = judge (LoudnessTarget::preset (c.preset), *c.master, c.dialogue, c.playing, c.wide);
        // Compared exactly, since the judged value is the meter's reading passed on unrounded,
        // even when it is the empty one.
        EXPECT_EQ (j.value, c.value) << c.name;
        EXPECT_EQ (j.verdict, c.verdict) << c.name;
        EXPECT_EQ (j.label, juce::String (c.label)) << c.name;
        // The plus-minus sign is two UTF-8 bytes, so the text needs fromUTF8. In the table its
        // literal is split before the 2, which would otherwise be read as another hex digit of the
        // escape.
        EXPECT_EQ (c.wide ? j.status : j.shortStatus, juce::String::fromUTF8 (c.status)) << c.name;
    }
}

TEST (LoudnessReadout, AValueExactlyAtTheToleranceIsOnTarget)
{
    // EBU: -23 +-0.5; both edges on target, just beyond them off.
    struct Case { double value; Verdict verdict; };
    for (auto c : { Case { -22.5, Verdict::onTarget }, Case { -23.5, Verdict::onTarget },
                    Case { -22.49, Verdict::tooLoud }, Case { -23.51, Verdict::tooQuiet } })
    {
        // Both readings are the same, so gating can't affect the result. -22.5, -23.5 and the 0.5
        // tolerance are exact in binary, so the edges don't depend on rounding.
        const auto j = judge (LoudnessTarget::preset (0), Reading (c.value, c.value), nullptr, true, true);
        EXPECT_EQ (j.verdict, c.verdict) << c.value;
    }
}

TEST (LoudnessReadout, NumbersReadAsThePanelWritesThem)
{
    EXPECT_EQ (formatLoudness (-23.04), "-23.0");
    // A reading this low is shown as a dash instead of a number.
    EXPECT_EQ (formatLoudness (-199.0), juce::String::fromUTF8 ("\xe2\x80\x94"));
    EXPECT_EQ (formatTarget (-23.0), "-23");
    EXPECT_EQ (formatTolerance (0.5), "0.5");
    EXPECT_EQ (formatTolerance (2.0), "2");

    // Seconds are rounded before they are split into fields, so 59.6 becomes 0:01:00 and not
    // 0:00:60. Hours aren't padded: 3725 is 1 hour, 2 minutes and 5 seconds.
    struct Case { double seconds; const char* text; };
    for (auto c : { Case { 0.0, "0:00:00" }, Case { 7.4, "0:00:07" }, Case { 59.6, "0:01:00" },
                    Case { 3725.0, "1:02:05" }, Case { 36000.0, "10:00:00" } })
        EXPECT_EQ (formatDuration (c.seconds), c.text) << c.seconds;
}

TEST (LoudnessReadout, TheBarScaleIsPiecewiseLinearThroughItsPoints)
{
    // The fraction runs downwards from 0 at 0 dB to 1 at -60 dB, and values beyond either end are
    // clamped. -25 lies halfway between -20 and -30, so it gives (0.42 + 0.59) / 2 = 0.505.
    struct Case { double dB; float fraction; };
    for (auto c : { Case { 6.0, 0.0f }, Case { 0.0, 0.0f }, Case { -10.0, 0.21f }, Case { -20.0, 0.42f },
                    Case { -25.0, 0.505f }, Case { -30.0, 0.59f }, Case { -40.0, 0.75f }, Case { -50.0, 0.88f },
                    Case { -60.0, 1.0f }, Case { -90.0, 1.0f } })
        EXPECT_NEAR (meterFraction (c.dB), c.fraction, 1e-5f) << c.dB;
}

TEST (LoudnessReadout, BarsRiseAtOnceFallAtTheirRatesAndThePeakHoldWaitsASecondAndAHalf)
{
    // One Bars carries its state through the whole test, so each advance() counts as a tick and
    // none can be added or moved without shifting the hold's timing.
    Bars b;
    advance (b, -20.0, -6.0);
    EXPECT_EQ (b.rms, -20.0);
    EXPECT_EQ (b.peak, -6.0);
    EXPECT_EQ (b.hold, -6.0);

    // Silence from here: the bars fall at 0.7 and 0.9 dB per tick.
    advance (b, -100.0, -100.0);
    EXPECT_NEAR (b.rms, -20.7, 1e-9);
    EXPECT_NEAR (b.peak, -6.9, 1e-9);

    // Set on tick 1, the hold stays for the 45 ticks after it (to tick 46), then
    // falls 0.6 dB a tick.
    for (int tick = 3; tick <= 45; ++tick)
        advance (b, -100.0, -100.0);
    // Two calls before the loop and 43 in it make 45 ticks.
    EXPECT_EQ (b.hold, -6.0);
    advance (b, -100.0, -100.0); // tick 46
    EXPECT_EQ (b.hold, -6.0);
    // Tick 47 is the first to lower the hold, from -6.0 to -6.6.
    advance (b, -100.0, -100.0);
    EXPECT_NEAR (b.hold, -6.6, 1e-9);
    advance (b, -100.0, -100.0);
    EXPECT_NEAR (b.hold, -7.2, 1e-9);

    // A new peak above the hold takes it at once; empty readings count as -100.
    advance (b, -199.0, -3.0);
    EXPECT_EQ (b.hold, -3.0);
    // The hold is the slowest to reach the floor: 45 ticks of waiting, then 97 dB at 0.6 a tick,
    // about 162 more. 400 ticks cover that, and the exact comparisons show that input of -300
    // takes nothing below -100.
    for (int tick = 0; tick < 400; ++tick)
        advance (b, -300.0, -300.0);
    EXPECT_EQ (b.rms, -100.0);
    EXPECT_EQ (b.peak, -100.0);
    EXPECT_EQ (b.hold, -100.0);
}
