#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include "engine/util/MidiMessageArray.h"
#include <vector>

namespace engine::graph
{

/** What one block of processing covers. Timeline positions are in samples at the
    graph's rate; the graph reads the Edit at these positions and its output comes
    out later by the graph's total latency. */
struct ProcessContext
{
    juce::int64 timelineSample = 0;     // Edit position of the block's first sample
    int numSamples = 0;
    double sampleRate = 44100.0;
    bool isPlaying = false;
    bool isRendering = false;
    /** The timeline does not continue from the previous block (start, seek, loop):
        notes stop and sources re-seek. */
    bool jumped = false;
    /** Playing a loop (what a hosted plug-in's play head reports); samples as above. */
    bool isLooping = false;
    juce::int64 loopStartSample = 0, loopEndSample = 0;

    double getStartSeconds() const noexcept     { return (double) timelineSample / sampleRate; }
    double getEndSeconds() const noexcept       { return (double) (timelineSample + numSamples) / sampleRate; }
};

class Node;
class PlaybackGraph;

/** What names a node from one build of the graph to the next: the part of the
    Edit it plays (a clip, a track's sum or muting, a plug-in) and, for the nodes
    in between, what they are fed by. The node that stands for the same thing in
    the next graph has the same id, so it can take over the previous one's state.
    0 = not given yet. */
using NodeID = std::uint64_t;

/** What a node is to the part of the Edit its id comes from. */
enum class NodeRole : std::uint64_t
{
    clip = 1,
    trackSum,
    trackMuting,
    plugin,
    master,
    derived,
    modifiers
};

/** Mixes a key into an id (splitmix64's finaliser: nearby keys give far-apart ids). */
constexpr NodeID mixNodeID (NodeID id, std::uint64_t key) noexcept
{
    auto x = id ^ (key + 0x9e3779b97f4a7c15ull + (id << 6) + (id >> 2));
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    x = x ^ (x >> 31);
    return x != 0 ? x : 1;
}

/** The id of the node playing one part of the Edit (an item's raw id and its role). */
constexpr NodeID makeNodeID (std::uint64_t itemKey, NodeRole role, std::uint64_t index = 0) noexcept
{
    return mixNodeID (mixNodeID (mixNodeID (0, itemKey), (std::uint64_t) role), index);
}

/** MIDI buffers are allocated for this many messages up front; more in one block
    are dropped (and counted, see MidiMessageArray) rather than allocated on the
    audio thread. */
constexpr int maxMidiMessagesPerBlock = 2048;
/** Audio thread: true when one more message fits; false counts the message the
    caller is about to drop. */
inline bool hasRoomForMidi (const MidiMessageArray& m) noexcept
{
    if (m.size() < maxMidiMessagesPerBlock)
        return true;

    MidiMessageArray::noteDropped();
    return false;
}

/** Which output of a node another node reads: port 0 is a node's main output; a
    send's bus contribution is port 1. */
struct NodeInput
{
    Node* node = nullptr;
    int port = 0;
};

/** One processing step of a playback graph. Nodes are made and wired on the
    message thread (their channel count and latency are fixed then), prepared
    there, and processed on audio threads: process() reads its inputs' outputs,
    which the graph has always processed earlier in the same block. */
class Node
{
    friend class PlaybackGraph;

public:
    Node (juce::String name, std::vector<NodeInput> inputs, int numChannels);
    virtual ~Node() = default;

    const juce::String name;
    const std::vector<NodeInput>& getInputs() const noexcept    { return inputs; }

    int getNumChannels() const noexcept                         { return numChannels; }
    /** The width of one output; only a send's bus output (port 1) differs from the main one. */
    virtual int getNumChannelsOfPort (int port) const noexcept  { juce::ignoreUnused (port); return numChannels; }
    /** Samples of delay between the timeline and this node's output. */
    int getLatencySamples() const noexcept                      { return latency; }

