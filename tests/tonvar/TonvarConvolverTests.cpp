// The linear-phase convolution measured against the convolution sum itself,
// computed sample by sample in double precision: no latency of its own, any
// host block pattern, one or two channels, and a new filter taking over.

#include "plugins/tonvar/dsp/TonvarConvolver.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
std::vector<float> randomFir (int taps, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> n (0.0f, 1.0f);
    std::vector<float> h ((size_t) taps);
    for (int k = 0; k < taps; ++k)
        h[(size_t) k] = n (rng) * std::exp (-std::abs (k - taps / 2) / 400.0f) * 0.1f;
    return h;
}

juce::AudioBuffer<float> convolveDirectly (const juce::AudioBuffer<float>& in, const std::vector<float>& h, int from = 0)
{
    juce::AudioBuffer<float> out (in.getNumChannels(), in.getNumSamples());
    for (int c = 0; c < in.getNumChannels(); ++c)
        for (int n = from; n < in.getNumSamples(); ++n)
        {
            double sum = 0.0;
            for (int k = 0; k < (int) h.size() && k <= n; ++k)
                sum += (double) h[(size_t) k] * in.getSample (c, n - k);
            out.setSample (c, n, (float) sum);
        }
    return out;
}

/** Runs the input through in blocks that cycle through the sizes given. */
juce::AudioBuffer<float> runInBlocks (tonvar::Convolver& conv, juce::AudioBuffer<float> buffer, std::vector<int> sizes,
                                      int switchAt = -1, tonvar::Convolver::Filter* next = nullptr)
{
    size_t which = 0;
    for (int start = 0; start < buffer.getNumSamples();)
    {
        if (switchAt >= 0 && start >= switchAt && next != nullptr)
            conv.setFilter (std::exchange (next, nullptr));
        const auto n = juce::jmin (sizes[which++ % sizes.size()], buffer.getNumSamples() - start);
        float* channels[2] = { buffer.getWritePointer (0) + start,
                               buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) + start : nullptr };
        conv.process (channels, buffer.getNumChannels(), n);
        while (auto* done = conv.takeReleased())
            delete done;
        start += n;
    }
    return buffer;
}

juce::AudioBuffer<float> range (const juce::AudioBuffer<float>& b, int from)
{
    juce::AudioBuffer<float> out (b.getNumChannels(), b.getNumSamples() - from);
    for (int c = 0; c < b.getNumChannels(); ++c)
        out.copyFrom (c, 0, b, c, from, out.getNumSamples());
    return out;
}
} // namespace

TEST (TonvarConvolver, NullsAgainstTheConvolutionSumForAnyBlocks)
{
    constexpr int taps = 4095;
    const auto h = randomFir (taps, 1);
    struct Case { int prepared; std::vector<int> blocks; int channels; };
    const Case cases[] = {
        { 64, { 64 }, 2 },               // head and tail
        { 512, { 512 }, 2 },             // head only
        { 64, { 37, 64, 1, 200 }, 2 },   // partial and longer-than-prepared pieces
        { 512, { 384, 512, 512, 512 }, 2 }, // a short block puts the host's blocks out of step
        { 128, { 128, 5 }, 1 },
        { 4096, { 4096, 1000 }, 2 },     // one partition
    };
    const auto input = testsignals::whiteNoise (14000, 0.5f, 2, 3);
    const auto expected = convolveDirectly (input, h);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.prepared);
        tonvar::Convolver conv;
        conv.prepare (48000.0, c.prepared, taps, 0);
        auto filter = conv.makeFilter (h.data(), taps);
        conv.setFilter (filter.release());
        // Through the 50 ms fade from the initial filter first, then measured.
        juce::AudioBuffer<float> in (c.channels, input.getNumSamples()), want (c.channels, input.getNumSamples());
        for (int ch = 0; ch < c.channels; ++ch)
        {
            in.copyFrom (ch, 0, input, ch, 0, input.getNumSamples());
            want.copyFrom (ch, 0, expected, ch, 0, input.getNumSamples());
        }
        const auto out = runInBlocks (conv, in, c.blocks);
        EXPECT_LT (measure::nullTestDb (range (out, 2400), range (want, 2400)), -110.0)
            << "prepared " << c.prepared << ", first block " << c.blocks[0] << ", " << c.channels << " channels";
    }
}

