// Tonvar's linear-phase sound as its convolution played it, kept as prints:
// a design faded in from the first block, then bypass on and off, in large
// and small host blocks. A change of how the filter is convolved must leave
// the prints as they are, up to float rounding.

#include "plugins/tonvar/TonvarProcessor.h"
#include "tests/plugin_kit/SoundPrint.h"

namespace
{
const std::vector<std::pair<const char*, float>> linearPhase {
    { "phase", 1.0f },     { "autogain", 0.0f },   { "b1_on", 1.0f },     { "b1_type", 2.0f },  { "b1_freq", 1000.0f },
    { "b1_gain", 6.0f },   { "b1_q", 1.0f },       { "b2_on", 1.0f },     { "b2_type", 4.0f },  { "b2_freq", 6000.0f },
    { "b2_gain", -4.0f },  { "b3_on", 1.0f },      { "b3_type", 0.0f },   { "b3_freq", 60.0f }, { "b3_slope", 1.0f },
};

// The filter for these settings is designed here, before the first block (the
// design thread would otherwise deliver it whenever it gets to it).
void designNow (juce::AudioProcessor& p) { dynamic_cast<TonvarProcessor&> (p).updateFir(); }

soundprint::Scenario scenario (const char* name, int block)
{
    soundprint::Scenario s { name, 2, 2, linearPhase, 24576, block, 12288, 16384 };
    s.beforeFirstBlock = designNow;
    return s;
}

class TonvarSound : public ::testing::TestWithParam<soundprint::Scenario> {};
} // namespace

TEST_P (TonvarSound, MatchesItsPrint)
{
    // FFTW times its plans when they are made, so two runs of the same code
    // may differ by float rounding already; 1e-6 is far below anything heard.
    soundprint::expectPrint<TonvarProcessor> (GetParam(), TONVAR_PRINTS_DIR);
}

INSTANTIATE_TEST_SUITE_P (Blocks, TonvarSound,
                          ::testing::Values (scenario ("linearPhase512", 512), scenario ("linearPhase64", 64)),
                          soundprint::nameOf);
