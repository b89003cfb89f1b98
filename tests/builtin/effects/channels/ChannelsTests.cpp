// The channel-mode processor: each mode's output against the same channels
// moved by hand (a null test per channel), its output channel counts, the probe,
// and what it reads back from a saved state. Renders run on a watched audio thread.

#include "builtin/effects/channels/TolvaChannelsPlugin.h"
#include "tests/builtin/BuiltInTesting.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

using builtintest::render;

namespace
{
// Each test gets its own host and plugin from SetUp, so settings and probe peaks left by one test
// do not reach the next. Inside a test one plugin serves the whole case table, which is why the
// loops write the full settings before they render or query.
struct Channels : public ::testing::Test
{
    builtintest::Host host;
    juce::ReferenceCountedObjectPtr<TolvaChannelsPlugin> plugin;

    void SetUp() override
    {
        host.registerTypes<TolvaChannelsPlugin>();
        plugin = host.make<TolvaChannelsPlugin>();
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can
        // dereference plugin without checking it.
        ASSERT_NE (plugin, nullptr);
    }

    // Writes the five settings together, in the column order of the case tables, so a case
    // inherits none of them from the one before. It leaves tolvaReduce and probe alone; a test
    // that needs those sets them itself.
    void set (int mode, int count, int source, int remapCount, int dest)
    {
        plugin->chMode.set (mode);
        plugin->chCount.set (count);
        plugin->chSource.set (source);
        plugin->chRemapCount.set (remapCount);
        plugin->chDest.set (dest);
    }
};

using builtintest::Recipe;
using builtintest::expectMade;
} // namespace

TEST_F (Channels, Identity)
{
    EXPECT_EQ (plugin->getName(), "Channels");
    EXPECT_EQ (plugin->getSelectableDescription(), "Tolva Channels");
    EXPECT_EQ (plugin->getShortName (10), "Ch");
    EXPECT_EQ (plugin->getPluginType(), "tolvaChannels");
    EXPECT_TRUE (plugin->takesAudioInput());
    EXPECT_FALSE (plugin->takesMidiInput());
    EXPECT_FALSE (plugin->isSynth());
    EXPECT_FALSE (plugin->producesAudioWhenNoAudioInput());
    EXPECT_EQ (plugin->getNumAutomatableParameters(), 0);
}

