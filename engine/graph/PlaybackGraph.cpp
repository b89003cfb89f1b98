#include "engine/graph/PlaybackGraph.h"
#include "engine/graph/MidiNode.h"
#include "engine/graph/RoutingNodes.h"
#include "engine/graph/WaveNode.h"
#include "engine/graph/WorkerPool.h"
#include <functional>
#include <map>

namespace engine::graph
{

PlaybackGraph::PlaybackGraph() = default;
PlaybackGraph::~PlaybackGraph() = default;

void PlaybackGraph::addNode (std::unique_ptr<Node> n)
{
    n->orderIndex = (int) nodes.size();
    nodes.push_back (std::move (n));
}

void PlaybackGraph::prepare (double sr, int blockSize)
{
    sampleRate = sr;
    maxBlockSize = blockSize;

    // Who reads each output, so that a node that alone reads its input's buffer may
    // work in it. A pass-through hands on its input's buffer, so that buffer must
    // have no other reader either, all the way up.
    std::map<std::pair<const Node*, int>, int> readersOfPort;

    for (auto& n : nodes)
        for (auto& in : n->getInputs())
            if (in.node != nullptr)
                ++readersOfPort[{ in.node, in.port }];

    std::function<bool (const NodeInput&)> readAlone = [&] (const NodeInput& in)
    {
        if (in.node == nullptr || readersOfPort[{ in.node, in.port }] != 1)
            return false;

        auto* passed = in.node->mayPassOn (in.port);
        return passed == nullptr || readAlone (*passed);
    };

    // In order: a node's inputs are prepared (and know whether they pass on) first.
    for (auto& n : nodes)
    {
        n->ownsFirstInputBuffer = ! n->getInputs().empty() && readAlone (n->getInputs().front());
        n->prepare (sr, blockSize);
    }

    waveNodes.clear();
    midiNodes.clear();
    mutingNodes.clear();
    trackSums.clear();

    for (auto& n : nodes)
    {
        if (auto* w = dynamic_cast<WaveNode*> (n.get()))
            waveNodes.push_back ({ w->getReadAhead().get(), w });
        else if (auto* m = dynamic_cast<MidiNode*> (n.get()))
            midiNodes.push_back ({ m->clipID.hashCode64(), m });
        else if (auto* t = dynamic_cast<TrackMutingNode*> (n.get()); t != nullptr && t->trackKey != 0)
            mutingNodes.push_back ({ t->trackKey, t });
        else if (auto* sum = dynamic_cast<SummingNode*> (n.get()); sum != nullptr && sum->trackKey != 0)
            trackSums.push_back ({ sum->trackKey, sum });
    }

    std::sort (trackSums.begin(), trackSums.end());

    std::sort (mutingNodes.begin(), mutingNodes.end());

    std::sort (waveNodes.begin(), waveNodes.end());
    std::sort (midiNodes.begin(), midiNodes.end());

    // Chains: a node whose only input is the last node of a job, and which is that
    // node's only reader, joins the job.
    std::vector<int> jobOf (nodes.size(), -1);
    std::vector<int> numReaders (nodes.size(), 0);

    auto distinctInputs = [] (Node& n)
    {
        std::vector<int> ins;
        for (auto& in : n.getInputs())
            if (in.node != nullptr && std::find (ins.begin(), ins.end(), in.node->orderIndex) == ins.end())
                ins.push_back (in.node->orderIndex);
        return ins;
    };

    for (auto& n : nodes)
        for (auto i : distinctInputs (*n))
            ++numReaders[(size_t) i];

    std::vector<std::vector<Node*>> chains;

    for (size_t i = 0; i < nodes.size(); ++i)
    {
        auto ins = distinctInputs (*nodes[i]);

        if (ins.size() == 1 && numReaders[(size_t) ins[0]] == 1)
        {
            auto j = jobOf[(size_t) ins[0]];

            if (chains[(size_t) j].back() == nodes[(size_t) ins[0]].get())
            {
                chains[(size_t) j].push_back (nodes[i].get());
                jobOf[i] = j;
                continue;
            }
        }

        jobOf[i] = (int) chains.size();
        chains.push_back ({ nodes[i].get() });
    }

    jobs = std::vector<Job> (chains.size());

    for (size_t j = 0; j < chains.size(); ++j)
    {
        jobs[j].nodes = std::move (chains[j]);
        std::vector<int> deps;

        for (auto* n : jobs[j].nodes)
            for (auto i : distinctInputs (*n))
                if (auto from = jobOf[(size_t) i]; from != (int) j && std::find (deps.begin(), deps.end(), from) == deps.end())
                    deps.push_back (from);

        for (auto d : deps)
            jobs[(size_t) d].dependents.push_back ((int) j);

        jobs[j].numInputs = (int) deps.size();
    }
}

void PlaybackGraph::process (const ProcessContext& pc, WorkerPool* pool)
{
    if (pool != nullptr && pool->getNumWorkers() > 0 && jobs.size() > 2)
    {
        pool->process (*this, pc);
        return;
    }

    for (auto& n : nodes)
        n->process (pc);
}

bool PlaybackGraph::streamsReadyAt (juce::int64 t) const noexcept
{
    for (auto& [key, w] : waveNodes)
        if (! w->isStreamReadyAt (t))
            return false;

    return true;
}

void PlaybackGraph::requestStreamsAt (juce::int64 t)
{
    for (auto& [key, w] : waveNodes)
        w->getReadAhead()->requestJump (w->playIndexForTimeline (t));
}

void PlaybackGraph::takeOverFrom (PlaybackGraph& previous) noexcept
{
    // Streams carry over by their read-ahead, clip MIDI by clip id, so a note
    // started before a rebuild ends after it and a stream plays on seamlessly.
    for (auto& [key, w] : waveNodes)
    {
        auto it = std::lower_bound (previous.waveNodes.begin(), previous.waveNodes.end(), std::make_pair (key, (WaveNode*) nullptr));

        for (; it != previous.waveNodes.end() && it->first == key; ++it)
            if (w->takeOverFrom (*it->second))
                break;
    }

    // A track's level carries over, so a mute or solo switch ramps instead of clicking.
    for (auto& [key, t] : mutingNodes)
    {
        auto it = std::lower_bound (previous.mutingNodes.begin(), previous.mutingNodes.end(), std::make_pair (key, (TrackMutingNode*) nullptr));

        if (it != previous.mutingNodes.end() && it->first == key)
            t->takeOverFrom (*it->second);
    }

    for (auto& [key, m] : midiNodes)
    {
        auto it = std::lower_bound (previous.midiNodes.begin(), previous.midiNodes.end(), std::make_pair (key, (MidiNode*) nullptr));

        for (; it != previous.midiNodes.end() && it->first == key; ++it)
        {
            if (it->second->clipID == m->clipID)
            {
                m->takeOverFrom (*it->second);
                break;
            }
        }
    }

    // Notes of clips that have gone (deleted, or moved off the timeline) end now, on
    // the track that played them, so its instrument does not hang on them.
    for (auto& [key, old] : previous.midiNodes)
    {
        if (old->wasHandedOn() || ! old->hasSoundingNotes() || old->trackKey == 0)
            continue;

        auto it = std::lower_bound (trackSums.begin(), trackSums.end(), std::make_pair (old->trackKey, (SummingNode*) nullptr));

        if (it != trackSums.end() && it->first == old->trackKey)
            it->second->endNotes (old->getSoundingNotes());
    }
}

//==============================================================================
std::vector<NodeInput> alignLatencies (PlaybackGraph& graph, std::vector<NodeInput> ins)
{
    int latest = 0;

    for (auto& i : ins)
        latest = std::max (latest, i.node->getLatencySamples());

    for (auto& i : ins)
        if (auto d = latest - i.node->getLatencySamples(); d > 0)
            i = { graph.add<LatencyNode> (i, d), 0 };

    return ins;
}

} // namespace engine::graph
