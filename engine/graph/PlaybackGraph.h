#pragma once

#include "engine/time/TempoMap.h"

#include "engine/hosting/Plugin.h"
#include "engine/graph/Node.h"
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace engine::graph
{

class WorkerPool;

/** A built graph: its nodes in an order where every node comes after its inputs,
    the root whose output is the graph's output, and the plug-ins it runs. Built and
    prepared on the message thread; process() runs on one audio thread, spreading
    the nodes over a worker pool when it has one. */
class PlaybackGraph
{
public:
    PlaybackGraph();
    ~PlaybackGraph();

    /** Adds a node; its inputs must already be in the graph. Its id comes from its
        name and its inputs' ids (see NodeID). */
    template <typename NodeType, typename... Args>
    NodeType* add (Args&&... args)
    {
        return addWithID<NodeType> (0, std::forward<Args> (args)...);
    }

    /** Adds a node that plays a part of the Edit under that part's id (makeNodeID). */
    template <typename NodeType, typename... Args>
    NodeType* addWithID (NodeID id, Args&&... args)
    {
        auto n = std::make_unique<NodeType> (std::forward<Args> (args)...);
        auto* raw = n.get();
        addNode (std::move (n), id);
        return raw;
    }

    /** Message thread, while building. An id given twice (or 0) is made unique by
        counting: the second node of a kind from the same input gets the next id. */
    void addNode (std::unique_ptr<Node>, NodeID id = 0);

    /** Any thread once prepared: the node with this id, or null (no allocation). */
    Node* findNode (NodeID) const noexcept;
    void setRoot (Node* n) noexcept                         { root = n; }
    Node* getRoot() const noexcept                          { return root; }

    const std::vector<std::unique_ptr<Node>>& getNodes() const noexcept   { return nodes; }

    /** Sizes every node's buffers and works out who waits for whom. */
    void prepare (double sampleRate, int maxBlockSize);
    double getSampleRate() const noexcept                   { return sampleRate; }
    int getMaxBlockSize() const noexcept                    { return maxBlockSize; }

    /** Audio thread. Runs every node for the block (at most the prepared size). */
    void process (const ProcessContext&, WorkerPool* = nullptr);

    /** The delay from the timeline to the root's output. */
    int getLatencySamples() const noexcept                  { return root != nullptr ? root->getLatencySamples() : 0; }
    int getNumOutputChannels() const noexcept               { return root != nullptr ? root->getNumChannels() : 0; }

    /** Plug-ins the graph runs; the owner initialises them before use. */
    Plugin::Array plugins;

    /** The Edit's tempo map as it was when the graph was built: the builder
        copies it here (message thread) and the audio thread reads it for the
        MIDI clock, so the audio thread never reads the Edit's tempo sequence. A
        tempo change rebuilds the graph. */
    TempoMap tempoMap;

    /** What the builder had to leave out (a cycle in the routing, a missing file...). */
    juce::StringArray warnings;

    /** Audio thread: whether every stream sounding at this timeline sample has its
        frames there ready (after a seek, playback jumps once they have). */
    bool streamsReadyAt (juce::int64 timelineSample) const noexcept;

    /** Message thread: asks every stream's background reader for the frames at this
        timeline sample, without reading any here. */
    void requestStreamsAt (juce::int64 timelineSample);

    /** Called by the audio thread when this graph replaces `previous`, before this
        graph first runs: each node takes over from the node with its id in
        `previous` (delay lines, converters, notes, ramps carry over), and the nodes
        of `previous` hand on what they leave unfinished. */
    void takeOverFrom (PlaybackGraph& previous) noexcept;

    /** Used by the worker pool. */
    /** A run of nodes each fed only by the one before it (a track's chain, say),
        processed together so that threads meet once per chain, not once per node. */
    struct Job
    {
        std::vector<Node*> nodes;
        std::vector<int> dependents;
        int numInputs = 0;
        std::atomic<int> waitingFor { 0 };
    };
    std::vector<Job>& getJobs() noexcept                    { return jobs; }

private:
    std::vector<std::pair<NodeID, Node*>> byID;             // sorted, made in prepare()
    std::map<NodeID, int> timesAsked;                       // while building
    std::set<NodeID> idsGiven;                              // while building
    std::vector<class WaveNode*> streams;                   // the nodes that read files

    std::vector<std::unique_ptr<Node>> nodes;
    std::vector<Job> jobs;
    Node* root = nullptr;
    double sampleRate = 44100.0;
    int maxBlockSize = 512;

    JUCE_DECLARE_NON_COPYABLE (PlaybackGraph)
};

/** Delays the earlier inputs (by LatencyNodes added to the graph) so that all of
    them arrive together, as wherever signals meet. */
std::vector<NodeInput> alignLatencies (PlaybackGraph&, std::vector<NodeInput>);

} // namespace engine::graph
