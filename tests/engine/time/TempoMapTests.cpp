#include "engine/time/TempoMap.h"
#include "tests/support/AudioThreadGuard.h"

#include <gtest/gtest.h>

using engine::TempoMap;

namespace
{
/** Seconds from beat 0 to `beat` by summing 60 / bpm over small steps: the
    definition of the map's time, with the tempo given per beat. */
template <typename BpmAtBeat>
double integratedSeconds (double beat, BpmAtBeat&& bpmAt)
{
    constexpr int steps = 200000;
    const double h = beat / steps;
    double seconds = 0.0;

    for (int i = 0; i < steps; ++i)
        seconds += h * 60.0 / bpmAt ((i + 0.5) * h);   // midpoint rule

    return seconds;
}
} // namespace

TEST (TempoMap, JumpsAndRampsAgreeWithTheirDefinition)
{
    // 100 BPM for 8 beats, a ramp from 100 down to 90 over 16 beats, then 90;
    // given out of order.
    const TempoMap map ({ { 8.0, 100.0, 1.0f }, { 24.0, 90.0, 0.0f }, { 0.0, 100.0, 0.0f } }, {});
    auto reference = [] (double b)
    {
        if (b < 8.0)  return 100.0;
        if (b < 24.0) return 100.0 + (b - 8.0) * (90.0 - 100.0) / 16.0;
        return 90.0;
    };

    for (double beat : { 0.0, 3.5, 8.0, 12.25, 20.0, 24.0, 31.0 })
    {
        const auto expected = integratedSeconds (beat, reference);
        EXPECT_NEAR (map.toTime (beat), expected, 1.0e-6) << beat;
        EXPECT_NEAR (map.toBeats (expected), beat, 1.0e-6) << beat;
        EXPECT_NEAR (map.getBpmAtBeat (beat), reference (beat), 1.0e-9) << beat;
    }

    // Before beat 0 the first tempo holds.
    EXPECT_NEAR (map.toTime (-2.0), -1.2, 1.0e-12);
}

TEST (TempoMap, PointsItCannotPlayAsTheyAreAreMadePlayable)
{
    struct Case { const char* what; double bpm; double plays; };
    const Case cases[] = {
        { "not a number", std::nan (""), 120.0 },
        { "infinite", std::numeric_limits<double>::infinity(), 120.0 },
        { "negative", -60.0, 120.0 },
        { "zero", 0.0, 120.0 },
        { "too fast", 5000.0, TempoMap::fastestBpm },
        { "below one", 0.25, 1.0 },
        { "ordinary", 90.0, 90.0 },
    };

    for (const auto& c : cases)
    {
        // The only point says beat 4: the first point starts at 0 whatever it says.
        const TempoMap map ({ { 4.0, c.bpm, 0.0f } }, { { 3.0, 0, 0 } });
        EXPECT_DOUBLE_EQ (map.getBpmAtBeat (0.0), c.plays) << c.what;
        EXPECT_NEAR (map.toTime (c.plays / 60.0), 1.0, 1.0e-12) << c.what;
        EXPECT_EQ (map.getTimeSigAtBeat (0.0).numerator, 1) << c.what;
        EXPECT_EQ (map.toBarsAndBeats (map.toTime (9.0)).bars, 2) << c.what;   // 1/1: four beats a bar
    }
}

TEST (TempoMap, ASignatureInsideABarStartsTheNextBar)
{
    // 4/4 from 0, 3/4 asked for at beat 6 (inside bar 1): bar 2 starts there.
    const TempoMap map ({ { 0.0, 60.0, 0.0f } }, { { 6.0, 3, 4 }, { 0.0, 4, 4 } });
    struct Case { double seconds; int bars; double beats; };
    const Case cases[] = { { 0.0, 0, 0.0 }, { 5.5, 1, 1.5 }, { 6.0, 2, 0.0 }, { 9.0, 3, 0.0 }, { 10.5, 3, 1.5 } };

    for (const auto& c : cases)
    {
        const auto bb = map.toBarsAndBeats (c.seconds);
        EXPECT_EQ (bb.bars, c.bars) << c.seconds;
        EXPECT_NEAR (bb.beats, c.beats, 1.0e-9) << c.seconds;
        EXPECT_NEAR (map.toTime (bb), c.seconds, 1.0e-9) << c.seconds;
    }

    ASSERT_EQ (map.getTimeSigSections().size(), 2u);
    EXPECT_EQ (map.getTimeSigSections()[1].startBar, 2);
}

TEST (TempoMap, ACopyConvertsOnTheAudioThreadWithoutTouchingTheHeap)
{
    const TempoMap source ({ { 0.0, 120.0, 1.0f }, { 16.0, 80.0, 0.0f } }, { { 0.0, 7, 8 } });
    const auto copy = source;
    double sum = 0.0;
    {
        audiothreadguard::AudioThreadScope audioThread;
        for (int i = 0; i < 100; ++i)
        {
            sum += copy.toTime (copy.toBeats (i * 0.1));
            sum += copy.toBarsAndBeats (i * 0.1).beats + copy.getBpmAtTime (i * 0.1);
            sum += copy.getTimeSigAtBeat (i).denominator;
        }
    }
    EXPECT_EQ (audiothreadguard::getCounts().total(), 0) << audiothreadguard::describeFirstViolation();
    EXPECT_NEAR (copy.toTime (copy.toBeats (3.3)), 3.3, 1.0e-9);
    EXPECT_GT (sum, 0.0);
}
