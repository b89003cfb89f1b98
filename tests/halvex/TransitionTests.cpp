// What a listener hears when settings move: a room change glides its early
// reflections (a small move) or cross-fades them (a far one) without a click,
// measured as the largest sample-to-sample step of the output; and the reverb
// EQ's shelves and peak, measured as level ratios of sines through the tail.

#include "tests/halvex/HalvexTestSupport.h"

using namespace halvextest;

namespace
{
float largestStep (const juce::AudioBuffer<float>& b, int from, int to)
{
    float worst = 0;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = std::max (1, from); i < to; ++i)
            worst = std::max (worst, std::abs (b.getSample (c, i) - b.getSample (c, i - 1)));
    return worst;
}

struct RoomChange
{
    const char* name;
    std::vector<std::pair<const char*, float>> moves; // from the default 24 x 36 m hall
    bool crossFades;
};

void PrintTo (const RoomChange& c, std::ostream* os) { *os << c.name; }

class HalvexRoomChange : public ::testing::TestWithParam<RoomChange>
{
};
} // namespace

TEST_P (HalvexRoomChange, MovesTheReflectionsWithoutAClick)
{
    // Early reflections only, fed a 150 Hz sine: a jump of a tap, even of a few
    // samples, shows as a step far larger than the sine's own slope (the test
    // fails when either the glide or the cross-fade is made a jump).
    const auto& c = GetParam();
    auto p = std::make_unique<HalvexProcessor>();
    for (auto [id, v] : { std::pair { "mix", 100.0f }, { "late", 0.0f }, { "early", 100.0f }, { "modulation", 0.0f }, { "predelay", 0.0f } })
        setParam (*p, id, v);
    p->prepareToPlay (rate, block);
    const double hz = 150.0;
    const int change = 562 * block, length = (int) (3.5 * rate); // about 1.5 s in
    auto io = sine (2, length, hz, 0.5f);
    juce::MidiBuffer midi;
    double furthestMove = 0; // samples, of the tap that has the furthest to go
    for (int start = 0; start < length; start += block)
    {
        if (start == change) // between two blocks, as a host moves a parameter
        {
            for (auto [id, v] : c.moves)
                setParam (*p, id, v);
        }
        juce::AudioBuffer<float> view (io.getArrayOfWritePointers(), 2, start, std::min (block, length - start));
        p->processBlock (view, midi);
        if (start == change)
        {
            for (int k = 0; k < 62; ++k)
                furthestMove = std::max (furthestMove, std::abs (p->getCore().getTap (0, k).targetDelay - p->getCore().getTap (0, k).currentDelay));
        }
    }
    const float before = largestStep (io, change - (int) (0.5 * rate), change);
    const float after = largestStep (io, length - (int) (0.5 * rate), length);
    const float during = largestStep (io, change, change + (int) (0.6 * rate));
    ASSERT_GT (before, 0.001f);
    EXPECT_LT (during, 1.35f * std::max (before, after)) << "before " << before << " after " << after;
    // Taps that move up to 24 samples glide; a further move cross-fades the set.
    EXPECT_GT (furthestMove, 1.0);
    EXPECT_EQ (furthestMove > 24.0, c.crossFades) << furthestMove;
}

INSTANTIATE_TEST_SUITE_P (Moves, HalvexRoomChange,
                          ::testing::Values (RoomChange { "SourceGlidesSevenCentimetres", { { "srcX", 50.3f } }, false },
                                             RoomChange { "ListenerGlidesFourCentimetres", { { "lisY", 35.1f } }, false },
                                             RoomChange { "CrossFadeToAWallTenCentimetresAway", { { "roomW", 24.1f } }, true },
                                             RoomChange { "CrossFadeToAHalfSizeRoom", { { "roomW", 12.0f }, { "roomL", 18.0f } }, true },
                                             RoomChange { "CrossFadeToALargerRoom", { { "roomW", 40.0f }, { "roomL", 60.0f } }, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

namespace
{
/** The wet output's RMS for a sine at `hz` in its steady state, with the EQ settings given. */
using Settings = std::vector<std::pair<const char*, float>>;

double wetLevel (double hz, const Settings& eq)
{
    auto p = std::make_unique<HalvexProcessor>();
    for (auto [id, v] : { std::pair { "mix", 100.0f }, { "modulation", 0.0f }, { "lowcut", 20.0f }, { "highcut", 20000.0f }, { "decay", 0.5f } })
        setParam (*p, id, v);
    for (auto [id, v] : eq)
        setParam (*p, id, v);
    p->prepareToPlay (rate, block);
    auto io = sine (2, (int) (2.0 * rate), hz, 0.25f);
    run (*p, io);
    double sum = 0;
    const int from = (int) rate;
    for (int c = 0; c < 2; ++c)
        for (int i = from; i < io.getNumSamples(); ++i)
            sum += (double) io.getSample (c, i) * io.getSample (c, i);
    return std::sqrt (sum / (2.0 * (io.getNumSamples() - from)));
}

double gainDb (double hz, const Settings& eq)
{
    return 20.0 * std::log10 (wetLevel (hz, eq) / wetLevel (hz, {}));
}
} // namespace

TEST (HalvexReverbEq, TheShelvesAndThePeakSitWhereTheySay)
{
    struct Case { const char* what; double hz; Settings eq; double db, tolerance; };
    const Case cases[] {
        { "low shelf, far below", 30, { { "eqLowF", 300 }, { "eqLowG", 6 } }, 6.0, 0.25 },
        { "low shelf, at its corner (half the gain)", 300, { { "eqLowF", 300 }, { "eqLowG", 6 } }, 3.0, 0.25 },
        { "low shelf, far above", 6000, { { "eqLowF", 300 }, { "eqLowG", 6 } }, 0.0, 0.25 },
        { "low shelf cut, far below", 30, { { "eqLowF", 300 }, { "eqLowG", -9 } }, -9.0, 0.3 },
        { "high shelf, far above", 18000, { { "eqHighF", 2000 }, { "eqHighG", 6 } }, 6.0, 0.3 },
        { "high shelf, at its corner", 2000, { { "eqHighF", 2000 }, { "eqHighG", 6 } }, 3.0, 0.25 },
        { "high shelf, far below", 100, { { "eqHighF", 2000 }, { "eqHighG", 6 } }, 0.0, 0.25 },
        { "peak, at its centre", 1500, { { "eqMidF", 1500 }, { "eqMidG", -6 } }, -6.0, 0.25 },
        { "peak, far away", 60, { { "eqMidF", 1500 }, { "eqMidG", -6 } }, 0.0, 0.3 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (gainDb (c.hz, c.eq), c.db, c.tolerance) << c.what;
}
