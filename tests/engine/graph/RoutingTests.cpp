/*
 * Builds small edits, renders them and checks that each route between tracks, buses, folders and
 * plug-ins delivers the right level at the right time. Constant files let one sample show which
 * routes were added up, impulses show whether paths of different latency meet, and noise is used
 * for null tests of whole renders. Where the shape of the graph matters, such as cycles or channel
 * widths, the test builds the graph itself and looks at its warnings or nodes. The last two tests
 * compare renders and live playback on several threads with a plain render.
 */
#include "GraphTestSupport.h"
#include "engine/graph/RoutingNodes.h"
#include "tests/support/FolderTracks.h"

using namespace engine;
using namespace graphtest;

namespace
{
    // One channel of an unchanging value, so a check does not depend on which sample it reads. A
    // track playing such a file reaches both output channels at the file's own level.
    juce::AudioBuffer<float> constant (float value, int numSamples)
    {
        juce::AudioBuffer<float> b (1, numSamples);
        for (int i = 0; i < numSamples; ++i)
            b.setSample (0, i, value);
        return b;
    }
}

//==============================================================================
struct MuteSoloCase
{
    const char* name;
    // Indexed by track, in the order in which the test adds them.
    std::array<bool, 3> mute, solo;
    float expected;     // tracks play 0.1, 0.2 and 0.4
};

// Joins the edit-building fixture to a table of cases; each case gets a fresh fixture and so
// starts without tracks.
class MuteAndSolo : public GraphFixture, public ::testing::WithParamInterface<MuteSoloCase> {};

TEST_P (MuteAndSolo, OnlyTheAudibleTracksReachTheMaster)
{
    auto& c = GetParam();
    // Each combination of these levels has a different sum, so the output tells which tracks were
    // heard: 0.6 can only be the second and third, 0.3 only the first and second.
    const float levels[] = { 0.1f, 0.2f, 0.4f };

    for (int i = 0; i < 3; ++i)
    {
        auto* t = addTrack();
        addClip (*t, writeWav ("dc" + juce::String (i), constant (levels[i], 4410)), 0.0, 0.1);
        t->setMute (c.mute[(size_t) i]);
        // Solo is written straight into the track's state, with no undo manager, so it leaves no
        // undo step.
        t->state.setProperty (IDs::solo, c.solo[(size_t) i], nullptr);
    }

    auto out = render (0.0, 0.1);
    EXPECT_NEAR (out.getSample (0, 2000), c.expected, 1.0e-6f) << c.name;
    EXPECT_NEAR (out.getSample (1, 2000), c.expected, 1.0e-6f) << c.name;
}

// Solo silences the tracks without it, and mute wins over solo on the same track. In "soloed but
// muted" the first track is silenced by its mute and the others by its solo, which leaves 0.
INSTANTIATE_TEST_SUITE_P (Cases, MuteAndSolo, ::testing::Values (
    MuteSoloCase { "nothing set",          { false, false, false }, { false, false, false }, 0.7f },
    MuteSoloCase { "first muted",          { true,  false, false }, { false, false, false }, 0.6f },
    MuteSoloCase { "second soloed",        { false, false, false }, { false, true,  false }, 0.2f },
    MuteSoloCase { "two soloed",           { false, false, false }, { false, true,  true  }, 0.6f },
    MuteSoloCase { "soloed but muted",     { true,  false, false }, { true,  false, false }, 0.0f },
    MuteSoloCase { "all muted",            { true,  true,  true  }, { false, false, false }, 0.0f }));

TEST_F (GraphFixture, SoloingADestinationTrackKeepsWhatFeedsIt)
{
    auto* source = addTrack ("source");
    auto* bus = addTrack ("bus");
    auto* other = addTrack ("other");
    addClip (*source, writeWav ("s", constant (0.25f, 4410)), 0.0, 0.1);
    addClip (*other, writeWav ("o", constant (0.5f, 4410)), 0.0, 0.1);
    source->getOutput().setOutputToTrack (bus);
    // The bus has no clip of its own, so the solo must spare the source that feeds it. The
    // expected 0.25 is the source alone: with the other track it would be 0.75, and with the
    // source silenced 0.
    bus->state.setProperty (IDs::solo, true, nullptr);

    auto out = render (0.0, 0.1);
    EXPECT_NEAR (out.getSample (0, 1000), 0.25f, 1.0e-6f);
}

