#include "app/BuiltInPluginTypes.h"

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

std::map<juce::String, Factory>& available()
{
    // The instrument and effect folders put their types here as they arrive.
    static std::map<juce::String, Factory> types;
    return types;
}

int registerAll (engine::PluginManager& manager, const std::map<juce::String, Factory>& types)
{
    int registered = 0;
    for (auto& name : order())
    {
        if (auto found = types.find (name); found != types.end() && found->second)
        {
            auto type = found->second();
            jassert (type != nullptr && type->type == name);
            manager.createBuiltInType (std::move (type));
            ++registered;
        }
    }
    return registered;
}
} // namespace BuiltInPluginTypes
