#include "plugins/common/DryPath.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Runs a signal through a dry path in blocks, with a "processed" output that
// is silence, so the output is exactly the dry part times the bypass gain.
juce::AudioBuffer<float> runBypassed (tolva::DryPath& dry, const juce::AudioBuffer<float>& input, int outChannels,
                                      int blockSize, bool bypass)
{
    juce::AudioBuffer<float> out (outChannels, input.getNumSamples());
    out.clear();
    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        const auto n = juce::jmin (blockSize, input.getNumSamples() - start);
        juce::AudioBuffer<float> block (juce::jmax (outChannels, input.getNumChannels()), n);
        block.clear();
        for (int c = 0; c < input.getNumChannels(); ++c)
            block.copyFrom (c, 0, input, c, start, n);
        dry.push (block, input.getNumChannels(), n);
        block.clear(); // the processing: silence
        dry.crossfade (block, outChannels, n, bypass);
        for (int c = 0; c < outChannels; ++c)
            out.copyFrom (c, start, block, c, 0, n);
    }
    return out;
}
// Prepares with bypass already on, so the output starts fully dry (a prepare
// keeps the bypass target and cancels the ramp).
void prepareBypassed (tolva::DryPath& dry, int blockSize, int channels, int latency)
{
    dry.prepare (48000.0, blockSize, channels, latency);
    juce::AudioBuffer<float> empty (channels, 1);
    dry.crossfade (empty, channels, 0, true);
    dry.prepare (48000.0, blockSize, channels, latency);
}
} // namespace

TEST (DryPath, RampLengthIsThirtyMilliseconds)
{
    tolva::DryPath dry;
    EXPECT_EQ (dry.prepare (48000.0, 512, 2, 0), 1440);
    EXPECT_EQ (dry.prepare (44100.0, 512, 2, 0), 1323);
}

TEST (DryPath, DelaysTheDryInputByTheLatencyAcrossBlocks)
{
    struct Case { int latency; int block; };
    for (auto c : { Case { 0, 64 }, Case { 64, 48 }, Case { 100, 512 }, Case { 700, 128 } })
    {
        tolva::DryPath dry;
        prepareBypassed (dry, c.block, 1, c.latency);
        const auto input = testsignals::whiteNoise (4000, 0.5f, 1, 7);
        const auto out = runBypassed (dry, input, 1, c.block, true);
        EXPECT_LT (measure::nullTestDb (out, input, c.latency), -120.0) << "latency " << c.latency;
        EXPECT_EQ (measure::latencyByCrossCorrelation (input.getReadPointer (0), out.getReadPointer (0), 4000, 1000),
                   c.latency);
    }
}

TEST (DryPath, SwitchingBypassRampsOverThirtyMilliseconds)
{
    tolva::DryPath dry;
    const auto ramp = dry.prepare (48000.0, 256, 1, 0);
    juce::AudioBuffer<float> ones (1, 4096);
    for (int i = 0; i < 4096; ++i)
        ones.setSample (0, i, 1.0f);
    const auto out = runBypassed (dry, ones, 1, 256, true);
    // The output is the gain ramp itself: rising linearly to 1 at the ramp's end.
    EXPECT_NEAR (out.getSample (0, ramp / 2 - 1), 0.5f, 0.01f);
    EXPECT_LT (out.getSample (0, ramp - 2), 1.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, ramp - 1), 1.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, 4095), 1.0f);

    // And back: after the ramp the processed (silent) output stands alone.
    const auto back = runBypassed (dry, ones, 1, 256, false);
    EXPECT_NEAR (back.getSample (0, ramp / 2 - 1), 0.5f, 0.01f);
    EXPECT_EQ (back.getSample (0, ramp), 0.0f);
    EXPECT_EQ (measure::peak (back, 0), back.getSample (0, 0));
}

TEST (DryPath, MonoDryFeedsBothOutputsThreeDecibelsDown)
{
    tolva::DryPath dry;
    prepareBypassed (dry, 512, 2, 0);
    const auto input = testsignals::sine (440.0, 48000.0, 2048, 0.5f, 1);
    const auto out = runBypassed (dry, input, 2, 512, true);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (out.getSample (ch, 1000), 0.70710677f * input.getSample (0, 1000), 1.0e-6f);
}

TEST (DryPath, ARouteSaysWhichDryChannelEachOutputTakesAtUnity)
{
    // A table of routes: mono on both sides; stereo on the front of six
    // outputs; mono on the centre of six; a route shorter than the outputs.
    struct Case { int inputs, outputs; std::vector<int> route; };
    for (const auto& c : { Case { 1, 2, { 0, 0 } }, Case { 2, 6, { 0, 1, -1, -1, -1, -1 } }, Case { 1, 6, { -1, -1, 0 } },
                           Case { 2, 2, { 1 } } })
    {
        tolva::DryPath dry;
        dry.setRoute (c.route);
        prepareBypassed (dry, 512, std::max (c.inputs, c.outputs), 0);
        const auto input = testsignals::whiteNoise (2048, 0.5f, c.inputs, 3);
        const auto out = runBypassed (dry, input, c.outputs, 512, true);
        for (int ch = 0; ch < c.outputs; ++ch)
        {
            const int from = ch < (int) c.route.size() ? c.route[(size_t) ch] : -1;
            for (int i : { 0, 700, 2047 })
                EXPECT_EQ (out.getSample (ch, i), from >= 0 ? input.getSample (from, i) : 0.0f)
                    << c.inputs << " in, " << c.outputs << " out, output " << ch << " sample " << i;
        }
    }
}

