// The worker pool: a render on helper threads (running ahead) sounds exactly like the
// render on one thread, whatever the machine is doing; a helper held in the middle of
// a job holds up no other track; live playback takes the thread setting when it starts.

#include "GraphTestSupport.h"
#include "engine/graph/RoutingNodes.h"
#include "engine/graph/WorkerPool.h"
#include "engine/playback/AudioOutput.h"
#include "engine/playback/EditPlaybackContext.h"
#include "tests/support/BusyThreads.h"
#include "tests/support/Measure.h"
#include <chrono>
#include <thread>

using namespace engine;
using namespace graphtest;

namespace
{
int numCores()
{
    return (int) std::max (1u, std::thread::hardware_concurrency());
}

/** What a held job waits for and what the other tracks have done meanwhile. */
struct HoldState
{
    std::atomic<int> blocksOfOthers { 0 };
    std::atomic<int> blocksOfOthersWhenLetGo { 0 };
    std::atomic<bool> othersGotAhead { false };
    std::atomic<bool> held { false };
};

HoldState* holdState = nullptr;

/** Counts the blocks it runs (on the tracks that are not held). */
class BlockCounterPlugin : public engine::Plugin
{
public:
    static const char* xmlTypeName;
    explicit BlockCounterPlugin (const engine::PluginCreationInfo& info) : Plugin (info) {}
    ~BlockCounterPlugin() override {}
    juce::String getPluginType() override    { return xmlTypeName; }

    void applyToBuffer (const engine::PluginRenderContext&) override
    {
        if (holdState != nullptr)
            holdState->blocksOfOthers.fetch_add (1);
    }
};

/** Stands for a helper the machine preempts in the middle of a job: at the block
    starting at `holdAtSample` it does not return until the other tracks have run
    `blocksAhead` blocks past it (or, should they never, after a long guard, so that
    the test fails instead of hanging). */
class HoldingPlugin : public engine::Plugin
{
public:
    static const char* xmlTypeName;
    explicit HoldingPlugin (const engine::PluginCreationInfo& info) : Plugin (info) {}
    ~HoldingPlugin() override {}
    juce::String getPluginType() override    { return xmlTypeName; }

    static constexpr juce::int64 holdAtSample = 4 * 256;
    static constexpr int blocksAhead = 12;

    void applyToBuffer (const engine::PluginRenderContext& rc) override
    {
        auto startSample = (juce::int64) std::llround (rc.editTime.getStart() * getSampleRate());

        if (holdState == nullptr || startSample != holdAtSample)
            return;

        holdState->held = true;
        // Each of the three other tracks counts a block; they have run up to the held
        // block when it starts, and `blocksAhead` more past it when the wait is over.
        auto target = 3 * (int) (holdAtSample / 256 + blocksAhead);
        auto guardEnd = std::chrono::steady_clock::now() + std::chrono::seconds (30);

        while (holdState->blocksOfOthers.load() < target && std::chrono::steady_clock::now() < guardEnd)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        holdState->blocksOfOthersWhenLetGo = holdState->blocksOfOthers.load();
        holdState->othersGotAhead = holdState->blocksOfOthersWhenLetGo.load() >= target;
    }
};

const char* BlockCounterPlugin::xmlTypeName = "testblockcounter";
const char* HoldingPlugin::xmlTypeName = "testholding";

struct WorkerPoolFixture : public GraphFixture
{
    WorkerPoolFixture()
    {
        engine.getPluginManager().createBuiltInType<BlockCounterPlugin>();
        engine.getPluginManager().createBuiltInType<HoldingPlugin>();
    }

    juce::AudioBuffer<float> renderWith (int helpers, double seconds, int blockSize = 256, double start = 0.0)
    {
        Renderer::Parameters p (*edit);
        p.time = { start, seconds };
        p.blockSizeForAudio = blockSize;
        p.numWorkerThreads = helpers;
        return Renderer::renderToBuffer (p);
    }

