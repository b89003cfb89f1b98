#include "engine/catalog/PluginScanProcess.h"

#include "platform/SafeXml.h"
#include "platform/SafeFileWriter.h"

#include <atomic>
#include <cstdlib>
#include <optional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TolvaPlugins::scanning
{

namespace
{
const juce::Identifier resultTag { "TOLVAPLUGINSCAN" };
constexpr const char* completeAttribute = "complete";
// One plug-in file's descriptions: a few kilobytes each, even for a bundle of many.
constexpr std::size_t maxResultBytes = (std::size_t) 16 * 1024 * 1024;

// The scanner's own failures, told apart from a plug-in that takes it down.
constexpr int exitUsage = 2;
constexpr int exitCannotWriteResult = 97;

// Written by the scanner before it loads anything: without it, the scanner
// itself never got going (not executable, a library missing ...), and nothing
// can be said about the plug-in.
juce::File startedFileFor (const juce::File& resultFile)
{
    return resultFile.getSiblingFile (resultFile.getFileName() + ".started");
}

// Waits for the scanner to end: at most scannerStartLimitMs for it to write its
// start marker, then timeoutMs from when the marker is seen. False when it is
// still running at either limit, or when `stop` is set.
constexpr int scannerStartLimitMs = 60000;

bool waitForScanner (juce::ChildProcess& child, const juce::File& startedFile, int timeoutMs,
                     const std::atomic<bool>* stop)
{
    constexpr int stepMs = 10;
    const auto begun = juce::Time::getMillisecondCounter();
    std::optional<juce::uint32> startSeen;

    for (;;)
    {
        if (child.waitForProcessToFinish (stepMs))
            return true;

        if (stop != nullptr && stop->load())
            return false;

        const auto now = juce::Time::getMillisecondCounter();
        if (! startSeen && startedFile.existsAsFile())
            startSeen = now;

        if (startSeen ? (now - *startSeen >= (juce::uint32) timeoutMs)
                      : (now - begun >= (juce::uint32) scannerStartLimitMs))
            return child.waitForProcessToFinish (0);
    }
}

// mkdtemp makes a fresh name in `parent` that no one else can have taken, with
// mode 0700; empty when it cannot.
juce::File makeFolderIn (const juce::File& parent)
{
    if (! parent.isDirectory())
        return {};

    auto pattern = parent.getChildFile ("tolva-plugin-scan-XXXXXX").getFullPathName().toStdString();
    if (::mkdtemp (pattern.data()) == nullptr)
        return {};

    const juce::File made (juce::String::fromUTF8 (pattern.c_str()));
    // The umask may have taken bits of 0700 away; the scanner needs them all.
    if (::chmod (pattern.c_str(), S_IRWXU) != 0 || ! isPrivateFolder (made))
    {
        made.deleteRecursively();
        return {};
    }
    return made;
}
} // namespace

bool isPrivateFolder (const juce::File& folder)
{
    struct stat info {};
    return ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0
        && S_ISDIR (info.st_mode)
        && info.st_uid == ::geteuid()
        && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

PrivateScanFolder::PrivateScanFolder()
{
    // The runtime folder is the user's own and lives in memory; it is used
    // only when it really is private (an inherited or mistyped variable may
    // name any folder).
    const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    if (juce::File::isAbsolutePath (runtime) && isPrivateFolder (juce::File (runtime)))
        folder = makeFolderIn (juce::File (runtime));

    if (folder == juce::File())
        folder = makeFolderIn (juce::File::getSpecialLocation (juce::File::tempDirectory));
}

PrivateScanFolder::~PrivateScanFolder()
{
    if (folder != juce::File())
        folder.deleteRecursively();
}

bool writeResult (const juce::File& resultFile, const juce::OwnedArray<juce::PluginDescription>& found)
{
    juce::XmlElement root (resultTag);
    root.setAttribute (completeAttribute, 1);

    for (auto* d : found)
        root.addChildElement (d->createXml().release());

    return platform::SafeFileWriter::writeXml (resultFile, root);
}

bool readResult (const juce::File& resultFile, std::vector<juce::PluginDescription>& found)
{
    found.clear();

    if (! resultFile.existsAsFile())
        return false;

    // The scanner ran outside code: its file is read as outside input, and a
    // refused one counts as no result.
    const auto read = platform::SafeXml::parseFile (resultFile, platform::SafeXml::Limits().withMaxBytes (maxResultBytes));
    const auto& xml = read.element;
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

ScanOutcome scanInChildProcess (const juce::File& scanner, const juce::String& pluginPath, int timeoutMs,
                                const std::atomic<bool>* stop)
{
    ScanOutcome outcome;

    // A fresh private folder per scan: a name in the shared temporary folder
    // could be guessed, and another local user could plant a result there
    // before the scanner writes its own. It goes, with what is in it, at the end.
    const PrivateScanFolder folder;
    if (folder.getFolder() == juce::File())
    {
        outcome.failure = "No private folder could be made for the plug-in scanner's result.";
        outcome.scannerAtFault = true;
        return outcome;
    }
    const auto resultFile = folder.getFolder().getChildFile ("result.xml");
    const auto startedFile = startedFileFor (resultFile);

    juce::ChildProcess child;
    if (! child.start (juce::StringArray { scanner.getFullPathName(), pluginPath, resultFile.getFullPathName() }, 0))
    {
        outcome.failure = "The plug-in scanner " + scanner.getFullPathName() + " could not be started.";
        outcome.scannerAtFault = true;
        return outcome;
    }

    // The plug-in's time starts when the scanner says it has started: on a busy
    // machine the scanner itself can take longer than a plug-in's allowance to
    // get going, and a scanner stopped before its start marker counts as a
    // broken scanner, whose file is then read in this process (a plug-in that
    // hangs would hang the program).
    const bool finished = waitForScanner (child, startedFile, timeoutMs, stop);
    if (! finished)
    {
        child.kill();
        child.waitForProcessToFinish (2000);
    }

    if (! finished && stop != nullptr && stop->load())
    {
        // Nothing is known about the plug-in: it is neither read nor at fault.
        outcome.failure = "The scan was stopped.";
        return outcome;
    }

    // The result file is written whole at the end, so its presence is the
    // proof that the scanner got through (even if it then failed to exit).
    const bool started = startedFile.existsAsFile();
    const bool read = readResult (resultFile, outcome.types);

    if (read)
        return outcome;

    const auto code = finished ? (int) child.getExitCode() : 0;
    if (! started || (finished && code == exitCannotWriteResult))
    {
        outcome.failure = "The plug-in scanner " + scanner.getFullPathName() + " did not work (code " + juce::String (code) + ").";
        outcome.scannerAtFault = true;
    }
    else if (! finished)
    {
        outcome.failure = "It did not finish loading within " + juce::String (timeoutMs / 1000.0, 1) + " s.";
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

    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto resultFile = here.getChildFile (arguments[1]);

    // Beside the result go its "started" mark and its temporary: in a folder
    // others can write to, they could be planted or pointed elsewhere first.
    if (! isPrivateFolder (resultFile.getParentDirectory()))
    {
        std::fprintf (stderr, "TolvaPluginScanner: %s is not a private folder\n",
                      resultFile.getParentDirectory().getFullPathName().toRawUTF8());
        return exitUsage;
    }

    if (! platform::SafeFileWriter::writeText (startedFileFor (resultFile), "started\n", "\n"))
        return exitCannotWriteResult;

    const juce::ScopedJuceInitialiser_GUI juce;

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, here.getChildFile (arguments[0]).getFullPathName());

    return writeResult (resultFile, found) ? 0 : exitCannotWriteResult;
}
} // namespace TolvaPlugins::scanning