TEST (DryPath, OutputWithoutDryChannelFadesToSilence)
{
    tolva::DryPath dry;
    dry.prepare (48000.0, 512, 3, 0);
    juce::AudioBuffer<float> block (3, 512);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 512; ++i)
            block.setSample (c, i, 1.0f);
    dry.push (block, 2, 512); // two input channels, three outputs
    dry.crossfade (block, 3, 512, true); // the ramp towards the dry input starts
    EXPECT_LT (block.getSample (2, 511), 1.0f);
    EXPECT_FLOAT_EQ (block.getSample (0, 511), 1.0f); // dry 1 mixed with processed 1
}

TEST (DryPath, BlockLongerThanPreparedGrowsAndKeepsTheCrossfade)
{
    tolva::DryPath dry;
    prepareBypassed (dry, 64, 1, 32);
    const auto input = testsignals::whiteNoise (6000, 0.5f, 1, 3);
    const auto out = runBypassed (dry, input, 1, 3000, true); // blocks 47 times longer than prepared
    EXPECT_LT (measure::nullTestDb (out, input, 32), -120.0);
}

TEST (DryPath, NoBypassLeavesTheProcessedOutputUntouched)
{
    tolva::DryPath dry;
    dry.prepare (48000.0, 256, 2, 10);
    auto block = testsignals::whiteNoise (256, 0.5f, 2, 9);
    const auto before = block;
    dry.push (block, 2, 256);
    dry.crossfade (block, 2, 256, false);
    EXPECT_LT (measure::nullTestDb (block, before), -290.0);
}

TEST (BusLayoutRule, AcceptsOnlyMatchedMonoOrStereo)
{
    using CS = juce::AudioChannelSet;
    struct Case { CS in, out; bool ok; };
    const Case cases[] = {
        { CS::mono(), CS::mono(), true },      { CS::stereo(), CS::stereo(), true },
        { CS::mono(), CS::stereo(), false },   { CS::stereo(), CS::mono(), false },
        { CS::create5point1(), CS::create5point1(), false },
        { CS::disabled(), CS::stereo(), false }, { CS::stereo(), CS::disabled(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (tolva::isMatchedMonoOrStereo (layout), c.ok) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
    EXPECT_FALSE (tolva::isMatchedMonoOrStereo ({})); // no buses at all
}

namespace
{
// Runs a signal through a dry path in blocks with the bypass switched per
// block as `bypassOf` says, the "processed" output half the input.
juce::AudioBuffer<float> runSwitching (tolva::DryPath& dry, const juce::AudioBuffer<float>& input, int blockSize,
                                       const std::function<bool (int)>& bypassOf)
{
    const auto channels = input.getNumChannels();
    juce::AudioBuffer<float> out (channels, input.getNumSamples());
    for (int start = 0, index = 0; start < input.getNumSamples(); start += blockSize, ++index)
    {
        const auto n = juce::jmin (blockSize, input.getNumSamples() - start);
        juce::AudioBuffer<float> block (channels, n);
        for (int c = 0; c < channels; ++c)
            block.copyFrom (c, 0, input, c, start, n);
        const bool bypass = bypassOf (index);
        dry.expectBypass (bypass);
        dry.push (block, channels, n);
        block.applyGain (0.5f); // the processing
        dry.crossfade (block, channels, n, bypass);
        for (int c = 0; c < channels; ++c)
            out.copyFrom (c, start, block, c, 0, n);
    }
    return out;
}
} // namespace

TEST (DryPath, KeptOnlyForTheBypassItSoundsAsKeptEveryBlock)
{
    // Off, on (through its ramp and beyond), off again, and a switch back
    // during a ramp: every block of each kind, at several latencies.
    struct Case { int latency; int block; };
    const auto pattern = [] (int index) { return (index >= 10 && index < 60) || (index >= 70 && index < 73); };
    for (auto c : { Case { 0, 64 }, Case { 0, 500 }, Case { 64, 48 }, Case { 700, 128 }, Case { 2944, 512 } })
    {
        const auto input = testsignals::whiteNoise (48000, 0.5f, 2, 11);
        tolva::DryPath everyBlock, onlyForBypass;
        everyBlock.prepare (48000.0, c.block, 2, c.latency);
        onlyForBypass.prepare (48000.0, c.block, 2, c.latency);
        onlyForBypass.keepOnlyForBypass (true);
        const auto scaled = [&] (int index) { return pattern (index * 64 / c.block); };
        const auto expected = runSwitching (everyBlock, input, c.block, scaled);
        const auto got = runSwitching (onlyForBypass, input, c.block, scaled);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (got.getSample (ch, i), expected.getSample (ch, i))
                    << "latency " << c.latency << ", block " << c.block << ", channel " << ch << ", sample " << i;
        // The bypass was heard: the two outputs are not the processed half alone.
        EXPECT_GT (measure::peak (expected, 0), 0.3f) << "latency " << c.latency;
    }
}
