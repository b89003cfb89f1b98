// The level meter fed by the engine's measurers with synthetic level sequences:
// rise and fall per tick, peak hold and fall, the measurer's mode, several
// measurers, the channel bars and the scale each mode draws on.

#include "KitTesting.h"
#include "ui/kit/LevelMeter.h"

#include <cmath>

using kittest::ScopedSettings;

namespace
{
/** One block of a steady level (dB) on every channel of a measurer. */
void feed (engine::LevelMeasurer& m, float dB, int channels = 2)
{
    juce::AudioBuffer<float> block (channels, 64);
    // At -100 dB and below the gain is exactly zero, so feeding -100 means true silence. As the
    // block is constant, its peak and its RMS are the same, and one dB figure describes it in
    // either mode.
    const auto gain = dB <= -100.0f ? 0.0f : juce::Decibels::decibelsToGain (dB);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), gain, 64);
    m.processBuffer (block, 0, 64);
}

// The members are destroyed in reverse order, so the meter goes before the measurer it points to
// and before the settings store it reads.
struct Meter : public ::testing::Test
{
    Meter()
    {
        meter.stopTimer();      // ticks are driven by the test
        meter.setSource (&measurer);
    }

    /** One tick of the meter with a block of this level fed before it. */
    void tickWith (float dB)
    {
        // The block has to be in the measurer before the callback reads it; the other way round
        // each level would show one tick late.
        feed (measurer, dB);
        meter.timerCallback();
    }

    ScopedSettings store;
    engine::LevelMeasurer measurer;
    LevelMeter meter;
};
} // namespace

TEST_F (Meter, JumpsUpFromSilenceAndRisesSixtyFivePercentOfTheWayOtherwise)
{
    // From silence the level arrives whole in one tick, which lets the other tests set a starting
    // level with a single tickWith.
    tickWith (-6.0f);
    EXPECT_NEAR (meter.getLevelDb(), -6.0f, 1.0e-3f);

    // Falling from -6 to -30 dB takes 24 / 0.2 = 120 ticks even at the slowest fall setting, so
    // 300 are enough for the level to settle.
    for (int i = 0; i < 300; ++i)
        tickWith (-30.0f);
    ASSERT_NEAR (meter.getLevelDb(), -30.0f, 1.0e-3f);

    tickWith (-6.0f);
    // The way up is 24 dB, and 65% of it is 15.6, giving -14.4 dB.
    EXPECT_NEAR (meter.getLevelDb(), -30.0f + 24.0f * 0.65f, 1.0e-3f);
    tickWith (-6.0f);
    // Each tick leaves 35% of the remaining distance: 24 to 8.4 to 2.94 dB, so the level is now at
    // -8.94 dB.
    EXPECT_NEAR (meter.getLevelDb(), -6.0f - 24.0f * 0.35f * 0.35f, 1.0e-3f);
}

struct FallCase
{
    int setting;
    // Ticks for the 100 dB from 0 down to -100. At 60 ticks a second, 12 dB a second is 0.2 dB a
    // tick and 500 ticks; 24 gives 250, and 36 gives 166.7, so 167.
    int ticksToSilence;
};

class MeterFall : public Meter, public ::testing::WithParamInterface<FallCase> {};

TEST_P (MeterFall, FallsTwelveTwentyFourOrThirtySixDbASecond)
{
    store.set ("meter.fall", GetParam().setting);
    tickWith (0.0f);
    ASSERT_NEAR (meter.getLevelDb(), 0.0f, 1.0e-3f);

    int ticks = 0;
    // The limit ends the loop if the level never gets down to -100 dB; the count then fails the
    // check below.
    while (meter.getLevelDb() > -100.0f && ticks < 2000)
    {
        tickWith (-100.0f);
        ++ticks;
    }
    EXPECT_NEAR (ticks, GetParam().ticksToSilence, 1);
}

// Settings outside 0..2 count as the nearest end.
INSTANTIATE_TEST_SUITE_P (Settings, MeterFall,
                          ::testing::Values (FallCase { 0, 500 }, FallCase { 1, 250 }, FallCase { 2, 167 },
                                             FallCase { -3, 500 }, FallCase { 9, 167 }));

struct HoldCase
{
    int setting;
    int holdTicks;      // -1: held until clicked
};

class MeterPeakHold : public Meter, public ::testing::WithParamInterface<HoldCase> {};