    /** Eighteen tracks (the master adds them in groups) with every kind of connection
        between jobs: latency to align, sends into a return on another track (one from
        a track whose own output goes nowhere), tracks into a bus track, a side-chain
        from a key-only track, a muted track, and a synth playing a MIDI clip. */
    void buildBusyEdit()
    {
        std::vector<AudioTrack*> tracks;

        for (int i = 0; i < 18; ++i)
        {
            auto* t = addTrack ("t" + juce::String (i));
            addClip (*t, writeWav ("n" + juce::String (i), testsignals::whiteNoise (66150, 0.1f, 2, i + 1)), 0.003 * i, 1.4);
            addPlugin (*t, TestGainPlugin::create (0.4f + 0.03f * (float) i, 0.0f, (i % 4) * 37));
            tracks.push_back (t);
        }

        addPlugin (*tracks[1], AuxSendPlugin::create (5));
        addPlugin (*tracks[2], AuxReturnPlugin::create (5));

        auto* bus = addTrack ("bus");
        addPlugin (*bus, TestGainPlugin::create (0.8f, 0.0f, 11));

        for (int i = 3; i < 6; ++i)
            tracks[(size_t) i]->getOutput().setOutputToTrack (bus);

        auto keyedState = TestGainPlugin::create (1.0f);
        keyedState.setProperty ("keyToOut", true, nullptr);
        auto* keyed = addPlugin (*tracks[7], keyedState);
        keyed->setSidechainSourceID (tracks[8]->itemID);
        keyed->makeConnection (0, 2);
        keyed->makeConnection (1, 3);
        tracks[8]->state.setProperty (graph::GraphOptionIDs::tolvaKeyOnly, true, nullptr);

        tracks[9]->setMute (true);
        tracks[10]->getOutput().setOutputToNone();
        addPlugin (*tracks[10], AuxSendPlugin::create (5));

        auto* synthTrack = addTrack ("synth");
        addPlugin (*synthTrack, Plugin::create (TestSynthPlugin::xmlTypeName));
        auto clip = synthTrack->insertMIDIClip ("notes", TimeRange (0.1, 1.3));

        for (int n = 0; n < 8; ++n)
            clip->getSequence().addNote (60 + n, 0.25 * n, 0.2, 40 + 10 * n, 0, nullptr);
    }
};
} // namespace

//==============================================================================
struct RunAheadCase
{
    int helpers;
    int busyThreadsPerCore;
};

void PrintTo (const RunAheadCase& c, std::ostream* os)
{
    *os << c.helpers << " helpers, " << c.busyThreadsPerCore << " busy threads per core";
}

class RenderOnHelpers : public WorkerPoolFixture, public ::testing::WithParamInterface<RunAheadCase> {};

// A correctness test, not a timed one: under a load the test makes, helpers are
// preempted anywhere in their jobs, and what comes out must still be the one-thread
// render to the last bit.
TEST_P (RenderOnHelpers, NullsExactlyAgainstTheRenderOnOneThread)
{
    buildBusyEdit();
    auto reference = renderWith (0, 1.5);
    ASSERT_GT (reference.getMagnitude (0, reference.getNumSamples()), 0.01f);

    busythreads::BusyThreads load (GetParam().busyThreadsPerCore * numCores());
    auto multi = renderWith (GetParam().helpers, 1.5);

    EXPECT_TRUE (measure::sameToTheBit (multi, reference)) << GetParam().helpers << " helpers, null "
                                              << measure::nullTestDb (multi, reference) << " dB";
}

INSTANTIATE_TEST_SUITE_P (Cases, RenderOnHelpers, ::testing::Values (
    RunAheadCase { 1, 0 }, RunAheadCase { 3, 0 }, RunAheadCase { 8, 0 },
    RunAheadCase { 1, 1 }, RunAheadCase { 3, 1 }, RunAheadCase { 8, 1 }, RunAheadCase { 8, 2 }),
    [] (const ::testing::TestParamInfo<RunAheadCase>& info)
    {
        return "helpers" + std::to_string (info.param.helpers) + "_busyPerCore" + std::to_string (info.param.busyThreadsPerCore);
    });

TEST_F (WorkerPoolFixture, RenderRunsAheadInBlocksOfAnyLengthFromAnyStart)
{
    buildBusyEdit();

    // Fewer blocks than a job may run ahead, too, and a range that starts later.
    for (int blockSize : { 64, 1000, 4096 })
    {
        for (double start : { 0.0, 0.37 })
        {
            auto reference = renderWith (0, 1.2, blockSize, start);
            EXPECT_TRUE (measure::sameToTheBit (renderWith (3, 1.2, blockSize, start), reference)) << blockSize << " from " << start;
        }
    }
}

