#pragma once

#include "engine/hosting/AutomationCurve.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include "engine/hosting/Plugin.h"
#include "engine/graph/Node.h"

namespace engine
{

/** Runs one plug-in of a chain. The node holds a reference to its plug-in, so the
    plug-in outlives every graph that uses it; the graph's owner initialises it
    before the node first runs.

    Channels: the plug-in gets a buffer wide enough for what comes in, what it says
    it outputs for that and its side-chain inputs. The node passes on that width,
    except that a plug-in reporting fewer outputs than inputs keeps the incoming
    width, unless its state asks to narrow the chain (tolvaReduce).

    Automation: the curves of its parameters are copied at build time (the Edit's
    tree is not touched while playing). A parameter moved by modifiers takes its
    base value from its curve (or the value set), adds amount x signal for each, in
    its normalised range, and is limited to the range; it is set for pieces of at
    most maxMovingRunLength samples, and a signal that jumps (a step, a square
    wave) starts a new piece on the sample it jumps at. The block is split at every automation
    point, so a step lands on its sample, and while a curve moves the plug-in runs
    on pieces of at most maxMovingRunLength samples, each at its own value. A hosted
    plug-in gets the same pieces (it takes a new value per process call).

    The pieces of curves lie on the timeline, not on the blocks: a piece ends at the
    next automation point, at the next multiple of pieceGrid samples from where
    playback started or last jumped, and while a curve moves after
    maxMovingRunLength samples. A block that ends inside
    a piece hands the rest of it to the next block at the same values
    (PluginRenderContext::continuesPiece), so what a curve does to the sound does
    not depend on the block size, and a render may run in longer blocks than the
    device's. A parameter a signal moves starts a new piece with every block (the
    signal's jump is only seen inside one).

    Latency: the node delays by the plug-in's latency whether the plug-in is on or
    off. It keeps what came in, delayed by that latency, as the dry signal: a hosted
    plug-in's wet/dry mix uses it, and a switched-off plug-in passes it on (read from
    the plug-in on the audio thread, so switching rebuilds nothing), with a short
    ramp between the two. Switched back on, the plug-in runs for its latency before
    it is heard, so what it puts out has caught up with what goes in. A VST3 with a
    bypass parameter is run bypassed instead and makes its own dry signal.

    Play head: a hosted plug-in sees the timeline at its input, i.e. the block's
    position less the latency of what comes before it (playHeadSampleFor). */
class PluginNode final : public graph::Node
{
public:
    struct Options
    {
        bool reduceToPluginOutputs = false;     // tolvaReduce
        graph::NodeInput sidechain;             // null node = none
        /** A clip plug-in's automation runs in the clip's time. */
        double automationTimeOffset = 0.0;
        double sampleRate = 44100.0;
        /** The graph's own copy of the tempo map, for a hosted plug-in's play head. */
        const TempoMap* tempoMap = nullptr;

        /** The track's modifier signals (a ModifierNode's channels, lined up with the
            main input) and the parameters they move; null node = none. */
        graph::NodeInput modulation;
        struct Modulation
        {
            AutomatableParameter* parameter = nullptr;
            int channel = 0;            // of the modulation input
            float amount = 0.0f;        // -1..1 of the parameter's normalised range per unit of signal
        };
        std::vector<Modulation> modulations;
    };

    PluginNode (Plugin::Ptr, graph::NodeInput input, const Options&);

    void prepare (double sampleRate, int maxBlockSize) override;
    void process (const graph::ProcessContext&) override;
    const juce::AudioBuffer<float>& getAudioOutput (int port = 0) const override;
    const graph::NodeInput* mayPassOn (int) const noexcept override    { return worksInInput ? &inputs[0] : nullptr; }

    /** Audio thread: the node running the same plug-in with the same latency and
        width carries on its switching (where the wet/dry ramp is, the catch-up, the
        delayed dry input, whether it was playing), so a rebuild while the plug-in is
        off or fading neither drops the dry audio in the delay nor clicks. */
    void takeOverFrom (graph::Node& previous) noexcept override;

    Plugin& getPlugin() const noexcept              { return *plugin; }

    /** Message thread: whether the plug-in still has the latency and outputs this node
        was built for (a setting of it may change them). */
    bool stillMatchesPlugin() const;

    static int latencyInSamples (Plugin&, double sampleRate);

    /** The longest piece the plug-in runs on with one value while a curve moves. */
    static constexpr int maxMovingRunLength = 32;

    /** No piece crosses a multiple of this many samples from where playback (or
        the render) started or last jumped: renders ran in blocks of it, and one in
        longer blocks still gives the pieces (and so the samples) those gave. */
    static constexpr int pieceGrid = 512;

