#pragma once

#include "engine/graph/Node.h"
#include "engine/hosting/AutomatableParameter.h"
#include "engine/hosting/AutomationCurve.h"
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
    (port 1): an aux send into a bus. The send takes a range of the chain's channels
    (say outputs 33-34 of a multi-output instrument) and puts them at a range of the
    bus's channels (say 1-2); port 1 is as wide as the end of that bus range.

    The level: with automation, its curve (in dB, copied at build time) is followed
    sample by sample, steps landing on their sample; without, the live value is read
    every block and ramped across the block. */
class SendNode final : public Node
{
public:
    struct Settings
    {
        /** The send's level parameter (dB), held for the graph's life. The audio
            thread reads only its current value, one atomic load a block; with
            automation it is told the automated level once a block (shown as the
            current value). Null = unity. */
        AutomatableParameter::Ptr level;
        /** The send plug-in, kept (never touched) so that the parameter's owner
            outlives the graph, as a plug-in node's plug-in does. */
        juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> owner;
        /** The level's automation in dB at Edit time; empty = not automated. */
        std::vector<AutomationPoint> gainAutomation;
        std::uint32_t gainAutomationEdits = 0;      // the level curve's edit count at the copy
        int sourceChannel = 0;      // first channel of the chain taken, 0-based
        int numChannels = 0;        // 0 = every channel from sourceChannel on
        int destChannel = 0;        // the bus channel the first one goes to, 0-based
        bool invertPolarity = false;
        bool monoSum = false;       // every taken channel carries their mean
    };

    SendNode (juce::String name, NodeInput, Settings, juce::int64 busNumber);

    void prepare (double sampleRate, int maxBlockSize) override;
    void process (const ProcessContext&) override;
    const juce::AudioBuffer<float>& getAudioOutput (int port = 0) const override
    {
        return port == 1 ? sendBuffer : inputs[0].node->getAudioOutput (inputs[0].port);
    }

    const NodeInput* mayPassOn (int port) const noexcept override     { return port == 1 ? nullptr : &inputs[0]; }

    /** Port 1 is as wide as the bus channels the send fills. */
    int getNumChannelsOfPort (int port) const noexcept override    { return port == 1 ? busChannels : numChannels; }

    /** Audio thread: a send to the same bus carries on from the level it last sent
        at, so a level changed in the block of a rebuild ramps there as it would have. */
    void takeOverFrom (Node& previous) noexcept override;

    /** The automated level in dB at a time (as the plug-ins' curves read: straight
        or bent lines between points, held before the first and after the last). */

    const juce::int64 busNumber;

private:
    Settings settings;
    int takenChannels = 0, busChannels = 0;
    juce::AudioBuffer<float> sendBuffer;
    std::vector<float> gains;       // per sample of an automated block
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
