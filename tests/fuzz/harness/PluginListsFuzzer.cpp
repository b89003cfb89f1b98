// Any bytes as one of the plug-in lists the program reads back, the first
// byte saying which: the scanner's result file, the known-plug-in list kept
// in the settings, the failed scans kept beside it, or the mark a scan in this
// process leaves while it reads a bundle. Each is refused or read; what is read
// goes into the known list, whose effect menus are then built, and the folder
// refresh at start-up takes the failed scans and the mark over.

#include "ProgramFuzzing.h"

#include "engine/catalog/PluginScanProcess.h"
#include "engine/catalog/TolvaPlugins.h"

#include <cstddef>
#include <cstdint>

using fuzzing::check;

namespace
{
void buildMenus (const juce::KnownPluginList& known)
{
    const auto types = TolvaPlugins::listTypes (known);
    juce::PopupMenu menu;
    TolvaPlugins::fillMenu (menu, types, 1);
    for (const auto& t : types)
        juce::ignoreUnused (TolvaPlugins::isOwnPlugin (t), TolvaPlugins::isInPluginsFolder (t), TolvaPlugins::isEngineClient (t));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const juce::File& folder = fuzzing::runFolder ("pluginlists");
    static engine::Engine& engine = fuzzing::headlessEngine (folder);

    if (size == 0)
        return 0;

    auto& storage = engine.getPropertyStorage();
    auto& known = engine.getPluginManager().knownPluginList;
    known.clear();
    known.clearBlacklistedFiles();
    storage.removeProperty ("failedPluginScans");
    const auto marker = storage.getAppPrefsFolder().getChildFile ("PluginScan.scanning");
    marker.deleteFile();

    const auto text = fuzzing::textOf (data + 1, size - 1);
    switch (data[0] % 4)
    {
        case 0:
        {
            const auto result = folder.getChildFile ("result.xml");
            check (result.replaceWithData (data + 1, size - 1));
            std::vector<juce::PluginDescription> found;
            if (TolvaPlugins::scanning::readResult (result, found))
                for (const auto& d : found)
                    known.addType (d);
            else
                check (found.empty());
            buildMenus (known);
            return 0;
        }
        case 1:
            storage.setProperty ("knownPluginList", text);
            if (auto xml = storage.getXmlProperty ("knownPluginList"))
                known.recreateFromXml (*xml);
            buildMenus (known);
            return 0;
        case 2:
            storage.setProperty ("failedPluginScans", text);
            break;
        default:
            check (marker.replaceWithData (data + 1, size - 1));
            break;
    }

    // Start-up's refresh of a plug-in folder that is not there: the failed
    // scans and the mark are read, and nothing is loaded.
    std::vector<TolvaPlugins::ScanProblem> problems;
    check (TolvaPlugins::refreshFolder (engine, folder.getChildFile ("no plug-ins"), &problems) == 0);
    check (! marker.existsAsFile());
    buildMenus (known);
    return 0;
}
