// The engine's chunk paths (whole chunks of the network, diffusers and early
// taps at once, built for AVX2 where the processor has it, with vectors eight
// and four floats wide) against the same engine rendering every sample on its
// own: the two may round differently (fused multiply-adds, the order of the
// sums), but what they differ by must stay more than 100 dB below the reverb
// through glides of the decay, size and pre-delay, a listener move that
// cross-fades the taps, a silent end, odd block sizes, other sample rates, the
// EQ, mono inputs and 5.1 outputs. A path that drops, repeats or misplaces a
// single sample of a tap or line leaves far more than that.

#include "plugins/halvex/dsp/ReverbCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
struct Case
{
    const char* name;
    int mode;
    int inputs;
    bool surround;
    double rate;
    int block;
    bool eq;
};

/** Every output sample of a 3 s run with the changes on the way. */
std::vector<float> render (const Case& c, bool chunkPaths, bool wideVectors = true)
{
    halvex::ReverbCore engine;
    engine.setChunkPaths (chunkPaths);
    engine.setWideVectors (wideVectors);
    engine.prepare (c.rate, c.inputs, c.surround);
    halvex::ReverbSettings s;
    s.mode = c.mode;
    if (c.mode == halvex::modeRoom)
    {
        s.roomW = 7.0f;
        s.roomL = 9.0f;
        s.roomH = 3.2f;
        s.decay = 0.8f;
        s.predelay = 8.0f;
    }
    if (c.eq)
    {
        s.eqLowG = 4.0f;
        s.eqMidG = -3.0f;
        s.eqHighG = 2.5f;
    }
    engine.setSettings (s);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
    const int total = (int) (3.0 * c.rate);
    std::vector<float> in[5], out[5], all;
    const float* ins[5];
    float* outs[5];
    for (int k = 0; k < 5; ++k)
    {
        in[k].assign ((size_t) c.block, 0.0f);
        out[k].assign ((size_t) c.block, 0.0f);
        ins[k] = in[k].data();
        outs[k] = out[k].data();
    }
    for (int done = 0; done < total; done += c.block)
    {
        if (done >= total / 3 && done - c.block < total / 3)
        {
            s.decay *= 1.5f;
            s.size = 45.0f;
            s.srcX = 0.3f;
            engine.setSettings (s);
        }
        if (done >= total / 2 && done - c.block < total / 2)
        {
            s.predelay += 15.0f;
            s.lisY = 0.6f;
            engine.setSettings (s);
        }
        for (int k = 0; k < c.inputs; ++k)
            for (auto& x : in[k])
                x = done < total * 2 / 3 ? noise (random) : 0.0f;
        engine.process (ins, outs, c.block);
        for (int k = 0; k < engine.getOutputCount(); ++k)
            all.insert (all.end(), out[k].begin(), out[k].end());
    }
    return all;
}

class HalvexChunkPaths : public ::testing::TestWithParam<Case> {};

TEST_P (HalvexChunkPaths, RenderWhatTheEngineRendersSampleBySample)
{
    const auto& c = GetParam();
    const auto plain = render (c, false);
    double energy = 0;
    for (float x : plain)
        energy += (double) x * x;
    ASSERT_GT (energy, 1.0) << "the run must carry reverb";
    for (const bool wide : { true, false })
    {
        const auto chunked = render (c, true, wide);
        ASSERT_EQ (chunked.size(), plain.size());
        double difference = 0, worst = 0;
        size_t worstAt = 0;
        for (size_t i = 0; i < chunked.size(); ++i)
        {
            const double d = (double) chunked[i] - plain[i];
            difference += d * d;
            if (std::abs (d) > worst)
            {
                worst = std::abs (d);
                worstAt = i;
            }
        }
        const double residualDb = 10.0 * std::log10 (std::max (difference, 1e-300) / energy);
        EXPECT_LT (residualDb, -100.0) << (wide ? "eight" : "four") << " floats wide: largest difference " << worst << " at sample "
                                       << worstAt << " (" << chunked[worstAt] << " against " << plain[worstAt] << ")";
    }
}

INSTANTIATE_TEST_SUITE_P (Configurations, HalvexChunkPaths,
    ::testing::Values (Case { "hall", halvex::modeHall, 2, false, 48000.0, 64, false },
                       Case { "room", halvex::modeRoom, 2, false, 48000.0, 512, false },
                       Case { "plate", halvex::modePlate, 2, false, 48000.0, 64, false },
                       Case { "monoIn", halvex::modeHall, 1, false, 48000.0, 64, false },
                       Case { "surround", halvex::modeHall, 2, true, 48000.0, 64, false },
                       Case { "oddBlocks", halvex::modeHall, 2, false, 48000.0, 100, false },
                       Case { "eq", halvex::modeRoom, 2, false, 44100.0, 128, true },
                       Case { "highRate", halvex::modePlate, 2, false, 96000.0, 256, false },
                       Case { "lowRate", halvex::modePlate, 2, false, 8000.0, 64, false }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace
