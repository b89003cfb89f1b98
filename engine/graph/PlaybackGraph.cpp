#include "engine/graph/PlaybackGraph.h"
#include "engine/graph/MidiNode.h"
#include "engine/graph/WorkerPool.h"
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

    for (auto& n : nodes)
        n->prepare (sr, blockSize);

    jobs = std::vector<Job> (nodes.size());

    for (size_t i = 0; i < nodes.size(); ++i)
    {
        jobs[i].node = nodes[i].get();
        std::vector<int> seen;

        for (auto& in : nodes[i]->getInputs())
        {
            if (in.node == nullptr || std::find (seen.begin(), seen.end(), in.node->orderIndex) != seen.end())
                continue;

            seen.push_back (in.node->orderIndex);
            jobs[(size_t) in.node->orderIndex].dependents.push_back ((int) i);
        }

        jobs[i].numInputs = (int) seen.size();
    }
}

void PlaybackGraph::process (const ProcessContext& pc, WorkerPool* pool)
{
    if (pool != nullptr && pool->getNumWorkers() > 0 && nodes.size() > 8)
    {
        pool->process (*this, pc);
        return;
    }

    for (auto& n : nodes)
        n->process (pc);
}

void PlaybackGraph::takeOverFrom (PlaybackGraph& previous) noexcept
{
    // Clip MIDI carries over by clip id, so a note started before a rebuild ends
    // after it. Both lists are small and this runs once per rebuild.
    for (auto& n : nodes)
    {
        if (auto* m = dynamic_cast<MidiNode*> (n.get()))
        {
            for (auto& o : previous.nodes)
            {
                if (auto* old = dynamic_cast<MidiNode*> (o.get()); old != nullptr && old->clipID == m->clipID)
                {
                    m->takeOverFrom (*old);
                    break;
                }
            }
        }
    }
}

} // namespace engine::graph
