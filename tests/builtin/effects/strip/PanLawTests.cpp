// The surround pan law against its definition at the edges, its power, and the
// speaker layouts it builds on.

#include "builtin/effects/strip/TolvaStripPlugin.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
// One over the square root of two, the gain of each speaker when two share a source at equal
// power: h * h + h * h = 1.
constexpr float h = 0.70710678f;

// Runs the pan law for one position and returns the gains, followed by two guard values that
// panGains must leave alone.
std::vector<float> gainsFor (float x, float y, float divergence, float centre, int count)
{
    // The filler is far from any gain, so a channel that panGains failed to write shows up as
    // clearly as a write past the end.
    std::vector<float> g ((size_t) count + 2, 123.0f);   // two guards beyond the layout
    TolvaStripPlugin::panGains (x, y, divergence, centre, count, g.data());
    return g;
}
} // namespace

TEST (PanLaw, EdgesOfEachLayout)
{
    struct Case
    {
        const char* what;
        float x, y, divergence, centre;
        int count;
        // Needs one entry for each of the count channels, as the loop below indexes it that far.
        std::vector<float> expected;
    };

    // 7.1 has seven full-range speakers. At divergence 0 they share the source equally, and seven
    // times 1/7 keeps the power at 1. In 5.1 there are five, hence the square root of 0.2.
    const float r7 = 1.0f / std::sqrt (7.0f);
    // The listening position shows how the law splits: front and back get h each, the front goes
    // whole to the centre speaker, and the back is shared by two surrounds at h * h = 0.5. The
    // power is 0.5 + 0.25 + 0.25 = 1.
    const Case cases[] = {
        { "stereo centre", 0.0f, 1.0f, 1.0f, 1.0f, 2, { h, h } },
        { "stereo hard left", -1.0f, 1.0f, 1.0f, 1.0f, 2, { 1.0f, 0.0f } },
        { "stereo hard right", 1.0f, 1.0f, 1.0f, 1.0f, 2, { 0.0f, 1.0f } },
        { "stereo beyond the left is the left", -5.0f, 0.0f, 1.0f, 1.0f, 2, { 1.0f, 0.0f } },
        { "stereo beyond the right", 3.0f, 0.0f, 1.0f, 1.0f, 2, { 0.0f, 1.0f } },
        { "mono output gets cos a", 0.0f, 1.0f, 1.0f, 1.0f, 1, { h } },
        { "unnamed layout: the first pair only", 0.0f, 1.0f, 0.0f, 0.0f, 4, { h, h, 0.0f, 0.0f } },
        { "5.1 front centre, centre speaker", 0.0f, 1.0f, 1.0f, 1.0f, 6, { 0, 0, 1, 0, 0, 0 } },
        { "5.1 front centre, phantom centre", 0.0f, 1.0f, 1.0f, 0.0f, 6, { h, h, 0, 0, 0, 0 } },
        { "5.1 back centre", 0.0f, -1.0f, 1.0f, 1.0f, 6, { 0, 0, 0, 0, h, h } },
        { "5.1 listening position", 0.0f, 0.0f, 1.0f, 1.0f, 6, { 0, 0, h, 0, 0.5f, 0.5f } },
        { "5.1 front left", -1.0f, 1.0f, 1.0f, 1.0f, 6, { 1, 0, 0, 0, 0, 0 } },
        { "5.1 front right", 1.0f, 1.0f, 1.0f, 1.0f, 6, { 0, 1, 0, 0, 0, 0 } },
        { "7.1 left side", -1.0f, 0.0f, 1.0f, 1.0f, 8, { 0, 0, 0, 0, 1, 0, 0, 0 } },
        { "7.1 right side", 1.0f, 0.0f, 1.0f, 1.0f, 8, { 0, 0, 0, 0, 0, 1, 0, 0 } },
        { "7.1 right rear", 1.0f, -1.0f, 1.0f, 1.0f, 8, { 0, 0, 0, 0, 0, 0, 0, 1 } },
        { "7.1 front centre", 0.0f, 1.0f, 1.0f, 1.0f, 8, { 0, 0, 1, 0, 0, 0, 0, 0 } },
        { "7.1 divergence 0 anywhere", 0.3f, -0.4f, 0.0f, 1.0f, 8, { r7, r7, r7, 0, r7, r7, r7, r7 } },
        { "7.1 divergence 0 front left", -1.0f, 1.0f, 0.0f, 0.5f, 8, { r7, r7, r7, 0, r7, r7, r7, r7 } },
        { "5.1 divergence 0", 0.0f, 1.0f, 0.0f, 1.0f, 6, { std::sqrt (0.2f), std::sqrt (0.2f), std::sqrt (0.2f), 0,
                                                          std::sqrt (0.2f), std::sqrt (0.2f) } },
        { "divergence beyond 1 is 1", 0.0f, 1.0f, 7.0f, 1.0f, 6, { 0, 0, 1, 0, 0, 0 } },
        { "centre below 0 is 0", 0.0f, 1.0f, 1.0f, -2.0f, 6, { h, h, 0, 0, 0, 0 } },
    };

    for (auto& c : cases)
    {
        auto g = gainsFor (c.x, c.y, c.divergence, c.centre, c.count);
        for (int i = 0; i < c.count; ++i)
            EXPECT_NEAR (g[(size_t) i], c.expected[(size_t) i], 1.0e-6f) << c.what << ", channel " << i;

        // Nothing beyond the layout is written.
        EXPECT_EQ (g[(size_t) c.count], 123.0f) << c.what;
        EXPECT_EQ (g[(size_t) c.count + 1], 123.0f) << c.what;
    }
}

