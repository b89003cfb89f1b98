/*
 * Keeps the known plug-in list in step with the VST3 files on disk, reading as few of them as
 * possible. refreshFolder walks a folder and scanOutsidePlugin takes one file; both skip what
 * failed before and has not changed since, and read through readSafely. A failure is held in two
 * places, the known list's blacklist and the stored FailedScans, and a file is skipped for it only
 * when both agree. A marker file left on disk by an unfinished read in this process is turned into
 * such a failure by the next refreshFolder.
 */
#include "engine/catalog/TolvaPlugins.h"
#include "engine/catalog/PluginPaths.h"
#include "engine/catalog/PluginScanProcess.h"
#include "engine/catalog/OutsidePluginScan.h"

#include "engine/model/Engine.h"

#include <algorithm>
#include <optional>

namespace TolvaPlugins
{
namespace
{
juce::File& scannerOverride()
{
    static juce::File file;
    return file;
}

int& timeoutSetting()
{
    static int ms = 30000;
    return ms;
}

//==============================================================================
/** The bundles that failed to be read, with the stamp they had then, kept in
    the engine's settings: a bundle that crashed once is not loaded again at
    every start, but is tried again once it changes (a new version, say). */
class FailedScans
{
public:
    explicit FailedScans (engine::PropertyStorage& s) : storage (s)
    {
        if (auto xml = storage.getXmlProperty (settingKey))
            for (auto* e : xml->getChildWithTagNameIterator ("FAILED"))
                records.push_back ({ e->getStringAttribute ("file"),
                                     juce::Time (e->getStringAttribute ("stamp").getLargeIntValue()),
                                     e->getStringAttribute ("reason") });
    }

    struct Record
    {
        juce::String file;
        juce::Time stamp;
        juce::String reason;
    };

    // The pointer goes into the vector, so it holds only until the next remember or forget.
    const Record* find (const juce::String& file) const
    {
        auto r = std::find_if (records.begin(), records.end(), [&] (const auto& x) { return x.file == file; });
        return r != records.end() ? &*r : nullptr;
    }

    void remember (const juce::String& file, juce::Time stamp, const juce::String& reason)
    {
        // Forgetting first keeps one record per file, the latest.
        forget (file);
        records.push_back ({ file, stamp, reason });
        save();
    }

    void forget (const juce::String& file)
    {
        const auto before = records.size();
        records.erase (std::remove_if (records.begin(), records.end(), [&] (const auto& x) { return x.file == file; }),
                       records.end());
        if (records.size() != before)
            save();
    }

    /** Drops the records of files that are gone. */
    void forgetVanished()
    {
        const auto before = records.size();
        records.erase (std::remove_if (records.begin(), records.end(),
                                       [] (const auto& x) { return ! paths::namesExistingFile (x.file); }),
                       records.end());
        if (records.size() != before)
            save();
    }

private:
    static constexpr const char* settingKey = "failedPluginScans";
    engine::PropertyStorage& storage;
    std::vector<Record> records;

    void save()
    {
        juce::XmlElement xml ("FAILEDPLUGINSCANS");
        for (const auto& r : records)
        {
            auto* e = xml.createNewChildElement ("FAILED");
            e->setAttribute ("file", r.file);
            // Stored as text so that the 64-bit millisecond count survives; the constructor reads
            // it back with getLargeIntValue.
            e->setAttribute ("stamp", juce::String (r.stamp.toMilliseconds()));
            e->setAttribute ("reason", r.reason);
        }
        storage.setXmlProperty (settingKey, xml);
    }
};

//==============================================================================
/** When there is no scanner program, bundles are read in this process; the
    marker names the bundle being read, so that if it takes the program down,
    the next start knows which one did it. */
class ScanningMarker
{
public:
    explicit ScanningMarker (engine::PropertyStorage& s)
        : file (s.getAppPrefsFolder().getChildFile ("PluginScan.scanning")) {}

    /** The bundle a read that never finished was on. */
    std::optional<std::pair<juce::String, juce::Time>> interrupted() const
    {
        if (! file.existsAsFile())
            return {};

        juce::StringArray lines;
        lines.addLines (file.loadFileAsString());
        // A missing line reads as an empty string, so an empty marker gives an empty path and a
        // stamp of 0.
        return std::make_pair (lines[0], juce::Time (lines[1].getLargeIntValue()));
    }

    void set (const juce::String& path, juce::Time stamp)
    {
        // Written straight away and synchronously: it must be on disk before the load.
        file.replaceWithText (path + "\n" + juce::String (stamp.toMilliseconds()) + "\n");
    }

    void clear()        { file.deleteFile(); }

private:
    juce::File file;
};

//==============================================================================
juce::Time stampOf (const juce::File& entry)
{
    auto stamp = entry.getLastModificationTime();

    // A bundle is a folder, and changing a file deep inside it need not touch the folder's own
    // time. The newest time found is used: a folder at 1000 with an inner binary at 5000 gives
    // 5000.
    if (entry.isDirectory())
        for (const auto& f : entry.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles))
            stamp = std::max (stamp, f.getLastModificationTime());

