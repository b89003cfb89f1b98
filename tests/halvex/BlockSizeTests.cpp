// Settings that reach the reverb with the first block, then a silence the
// reverb rests through, then a tone: the output is the same for every block size.

#include "tests/halvex/HalvexTestSupport.h"

using namespace halvextest;

namespace
{
// The settings go in after prepareToPlay, so the engine is prepared on the defaults and meets them
// only in its first processBlock. Each call builds its own processor, so no tail or smoothing
// carries over from one render to the next.
juce::AudioBuffer<float> render (int size, const std::vector<std::pair<const char*, float>>& settings, double fs)
{
    HalvexProcessor p;
    p.setRateAndBufferSizeDetails (fs, size);
    p.prepareToPlay (fs, size);
    for (auto [id, v] : settings)
        setParam (p, id, v);
    // A silence longer than the longest block, so that the reverb has come
    // to rest within a host block before the onset.
    const int length = (int) (0.3 * fs), silent = (int) (0.2 * fs);
    // At 44100 Hz this is 13230 samples with the tone from sample 8820, just past the longest
    // block of 8192; a shorter silence or a longer block size would lose that margin.
    juce::AudioBuffer<float> io (2, length);
    io.clear();
    // The phase counts from the onset, so the sine starts at zero whatever the rate.
    for (int c = 0; c < 2; ++c)
        for (int i = silent; i < length; ++i)
            io.setSample (c, i, 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (i - silent) / fs));
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += size)
    {
        // The last block is cut to what remains: 8192 at 44100 Hz gives 8192 and then 5038
        // samples.
        const int n = std::min (size, length - start);
        // The view shares io's memory, so processBlock replaces the input in place and io ends up
        // holding the output.
        juce::AudioBuffer<float> view (io.getArrayOfWritePointers(), 2, start, n);
        p.processBlock (view, midi);
    }
    return io;
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float d = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            d = std::max (d, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return d;
}
} // namespace

struct BlockSizeCase
{
    const char* name;
    std::vector<std::pair<const char*, float>> settings;
};

class HalvexBlockSizes : public ::testing::TestWithParam<BlockSizeCase> {};

TEST_P (HalvexBlockSizes, TheOutputIsTheSameForEveryBlockSize)
{
    for (double fs : { 44100.0, 96000.0 })
    {
        // The bound of 1.0e-5 is 100 dB below full scale, which leaves room for rounding but not
        // for a setting or an onset that lands at a different sample.
        const auto reference = render (512, GetParam().settings, fs);
        for (int size : { 1, 61, 1024, 3800, 4096, 8192 })
            EXPECT_LT (largestDifference (render (size, GetParam().settings, fs), reference), 1.0e-5f)
                << GetParam().name << " at " << fs << " Hz in blocks of " << size;
    }
}

// The name becomes part of the test's name, so it must be unique here and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P (Settings, HalvexBlockSizes,
                          ::testing::Values (BlockSizeCase { "mix100", { { "mix", 100.0f } } },
                                             BlockSizeCase { "mix0", { { "mix", 0.0f } } },
                                             BlockSizeCase { "plate", { { "mode", 2.0f }, { "mix", 99.0f } } },
                                             BlockSizeCase { "freeze", { { "freeze", 1.0f }, { "mix", 100.0f } } },
                                             BlockSizeCase { "outdoor", { { "mode", 4.0f }, { "walls", 9.0f }, { "mix", 100.0f } } },
                                             BlockSizeCase { "everySwitchUp", { { "mode", 4.0f }, { "freeze", 1.0f }, { "walls", 99.0f },
                                                                               { "floor", 99.0f }, { "ceiling", 99.0f }, { "mix", 100.0f } } }),
                          [] (const auto& info) { return std::string (info.param.name); });
