#include "app/plugins/PluginScanProcess.h"

#include <atomic>

#include <sys/resource.h>
#include <unistd.h>

namespace TolvaPlugins::scanning
{
namespace
{
const juce::Identifier resultTag { "TOLVAPLUGINSCAN" };
constexpr const char* completeAttribute = "complete";

// The scanner's own failures, told apart from a plug-in that takes it down.
constexpr int exitUsage = 2;
constexpr int exitCannotWriteResult = 3;
constexpr int exitCannotExecute = 255;   // what the child of a failed exec returns
} // namespace

bool writeResult (const juce::File& resultFile, const juce::OwnedArray<juce::PluginDescription>& found)
{
    juce::XmlElement root (resultTag);
    root.setAttribute (completeAttribute, 1);

    for (auto* d : found)
        root.addChildElement (d->createXml().release());

    const auto saving = resultFile.getSiblingFile (resultFile.getFileName() + ".saving");
    if (! root.writeTo (saving))
    {
        saving.deleteFile();
        return false;
    }

    return saving.moveFileTo (resultFile);
}

bool readResult (const juce::File& resultFile, std::vector<juce::PluginDescription>& found)
{
    found.clear();

    if (! resultFile.existsAsFile())
        return false;

    auto xml = juce::parseXML (resultFile);
    if (xml == nullptr || ! xml->hasTagName (resultTag.toString()) || ! xml->getBoolAttribute (completeAttribute))
        return false;

    for (auto* e : xml->getChildIterator())
    {
        juce::PluginDescription d;
        if (d.loadFromXml (*e))
            found.push_back (d);
    }

    return true;
}

ScanOutcome scanInChildProcess (const juce::File& scanner, const juce::String& pluginPath, int timeoutMs)
{
    ScanOutcome outcome;

    // Named by process and count: several programs may be scanning at once,
    // and a name merely free when looked at could be taken by another.
    static std::atomic<int> scans { 0 };
    const auto resultFile = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("tolva-plugin-scan-" + juce::String ((int) getpid()) + "-"
                                               + juce::String (++scans) + ".xml");
    resultFile.deleteFile();

    juce::ChildProcess child;
    if (! child.start (juce::StringArray { scanner.getFullPathName(), pluginPath, resultFile.getFullPathName() }, 0))
    {
        outcome.failure = "The plug-in scanner " + scanner.getFullPathName() + " could not be started.";
        outcome.scannerAtFault = true;
        return outcome;
    }

    const bool finished = child.waitForProcessToFinish (timeoutMs);
    if (! finished)
    {
        child.kill();
        child.waitForProcessToFinish (2000);
    }

    // The result file is written whole at the end, so its presence is the
    // proof that the scanner got through (even if it then failed to exit).
    if (readResult (resultFile, outcome.types))
    {
        resultFile.deleteFile();
        return outcome;
    }

    resultFile.deleteFile();
    resultFile.getSiblingFile (resultFile.getFileName() + ".saving").deleteFile();

    const auto code = finished ? (int) child.getExitCode() : 0;
    if (! finished)
    {
        outcome.failure = "It did not finish loading within " + juce::String (timeoutMs / 1000.0, 1) + " s.";
    }
    else if (code == exitUsage || code == exitCannotWriteResult || code == exitCannotExecute)
    {
        outcome.failure = "The plug-in scanner " + scanner.getFullPathName() + " did not work (code " + juce::String (code) + ").";
        outcome.scannerAtFault = true;
    }
    else if (code != 0)
    {
        outcome.failure = "The plug-in scanner stopped with code " + juce::String (code) + " while reading it.";
    }
    else
    {
        outcome.failure = "It crashed while it was being loaded.";
    }

    return outcome;
}

ScanOutcome scanInThisProcess (juce::AudioPluginFormat& format, const juce::String& pluginPath)
{
    ScanOutcome outcome;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, pluginPath);

    for (auto* d : found)
        outcome.types.push_back (*d);

    return outcome;
}

int runScanner (const juce::StringArray& arguments)
{
    if (arguments.size() != 2)
    {
        std::fprintf (stderr, "usage: TolvaPluginScanner <plug-in file> <result file>\n");
        return exitUsage;
    }

    // A plug-in that crashes here is expected now and then; it should not
    // leave a core file behind each time.
    const rlimit noCore { 0, 0 };
    setrlimit (RLIMIT_CORE, &noCore);

    const juce::ScopedJuceInitialiser_GUI juce;

    const auto here = juce::File::getCurrentWorkingDirectory();
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, here.getChildFile (arguments[0]).getFullPathName());

    return writeResult (here.getChildFile (arguments[1]), found) ? 0 : exitCannotWriteResult;
}
} // namespace TolvaPlugins::scanning
