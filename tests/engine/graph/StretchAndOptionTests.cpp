/*
 * Renders clips with changed speed and pitch and measures frequency, length and onset, then checks
 * graph options, automatic rebuilds and output meters. The option tests set properties on track or
 * plug-in state and look at the built nodes or the rendered sound. The playback tests count the
 * context's builds around a change. Rebuilds arrive through the message loop, so those tests must
 * run it before they read the count again.
 */
#include "GraphTestSupport.h"
#include "engine/graph/RoutingNodes.h"

using namespace engine;
using namespace graphtest;

namespace
{
    // Looks at channel 0 and goes on to the end, because a sine also drops below the threshold at
    // each zero crossing. Returns -1 if nothing is louder than the threshold.
    int lastAudibleSample (const juce::AudioBuffer<float>& b, float threshold = 1.0e-3f)
    {
        int last = -1;
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (std::abs (b.getSample (0, i)) > threshold)
                last = i;
        return last;
    }

    // Copies channel 0 alone; start + length must lie within the source buffer.
    juce::AudioBuffer<float> slice (const juce::AudioBuffer<float>& b, int start, int length)
    {
        juce::AudioBuffer<float> out (1, length);
        out.copyFrom (0, 0, b, 0, start, length);
        return out;
    }

    // Takes the value first, while graphtest::constant takes the length first. Both are visible
    // here and the argument types choose between them, so pass the value as a float and the length
    // as an int.
    juce::AudioBuffer<float> constant (float value, int numSamples, int channels = 1)
    {
        juce::AudioBuffer<float> b (channels, numSamples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (ch, i, value);
        return b;
    }
}

//==============================================================================
struct StretchCase
{
    const char* name;
    double speed;
    float semitones;
    int stretchMode;
    // The source is one second of 441 Hz, so the end is 1 / speed. The frequency is multiplied by
    // the speed when there is no stretching, and by 2^(semitones / 12).
    double expectedFrequency, expectedEndSeconds;
};

class TimeStretch : public GraphFixture, public ::testing::WithParamInterface<StretchCase> {};

TEST_P (TimeStretch, PitchAndLengthFollowSpeedAndPitchChange)
{
    auto& c = GetParam();
    auto* track = addTrack();
    auto* clip = addClip (*track, writeWav ("sine", testsignals::sine (441.0, rate, (int) rate, 0.5f)), 0.0, 1.5);
    clip->setSpeedRatio (c.speed);
    clip->setPitchChange (c.semitones);
    clip->setTimeStretchMode (c.stretchMode);

    auto out = render (0.0, 1.5);
    // The window runs from sample 3000 to 19384, about 0.44 s, which stays inside the shortest
    // case, 0.5 s long. The 1% margin is well under a semitone, which is about 6%.
    EXPECT_NEAR (measure::peakFrequency (slice (out, 3000, 16384), rate), c.expectedFrequency, c.expectedFrequency * 0.01) << c.name;
    // A stretcher rings on for its window's length after the source ends.
    EXPECT_NEAR (lastAudibleSample (out) / rate, c.expectedEndSeconds + (c.stretchMode != 0 || c.semitones != 0 ? 0.02 : 0.0), 0.03) << c.name;
    EXPECT_FALSE (measure::hasNonFinite (out));
}

// At x0.75 the tone drops to 441 * 0.75 = 330.75 Hz and lasts 1.33 s, still inside the 1.5 s clip.
// The last case has mode 0 but changes pitch at an unchanged length, which is why the end check
// also allows for ringing when semitones are set.
INSTANTIATE_TEST_SUITE_P (Cases, TimeStretch, ::testing::Values (
    StretchCase { "varispeed x2",             2.0,   0.0f, 0, 882.0, 0.5 },
    StretchCase { "varispeed x0.75",          0.75,  0.0f, 0, 330.75, 1.3333 },
    StretchCase { "stretched x2 keeps pitch", 2.0,   0.0f, 1, 441.0, 0.5 },
    StretchCase { "octave up, same length",   1.0,  12.0f, 1, 882.0, 1.0 },
    StretchCase { "fifth down, same length",  1.0,  -7.0f, 0, 441.0 * std::pow (2.0, -7.0 / 12.0), 1.0 }));

TEST_F (GraphFixture, StretchedClipStaysInTimeWithTheTimeline)
{
    // A pitch change must not delay the clip: its onset lands on the clip start.
    auto* track = addTrack();
    auto* clip = addClip (*track, writeWav ("sine", testsignals::sine (441.0, rate, (int) rate, 0.5f)), 0.2, 0.5);
    clip->setPitchChange (5.0f);

    auto out = render (0.0, 1.0);
    // Stays -1 if nothing is heard, which lands near 0 s and fails the check instead of passing by
    // chance. The threshold is a tenth of the sine's amplitude, reached within a few samples of
    // its start.
    int first = -1;
    for (int i = 0; i < out.getNumSamples() && first < 0; ++i)
        if (std::abs (out.getSample (0, i)) > 0.05f)
            first = i;

    EXPECT_NEAR (first / rate, 0.2, 0.01);
}

//==============================================================================
TEST_F (GraphFixture, ReduceNarrowsTheChainToThePluginsOutputs)
{
    auto* wide = addTrack ("kept wide");
    auto* narrow = addTrack ("narrowed");
    auto stereo = writeWav ("stereo", constant (0.2f, 4410, 2));

    for (auto* t : { wide, narrow })
    {
        addClip (*t, stereo, 0.0, 0.1);
        auto v = TestGainPlugin::create (1.0f);
        // Both plug-ins give one output from a stereo chain; the tracks differ just in the option
        // set below, so any difference in width comes from it.
        v.setProperty ("outputs", 1, nullptr);
        addPlugin (*t, v);
    }

    narrow->pluginList[0]->state.setProperty (graph::GraphOptionIDs::tolvaReduce, true, nullptr);

    graph::GraphBuildOptions o;
    auto g = graph::buildPlaybackGraph (*edit, o);
    // The widths are collected in the graph's node order, and the checks below count on the first
    // track's node coming before the second's.
    std::vector<int> widths;
    for (auto& n : g->getNodes())
        if (auto* m = dynamic_cast<TrackMutingNode*> (n.get()))
            widths.push_back (m->getNumChannels());

    ASSERT_EQ (widths.size(), 2u);
    EXPECT_EQ (widths[0], 2);
    EXPECT_EQ (widths[1], 1);
}

TEST_F (GraphFixture, KeyOnlyTrackStillKeysASideChainOnAnotherTrack)
{
    auto* key = addTrack ("key");
    auto* keyed = addTrack ("keyed");
    addClip (*key, writeWav ("key", constant (0.3f, 4410, 2)), 0.0, 0.1);
    key->state.setProperty (graph::GraphOptionIDs::tolvaKeyOnly, true, nullptr);

    auto v = TestGainPlugin::create (1.0f);
    v.setProperty ("keyToOut", true, nullptr);
    auto* p = addPlugin (*keyed, v);
    p->setSidechainSourceID (key->itemID);
    // The key's two channels go to inputs 2 and 3, behind the plug-in's own stereo pair.
    p->makeConnection (0, 2);
    p->makeConnection (1, 3);

    // The keyed plug-in outputs its key; the key track adds nothing itself.
    auto out = render (0.0, 0.1);
    // The key is heard once, at 0.3. If the key track also reached the mix itself, the sum would
    // be 0.6.
    EXPECT_NEAR (out.getSample (0, 1000), 0.3f, 1.0e-6f);
    EXPECT_NEAR (out.getSample (1, 1000), 0.3f, 1.0e-6f);
}

//==============================================================================
TEST_F (GraphFixture, EditChangesRebuildThePlayingGraphByThemselves)
{
    addClip (*addTrack(), writeWav ("dc", constant (0.1f, 44100)), 0.0, 1.0);
    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, 512, 2);
    auto builds = context.getNumBuilds();

