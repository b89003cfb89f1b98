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
    ManualOutput out (context, blockSize);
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

    expectEachChannelNullsAfter (out.recorded, pluginLatency, reference, length);
}

//==============================================================================
// An un-automated send's level changes in the very block the graph is rebuilt in:
// the bus ramps from the old level to the new over that block, as without a
// rebuild, instead of jumping.
TEST_F (GraphFixture, SendLevelChangedInTheBlockOfARebuildRamps)
{
    constexpr float source = 0.5f, fromDb = 0.0f, toDb = -12.0f;
    auto* sender = addTrack ("sender");
    auto* receiver = addTrack ("receiver");
    addClip (*sender, writeWav ("dc", constant (88200, source)), 0.0, 2.0);
    sender->getOutput().setOutputToNone();
    auto* send = dynamic_cast<AuxSendPlugin*> (addPlugin (*sender, AuxSendPlugin::create (4)));
    ASSERT_NE (send, nullptr);
    send->setGainDb (fromDb);
    addPlugin (*receiver, AuxReturnPlugin::create (4));

    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, blockSize, 2);
    ManualOutput out (context, blockSize);
    context.play (0.0);
    out.run (4);

    send->setGainDb (toDb);
    out.rebuild();
    out.run (4);
    ASSERT_EQ (context.getNumBuilds(), 2);

    // The level heard at the old setting, then the ramp the send makes over the block.
    constexpr int changeAt = 4 * blockSize;
    auto from = out.recorded.getSample (0, changeAt - 1);
    ASSERT_GT (from, 0.1f);
    auto to = from * juce::Decibels::decibelsToGain (toDb);
    auto length = out.recorded.getNumSamples();
    juce::AudioBuffer<float> want (1, length), got (1, length);
    got.copyFrom (0, 0, out.recorded, 0, 0, length);

    for (int i = 0; i < length; ++i)
    {
        auto g = i < changeAt ? from
               : i >= changeAt + blockSize ? to
               : from + (to - from) * (float) (i - changeAt) / (float) blockSize;
        want.setSample (0, i, g);
    }

    // Playback starts from silence: compare from the first block that has the level.
    float largestStep = 0.0f;

    for (int i = blockSize + 1; i < length; ++i)
        largestStep = std::max (largestStep, std::abs (got.getSample (0, i) - got.getSample (0, i - 1)));

    EXPECT_LT (largestStep, 2.0f * (from - to) / (float) blockSize);

    juce::AudioBuffer<float> gotTail (1, length - blockSize), wantTail (1, length - blockSize);
    gotTail.copyFrom (0, 0, got, 0, blockSize, length - blockSize);
    wantTail.copyFrom (0, 0, want, 0, blockSize, length - blockSize);
    EXPECT_LT (measure::nullTestDb (gotTail, wantTail), -100.0);
}

//==============================================================================
// A level plug-in behind a 300-sample latent one steps from 1 to 0.25 100 samples
// before the loop's end. What it gets just after the transport wraps left the
// timeline before the loop's end, so the step lands on its sample in every pass of
// the loop, the ones heard after a wrap as the first.
TEST_F (GraphFixture, AutomationBehindLatencyLandsOnItsSampleAfterTheLoopWraps)
{
    constexpr juce::int64 loopStart = 4410, loopEnd = 22050, stepSample = loopEnd - 100;
    constexpr float source = 0.8f, stepped = 0.25f;
    auto* t = addTrack ("looped");
    addClip (*t, writeWav ("dc", constant (88200, source)), 0.0, 2.0);
    addPlugin (*t, TestGainPlugin::create (1.0f, 0.0f, pluginLatency));
    auto* level = dynamic_cast<TestLevelPlugin*> (addPlugin (*t, Plugin::create (TestLevelPlugin::xmlTypeName)));
    ASSERT_NE (level, nullptr);

    auto stepTime = (double) stepSample / rate;
    level->level->getCurve().addPoint (0.0, 1.0f, 0.0f);
    level->level->getCurve().addPoint (stepTime, 1.0f, 0.0f);
    level->level->getCurve().addPoint (stepTime, stepped, 0.0f);

    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, blockSize, 2);
    ASSERT_EQ (context.getLatencySamples(), pluginLatency);
    context.setLoop (true, { (double) loopStart / rate, (double) loopEnd / rate });
    ManualOutput out (context, blockSize);
    context.play ((double) loopStart / rate);

    constexpr int loopLength = (int) (loopEnd - loopStart), passes = 3;
    out.run ((passes * loopLength + pluginLatency) / blockSize + 1);

    // Heard sample j left the timeline at loopStart + (j - latency) mod the loop's length.
    for (int pass = 0; pass < passes; ++pass)
    {
        int wrong = 0, firstWrong = -1;

        for (int k = 0; k < loopLength; ++k)
        {
            auto j = pluginLatency + pass * loopLength + k;
            auto expected = loopStart + k < stepSample ? source : source * stepped;

            for (int ch = 0; ch < 2; ++ch)
            {
                if (std::abs (out.recorded.getSample (ch, j) - expected) > 1.0e-6f)
                {
                    if (wrong++ == 0)
                        firstWrong = k;
                }
            }
        }

        EXPECT_EQ (wrong, 0) << "pass " << pass << ", first at timeline sample " << loopStart + firstWrong;
    }
}
