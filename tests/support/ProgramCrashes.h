#pragma once

// juce::ChildProcess::getExitCode gives 0 for a program that died of a
// signal, so a test that runs the program and checks its exit code alone
// takes a crash for a pass. The program writes a block into its crash log
// whenever it dies of a fatal signal; a test that gave the program a
// configuration folder of its own reads that log after each run.

#include <juce_core/juce_core.h>

namespace testsupport
{
/** The crash log the program writes under the configuration folder it was
    given (XDG_CONFIG_HOME), taken away so that the next run is judged alone;
    empty when the program did not crash. */
inline juce::String takeCrashLog (const juce::File& configFolder)
{
    const auto log = configFolder.getChildFile ("Tolva/TolvaDAW/Tolva crash log.txt");
    if (! log.existsAsFile())
        return {};
    auto text = log.loadFileAsString();
    log.deleteFile();
    return text.isNotEmpty() ? text : juce::String ("(an empty crash log)");
}
} // namespace testsupport