//==============================================================================
// While a render runs ahead its jobs read each other through rings; once it ends,
// the graph is wired as it was built. Where there is nothing to share, nothing changes.
TEST_F (WorkerPoolFixture, EndingARunAheadLeavesTheGraphWiredAsBuilt)
{
    buildBusyEdit();
    graph::GraphBuildOptions o;
    o.blockSize = 256;
    o.forRendering = true;
    auto g = graph::buildPlaybackGraph (*edit, o);

    for (auto* plugin : g->plugins)
        plugin->baseClassInitialise ({ 0.0, rate, 256 });

    auto wiring = [&]
    {
        std::vector<std::pair<const graph::Node*, int>> w;

        for (auto& n : g->getNodes())
            for (auto& in : n->getInputs())
                w.push_back ({ in.node, in.port });

        return w;
    };

    auto built = wiring();
    graph::ProcessContext first;
    first.numSamples = 256;
    first.sampleRate = rate;
    first.isPlaying = first.isRendering = first.jumped = true;

    {
        graph::WorkerPool alone (0);
        EXPECT_FALSE (alone.beginRunAhead (*g, first, 20));
        EXPECT_FALSE (alone.isRunningAhead());
        EXPECT_EQ (wiring(), built);
    }

    graph::WorkerPool pool (3);
    ASSERT_TRUE (pool.beginRunAhead (*g, first, 20));
    EXPECT_EQ (pool.getRunAheadDepth(), std::min (graph::WorkerPool::maxRunAheadBlocks, graph::WorkerPool::maxRunAheadSamples / 256));
    EXPECT_NE (wiring(), built);

    for (int b = 0; b < 5; ++b)
        EXPECT_EQ (pool.processNextBlock().getNumSamples(), g->getMaxBlockSize());

    pool.endRunAhead();
    EXPECT_FALSE (pool.isRunningAhead());
    EXPECT_EQ (wiring(), built);

    for (auto* plugin : g->plugins)
        plugin->baseClassDeinitialise();
}

//==============================================================================
// A track's chain runs as one job from its clip past its send to its muting: the
// send's bus output leaves for the return's job, while its main output goes on in
// the same job instead of being handed through a ring to a job of its own (and a
// block copied twice more) for a step that mostly passes its input on.
TEST_F (WorkerPoolFixture, ATracksChainRunsOnPastItsSendInOneJob)
{
    // One send at the end of the chain; two sends with a plug-in between them.
    for (int numSends : { 1, 2 })
    {
        for (auto* t : edit->getAllTracks())
            edit->deleteTrack (t);

        auto* source = addTrack ("source");
        addClip (*source, writeWav ("noise", testsignals::whiteNoise (4410, 0.1f, 2, 1)), 0.0, 0.1);

        for (int k = 0; k < numSends; ++k)
        {
            addPlugin (*source, TestGainPlugin::create (0.5f));
            addPlugin (*source, AuxSendPlugin::create (3 + k));
            addPlugin (*addTrack ("return " + juce::String (k)), AuxReturnPlugin::create (3 + k));
        }

        graph::GraphBuildOptions o;
        o.forRendering = true;
        auto g = graph::buildPlaybackGraph (*edit, o);

        std::map<const graph::Node*, int> jobOf;
        auto& jobs = g->getJobs();

        for (size_t j = 0; j < jobs.size(); ++j)
            for (auto* n : jobs[j].nodes)
                jobOf[n] = (int) j;

        int numSendNodes = 0, readersOfMainOutputs = 0, readersOfBuses = 0;
        bool mutingReadsALastSend = false;

        for (auto& send : g->getNodes())
        {
            if (dynamic_cast<graph::SendNode*> (send.get()) == nullptr)
                continue;

            ++numSendNodes;

            for (auto& n : g->getNodes())
            {
                for (auto& in : n->getInputs())
                {
                    if (in.node != send.get())
                        continue;

                    if (in.port == 0)
                    {
                        ++readersOfMainOutputs;
                        mutingReadsALastSend = mutingReadsALastSend || dynamic_cast<TrackMutingNode*> (n.get()) != nullptr;
                        EXPECT_EQ (jobOf[n.get()], jobOf[send.get()]) << n->name << " reads a send's main output in a job of its own";
                    }
                    else
                    {
                        ++readersOfBuses;
                        EXPECT_NE (jobOf[n.get()], jobOf[send.get()]) << n->name << " sums a bus in the sending track's job";
                    }
                }
            }
        }

        EXPECT_EQ (numSendNodes, numSends);
        EXPECT_EQ (readersOfMainOutputs, numSends);
        EXPECT_EQ (readersOfBuses, numSends);
        EXPECT_TRUE (mutingReadsALastSend);
    }
}

