#include "engine/hosting/PluginCache.h"
#include "engine/hosting/ExternalPlugin.h"
#include "engine/hosting/PluginManager.h"

namespace engine
{

PluginCache::PluginCache (PluginHost& h) : host (h) {}

PluginCache::~PluginCache()
{
    // Plug-ins still held outside the host when it goes would point at a dead host.
    jassert (live.isEmpty());
}

void PluginCache::registerPlugin (Plugin& p)
{
    live.add (&p);
    byID[p.itemID.getRawID()] = &p;
}

void PluginCache::unregisterPlugin (Plugin& p)
{
    live.removeFirstMatchingValue (&p);

    auto it = byID.find (p.itemID.getRawID());

    if (it != byID.end() && it->second == &p)
        byID.erase (it);
}

Plugin::Ptr PluginCache::getPluginFor (EditItemID id) const
{
    auto it = byID.find (id.getRawID());
    return it != byID.end() ? Plugin::Ptr (it->second) : Plugin::Ptr();
}

Plugin::Ptr PluginCache::getPluginFor (const juce::ValueTree& v) const
{
    // A live plug-in's state always carries the id it is registered under, so the
    // map answers for any state with an id; only id-less trees need the search.
    if (auto id = EditItemID::fromID (v); id.isValid())
    {
        auto p = getPluginFor (id);
        return p != nullptr && p->state == v ? p : Plugin::Ptr();
    }

    for (auto* p : live)
        if (p->state == v)
            return p;

    return {};
}

Plugin::Ptr PluginCache::getOrCreatePluginFor (const juce::ValueTree& v)
{
    if (auto p = getPluginFor (v))
        return p;

    return createPluginFromState (v, false);
}

Plugin::Ptr PluginCache::createNewPlugin (const juce::ValueTree& v)
{
    return createPluginFromState (v, false);
}

Plugin::Ptr PluginCache::createNewPlugin (const juce::String& type, const juce::PluginDescription& desc)
{
    juce::ValueTree v;

    if (type == ExternalPlugin::xmlTypeName || desc.fileOrIdentifier.isNotEmpty())
    {
        v = ExternalPlugin::create (desc);

        if (type.isNotEmpty())
            v.setProperty (IDs::type, type, nullptr);
    }
    else
    {
        v = Plugin::create (type);
    }

    return createPluginFromState (v, true);
}

Plugin::Ptr PluginCache::createPluginFromState (juce::ValueTree v, bool isNew)
{
    if (! v.hasType (IDs::PLUGIN))
        return {};

    return host.getPluginManager().createPlugin (host, v, isNew);
}

} // namespace engine