//==============================================================================
TEST_F (GraphFixture, PluginsRunInListOrderAndFollowReordering)
{
    auto* t = addTrack();
    addClip (*t, writeWav ("dc", constant (0.1f, 4410)), 0.0, 0.1);
    addPlugin (*t, TestGainPlugin::create (2.0f));
    // The second argument is added after the gain, so the order of these two plug-ins can be
    // heard: 0.1 * 2 + 0.05 = 0.25 as listed, (0.1 + 0.05) * 2 = 0.3 when swapped.
    addPlugin (*t, TestGainPlugin::create (1.0f, 0.05f));

    EXPECT_NEAR (render (0.0, 0.1).getSample (0, 100), 0.1f * 2.0f + 0.05f, 1.0e-6f);

    // Moving the PLUGIN element reorders the chain.
    t->state.moveChild (t->state.indexOf (t->pluginList[1]->state), t->state.indexOf (t->pluginList[0]->state), nullptr);
    // Rendering again without touching the plug-in list shows that the chain is read from the
    // order of the state's children.
    EXPECT_NEAR (render (0.0, 0.1).getSample (0, 100), (0.1f + 0.05f) * 2.0f, 1.0e-6f);
}

TEST_F (GraphFixture, DisabledPluginIsLeftOut)
{
    auto* t = addTrack();
    addClip (*t, writeWav ("dc", constant (0.1f, 4410)), 0.0, 0.1);
    // If it ran, the level would be 0.3; if it blocked the signal, 0.
    addPlugin (*t, TestGainPlugin::create (3.0f))->setEnabled (false);
    EXPECT_NEAR (render (0.0, 0.1).getSample (0, 100), 0.1f, 1.0e-6f);
}

TEST_F (GraphFixture, LatentPluginOnOneTrackStaysSampleAlignedWithTheOthers)
{
    auto impulse = testsignals::impulse (4410, 1000, 0.5f);
    auto file = writeWav ("impulse", impulse);

    for (int i = 0; i < 3; ++i)
        addClip (*addTrack(), file, 0.05, 0.1);

    // Different latencies on two of the three tracks, and some more on the master.
    addPlugin (*edit->getAudioTracks()[0], TestGainPlugin::create (1.0f, 0.0f, 300));
    // The third track gets no delay of its own, so the three paths reach the master 300, 77 and 0
    // samples late unless the graph evens them out.
    addPlugin (*edit->getAudioTracks()[1], TestGainPlugin::create (1.0f, 0.0f, 77));
    edit->getMasterPluginList().insertPlugin (TestGainPlugin::create (1.0f, 0.0f, 64), -1);

    // Longer than the clips need, so that an impulse arriving late would still fall inside the
    // render and be seen: uncorrected, the first track's would land at 3205 + 300 + 64 = 3569.
    auto out = render (0.0, 0.2);
    // The clip starts at 0.05 s, sample 2205 at 44100, and the impulse lies 1000 samples into the
    // file. All three meet there: 3 * 0.5 = 1.5.
    const int expectedAt = 2205 + 1000;
    EXPECT_NEAR (out.getSample (0, expectedAt), 1.5f, 1.0e-6f);
    EXPECT_NEAR (measure::peak (out, 0), 1.5f, 1.0e-6f);     // nothing arrives anywhere else
}