//==============================================================================
// A render opens its clips' WAV files on several threads before it builds its
// graph: each clip still plays its own file, and two clips of one file each read
// it with a reader of their own.
TEST_F (WorkerPoolFixture, ClipsOpenedAheadOfARenderEachPlayTheirOwnFile)
{
    constexpr int numClips = 40, shared = 7, sharedWith = 3;
    constexpr double length = 0.01;
    std::vector<juce::File> files;

    for (int i = 0; i < numClips; ++i)
    {
        juce::AudioBuffer<float> dc (2, (int) (length * rate));
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (dc.getWritePointer (ch), 0.01f * (float) (i + 1), dc.getNumSamples());

        files.push_back (i == shared ? files[(size_t) sharedWith] : writeWav ("dc" + juce::String (i), dc));
        addClip (*addTrack ("t" + juce::String (i)), files.back(), length * i, length);
    }

    auto out = render (0.0, length * numClips);
    ASSERT_EQ (out.getNumSamples(), (int) std::llround (length * numClips * rate));
    const auto first = out.getSample (0, (int) (0.5 * length * rate));
    ASSERT_GT (first, 0.0f);

    for (int i = 0; i < numClips; ++i)
    {
        const auto expected = (float) ((i == shared ? sharedWith : i) + 1);

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (out.getSample (ch, (int) ((i + 0.5) * length * rate)) / first, expected, 1.0e-4f) << "clip " << i;
    }
}

//==============================================================================
// The master's send into the returns of tracks that go nowhere (the monitor tracks
// of a surround master) puts the root in a job that other jobs read too. The caller
// still takes each of the root's blocks before that job may make the block a ring
// later in its slot: a caller that falls behind (a render thread preempted between
// blocks) gets every block as one thread makes it, not one a ring ahead.
TEST_F (WorkerPoolFixture, ACallerBehindARootThatOtherJobsReadGetsEveryBlockInTurn)
{
    auto* source = addTrack ("source");
    addClip (*source, writeWav ("noise", testsignals::whiteNoise (44100, 0.2f, 2, 5)), 0.0, 1.0);
    edit->getMasterPluginList().insertPlugin (AuxSendPlugin::create (40), -1);
    edit->getMasterPluginList().insertPlugin (TestGainPlugin::create (0.5f), -1);

    for (int k = 0; k < 2; ++k)
    {
        auto* monitor = addTrack ("monitor " + juce::String (k));
        addPlugin (*monitor, AuxReturnPlugin::create (40));
        monitor->getOutput().setOutputToNone();
    }

    constexpr int blockSize = 256, numBlocks = 160;     // two and a half rings of 64 blocks
    graph::GraphBuildOptions o;
    o.sampleRate = rate;
    o.blockSize = blockSize;
    o.forRendering = true;
    auto alone = graph::buildPlaybackGraph (*edit, o);
    auto shared = graph::buildPlaybackGraph (*edit, o);

    for (auto* plugin : shared->plugins)
        plugin->baseClassInitialise ({ 0.0, rate, blockSize });

    const auto& jobs = shared->getJobs();
    const auto rootJob = std::find_if (jobs.begin(), jobs.end(), [&] (const graph::PlaybackGraph::Job& j)
                                       { return std::find (j.nodes.begin(), j.nodes.end(), shared->getRoot()) != j.nodes.end(); });
    ASSERT_NE (rootJob, jobs.end());
    ASSERT_FALSE (rootJob->dependents.empty()) << "the monitor tracks read the root's job";

    graph::ProcessContext first;
    first.numSamples = blockSize;
    first.sampleRate = rate;
    first.isPlaying = first.isRendering = first.jumped = true;

    std::vector<juce::AudioBuffer<float>> reference;

    for (int b = 0; b < numBlocks; ++b)
    {
        auto pc = first;
        pc.timelineSample = (juce::int64) b * blockSize;
        pc.jumped = b == 0;
        alone->process (pc);
        reference.push_back (alone->getRoot()->getAudioOutput());
    }

    ASSERT_GT (reference[10].getMagnitude (0, blockSize), 0.05f);

    graph::WorkerPool pool (3);
    ASSERT_TRUE (pool.beginRunAhead (*shared, first, numBlocks));
    // Meanwhile the helpers go as far ahead of the caller as they may.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    int wrongBlocks = 0, firstWrong = -1;

    for (int b = 0; b < numBlocks; ++b)
    {
        if (measure::sameToTheBit (pool.processNextBlock(), reference[(size_t) b]))
            continue;

        ++wrongBlocks;
        firstWrong = firstWrong < 0 ? b : firstWrong;
    }

    pool.endRunAhead();
    EXPECT_EQ (wrongBlocks, 0) << "of " << numBlocks << " blocks, the first at block " << firstWrong;

    for (auto* plugin : shared->plugins)
        plugin->baseClassDeinitialise();
}