    return stamp;
}

void report (std::vector<ScanProblem>* problems, ScanProblem problem)
{
    juce::Logger::writeToLog ("Plug-in " + problem.file + (problem.skipped ? " skipped: " : " not read: ") + problem.reason);

    if (problems != nullptr)
        problems->push_back (std::move (problem));
}

/** Reads one plug-in file: in the scanner process when there is one that
    works, else here under the marker. */
ScanOutcome readSafely (engine::Engine& e, juce::AudioPluginFormat& format, const juce::String& path, juce::Time stamp)
{
    const auto scanner = scannerProgram();
    if (scanner.existsAsFile())
    {
        auto outcome = scanning::scanInChildProcess (scanner, path, scanTimeoutMs());
        // Only trouble with the scanner itself goes on to the read below. A plug-in that crashed
        // or timed out in the scanner has its final answer and must not be loaded in this process.
        if (! outcome.scannerAtFault)
            return outcome;

        // Holding the scanner's own trouble against the plug-in would keep it
        // out until it changes; read it here instead.
        juce::Logger::writeToLog (outcome.failure);
    }

    ScanningMarker marker (e.getPropertyStorage());
    // If the load takes the program down, clear is not reached and the marker stays for
    // takeOverInterruptedRead.
    marker.set (path, stamp);
    auto outcome = scanning::scanInThisProcess (format, path);
    marker.clear();
    return outcome;
}

/** A read in this process that took the program down: its bundle counts as
    failed (the folder's listing then reports it as skipped). */
void takeOverInterruptedRead (engine::Engine& e, FailedScans& failed)
{
    ScanningMarker marker (e.getPropertyStorage());
    if (auto last = marker.interrupted())
    {
        if (last->first.isNotEmpty())
        {
            // Both entries are needed: refreshFolder skips a file only when it is blacklisted and
            // has a record with the same stamp. The stamp is the one from before the load, so a
            // bundle replaced since then is tried again.
            e.getPluginManager().knownPluginList.addToBlacklist (last->first);
            failed.remember (last->first, last->second, "The program stopped while it was being loaded.");
        }
        // Cleared last, so that a stop before this point leaves the marker for the next run.
        marker.clear();
    }
}

void removeTypesOf (juce::KnownPluginList& known, const juce::String& path)
{
    // getTypes returns a copy, so removing from the list inside the loop does not disturb the
    // iteration.
    for (const auto& t : known.getTypes())
        if (t.fileOrIdentifier == path)
            known.removeType (t);
}

void addFound (juce::KnownPluginList& known, std::vector<juce::PluginDescription> types, juce::Time stamp)
{
    for (auto& t : types)
    {
        // This is the stamp of the whole bundle, as stampOf gives it, and refreshFolder compares
        // against exactly this value on its next run.
        t.lastFileModTime = stamp;
        known.addType (t);
    }
}
} // namespace

//==============================================================================
juce::File scannerProgram()
{
    if (scannerOverride() != juce::File())
        return scannerOverride();

    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("TolvaPluginScanner");
}

void setScannerProgram (const juce::File& f)    { scannerOverride() = f; }
int scanTimeoutMs()                             { return timeoutSetting(); }
// At least 1 ms: 0 or a negative value becomes 1.
void setScanTimeoutMs (int ms)                  { timeoutSetting() = juce::jmax (1, ms); }

static std::vector<ScanProblem>& lastProblems()
{
    static std::vector<ScanProblem> list;
    return list;
}

const std::vector<ScanProblem>& lastRefreshProblems()
{
    return lastProblems();
}

int refreshPluginsFolder (engine::Engine& e, std::vector<ScanProblem>* problems)
{
    std::vector<ScanProblem> found;
    // Collected in a list of its own, so lastRefreshProblems holds this run alone while the
    // caller's list is added to, not replaced. A direct call of refreshFolder leaves
    // lastRefreshProblems as it was.
    const auto count = refreshFolder (e, bundledFolder(), &found);
    lastProblems() = found;

    if (problems != nullptr)
        problems->insert (problems->end(), found.begin(), found.end());

    return count;
}

