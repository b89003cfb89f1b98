// What a node has running carries over a rebuild of the graph while playing: a
// switched-off latent plug-in's delayed dry signal and a send's level ramp; and a
// node behind latency stands at the loop's end, not before its start, just after
// the transport wraps.

#include "GraphTestSupport.h"

using namespace engine;
using namespace graphtest;

namespace
{
constexpr int blockSize = 512;
constexpr int pluginLatency = 300;

/** Runs a playback context block by block, on a thread marked as the audio thread,
    keeping what it outputs. */
struct Recorder
{
    explicit Recorder (graph::EditPlaybackContext& c) : context (c), block (2, blockSize) {}

    void run (int numBlocks)
    {
        for (int i = 0; i < numBlocks; ++i)
        {
            processOnAudioThread (context, block.getArrayOfWritePointers(), 2, blockSize);
            auto start = recorded.getNumSamples();
            recorded.setSize (2, start + blockSize, true);

            for (int ch = 0; ch < 2; ++ch)
                recorded.copyFrom (ch, start, block, ch, 0, blockSize);
        }
    }

    void rebuild()
    {
        context.rebuild();
        context.handleMessageThreadWork();
    }

    graph::EditPlaybackContext& context;
    juce::AudioBuffer<float> block, recorded { 2, 0 };
};
}

//==============================================================================
// A 300-sample latent plug-in (gain 1, so switched on or off it passes its input
// 300 samples late) is switched off while playing, the graph is rebuilt while it is
// off, and again after it is back on: the output nulls against the render, so
// neither the delayed dry input nor the switching state is lost at a rebuild.
TEST_F (GraphFixture, RebuildsWhileALatentPluginIsSwitchedOffNullAgainstARender)
{
    auto* t = addTrack ("latent");
    addClip (*t, writeWav ("tone", testsignals::sine (440.0, rate, 88200, 0.5f)), 0.0, 2.0);
    auto* plugin = addPlugin (*t, TestGainPlugin::create (1.0f, 0.0f, pluginLatency));
    ASSERT_NE (plugin, nullptr);
    auto reference = render (0.0, 1.0);

    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, blockSize, 2);
    ASSERT_EQ (context.getLatencySamples(), pluginLatency);
    Recorder out (context);
    context.play (0.0);

    out.run (6);
    plugin->setEnabled (false);
    ASSERT_FALSE (plugin->isEnabledForAudio());
    out.run (6);
    out.rebuild();
    out.run (6);
    out.rebuild();
    out.run (6);
    plugin->setEnabled (true);
    out.run (1);
    out.rebuild();
    out.run (6);
    out.rebuild();
    out.run (6);
    EXPECT_GE (context.getNumBuilds(), 5);

    constexpr int length = 36 * blockSize;

    for (int ch = 0; ch < 2; ++ch)
    {
        juce::AudioBuffer<float> got (1, length), want (1, length);
        got.copyFrom (0, 0, out.recorded, ch, pluginLatency, length);
        want.copyFrom (0, 0, reference, ch, 0, length);
        EXPECT_GT (want.getRMSLevel (0, 0, length), 0.1f);
        EXPECT_LT (measure::nullTestDb (got, want), -100.0) << "channel " << ch;
    }
}

