/*
 * Keeps a rack's inner plug-ins in step with the PLUGIN children of its state tree. The
 * constructor and the tree callbacks lead to refreshPlugins, which gets each plug-in from the
 * host's cache, while wires are read from the tree afresh at each getWires call.
 */
#include "engine/hosting/RackPlugin.h"
#include "engine/hosting/PluginCache.h"

namespace engine
{

namespace RackIDs
{
    const juce::Identifier WIRE { "WIRE" }, src { "src" }, dst { "dst" }, srcCh { "srcCh" }, dstCh { "dstCh" },
                           numInputs { "numInputs" }, numOutputs { "numOutputs" };
}

const char* RackPlugin::xmlTypeName = "rack";

juce::ValueTree RackPlugin::create (int numInputs, int numOutputs)
{
    auto v = Plugin::create (xmlTypeName);
    // Held to 1 to 64 channels: asking for 0 stores 1, asking for 100 stores 64.
    v.setProperty (RackIDs::numInputs, juce::jlimit (1, maxChannels, numInputs), nullptr);
    v.setProperty (RackIDs::numOutputs, juce::jlimit (1, maxChannels, numOutputs), nullptr);
    return v;
}

RackPlugin::RackPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    refreshPlugins();
}

void RackPlugin::refreshPlugins()
{
    juce::ReferenceCountedArray<Plugin> now;

    for (auto child : state)
        if (child.hasType (IDs::PLUGIN))
            if (auto p = host.getPluginCache().getOrCreatePluginFor (child))
                now.add (p);

    // The old array is let go only after the new one is full. Emptying it first could drop the
    // last reference to a plug-in that stays, and the cache would then have to make it again.
    plugins.swapWith (now);
}

void RackPlugin::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
    // A tree listener also hears of changes deeper down, such as inside an inner plug-in's state;
    // only the rack's own children count here.
    if (parent == state)
    {
        refreshPlugins();
        host.restartPlayback();
    }
}

void RackPlugin::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    if (parent == state)
    {
        refreshPlugins();
        host.restartPlayback();
    }
}

void RackPlugin::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (parent == state)
        refreshPlugins();
}

RackPlugin::~RackPlugin()
{
}

int RackPlugin::getNumOutputs() const   { return juce::jlimit (1, maxChannels, (int) state.getProperty (RackIDs::numOutputs, 2)); }

std::vector<RackPlugin::Wire> RackPlugin::getWires() const
{
    std::vector<Wire> wires;

    for (auto child : state)
    {
        if (! child.hasType (RackIDs::WIRE))
            continue;

        Wire w;
        w.source = EditItemID::fromVar (child.getProperty (RackIDs::src));
        w.dest = EditItemID::fromVar (child.getProperty (RackIDs::dst));
        // A missing channel reads as 0, and one out of range is moved to the nearest end: 70
        // becomes 63.
        w.sourceChannel = juce::jlimit (0, maxChannels - 1, (int) child.getProperty (RackIDs::srcCh, 0));
        w.destChannel = juce::jlimit (0, maxChannels - 1, (int) child.getProperty (RackIDs::dstCh, 0));
        wires.push_back (w);
    }

    return wires;
}

void RackPlugin::flushPluginStateToValueTree()
{
    for (auto* p : plugins)
        p->flushPluginStateToValueTree();
}

} // namespace engine
