#include "engine/playback/EditPlaybackContext.h"
#include "engine/model/Identifiers.h"
#include "engine/graph/PluginNode.h"
#include "engine/graph/PreparedGraphBuild.h"
#include "engine/graph/WaveNode.h"

namespace engine::graph
{

EditPlaybackContext::EditPlaybackContext (Edit& e) : edit (e)
{
    // Live playback has deadlines: its helpers run at real-time priority where allowed.
    workers = std::make_unique<WorkerPool> (numHelpersWanted(), true);
    levelsView.prepare (LevelMeasurer::Client::maxNumChannels, 2048);

    auto& transport = edit.getTransport();
    timeline = toSamples (transport.getPosition());
    timelineOnAudioThread = timeline;
    setLoop (transport.looping, transport.getLoopRange());

    edit.addListener (this);
    startTimer (20);
}

EditPlaybackContext::~EditPlaybackContext()
{
    stopTimer();
    edit.removeListener (this);

    // Whoever ran process() has stopped by now (the output lets go of a context
    // before it is deleted), so every graph can go.
    freeEveryGraph();

    for (auto* p : initialisedPlugins)
        p->baseClassDeinitialise();
}

void EditPlaybackContext::freeEveryGraph()
{
    // Only while nothing runs process(): what the bin holds goes first, and
    // every graph still alive after it (pending, current, or one the audio thread
    // could not hand back) is the hand-over's alone.
    retiredGraphs.freeRetired ([this] (const void* g) { forget (static_cast<const PlaybackGraph*> (g)); });
    pendingGraph.store (nullptr);
    currentGraph = nullptr;
    latestGraph = nullptr;

    for (auto* g : liveGraphs)
        delete g;

    liveGraphs.clear();
}

void EditPlaybackContext::forget (const PlaybackGraph* g)
{
    liveGraphs.erase (std::remove (liveGraphs.begin(), liveGraphs.end(), g), liveGraphs.end());
}

//==============================================================================
void EditPlaybackContext::setAudioFormat (double sr, int bs, int outs)
{
    sr = sr > 0 ? sr : 44100.0;
    bs = juce::jlimit (16, 8192, bs > 0 ? bs : 512);
    outs = juce::jlimit (1, 64, outs);

    if (sr == sampleRate && bs == blockSize && outs == numOutputChannels && latestGraph != nullptr)
        return;

    auto seconds = (double) timeline / sampleRate;

    if (sr != sampleRate || bs != blockSize)
    {
        // Plug-ins restart at the new rate; nothing is running them now.
        freeEveryGraph();

        for (auto* p : initialisedPlugins)
            p->baseClassDeinitialise();

        initialisedPlugins.clear();
    }

    sampleRate = sr;
    blockSize = bs;
    numOutputChannels = outs;
    timeline = toSamples (seconds);
    timelineOnAudioThread = timeline;
    silence.setSize (1, blockSize);
    setLoop (loopEnabled.load(), TimeRange ((double) loopStart.load() / sampleRate, (double) loopEnd.load() / sampleRate));
    rebuild();
}

void EditPlaybackContext::rebuild()
{
    GraphBuildOptions o;
    o.sampleRate = sampleRate;
    o.blockSize = blockSize;
    o.numOutputChannels = numOutputChannels;
    o.readAheadCache = &readAheadCache;
    auto seek = seekRequest.load();
    o.primeTimelineSample = seek != noSeek ? seek : timelineOnAudioThread.load();

    // Prepared at the device's rate before the graph goes out, so that it lines a
    // latent plug-in up with its dry part from the first block, not only once a
    // later change has it rebuilt.
    auto g = buildGraphForPreparedPlugins (edit, o, [this] (PlaybackGraph& built) { initialisePluginsOf (built); });
    ++numBuilds;
    lastWarnings = g->warnings;
    latencySamples = g->getLatencySamples();
    hand (std::move (g));
    updateReadAnchors();
}

void EditPlaybackContext::editChanged (Edit& e)
{
    if (! changesKeepTheGraph (e.getLastChanges()))
        rebuild();
}

bool EditPlaybackContext::changesKeepTheGraph (const Edit::ChangeSummary& changes) const
{
    if (latestGraph == nullptr || changes.structure || changes.properties.empty())
        return false;

    auto allPlugins = getAllPlugins (edit, true);

    // Modifiers read their switch and their parameters while playing too.
    for (auto* t : edit.getAllTracks())
        for (auto* m : t->modifierList.getModifiers())
            allPlugins.add (m);

    auto runsInPluginNode = [this] (Plugin& p)
    {
        for (auto& n : latestGraph->getNodes())
            if (auto* pn = dynamic_cast<PluginNode*> (n.get()); pn != nullptr && &pn->getPlugin() == &p)
                return true;

        return false;
    };

    for (auto& [tree, property] : changes.properties)
    {
        if (! tree.hasType (IDs::PLUGIN))
            return false;

        Plugin* plugin = nullptr;

        for (auto* p : allPlugins)
            if (p->state == tree)
                plugin = p;

        if (plugin == nullptr)
            return false;

        // A plug-in the graph runs reads its switch while playing.
        if (property == IDs::enabled && (runsInPluginNode (*plugin) || dynamic_cast<Modifier*> (plugin) != nullptr))
            continue;

        bool isParameterValue = false;

        for (auto& param : plugin->getAutomatableParameters())
            if (auto* id = param->getAttachedPropertyID(); id != nullptr && *id == property)
                isParameterValue = true;

        if (! isParameterValue)
            return false;
    }

    // A setting may change what the graph was built around.
    return nodesMatchTheirPlugins (*latestGraph);
}

void EditPlaybackContext::initialisePluginsOf (PlaybackGraph& g)
{
    PluginInitialisationInfo info;
    info.startTime = (double) timelineOnAudioThread.load() / sampleRate;
    info.sampleRate = sampleRate;
    info.blockSizeSamples = blockSize;

    for (auto* p : g.plugins)
    {
        if (! initialisedPlugins.contains (p))
        {
            p->baseClassInitialise (info);
            initialisedPlugins.add (p);
        }
    }
}

void EditPlaybackContext::hand (std::unique_ptr<PlaybackGraph> g)
{
    auto* raw = g.release();
    liveGraphs.push_back (raw);
    latestGraph = raw;

    // A graph the audio thread never picked up is simply replaced.
    if (auto* skipped = pendingGraph.exchange (raw))
    {
        forget (skipped);
        delete skipped;
    }

    freeWhatTheAudioThreadLetGo();
}

void EditPlaybackContext::handleMessageThreadWork()
{
    freeWhatTheAudioThreadLetGo();
    followPluginChanges();
}

void EditPlaybackContext::freeWhatTheAudioThreadLetGo()
{
    // Graphs the audio thread has let go of.
    retiredGraphs.freeRetired ([this] (const void* g) { forget (static_cast<const PlaybackGraph*> (g)); });

    releaseUnusedPlugins();
}

void EditPlaybackContext::followPluginChanges()
{
    if (latestGraph == nullptr)
        return;

    PluginInitialisationInfo info;
    info.startTime = (double) timelineOnAudioThread.load() / sampleRate;
    info.sampleRate = sampleRate;
    info.blockSizeSamples = blockSize;
    bool inStep = true;

    for (auto& n : latestGraph->getNodes())
    {
        auto* pn = dynamic_cast<PluginNode*> (n.get());

        if (pn == nullptr)
            continue;

        auto& p = pn->getPlugin();

        // Someone else prepared the instance for their own format since this context
        // did. What is heard is played here, so a plug-in whose delay the graph
        // compensates (or now would have to) is prepared for this format again; one
        // with no latency leaves the graph in step at any rate and is left to the
        // other owner. The extra hold is let go at once: this context still holds it
        // once, the other owner as it did.
        if ((p.getSampleRate() != sampleRate || p.getBlockSize() != blockSize) && initialisedPlugins.contains (&p)
            && (p.getLatencySeconds() > 0.0 || ! pn->stillMatchesPlugin()))
        {
            p.baseClassInitialise (info);
            p.baseClassDeinitialise();
        }

        inStep = inStep && pn->stillMatchesPlugin();
    }

    if (! inStep)
        rebuild();
}

void EditPlaybackContext::releaseUnusedPlugins()
{
    for (int i = initialisedPlugins.size(); --i >= 0;)
    {
        auto* p = initialisedPlugins.getObjectPointerUnchecked (i);
        bool used = false;

        for (auto* g : liveGraphs)
            used = used || g->plugins.contains (p);

        if (! used)
        {
            p->baseClassDeinitialise();
            initialisedPlugins.remove (i);
        }
    }
}

void EditPlaybackContext::timerCallback()
{
    auto& transport = edit.getTransport();

    // The transport's looping switch is a plain member; follow it from here.
    if (transport.looping != loopEnabled.load())
        setLoop (transport.looping, transport.getLoopRange());

    handleMessageThreadWork();
}

//==============================================================================
void EditPlaybackContext::primeReadersAt (juce::int64 t)
{
    if (latestGraph == nullptr)
        return;

    for (auto& n : latestGraph->getNodes())
        if (auto* w = dynamic_cast<WaveNode*> (n.get()))
            w->getReadAhead()->prime (w->playIndexForTimeline (t));
}

int EditPlaybackContext::numHelpersWanted() const
{
    return juce::jlimit (0, 31, edit.engine.getEngineBehaviour().getNumberOfCPUsToUseForAudio() - 1);
}

void EditPlaybackContext::play (double fromSeconds)
{
    // The thread setting may have changed since the last start; it counts from now.
    workers->setNumWorkers (numHelpersWanted());

    if (latestGraph == nullptr)
        rebuild();

    // A count-in may start before the Edit does (the transport asks for that only
    // then); a position below zero is heard as it is until playing stops.
    auto t = std::isfinite (fromSeconds) ? toSamples (fromSeconds) : 0;
    earliestPosition.store (std::min<juce::int64> (0, t));
    primeReadersAt (t);
    seekRequest.store (t);
    wantPlaying.store (true);
}

void EditPlaybackContext::stop()
{
    wantPlaying.store (false);
}

void EditPlaybackContext::setPosition (double seconds)
{
    auto t = toSamples (std::max (0.0, seconds));

    // Playing, the streams' own thread reads the new place while the old one plays
    // on; the audio thread jumps once the frames are there. Stopped, there is no
    // hurry and the next play starts from data read now.
    if (playingOnAudioThread.load() && wantPlaying.load() && latestGraph != nullptr)
        latestGraph->requestStreamsAt (t);
    else
        primeReadersAt (t);

    seekRequest.store (t);
}

double EditPlaybackContext::getPosition() const
{
    auto seek = seekRequest.load();

    if (seek != noSeek)
        return (double) seek / sampleRate;

    // What is heard now left the timeline the graph's latency ago.
    auto heard = timelineOnAudioThread.load() - (playingOnAudioThread.load() ? latencySamples.load() : 0);

    if (loopEnabled.load() && loopEnd.load() > loopStart.load() && heard < loopStart.load() && timelineOnAudioThread.load() >= loopStart.load())
        heard += loopEnd.load() - loopStart.load();

    return (double) std::max<juce::int64> (playingOnAudioThread.load() ? earliestPosition.load() : 0, heard) / sampleRate;
}

void EditPlaybackContext::setLoop (bool looping, TimeRange range)
{
    loopStart.store (toSamples (range.getStart()));
    loopEnd.store (toSamples (range.getEnd()));
    loopEnabled.store (looping && ! range.isEmpty());
    updateReadAnchors();
}

void EditPlaybackContext::updateReadAnchors()
{
    // Each stream keeps the frames it needs after the loop wraps ready apart.
    if (latestGraph == nullptr)
        return;

    for (auto& n : latestGraph->getNodes())
        if (auto* w = dynamic_cast<WaveNode*> (n.get()))
            w->getReadAhead()->setAnchor (loopEnabled.load() ? w->playIndexForTimeline (loopStart.load()) : -1);
}

//==============================================================================
void EditPlaybackContext::process (float* const* outputs, int numOutputs, int numSamples) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);

    if (auto* g = pendingGraph.exchange (nullptr))
    {
        if (currentGraph != nullptr)
        {
            // This is the only thread that hands graphs over, so room now is room
            // for the retire below; the message thread may free the old graph as
            // soon as it is in the bin, so it is done with first.
            if (retiredGraphs.hasRoom())
            {
                g->takeOverFrom (*currentGraph);
                retiredGraphs.retire (currentGraph);
                currentGraph = g;
            }
            else
            {
                // The message thread is behind: swap next time, unless it has
                // handed a newer graph meanwhile (then this one waits, unused, for
                // the message thread to free it with the rest).
                PlaybackGraph* none = nullptr;
                pendingGraph.compare_exchange_strong (none, g);
            }
        }
        else
        {
            currentGraph = g;
        }
    }

    bool jumped = false;

    if (auto seek = seekRequest.load(); seek != noSeek)
    {
        // While playing, a seek waits (playing on where it is) until the streams have
        // the new place, or gives up waiting after a while and jumps anyway.
        bool ready = ! playingNow || currentGraph == nullptr || seekWaitSamples >= maxSeekWaitSamples()
                       || currentGraph->streamsReadyAt (seek);

        if (ready && seekRequest.compare_exchange_strong (seek, noSeek))
        {
            timeline = seek;
            jumped = true;
            seekWaitSamples = 0;
        }
        else
        {
            seekWaitSamples += numSamples;
        }
    }

    if (auto want = wantPlaying.load(); want != playingNow)
    {
        playingNow = want;
        jumped = true;
    }

    auto* g = currentGraph;

    if (g == nullptr)
        return;

    auto maxBlock = g->getMaxBlockSize();
    int done = 0;

    while (done < numSamples)
    {
        auto n = std::min (numSamples - done, maxBlock);
        auto ls = loopStart.load(), le = loopEnd.load();
        bool looping = playingNow && loopEnabled.load() && le > ls;

        if (looping)
        {
            if (timeline >= le)
            {
                timeline = ls;
                jumped = true;
            }

            n = (int) std::min<juce::int64> (n, le - timeline);
        }

        ProcessContext pc;
        pc.timelineSample = timeline;
        pc.numSamples = n;
        pc.sampleRate = sampleRate;
        pc.isPlaying = playingNow;
        pc.isRendering = false;
        pc.jumped = jumped;
        pc.isLooping = looping;
        pc.loopStartSample = ls;
        pc.loopEndSample = le;

        g->process (pc, workers.get());

        auto& out = g->getRoot()->getAudioOutput();

        for (int ch = 0; ch < numOutputs; ++ch)
            if (outputs[ch] != nullptr && ch < out.getNumChannels())
                juce::FloatVectorOperations::copy (outputs[ch] + done, out.getReadPointer (ch), n);

        if (playingNow)
            timeline += n;

        jumped = false;
        done += n;
    }

    // The meter reads its first channels; the view of them is made at prepare, so
    // no count of outputs makes this block allocate.
    for (int start = 0; start < numSamples; start += levelsView.getMaxSamples())
    {
        auto n = std::min (numSamples - start, levelsView.getMaxSamples());
        outputLevels.processBuffer (levelsView.refer (outputs, numOutputs, start, n), 0, n);
    }

    timelineOnAudioThread.store (timeline);
    playingOnAudioThread.store (playingNow);
}

} // namespace engine::graph
