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
    tree is not touched while playing). The block is split at every automation
    point, so a step lands on its sample, and while a curve moves the plug-in runs
    on pieces of at most maxMovingRunLength samples, each at its own value. A hosted
    plug-in gets the same pieces (it takes a new value per process call). */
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
    };

    PluginNode (Plugin::Ptr, graph::NodeInput input, const Options&);

    void prepare (double sampleRate, int maxBlockSize) override;
    void process (const graph::ProcessContext&) override;
    const juce::AudioBuffer<float>& getAudioOutput (int port = 0) const override;
    const graph::NodeInput* mayPassOn (int) const noexcept override    { return worksInInput ? &inputs[0] : nullptr; }

    Plugin& getPlugin() const noexcept              { return *plugin; }

    /** Message thread: whether the plug-in still has the latency and outputs this node
        was built for (a setting of it may change them). */
    bool stillMatchesPlugin() const;
    int getPluginOutputChannels() const noexcept    { return pluginOutputs; }

    static int latencyInSamples (Plugin&, double sampleRate);

    /** The longest piece the plug-in runs on with one value while a curve moves. */
    static constexpr int maxMovingRunLength = 32;

private:
    Plugin::Ptr plugin;
    Options options;
    int inputChannels = 0, pluginOutputs = 0, bufferChannels = 0, pluginLatency = 0;
    bool inPlace = true;
    bool worksInInput = false;  // processes in its input's buffer (nobody else reads it)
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
        std::vector<AutomationPoint> points;
        /** A hosted plug-in's own parameter, set directly (its setValue is safe on the
            audio thread), so automation reaches the instance in this very block. */
        juce::AudioProcessorParameter* hosted = nullptr;
    };
    std::vector<AutomatedParameter> automation;

    static float valueAt (const std::vector<AutomationPoint>&, double time) noexcept;
    int automatedRunLength (juce::int64 fromSample, int maxLength, double sampleRate) const noexcept;
    void processAutomated (const graph::ProcessContext&, PluginRenderContext&);
};

} // namespace engine
