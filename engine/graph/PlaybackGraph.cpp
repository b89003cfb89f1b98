#include "engine/graph/PlaybackGraph.h"
#include "engine/graph/MidiNode.h"
#include "engine/graph/WaveNode.h"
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

    waveNodes.clear();
    midiNodes.clear();

    for (auto& n : nodes)
    {
        if (auto* w = dynamic_cast<WaveNode*> (n.get()))
            waveNodes.push_back ({ w->getReadAhead().get(), w });
        else if (auto* m = dynamic_cast<MidiNode*> (n.get()))
            midiNodes.push_back ({ m->clipID.hashCode64(), m });
    }

    std::sort (waveNodes.begin(), waveNodes.end());
    std::sort (midiNodes.begin(), midiNodes.end());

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
    // Streams carry over by their read-ahead, clip MIDI by clip id, so a note
    // started before a rebuild ends after it and a stream plays on seamlessly.
    for (auto& [key, w] : waveNodes)
    {
        auto it = std::lower_bound (previous.waveNodes.begin(), previous.waveNodes.end(), std::make_pair (key, (WaveNode*) nullptr));

        for (; it != previous.waveNodes.end() && it->first == key; ++it)
            if (w->takeOverFrom (*it->second))
                break;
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
}

} // namespace engine::graph