TEST_P (MeterPeakHold, HoldsThePeakThenFallsPointFourDbATick)
{
    store.set ("ui.peakHold", GetParam().setting);
    // The fastest fall, 0.6 dB a tick, draws the level away from the peak at once, so a peak still
    // at -3 dB can only come from the hold.
    store.set ("meter.fall", 2);
    tickWith (-3.0f);
    ASSERT_NEAR (meter.getPeakDb(), -3.0f, 1.0e-3f);

    const auto hold = GetParam().holdTicks;
    // An endless hold cannot be waited out, so it is watched for 400 ticks, well past the longest
    // finite hold of 180.
    const int watched = hold < 0 ? 400 : hold;

    for (int i = 1; i <= watched; ++i)
    {
        tickWith (-100.0f);
        ASSERT_NEAR (meter.getPeakDb(), -3.0f, 1.0e-3f) << "tick " << i;
    }

    // The first tick after the hold: a finite hold now loses its first 0.4 dB, from -3 to -3.4.
    tickWith (-100.0f);

    if (hold < 0)
    {
        EXPECT_NEAR (meter.getPeakDb(), -3.0f, 1.0e-3f);
        // A press drops the held peak to the level, which has long since reached silence after
        // more than 400 silent ticks.
        meter.mouseDown (kittest::mouse (meter, { 2.0f, 2.0f }));
        EXPECT_EQ (meter.getPeakDb(), meter.getLevelDb());
    }
    else
    {
        EXPECT_NEAR (meter.getPeakDb(), -3.4f, 1.0e-3f);
        tickWith (-100.0f);
        EXPECT_NEAR (meter.getPeakDb(), -3.8f, 1.0e-3f);
    }
}

// At 60 ticks a second the holds are one and three seconds. An unknown setting such as 7 acts like
// 1, unlike the fall setting, which goes to the nearest end.
INSTANTIATE_TEST_SUITE_P (Settings, MeterPeakHold,
                          ::testing::Values (HoldCase { 1, 60 }, HoldCase { 2, 180 }, HoldCase { 3, -1 },
                                             HoldCase { 7, 60 }));

TEST_F (Meter, WithoutHoldThePeakIsTheLevel)
{
    store.set ("ui.peakHold", 0);
    tickWith (-3.0f);
    for (int i = 0; i < 10; ++i)
    {
        tickWith (-100.0f);
        // Compared exactly on every tick of the fall: without a hold the peak must not lag behind
        // the level at all.
        EXPECT_EQ (meter.getPeakDb(), meter.getLevelDb());
    }
}

TEST_F (Meter, SetsItsMeasurerToPeakOrRmsButLeavesSumDifferenceAlone)
{
    store.set ("meter.mode", 1);
    // The setting reaches the measurer on the meter's tick, so each change needs a callback before
    // the mode is read.
    meter.timerCallback();
    EXPECT_EQ (measurer.getMode(), engine::LevelMeasurer::Mode::RMS);

    store.set ("meter.mode", 0);
    meter.timerCallback();
    EXPECT_EQ (measurer.getMode(), engine::LevelMeasurer::Mode::peak);

    // The setting below asks for RMS, yet sumDiff has to survive the tick.
    measurer.setMode (engine::LevelMeasurer::Mode::sumDiff);
    store.set ("meter.mode", 1);
    meter.timerCallback();
    EXPECT_EQ (measurer.getMode(), engine::LevelMeasurer::Mode::sumDiff);

    // The input meter's red scheme leaves the measurer as its owner set it.
    measurer.setMode (engine::LevelMeasurer::Mode::peak);
    // meter.mode is still 1 here, so a meter without the red scheme would switch the measurer to
    // RMS on this tick.
    meter.redScheme = true;
    meter.timerCallback();
    EXPECT_EQ (measurer.getMode(), engine::LevelMeasurer::Mode::peak);
}

TEST_F (Meter, ChannelBarsFollowEachChannelAndTheirPeaksFallWithoutHold)
{
    meter.setChannelCount (6);
    juce::AudioBuffer<float> block (6, 64);
    for (int ch = 0; ch < 6; ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), juce::Decibels::decibelsToGain (-6.0f * (float) (ch + 1)), 64);
    // The channels differ, from -6 dB down to -36 dB in steps of 6, so a bar that read the wrong
    // channel would be off by at least 6 dB.
    measurer.processBuffer (block, 0, 64);
    meter.timerCallback();

    for (int ch = 0; ch < 6; ++ch)
    {
        EXPECT_NEAR (meter.getChannelLevelDb (ch), -6.0f * (float) (ch + 1), 1.0e-3f) << ch;
        EXPECT_NEAR (meter.getChannelPeakDb (ch), -6.0f * (float) (ch + 1), 1.0e-3f) << ch;
    }
    EXPECT_NEAR (meter.getLevelDb(), -6.0f, 1.0e-3f);     // the loudest channel

    // tickWith feeds two channels, and channel 0, checked below, is one of them. Its peak has
    // dropped by 0.4 dB after two ticks, where the shortest hold of the main peak would last 60.
    tickWith (-100.0f);
    tickWith (-100.0f);
    EXPECT_NEAR (meter.getChannelPeakDb (0), -6.4f, 1.0e-3f);
}

