#pragma once

#include "engine/hosting/Plugin.h"

namespace engine
{

/** A plug-in that holds a small graph of plug-ins ("rack"): its own inputs and
    outputs, the plug-ins inside, and wires, each from a channel of the rack's
    input or of a plug-in's output to a channel of a plug-in's input or of the
    rack's output. Wires into one channel add up. The playback graph runs the
    plug-ins inside as nodes of their own, with delay compensation between the
    paths, so the rack itself never processes.

    State: the inner plug-ins are PLUGIN children, the wires WIRE children (`src`,
    `dst`: an inner plug-in's id, or 0 for the rack's input and output; `srcCh`,
    `dstCh`: 0-based channels). Message thread, except where said. */
class RackPlugin : public Plugin
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<RackPlugin>;

    explicit RackPlugin (const PluginCreationInfo&);
    ~RackPlugin() override;

    static const char* xmlTypeName;
    static juce::ValueTree create (int numInputs = 2, int numOutputs = 2);

    juce::String getName() const override                   { return "Rack"; }
    juce::String getPluginType() override                   { return xmlTypeName; }
    juce::String getShortName (int) override                { return "Rack"; }

    int getNumOutputs() const;
    int getNumOutputChannelsGivenInputs (int) override      { return getNumOutputs(); }

    /** The plug-ins inside, in the order of their PLUGIN children. A rack comes
        only from a stored Edit, so nothing here adds to it: it follows its tree. */
    const juce::ReferenceCountedArray<Plugin>& getPlugins() const noexcept  { return plugins; }

    struct Wire
    {
        EditItemID source, dest;    // invalid = the rack's input (source) or output (dest)
        int sourceChannel = 0, destChannel = 0;
    };

    std::vector<Wire> getWires() const;

    void flushPluginStateToValueTree() override;

    static constexpr int maxChannels = 64;

private:
    juce::ReferenceCountedArray<Plugin> plugins;

    // The plug-ins follow the PLUGIN children however they change (undo included).
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void refreshPlugins();
};

} // namespace engine
