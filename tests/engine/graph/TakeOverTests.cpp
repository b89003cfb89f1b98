// A graph rebuilt while playing carries on where the last one was (delay lines, the
// MIDI in them, streams), latent plug-ins shift the Edit time the nodes behind them
// stand at, and a rebuilt graph finds its streams again without opening the files.

#include "GraphTestSupport.h"

using namespace engine;
using namespace graphtest;

namespace
{

constexpr int pluginLatency = 300;

/** Reads WAV files under an extension of its own and counts how often one is opened. */
class CountingWavFormat : public juce::AudioFormat
{
public:
    CountingWavFormat() : juce::AudioFormat ("Counted WAV", ".cwav") {}

    juce::Array<int> getPossibleSampleRates() override   { return {}; }
    juce::Array<int> getPossibleBitDepths() override     { return {}; }
    bool canDoStereo() override                          { return true; }
    bool canDoMono() override                            { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails) override
    {
        ++opens;
        return wav.createReaderFor (in, deleteStreamIfOpeningFails);
    }

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

    std::atomic<int> opens { 0 };

private:
    juce::WavAudioFormat wav;
};
}

//==============================================================================
// Track A plays straight to the master; track B goes through a plug-in 300 samples
// late, so A waits in a delay line in front of the master. Every rebuild hands a new
// graph over mid-play: its delay line must carry on with what the old one held.
TEST_F (GraphFixture, RebuildsWhilePlayingBesideALatentPluginNullAgainstARender)
{
    auto* a = addTrack ("tone");
    addClip (*a, writeWav ("tone", testsignals::sine (440.0, rate, 88200, 0.5f)), 0.0, 2.0);
    auto* b = addTrack ("latent");
    addClip (*b, writeWav ("other", testsignals::sine (1234.0, rate, 88200, 0.25f)), 0.0, 2.0);
    addPlugin (*b, TestGainPlugin::create (1.0f, 0.0f, pluginLatency));
    auto reference = render (0.0, 1.0);

    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, 512, 2);
    ASSERT_EQ (context.getLatencySamples(), pluginLatency);
    ManualOutput out (context);
    context.play (0.0);

    for (int i = 0; i < 80; ++i)
    {
        out.run (1);

        if (i % 7 == 2)
        {
            if (i % 2 == 0)
                addTrack ("new " + juce::String (i));     // and a change elsewhere in the Edit

            out.rebuild();
        }
    }

    EXPECT_GE (context.getNumBuilds(), 10);

    // What is heard left the timeline the graph's latency earlier.
    constexpr int length = 40000;

    expectEachChannelNullsAfter (out.recorded, pluginLatency, reference, length);
}

// A track's MIDI waits in a delay line to meet a latent track at the instrument they
// both feed; the graph is rebuilt while the note-off is still in that line.
TEST_F (GraphFixture, NoteOffWaitingInADelayLineAtARebuildStillEndsTheNote)
{
    auto* instrument = addTrack ("instrument");
    auto* synth = dynamic_cast<TestSynthPlugin*> (addPlugin (*instrument, Plugin::create (TestSynthPlugin::xmlTypeName)));
    ASSERT_NE (synth, nullptr);

    auto* latent = addTrack ("latent");
    addClip (*latent, writeWav ("dc", constant (44100, 0.1f)), 0.0, 1.0);
    addPlugin (*latent, TestGainPlugin::create (1.0f, 0.0f, pluginLatency));
    latent->getOutput().setOutputToTrack (instrument);

    // The note ends at sample 5520: 400 samples into the block from 5120, so with
    // 300 samples of delay it is still in the line when that block is done.
    auto* notes = addTrack ("notes");
    auto clip = notes->insertMIDIClip ("notes", TimeRange (0.0, 2.0));
    clip->getSequence().addNote (60, 0.0, 5520.0 / 22050.0, 100, 0, nullptr);
    notes->getOutput().setOutputToTrack (instrument);

    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, 512, 2);
    ManualOutput out (context);
    context.play (0.0);
    out.run (11);
    ASSERT_TRUE (synth->sounding.any());
    ASSERT_EQ (synth->noteOffs.load(), 0);

    context.rebuild();
    context.handleMessageThreadWork();
    out.run (4);

    EXPECT_FALSE (synth->sounding.any());
    EXPECT_EQ (synth->noteOffs.load(), 1);
    EXPECT_EQ (out.lastBlockPeak(), 0.0f);
}

//==============================================================================
// A step in a plug-in's automation lands on its sample in the output although the
// audio reaching the plug-in left the timeline 300 samples before the block's
// position (and the output is aligned to the timeline by the render).
struct LatentStepCase
{
    const char* name;
    bool onMaster;          // the stepped plug-in: on the master, or after the latent one on the track
    int stepSample;
};

struct AutomationBehindLatency : public GraphFixture, public ::testing::WithParamInterface<LatentStepCase> {};

