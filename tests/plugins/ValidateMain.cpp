// tolva_validate_plugin [--silence-threshold-db N] [--skip check] <bundle.vst3>
// Prints one line per check, then PASS or FAIL; exits 0 or 1.

#include "tests/plugins/PluginValidator.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <iostream>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    validation::Options options;
    juce::String bundlePath;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--silence-threshold-db" && i + 1 < argc)
            options.silenceThresholdDb = juce::String (argv[++i]).getDoubleValue();
        else if (arg == "--skip" && i + 1 < argc)
            options.skipped.insert (juce::String (argv[++i]));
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
        std::cerr << "usage: tolva_validate_plugin [--silence-threshold-db N] [--skip check] <bundle.vst3>\n";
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