    /** The block as this node sees it: at its own, latency-shifted Edit position.
        Just after the loop wraps, what reaches the node left the timeline before the
        loop's end, so a shifted position before the loop's start is taken back into
        the loop (to loopEnd - (loopStart - position)); such a block may then run
        past the loop's end, where it carries on from the loop's start. */
    ProcessContext atOwnTime (const ProcessContext& pc) const noexcept
    {
        auto own = pc;
        own.timelineSample -= upstreamLatency;

        if (auto length = pc.loopEndSample - pc.loopStartSample;
            pc.isLooping && length > 0 && own.timelineSample < pc.loopStartSample && pc.timelineSample >= pc.loopStartSample)
            own.timelineSample = pc.loopStartSample + ((own.timelineSample - pc.loopStartSample) % length + length) % length;

        return own;
    }

    /** Its id in the graph (see NodeID); the graph gives one when the node is added. */
    NodeID getID() const noexcept                               { return id; }

    /** Message thread: sizes the buffers. Subclasses allocate what they need here. */
    virtual void prepare (double sampleRate, int maxBlockSize);

    /** Audio thread: fill getAudioOutput() / getMidiOutput() for the block. */
    virtual void process (const ProcessContext&) = 0;

    /** Audio thread, at the block boundary where a rebuilt graph replaces the one
        that holds `previous` (the node with this node's id there), before this node
        first runs: carries on with what the previous one had running (delay lines,
        converters, sounding notes, ramps), so the rebuild is not heard. `previous`
        never runs again. Nothing to carry by default. */
    virtual void takeOverFrom (Node& previous) noexcept         { juce::ignoreUnused (previous); }

    /** Audio thread, at the same swap, on every node of the replaced graph: hands
        what it leaves unfinished (notes whose clip has gone) to the new graph. */
    virtual void leaveTo (PlaybackGraph& next) noexcept         { juce::ignoreUnused (next); }

    virtual const juce::AudioBuffer<float>& getAudioOutput (int port = 0) const  { juce::ignoreUnused (port); return audio; }
    MidiMessageArray& getMidiOutput() noexcept                  { return midi; }

    /** Graph bookkeeping: position in the processing order. */
    int orderIndex = -1;

    /** The input whose buffer getAudioOutput (port) may hand on instead of its own
        (a pass-through); null when the port always has a buffer of its own. */
    virtual const NodeInput* mayPassOn (int port) const noexcept    { juce::ignoreUnused (port); return nullptr; }

    /** Message thread, or whoever processes the graph between its blocks: reads `to`
        wherever this node read `from` (the worker pool puts rings of blocks between
        the jobs of a render that runs ahead). */
    void redirectInputs (const Node* from, Node* to) noexcept;

    /** Set by the graph: nobody but this node reads what its first input outputs
        (after it has run), so the node may work in that buffer instead of copying. */
    bool ownsFirstInputBuffer = false;

private:
    NodeID id = 0;                          // set by the graph, message thread

protected:
    std::vector<NodeInput> inputs;
    int numChannels = 0;
    int latency = 0;                        // own latency plus the latest input's
    const int upstreamLatency = 0;          // the latest input's, when built
    juce::AudioBuffer<float> audio;
    MidiMessageArray midi;

    void setOwnLatency (int samples);
    int maxInputLatency() const;
    /** Adds an input's audio into the output (mono into wider duplicates to the first two). */
    void addInputAudio (const juce::AudioBuffer<float>& source, int numSamples, float gain = 1.0f);
    /** addInputAudio for each input from `first` on, in their order. Inputs of the
        node's width that hold sound are added up to four in one pass (the same
        additions in the same order, so the same sums to the bit). */
    void addInputsAudio (size_t first, int numSamples);
    void copyInputMidi (const MidiMessageArray& source, bool append);
};

/** Delays audio and MIDI by a fixed number of samples: the builder puts one in front
    of every input that is earlier than the others it is summed with. */
class LatencyNode final : public Node
{
public:
    LatencyNode (NodeInput input, int delaySamples);

    void prepare (double sampleRate, int maxBlockSize) override;
    void process (const ProcessContext&) override;

    /** The same delay of the same signal carries its line and the MIDI in it over. */
    void takeOverFrom (Node& previous) noexcept override;

private:
    int delay;
    juce::AudioBuffer<float> ring;
    int writePos = 0;
    struct TimedMessage { juce::MidiMessage message; juce::int64 dueSample; int source; };
    std::vector<TimedMessage> pendingMidi;      // capacity reserved in prepare
    juce::int64 samplesProcessed = 0;
};

} // namespace engine::graph
