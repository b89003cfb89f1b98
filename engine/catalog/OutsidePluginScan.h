#pragma once

// Reading an outside plug-in file without holding up the interface: the
// scanner process is started and waited for on a thread of its own, and what
// it found is taken into the known list on the message thread, as
// scanOutsidePlugin does in one go. The window stays live meanwhile, however
// long the plug-in takes to load (up to the scan's allowance).

#include "engine/catalog/TolvaPlugins.h"

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace TolvaPlugins
{
/** One outside plug-in file read in the background. Made and destroyed on the
    message thread; `onDone` is called there once, with what scanOutsidePlugin
    would have returned, and never after the object is gone. Destroying it
    while the scanner runs stops the scanner, records nothing about the file
    and calls nothing. */
class OutsidePluginScan final : private juce::AsyncUpdater
{
public:
    OutsidePluginScan (engine::Engine&, const juce::File& pluginFile, std::function<void (const ScanOutcome&)> onDone);
    ~OutsidePluginScan() override;

    const juce::File& getFile() const noexcept   { return file; }
    /** True once onDone has been called (message thread). */
    bool isFinished() const noexcept             { return finished; }

private:
    engine::Engine& engine;
    const juce::File file;
    std::function<void (const ScanOutcome&)> onDone;
    juce::Time stamp;
    bool finished = false, answeredAtOnce = false;

    // Written by the waiting thread before it triggers the update, read on the
    // message thread after it (or after the join).
    ScanOutcome outcome;
    std::atomic<bool> stop { false };
    std::thread waiting;

    void handleAsyncUpdate() override;

    JUCE_DECLARE_NON_COPYABLE (OutsidePluginScan)
};

/** The steps scanOutsidePlugin and OutsidePluginScan share. Message thread. */
namespace outside
{
/** What to answer without reading the file (not a VST3 file, or it failed
    before and has not changed since); nothing when it must be read. Sets
    `stamp` to the file's modification stamp. */
std::optional<ScanOutcome> answerWithoutReading (engine::Engine&, const juce::File& pluginFile, juce::Time& stamp);

/** Reads the file in this process under the marker that names it (used when
    the scanner program itself does not work). */
ScanOutcome readHere (engine::Engine&, const juce::File& pluginFile, juce::Time stamp);

/** Takes an outcome into the known list: found types are added, a failure
    puts the file on the failed files with its reason. */
void record (engine::Engine&, const juce::File& pluginFile, juce::Time stamp, ScanOutcome& outcome);
} // namespace outside
} // namespace TolvaPlugins
