// The bypass check's comparison: the output against the input shifted by the
// reported latency, from the latency on; a wrong latency, a changed sample or
// a missing channel shows.

#include "selftest/modes/PluginBypassCheck.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Checks the bypass comparison on a smooth two-channel signal and on copies of it delayed by a
// known number of samples. Each copy goes in with a reported latency: matching numbers must give
// almost no difference, others a clear one. The channels carry different curves, so they cannot
// stand in for each other.
juce::AudioBuffer<float> ramp (int n)
{
    juce::AudioBuffer<float> b (2, n);
    for (int i = 0; i < n; ++i)
    {
        b.setSample (0, i, std::sin (0.05f * (float) i));
        b.setSample (1, i, 0.5f * std::cos (0.031f * (float) i));
    }
    return b;
}

juce::AudioBuffer<float> delayed (const juce::AudioBuffer<float>& in, int by)
{
    juce::AudioBuffer<float> out (2, in.getNumSamples());
    out.clear();
    // The first samples stay silent and the input's last ones fall off the end, so the length is
    // kept; the delay must not exceed it.
    for (int ch = 0; ch < 2; ++ch)
        out.copyFrom (ch, by, in, ch, 0, in.getNumSamples() - by);
    return out;
}

TEST (BypassCompare, TheOutputIsComparedWithTheInputLaterByTheReportedLatency)
{
    const auto in = ramp (5000);
    struct Case { int delay, reported; bool matches; };
    const Case cases[] { { 0, 0, true }, { 256, 256, true }, { 256, 0, false }, { 0, 256, false }, { 511, 511, true } };
    for (const auto& c : cases)
    {
        const auto difference = SelfTest::largestDifferenceAfterLatency (delayed (in, c.delay), in, c.reported);
        EXPECT_EQ (difference < 0.0001, c.matches) << c.delay << " " << c.reported << ": " << difference;
    }
}

TEST (BypassCompare, OneChangedSampleOnEitherChannelShowsAndAMissingChannelNeverMatches)
{
    const auto in = ramp (3000);
    for (int ch = 0; ch < 2; ++ch)
    {
        auto out = delayed (in, 100);
        // The very last frame is changed, so a comparison that stopped one frame early would miss
        // it.
        out.setSample (ch, 2999, out.getSample (ch, 2999) + 0.001f);
        EXPECT_NEAR (SelfTest::largestDifferenceAfterLatency (out, in, 100), 0.001, 1e-6);
    }
    // Only the shapes matter here: a mismatch gives infinity, which no tolerance accepts.
    juce::AudioBuffer<float> mono (1, 3000), shorter (2, 2999);
    EXPECT_TRUE (std::isinf (SelfTest::largestDifferenceAfterLatency (mono, in, 0)));
    EXPECT_TRUE (std::isinf (SelfTest::largestDifferenceAfterLatency (shorter, in, 0)));
}
} // namespace