TEST_P (AutomationBehindLatency, StepLandsOnItsSample)
{
    auto c = GetParam();
    auto* t = addTrack();
    addClip (*t, writeWav ("dc", constant (44100, 0.8f)), 0.0, 1.0);
    addPlugin (*t, TestGainPlugin::create (1.0f, 0.0f, pluginLatency));

    auto levelState = Plugin::create (TestLevelPlugin::xmlTypeName);
    auto* level = dynamic_cast<TestLevelPlugin*> (c.onMaster ? edit->getMasterPluginList().insertPlugin (levelState, -1).get()
                                                             : addPlugin (*t, levelState));
    ASSERT_NE (level, nullptr);

    auto stepTime = c.stepSample / rate;
    level->level->getCurve().addPoint (0.0, 1.0f, 0.0f);
    level->level->getCurve().addPoint (stepTime, 1.0f, 0.0f);
    level->level->getCurve().addPoint (stepTime, 0.25f, 0.0f);

    auto out = render (0.0, 0.5);

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_FLOAT_EQ (out.getSample (ch, c.stepSample - 1), 0.8f) << c.name;
        EXPECT_FLOAT_EQ (out.getSample (ch, c.stepSample), 0.2f) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, AutomationBehindLatency, ::testing::Values (
    LatentStepCase { "after a latent plug-in on its track", false, 5000 },
    LatentStepCase { "on the master behind a latent track", true, 5000 },
    LatentStepCase { "on the master, on a block boundary", true, 1024 }),
    [] (const auto& info)
    {
        std::string name;
        for (auto* c = info.param.name; *c != 0; ++c)
            if (std::isalnum ((unsigned char) *c))
                name += *c;
        return name;
    });

//==============================================================================
// A rebuilt graph takes a clip's stream from the cache without opening its file
// again, whatever the file's rate (the opens are counted by the format that reads it).
struct StreamRate : public GraphFixture, public ::testing::WithParamInterface<double> {};

TEST_P (StreamRate, FileIsOpenedOnceAcrossRebuilds)
{
    auto fileRate = GetParam();
    auto* format = new CountingWavFormat();
    engine.getAudioFileFormatManager().readFormatManager.registerFormat (format, false);

    auto wav = writeWav ("tone", testsignals::sine (440.0, fileRate, (int) fileRate * 2, 0.5f), fileRate);
    auto counted = wav.withFileExtension ("cwav");
    ASSERT_TRUE (wav.moveFileTo (counted));

    auto* t = addTrack();
    addClip (*t, counted, 0.0, 2.0);

    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, 512, 2);
    auto opensForTheFirstGraph = format->opens.load();
    ASSERT_GE (opensForTheFirstGraph, 1);

    ManualOutput out (context);
    context.play (0.0);

    for (int i = 0; i < 4; ++i)
    {
        out.run (3);
        context.rebuild();
        context.handleMessageThreadWork();
    }

    out.run (3);
    EXPECT_EQ (context.getNumBuilds(), 5);
    EXPECT_EQ (format->opens.load(), opensForTheFirstGraph) << "file at " << fileRate << " Hz";
    EXPECT_GT (out.lastBlockPeak(), 0.1f);
}

INSTANTIATE_TEST_SUITE_P (Rates, StreamRate, ::testing::Values (16000.0, 24000.0, 8000.0, 44100.0));

//==============================================================================
// The ids a build gives: each node its own, and the same again in the next build
// for every node of what did not change, with a track added, so that every one of
// them finds its predecessor.
TEST_F (GraphFixture, NodesKeepTheirIdsAcrossBuildsWhenATrackIsAdded)
{
    auto* a = addTrack ("a");
    addClip (*a, writeWav ("a", constant (4410, 0.5f)), 0.0, 0.1);
    addPlugin (*a, TestGainPlugin::create (1.0f, 0.0f, pluginLatency));
    auto* b = addTrack ("b");
    addClip (*b, writeWav ("b", constant (4410, 0.25f)), 0.0, 0.1);
    addClip (*b, writeWav ("b2", constant (4410, 0.25f)), 0.2, 0.1);

    graph::GraphBuildOptions o;
    auto idsOf = [] (const graph::PlaybackGraph& g)
    {
        std::map<graph::NodeID, juce::String> ids;

        for (auto& n : g.getNodes())
        {
            EXPECT_NE (n->getID(), 0u) << n->name;
            EXPECT_TRUE (ids.emplace (n->getID(), n->name).second) << "two nodes share an id: " << n->name;
            EXPECT_EQ (g.findNode (n->getID()), n.get()) << n->name;
        }

        return ids;
    };

    auto first = idsOf (*graph::buildPlaybackGraph (*edit, o));
    EXPECT_EQ (idsOf (*graph::buildPlaybackGraph (*edit, o)), first);

    auto* c = addTrack ("c");
    addClip (*c, writeWav ("c", constant (4410, 0.1f)), 0.0, 0.1);
    auto second = idsOf (*graph::buildPlaybackGraph (*edit, o));
    EXPECT_GT (second.size(), first.size());

    // Every node of the first build has its successor: the master's sum, which now
    // takes the new track in too, is named by the master, not by its inputs.
    for (auto& [id, name] : first)
    {
        auto it = second.find (id);
        ASSERT_NE (it, second.end()) << name << " has no successor";
        EXPECT_EQ (it->second, name);
    }
}
