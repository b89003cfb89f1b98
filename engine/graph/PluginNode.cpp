#include "engine/graph/PluginNode.h"
#include "engine/ExternalPlugin.h"
#include "engine/Identifiers.h"

namespace engine
{

int PluginNode::latencyInSamples (Plugin& p, double sampleRate)
{
    auto seconds = p.getLatencySeconds();
    return std::isfinite (seconds) && seconds > 0.0 ? (int) std::llround (seconds * sampleRate) : 0;
}

static std::vector<graph::NodeInput> inputsOf (graph::NodeInput main, graph::NodeInput side)
{
    std::vector<graph::NodeInput> v { main };

    if (side.node != nullptr)
        v.push_back (side);

    return v;
}

PluginNode::PluginNode (Plugin::Ptr p, graph::NodeInput input, const Options& o)
    : Node (p->getName(), inputsOf (input, o.sidechain), 0), plugin (std::move (p)), options (o)
{
    inputChannels = input.node->getNumChannels();
    pluginOutputs = std::max (0, plugin->getNumOutputChannelsGivenInputs (std::max (1, inputChannels)));

    for (int i = 0; i < plugin->getNumWires(); ++i)
    {
        auto w = plugin->getWire (i);

        if (options.sidechain.node != nullptr && w.sourceChannel >= 0 && w.destChannel >= 0
              && w.sourceChannel < options.sidechain.node->getNumChannels() && w.destChannel < 64)
            wires.push_back ({ w.sourceChannel, w.destChannel });
    }

    int widestWire = 0;
    for (auto& w : wires)
        widestWire = std::max (widestWire, w.dest + 1);

    bufferChannels = std::max ({ inputChannels, pluginOutputs, widestWire, 1 });

    if (options.reduceToPluginOutputs && pluginOutputs > 0)
        numChannels = pluginOutputs;
    else
        numChannels = std::max (inputChannels, pluginOutputs);

    numChannels = std::max (1, numChannels);

    auto* instance = dynamic_cast<ExternalPlugin*> (plugin.get()) != nullptr
                        ? static_cast<ExternalPlugin*> (plugin.get())->getAudioPluginInstance() : nullptr;

    for (auto& param : plugin->getAutomatableParameters())
    {
        if (! param->hasAutomationPoints())
            continue;

        AutomatedParameter a { param, param->getCurve().getPoints() };

        if (instance != nullptr)
        {
            // Hosted parameters are named by the instance's parameter id, or its index.
            auto& params = instance->getParameters();

            for (int i = 0; i < params.size() && a.hosted == nullptr; ++i)
            {
                auto* hp = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i]);
                auto pid = hp != nullptr ? hp->getParameterID() : juce::String();

                if ((pid.isNotEmpty() ? pid : juce::String (i)) == param->paramID)
                    a.hosted = params[i];
            }
        }

        automation.push_back (std::move (a));
    }

    // The plug-in delays what passes through; a side-chain arrives aligned to the main input.
    setOwnLatency (latencyInSamples (*plugin, options.sampleRate));
}

void PluginNode::prepare (double sampleRate, int maxBlockSize)
{
    Node::prepare (sampleRate, maxBlockSize);

    // Usually the plug-in works in place in the node's output, or in its input's
    // buffer when nothing else reads that (a track's chain): no copy at all then.
    inPlace = bufferChannels == numChannels;
    worksInInput = inPlace && ownsFirstInputBuffer && inputChannels == numChannels;
    buffer.setSize (inPlace ? 1 : bufferChannels, inPlace ? 1 : maxBlockSize);
    pluginMidi.messages.ensureStorageAllocated (graph::maxMidiMessagesPerBlock);
}

