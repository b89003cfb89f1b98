/*
 * Builds, sorts and filters the rows of a file browser and keeps them current while worker threads
 * fill them in. In Listing, order holds indices into entries, and indexOfPath leads from a path
 * back to an entry. Two pools of one thread each do the slow work, leave results in listed, found
 * and details under one mutex, and call triggerAsyncUpdate. That starts a timer whose turns move
 * the results into the table on the message thread. Raising a generation number makes older jobs
 * stop, so it has to happen before a new job is queued.
 */
#include "media/ExplorerModel.h"

#include "platform/Mpg123AudioFormat.h"


#include <algorithm>
#include <deque>
#include <iterator>
#include <set>

namespace explorer
{
namespace
{
    int sign (double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

    // Natural order reads runs of digits as numbers, so "take 2.wav" comes before "take 10.wav";
    // the false makes it ignore case.
    int nameOrder (const Entry& a, const Entry& b)
    {
        // A drive mounted at / has an empty file name, so drives are told apart by their whole
        // paths.
        if (a.kind == Entry::driveKind)
            return a.file.getFullPathName().compareNatural (b.file.getFullPathName(), false);
        return a.file.getFileName().compareNatural (b.file.getFileName(), false);
    }

    // From what the directory walk already read of the file (one stat per
    // entry, not three: a folder of thousands is listed on the message thread).
    Entry entryFor (const juce::DirectoryEntry& item, bool isFolder)
    {
        Entry e;
        e.file = item.getFile();
        e.isFolder = isFolder;
        e.kind = isFolder ? Entry::folderKind : Entry::fileKind;
        e.modified = item.getModificationTime();
        // Folders keep size 0 and an empty type, so those columns tie among them and the names
        // decide.
        if (! isFolder)
        {
            e.size = item.getFileSize();
            e.type = e.file.getFileExtension().trimCharactersAtStart (".").toLowerCase();
        }
        return e;
    }

    /** Undoes the octal escapes (\040 for a blank ...) of a mounts field. */
    juce::String unescapeMountField (const juce::String& s)
    {
        juce::String out;
        for (int i = 0; i < s.length(); ++i)
        {
            // An escape counts when three octal digits follow the backslash; the length test keeps
            // the look ahead inside the string. Anything else is copied as it stands.
            if (s[i] == '\\' && i + 3 < s.length() && juce::String ("01234567").containsChar (s[i + 1])
                && juce::String ("01234567").containsChar (s[i + 2]) && juce::String ("01234567").containsChar (s[i + 3]))
            {
                // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, a blank. The loop's own step then
                // passes the last of the four characters.
                out += (juce::juce_wchar) ((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
                i += 3;
            }
            else
            {
                out += s[i];
            }
        }
        return out;
    }
}

bool goesBefore (int column, bool forwards, const Entry& a, const Entry& b)
{
    // Returned before forwards is looked at, which is what keeps the kinds in place in a
    // descending sort.
    if (a.kind != b.kind)
        return a.kind < b.kind;

    int d = 0;
    switch (column)
    {
        case sizeColumn:      d = sign ((double) a.size - (double) b.size); break;
        case modifiedColumn:  d = sign ((double) (a.modified.toMilliseconds() - b.modified.toMilliseconds())); break;
        case typeColumn:      d = a.type.compareIgnoreCase (b.type); d = d < 0 ? -1 : (d > 0 ? 1 : 0); break;
        case lengthColumn:    d = sign (a.lengthSeconds - b.lengthSeconds); break;
        case rateColumn:      d = sign (a.sampleRate - b.sampleRate); break;
        case channelsColumn:  d = sign (a.channels - b.channels); break;
        case bitsColumn:      d = sign (a.bits - b.bits); break;
        // The name column has no case of its own: d stays 0 and nameOrder decides.
        default:        break;
    }
    if (d == 0)
        d = nameOrder (a, b);
    // Both directions test strictly, so equal entries give false either way round.
    // std::stable_sort and std::upper_bound depend on that; writing the backward case as "not
    // less" would break it.
    return forwards ? d < 0 : d > 0;
}

void sortOrder (std::vector<int>& order, const std::vector<Entry>& entries, int column, bool forwards)
{
    // The indices move and the entries stay where they are, so indexOfPath remains right after a
    // sort.
    std::stable_sort (order.begin(), order.end(), [&] (int x, int y)
    {
        return goesBefore (column, forwards, entries[(size_t) x], entries[(size_t) y]);
    });
}

juce::StringArray searchWords (const juce::String& text)
{
    juce::StringArray words;
    // The quotes hold a phrase together here but remain in the token, so they are taken off
    // afterwards: kick "room mic" gives the words kick and room mic.
    words.addTokens (text, " ", "\"");
    for (auto& w : words)
        w = w.unquoted();
    words.removeEmptyStrings (true);
    return words;
}

bool matchesWords (const juce::String& name, const juce::StringArray& words)
{
    // With no words nothing can fail, so an empty filter lets every name through.
    for (const auto& w : words)
        if (! name.containsIgnoreCase (w))
            return false;
    return true;
}

juce::String formatBytes (juce::int64 n)
{
    if (n < 1024)
        return juce::String (n) + " B";
    // Units are powers of 1024: 3000000 bytes pass this test, and 3000000 / 1048576 is 2.86,
    // written 2.9 MB.
    if (n < 1048576)
        return juce::String ((double) n / 1024.0, 1) + " KB";
    if (n < 1073741824)
        return juce::String ((double) n / 1048576.0, 1) + " MB";
    return juce::String ((double) n / 1073741824.0, 2) + " GB";
}

int bitDepthOf (const juce::File& file, const juce::AudioFormatReader& reader)
{
    // The choice goes by the file's extension, not by the reader's format, so a lossy file with
    // another extension shows the reader's own figure.
    return file.hasFileExtension ("mp3;mp2;ogg;oga;opus;m4a;aac") ? 0 : (int) reader.bitsPerSample;
}

// The range test is negated as a whole so that a NaN, which fails every comparison, is refused
// too. The upper bound times 1000 is 9.0e18, just below the largest 64-bit integer of about
// 9.22e18.
juce::String formatDuration (double seconds)
{
    // The milliseconds are counted in 64 bits: a longer time (a 1 Hz file's
    // largest broadcast-wave stamp is 10^19 seconds) has no text here rather
    // than one from an overflowed cast.
    if (! (seconds >= 0.0 && seconds < longestDurationSeconds))
        return {};
    // Rounding happens once, before the split, so 59.9996 s becomes 60000 ms and reads 1:00.000,
    // not 0:60.000. For 3725.004 s, ms is 3725004: hours 1, minutes 62 - 60 = 2, secs 3725 - 60 *
    // 62 = 5, thousandths 4, which gives 1:02:05.004.
    const auto ms = (juce::int64) std::nearbyint (seconds * 1000.0);
    const auto hours = ms / 3600000;
    const auto minutes = ms / 60000 - 60 * hours;
    const auto secs = ms / 1000 - 60 * (ms / 60000);
    const auto thousandths = ms % 1000;
    juce::String text = hours > 0 ? juce::String (hours) + ":" + juce::String (minutes).paddedLeft ('0', 2)
                                  : juce::String (minutes);
    return text + ":" + juce::String (secs).paddedLeft ('0', 2) + "." + juce::String (thousandths).paddedLeft ('0', 3);
}

juce::String soundExtensions (juce::AudioFormatManager& formats)
{
    // Taking out the stars and dots turns "*.wav;*.aiff" into "wav;aiff", the form
    // hasFileExtension takes.
    return formats.getWildcardForAllFormats().removeCharacters ("*.");
}

std::vector<Entry> listFolder (const juce::File& folder, const juce::String& extensions)
{
    std::vector<Entry> result;
    if (! folder.isDirectory())
        return result;
    // The rows come in whatever order the directory gives them; sorting is left to sortOrder.
    for (const auto& item : juce::RangedDirectoryIterator (folder, false, "*",
                                                           juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
    {
        if (item.isDirectory())
            result.push_back (entryFor (item, true));
        else if (item.getFile().hasFileExtension (extensions))
            result.push_back (entryFor (item, false));
    }
    return result;
}

//==============================================================================
std::vector<Mount> parseMounts (const juce::String& mountsText)
{
    // Pseudo, memory and packaging file systems: nothing a user keeps sound on.
    static const juce::StringArray skipped { "proc", "sysfs", "tmpfs", "devtmpfs", "devpts", "cgroup", "cgroup2",
        "securityfs", "pstore", "debugfs", "tracefs", "configfs", "fusectl", "mqueue", "hugetlbfs", "bpf",
        "autofs", "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs", "ramfs", "squashfs", "overlay", "selinuxfs",
        "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs", "nfsd", "rootfs" };
    static const juce::StringArray skippedRoots { "/proc", "/sys", "/dev", "/run", "/snap", "/boot/efi", "/var/lib/docker" };

    std::vector<Mount> mounts;
    std::set<juce::String> seen;
    for (const auto& line : juce::StringArray::fromLines (mountsText))
    {
        // The fields are device, mount point and type, then others not used here. A blank inside a
        // path is written \040, so the line is split first and unescaped afterwards; the other way
        // round would tear such a path apart.
        auto fields = juce::StringArray::fromTokens (line, " \t", {});
        fields.removeEmptyStrings();
        if (fields.size() < 3)
            continue;
        const auto path = unescapeMountField (fields[1]);
        const auto fs = fields[2];
        if (skipped.contains (fs) || ! juce::File::isAbsolutePath (path))
            continue;
        bool runtime = false;
        // The added slash ends the match at a whole folder name: /dev/shm lies below /dev,
        // /devices does not.
        for (const auto& r : skippedRoots)
            runtime = runtime || path == r || path.startsWith (r + "/");
        // Removable media are mounted below /run/media or /media: those are kept.
        if (path.startsWith ("/run/media/"))
            runtime = false;
        // insert reports whether the path is new, so of several mounts on one path the first line
        // wins. A skipped path is not recorded, as the test for runtime comes first.
        if (runtime || ! seen.insert (path).second)
            continue;
        mounts.push_back ({ juce::File (path), unescapeMountField (fields[0]), fs });
    }
    return mounts;
}

juce::String driveLabel (const Mount& mount, const juce::File& byLabel)
{
    juce::String label;
    if (byLabel.isDirectory())
        for (const auto& item : juce::RangedDirectoryIterator (byLabel, false, "*", juce::File::findFiles | juce::File::findDirectories))
        {
            const auto link = item.getFile();
            if (link.isSymbolicLink() && link.getLinkedTarget() == juce::File (mount.device))
            {
                label = unescapeMountField (link.getFileName().replace ("\\x", "\\"));
                break;
            }
        }
    if (label.trim().isEmpty())
        label = mount.root.getFileName();
    // This is reached for / when no label link names its device, since its file name is empty: the
    // result is "File System (/)".
    if (label.trim().isEmpty())
        label = "File System";
    return label.trim() + " (" + mount.root.getFullPathName() + ")";
}

std::vector<Entry> listDrives (const juce::String& mountsText)
{
    auto mounts = parseMounts (mountsText);
    // The system's own disk is always there, even where it is not a mount that
    // counts as one (a container's overlay root, a chroot's directory).
    const juce::File systemRoot ("/");
    // A / that parseMounts did return keeps the place it has there; the row added here has neither
    // device nor file system type.
    if (std::none_of (mounts.begin(), mounts.end(), [&] (const Mount& m) { return m.root == systemRoot; }))
        mounts.insert (mounts.begin(), Mount { systemRoot, {}, {} });

    std::vector<Entry> drives;
    for (const auto& m : mounts)
    {
        Entry e;
        e.file = m.root;
        e.isFolder = true;
        e.kind = Entry::driveKind;
        e.label = driveLabel (m);
        e.size = m.root.getVolumeTotalSize();
        e.freeBytes = m.root.getBytesFreeOnVolume();
        e.modified = juce::Time();
        drives.push_back (e);
    }
    return drives;
}

juce::String runXdgUserDir (const juce::String& name)
{
    juce::ChildProcess process;
    if (! process.start (juce::StringArray { "xdg-user-dir", name }, juce::ChildProcess::wantStdOut))
        return {};
    // The output is read to its end before the wait, as a child blocked on a full pipe could not
    // finish.
    const auto out = process.readAllProcessOutput().trim();
    process.waitForProcessToFinish (2000);
    // An empty or relative answer becomes an empty string, the same as when the program could not
    // be started.
    return juce::File::isAbsolutePath (out) ? out : juce::String();
}

namespace
{
    juce::File userDir (const UserDirLookup& lookup, const juce::String& name, const juce::File& home)
    {
        // An empty lookup is allowed and acts like one that knows no folder. The path is tested
        // before a juce::File is made of it, because that class expects absolute paths.
        const auto path = lookup != nullptr ? lookup (name) : juce::String();
        if (! juce::File::isAbsolutePath (path))
            return {};
        const juce::File f (path);
        // xdg-user-dir answers home for a folder that isn't set up.
        return f == home ? juce::File() : f;
    }

    void addFolderOnce (juce::StringArray& list, const juce::File& f)
    {
        // An empty File stands for "no such folder". Duplicates are found by the text of the path,
        // so a folder reached by two different paths is listed twice.
        if (f != juce::File() && f.isDirectory() && ! list.contains (f.getFullPathName()))
            list.add (f.getFullPathName());
    }
}

juce::StringArray defaultPlaces (const UserDirLookup& lookup, const juce::File& home, const juce::File& projects)
{
    juce::StringArray places;
    for (auto* name : { "DESKTOP", "DOCUMENTS", "MUSIC" })
        addFolderOnce (places, userDir (lookup, name, home));
    addFolderOnce (places, userDir (lookup, "DOWNLOAD", home));
    // Covers a lookup that gives no DOWNLOAD folder; when it named this same one, addFolderOnce
    // drops the repeat.
    addFolderOnce (places, home.getChildFile ("Downloads"));
    addFolderOnce (places, projects);
    return places;
}

std::vector<Entry> listComputer (const UserDirLookup& lookup, const juce::File& home, const juce::String& mountsText)
{
    juce::StringArray folders;
    // Home is added directly, because userDir turns it down as the sign of a folder that isn't
    // set.
    addFolderOnce (folders, home);
    for (auto* name : { "DESKTOP", "DOCUMENTS", "MUSIC", "PICTURES", "VIDEOS", "DOWNLOAD" })
        addFolderOnce (folders, userDir (lookup, name, home));
    addFolderOnce (folders, home.getChildFile ("Downloads"));

    std::vector<Entry> result;
    for (const auto& path : folders)
    {
        Entry e;
        e.file = juce::File (path);
        e.isFolder = true;
        e.kind = Entry::folderKind;
        result.push_back (e);
    }
    for (auto& d : listDrives (mountsText))
        result.push_back (std::move (d));
    return result;
}

//==============================================================================
/** Lists a folder (when it has one) and reads the headers of its files, one
    at a time, while the listing is current. */
class Listing::InfoJob : public juce::ThreadPoolJob
{
public:
    // With files given, folder stays empty and runJob goes straight to the headers.
    InfoJob (Listing& l, juce::Array<juce::File> f, int g)
        : juce::ThreadPoolJob ("Media info"), listing (l), files (std::move (f)), generation (g) {}

    // With a folder given, list fills files. The sort and filter are copied while the job is made,
    // so the worker doesn't read settings that the message thread may be changing.
    InfoJob (Listing& l, juce::File folderToList, int g, int column, bool forwards, juce::StringArray words)
        : juce::ThreadPoolJob ("Media info"), listing (l), folder (std::move (folderToList)), generation (g)
    {
        made.column = column;
        made.forwards = forwards;
        made.filterWords = std::move (words);
    }

    JobStatus runJob() override
    {
        // JUCE 7's pool names its threads "Pool"; the name tells a profile or a hang report whose thread it is.
        juce::Thread::setCurrentThreadName ("Media Explorer info");
        if (folder != juce::File() && ! list())
            return jobHasFinished;
        for (const auto& file : files)
        {
            if (! current())
                break;
            Entry e;
            // A length of 0 in place of the default -1 marks a file that was tried, even when no
            // reader took it.
            e.lengthSeconds = 0.0;
            if (std::unique_ptr<juce::AudioFormatReader> reader { listing.formats.createReaderFor (file) })
            {
                e.sampleRate = reader->sampleRate;
                e.lengthSeconds = reader->sampleRate > 0.0 ? (double) reader->lengthInSamples / reader->sampleRate : 0.0;
                e.channels = (int) reader->numChannels;
                e.bits = bitDepthOf (file, *reader);
            }
            {
                // The header has been read by now, so the lock is held for one map insertion and
                // not for disk access.
                const std::lock_guard<std::mutex> hold (listing.lock);
                listing.details[file.getFullPathName()] = e;
            }
            listing.triggerAsyncUpdate();
        }
        return jobHasFinished;
    }

private:
    // Both tests are needed: shouldExit answers to the pool's removeAllJobs, while a newer listing
    // raises the generation and leaves the old job in its pool.
    bool current() { return ! shouldExit() && listing.listingGeneration == generation; }

    /** The folder's rows, filtered, sorted and indexed as the message thread would. */
    bool list()
    {
        made.generation = generation;
        made.entries = listFolder (folder, listing.extensions);
        for (size_t i = 0; i < made.entries.size(); ++i)
        {
            const auto& e = made.entries[i];
            made.indexOfPath.emplace (e.file.getFullPathName(), i);
            if (matchesWords (e.shownName(), made.filterWords))
                made.order.push_back ((int) i);
            // Files the filter hides are read as well, so their details are there once the filter
            // changes.
            if (e.kind == Entry::fileKind)
                files.add (e.file);
        }
        sortOrder (made.order, made.entries, made.column, made.forwards);
        // The walk and the sort may have taken long, so the job asks again before it hands over
        // rows nobody waits for.
        if (! current())
            return false;
        {
            const std::lock_guard<std::mutex> hold (listing.lock);
            // made is emptied by this move and must not be used afterwards; runJob goes on with
            // files, which is separate.
            listing.listed = std::make_unique<Listed> (std::move (made));
        }
        listing.triggerAsyncUpdate();
        return true;
    }

    Listing& listing;
    juce::Array<juce::File> files;
    juce::File folder;
    int generation;
    Listed made;
};

/** The breadth-first walk below a root: links not followed, so no loop. */
class Listing::SearchJob : public juce::ThreadPoolJob
{
public:
    SearchJob (Listing& l, juce::File r, juce::StringArray w, int g)
        : juce::ThreadPoolJob ("Media search"), listing (l), root (std::move (r)), words (std::move (w)), generation (g) {}

    JobStatus runJob() override
    {
        juce::Thread::setCurrentThreadName ("Media Explorer search");
        // Folders leave at the front and join at the back, so matches near the root are found
        // before deeper ones and fill the cap first.
        std::deque<juce::File> queue { root };
        std::vector<Entry> batch;
        auto flushed = juce::Time::getMillisecondCounter();
        auto current = [this] { return ! shouldExit() && listing.searchGeneration == generation; };
        auto flush = [&]
        {
            if (batch.empty())
                return;
            {
                const std::lock_guard<std::mutex> hold (listing.lock);
                listing.found.push_back ({ generation, std::move (batch) });
            }
            // A moved-from vector is valid but not promised to be empty, hence the clear before it
            // is used again.
            batch.clear();
            listing.triggerAsyncUpdate();
        };

        while (! queue.empty() && current())
        {
            const auto folder = queue.front();
            queue.pop_front();
            // A folder that can't be read gives no entries; it still counts as done.
            for (const auto& item : juce::RangedDirectoryIterator (folder, false, "*",
                                                                   juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles,
                                                                   juce::File::FollowSymlinks::no))
            {
                if (! current())
                    break;
                const auto f = item.getFile();
                // A link is listed for what it is, but never walked into.
                const bool isDirectory = item.isDirectory();
                // Folders are queued before their names are tested, as one that doesn't match may
                // still hold files that do.
                if (isDirectory && ! f.isSymbolicLink())
                {
                    queue.push_back (f);
                    ++listing.foldersKnown;
                }
                if (! isDirectory && ! f.hasFileExtension (listing.extensions))
                    continue;
                if (! matchesWords (f.getFileName(), words))
                    continue;
                auto e = entryFor (item, isDirectory);
                // Matches directly in the root keep an empty subText; below a root /a, a match in
                // /a/b/c gets "b/c".
                if (folder != root)
                    e.subText = folder.getRelativePathFrom (root);
                batch.push_back (std::move (e));
                if (++listing.matches >= searchCap)
                    break;
            }
            ++listing.foldersDone;
            // The break at the cap left just the inner loop; this one ends the walk. The match
            // that reached the cap is already in batch and goes out with the last flush.
            if (listing.matches >= searchCap)
                break;
            // The time limit lets a few rare matches show without waiting for 200 of them. Both
            // limits are looked at between folders, so one large folder can make a bigger batch.
            if (batch.size() >= 200 || juce::Time::getMillisecondCounter() - flushed > 120)
            {
                flush();
                flushed = juce::Time::getMillisecondCounter();
            }
        }
        // The last rows are handed over before searching turns false, so whoever sees the end of
        // the search does not miss a batch still held here.
        flush();
        // A job that was stopped must leave the flag alone, since it may already belong to the
        // next search.
        if (current())
        {
            listing.searching = false;
            listing.triggerAsyncUpdate();
        }
        return jobHasFinished;
    }

private:
    Listing& listing;
    juce::File root;
    juce::StringArray words;
    int generation;
};

// With one thread per pool, jobs of a kind run one after another. The formats are registered first
// because the extensions are read from them.
Listing::Listing() : infoPool (1), searchPool (1)
{
    platform::registerReadFormats (formats);
    extensions = soundExtensions (formats);
}

// Jobs hold a reference to this object and can trigger updates, so they are told to stop and
// waited for before the pending update and the timer are cancelled.
Listing::~Listing()
{
    ++listingGeneration;
    stopSearch();
    infoPool.removeAllJobs (true, 3000);
    cancelPendingUpdate();
    stopTimer();
}

// order still refers to the old rows after this, so the caller has to run rebuildOrder before any
// row is read.
void Listing::replaceEntries (std::vector<Entry> rows)
{
    entries = std::move (rows);
    indexOfPath.clear();
    for (size_t i = 0; i < entries.size(); ++i)
        indexOfPath.emplace (entries[i].file.getFullPathName(), i);
}

void Listing::clearPending()
{
    pendingFound.clear();
    pendingDetails.clear();
    // The two pending containers above belong to the message thread and need no lock; the three
    // below are shared with the jobs.
    const std::lock_guard<std::mutex> hold (lock);
    details.clear();
    found.clear();
    listed.reset();
}

void Listing::showFolder (const juce::File& folder)
{
    // A folder's own listing is never filtered: typing there searches instead.
    showEntries ({});
    // showEntries sets this flag to false and raises the generation, so both the flag and the job
    // have to come after it.
    listingPending = true;
    infoPool.addJob (new InfoJob (*this, folder, listingGeneration, sortColumn, sortForwards, filterWords), true);
}

void Listing::showEntries (std::vector<Entry> rows, const juce::String& filterText)
{
    stopSearch();
    searchMode = false;
    listingPending = false;
    // Raised before the clearing: rows that an older job still hands over carry the old number,
    // and timerCallback turns them away.
    ++listingGeneration;
    clearPending();
    filterWords = searchWords (filterText);
    replaceEntries (std::move (rows));
    rebuildOrder();
}

void Listing::startDetails (const juce::Array<juce::File>& files)
{
    // The job carries the present generation, so the next folder, set of rows or search ends it.
    if (! files.isEmpty())
        infoPool.addJob (new InfoJob (*this, files, listingGeneration), true);
}

void Listing::startSearch (const juce::File& root, const juce::String& text)
{
    stopSearch();
    searchMode = true;
    listingPending = false;
    searchRoot = root;
    replaceEntries ({});
    ++listingGeneration;
    clearPending();
    foldersDone = 0;
    // The root itself is the first known folder, so progress starts at 0 of 1.
    foldersKnown = 1;
    matches = 0;
    searching = true;
    rebuildOrder();
    // The job compares this number with searchGeneration to know when to stop; timerCallback
    // compares arriving batches with jobGeneration.
    jobGeneration = ++searchGeneration;
    searchPool.addJob (new SearchJob (*this, root, searchWords (text), jobGeneration), true);
}

void Listing::stopSearch()
{
    ++searchGeneration;
    searching = false;
    // The wait comes before the clearing because a job on its way out still flushes its last batch
    // into found.
    searchPool.removeAllJobs (true, 2000);
    pendingFound.clear();
    const std::lock_guard<std::mutex> hold (lock);
    found.clear();
}

double Listing::getSearchProgress() const noexcept
{
    if (! searching)
        return 1.0;
    // The value can fall, since folders become known during the walk: 1 of 2 is 0.5, and if the
    // next folder holds six more, 2 of 8 is 0.25.
    return juce::jlimit (0.0, 1.0, (double) foldersDone / (double) juce::jmax (1, foldersKnown.load()));
}

void Listing::setSort (int column, bool forwards)
{
    sortColumn = column;
    sortForwards = forwards;
    rebuildOrder();
}

void Listing::setFilter (const juce::String& text)
{
    auto words = searchWords (text);
    // Words are compared, not the typed text, so a blank added at the end costs no rebuild.
    if (words == filterWords)
        return;
    filterWords = std::move (words);
    rebuildOrder();
}

const Entry* Listing::getRow (int row) const
{
    // The pointer leads into entries and is good until rows are added or replaced.
    return juce::isPositiveAndBelow (row, (int) order.size()) ? &entries[(size_t) order[(size_t) row]] : nullptr;
}

int Listing::rowOf (const juce::File& file) const
{
    if (file == juce::File())
        return -1;
    // This walks the rows as shown, so an entry the filter hides gives -1 although it is in
    // entries.
    for (size_t r = 0; r < order.size(); ++r)
        if (entries[(size_t) order[r]].file == file)
            return (int) r;
    return -1;
}

juce::var Listing::dragDescription (int row) const
{
    if (const auto* e = getRow (row); e != nullptr && e->kind == Entry::fileKind)
        return "tolva-file:" + e->file.getFullPathName();
    return {};
}

void Listing::rebuildOrder()
{
    order.clear();
    // In search mode the filter words are left aside, because the job has already tested the
    // names.
    for (int i = 0; i < (int) entries.size(); ++i)
        if (searchMode || matchesWords (entries[(size_t) i].shownName(), filterWords))
            order.push_back (i);
    sortOrder (order, entries, sortColumn, sortForwards);
}

void Listing::takeListed (Listed& l)
{
    // The index map and the order hold positions in exactly these entries, so the three have to
    // move together.
    entries = std::move (l.entries);
    indexOfPath = std::move (l.indexOfPath);
    order = std::move (l.order);
    // Sorted or filtered differently since the job began: once more here.
    if (l.column != sortColumn || l.forwards != sortForwards || l.filterWords != filterWords)
        rebuildOrder();
    listingPending = false;
}

void Listing::mergeFound (std::vector<Entry>&& newcomers)
{
    juce::Array<juce::File> files;
    std::vector<int> added;
    for (auto& e : newcomers)
    {
        if (e.kind == Entry::fileKind)
            files.add (e.file);
        // The size before the push is the place the entry is about to get. Path and kind are read
        // first, as the move below empties e.
        indexOfPath.emplace (e.file.getFullPathName(), entries.size());
        added.push_back ((int) entries.size());
        entries.push_back (std::move (e));
    }
    // The rows shown are sorted already. The newcomers are sorted among
    // themselves and each finds its place by a binary search: a few hundred
    // comparisons times the log of the rows, however many rows there are
    // (a merge would compare all of them). After equal rows, so what came
    // first stays first.
    auto less = [this] (int x, int y) { return goesBefore (sortColumn, sortForwards, entries[(size_t) x], entries[(size_t) y]); };
    std::stable_sort (added.begin(), added.end(), less);
    std::vector<int> merged;
    merged.reserve (order.size() + added.size());
    auto from = order.begin();
    for (int x : added)
    {
        // The search begins at from because the newcomers are sorted: none belongs before the one
        // placed last. With rows A C E and newcomers B D, A and B are copied, then C and D, and
        // the insert after the loop adds E. This needs order to be sorted by the present column,
        // which setSort sees to at once.
        const auto place = std::upper_bound (from, order.end(), x, less);
        merged.insert (merged.end(), from, place);
        merged.push_back (x);
        from = place;
    }
    merged.insert (merged.end(), from, order.end());
    order.swap (merged);
    startDetails (files);
}

void Listing::handleAsyncUpdate()
{
    // A running timer is left alone, as starting it again would set its countdown back.
    if (! isTimerRunning())
        startTimer (1);
}

void Listing::timerCallback()
{
    const auto turnStart = juce::Time::getMillisecondCounterHiRes();
    auto timeLeft = [turnStart] { return juce::Time::getMillisecondCounterHiRes() - turnStart < turnBudgetMs; };

    std::unique_ptr<Listed> newRows;
    std::vector<FoundBatch> batches;
    std::map<juce::String, Entry> taken;
    {
        // Swapping takes the same short time however much has come in, so the jobs are held up
        // little.
        const std::lock_guard<std::mutex> hold (lock);
        newRows.swap (listed);
        batches.swap (found);
        taken.swap (details);
    }
    const bool tookAny = newRows != nullptr || ! batches.empty() || ! taken.empty();
    // A newer reading of a file replaces one that still waits.
    for (auto& d : taken)
        pendingDetails.insert_or_assign (d.first, std::move (d.second));
    for (auto& b : batches)
        // A job that outlived its stop hands its last batch over anyway: it
        // belongs to an older search and is dropped here.
        if (searchMode && b.generation == jobGeneration)
            std::move (b.entries.begin(), b.entries.end(), std::back_inserter (pendingFound));

    const bool replaced = newRows != nullptr && newRows->generation == listingGeneration && ! searchMode;
    // Rows are replaced before the details are applied, as those look up their entries in
    // indexOfPath.
    if (replaced)
        takeListed (*newRows);

    // Found rows in chunks, as many as the turn has time for.
    constexpr size_t chunk = 256;
    size_t merged = 0;
    // The clock is asked between chunks, so a turn can overrun by one chunk. With 600 rows
    // waiting, the chunks end at 256, 512 and 600.
    while (merged < pendingFound.size() && timeLeft())
    {
        const auto end = juce::jmin (pendingFound.size(), merged + chunk);
        std::vector<Entry> part (std::make_move_iterator (pendingFound.begin() + (std::ptrdiff_t) merged),
                                 std::make_move_iterator (pendingFound.begin() + (std::ptrdiff_t) end));
        mergeFound (std::move (part));
        merged = end;
    }
    // Erased once after the loop, since each erase at the front shifts everything behind it.
    pendingFound.erase (pendingFound.begin(), pendingFound.begin() + (std::ptrdiff_t) merged);

    // Details fill in values; rows that were sorted don't move for them.
    int applied = 0;
    // The clock is asked at every 256th detail. A detail whose path has no row is dropped like the
    // others, so it can't keep the timer running.
    for (auto d = pendingDetails.begin(); d != pendingDetails.end() && (++applied % 256 != 0 || timeLeft());)
    {
        if (auto i = indexOfPath.find (d->first); i != indexOfPath.end())
        {
            // Just the four header values are copied; the job left the other fields at their
            // defaults, and copying the whole entry would wipe the row's path, size and date.
            auto& e = entries[i->second];
            e.lengthSeconds = d->second.lengthSeconds;
            e.sampleRate = d->second.sampleRate;
            e.channels = d->second.channels;
            e.bits = d->second.bits;
        }
        d = pendingDetails.erase (d);
    }

    // Nothing came and nothing waits: the turns stop until the jobs hand over more.
    if (! tookAny && pendingFound.empty() && pendingDetails.empty())
        stopTimer();
    // The callbacks come last, when entries, order and indexOfPath agree again.
    if (replaced && onListed)
        onListed();
    if ((tookAny || merged > 0 || applied > 0) && onChange)
        onChange();
}
} // namespace explorer