TEST (LevelMeterChannels, CombinedBarBelowThreeChannelsAtMostEight)
{
    LevelMeter meter;
    // A count of 0 stands for the single combined bar; 12 is cut to 8.
    for (auto [asked, shown] : { std::pair { 1, 0 }, { 2, 0 }, { 3, 3 }, { 6, 6 }, { 8, 8 }, { 12, 8 } })
    {
        meter.setChannelCount (asked);
        EXPECT_EQ (meter.getChannelCount(), shown) << asked;
    }
}

TEST (LevelMeterSources, TheProviderIsAskedOnTheFirstTickAndEveryFifteenAfter)
{
    ScopedSettings store;
    engine::LevelMeasurer a, b;
    LevelMeter meter;
    meter.stopTimer();

    int asked = 0;
    meter.sourcesProvider = [&] { ++asked; return std::vector<engine::LevelMeasurer*> { &a, &b }; };

    meter.timerCallback();
    EXPECT_EQ (asked, 1);
    // With the first call these make 15 ticks and one question; the sixteenth tick asks again.
    for (int i = 0; i < 14; ++i)
        meter.timerCallback();
    EXPECT_EQ (asked, 1);
    meter.timerCallback();
    EXPECT_EQ (asked, 2);

    // The loudest channel of any followed measurer is shown.
    feed (a, -20.0f);
    feed (b, -9.0f);
    // This tick falls between two questions, so it works with the list from the last one. The
    // level was silent before, so -9 dB shows at once without the 65% rise.
    meter.timerCallback();
    EXPECT_NEAR (meter.getLevelDb(), -9.0f, 1.0e-3f);
}

TEST (LevelMeterSources, AMeasurerCalledGoneIsNotReadAgain)
{
    ScopedSettings store;
    engine::LevelMeasurer a, b;
    LevelMeter meter;
    meter.stopTimer();
    meter.setSources ({ &a, &b });

    // The callback only compares this pointer, as it would have to for a measurer that no longer
    // exists.
    const engine::LevelMeasurer* gone = &b;
    meter.isSourceAlive = [&] (const engine::LevelMeasurer* m) { return m != gone; };
    feed (a, -20.0f);
    // The measurer called gone is the louder one, so reading it would show as -3 dB instead of
    // -20.
    feed (b, -3.0f);
    meter.timerCallback();
    EXPECT_NEAR (meter.getLevelDb(), -20.0f, 1.0e-3f);

    // The callback refers to the local gone, which is destroyed before the meter, so it is taken
    // out while both still exist.
    meter.isSourceAlive = nullptr;
    meter.setSources ({});
}

struct ScaleCase
{
    int offset;
    float dB, position;
};

class MeterScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P (MeterScale, PutsLevelsWhereTheModesScaleSays)
{
    EXPECT_NEAR (LevelMeter::positionOfDb (GetParam().dB, GetParam().offset), GetParam().position, 1.0e-3f)
        << GetParam().offset << " " << GetParam().dB;
}

// With an offset the scale is linear over 60 dB: position = (dB - offset + 60) / 60, limited to
// 0..1. For offset 14 and 0 dB that is 46 / 60; for offset 12 and 30 dB it is 78 / 60, cut to 1.
// Offset 0 is not linear: -12 dB is already halfway.
INSTANTIATE_TEST_SUITE_P (Modes, MeterScale,
                          ::testing::Values (ScaleCase { 0, -12.0f, 0.5f },       // peak: the fader's law
                                             ScaleCase { 0, 0.0f, 0.8127f },
                                             ScaleCase { 0, -60.0f, 0.0f },
                                             ScaleCase { 0, 6.0f, 1.0f },
                                             ScaleCase { 20, 0.0f, 2.0f / 3.0f },  // K-20 at -20 dBFS (a = level + 20)
                                             ScaleCase { 20, -60.0f, 0.0f },
                                             ScaleCase { 14, 0.0f, 46.0f / 60.0f },
                                             ScaleCase { 12, 0.0f, 48.0f / 60.0f },
                                             ScaleCase { 12, 30.0f, 1.0f }));

TEST (LevelMeterScale, TheOffsetFollowsTheModeExceptInRed)
{
    ScopedSettings store;
    LevelMeter meter;
    // Modes 0 and 1 have no offset, and neither has the unknown mode 9. No tick is run between
    // setting and reading, so the offset has to come from the setting as it stands at the call.
    for (auto [mode, offset] : { std::pair { 0, 0 }, { 1, 0 }, { 2, 20 }, { 3, 14 }, { 4, 12 }, { 9, 0 } })
    {
        store.set ("meter.mode", mode);
        EXPECT_EQ (meter.getScaleOffset(), offset) << mode;
    }
    // A mode whose offset would be 20, so the 0 below can only come from the red scheme.
    store.set ("meter.mode", 2);
    meter.redScheme = true;
    EXPECT_EQ (meter.getScaleOffset(), 0);
}
