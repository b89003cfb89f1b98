// The plug-in scanner: reads the plug-in types of one VST3 file or bundle and
// writes them to a result file in the private folder the workstation made for
// the scan (it refuses any other). The workstation runs it once per bundle it
// needs to read, so a plug-in that crashes while loading takes only this
// process down.

#include "engine/catalog/PluginScanProcess.h"

int main (int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    return TolvaPlugins::scanning::runScanner (arguments);
}