//==============================================================================
TEST_F (GraphFixture, SendAtMinusSixDecibelsArrivesAtTheReturn)
{
    auto source = testsignals::whiteNoise (22050, 0.5f, 1, 5);
    auto* sender = addTrack ("sender");
    auto* receiver = addTrack ("receiver");
    addClip (*sender, writeWav ("noise", source), 0.0, 0.5);
    // Takes away the direct route to the master, so that the output is what came through the send
    // and the return. Left in place, it would add the full-level noise to the quieter copy.
    sender->getOutput().setOutputToNone();
    auto* send = dynamic_cast<AuxSendPlugin*> (addPlugin (*sender, AuxSendPlugin::create (7)));
    ASSERT_NE (send, nullptr);
    send->setGainDb (-6.0f);
    // The bus number has to match the send's. The receiver has no clip, so all it plays comes from
    // the bus.
    addPlugin (*receiver, AuxReturnPlugin::create (7));

    auto out = render (0.0, 0.5);
    juce::AudioBuffer<float> expected (source);
    expected.applyGain (juce::Decibels::decibelsToGain (-6.0f));
    EXPECT_LT (measure::nullTestDb (channel (out, 0), expected), -100.0);
}

TEST_F (GraphFixture, SendAfterALatentPluginStaysAlignedWithADirectTrack)
{
    auto impulse = testsignals::impulse (4410, 500, 0.5f);
    auto file = writeWav ("impulse", impulse);
    auto* sender = addTrack ("sender");
    auto* receiver = addTrack ("receiver");
    auto* direct = addTrack ("direct");
    addClip (*sender, file, 0.0, 0.1);
    addClip (*direct, file, 0.0, 0.1);
    sender->getOutput().setOutputToNone();
    // Stands before the send, so what enters the bus is 123 samples late while the direct track is
    // on time. Aligned, the two add up to 0.5 + 0.5 = 1.0 at sample 500; otherwise there would be
    // two impulses of 0.5, at 500 and 623.
    addPlugin (*sender, TestGainPlugin::create (1.0f, 0.0f, 123));
    addPlugin (*sender, AuxSendPlugin::create (3));
    addPlugin (*receiver, AuxReturnPlugin::create (3));

    auto out = render (0.0, 0.1);
    EXPECT_NEAR (out.getSample (0, 500), 1.0f, 1.0e-6f);
    EXPECT_NEAR (measure::peak (out, 0), 1.0f, 1.0e-6f);
}

TEST_F (GraphFixture, TrackOutputIntoAnotherTrackGoesThroughItsPlugins)
{
    auto* source = addTrack ("source");
    auto* bus = addTrack ("bus");
    addClip (*source, writeWav ("dc", constant (0.2f, 4410)), 0.0, 0.1);
    // Replaces the source's way to the master. Through the bus the level is 0.2 * 0.5 = 0.1; a
    // direct path kept as well would make it 0.3.
    source->getOutput().setOutputToTrack (bus);
    addPlugin (*bus, TestGainPlugin::create (0.5f));

    EXPECT_NEAR (render (0.0, 0.1).getSample (0, 100), 0.1f, 1.0e-6f);
}

TEST_F (GraphFixture, SubmixFolderProcessesItsSubTracks)
{
    auto folderTrack = testsupport::appendFolderTrack (*edit);
    // Puts the new track inside the folder. Its output is not set here: lying in the folder is
    // enough to send it through the folder's plug-ins, 0.2 * 0.25 = 0.05.
    auto inside = edit->insertNewAudioTrack (TrackInsertPoint (folderTrack.get(), nullptr), nullptr, false);
    addClip (*inside, writeWav ("dc", constant (0.2f, 4410)), 0.0, 0.1);
    addPlugin (*folderTrack, TestGainPlugin::create (0.25f));

    EXPECT_NEAR (render (0.0, 0.1).getSample (0, 100), 0.05f, 1.0e-6f);
}

//==============================================================================
TEST_F (GraphFixture, StereoOutWidensOnlyAOneChannelTrack)
{
    auto* lean = addTrack ("lean");
    auto* plain = addTrack ("plain");
    auto mono = writeWav ("mono", constant (0.3f, 4410));
    addClip (*lean, mono, 0.0, 0.1);
    addClip (*plain, mono, 0.0, 0.1);
    // The sole difference between the two tracks, which play the same one-channel file.
    lean->state.setProperty (graph::GraphOptionIDs::tolvaStereoOut, true, nullptr);

    graph::GraphBuildOptions o;
    auto g = graph::buildPlaybackGraph (*edit, o);
    std::vector<int> trackWidths;

    // Collects the channel count of each track's muting node, in the order the graph holds its
    // nodes. The checks below rely on one such node per track, and on the first track's coming
    // first.
    for (auto& n : g->getNodes())
        if (auto* m = dynamic_cast<TrackMutingNode*> (n.get()))
            trackWidths.push_back (m->getNumChannels());

    // An assertion, because the next two lines index the vector and must not run when it is
    // shorter.
    ASSERT_EQ (trackWidths.size(), 2u);
    EXPECT_EQ (trackWidths[0], 2);
    EXPECT_EQ (trackWidths[1], 1);
}