float PluginNode::valueAt (const std::vector<AutomationPoint>& points, double time) noexcept
{
    if (time <= points.front().time)
        return points.front().value;

    if (time >= points.back().time)
        return points.back().value;

    auto it = std::upper_bound (points.begin(), points.end(), time,
                                [] (double t, const AutomationPoint& p) { return t < p.time; });
    auto& b = *it;
    auto& a = *(it - 1);
    auto span = b.time - a.time;

    if (span <= 0.0)
        return b.value;

    auto x = (float) ((time - a.time) / span);

    if (a.curve != 0.0f)
        x = std::pow (x, std::pow (4.0f, a.curve));

    return a.value + (b.value - a.value) * x;
}

const juce::AudioBuffer<float>& PluginNode::getAudioOutput (int) const
{
    if (worksInInput)
    {
        auto& in = inputs[0].node->getAudioOutput (inputs[0].port);

        if (in.getNumChannels() == bufferChannels)
            return in;
    }

    return audio;
}

void PluginNode::process (const graph::ProcessContext& pc)
{
    auto n = pc.numSamples;
    auto& in = inputs[0].node->getAudioOutput (inputs[0].port);
    auto inChannels = std::min (in.getNumChannels(), inputChannels);
    bool useInput = worksInInput && in.getNumChannels() == bufferChannels;
    auto& buffer = useInput ? const_cast<juce::AudioBuffer<float>&> (in) : (inPlace ? audio : this->buffer);

    if (! useInput)
    {
        for (int ch = 0; ch < inChannels; ++ch)
            buffer.copyFrom (ch, 0, in, ch, 0, n);

        for (int ch = inChannels; ch < bufferChannels; ++ch)
            buffer.clear (ch, 0, n);

        // A mono input into a plug-in that makes two channels of it: give it both sides.
        if (inChannels == 1 && pluginOutputs >= 2 && bufferChannels >= 2)
            buffer.copyFrom (1, 0, in, 0, 0, n);
    }

    if (options.sidechain.node != nullptr)
    {
        auto& side = options.sidechain.node->getAudioOutput (options.sidechain.port);

        for (auto& w : wires)
            if (w.dest < bufferChannels)
                buffer.addFrom (w.dest, 0, side, w.source, 0, n);
    }

    pluginMidi.clear();
    auto& inMidi = inputs[0].node->getMidiOutput();

    for (auto& m : inMidi)
        if (graph::hasRoomForMidi (pluginMidi))
            pluginMidi.add (m);

    pluginMidi.isAllNotesOff = inMidi.isAllNotesOff || (pc.jumped && pc.isPlaying);

    auto time = pc.getStartSeconds() - options.automationTimeOffset;

    for (auto& a : automation)
    {
        auto v = valueAt (a.points, time);
        a.parameter->setCurrentValueFromAudioThread (v);

        if (a.hosted != nullptr && a.hosted->getValue() != v)
            a.hosted->setValue (v);
    }

    PluginRenderContext rc;
    rc.destBuffer = &buffer;
    rc.destBufferChannels = juce::AudioChannelSet::canonicalChannelSet (bufferChannels);
    rc.bufferStartSample = 0;
    rc.bufferNumSamples = n;
    rc.bufferForMidiMessages = &pluginMidi;
    rc.editTime = TimeRange (pc.getStartSeconds(), pc.getEndSeconds());
    rc.isPlaying = pc.isPlaying;
    rc.isRendering = pc.isRendering;
    rc.isBufferClear = false;

    plugin->applyToBufferWithTiming (rc);

    // Narrowing keeps the plug-in's outputs; a plug-in with fewer outputs than the
    // chain is wide passes the rest of the incoming channels through.
    if (! inPlace)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            if (ch < bufferChannels)
                audio.copyFrom (ch, 0, buffer, ch, 0, n);
            else
                audio.clear (ch, 0, n);
        }
    }

    midi.clear();

    for (auto& m : pluginMidi)
        if (graph::hasRoomForMidi (midi))
            midi.add (m);

    midi.isAllNotesOff = pluginMidi.isAllNotesOff;
}

} // namespace engine
