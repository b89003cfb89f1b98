// Where two chunks of the engine's grid rest, their network runs in one pass
// of twice the length (a pass has a cost of its own, which small host blocks
// pay on every block). That pass must render what a pass of each chunk
// renders, to the bit: the engine in blocks of 32 samples (which never hold
// two chunks) against blocks that do, through settings that move and come to
// rest again, the EQ, other rates, the modulation's whole depth, a freeze, a
// mono input and a silence the reverb rests through. (5.1 outputs go a chunk
// at a time.) A pass that reads the second chunk on the first one's
// modulators, drops the part of a write that wraps a ring, or judges the
// silence over both chunks at once differs.

#include "plugins/halvex/dsp/ReverbCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace
{
struct PairCase
{
    const char* name;
    int mode;
    int inputs;
    bool surround;
    double rate;
    float modulation;
    bool eq;
    bool freeze;
    float decay = 1.8f;
    double seconds = 3.0;
};

struct Run
{
    std::vector<float> samples;
    int pairedPasses = 0;
    bool rested = false;
};

/** Every output sample of a run in blocks of `block`: noise with a
    setting change a quarter of the way in, an EQ change at a third, silence
    from half way (where a short tail comes to rest) and noise again for the
    last sixth (a run long enough lets the reverb rest in its silence). */
Run render (const PairCase& c, int block)
{
    halvex::ReverbCore engine;
    engine.prepare (c.rate, c.inputs, c.surround);
    halvex::ReverbSettings s;
    s.mode = c.mode;
    s.modulation = c.modulation;
    s.freeze = c.freeze ? 1 : 0;
    s.decay = c.decay;
    if (c.eq)
    {
        s.eqLowG = 4.0f;
        s.eqHighG = -3.0f;
    }
    engine.setSettings (s);
    const int total = (int) (c.seconds * c.rate);
    // (The inputs made whole first, so that every block size plays the same.)
    std::mt19937 random (11);
    std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
    std::vector<float> source[5];
    for (int k = 0; k < c.inputs; ++k)
        for (int at = 0; at < total; ++at)
            source[k].push_back (at < total / 2 || at >= total * 5 / 6 ? noise (random) : 0.0f);
    std::vector<float> in[5], out[5];
    const float* ins[5];
    float* outs[5];
    for (int k = 0; k < 5; ++k)
    {
        in[k].assign ((size_t) block, 0.0f);
        out[k].assign ((size_t) block, 0.0f);
        ins[k] = in[k].data();
        outs[k] = out[k].data();
    }
    Run run;
    std::vector<float> byOutput[5];
    for (int done = 0; done < total; done += block)
    {
        // (Each change lands on a sample where every block size tried starts a block.)
        const auto crosses = [&] (int at) { return done == at / 7680 * 7680; };
        if (crosses (total / 4))
        {
            s.decay *= 1.3f;
            s.size = 45.0f;
            engine.setSettings (s);
        }
        if (crosses (total / 3))
        {
            s.eqMidG = c.eq ? 2.0f : 0.0f;
            s.predelay += 5.0f;
            engine.setSettings (s);
        }
        for (int k = 0; k < c.inputs; ++k)
            for (int i = 0; i < block; ++i)
                in[k][(size_t) i] = done + i < total ? source[k][(size_t) (done + i)] : 0.0f;
        engine.process (ins, outs, block);
        run.rested = run.rested || engine.isSilent();
        for (int k = 0; k < engine.getOutputCount(); ++k)
            byOutput[k].insert (byOutput[k].end(), out[k].begin(), out[k].begin() + std::min (block, total - done));
    }
    for (int k = 0; k < engine.getOutputCount(); ++k)
        run.samples.insert (run.samples.end(), byOutput[k].begin(), byOutput[k].end());
    run.pairedPasses = engine.getPairedPasses();
    return run;
}

class HalvexChunkPairs : public ::testing::TestWithParam<PairCase> {};

TEST_P (HalvexChunkPairs, RenderWhatTheirChunksRenderOneByOne)
{
    const auto& c = GetParam();
    const auto single = render (c, halvex::ReverbCore::chunkSize);
    ASSERT_EQ (single.pairedPasses, 0) << "blocks of one chunk hold no pair";
    // (A case made to come to rest must have done so.)
    EXPECT_EQ (single.rested, c.seconds > 3.0) << "the reverb's rest";
    for (const int block : { 64, 96, 160, 512 })
    {
        const auto paired = render (c, block);
        // (A good part of the run rests with sound in it, and must have gone
        // in pairs.)
        EXPECT_GT (paired.pairedPasses * 2 * halvex::ReverbCore::chunkSize, (int) (0.1 * c.seconds * c.rate))
            << "in blocks of " << block << ": " << paired.pairedPasses << " pairs";
        ASSERT_EQ (paired.samples.size(), single.samples.size());
        size_t firstDifference = paired.samples.size();
        for (size_t i = 0; i < paired.samples.size() && firstDifference == paired.samples.size(); ++i)
            if (std::memcmp (&paired.samples[i], &single.samples[i], sizeof (float)) != 0)
                firstDifference = i;
        EXPECT_EQ (firstDifference, paired.samples.size())
            << "in blocks of " << block << ": sample " << firstDifference << " is " << paired.samples[firstDifference]
            << " against " << single.samples[firstDifference];
    }
}

INSTANTIATE_TEST_SUITE_P (Configurations, HalvexChunkPairs,
    ::testing::Values (PairCase { "plate", halvex::modePlate, 2, false, 48000.0, 30.0f, false, false },
                       PairCase { "plateEq", halvex::modePlate, 2, false, 44100.0, 30.0f, true, false },
                       PairCase { "plateDeepModulation", halvex::modePlate, 2, false, 48000.0, 100.0f, false, false },
                       PairCase { "plateHighRate", halvex::modePlate, 2, false, 96000.0, 30.0f, false, false },
                       PairCase { "plateMonoIn", halvex::modePlate, 1, false, 48000.0, 30.0f, false, false },
                       PairCase { "plateFrozen", halvex::modePlate, 2, false, 48000.0, 30.0f, false, true },
                       PairCase { "plateAtRest", halvex::modePlate, 2, false, 48000.0, 30.0f, false, false, 0.3f, 7.0 }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace
