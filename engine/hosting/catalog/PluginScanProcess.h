#pragma once

// Reading a plug-in file's types without risking the program: the file is
// loaded by the scanner program in a process of its own, which writes what it
// found to a result file. A plug-in that crashes or hangs while it is loaded
// takes only the scanner with it.

#include "engine/hosting/catalog/TolvaPlugins.h"

namespace TolvaPlugins::scanning
{
/** Writes the scanner's result (through "<file>.saving", so a result file
    that exists is complete). */
bool writeResult (const juce::File& resultFile, const juce::OwnedArray<juce::PluginDescription>& found);

/** Reads a result file; false when it is missing or not a complete result. */
bool readResult (const juce::File& resultFile, std::vector<juce::PluginDescription>& found);

/** Runs the scanner on one plug-in file and waits for it at most timeoutMs. */
ScanOutcome scanInChildProcess (const juce::File& scanner, const juce::String& pluginPath, int timeoutMs);

/** Reads the plug-in file in this process (when there is no scanner program). */
ScanOutcome scanInThisProcess (juce::AudioPluginFormat&, const juce::String& pluginPath);

/** The entry point of the scanner program: arguments are the plug-in file and
    the result file. Returns the process's exit code. */
int runScanner (const juce::StringArray& arguments);
} // namespace TolvaPlugins::scanning