TEST_F (Channels, EachModeMovesTheChannelsItShould)
{
    struct Case
    {
        const char* what;
        int mode, count, source, remapCount, dest, channels;
        // One entry for each output channel, holding pairs of input channel and gain; an empty
        // entry stands for silence.
        Recipe recipe;
        bool leftOnly = false;      // the input's channels beyond the first are silent
    };

    const float half = 0.5f;
    // Mode 0 keeps the first count channels, or folds to mono when count is 0 or 1; mode 1 moves a
    // run of channels to dest; mode 2 puts one source on the first two. A remapCount of 0 runs to
    // the last channel. Where inputs 0 to 2 are remapped to 1 to 3, an in-place copy starting at
    // the lowest channel would overwrite input 1 before reading it.
    const Case cases[] = {
        { "mono of a stereo block with the left only: both carry the left", 0, 1, 0, 0, 0, 2,
          { { { 0, 1.0f } }, { { 0, 1.0f } } }, true },
        { "mono of two live sides: both carry their average", 0, 1, 0, 0, 0, 2,
          { { { 0, half }, { 1, half } }, { { 0, half }, { 1, half } } } },
        { "mono of four live channels: their sum over four", 0, 0, 0, 0, 0, 4,
          { { { 0, 0.25f }, { 1, 0.25f }, { 2, 0.25f }, { 3, 0.25f } },
            { { 0, 0.25f }, { 1, 0.25f }, { 2, 0.25f }, { 3, 0.25f } }, {}, {} } },
        { "mono of a mono block changes nothing", 0, 1, 0, 0, 0, 1, { { { 0, 1.0f } } } },
        { "two of six", 0, 2, 0, 0, 0, 6, { { { 0, 1.0f } }, { { 1, 1.0f } }, {}, {}, {}, {} } },
        { "six of six", 0, 6, 0, 0, 0, 6, { { { 0, 1.0f } }, { { 1, 1.0f } }, { { 2, 1.0f } }, { { 3, 1.0f } }, { { 4, 1.0f } }, { { 5, 1.0f } } } },
        { "source 3 of four", 2, 2, 3, 0, 0, 4, { { { 3, 1.0f } }, { { 3, 1.0f } }, {}, {} } },
        { "source beyond the last is the last", 2, 2, 9, 0, 0, 4, { { { 3, 1.0f } }, { { 3, 1.0f } }, {}, {} } },
        { "source 0", 2, 2, 0, 0, 0, 3, { { { 0, 1.0f } }, { { 0, 1.0f } }, {} } },
        { "a negative source is 0", 2, 2, -4, 0, 0, 2, { { { 0, 1.0f } }, { { 0, 1.0f } } } },
        { "source mode on one channel does nothing", 2, 2, 0, 0, 0, 1, { { { 0, 1.0f } } } },
        { "remap 4 and 5 to 0 and 1", 1, 2, 4, 2, 0, 8, { { { 4, 1.0f } }, { { 5, 1.0f } }, {}, {}, {}, {}, {}, {} } },
        { "remap from 2 to the last", 1, 2, 2, 0, 0, 4, { { { 2, 1.0f } }, { { 3, 1.0f } }, {}, {} } },
        { "remap upwards over itself", 1, 2, 0, 3, 1, 4, { {}, { { 0, 1.0f } }, { { 1, 1.0f } }, { { 2, 1.0f } } } },
        { "remap onto itself", 1, 2, 1, 2, 1, 4, { {}, { { 1, 1.0f } }, { { 2, 1.0f } }, {} } },
        { "remap past the last source channel moves what there is", 1, 2, 3, 3, 0, 4, { { { 3, 1.0f } }, {}, {}, {} } },
        { "remap past the last destination drops the rest", 1, 2, 0, 4, 2, 4, { {}, {}, { { 0, 1.0f } }, { { 1, 1.0f } } } },
        { "remap from beyond the block moves nothing", 1, 2, 9, 2, 0, 4, { {}, {}, {}, {} } },
        { "a negative destination is 0", 1, 2, 2, 2, -3, 4, { { { 2, 1.0f } }, { { 3, 1.0f } }, {}, {} } },
    };

    for (auto& c : cases)
    {
        set (c.mode, c.count, c.source, c.remapCount, c.dest);
        auto in = testsignals::whiteNoise (4096, 0.5f, c.channels, 11);
        // Silent channels change the mono divisor: with only the left live the expected gain is 1,
        // where two live sides give 0.5.
        if (c.leftOnly)
            for (int ch = 1; ch < c.channels; ++ch)
                in.clear (ch, 0, in.getNumSamples());

        auto out = in;
        render (*plugin, out);
        expectMade (out, in, c.recipe, c.what);
    }
}

TEST_F (Channels, MonoDividesByTheChannelsThatCarrySomething)
{
    set (TolvaChannelsPlugin::countMode, 1, 0, 0, 0);
    auto in = testsignals::whiteNoise (2048, 0.5f, 4, 3);
    // Silencing one of four leaves three live, so the divisor is 3; dividing by the plain channel
    // count would give 0.25.
    in.clear (1, 0, in.getNumSamples());

    auto out = in;
    render (*plugin, out);
    const float third = 1.0f / 3.0f;
    expectMade (out, in, { { { 0, third }, { 2, third }, { 3, third } }, { { 0, third }, { 2, third }, { 3, third } }, {}, {} },
                "three live channels of four");
}

TEST_F (Channels, ARemapOfALongBlockAllocatesNothing)
{
    // Prepared for small blocks, then handed a long one: the moves are made in place.
    engine::PluginInitialisationInfo info;
    info.blockSizeSamples = 64;
    plugin->baseClassInitialise (info);

    set (TolvaChannelsPlugin::remapMode, 2, 0, 3, 1);
    // 12295 samples are 192 times the prepared 64 and 7 over, so a move limited to the prepared
    // size would miss most of the block. Source and destination channels overlap too, so the copy
    // order matters.
    auto in = testsignals::whiteNoise (3 * 4096 + 7, 0.5f, 8, 5);
    auto out = in;
    render (*plugin, out, { in.getNumSamples(), 48000.0, false, false });
    expectMade (out, in, { {}, { { 0, 1.0f } }, { { 1, 1.0f } }, { { 2, 1.0f } }, {}, {}, {}, {} }, "long block");
}

