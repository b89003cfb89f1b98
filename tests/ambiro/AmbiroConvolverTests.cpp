// The reverb's own convolution against the direct sum: responses shorter than
// one head partition up to many tail partitions, plain and true-stereo paths
// of different lengths, host blocks of every size and of changing sizes, both
// layouts (the buffered one exactly its head block late), and a reset.

#include "plugins/ambiro/dsp/AmbiroConvolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// Renders seeded noise through ambiro::Convolver and compares the result with a time-domain sum
// worked out in double. The parameterised test turns each case into responses and paths, picks one
// of the two layouts from makeBoth, and streams blocks in place, so the output overwrites its own
// input; an untouched copy of that input feeds the reference. Paths that share an output are
// summed before the comparison. The other test drives a single convolver directly, fills it with
// one signal, resets it and expects the next signal to come out as from a new one.
std::vector<float> decayingNoise (int length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    std::vector<float> v ((size_t) length);
    for (int i = 0; i < length; ++i)
        v[(size_t) i] = d (random) * std::exp (-3.0f * (float) i / (float) length);
    return v;
}

/** y[t] = sum x[t - k] h[k], in double. */
std::vector<double> direct (const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y (x.size(), 0.0);
    // Each input sample adds a scaled copy of h. The result is as long as x, so whatever rings
    // past its end is dropped.
    for (size_t t = 0; t < x.size(); ++t)
        if (x[t] != 0.0f)
            for (size_t k = 0; k < h.size() && t + k < y.size(); ++k)
                y[t + k] += (double) x[t] * h[k];
    return y;
}

// One run of the parameterised test. The name ends up in the test's own name, so it must be unique
// and made of letters, digits or underscores. Give two or four lengths: with one, output 1 would
// have a silent reference, and with three, a path would ask for a third input.
struct Case
{
    const char* name;
    bool lowCpu;
    std::vector<int> lengths; // one per path; two paths are plain stereo, four true stereo
    std::vector<int> blocks;  // host blocks, used in turn
};

class ConvolverNull : public testing::TestWithParam<Case> {};

TEST_P (ConvolverNull, OutputIsTheDirectSumAtItsLatency)
{
    const auto& c = GetParam();
    const int inputLength = 14000;
    // Owns the taps that the paths point to, so it has to live as long as they are used.
    std::vector<std::vector<float>> responses;
    std::vector<ambiro::Convolver::Path> paths;
    for (size_t p = 0; p < c.lengths.size(); ++p)
        responses.push_back (decayingNoise (c.lengths[p], 30 + (unsigned) p));
    for (size_t p = 0; p < c.lengths.size(); ++p)
    {
        ambiro::Convolver::Path path;
        // Plain stereo: left to left, right to right. True stereo: each input to both.
        path.input = c.lengths.size() == 4 ? (int) p / 2 : (int) p;
        // For four paths, p = 0, 1, 2, 3 gives (input, output) = (0,0), (0,1), (1,0), (1,1); the
        // lengths of a true-stereo case are in that order.
        path.output = c.lengths.size() == 4 ? (int) p % 2 : (int) p;
        path.taps = responses[p].data();
        path.length = c.lengths[p];
        paths.push_back (path);
    }
    auto both = ambiro::Convolver::makeBoth (paths);
    auto& convolver = c.lowCpu ? *both.second : *both.first;
    const int latency = convolver.getLatency();
    EXPECT_EQ (latency, c.lowCpu ? ambiro::Convolver::lowCpu.headSize : 0);

    // The extra samples let a late layout deliver the output of the last input sample; the loop
    // below silences the noise there.
    const int total = inputLength + latency;
    std::vector<float> in[2] = { decayingNoise (total, 1), decayingNoise (total, 2) };
    for (auto& v : in)
        std::fill (v.begin() + inputLength, v.end(), 0.0f);

    // Rendered in place, through the host's blocks.
    std::vector<float> out[2] = { in[0], in[1] };
    size_t b = 0;
    for (int start = 0; start < total; ++b)
    {
        // The last block shrinks to what is left. In ChangingBlocks one round is 5667 samples;
        // after two rounds and the blocks 37, 300, 5, 1024 and 128, only 1172 samples remain, so
        // the 4096 block becomes 1172.
        const int n = std::min (c.blocks[b % c.blocks.size()], total - start);
        const float* ins[2] = { out[0].data() + start, out[1].data() + start };
        float* outs[2] = { out[0].data() + start, out[1].data() + start };
        convolver.process (ins, outs, n);
        start += n;
    }

    for (int o = 0; o < 2; ++o)
    {
        std::vector<double> reference ((size_t) total, 0.0);
        for (size_t p = 0; p < paths.size(); ++p)
            if (paths[p].output == o)
            {
                const auto y = direct (in[paths[p].input], responses[p]);
                for (int t = 0; t < total; ++t)
                    reference[(size_t) t] += y[(size_t) t];
            }
        double peak = 0.0, worst = 0.0, shiftedWorst = 0.0;
        for (int t = 0; t < total; ++t)
        {
            peak = std::max (peak, std::abs (reference[(size_t) t]));
            const double expected = t >= latency ? reference[(size_t) (t - latency)] : 0.0;
            worst = std::max (worst, std::abs (out[o][(size_t) t] - expected));
            // The reference delayed by one sample more than the latency. It has to miss clearly,
            // which shows that the tight bound on worst would notice a latency wrong by one
            // sample.
            const double early = t >= latency + 1 ? reference[(size_t) (t - latency - 1)] : 0.0;
            shiftedWorst = std::max (shiftedWorst, std::abs (out[o][(size_t) t] - early));
        }
        ASSERT_GT (peak, 0.01);
        EXPECT_LT (worst, 2.0e-6 * peak) << "output " << o;
        EXPECT_GT (shiftedWorst, 1.0e-2 * peak) << "output " << o; // a sample late no longer nulls
    }
    EXPECT_EQ (convolver.getPathLength (0), c.lengths[0]);
}

