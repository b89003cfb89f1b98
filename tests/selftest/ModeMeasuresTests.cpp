// What the instrument modes decide on their own, apart from the program: the
// pitch by sign changes of the multi-output renders, the note lists and the
// big timeline's clip places of the hooks, and the live guitars verdict.

#include "selftest/modes/GuitarsLiveTest.h"
#include "selftest/modes/InstrumentHooks.h"
#include "selftest/modes/MultiOutTests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
std::vector<float> sine (double hz, int frames, double rate = 48000.0)
{
    std::vector<float> s ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        s[(size_t) i] = (float) std::sin (2.0 * 3.14159265358979 * hz * (i + 0.25) / rate);
    return s;
}
} // namespace

TEST (MultiOutMeasures, PitchIsHalfTheSignChangesOfTheSecondAfterTheFirstTenth)
{
    struct Case { double hz; int frames; int low, high; };
    const Case cases[] { { 440.0, 57600, 439, 441 }, { 880.0, 57600, 879, 881 }, { 200.0, 57600, 199, 201 },
                         // Only the window counts: a longer file measures the same.
                         { 660.0, 96000, 659, 661 },
                         // A file ending inside the window: half a second of 440 Hz gives about 176.
                         { 440.0, 24000, 175, 177 },
                         // Shorter than 0.1 s and two frames: nothing to count.
                         { 440.0, 4801, 0, 0 } };
    for (const auto& c : cases)
    {
        const auto s = sine (c.hz, c.frames);
        const int hz = SelfTest::signChangePitch (s.data(), (int) s.size());
        EXPECT_GE (hz, c.low) << c.hz << " Hz, " << c.frames << " frames";
        EXPECT_LE (hz, c.high) << c.hz << " Hz, " << c.frames << " frames";
    }
    // A tone 10 Hz off is told from the one wanted (the checks allow less than 10).
    const auto off = sine (430.0, 57600);
    EXPECT_GE (std::abs (SelfTest::signChangePitch (off.data(), (int) off.size()) - 440), 10);
}

TEST (InstrumentHooks, NoteListsTakeNumbersFrom0To127SplitAtCommas)
{
    EXPECT_EQ (SelfTest::noteList ("60,64,67"), (std::vector<int> { 60, 64, 67 }));
    EXPECT_EQ (SelfTest::noteList (" 36 , 38"), (std::vector<int> { 36, 38 }));
    EXPECT_EQ (SelfTest::noteList ("0,127,128,-1,x,"), (std::vector<int> { 0, 127 }));
    EXPECT_TRUE (SelfTest::noteList ("").empty());
}

TEST (InstrumentHooks, TheBigTimelinesClipsGoRoundTheTracksInRowsAndTheFilesInTurn)
{
    // 24 clips over 5 files: two rows of twelve, 0.7 s apart.
    for (int i = 0; i < 24; ++i)
    {
        const auto place = SelfTest::bigClipPlace (i, 5);
        EXPECT_EQ (place.file, i % 5) << i;
        EXPECT_EQ (place.track, i % 12) << i;
        EXPECT_DOUBLE_EQ (place.start, i < 12 ? 3600.0 : 3600.7) << i;
    }
}

TEST (GuitarsLive, OnlyAPickAHammerASlideAndAPickPass)
{
    EXPECT_TRUE (SelfTest::guitarsLiveStartsPass ({ 0, 1, 2, 0 }));
    // A slide taken for a pick, a missing start, an extra start.
    EXPECT_FALSE (SelfTest::guitarsLiveStartsPass ({ 0, 1, 0, 0 }));
    EXPECT_FALSE (SelfTest::guitarsLiveStartsPass ({ 0, 1, 2 }));
    EXPECT_FALSE (SelfTest::guitarsLiveStartsPass ({ 0, 1, 2, 0, 0 }));
    EXPECT_FALSE (SelfTest::guitarsLiveStartsPass ({}));
}