TEST (TonvarConvolver, StartsAsAPureDelayAndNewFiltersTakeOverByACrossfade)
{
    constexpr int taps = 4095;
    const auto input = testsignals::whiteNoise (20000, 0.5f, 2, 4);
    tonvar::Convolver conv;
    conv.prepare (48000.0, 64, taps, 2047);

    // Until a filter comes, the input delayed by the given samples.
    std::vector<float> delay ((size_t) taps, 0.0f);
    delay[2047] = 1.0f;
    const auto delayed = runInBlocks (conv, input, { 64 });
    EXPECT_LT (measure::nullTestDb (delayed, convolveDirectly (input, delay)), -120.0);

    // A new filter fades in over 50 ms (2400 samples) from where it is handed
    // over; the two filters' outputs mixed linearly in between.
    conv.reset();
    const auto h = randomFir (taps, 2);
    const int switchAt = 6400;
    const auto out = runInBlocks (conv, input, { 64 }, switchAt, conv.makeFilter (h.data(), taps).release());
    const auto viaOld = convolveDirectly (input, delay);
    const auto viaNew = convolveDirectly (input, h);
    auto want = viaOld;
    for (int c = 0; c < 2; ++c)
        for (int n = switchAt; n < want.getNumSamples(); ++n)
        {
            const auto g = juce::jmin (1.0f, (float) (n - switchAt + 1) / 2400.0f);
            want.setSample (c, n, viaOld.getSample (c, n) + g * (viaNew.getSample (c, n) - viaOld.getSample (c, n)));
        }
    EXPECT_LT (measure::nullTestDb (out, want), -110.0);
}

TEST (TonvarConvolver, UnpreparedItLeavesTheSoundAloneAndTakesNoFilterUntilPreparedAgain)
{
    constexpr int taps = 4095;
    const auto input = testsignals::whiteNoise (4096, 0.5f, 2, 6);
    tonvar::Convolver conv;
    EXPECT_FALSE (conv.isPrepared());
    conv.prepare (48000.0, 64, taps, 2047);
    EXPECT_TRUE (conv.isPrepared());
    conv.unprepare();
    EXPECT_FALSE (conv.isPrepared());
    const auto h = randomFir (taps, 3);
    // A filter made while unprepared fits no layout: let go at once.
    conv.setFilter (conv.makeFilter (h.data(), taps).release());
    auto* let = conv.takeReleased();
    EXPECT_NE (let, nullptr);
    delete let;
    EXPECT_LT (measure::nullTestDb (runInBlocks (conv, input, { 64 }), input), -200.0);

    conv.prepare (48000.0, 64, taps, 0);
    std::vector<float> unit ((size_t) taps, 0.0f);
    unit[0] = 1.0f;
    EXPECT_LT (measure::nullTestDb (runInBlocks (conv, input, { 64 }), convolveDirectly (input, unit)), -120.0);
}

// The longer filter of 96 kHz (8191 taps): sixteen long partitions after the head.
TEST (TonvarConvolver, TheLongerFilterNullsToo)
{
    constexpr int taps = 8191;
    const auto h = randomFir (taps, 5);
    const auto input = testsignals::whiteNoise (12000, 0.5f, 1, 6);
    tonvar::Convolver conv;
    conv.prepare (96000.0, 64, taps, 0);
    conv.setFilter (conv.makeFilter (h.data(), taps).release());
    const auto out = runInBlocks (conv, input, { 64, 64, 17 });
    EXPECT_LT (measure::nullTestDb (range (out, 4800), range (convolveDirectly (input, h), 4800)), -110.0);
}

// Filters handed over faster than they fade in (a control being dragged): the
// one under way finishes, of those that came meanwhile only the last follows,
// and the ones passed over come back to be freed.
TEST (TonvarConvolver, OfFiltersThatComeDuringAFadeTheLastFollows)
{
    constexpr int taps = 4095;
    tonvar::Convolver conv;
    conv.prepare (48000.0, 64, taps, 0);
    const auto a = randomFir (taps, 7), b = randomFir (taps, 8), c = randomFir (taps, 9);
    auto* passedOver = conv.makeFilter (b.data(), taps).release();
    conv.setFilter (conv.makeFilter (a.data(), taps).release());
    conv.setFilter (passedOver);
    conv.setFilter (conv.makeFilter (c.data(), taps).release());
    EXPECT_EQ (conv.takeReleased(), passedOver);
    delete passedOver;
    EXPECT_EQ (conv.takeReleased(), nullptr);

    // Two fades of 2400 samples (to a, then to c; a fade ends with the block
    // in which it reaches its length); then c alone.
    const auto input = testsignals::whiteNoise (16000, 0.5f, 2, 10);
    const auto out = runInBlocks (conv, input, { 64 });
    EXPECT_LT (measure::nullTestDb (range (out, 4900), range (convolveDirectly (input, c), 4900)), -110.0);
}