TEST (PanLaw, StereoAndSurroundKeepThePowerEverywhere)
{
    // The position steps are powers of two, so the float loops add up exactly and include both
    // edges, -1 and 1.
    for (int count : { 2, 6, 8 })
        for (float x = -1.0f; x <= 1.0f; x += 0.125f)
            for (float y = -1.0f; y <= 1.0f; y += 0.25f)
                for (float divergence : { 0.0f, 0.3f, 0.998f, 1.0f })
                    for (float centre : { 0.0f, 0.5f, 1.0f })
                    {
                        auto g = gainsFor (x, y, divergence, centre, count);
                        double power = 0.0;
                        // The LFE at index 3 is left out of the sum; it is checked on its own
                        // below.
                        for (int i = 0; i < count; ++i)
                            if (i != 3 || count == 2)
                                power += (double) g[(size_t) i] * g[(size_t) i];

                        EXPECT_NEAR (power, 1.0, 1.0e-5) << count << " ch at (" << x << ", " << y << ") d " << divergence
                                                         << " c " << centre;
                        // In stereo, index 3 is the second guard and holds 123, so the check makes
                        // sense only for the surround layouts.
                        if (count > 2)
                        {
                            EXPECT_EQ (g[3], 0.0f) << "the LFE gets no pan";
                        }
                    }
}

TEST (PanLaw, ValuesThatAreNoNumbersGiveFiniteGains)
{
    const float nan = std::nanf ("");
    const float inf = std::numeric_limits<float>::infinity();

    // Each argument is NaN in turn while the others stay ordinary, then both positions are
    // infinite with opposite signs.
    for (int count : { 1, 2, 6, 8 })
        for (auto args : { std::array<float, 4> { nan, 0.0f, 1.0f, 1.0f }, { 0.0f, nan, 1.0f, 1.0f },
                           { 0.0f, 0.0f, nan, 1.0f }, { 0.0f, 0.0f, 1.0f, nan }, { inf, -inf, 1.0f, 1.0f } })
        {
            auto g = gainsFor (args[0], args[1], args[2], args[3], count);
            double power = 0.0;
            for (int i = 0; i < count; ++i)
            {
                EXPECT_TRUE (std::isfinite (g[(size_t) i])) << count << " channels, channel " << i;
                power += (double) g[(size_t) i] * g[(size_t) i];
            }
            // Mono is left out because its single gain follows the pan angle and does not keep the
            // power: at the centre it is h, a power of 0.5.
            if (count != 1)
            {
                EXPECT_NEAR (power, 1.0, 1.0e-5);
            }
        }
}

TEST (SpeakerLayouts, NamesAndPositions)
{
    EXPECT_EQ (TolvaStripPlugin::speakerNames (1), juce::StringArray ({ "M" }));
    EXPECT_EQ (TolvaStripPlugin::speakerNames (2), juce::StringArray ({ "L", "R" }));
    EXPECT_EQ (TolvaStripPlugin::speakerNames (6), juce::StringArray ({ "L", "R", "C", "LFE", "Ls", "Rs" }));
    EXPECT_EQ (TolvaStripPlugin::speakerNames (8), juce::StringArray ({ "L", "R", "C", "LFE", "Ls", "Rs", "Lrs", "Rrs" }));
    // A count without a named layout gets plain numbers starting at 1, while zero and negative
    // counts give an empty list.
    EXPECT_EQ (TolvaStripPlugin::speakerNames (4), juce::StringArray ({ "1", "2", "3", "4" }));
    EXPECT_TRUE (TolvaStripPlugin::speakerNames (0).isEmpty());
    EXPECT_TRUE (TolvaStripPlugin::speakerNames (-3).isEmpty());

    struct Case { int count, index; float x, y; };
    // Index 4 and 5 sit behind the listener in 5.1 but at the sides in 7.1, where 6 and 7 take the
    // back. The LFE and any index outside the layout report the origin.
    const Case cases[] = {
        { 6, 0, -1, 1 }, { 6, 1, 1, 1 }, { 6, 2, 0, 1 }, { 6, 3, 0, 0 }, { 6, 4, -1, -1 }, { 6, 5, 1, -1 },
        { 8, 4, -1, 0 }, { 8, 5, 1, 0 }, { 8, 6, -1, -1 }, { 8, 7, 1, -1 }, { 8, 8, 0, 0 }, { 8, -1, 0, 0 },
        { 2, 0, -1, 1 }, { 2, 1, 1, 1 },
    };

    for (auto& c : cases)
    {
        auto p = TolvaStripPlugin::speakerPosition (c.count, c.index);
        // Exact comparison is fine here, as -1, 0 and 1 have exact float values.
        EXPECT_EQ (p.x, c.x) << c.count << "/" << c.index;
        EXPECT_EQ (p.y, c.y) << c.count << "/" << c.index;
    }
}

TEST (SpeakerLayouts, SurroundPairsSitWhereThePanPutsThem)
{
    // Panning to a speaker's position lands the source on that speaker (centre 1,
    // divergence 1), for every full-range speaker of 5.1 and 7.1.
    for (int count : { 6, 8 })
        for (int index = 0; index < count; ++index)
        {
            // The LFE reports the origin, and a pan there feeds the speakers around it and never
            // the LFE itself.
            if (index == 3)
                continue;

            auto pos = TolvaStripPlugin::speakerPosition (count, index);
            // Centre has to be 1 for the centre speaker's turn: at 0, its position (0, 1) would go
            // to left and right at h each and leave index 2 silent.
            auto g = gainsFor (pos.x, pos.y, 1.0f, 1.0f, count);
            EXPECT_NEAR (g[(size_t) index], 1.0f, 1.0e-6f) << count << " channels, speaker " << index;
        }
}
