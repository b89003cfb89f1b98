#pragma once

// What the media explorer window shows, without the window: the places of a
// Linux desktop (the XDG user folders, home, the mounted disks with labels and
// sizes), a folder's listing of folders and sound files, the details of sound
// files read on a background thread, the eight columns' order, and the
// breadth-first search below a folder with its cap. Links are never followed
// round a loop and folders that can't be read are passed over.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace explorer
{
/** One row: a folder, a mounted disk or a sound file. A plain value. */
struct Entry
{
    enum Kind { folderKind = 0, driveKind = 1, fileKind = 2 };

    juce::File file;
    bool isFolder = false;
    juce::int64 size = 0;           // files: bytes; drives: the volume's total; folders: 0
    juce::Time modified;
    juce::String type;              // files: the extension, lower case, without its dot
    juce::String label;             // drives: the label shown; else empty (the file name is shown)
    juce::String subText;           // search results: the folder below the search root; else empty
    int kind = folderKind;
    juce::int64 freeBytes = -1;     // drives: free space; else -1
    double lengthSeconds = -1.0;    // files once known
    double sampleRate = 0.0;
    int channels = 0;
    int bits = 0;

    /** The label when there is one, else the file name. */
    juce::String shownName() const  { return label.isNotEmpty() ? label : file.getFileName(); }
};

/** The eight columns, by id. */
enum Column { nameColumn = 1, sizeColumn, modifiedColumn, typeColumn, lengthColumn, rateColumn, channelsColumn, bitsColumn };

/** Whether `a` goes before `b` sorted by `column`: folders, then drives, then
    files in either direction; equal values fall back to the names in natural
    order ignoring case (drives by their paths). */
bool goesBefore (int column, bool forwards, const Entry& a, const Entry& b);
/** Sorts `order` (indices into `entries`) stably by `column`. */
void sortOrder (std::vector<int>& order, const std::vector<Entry>& entries, int column, bool forwards);

/** The search words: split at blanks, text in double quotes one word without
    its quotes, empty words dropped. */
juce::StringArray searchWords (const juce::String& text);
/** Whether `name` contains every word, ignoring case. */
bool matchesWords (const juce::String& name, const juce::StringArray& words);

/** "512 B", "1.5 KB", "2.9 MB", "2.79 GB". */
juce::String formatBytes (juce::int64 bytes);
/** The longest duration formatDuration writes: about 285 million years. */
constexpr double longestDurationSeconds = 9.0e15;
/** "0:00.000", "1:05.500", "1:02:05.004"; empty for a negative value, one
    not below longestDurationSeconds, or one that is no number. */
juce::String formatDuration (double seconds);

// The bits per sample a reader gives, or 0 for a lossy compressed file (MP3,
// Ogg Vorbis, Opus, AAC): its decoder hands out 32-bit floats, which is no
// depth the file has.
int bitDepthOf (const juce::File&, const juce::AudioFormatReader&);

/** The extensions the formats of `formats` read ("wav;aiff;..."). */
juce::String soundExtensions (juce::AudioFormatManager& formats);

/** The folders and sound files directly in `folder`, hidden ones left out;
    a folder that can't be read gives nothing. Any thread. */
std::vector<Entry> listFolder (const juce::File& folder, const juce::String& extensions);

//==============================================================================
/** A mounted file system worth showing. */
struct Mount
{
    juce::File root;
    juce::String device, fileSystem;
};

/** The mounts of a /proc/self/mounts text that hold files a user keeps: real
    disks and removable media, not the kernel's pseudo file systems, tmpfs,
    runtime folders, snaps or overlays. Octal escapes in paths are undone. */
std::vector<Mount> parseMounts (const juce::String& mountsText);
/** A disk's label: the name of its label link in /dev/disk/by-label when
    `byLabel` holds one for its device, else the root's name, else "File System";
    then " (" + the root's path + ")". */
juce::String driveLabel (const Mount&, const juce::File& byLabel = juce::File ("/dev/disk/by-label"));
/** The drives of the running system, as rows with labels and sizes; the
    root file system first when the mounts do not list it as a disk. */
std::vector<Entry> listDrives (const juce::String& mountsText);

/** Asks for an XDG user folder by its name ("DESKTOP", "MUSIC" ...): the path,
    or empty. The default runs xdg-user-dir. */
using UserDirLookup = std::function<juce::String (const juce::String& name)>;
juce::String runXdgUserDir (const juce::String& name);

/** The default places: the Desktop, Documents and Music folders the XDG
    settings name, "Downloads" in home and `projects`, each once and only when
    it is a folder; a user folder that is home itself (not set) is left out. */
juce::StringArray defaultPlaces (const UserDirLookup&, const juce::File& home, const juce::File& projects);
/** The "My Computer" view: home, the XDG Desktop, Documents, Music, Pictures,
    Videos and Downloads folders that exist (each once), then the drives. */
std::vector<Entry> listComputer (const UserDirLookup&, const juce::File& home, const juce::String& mountsText);

//==============================================================================
/** A folder's listing with the details of its sound files, and the
    breadth-first search that fills it instead. Message thread, but for the two
    jobs, which touch only the locked hand-overs and the atomic counters.

    Nothing slow runs on the message thread. A folder is walked and sorted on
    the "Media Explorer info" thread, which then reads the headers of its sound
    files one after another; the rows come back whole, so a folder of
    thousands of files costs the message thread a swap. The search runs on the
    "Media Explorer search" thread. What comes back is taken in turns of a few
    milliseconds each: found entries are sorted among themselves and merged
    into the rows (never the whole table sorted again), details are matched to
    their rows by path, and whatever a turn leaves waits for the next. The
    turns run on a timer, not as messages posted back to back: JUCE's Linux
    loop drains every message posted while it drains, so a chain of them would
    hold off painting and input until the chain ended. */
class Listing : private juce::AsyncUpdater,
                private juce::Timer
{
public:
    static constexpr int searchCap = 20000;

    Listing();
    ~Listing() override;

    /** The readers the listing, the details and the search use (the platform's
        screened readers), and the extensions they qualify ("wav;aif;..."). */
    juce::AudioFormatManager& getFormats() noexcept         { return formats; }

    /** Lists `folder` in the background and then reads its files' details;
        the rows are empty until the listing comes back (onListed). An older
        job stops at its next file. Ends a running search. */
    void showFolder (const juce::File& folder);
    /** Between showFolder and the arrival of its rows. */
    bool isListing() const noexcept         { return listingPending; }
    /** Shows rows made elsewhere (the "My Computer" view), filtered by the
        words of `filterText`; no details are read for them. Ends a running search. */
    void showEntries (std::vector<Entry> rows, const juce::String& filterText = {});
    /** Searches `root` and every folder below it for folders and sound files
        whose names hold every word, up to `searchCap` matches. */
    void startSearch (const juce::File& root, const juce::String& text);
    /** Stops a running search (waiting up to 2 s for its job); its results stay. */
    void stopSearch();

    bool isSearchMode() const noexcept      { return searchMode; }
    bool isSearching() const noexcept       { return searching; }
    int getFoldersDone() const noexcept     { return foldersDone; }
    int getFoldersKnown() const noexcept    { return foldersKnown; }
    int getMatches() const noexcept         { return matches; }
    bool reachedCap() const noexcept        { return matches >= searchCap; }
    const juce::File& getSearchRoot() const noexcept { return searchRoot; }
    /** Folders done of folders known, 0..1, while searching; else 1. */
    double getSearchProgress() const noexcept;

    void setSort (int column, bool forwards);
    /** Keeps only entries whose shown name holds every word (not while searching). */
    void setFilter (const juce::String& text);

    const std::vector<Entry>& getEntries() const noexcept   { return entries; }
    int getNumRows() const noexcept                          { return (int) order.size(); }
    /** The entry of a row; null outside the rows. */
    const Entry* getRow (int row) const;
    /** The first row showing `file`, or -1. */
    int rowOf (const juce::File& file) const;
    /** "tolva-file:" and the path for a file row; void for anything else. */
    juce::var dragDescription (int row) const;

    /** Called on the message thread after details or found entries came in. */
    std::function<void()> onChange;
    /** Called on the message thread when a folder's rows have replaced the old ones (before onChange). */
    std::function<void()> onListed;

    /** The most a turn of the message thread spends taking in what came back. */
    static constexpr double turnBudgetMs = 4.0;

private:
    class InfoJob;
    class SearchJob;

    /** Entries a search job found, with the search they belong to. */
    struct FoundBatch
    {
        int generation;
        std::vector<Entry> entries;
    };

    /** A folder's rows as the info thread made them, sorted and indexed. */
    struct Listed
    {
        int generation = 0;
        std::vector<Entry> entries;
        std::map<juce::String, size_t> indexOfPath;
        std::vector<int> order;
        int column = nameColumn;
        bool forwards = true;
        juce::StringArray filterWords;
    };

    void handleAsyncUpdate() override;
    void timerCallback() override;
    void replaceEntries (std::vector<Entry> rows);
    void rebuildOrder();
    void startDetails (const juce::Array<juce::File>& files);
    void takeListed (Listed&);
    void mergeFound (std::vector<Entry>&& found);
    void clearPending();

    juce::AudioFormatManager formats;
    juce::String extensions;
    std::vector<Entry> entries;
    std::map<juce::String, size_t> indexOfPath;     // full path -> index in entries
    std::vector<int> order;
    int sortColumn = nameColumn;
    bool sortForwards = true;
    juce::StringArray filterWords;
    bool searchMode = false;
    bool listingPending = false;
    juce::File searchRoot;
    int jobGeneration = 0;                          // the search whose results are shown

    std::atomic<int> listingGeneration { 0 }, searchGeneration { 0 };
    std::atomic<bool> searching { false };
    std::atomic<int> foldersDone { 0 }, foldersKnown { 0 }, matches { 0 };

    std::mutex lock;                                // guards the three hand-overs below
    std::map<juce::String, Entry> details;
    std::vector<FoundBatch> found;
    std::unique_ptr<Listed> listed;

    // Taken in but not yet merged: what the last turn had no time for.
    std::vector<Entry> pendingFound;
    std::map<juce::String, Entry> pendingDetails;

    juce::ThreadPool infoPool, searchPool;
};
} // namespace explorer