//==============================================================================
// A helper preempted in the middle of a job used to hold up every job of every
// later block (each block waited for all of its jobs). Now the other tracks run on
// ahead while one is held, whichever thread holds it.
TEST_F (WorkerPoolFixture, AJobHeldInTheMiddleHoldsUpNoOtherTrack)
{
    for (int helpers : { 1, 3 })
    {
        edit = engine::Edit::createEmptyEdit (engine);

        for (auto* t : edit->getAllTracks())
            edit->deleteTrack (t);

        auto* held = addTrack ("held");
        addClip (*held, writeWav ("h", testsignals::whiteNoise (22050, 0.1f, 2, 1)), 0.0, 0.5);
        addPlugin (*held, Plugin::create (HoldingPlugin::xmlTypeName));

        for (int i = 0; i < 3; ++i)
        {
            auto* t = addTrack ("other" + juce::String (i));
            addClip (*t, writeWav ("o" + juce::String (i), testsignals::whiteNoise (22050, 0.1f, 2, i + 2)), 0.0, 0.5);
            addPlugin (*t, Plugin::create (BlockCounterPlugin::xmlTypeName));
        }

        HoldState state;
        holdState = &state;
        auto out = renderWith (helpers, 0.5);
        holdState = nullptr;

        EXPECT_TRUE (state.held) << helpers;
        EXPECT_TRUE (state.othersGotAhead) << helpers << " helpers: the other tracks had run "
                                           << state.blocksOfOthersWhenLetGo.load() << " blocks in all when the held one gave up";
        EXPECT_EQ (out.getNumSamples(), 22050);
    }
}

//==============================================================================
// The number of helpers comes from the engine's audio CPU count, asked again at every
// start of playback, so a change of the setting needs no restart.
TEST_F (GraphFixture, LivePlaybackTakesTheThreadCountWhenItStarts)
{
    auto* t = addTrack();
    addClip (*t, writeWav ("n", testsignals::whiteNoise (22050, 0.1f, 2, 3)), 0.0, 0.5);

    behaviour->cpus = 4;
    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, 64, 2);
    EXPECT_EQ (context.getNumHelperThreads(), 3);
    juce::AudioBuffer<float> block (2, 64);

    for (int cpus : { 2, 1, 6, 4 })
    {
        behaviour->cpus = cpus;
        context.play (0.0);
        EXPECT_EQ (context.getNumHelperThreads(), cpus - 1) << cpus;

        for (int i = 0; i < 20; ++i)
            processOnAudioThread (context, block.getArrayOfWritePointers(), 2, 64);

        EXPECT_GT (block.getMagnitude (0, 64), 0.0f) << cpus;
        context.stop();
    }
}

