// The parameter smoother must reach its target exactly, in the time it was
// given, in steps no larger than a straight line's, and a new target met
// halfway must bend the ramp, never jump it.

#include "dsp/ParameterSmoother.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using tolva::dsp::ParameterSmoother;

struct SmootherCase
{
    // Rate and ramp time give the length in samples, rounded: 48000 Hz and 0.0001 s make 4.8, so 5
    // steps.
    double fs, rampSeconds, from, to;
};
class SmootherRamps : public ::testing::TestWithParam<SmootherCase> {};
} // namespace

TEST_P (SmootherRamps, ReachTheTargetOnTimeWithoutAStep)
{
    const auto& tc = GetParam();
    ParameterSmoother smoother (tc.rampSeconds);
    smoother.prepare ({ tc.fs, 512, 2 });
    // reset puts the value at its start without a ramp, and setTarget then begins one. prepare
    // comes first because the ramp's length depends on the rate.
    smoother.reset (tc.from);
    smoother.setTarget (tc.to);

    const int length = smoother.getRampLength();
    ASSERT_EQ (length, (int) std::lround (tc.rampSeconds * tc.fs));
    // The step of a straight line, with a hair of room for rounding. From -12 to 6 in 5 samples it
    // is 3.6.
    const double largestStep = std::abs (tc.to - tc.from) / length * (1.0 + 1.0e-9);

    double previous = tc.from;
    for (int i = 0; i < length; ++i)
    {
        const double v = smoother.getNextValue();
        ASSERT_LE (std::abs (v - previous), largestStep) << "sample " << i;
        // Multiplying by the ramp's direction lets one check serve rising and falling ramps: the
        // product is negative just when a step goes the wrong way.
        ASSERT_GE ((v - previous) * (tc.to - tc.from), 0.0) << "sample " << i << " went back";
        previous = v;
    }
    EXPECT_EQ (previous, tc.to);
    EXPECT_FALSE (smoother.isSmoothing());
    EXPECT_EQ (smoother.getNextValue(), tc.to);
}

INSTANTIATE_TEST_SUITE_P (ParameterSmoother, SmootherRamps,
    ::testing::Values (SmootherCase { 48000.0, 0.02, 0.0, 1.0 }, SmootherCase { 44100.0, 0.05, 1.0, -0.3 },
                       SmootherCase { 96000.0, 0.01, 0.1, 0.7 }, SmootherCase { 48000.0, 0.0001, -12.0, 6.0 }));

TEST (ParameterSmoother, ANewTargetMidwayBendsTheRampFromWhereItIs)
{
    ParameterSmoother smoother (0.01);
    smoother.prepare ({ 48000.0, 512, 1 });
    smoother.reset (0.0);
    smoother.setTarget (1.0);
    double previous = 0.0;
    // 200 of the ramp's 480 samples, so the value stands near 0.417 when the target changes.
    for (int i = 0; i < 200; ++i)
        previous = smoother.getNextValue();

    smoother.setTarget (-1.0);
    const double next = smoother.getNextValue();
    EXPECT_LT (next, previous);
    // The new ramp takes its full length again from the current value: about 1.417 over 480
    // samples, or 0.003 a step. A jump would be far larger.
    EXPECT_LE (previous - next, (previous + 1.0) / smoother.getRampLength() * (1.0 + 1.0e-9));
}

TEST (ParameterSmoother, SkippingLandsWhereStepping)
{
    ParameterSmoother stepped (0.01), skipped (0.01);
    for (auto* s : { &stepped, &skipped })
    {
        s->prepare ({ 48000.0, 512, 1 });
        s->reset (2.0);
        s->setTarget (5.0);
    }
    for (int i = 0; i < 123; ++i)
        stepped.getNextValue();
    skipped.skip (123);
    EXPECT_NEAR (skipped.getCurrentValue(), stepped.getCurrentValue(), 1.0e-12);
    // Far more than the 357 samples left of 480. The skip must stop at the target, and exactly on
    // it.
    skipped.skip (10000);
    EXPECT_EQ (skipped.getCurrentValue(), 5.0);
}

TEST (ParameterSmoother, AFloatRampCountedInSamplesLandsOnItsTarget)
{
    tolva::dsp::BasicParameterSmoother<float> smoother;
    // The length is given directly in samples, so no prepare and no sample rate are needed.
    smoother.setRampLength (1323);
    smoother.reset (0.4f);
    smoother.setTarget (0.95f);
    float previous = 0.4f;
    // One step short of the end. Adding up 1322 float steps gathers rounding error, which must
    // neither stall the ramp nor bring it to the target early; the last step then has to land on
    // it exactly.
    for (int i = 0; i < 1322; ++i)
    {
        const float v = smoother.getNextValue();
        ASSERT_GT (v, previous) << "sample " << i;
        ASSERT_LT (v, 0.95f) << "sample " << i;
        previous = v;
    }
    EXPECT_TRUE (smoother.isSmoothing());
    EXPECT_EQ (smoother.getNextValue(), 0.95f);
    EXPECT_FALSE (smoother.isSmoothing());
}

namespace
{
struct RatioCase
{
    // Both ends must be nonzero and of the same sign, since the ramp works with their quotient and
    // its logarithm.
    double from, to;
    int length;
};
class MultiplicativeRamps : public ::testing::TestWithParam<RatioCase> {};
} // namespace

TEST_P (MultiplicativeRamps, MoveByOneRatioASampleLandOnTheTargetAndSkipAsTheyStep)
{
    // A glide of frequency or Q: each sample the same ratio (an even glide in
    // octaves), the last step on the target exactly, a skip where the steps go.
    const auto& tc = GetParam();
    using Ratio = tolva::dsp::BasicParameterSmoother<double, tolva::dsp::Ramp::multiplicative>;
    Ratio stepped, skipped;
    for (auto* s : { &stepped, &skipped })
    {
        s->setRampLength (tc.length);
        s->reset (tc.from);
        s->setTarget (tc.to);
    }
    // The length-th root of the whole quotient. From 100 to 1600 is four octaves, so over 2400
    // samples each step is 1/600 of an octave.
    const double ratio = std::pow (tc.to / tc.from, 1.0 / tc.length);
    double previous = tc.from;
    for (int i = 0; i < tc.length - 1; ++i)
    {
        const double v = stepped.getNextValue();
        ASSERT_NEAR (v / previous, ratio, 1.0e-12) << "sample " << i;
        previous = v;
    }
    // Halfway in octaves at half the ramp.
    skipped.skip (tc.length / 2);
    // Halfway from 100 to 1600 is 400, not 850. An odd length skips a little less than half: 1 of
    // 3 samples. The product is formed in double before the division by the length, so that third
    // is not cut to zero.
    EXPECT_NEAR (std::log2 (skipped.getCurrentValue() / tc.from), std::log2 (tc.to / tc.from) * (tc.length / 2) / tc.length, 1.0e-9);
    EXPECT_EQ (stepped.getNextValue(), tc.to);
    EXPECT_FALSE (stepped.isSmoothing());
    // Asks for more than is left after the first skip, which must end on the target and not glide
    // past it.
    skipped.skip (tc.length);
    EXPECT_EQ (skipped.getCurrentValue(), tc.to);
}

INSTANTIATE_TEST_SUITE_P (ParameterSmoother, MultiplicativeRamps,
    ::testing::Values (RatioCase { 100.0, 1600.0, 2400 }, RatioCase { 12000.0, 40.0, 2205 }, RatioCase { 0.7, 9.0, 4800 },
                       RatioCase { 2.0, 2.5, 3 }));
