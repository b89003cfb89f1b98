// tolva_validate_plugin [--own-home] [--silence-threshold-db N] [--skip check] [--known-click parameter] <bundle.vst3>
// Prints one line per check, then PASS or FAIL; exits 0 or 1.
//
// --own-home: the plug-in finds a home, configuration, data and cache folder
// made for this run alone (and removed after it) instead of the user's: what
// it reads there (a user's rooms, presets, settings) would make the verdict
// depend on who runs it, and what it writes there would land in their folders.

#include "tests/plugins/PluginValidator.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace
{
/** Makes the folder and points the variables at it; empty when it could not be made. */
std::string makeOwnHome()
{
    const char* tmp = std::getenv ("TMPDIR");
    std::string pattern = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/tolva-validate-XXXXXX";
    if (::mkdtemp (pattern.data()) == nullptr)
        return {};
    const juce::File root (pattern);
    for (auto* name : { "home/.config", "home/.local/share", "home/.cache" })
        root.getChildFile (name).createDirectory();
    setenv ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", root.getChildFile ("home/.config").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", root.getChildFile ("home/.local/share").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CACHE_HOME", root.getChildFile ("home/.cache").getFullPathName().toRawUTF8(), 1);
    return pattern;
}
} // namespace

int main (int argc, char** argv)
{
    // Before anything of JUCE or the plug-in looks at the environment.
    std::string ownHome;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--own-home") == 0 && ownHome.empty())
        {
            ownHome = makeOwnHome();
            if (ownHome.empty())
            {
                std::cerr << "cannot make a home folder for the run\n";
                return 2;
            }
        }
    }
    struct RemoveHome
    {
        const std::string& path;
        ~RemoveHome() { if (! path.empty()) juce::File (path).deleteRecursively(); }
    } removeHome { ownHome };

    juce::ScopedJuceInitialiser_GUI juce;
    validation::Options options;
    juce::String bundlePath;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--own-home")
            continue;
        if (arg == "--silence-threshold-db" && i + 1 < argc)
            options.silenceThresholdDb = juce::String (argv[++i]).getDoubleValue();
        else if (arg == "--skip" && i + 1 < argc)
            options.skipped.insert (juce::String (argv[++i]));
        else if (arg == "--known-click" && i + 1 < argc)
            options.knownClicks.insert (juce::String (argv[++i]));
        else if (arg.startsWith ("--"))
        {
            std::cerr << "unknown option " << arg << "\n";
            return 2;
        }
        else
            bundlePath = arg;
    }
    if (bundlePath.isEmpty())
    {
        std::cerr << "usage: tolva_validate_plugin [--own-home] [--silence-threshold-db N] [--skip check] [--known-click parameter] <bundle.vst3>\n";
        return 2;
    }

    options.log = [] (const juce::String& line) { std::cout << line << std::endl; };
    std::cout << "Validating " << bundlePath << std::endl;
    const auto report = validation::validateBundle (juce::File (bundlePath), options);
    for (const auto& note : report.notes)
        std::cout << "note: " << note << std::endl;
    std::cout << (report.ok() ? "PASS" : "FAIL") << std::endl;
    return report.ok() ? 0 : 1;
}
