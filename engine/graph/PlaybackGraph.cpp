#include "engine/graph/PlaybackGraph.h"
#include "engine/graph/WaveNode.h"
#include "engine/graph/WorkerPool.h"
#include <functional>
#include <map>

namespace engine::graph
{

PlaybackGraph::PlaybackGraph() = default;
PlaybackGraph::~PlaybackGraph() = default;

void PlaybackGraph::addNode (std::unique_ptr<Node> n, NodeID id)
{
    if (id == 0)
    {
        // Named by what it does and what feeds it: a delay in front of a track's
        // output is that same delay in the next graph.
        id = mixNodeID (makeNodeID ((std::uint64_t) n->name.hashCode64(), NodeRole::derived), n->getInputs().size());

        for (auto& in : n->getInputs())
            id = mixNodeID (mixNodeID (id, in.node != nullptr ? in.node->getID() : 0), (std::uint64_t) in.port);
    }

    // The same ask again (a second delay of one output, two inputs of one device)
    // counts up, in build order, which the next build repeats.
    if (auto count = timesAsked[id]++; count > 0)
        id = mixNodeID (id, (std::uint64_t) count);

    while (idsGiven.count (id) > 0)
        id = mixNodeID (id, 0);

    idsGiven.insert (id);
    n->id = id;
    n->orderIndex = (int) nodes.size();
    nodes.push_back (std::move (n));
}

Node* PlaybackGraph::findNode (NodeID id) const noexcept
{
    auto it = std::lower_bound (byID.begin(), byID.end(), id, [] (const std::pair<NodeID, Node*>& e, NodeID i) { return e.first < i; });
    return it != byID.end() && it->first == id ? it->second : nullptr;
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

    byID.clear();
    streams.clear();

    for (auto& n : nodes)
    {
        byID.push_back ({ n->getID(), n.get() });

        if (auto* w = dynamic_cast<WaveNode*> (n.get()))
            streams.push_back (w);
    }

    std::sort (byID.begin(), byID.end());
    timesAsked.clear();
    idsGiven.clear();

    // Chains: a node whose only input is the last node of a job, and which is that
    // node's only reader (or the only reader of its main output, port 0: a send's
    // bus output goes its own way), joins the job. A track's chain then runs on
    // past its sends to its muting in one job, rather than handing a block to a
    // job of its own for a step that mostly passes its input on.
    std::vector<int> jobOf (nodes.size(), -1);
    std::vector<int> numReaders (nodes.size(), 0), numMainReaders (nodes.size(), 0);

    auto distinctInputs = [] (Node& n)
    {
        std::vector<int> ins;
        for (auto& in : n.getInputs())
            if (in.node != nullptr && std::find (ins.begin(), ins.end(), in.node->orderIndex) == ins.end())
                ins.push_back (in.node->orderIndex);
        return ins;
    };

    auto readsOnlyMainOutputs = [] (Node& n)
    {
        return std::all_of (n.getInputs().begin(), n.getInputs().end(), [] (const NodeInput& in) { return in.port == 0; });
    };

    for (auto& n : nodes)
    {
        for (auto i : distinctInputs (*n))
            ++numReaders[(size_t) i];

        std::vector<const Node*> mainInputs;

        for (auto& in : n->getInputs())
            if (in.node != nullptr && in.port == 0 && std::find (mainInputs.begin(), mainInputs.end(), in.node) == mainInputs.end())
            {
                mainInputs.push_back (in.node);
                ++numMainReaders[(size_t) in.node->orderIndex];
            }
    }

    std::vector<std::vector<Node*>> chains;

    for (size_t i = 0; i < nodes.size(); ++i)
    {
        auto ins = distinctInputs (*nodes[i]);

        if (ins.size() == 1
             && (numReaders[(size_t) ins[0]] == 1 || (numMainReaders[(size_t) ins[0]] == 1 && readsOnlyMainOutputs (*nodes[i]))))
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
    for (auto* w : streams)
        if (! w->isStreamReadyAt (t))
            return false;

    return true;
}

void PlaybackGraph::requestStreamsAt (juce::int64 t)
{
    for (auto* w : streams)
        w->getReadAhead()->requestJump (w->playIndexForTimeline (t));
}

void PlaybackGraph::takeOverFrom (PlaybackGraph& previous) noexcept
{
    // Both lists are sorted by id: one walk pairs them up.
    auto old = previous.byID.begin();

    for (auto& [id, n] : byID)
    {
        while (old != previous.byID.end() && old->first < id)
            ++old;

        if (old != previous.byID.end() && old->first == id)
            n->takeOverFrom (*old->second);
    }

    for (auto& [id, n] : previous.byID)
        n->leaveTo (*this);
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
