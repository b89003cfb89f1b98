#pragma once

#include "engine/graph/Node.h"
#include <bitset>
#include <functional>

namespace engine
{

/** Silences a track that is muted, or muted because others are soloed, while
    everything before it keeps running (plug-in tails, sends). A switch ramps the
    track's level over a few milliseconds instead of cutting it: mute and solo are
    set when the graph is built, so the node replacing one in a rebuilt graph takes
    over its level (the same track gives it the same id) and ramps from there. */
class TrackMutingNode final : public graph::Node
{
public:
    TrackMutingNode (graph::NodeInput, bool muted);
    void prepare (double sampleRate, int maxBlockSize) override;
    void process (const graph::ProcessContext&) override;
    /** Unmuted and not ramping, the input's own buffer passes through without a copy. */
    const juce::AudioBuffer<float>& getAudioOutput (int port = 0) const override;
    const graph::NodeInput* mayPassOn (int) const noexcept override    { return &inputs[0]; }
    bool isMuted() const noexcept    { return muted; }

    /** Audio thread, at a graph swap: carries on from the level the previous node had reached. */
    void takeOverFrom (graph::Node& previous) noexcept override;

    static constexpr double rampSeconds = 0.01;

private:
    bool muted;
    float gain;             // 0 silent .. 1 open, moving towards the target
    float step = 0.01f;     // per sample
    bool passing = true;
};

/** Moves channels: each pair of the map copies an input channel to an output
    channel (a mono track's one channel to both sides, a pair of a wide bus down to
    the first two). */
class ChannelRemappingNode final : public graph::Node
{
public:
    using ChannelMap = std::vector<std::pair<int, int>>;
    ChannelRemappingNode (graph::NodeInput, ChannelMap, int numOutputChannels);
    void process (const graph::ProcessContext&) override;

    static ChannelMap monoToStereo()    { return { { 0, 0 }, { 0, 1 } }; }

private:
    ChannelMap map;
};

} // namespace engine

namespace engine::graph
{

/** Adds its inputs together (the builder has aligned their latencies first). */
class SummingNode final : public Node
{
public:
    SummingNode (juce::String name, std::vector<NodeInput>, int minChannels = 0);
    void process (const ProcessContext&) override;
    /** A sum of one input as wide as the sum is that input itself. */
    const juce::AudioBuffer<float>& getAudioOutput (int port = 0) const override;
    const NodeInput* mayPassOn (int) const noexcept override
    {
        return inputs.size() == 1 && inputs[0].node->getNumChannels() == numChannels ? &inputs[0] : nullptr;
    }

    static int widest (const std::vector<NodeInput>&, int minChannels);

    /** Audio thread, at a graph swap: these notes (channel * 128 + note) get their
        note-off at the start of the next block. */
    void endNotes (const std::bitset<16 * 128>& notes) noexcept     { notesToEnd |= notes; }
    /** Notes still to be ended (two swaps between blocks) stay to be ended. */
    void takeOverFrom (Node& previous) noexcept override;

private:
    std::bitset<16 * 128> notesToEnd;
    void addPendingNoteOffs() noexcept;
    void sortMidi() noexcept;
};

/** Pulls and processes its input but passes on silence: a key-only track keeps its
    plug-ins, aux sends and side-chain send running while adding nothing to its
    destination. */
class SinkNode final : public Node
{
public:
    explicit SinkNode (NodeInput);
    void process (const ProcessContext&) override;
};

/** Passes its input on unchanged (port 0) and offers a copy at a gain to others
    (port 1): an aux send into a bus, or a track's side-chain send. The gain is read
    from `gainDb` every block and ramped. */
class SendNode final : public Node
{
public:
    SendNode (juce::String name, NodeInput, std::function<float()> gainDb, juce::int64 busNumber);

    void prepare (double sampleRate, int maxBlockSize) override;
    void process (const ProcessContext&) override;
    const juce::AudioBuffer<float>& getAudioOutput (int port = 0) const override
    {
        return port == 1 ? sendBuffer : inputs[0].node->getAudioOutput (inputs[0].port);
    }

    const NodeInput* mayPassOn (int port) const noexcept override     { return port == 1 ? nullptr : &inputs[0]; }

    const juce::int64 busNumber;

private:
    std::function<float()> gainDb;
    juce::AudioBuffer<float> sendBuffer;
    float lastGain = -1.0f;
};

/** Adds an aux bus into a chain: its first input is the chain, the others are the
    sends of the bus (port 1). */
class ReturnNode final : public Node
{
public:
    ReturnNode (NodeInput chain, std::vector<NodeInput> sends, juce::int64 busNumber);
    void process (const ProcessContext&) override;

    const juce::int64 busNumber;
};

} // namespace engine::graph
