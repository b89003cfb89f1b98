// The ducking's gain against the float formula it stands for, over envelopes
// from silence to above full scale at several depths: within eight parts in
// ten million between the ends (the formula's own float exponent rounds by
// about as much), the formula's own value at either end, and
// the ends starting at the very envelopes the formula's do.

#include "plugins/rivlet/dsp/RivletDucking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
float nextUp (float x) { return std::nextafter (x, 2.0f * x + 1.0f); }
unsigned bitsOf (float x)
{
    unsigned b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}
float fromBits (unsigned b)
{
    float x;
    std::memcpy (&x, &b, sizeof x);
    return x;
}

TEST (RivletDucking, FollowsTheFloatFormulaAndItsEndsToTheBit)
{
    const auto ends = rivlet::Ducking::findEnds();
    // The ends lie at -50 and -10 dBFS.
    EXPECT_NEAR (20.0 * std::log10 (ends.quiet), -50.0, 1.0e-4);
    EXPECT_NEAR (20.0 * std::log10 (ends.loud), -10.0, 1.0e-4);
    EXPECT_EQ (rivlet::Ducking::formula (ends.quiet, 1.0f), 1.0f);
    EXPECT_LT (rivlet::Ducking::formula (nextUp (ends.quiet), 1.0f), 1.0f);

    for (const float depth : { 0.0f, 0.01f, 0.25f, 0.5f, 0.73f, 1.0f })
    {
        const rivlet::Ducking ducking (depth, ends);
        double worst = 0.0;
        int atEnds = 0;
        // Every 251st float from 1e-6 to 4: the whole middle, densely.
        for (float e = 1.0e-6f; e < 4.0f; e = fromBits (bitsOf (e) + 251))
        {
            const float expected = rivlet::Ducking::formula (e, depth);
            const float got = ducking.target (e);
            if (e <= ends.quiet || e >= ends.loud || depth == 0.0f)
            {
                ++atEnds;
                ASSERT_EQ (got, expected) << "envelope " << e << ", depth " << depth;
                continue;
            }
            worst = std::max (worst, std::abs ((double) got / expected - 1.0));
        }
        EXPECT_GT (atEnds, 1000);
        EXPECT_LT (worst, 8.0e-7) << "depth " << depth;
        EXPECT_EQ (ducking.target (0.0f), 1.0f);
        EXPECT_EQ (ducking.target (ends.loud), rivlet::Ducking::formula (ends.loud, depth));
        // Four lanes at once give what each alone does.
        const rivlet::lanes::Four four { 0.01f, 0.0f, 0.2f, 0.004f };
        const auto together = ducking.targets (four);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (together[i], ducking.target (four[i]));
    }
}
} // namespace
