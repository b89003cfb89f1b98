#pragma once

// Reading a plug-in file's types without risking the program: the file is
// loaded by the scanner program in a process of its own, which writes what it
// found to a result file. A plug-in that crashes or hangs while it is loaded
// takes only the scanner with it.

#include "engine/catalog/TolvaPlugins.h"

#include <atomic>

namespace TolvaPlugins::scanning
{
/** A folder made for one scan, that only this user can enter (mode 0700, ours),
    removed with everything in it when this object goes. The scanner's result,
    its "started" mark and its temporary live there, so no other local user can
    plant a forged result for the workstation to read, nor point those names at
    files of ours. Made by mkdtemp under $XDG_RUNTIME_DIR when that is a folder
    of ours closed to others and takes it, else under the temporary folder. Any
    thread but the audio thread. */
class PrivateScanFolder final
{
public:
    PrivateScanFolder();
    ~PrivateScanFolder();

    /** The folder; juce::File() when none could be made. */
    const juce::File& getFolder() const noexcept { return folder; }

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (PrivateScanFolder)
};

/** True when `folder` is a folder (not a link to one) owned by this user that
    no one else may enter or write to. */
bool isPrivateFolder (const juce::File& folder);

/** Writes the scanner's result (through "<file>.saving", so a result file
    that exists is complete). */
bool writeResult (const juce::File& resultFile, const juce::OwnedArray<juce::PluginDescription>& found);

/** Reads a result file; false when it is missing or not a complete result. */
bool readResult (const juce::File& resultFile, std::vector<juce::PluginDescription>& found);

/** Runs the scanner on one plug-in file and waits for it at most timeoutMs;
    its result goes through a PrivateScanFolder of its own. The wait blocks the
    calling thread: the interface calls it through OutsidePluginScan, which
    waits on a thread of its own. When `stop` is given and becomes true, the
    scanner is stopped at once and the outcome's failure says so. Any thread
    but the audio thread. */
ScanOutcome scanInChildProcess (const juce::File& scanner, const juce::String& pluginPath, int timeoutMs,
                                const std::atomic<bool>* stop = nullptr);

/** Reads the plug-in file in this process (when there is no scanner program). */
ScanOutcome scanInThisProcess (juce::AudioPluginFormat&, const juce::String& pluginPath);

/** The entry point of the scanner program: arguments are the plug-in file and
    the result file, which must lie in a private folder (see PrivateScanFolder).
    Returns the process's exit code. */
int runScanner (const juce::StringArray& arguments);
} // namespace TolvaPlugins::scanning