// Told that the setting changed, playback takes the new count at once, while it
// plays, and plays on without a gap or a changed sample.
TEST_F (GraphFixture, AChangeOfTheThreadSettingWhilePlayingIsTakenUpAtOnce)
{
    auto* t = addTrack();
    addClip (*t, writeWav ("n", testsignals::whiteNoise (22050, 0.1f, 2, 4)), 0.0, 0.5);
    addPlugin (*t, TestGainPlugin::create (0.5f, 0.0f, 0));
    auto* t2 = addTrack();
    addClip (*t2, writeWav ("m", testsignals::whiteNoise (22050, 0.1f, 2, 5)), 0.1, 0.3);
    auto reference = render (0.0, 0.4);

    behaviour->cpus = 4;
    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, 64, 2);
    context.play (0.0);
    ASSERT_EQ (context.getNumHelperThreads(), 3);

    juce::AudioBuffer<float> heard (2, reference.getNumSamples());
    heard.clear();
    juce::AudioBuffer<float> block (2, 64);
    int changes = 0;

    for (int pos = 0; pos < heard.getNumSamples(); pos += 64)
    {
        // Up, down to none and up again, every 60 blocks.
        if (pos > 0 && pos % (64 * 60) == 0)
        {
            static constexpr int counts[] = { 7, 1, 3, 5 };
            behaviour->cpus = counts[changes++ % 4];
            context.audioThreadsChanged();
            EXPECT_EQ (context.getNumHelperThreads(), behaviour->cpus - 1) << "at once, while playing";
        }

        processOnAudioThread (context, block.getArrayOfWritePointers(), 2, 64);
        auto n = std::min (64, heard.getNumSamples() - pos);

        for (int ch = 0; ch < 2; ++ch)
            heard.copyFrom (ch, pos, block, ch, 0, n);
    }

    context.stop();
    EXPECT_GE (changes, 4);
    EXPECT_LT (measure::nullTestDb (heard, reference), -100.0);
}

// A render of an Edit that plays stops its playback and says why; one of a stopped
// Edit says nothing. Both sound the same.
TEST_F (GraphFixture, ARenderStopsPlaybackOfItsEditAndSaysWhy)
{
    graph::installPlaybackEngine();
    auto* t = addTrack();
    addClip (*t, writeWav ("n", testsignals::whiteNoise (22050, 0.1f, 2, 6)), 0.0, 0.5);
    auto& transport = edit->getTransport();

    Renderer::Parameters stopped (*edit);
    stopped.time = { 0.0, 0.5 };
    stopped.numWorkerThreads = 2;
    auto quiet = Renderer::renderToBuffer (stopped);
    EXPECT_TRUE (stopped.playbackStoppedReason.isEmpty());

    transport.play (false);
    ASSERT_TRUE (transport.isPlaying());
    Renderer::Parameters whilePlaying (*edit);
    whilePlaying.time = { 0.0, 0.5 };
    whilePlaying.numWorkerThreads = 2;
    auto rendered = Renderer::renderToBuffer (whilePlaying);

    EXPECT_FALSE (transport.isPlaying());
    EXPECT_TRUE (whilePlaying.playbackStoppedReason.contains ("Playback stopped for the render")) << whilePlaying.playbackStoppedReason;
    EXPECT_NE (transport.getPlaybackDriver(), nullptr) << "the context is back for the next play";
    EXPECT_LT (measure::nullTestDb (rendered, quiet), -120.0);

    // A normalised render to a file runs twice (it measures first): it says
    // why all the same.
    transport.play (false);
    ASSERT_TRUE (transport.isPlaying());
    Renderer::Parameters normalised (*edit);
    normalised.time = { 0.0, 0.5 };
    normalised.shouldNormalise = true;
    normalised.normaliseToLevelDb = -1.0f;
    normalised.destFile = folder.getChildFile ("normalised while playing.wav");
    EXPECT_TRUE (Renderer::renderToFile ("Render", normalised).existsAsFile()) << normalised.failureReason;
    EXPECT_FALSE (transport.isPlaying());
    EXPECT_TRUE (normalised.playbackStoppedReason.contains ("Playback stopped for the render")) << normalised.playbackStoppedReason;

    transport.freePlaybackContext();
    TransportControl::setPlaybackDriverFactory ({});
}
