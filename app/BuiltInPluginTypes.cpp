/*
 * Keeps a table of factories for the built-in plug-in types and feeds it to the engine's plug-in
 * manager. typeOf pairs a class's XML type name with its factory, available holds those pairs, and
 * registerAll walks order instead of the map, whose own sorting by name therefore has no effect. A
 * type must stand both in available and in order to be registered.
 */
#include "app/BuiltInPluginTypes.h"

#include "builtin/effects/channels/TolvaChannelsPlugin.h"
#include "builtin/effects/itemfilter/TolvaItemFilterPlugin.h"
#include "builtin/effects/loudness/TolvaLoudnessPlugin.h"
#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "builtin/instruments/drums/TolvaDrumsPlugin.h"
#include "builtin/instruments/guitars/TolvaGuitarsPlugin.h"
#include "builtin/instruments/keys/TolvaKeysPlugin.h"
#include "builtin/instruments/pads/TolvaPadsPlugin.h"
#include "builtin/instruments/orchestra/TolvaOrchestraPlugin.h"
#include "builtin/instruments/sampler/TolvaSamplerPlugin.h"
#include "builtin/instruments/synth/TolvaSynthPlugin.h"
#include "builtin/instruments/outside/TolvaInstrumentPlugin.h"
#include "builtin/midi/arp/TolvaArpPlugin.h"
#include "builtin/midi/control/TolvaMidiControlPlugin.h"

namespace BuiltInPluginTypes
{
const juce::StringArray& order()
{
    static const juce::StringArray names {
        "tolvaSampler", "tolvaSynth", "tolvaKeys", "tolvaOrchestra", "tolvaDrums", "tolvaPads", "tolvaGuitars",
        "tolvaArp", "tolvaChannels", "tolvaMidiControl", "tolvaVST", "tolvaLoudness", "tolvaStrip", "tolvaItemFilter"
    };
    return names;
}

template <typename PluginClass>
static std::pair<const juce::String, Factory> typeOf()
{
    // Filling the table builds no registration object; the lambda makes a fresh one at each call.
    return { PluginClass::xmlTypeName, [] { return std::make_unique<engine::PluginManager::BuiltInTypeBase<PluginClass>>(); } };
}

// The one map is handed out for changing, and what is changed before registerAll is called reaches
// it through its default argument.
std::map<juce::String, Factory>& available()
{
    // One line per type that this build has; registerAll keeps the order above.
    static std::map<juce::String, Factory> types {
        typeOf<TolvaSamplerPlugin>(),
        typeOf<TolvaKeysPlugin>(),
        typeOf<TolvaDrumsPlugin>(),
        typeOf<TolvaPadsPlugin>(),
        typeOf<TolvaOrchestraPlugin>(),
        typeOf<TolvaGuitarsPlugin>(),
        typeOf<TolvaSynthPlugin>(),
        typeOf<TolvaArpPlugin>(),
        typeOf<TolvaChannelsPlugin>(),
        typeOf<TolvaInstrumentPlugin>(),
        typeOf<TolvaStripPlugin>(),
        typeOf<TolvaItemFilterPlugin>(),
        typeOf<TolvaLoudnessPlugin>(),
        typeOf<TolvaMidiControlPlugin>(),
    };
    return types;
}

int registerAll (engine::PluginManager& manager, const std::map<juce::String, Factory>& types)
{
    int registered = 0;
    for (auto& name : order())
    {
        // A name with no entry, or with an empty factory, is passed over and not counted, so a
        // smaller table works too.
        if (auto found = types.find (name); found != types.end() && found->second)
        {
            auto type = found->second();
            // The check has to come before the move, which leaves the pointer empty.
            jassert (type != nullptr && type->type == name);
            manager.createBuiltInType (std::move (type));
            ++registered;
        }
    }
    return registered;
}
} // namespace BuiltInPluginTypes
