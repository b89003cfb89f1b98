#include "plugins/common/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>

// The gain computers' log and power of two against the library's, over every
// level a gain computer meets, sampled densely in both directions.
// Errors are counted in units of the float resolution at the level (plus a
// millionth of a decibel), since a float holds -140 dB only to 1.5e-5 dB.
TEST (FastMath, LogAndPowerOfTwoWithinTwoStepsOfTheFloatResolution)
{
    double worstLog = 0.0, worstGain = 0.0, worstDb = 0.0;
    for (double db = -140.0; db <= 40.0; db += 0.00137)
    {
        const double allowed = 1.0e-6 + std::abs (db) * 1.2e-7;
        const float x = (float) std::pow (10.0, db / 20.0);
        const double logError = std::abs ((double) tolva::fast::decibels (x) - 20.0 * std::log10 ((double) x));
        const double g = (double) tolva::fast::gainFromDecibels ((float) db);
        const double gainError = std::abs (20.0 * std::log10 (g) - (double) (float) db);
        worstLog = std::max (worstLog, logError / allowed);
        worstGain = std::max (worstGain, gainError / allowed);
        worstDb = std::max ({ worstDb, logError, gainError });
    }
    EXPECT_LE (worstLog, 2.0);
    EXPECT_LE (worstGain, 2.0);
    EXPECT_LT (worstDb, 1.0e-4);
}

TEST (FastMath, ExactAtUnityAndPowersOfTwo)
{
    EXPECT_EQ (tolva::fast::log2 (1.0f), 0.0f);
    EXPECT_EQ (tolva::fast::exp2 (0.0f), 1.0f);
    EXPECT_EQ (tolva::fast::gainFromDecibels (0.0f), 1.0f);
    for (int k = -120; k <= 120; k += 7)
    {
        EXPECT_EQ (tolva::fast::log2 (std::ldexp (1.0f, k)), (float) k) << k;
        EXPECT_EQ (tolva::fast::exp2 ((float) k), std::ldexp (1.0f, k)) << k;
    }
    // Out of range asks stay finite and on the right side.
    EXPECT_GT (tolva::fast::exp2 (-1000.0f), 0.0f);
    EXPECT_TRUE (std::isfinite (tolva::fast::exp2 (1000.0f)));
}

// The shapers' tanh against the library's, densely over the range a drive
// reaches and out to where both are +-1, and odd about 0.
TEST (FastMath, TanhWithinTwoTenMillionthsOfTheLibrarys)
{
    double worst = 0.0;
    for (double v = -60.0; v <= 60.0; v += 0.000731)
    {
        const float x = (float) v;
        worst = std::max (worst, std::abs ((double) tolva::fast::tanh (x) - std::tanh ((double) x)));
    }
    EXPECT_LT (worst, 2.0e-7);
    EXPECT_EQ (tolva::fast::tanh (0.0f), 0.0f);
    EXPECT_EQ (tolva::fast::tanh (100.0f), 1.0f);
    EXPECT_EQ (tolva::fast::tanh (-100.0f), -1.0f);
    EXPECT_TRUE (std::isfinite (tolva::fast::tanh (1.0e30f)));
    EXPECT_TRUE (std::isfinite (tolva::fast::tanh (-1.0e30f)));
}
