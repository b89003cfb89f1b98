// A plug-in reports its latency for the rate it was last prepared at. Live
// playback at the device's rate must compensate what the plug-in delays at that
// rate, from the first block after play starts, however the plug-in came to be
// prepared at another rate before (another owner, a render, or the device itself
// before its rate changed).

#include "GraphTestSupport.h"

using namespace engine;
using namespace graphtest;

namespace
{
struct EarlierRate
{
    double earlierRate, deviceRate;
    bool contextRanAtTheEarlierRate;    // false: another owner prepared the plug-in there and let go
};

class LiveLatency : public GraphFixture, public ::testing::WithParamInterface<EarlierRate> {};
}

// Two tracks play the same noise; one runs it through a plug-in that delays by 256
// samples at whatever rate it runs at. Lined up, the master sums them into twice
// the noise, 256 samples late; the dry part 23 samples out of step with the wet
// (256 samples at 44.1 kHz taken for 279 at 48 kHz) leaves a comb instead.
TEST_P (LiveLatency, ALatentPluginLinesUpWithItsDryPartFromTheFirstBlock)
{
    const auto param = GetParam();
    constexpr int latency = 256, length = 4096, blockSize = 128;

    const auto noise = testsignals::whiteNoise (length, 0.25f, 2, 23);
    const auto file = writeWav ("noise", noise, param.deviceRate);
    const double seconds = length / param.deviceRate;

    auto* wet = addTrack ("wet");
    addClip (*wet, file, 0.0, seconds);
    auto* delaying = addPlugin (*wet, TestGainPlugin::create (1.0f, 0.0f, latency));
    ASSERT_NE (delaying, nullptr);
    addClip (*addTrack ("dry"), file, 0.0, seconds);

    graph::EditPlaybackContext context (*edit);

    if (param.contextRanAtTheEarlierRate)
    {
        context.setAudioFormat (param.earlierRate, 512, 2);
        ASSERT_EQ (context.getLatencySamples(), latency) << "at the earlier rate";
    }
    else
    {
        delaying->baseClassInitialise ({ 0.0, param.earlierRate, 512 });
        delaying->baseClassDeinitialise();
    }

    context.setAudioFormat (param.deviceRate, blockSize, 2);
    EXPECT_EQ (context.getLatencySamples(), latency);

    // From the very first block after play, on a thread the guard watches.
    ManualOutput out (context, blockSize);
    context.play (0.0);
    out.run ((latency + length) / blockSize);

    juce::AudioBuffer<float> lead (2, latency);
    for (int ch = 0; ch < 2; ++ch)
        lead.copyFrom (ch, 0, out.recorded, ch, 0, latency);
    EXPECT_LT (measure::peak (lead), 1.0e-6f) << "nothing is heard before the latency";

    auto both = noise;
    both.applyGain (2.0f);
    expectEachChannelNullsAfter (out.recorded, latency, both, out.recorded.getNumSamples() - latency);
}

INSTANTIATE_TEST_SUITE_P (Rates, LiveLatency, ::testing::Values (
    EarlierRate { 44100.0, 48000.0, false },
    EarlierRate { 96000.0, 48000.0, false },
    EarlierRate { 44100.0, 48000.0, true },
    EarlierRate { 48000.0, 44100.0, true }),
    [] (const ::testing::TestParamInfo<EarlierRate>& info)
    {
        return "From" + std::to_string ((int) info.param.earlierRate) + "To" + std::to_string ((int) info.param.deviceRate)
             + (info.param.contextRanAtTheEarlierRate ? "OnTheDevice" : "ByAnotherOwner");
    });