    /** The end of the cell of pieceGrid samples, counted from `origin`, that
        `sample` lies in. */
    static juce::int64 gridCellEnd (juce::int64 sample, juce::int64 origin) noexcept
    {
        const auto d = sample - origin;
        const auto cell = d >= 0 ? d / pieceGrid : -((pieceGrid - 1 - d) / pieceGrid);
        return origin + (cell + 1) * pieceGrid;
    }

    /** How long switching the plug-in on or off crossfades, in seconds. */
    static constexpr double switchRampSeconds = 0.005;

    /** The timeline position at the block's first sample as the plug-in sees it: the
        signal reaching it left the timeline earlier by the latency before it. The one
        place the node's own time is worked out from the block's. */
    juce::int64 playHeadSampleFor (const graph::ProcessContext&) const noexcept;

private:
    Plugin::Ptr plugin;
    Options options;
    int inputChannels = 0, pluginOutputs = 0, bufferChannels = 0, pluginLatency = 0;
    bool inPlace = true;
    bool worksInInput = false;  // processes in its input's buffer (nobody else reads it)

    // Switching on and off (audio thread, after construction).
    bool bypassesItself = false;        // a VST3 with a bypass parameter
    int dryChannels = 1, rampLength = 1;
    juce::AudioBuffer<float> dryRing, delayedDry;
    int dryWritePos = 0;
    float wetAmount = 1.0f;             // 1: what the plug-in makes, 0: the delayed dry
    int catchUpRemaining = 0;           // samples the restarted plug-in runs unheard
    bool pluginRanLastBlock = true, wasPlaying = false;

    void delayDry (const juce::AudioBuffer<float>&, int numSamples) noexcept;
    void mixWithDry (juce::AudioBuffer<float>&, int numSamples, float target) noexcept;
    juce::AudioBuffer<float> buffer;
    MidiMessageArray pluginMidi;
    MidiMessageArray runMidi, midiOut;     // automated blocks: one piece's MIDI, and what came out
    // Audio thread, filled for each block; its channel set is made at prepare (a
    // wide one holds more bits than a JUCE channel set keeps without allocating).
    PluginRenderContext renderContext;

    struct Wire { int source, dest; };
    std::vector<Wire> wires;

    struct AutomatedParameter
    {
        AutomatableParameter* parameter;
        std::vector<AutomationPoint> points;        // may be empty for a parameter only modifiers move
        std::uint32_t curveEdits = 0;               // the curve's edit count when the points were copied
        std::vector<std::pair<int, float>> modulations;     // channel of the modulation input, amount
        /** A hosted plug-in's own parameter, set directly (its setValue is safe on the
            audio thread), so automation reaches the instance in this very block. */
        juce::AudioProcessorParameter* hosted = nullptr;
        size_t nextPoint = 0;                       // audio thread: where the last search found the next point
        size_t sampleKnownFor = SIZE_MAX;           // audio thread: the point whose sample is nextPointSample
        juce::int64 nextPointSample = 0;
        double sampleKnownAt = 0.0;                 // the rate it was worked out at
    };
    std::vector<AutomatedParameter> automation;
    int modulationInput = -1;                   // index into inputs, -1 = none

    // Parameters the graph before this one moved and this one leaves alone: put
    // back to their values once, as this graph starts (audio thread).
    std::vector<std::pair<AutomatableParameter*, juce::AudioProcessorParameter*>> toRestore;
    bool restored = false;

    /** The largest step of a modulation signal between two samples that still counts as moving. */
    static constexpr float modulationJump = 1.0f / 64.0f;

    /** Audio thread: the piece of the curves a run at `fromSample` belongs to ends
        here (exclusive), wherever the blocks fall. */
    juce::int64 pieceEndAfter (juce::int64 fromSample, double sampleRate) noexcept;
    /** The samples from `pos` up to the first jump of a modulation signal, at most maxLength. */
    int runUntilSignalJumps (int pos, int maxLength) const noexcept;

    // Audio thread: where the last run ended and where its piece ends, on the timeline.
    juce::int64 lastRunEnd = std::numeric_limits<juce::int64>::min(), heldPieceEnd = std::numeric_limits<juce::int64>::min();
    double heldPieceTime = 0.0;     // the curves' time at that piece's start
    juce::int64 gridOrigin = 0;     // where playback started or last jumped
    bool modulated = false;     // some parameter follows a modulation signal
    void processAutomated (const graph::ProcessContext&, PluginRenderContext&);
    // One curve moves a plug-in that takes a block's pieces in one call
    // (Plugin::takesPiecesOf): the pieces, cut as processAutomated cuts them, are
    // gathered here (audio thread; room made in prepare) and handed over together.
    bool piecesTogether = false;
    std::vector<AutomationPiece> pieces;
    void processPiecesTogether (const graph::ProcessContext&, PluginRenderContext&);
};

} // namespace engine