TEST_F (GraphFixture, KeyOnlyTrackIsSilentButItsSendStillCarriesIt)
{
    auto* key = addTrack ("key");
    auto* receiver = addTrack ("receiver");
    addClip (*key, writeWav ("dc", constant (0.2f, 4410)), 0.0, 0.1);
    addPlugin (*key, AuxSendPlugin::create (9));
    addPlugin (*receiver, AuxReturnPlugin::create (9));
    // The track keeps its output to the master, so without this option the direct 0.2 would join
    // the 0.2 from the return and give 0.4.
    key->state.setProperty (graph::GraphOptionIDs::tolvaKeyOnly, true, nullptr);

    // Once through the return, not twice.
    EXPECT_NEAR (render (0.0, 0.1).getSample (0, 100), 0.2f, 1.0e-6f);
}

//==============================================================================
TEST_F (GraphFixture, TracksFeedingEachOtherAreBrokenAndReported)
{
    // A and B feed each other. A's clip also leaves by a send to a return track, and
    // a track of its own plays beside them: whichever connection of the two is left
    // out, those still sound.
    auto* a = addTrack ("A");
    auto* b = addTrack ("B");
    auto* returned = addTrack ("return");
    auto* beside = addTrack ("beside");
    addClip (*a, writeWav ("a", constant (0.2f, 4410)), 0.0, 0.1);
    addClip (*beside, writeWav ("beside", constant (0.05f, 4410)), 0.0, 0.1);
    a->getOutput().setOutputToTrack (b);
    // Closes the loop. Neither track now has a way to the master except by A's send.
    b->getOutput().setOutputToTrack (a);
    auto* send = dynamic_cast<AuxSendPlugin*> (addPlugin (*a, AuxSendPlugin::create (4)));
    ASSERT_NE (send, nullptr);
    // Pins the send at unity, so that A's clip arrives through the return at exactly 0.2.
    send->setGainDb (0.0f);
    addPlugin (*returned, AuxReturnPlugin::create (4));

    graph::GraphBuildOptions o;
    auto g = graph::buildPlaybackGraph (*edit, o);
    // Checked before rendering: an empty list would mean that the loop went unnoticed, whatever
    // the output sounds like.
    ASSERT_FALSE (g->warnings.isEmpty());
    EXPECT_TRUE (g->warnings.joinIntoString ("\n").contains ("cycle"));

    auto out = render (0.0, 0.1);
    EXPECT_FALSE (measure::hasNonFinite (out));

    for (int ch = 0; ch < 2; ++ch)
    {
        // A's 0.2 through the return plus 0.05 from the track beside. The peak check covers the
        // whole render, so a signal that went round and built up would show at some other sample.
        EXPECT_NEAR (out.getSample (ch, 1000), 0.2f + 0.05f, 1.0e-6f) << "channel " << ch;
        EXPECT_NEAR (measure::peak (out, ch), 0.2f + 0.05f, 1.0e-6f) << "nothing goes round: channel " << ch;
    }
}

