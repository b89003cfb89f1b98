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

    double getStartSeconds() const noexcept     { return (double) timelineSample / sampleRate; }
    double getEndSeconds() const noexcept       { return (double) (timelineSample + numSamples) / sampleRate; }
};

class Node;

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
public:
    Node (juce::String name, std::vector<NodeInput> inputs, int numChannels);
    virtual ~Node() = default;

    const juce::String name;
    const std::vector<NodeInput>& getInputs() const noexcept    { return inputs; }

    int getNumChannels() const noexcept                         { return numChannels; }
    /** Samples of delay between the timeline and this node's output. */
    int getLatencySamples() const noexcept                      { return latency; }

    /** Message thread: sizes the buffers. Subclasses allocate what they need here. */
    virtual void prepare (double sampleRate, int maxBlockSize);

    /** Audio thread: fill getAudioOutput() / getMidiOutput() for the block. */
    virtual void process (const ProcessContext&) = 0;

    virtual const juce::AudioBuffer<float>& getAudioOutput (int port = 0) const  { juce::ignoreUnused (port); return audio; }
    MidiMessageArray& getMidiOutput() noexcept                  { return midi; }

    /** The output seen as a buffer of exactly the block's length (no allocation). */
    static juce::AudioBuffer<float> view (const juce::AudioBuffer<float>&, int numSamples);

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

protected:
    std::vector<NodeInput> inputs;
    int numChannels = 0;
    int latency = 0;                        // own latency plus the latest input's
    juce::AudioBuffer<float> audio;
    MidiMessageArray midi;

    void setOwnLatency (int samples);
    int maxInputLatency() const;
    /** Adds an input's audio into the output (mono into wider duplicates to the first two). */
    void addInputAudio (const juce::AudioBuffer<float>& source, int numSamples, float gain = 1.0f);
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

    int getDelay() const noexcept   { return delay; }

private:
    int delay;
    juce::AudioBuffer<float> ring;
    int writePos = 0;
    struct TimedMessage { juce::MidiMessage message; juce::int64 dueSample; int source; };
    std::vector<TimedMessage> pendingMidi;      // capacity reserved in prepare
    juce::int64 samplesProcessed = 0;
};

} // namespace engine::graph