INSTANTIATE_TEST_SUITE_P (
    AmbiroConvolver, ConvolverNull,
    testing::Values (Case { "OneTap", false, { 1, 1 }, { 64 } },
                     Case { "WithinTheHead", false, { 300, 129 }, { 64 } },
                     Case { "JustPastTheHead", false, { 4097, 4096 }, { 128 } },
                     Case { "ManyTailPartitionsBlocksOf64", false, { 30000, 29000 }, { 64 } },
                     Case { "ManyTailPartitionsBlocksOf512", false, { 30000, 20000 }, { 512 } },
                     Case { "ManyTailPartitionsOneSampleAtATime", false, { 9000, 9000 }, { 1 } },
                     Case { "ChangingBlocks", false, { 30000, 25000 }, { 37, 300, 5, 1024, 128, 4096, 77 } },
                     Case { "TrueStereoPathsOfDifferentLengths", false, { 20000, 9000, 4000, 30000 }, { 100 } },
                     Case { "LowCpuBlocksOf64", true, { 30000, 29000 }, { 64 } },
                     Case { "LowCpuChangingBlocks", true, { 30000, 600 }, { 700, 3, 512, 1500 } },
                     Case { "LowCpuTrueStereo", true, { 20000, 30000, 4000, 9000 }, { 256 } }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (AmbiroConvolver, AResetForgetsWhatWasHeard)
{
    const auto h = decayingNoise (12000, 9);
    std::vector<ambiro::Convolver::Path> paths { { 0, 0, h.data(), (int) h.size() }, { 1, 1, h.data(), (int) h.size() } };
    ambiro::Convolver convolver (ambiro::Convolver::zeroLatency, paths);
    const int length = 20000;
    auto first = decayingNoise (length, 4);
    auto second = decayingNoise (length, 5);
    std::vector<float> a (first), b (first);
    const float* ins[2] = { a.data(), b.data() };
    float* outs[2] = { a.data(), b.data() };
    convolver.process (ins, outs, 3000); // part of the way into a tail period
    convolver.reset();
    std::vector<float> l (second), r (second);
    // 200 divides 20000 exactly, so no shorter last block is needed; other figures would need one,
    // or the pointers would run past the end.
    for (int start = 0; start < length; start += 200)
    {
        const float* i2[2] = { l.data() + start, r.data() + start };
        float* o2[2] = { l.data() + start, r.data() + start };
        convolver.process (i2, o2, 200);
    }
    const auto reference = direct (second, h);
    double worst = 0.0, peak = 0.0;
    for (int t = 0; t < length; ++t)
    {
        peak = std::max (peak, std::abs (reference[(size_t) t]));
        worst = std::max (worst, std::abs (l[(size_t) t] - reference[(size_t) t]));
    }
    EXPECT_LT (worst, 2.0e-6 * peak);
}
} // namespace
