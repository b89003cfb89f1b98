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
    double fs, rampSeconds, from, to;
};
class SmootherRamps : public ::testing::TestWithParam<SmootherCase> {};
} // namespace

TEST_P (SmootherRamps, ReachTheTargetOnTimeWithoutAStep)
{
    const auto& tc = GetParam();
    ParameterSmoother smoother (tc.rampSeconds);
    smoother.prepare ({ tc.fs, 512, 2 });
    smoother.reset (tc.from);
    smoother.setTarget (tc.to);

    const int length = smoother.getRampLength();
    ASSERT_EQ (length, (int) std::lround (tc.rampSeconds * tc.fs));
    const double largestStep = std::abs (tc.to - tc.from) / length * (1.0 + 1.0e-9);

    double previous = tc.from;
    for (int i = 0; i < length; ++i)
    {
        const double v = smoother.getNextValue();
        ASSERT_LE (std::abs (v - previous), largestStep) << "sample " << i;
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
    for (int i = 0; i < 200; ++i)
        previous = smoother.getNextValue();

    smoother.setTarget (-1.0);
    const double next = smoother.getNextValue();
    EXPECT_LT (next, previous);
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
    skipped.skip (10000);
    EXPECT_EQ (skipped.getCurrentValue(), 5.0);
}

TEST (ParameterSmoother, AFloatRampCountedInSamplesLandsOnItsTarget)
{
    tolva::dsp::BasicParameterSmoother<float> smoother;
    smoother.setRampLength (1323);
    smoother.reset (0.4f);
    smoother.setTarget (0.95f);
    float previous = 0.4f;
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