int refreshFolder (engine::Engine& e, const juce::File& folder, std::vector<ScanProblem>* problems)
{
    auto& pluginManager = e.getPluginManager();
    auto& known = pluginManager.knownPluginList;
    FailedScans failed (e.getPropertyStorage());

    // Must come before the loop, so that a bundle that took the program down is already on record
    // and is skipped while unchanged, not loaded again.
    takeOverInterruptedRead (e, failed);

    // Own entries whose file is gone (another build, an uninstalled copy).
    for (const auto& t : known.getTypes())
        if (isOwnPlugin (t) && paths::isAbsolutePathText (t.fileOrIdentifier) && ! paths::namesExistingFile (t.fileOrIdentifier))
            known.removeType (t);

    failed.forgetVanished();

    auto* vst3 = pluginManager.getVST3Format();
    // The clean-up above has run even when there is no folder or format to read with.
    if (! folder.isDirectory() || vst3 == nullptr)
        return 0;

    // A VST3 plug-in can be a single file or a bundle folder, so both are listed. The search is
    // not recursive and does not go into the bundles.
    auto entries = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*.vst3", juce::File::FollowSymlinks::yes);
    // The file system promises no order; sorting makes reads and reports come in the same order
    // each time.
    std::sort (entries.begin(), entries.end());

    int count = 0;

    for (const auto& entry : entries)
    {
        const auto path = entry.getFullPathName();
        // Taken before the read: if the file changes meanwhile, the next run sees a different
        // stamp and reads it again.
        const auto stamp = stampOf (entry);

        const auto types = known.getTypes();
        const auto upToDate = std::any_of (types.begin(), types.end(), [&] (const auto& t)
        {
            return t.fileOrIdentifier == path && t.lastFileModTime == stamp;
        });
        if (upToDate)
            continue;

        // A failure noted at stamp 1000 is skipped while the stamp is 1000 and tried again at
        // 2000. Taking the path off the blacklist also brings a new try.
        if (auto* record = failed.find (path); record != nullptr && record->stamp == stamp
                                                && known.getBlacklistedFiles().contains (path))
        {
            report (problems, { path, record->reason, true });
            continue;
        }

        // What an older version left is dropped before the read, so a failed read leaves none of
        // its types in the list.
        removeTypesOf (known, path);
        known.removeFromBlacklist (path);
        failed.forget (path);

        auto outcome = readSafely (e, *vst3, path, stamp);
        if (! outcome.succeeded())
        {
            known.addToBlacklist (path);
            failed.remember (path, stamp, outcome.failure);
            report (problems, { path, outcome.failure, false });
            continue;
        }

        addFound (known, std::move (outcome.types), stamp);
        // Counts only bundles read successfully in this run, so 0 can mean that everything was up
        // to date.
        ++count;
    }

    return count;
}

namespace outside
{
std::optional<ScanOutcome> answerWithoutReading (engine::Engine& e, const juce::File& pluginFile, juce::Time& stamp)
{
    auto& pluginManager = e.getPluginManager();
    auto* vst3 = pluginManager.getVST3Format();
    const auto path = pluginFile.getFullPathName();

    // The stamp is not set on this way out; the callers hand the answer on without recording it.
    if (vst3 == nullptr || ! vst3->fileMightContainThisPluginType (path))
    {
        ScanOutcome outcome;
        outcome.failure = "It is not a VST3 plug-in file that exists.";
        return outcome;
    }

    FailedScans failed (e.getPropertyStorage());
    stamp = stampOf (pluginFile);

    if (auto* record = failed.find (path); record != nullptr && record->stamp == stamp
                                            && pluginManager.knownPluginList.getBlacklistedFiles().contains (path))
    {
        ScanOutcome outcome;
        outcome.failure = record->reason;
        return outcome;
    }

    return std::nullopt;
}

ScanOutcome readHere (engine::Engine& e, const juce::File& pluginFile, juce::Time stamp)
{
    ScanOutcome outcome;
    auto* vst3 = e.getPluginManager().getVST3Format();
    if (vst3 == nullptr)
    {
        outcome.failure = "It is not a VST3 plug-in file that exists.";
        return outcome;
    }

    ScanningMarker marker (e.getPropertyStorage());
    // Written before the load and removed after it, as in readSafely; a marker left behind is
    // picked up by the next refreshFolder.
    marker.set (pluginFile.getFullPathName(), stamp);
    outcome = scanning::scanInThisProcess (*vst3, pluginFile.getFullPathName());
    marker.clear();
    return outcome;
}

void record (engine::Engine& e, const juce::File& pluginFile, juce::Time stamp, ScanOutcome& outcome)
{
    auto& known = e.getPluginManager().knownPluginList;
    const auto path = pluginFile.getFullPathName();
    FailedScans failed (e.getPropertyStorage());

    if (! outcome.succeeded())
    {
        known.addToBlacklist (path);
        failed.remember (path, stamp, outcome.failure);
        return;
    }

    known.removeFromBlacklist (path);
    failed.forget (path);

    // Stamped in the caller's outcome too, since addFound works on a copy.
    for (auto& t : outcome.types)
        t.lastFileModTime = stamp;

    addFound (known, outcome.types, stamp);
}
} // namespace outside

// Does the whole scan in one call and blocks until the file is read. The stamp is taken first,
// because record must store the one from before the read.
ScanOutcome scanOutsidePlugin (engine::Engine& e, const juce::File& pluginFile)
{
    juce::Time stamp;
    if (auto answer = outside::answerWithoutReading (e, pluginFile, stamp))
        return *answer;

    // Not null here: answerWithoutReading has already answered when there is no VST3 format.
    auto* vst3 = e.getPluginManager().getVST3Format();
    auto outcome = readSafely (e, *vst3, pluginFile.getFullPathName(), stamp);
    outside::record (e, pluginFile, stamp, outcome);
    return outcome;
}
} // namespace TolvaPlugins