    addTrack ("another");
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_GT (context.getNumBuilds(), builds);

    // Counted afresh, as the added track has already raised the number and would hide a restart
    // that built nothing.
    builds = context.getNumBuilds();
    edit->restartPlayback();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_GT (context.getNumBuilds(), builds);
}

// A parameter moved (in a plug-in's window, say) is read by the plug-in itself: the
// graph stays, and the new value is heard. A setting that is not a parameter value
// (here one that changes the plug-in's latency) still rebuilds.
TEST_F (GraphFixture, MovingAParameterIsHeardWithoutRebuildingTheGraph)
{
    auto* t = addTrack();
    addClip (*t, writeWav ("dc", constant (0.5f, 2 * 44100, 2)), 0.0, 2.0);
    auto* volume = dynamic_cast<VolumeAndPanPlugin*> (addPlugin (*t, Plugin::create (VolumeAndPanPlugin::xmlTypeName)));
    auto* latent = addPlugin (*t, TestGainPlugin::create (1.0f));
    ASSERT_NE (volume, nullptr);

    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, 512, 2);
    // Lets rebuilds still pending from the set-up happen first, so that they are not blamed on the
    // volume change.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    auto builds = context.getNumBuilds();
    juce::AudioBuffer<float> block (2, 512);
    context.play (0.0);

    volume->setVolumeDb (-6.0f);
    // Without running the loop here a rebuild could not show up, and the equal count would prove
    // nothing.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (context.getNumBuilds(), builds);

    // The buffer ends up holding the last of 20 blocks, well after the change, so a ramp to the
    // new level is over. The expected value is 0.5 * 0.501, about 0.25.
    for (int i = 0; i < 20; ++i)
        processOnAudioThread (context, block.getArrayOfWritePointers(), 2, 512);

    EXPECT_NEAR (block.getSample (0, 500), 0.5f * juce::Decibels::decibelsToGain (-6.0f), 1.0e-4f);

    // Latency affects how paths are lined up, so it needs a new graph, and the context must then
    // report the 32 samples.
    latent->state.setProperty ("latency", 32, nullptr);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_GT (context.getNumBuilds(), builds);
    EXPECT_EQ (context.getLatencySamples(), 32);
}

TEST_F (GraphFixture, OutputLevelsAreMeasuredFromTheGraph)
{
    addClip (*addTrack(), writeWav ("sine", testsignals::sine (1000.0, rate, 44100, 0.5f)), 0.0, 1.0);
    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, 512, 2);

    LevelMeasurer::Client client;
    context.getOutputLevels().addClient (client);
    context.play (0.0);

    juce::AudioBuffer<float> block (2, 512);
    for (int i = 0; i < 20; ++i)
        processOnAudioThread (context, block.getArrayOfWritePointers(), 2, 512);

    EXPECT_NEAR (client.getAndClearAudioLevel (0), juce::Decibels::gainToDecibels (0.5f), 0.1f);
    EXPECT_NEAR (client.getAndClearAudioLevel (1), juce::Decibels::gainToDecibels (0.5f), 0.1f);
    // The client is declared after the context and so is destroyed before it; it must be detached
    // while both still exist.
    context.getOutputLevels().removeClient (client);
}
