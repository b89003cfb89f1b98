#include "engine/catalog/OutsidePluginScan.h"
#include "engine/catalog/PluginScanProcess.h"

namespace TolvaPlugins
{
OutsidePluginScan::OutsidePluginScan (engine::Engine& e, const juce::File& pluginFile,
                                      std::function<void (const ScanOutcome&)> done)
    : engine (e), file (pluginFile), onDone (std::move (done))
{
    if (auto answer = outside::answerWithoutReading (engine, file, stamp))
    {
        // Answered at once, but still later: the caller sees one order of events.
        outcome = std::move (*answer);
        answeredAtOnce = true;
        triggerAsyncUpdate();
        return;
    }

    const auto scanner = scannerProgram();
    if (! scanner.existsAsFile())
    {
        // Without a scanner the file can only be read here, on the message thread.
        outcome.scannerAtFault = true;
        triggerAsyncUpdate();
        return;
    }

    waiting = std::thread ([this, scanner, path = file.getFullPathName(), timeout = scanTimeoutMs()]
    {
        outcome = scanning::scanInChildProcess (scanner, path, timeout, &stop);
        // A stopped scan knows nothing of the file: nothing is recorded or told.
        if (! stop.load())
            triggerAsyncUpdate();
    });
}

OutsidePluginScan::~OutsidePluginScan()
{
    stop = true;
    if (waiting.joinable())
        waiting.join();
    cancelPendingUpdate();
}

void OutsidePluginScan::handleAsyncUpdate()
{
    if (waiting.joinable())
        waiting.join();   // it has triggered this update as its last act

    if (outcome.scannerAtFault)
    {
        // Holding the scanner's own trouble against the plug-in would keep it
        // out until it changes; it is read here instead.
        if (outcome.failure.isNotEmpty())
            juce::Logger::writeToLog (outcome.failure);
        outcome = outside::readHere (engine, file, stamp);
    }

    if (! answeredAtOnce)
        outside::record (engine, file, stamp, outcome);

    finished = true;
    if (onDone)
        onDone (outcome);
}
} // namespace TolvaPlugins
