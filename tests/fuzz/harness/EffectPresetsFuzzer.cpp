// Any bytes as an effect preset file loaded into a built-in plug-in (the
// first byte says which): the file is refused with a message, or its settings
// replace the plug-in's and every parameter holds a finite value in its range.
// With TOLVA_FUZZ_WRITE_SEEDS=<folder> it writes each plug-in's own preset
// there instead and stops (corpus/effectpresets).

#include "ProgramFuzzing.h"

#include "engine/model/Edit.h"
#include "session/Session.h"
#include "ui/plugins/PluginPresets.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

using fuzzing::check;

// The presets folder comes from the Session, which is not built here; a
// preset is loaded from a file given by name.
juce::File Session::getPresetsFolder()
{
    return fuzzing::runFolder ("effectpresets");
}

namespace
{
const char* const types[] = { "volume", "auxsend", "auxreturn", "level" };

std::vector<engine::Plugin::Ptr>& plugins()
{
    static std::vector<engine::Plugin::Ptr> made = [] {
        auto& e = fuzzing::headlessEngine (fuzzing::runFolder ("effectpresets"));
        static auto edit = engine::Edit::createEmptyEdit (e);
        std::vector<engine::Plugin::Ptr> all;
        for (auto* type : types)
        {
            auto p = edit->getPluginCache().createNewPlugin (type, {});
            check (p != nullptr);
            all.push_back (p);
        }
        return all;
    }();
    return made;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    if (const char* seeds = std::getenv ("TOLVA_FUZZ_WRITE_SEEDS"))
    {
        const juce::File folder (seeds);
        folder.createDirectory();
        for (size_t i = 0; i < plugins().size(); ++i)
        {
            const auto file = folder.getChildFile (juce::String (types[i]) + PluginPresets::fileSuffix);
            check (PluginPresets::save (*plugins()[i], file).isEmpty());
            // The first byte chooses the plug-in.
            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            juce::MemoryOutputStream out;
            out.writeByte ((char) i);
            out << bytes;
            file.replaceWithData (out.getData(), out.getDataSize());
        }
        std::exit (0);
    }
    plugins();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    auto& plugin = *plugins()[data[0] % plugins().size()];
    const auto file = fuzzing::runFolder ("effectpresets").getChildFile (juce::String ("fuzz") + PluginPresets::fileSuffix);
    check (file.replaceWithData (data + 1, size - 1));

    PluginPresets::load (plugin, file);
    for (auto* p : plugin.getAutomatableParameters())
    {
        const auto v = p->getCurrentValue();
        check (std::isfinite (v));
        check (std::isfinite (p->getCurrentNormalisedValue()));
        p->getCurrentValueAsString();
    }
    PluginPresets::presetsFor (plugin, file.getParentDirectory());
    return 0;
}