TEST_F (GraphFixture, AuxBusesFeedingEachOtherAreBrokenAndReported)
{
    auto* a = addTrack ("A");
    auto* b = addTrack ("B");
    addClip (*a, writeWav ("dc", constant (0.2f, 4410)), 0.0, 0.1);
    // Bus 1 leads from A to B and bus 2 from B to A, so the two tracks depend on each other. In
    // both lists the send stands before the return, and the pair still has to be reported as a
    // cycle.
    addPlugin (*a, AuxSendPlugin::create (1));
    addPlugin (*a, AuxReturnPlugin::create (2));
    addPlugin (*b, AuxSendPlugin::create (2));
    addPlugin (*b, AuxReturnPlugin::create (1));

    graph::GraphBuildOptions o;
    auto g = graph::buildPlaybackGraph (*edit, o);
    EXPECT_TRUE (g->warnings.joinIntoString ("\n").contains ("cycle"));
    // Asks for finite samples and leaves the level open, as that depends on which connection is
    // left out.
    EXPECT_FALSE (measure::hasNonFinite (render (0.0, 0.1)));
}

TEST_F (GraphFixture, SideChainFromDownstreamIsBrokenAndReported)
{
    auto* a = addTrack ("A");
    auto* b = addTrack ("B");
    a->getOutput().setOutputToTrack (b);
    auto* p = addPlugin (*a, TestGainPlugin::create (1.0f));
    // A already feeds B, so taking B as the side chain of a plug-in on A makes A wait for its own
    // result. There are no clips: the test is about building and rendering at all, not about a
    // level.
    p->setSidechainSourceID (b->itemID);

    graph::GraphBuildOptions o;
    auto g = graph::buildPlaybackGraph (*edit, o);
    EXPECT_TRUE (g->warnings.joinIntoString ("\n").contains ("cycle"));
    EXPECT_FALSE (measure::hasNonFinite (render (0.0, 0.1)));
}

//==============================================================================
TEST_F (GraphFixture, RenderOnWorkerThreadsEqualsRenderOnOneThread)
{
    for (int i = 0; i < 12; ++i)
    {
        auto* t = addTrack();
        addClip (*t, writeWav ("n" + juce::String (i), testsignals::whiteNoise (22050, 0.1f, 2, i + 1)), 0.01 * i, 0.4);
        // Start time, gain and latency differ from track to track, with latencies from 0 to 77
        // samples. A block that is mixed twice, dropped or shifted on some thread therefore
        // changes the sum.
        addPlugin (*t, TestGainPlugin::create (0.5f + 0.1f * (float) i, 0.0f, i * 7));
    }

    auto single = render (0.0, 0.5);

    Renderer::Parameters p (*edit);
    p.time = { 0.0, 0.5 };
    // Three workers share the tracks of this render; the span is the same as in the render above,
    // so the two buffers can be compared sample by sample.
    p.numWorkerThreads = 3;
    auto multi = Renderer::renderToBuffer (p);

    // Far stricter than the -100 dB used elsewhere, and below the rounding of 32-bit floats. The
    // result must not depend on which thread finishes first, not even through the order in which
    // tracks are added.
    EXPECT_LT (measure::nullTestDb (multi, single), -200.0);
}

// Live playback spreads small blocks over real-time helpers that spin, sleep and are
// woken block after block: what it plays must be what a one-thread render makes.
TEST_F (GraphFixture, LivePlaybackOnHelperThreadsEqualsTheRender)
{
    for (int i = 0; i < 20; ++i)
    {
        auto* t = addTrack();
        addClip (*t, writeWav ("n" + juce::String (i), testsignals::whiteNoise (22050, 0.05f, 2, i + 1)), 0.005 * i, 0.45);
        addPlugin (*t, TestGainPlugin::create (0.5f + 0.05f * (float) i, 0.0f, i * 3));
    }

    // Rendered before the processor count is changed, and long enough to fix how many samples are
    // then played live.
    auto reference = render (0.0, 0.5);

    // Has to be set before the context is made and starts its threads; four processors give three
    // helpers besides the calling thread.
    behaviour->cpus = 4;
    graph::EditPlaybackContext context (*edit);
    // Blocks of 64 samples leave little work in each, so the helpers are handed new jobs several
    // hundred times in the half second.
    context.setAudioFormat (rate, 64, 2);
    auto played = playLiveFromStart (context, reference.getNumSamples());

    // Also shows that live playback lines up with the render from the first sample, despite track
    // latencies of up to 19 * 3 = 57 samples.
    EXPECT_LT (measure::nullTestDb (played, reference), -200.0);
}
