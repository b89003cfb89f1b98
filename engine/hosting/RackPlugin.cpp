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

    plugins.swapWith (now);
}

void RackPlugin::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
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

Plugin* RackPlugin::addPlugin (const juce::ValueTree& pluginState)
{
    auto v = pluginState;

    if (v.getParent().isValid())
        v = v.createCopy();

    state.appendChild (v, getUndoManager());

    for (auto* p : plugins)
        if (p->state == v)
            return p;

    state.removeChild (v, getUndoManager());
    return nullptr;
}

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
        w.sourceChannel = juce::jlimit (0, maxChannels - 1, (int) child.getProperty (RackIDs::srcCh, 0));
        w.destChannel = juce::jlimit (0, maxChannels - 1, (int) child.getProperty (RackIDs::dstCh, 0));
        wires.push_back (w);
    }

    return wires;
}

void RackPlugin::addWire (EditItemID source, int sourceChannel, EditItemID dest, int destChannel)
{
    juce::ValueTree w (RackIDs::WIRE);
    w.setProperty (RackIDs::src, source.isValid() ? source.toString() : juce::String ("0"), nullptr);
    w.setProperty (RackIDs::srcCh, juce::jlimit (0, maxChannels - 1, sourceChannel), nullptr);
    w.setProperty (RackIDs::dst, dest.isValid() ? dest.toString() : juce::String ("0"), nullptr);
    w.setProperty (RackIDs::dstCh, juce::jlimit (0, maxChannels - 1, destChannel), nullptr);
    state.appendChild (w, getUndoManager());
}

void RackPlugin::removeWiresOf (EditItemID id)
{
    for (int i = state.getNumChildren(); --i >= 0;)
    {
        auto w = state.getChild (i);

        if (w.hasType (RackIDs::WIRE) && (EditItemID::fromVar (w.getProperty (RackIDs::src)) == id
                                           || EditItemID::fromVar (w.getProperty (RackIDs::dst)) == id))
            state.removeChild (i, getUndoManager());
    }
}

void RackPlugin::flushPluginStateToValueTree()
{
    for (auto* p : plugins)
        p->flushPluginStateToValueTree();
}

} // namespace engine
