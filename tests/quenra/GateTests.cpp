// Quenra's voice gate timed sample by sample: with "Denoise" at 0 the
// processed path is the dry signal, so the output over the input delayed by
// the latency is the gate's gain itself. Engines are identity models whose SNR
// estimate is fixed (speech presence 0.5), so only the parameters and the
// steady-noise meter move the gate.

#include "QuenraTesting.h"
#include "tests/denoiser/DenoiserTesting.h"

#include <gtest/gtest.h>

using namespace quenratesting;

namespace
{
constexpr int latency = 2944;
constexpr int hop = QuenraProcessor::hopSize;
// A hop's gate decision reaches the output this long after the hop's first
// output sample: the 480-sample output FIFO and the 1024-sample gate delay.
constexpr int decisionToOutput = 480 + 1024;
const float release = 1.0f - std::exp (-1.0f / 1920.0f);     // 40 ms
const float attack = 1.0f - std::exp (-1.0f / 144.0f);       // 3 ms

DenoiserState* presenceOneHalf()
{
    static const auto bytes = denoisertesting::archiveBytes (denoisertesting::identityRecipe (0.0f));
    return denoiser::createFromArchive (bytes.data(), bytes.size(), 100.0f);
}

/** The gate's gain at each output sample: output over input `latency` earlier. */
std::vector<float> gainTrack (const juce::AudioBuffer<float>& out, const std::vector<float>& in)
{
    std::vector<float> g ((size_t) out.getNumSamples(), 0.0f);
    for (int i = latency; i < out.getNumSamples(); ++i)
        g[(size_t) i] = out.getSample (0, i) / in[(size_t) (i - latency)];
    return g;
}

/** The release from 1 towards `floor` whose first step falls on output sample `t0`. */
float expectedFall (int t, int t0, float floor)
{
    if (t < t0)
        return 1.0f;
    return floor + (1.0f - floor) * std::pow (1.0f - release, (float) (t - t0 + 1));
}

void setUpGate (QuenraProcessor& p, bool steadyNoiseGate)
{
    setParam (p, "strength", 0.0f);
    setParam (p, "gate", 1.0f);
    setParam (p, "stat", steadyNoiseGate ? 1.0f : 0.0f);
    setParam (p, "floor", -40.0f);
    setParam (p, "thresh", 0.4f);
}
} // namespace

TEST (QuenraGate, BelowTheThresholdItHoldsTwelveHopsThenFallsWithAFortyMillisecondRelease)
{
    QuenraProcessor p (&presenceOneHalf);
    setUpGate (p, false);
    prepare (p, 1, 48000.0, hop);
    // Noise whose samples are never near zero, so that the gain can be read
    // at every sample.
    auto x = noise (48000 * 3, false, 11);
    for (auto& v : x)
        v = 0.1f * (v >= 0.0f ? 0.5f + 0.5f * v : -0.5f + 0.5f * v);

    const int changeHop = 200;                           // the threshold rises above 0.5 here
    const auto out = run (p, bufferOf (x), hop, [&] (int start) {
        if (start == changeHop * hop)
            setParam (p, "thresh", 0.6f);
    });
    const auto gain = gainTrack (out, x);
    const float floor = std::pow (10.0f, -40.0f / 20.0f);

    // Twelve more hops say "open" (0.12 s), the thirteenth says "floor".
    const int t0 = (changeHop + 12) * hop + decisionToOutput;
    float worst = 0.0f;
    for (int t = t0 - 2000; t < t0 + 20000; ++t)
        worst = std::max (worst, std::abs (gain[(size_t) t] - expectedFall (t, t0, floor)));
    EXPECT_LT (worst, 2e-4f);
    EXPECT_NEAR (gain[(size_t) (t0 + 1919)], floor + (1.0f - floor) * std::exp (-1.0f), 1e-3f);
    EXPECT_NEAR (gain[(size_t) (t0 - 1)], 1.0f, 1e-4f);
    EXPECT_NEAR (gain.back(), floor, 1e-4f);
}

TEST (QuenraGate, TheSteadyNoiseGateClosesOnSteadyNoiseAndOpensForAVoice)
{
    // Two seconds of steady noise, then a voice over the same noise. The
    // meter's smoothed share falls below 0.08 (not before 83 hops, the slow
    // measure's own fall from 1), the gate falls to the floor with its
    // release; when the voice comes the share rises above 0.25 and the gate
    // opens with its 3 ms attack. Without the steady-noise gate the same input
    // keeps the gate open all through (presence 0.5 is above the threshold).
    const int noiseHops = 200;
    auto x = atLevel (noise (48000 * 4, false, 21), -30.0);
    const auto voice = atLevel (speechFor (2.0), -10.0);
    for (std::size_t i = 0; i < voice.size(); ++i)
        x[(size_t) (noiseHops * hop) + i] += voice[i];

    for (const bool steadyNoiseGate : { true, false })
    {
        SCOPED_TRACE (steadyNoiseGate ? "steady-noise gate on" : "steady-noise gate off");
        QuenraProcessor p (&presenceOneHalf);
        setUpGate (p, steadyNoiseGate);
        prepare (p, 1, 48000.0, hop);
        int detectedAt = -1, clearedAt = -1;
        const auto out = run (p, bufferOf (x), hop, [&] (int start) {
            const bool detected = p.channelState (0).steadyDetected;
            if (detected && detectedAt < 0)
                detectedAt = start / hop - 1;         // the hop of the block before
            if (! detected && detectedAt >= 0 && clearedAt < 0)
                clearedAt = start / hop - 1;
        });
        const auto gain = gainTrack (out, x);
        const float floor = std::pow (10.0f, -40.0f / 20.0f);

        ASSERT_GE (detectedAt, 83);
        EXPECT_LT (detectedAt, noiseHops);
        ASSERT_GT (clearedAt, noiseHops);
        EXPECT_LT (clearedAt, noiseHops + 50);
        std::printf ("steady noise detected at hop %d, cleared at hop %d\n", detectedAt, clearedAt);

        if (steadyNoiseGate)
        {
            const int t0 = detectedAt * hop + decisionToOutput;
            float worst = 0.0f;
            for (int t = t0 - 2000; t < t0 + 9000; ++t)
                worst = std::max (worst, std::abs (gain[(size_t) t] - expectedFall (t, t0, floor)));
            EXPECT_LT (worst, 2e-3f);

            // Open again: the attack from where the release had brought it.
            const int t1 = clearedAt * hop + decisionToOutput;
            const float from = gain[(size_t) (t1 - 1)];
            EXPECT_NEAR (from, floor, 1e-3f);
            for (const int n : { 0, 143, 500 })
                EXPECT_NEAR (gain[(size_t) (t1 + n)], 1.0f - (1.0f - from) * std::pow (1.0f - attack, (float) (n + 1)), 2e-3f) << n;
        }
        else
        {
            float lowest = 1.0f;
            for (int t = 48000; t < (int) gain.size(); ++t)
                lowest = std::min (lowest, std::abs (gain[(size_t) t]));
            EXPECT_GT (lowest, 0.999f);
        }
    }
}