TEST_F (Channels, OutputChannelCounts)
{
    // expected is the output count for the given inputs, layout the count the settings ask for by
    // themselves. In mode 0 without reduce the larger one wins: two of six gives 6 outputs with a
    // layout of 2, and reduce brings the outputs down to 2. An open remap of four inputs to
    // channel 1 gives 1 + 4 = 5 outputs, but its layout counts the open run as two, so 3. Both
    // counts stop at 64.
    struct Case { int mode, count, source, remapCount, dest; bool reduce; int inputs, expected, layout; };
    const Case cases[] = {
        { 0, 1, 0, 0, 0, false, 1, 2, 2 },     // mono of a mono block still gives two
        { 0, 2, 0, 0, 0, false, 6, 6, 2 },
        { 0, 2, 0, 0, 0, true, 6, 2, 2 },
        { 0, 6, 0, 0, 0, false, 2, 6, 6 },
        { 0, 100, 0, 0, 0, true, 2, 64, 64 },
        { 0, 2, 0, 0, 0, false, 128, 64, 2 },
        { 2, 2, 3, 0, 0, false, 1, 2, 2 },
        { 2, 2, 3, 0, 0, false, 4, 4, 2 },
        { 2, 2, 3, 0, 0, false, 128, 64, 2 },
        { 1, 2, 4, 2, 0, false, 8, 8, 2 },
        { 1, 2, 0, 2, 6, false, 2, 8, 8 },
        { 1, 2, 2, 0, 0, false, 4, 4, 2 },
        { 1, 2, 0, 0, 1, false, 4, 5, 3 },
        { 1, 2, 0, 0, 70, false, 4, 64, 64 },
        { 1, 2, 0, 0, 0, false, 128, 64, 2 },
        { 1, 2, -5, 2, -5, false, 1, 2, 2 },
    };

    for (auto& c : cases)
    {
        set (c.mode, c.count, c.source, c.remapCount, c.dest);
        plugin->tolvaReduce.set (c.reduce);
        EXPECT_EQ (plugin->getNumOutputChannelsGivenInputs (c.inputs), c.expected)
            << "mode " << c.mode << " count " << c.count << " inputs " << c.inputs;
        EXPECT_EQ (plugin->getLayoutChannelCount(), c.layout) << "mode " << c.mode << " count " << c.count;

        juce::StringArray ins, outs;
        plugin->getChannelNames (&ins, &outs);
        // The input side has one name however many inputs the case has, while the output names
        // follow the layout count.
        EXPECT_EQ (ins.size(), 1);
        EXPECT_EQ (outs.size(), c.layout);
    }
}

TEST_F (Channels, TheProbeKeepsTheHighestPeakUntilTaken)
{
    auto in = testsignals::sine (1000.0, 48000.0, 1024, 0.25f, 2);
    // The levels differ, 0.25 and 0.5, to show that each channel keeps a peak of its own.
    in.applyGain (1, 0, in.getNumSamples(), 2.0f);

    auto out = in;
    render (*plugin, out);
    EXPECT_EQ (plugin->takeProbePeak (0), 0.0f);    // not asked to measure

    plugin->probe = true;
    out = in;
    render (*plugin, out);
    // A tenth of the level, rendered last: a probe that kept only the latest block would report
    // about 0.025 and 0.05.
    auto quiet = in;
    quiet.applyGain (0.1f);
    render (*plugin, quiet);

    EXPECT_NEAR (plugin->takeProbePeak (0), 0.25f, 1.0e-3f);
    EXPECT_NEAR (plugin->takeProbePeak (1), 0.5f, 1.0e-3f);
    EXPECT_EQ (plugin->takeProbePeak (0), 0.0f);    // taken: measuring starts again
    EXPECT_EQ (plugin->takeProbePeak (5), 0.0f);
}

TEST_F (Channels, ReadingBackAStateLeavesTheReduceFlagToTheRouting)
{
    // All five settings start away from 0, so one that is missing from the saved state can be seen
    // to fall back to 0 instead of keeping its old value.
    set (1, 6, 3, 2, 4);
    plugin->tolvaReduce.set (true);

    juce::ValueTree saved ("PLUGIN");
    saved.setProperty ("chCount", 1, nullptr);
    saved.setProperty ("chDest", 2, nullptr);
    // Contradicts the flag set above, so the last check can tell an ignored property from a
    // restored one.
    saved.setProperty ("tolvaReduce", false, nullptr);
    plugin->restorePluginStateFromValueTree (saved);

    EXPECT_EQ (plugin->chMode.get(), 0);
    EXPECT_EQ (plugin->chCount.get(), 1);
    EXPECT_EQ (plugin->chSource.get(), 0);
    EXPECT_EQ (plugin->chRemapCount.get(), 0);
    EXPECT_EQ (plugin->chDest.get(), 2);
    EXPECT_TRUE (plugin->tolvaReduce.get());
}
