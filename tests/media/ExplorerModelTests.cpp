/*
 * Checks the explorer's folder listing, search, sorting, places and text formatting, mostly
 * against small folder trees built for each test. Listing and searching finish in the background,
 * so a test starts one, waits until isListing or isSearching turns false, and only then reads the
 * rows. Details such as length and channels may come later still and are waited for separately.
 * After a search the message loop is run a little longer, so that late or surplus results would
 * show before anything is counted. Sorting, mount parsing, place lookup and formatting are called
 * directly with values written out in the tests.
 */
#include "media/ExplorerModel.h"
#include "platform/Mpg123AudioFormat.h"

#include <algorithm>

#include "tests/media/ExplorerTesting.h"

#include <gtest/gtest.h>

#include <limits>

using explorer::Entry;

using explorertest::Tree;
using explorertest::waitFor;

namespace
{
    /** Lists a folder and waits for its rows, which come from the info thread. */
    void show (explorer::Listing& listing, const juce::File& folder)
    {
        // ASSERT_TRUE leaves only this helper, so after a listing that never ends the test is
        // marked as failed while its caller carries on.
        listing.showFolder (folder);
        ASSERT_TRUE (waitFor ([&] { return ! listing.isListing(); }));
    }

    // Reads the rows, which follow the sort order and the filter, rather than the entries.
    juce::StringArray shownNames (const explorer::Listing& l)
    {
        juce::StringArray names;
        for (int r = 0; r < l.getNumRows(); ++r)
            names.add (l.getRow (r)->shownName());
        return names;
    }

}

TEST (ExplorerListing, ListsFoldersThenSoundFilesAndReadsTheirDetailsInTheBackground)
{
    Tree t;
    // Sub and the four visible .wav names are to be listed; the text file and the two names that
    // begin with a dot are not. The empty and the damaged file have the right extension but no
    // readable sound.
    t.root.getChildFile ("Sub").createDirectory();
    t.wav ("Take 10.wav", 0.5, 48000.0, 2, 24);
    t.wav ("take 2.wav", 1.0);
    t.text ("notes.txt");
    t.text (".hidden.wav");
    t.root.getChildFile (".hiddenFolder").createDirectory();
    t.text ("empty.wav", "");
    t.text ("damaged.wav", "RIFF1234WAVEnothing");

    explorer::Listing listing;
    int changes = 0;
    listing.onChange = [&] { ++changes; };
    listing.showFolder (t.root);
    // Walked and sorted on the info thread: nothing until the message thread takes the rows in.
    EXPECT_TRUE (listing.isListing());
    EXPECT_EQ (listing.getNumRows(), 0);
    ASSERT_TRUE (waitFor ([&] { return ! listing.isListing(); }));
    // The folder leads, then names are compared without regard to case and with numbers by value:
    // 2 comes before 10, where a plain comparison of characters would put "Take 10.wav" first.
    EXPECT_EQ (shownNames (listing), juce::StringArray ({ "Sub", "damaged.wav", "empty.wav", "take 2.wav", "Take 10.wav" }));

    // A negative length means the details have not been read yet. Zero means they were read and
    // nothing was found, so the damaged and empty files end the wait too.
    ASSERT_TRUE (waitFor ([&]
    {
        for (const auto& e : listing.getEntries())
            if (e.kind == Entry::fileKind && e.lengthSeconds < 0.0)
                return false;
        return true;
    }));
    EXPECT_GT (changes, 0);
    // Row 4 is "Take 10.wav" in the order checked above, and its details are the ones it was
    // written with.
    const auto* take10 = listing.getRow (4);
    EXPECT_NEAR (take10->lengthSeconds, 0.5, 1e-9);
    EXPECT_EQ (take10->sampleRate, 48000.0);
    EXPECT_EQ (take10->channels, 2);
    EXPECT_EQ (take10->bits, 24);
    for (int row : { 1, 2 })     // damaged and empty files stay listed with nothing known
    {
        EXPECT_EQ (listing.getRow (row)->lengthSeconds, 0.0);
        EXPECT_EQ (listing.getRow (row)->channels, 0);
    }

    // Row 3 is "take 2.wav". The drag text is a fixed prefix and the full path.
    EXPECT_EQ (listing.dragDescription (3).toString(), "tolva-file:" + t.root.getChildFile ("take 2.wav").getFullPathName());
    EXPECT_TRUE (listing.dragDescription (0).isVoid());     // a folder starts no drag
    EXPECT_TRUE (listing.dragDescription (99).isVoid());
    // There are five rows, 0 to 4, so 5 is the first row past the end and gives null rather than
    // an entry.
    EXPECT_EQ (listing.getRow (5), nullptr);

    // Words match in either case, and the quoted part has to occur as one piece. "Take 10.wav"
    // contains "take" but not "2.w", so it drops out.
    listing.setFilter ("TAKE \"2.w\"");
    EXPECT_EQ (shownNames (listing), juce::StringArray ({ "take 2.wav" }));
}

TEST (ExplorerListing, EveryColumnSortsFoldersFirstAndFallsBackToNames)
{
    // Builds an entry in memory with its details filled in; sorting works on these fields, so
    // nothing has to exist under /x.
    auto file = [] (const char* name, juce::int64 size, juce::int64 time, const char* type, double len, double rate, int ch, int bits)
    {
        Entry e;
        e.file = juce::File ("/x").getChildFile (name);
        e.kind = Entry::fileKind;
        e.size = size; e.modified = juce::Time (time); e.type = type;
        e.lengthSeconds = len; e.sampleRate = rate; e.channels = ch; e.bits = bits;
        return e;
    };
    // Named to sort last, so its place at the top can only come from being a folder. The drive
    // likewise stays second, though "disk" would come before "zz folder" by name.
    Entry folder;
    folder.file = juce::File ("/x/zz folder");
    folder.isFolder = true;
    Entry drive;
    drive.file = juce::File ("/media/disk");
    drive.kind = Entry::driveKind;

    const std::vector<Entry> entries {
        file ("b 10.wav", 300, 3000, "wav", 1.0, 48000, 2, 24),
        file ("B 9.aif", 100, 1000, "aif", 3.0, 44100, 1, 16),
        file ("a.flac", 200, 2000, "flac", 2.0, 96000, 6, 32),
        folder, drive,
        file ("c.wav", 200, 2000, "WAV", 2.0, 96000, 6, 32),     // ties with a.flac on most columns
    };
    // The expected order going forwards. Where a column ties, the name decides: a.flac and c.wav
    // are both 200 bytes, so a.flac leads. In the type column "WAV" and "wav" count as equal,
    // which puts b 10.wav before c.wav; a comparison that minded case would put "WAV" ahead of the
    // small letters.
    struct Case { int column; const char* forwards; };
    const Case cases[] = {
        { explorer::nameColumn,     "zz folder|disk|a.flac|B 9.aif|b 10.wav|c.wav" },
        { explorer::sizeColumn,     "zz folder|disk|B 9.aif|a.flac|c.wav|b 10.wav" },
        { explorer::modifiedColumn, "zz folder|disk|B 9.aif|a.flac|c.wav|b 10.wav" },
        { explorer::typeColumn,     "zz folder|disk|B 9.aif|a.flac|b 10.wav|c.wav" },
        { explorer::lengthColumn,   "zz folder|disk|b 10.wav|a.flac|c.wav|B 9.aif" },
        { explorer::rateColumn,     "zz folder|disk|B 9.aif|b 10.wav|a.flac|c.wav" },
        { explorer::channelsColumn, "zz folder|disk|B 9.aif|b 10.wav|a.flac|c.wav" },
        { explorer::bitsColumn,     "zz folder|disk|B 9.aif|b 10.wav|a.flac|c.wav" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.column);
        for (bool forwards : { true, false })
        {
            // sortOrder rearranges these indexes and leaves the entries where they are.
            std::vector<int> order { 0, 1, 2, 3, 4, 5 };
            explorer::sortOrder (order, entries, c.column, forwards);
            juce::StringArray names;
            for (int i : order)
                names.add (entries[(size_t) i].file.getFileName());
            auto expected = juce::StringArray::fromTokens (c.forwards, "|", {});
            if (! forwards)     // files reverse; the folder and the drive stay on top
            {
                // Ties turn round with the rest. By size backwards the files are b 10.wav, c.wav,
                // a.flac, B 9.aif, so the name that settles a tie is reversed as well.
                juce::StringArray files;
                for (int i = expected.size() - 1; i >= 2; --i)
                    files.add (expected[i]);
                // Drops the four files after the folder and the drive, to be added again in
                // reverse.
                expected.removeRange (2, 4);
                expected.addArray (files);
            }
            EXPECT_EQ (names.joinIntoString ("|"), expected.joinIntoString ("|")) << (forwards ? "forwards" : "backwards");
        }
    }
}

TEST (ExplorerSearch, WalksBreadthFirstPastLinkLoopsAndFindsByEveryWord)
{
    // Three things here should match "kick": two sound files and a folder. The text file is no
    // sound file, and the .wav inside the hidden folder is never reached.
    Tree t;
    t.wav ("kick hard.wav", 0.1);
    t.wav ("Deep/Er/Kick Soft.wav", 0.1);
    t.text ("Deep/kick.txt");
    t.root.getChildFile ("Deep/Kick folder").createDirectory();
    t.wav ("Deep/.hidden/kick.wav", 0.1);
    // In JUCE the file the call is made on is the target, so this makes Deep/Er/loop point back to
    // the root.
    ASSERT_TRUE (t.root.createSymbolicLink (t.root.getChildFile ("Deep/Er/loop"), true));

    explorer::Listing listing;
    listing.startSearch (t.root, "kick");
    ASSERT_TRUE (waitFor ([&] { return ! listing.isSearching(); }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // subText is the folder a result was found in, relative to where the search began, and is
    // empty for the root itself.
    juce::StringArray found;
    for (const auto& e : listing.getEntries())
        found.add (e.file.getFileName() + "@" + e.subText);
    // Found in breadth-first order: the root, then each level below; the link
    // back up to the root is not walked (it would find everything again).
    EXPECT_EQ (found.joinIntoString ("|"), "kick hard.wav@|Kick folder@Deep|Kick Soft.wav@Deep/Er");
    EXPECT_EQ (listing.getMatches(), 3);

    // Every word must occur in the name. "kick hard.wav" and "Kick folder" have only the first,
    // which leaves "Kick Soft.wav".
    listing.startSearch (t.root, "kick soft");
    ASSERT_TRUE (waitFor ([&] { return ! listing.isSearching(); }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_EQ (listing.getEntries().size(), 1u);
    // Details come for found files too.
    ASSERT_TRUE (waitFor ([&] { return listing.getEntries()[0].lengthSeconds >= 0.0; }));
    EXPECT_NEAR (listing.getEntries()[0].lengthSeconds, 0.1, 1e-3);
}

TEST (ExplorerSearch, StopsAtItsCap)
{
    Tree t;
    // The folder's own name has no "s" in it, so it doesn't match and use up a place under the
    // cap.
    const auto many = t.root.getChildFile ("many");
    many.createDirectory();
    // 25 more matches than the cap lets through. The files are empty, as a search goes by name.
    for (int i = 0; i < explorer::Listing::searchCap + 25; ++i)
        ASSERT_TRUE (many.getChildFile ("s" + juce::String (i) + ".wav").create().wasOk());

    explorer::Listing listing;
    listing.startSearch (t.root, "s");
    ASSERT_TRUE (waitFor ([&] { return ! listing.isSearching(); }));
    ASSERT_TRUE (waitFor ([&] { return (int) listing.getEntries().size() >= explorer::Listing::searchCap; }));
    // The wait above ends as soon as the cap is reached. This gives any result beyond it time to
    // arrive, so the equality below tests the upper limit too.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ ((int) listing.getEntries().size(), explorer::Listing::searchCap);
    EXPECT_EQ (listing.getNumRows(), explorer::Listing::searchCap);
    EXPECT_TRUE (listing.reachedCap());
    // Merged a few hundred at a time into what was there, and still in order (s2 before s10).
    int misplaced = 0;
    // Asks whether a row belongs before the one above it. Equal neighbours would not count as
    // misplaced, and a broken order gives one failure with a total instead of one for each row.
    for (int r = 1; r < listing.getNumRows(); ++r)
        misplaced += explorer::goesBefore (explorer::nameColumn, true, *listing.getRow (r), *listing.getRow (r - 1)) ? 1 : 0;
    EXPECT_EQ (misplaced, 0);
    listing.stopSearch();
}

TEST (ExplorerPlaces, MountsKeepDisksAndRemovableMediaOnly)
{
    // Each line gives a device, a mount point and a file system type. The kernel's own file
    // systems, the boot partition, the portal, the loop-mounted image and the line with too few
    // fields are to be dropped. The table writes a space in a path as \040, and /home is there
    // twice but must come out once.
    const juce::String mounts =
        "sysfs /sys sysfs rw 0 0\n"
        "proc /proc proc rw 0 0\n"
        "udev /dev devtmpfs rw 0 0\n"
        "tmpfs /run tmpfs rw 0 0\n"
        "/dev/sda2 / ext4 rw 0 0\n"
        "tmpfs /dev/shm tmpfs rw 0 0\n"
        "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
        "/dev/sda1 /boot/efi vfat rw 0 0\n"
        "/dev/sdb1 /media/me/My\\040Disk vfat rw 0 0\n"
        "/dev/sdc1 /run/media/me/STICK exfat rw 0 0\n"
        "portal /run/user/1000/doc fuse.portal rw 0 0\n"
        "/dev/loop3 /snap/core/1 squashfs ro 0 0\n"
        "/dev/sda3 /home ext4 rw 0 0\n"
        "/dev/sda3 /home ext4 rw 0 0\n"
        "garbage\n";
    juce::StringArray roots;
    for (const auto& m : explorer::parseMounts (mounts))
        roots.add (m.root.getFullPathName());
    // The drives keep the order of the table.
    EXPECT_EQ (roots.joinIntoString ("|"), "/|/media/me/My Disk|/run/media/me/STICK|/home");

    const auto disk = explorer::parseMounts (mounts)[1];
    // The label is the folder's name followed by its path; the root has no name of its own and is
    // called "File System".
    EXPECT_EQ (explorer::driveLabel (disk, juce::File()), "My Disk (/media/me/My Disk)");
    EXPECT_EQ (explorer::driveLabel (explorer::parseMounts (mounts)[0], juce::File()), "File System (/)");

    // A container or a chroot may mount nothing that counts as a disk (its root
    // an overlay, or a directory of the host's): its own root is still listed.
    const auto inAChroot = juce::String ("proc /proc proc rw 0 0\nsysfs /sys sysfs rw 0 0\n"
                                         "overlay / overlay rw,lowerdir=/a 0 0\ndevtmpfs /dev devtmpfs rw 0 0\n");
    const auto chrootDrives = explorer::listDrives (inAChroot);
    ASSERT_EQ (chrootDrives.size(), 1u);
    EXPECT_EQ (chrootDrives[0].file, juce::File ("/"));
    EXPECT_EQ (chrootDrives[0].label, "File System (/)");
    // This table already has a root, so listDrives must not add another: both calls give four.
    EXPECT_EQ (explorer::listDrives (mounts).size(), explorer::parseMounts (mounts).size()) << "listed once";

    // The running system's disks come with sizes.
    const auto running = juce::File ("/proc/self/mounts").loadFileAsString();
    // The real table differs from machine to machine, so only what holds on each is checked: the
    // root is listed, and every drive has a size above zero.
    const auto drives = explorer::listDrives (running);
    EXPECT_TRUE (std::any_of (drives.begin(), drives.end(), [] (const Entry& d) { return d.file == juce::File ("/"); }));
    for (const auto& d : drives)
    {
        EXPECT_EQ (d.kind, Entry::driveKind);
        EXPECT_GT (d.size, 0) << d.file.getFullPathName();
    }
}

TEST (ExplorerPlaces, UserFoldersComeFromTheXdgLookup)
{
    Tree t;
    const auto home = t.root.getChildFile ("home");
    for (auto* f : { "Bureau", "Docs", "Downloads", "Projects", "Pics" })
        home.getChildFile (f).createDirectory();
    // Plays the part of the system's lookup. Two of its answers must be passed over: MUSIC, which
    // is the home folder itself, and VIDEOS, whose folder doesn't exist.
    std::map<juce::String, juce::String> dirs {
        { "DESKTOP", home.getChildFile ("Bureau").getFullPathName() },
        { "DOCUMENTS", home.getChildFile ("Docs").getFullPathName() },
        { "MUSIC", home.getFullPathName() },                            // not set up: answers home
        { "PICTURES", home.getChildFile ("Pics").getFullPathName() },
        { "VIDEOS", home.getChildFile ("Gone").getFullPathName() },     // named but not there
        { "DOWNLOAD", home.getChildFile ("Downloads").getFullPathName() },
    };
    // operator[] gives an empty string for a name the map lacks, so an unknown folder answers
    // nothing.
    const explorer::UserDirLookup lookup = [&] (const juce::String& n) { return dirs[n]; };

    // The default places are the desktop, documents and downloads folders and then the projects
    // folder passed in. Pictures is set up and exists, yet is not among them.
    auto places = explorer::defaultPlaces (lookup, home, home.getChildFile ("Projects"));
    juce::StringArray expected;
    for (auto* f : { "Bureau", "Docs", "Downloads", "Projects" })
        expected.add (home.getChildFile (f).getFullPathName());
    EXPECT_EQ (places, expected);

    // The computer view opens with home, then the user folders that exist, pictures included, and
    // the drives last.
    const auto computer = explorer::listComputer (lookup, home, "/dev/sda2 / ext4 rw 0 0\n");
    juce::StringArray names;
    for (const auto& e : computer)
        names.add (e.shownName());
    EXPECT_EQ (names.joinIntoString ("|"), "home|Bureau|Docs|Pics|Downloads|File System (/)");

    // The real lookup answers an absolute path or nothing.
    const auto desktop = explorer::runXdgUserDir ("DESKTOP");
    // The answer depends on the machine, so only its form is checked.
    EXPECT_TRUE (desktop.isEmpty() || juce::File::isAbsolutePath (desktop));
}

TEST (ExplorerFormats, BytesAndDurations)
{
    // Units step by 1024, with one decimal for KB and MB and two for GB: 1536 / 1024 is 1.5, and
    // 3000000000 / 1073741824 is 2.79.
    const std::pair<juce::int64, const char*> bytes[] = {
        { 0, "0 B" }, { 512, "512 B" }, { 1536, "1.5 KB" }, { 3 * 1048576 + 104858, "3.1 MB" }, { 3000000000LL, "2.79 GB" } };
    for (const auto& [n, text] : bytes)
        EXPECT_EQ (explorer::formatBytes (n), text);
    // A negative length, meaning not yet known, gives no text, while zero gives a time. Rounding
    // to milliseconds comes before the split into minutes and seconds: 599.9996 becomes 600000 ms
    // and so 10:00.000, not 9:60.000. 8.9e15 seconds is 8.9e18 ms, which still fits in 64 signed
    // bits; 9.2e18 seconds does not.
    const std::pair<double, const char*> durations[] = {
        { -1.0, "" }, { 0.0, "0:00.000" }, { 65.5, "1:05.500" }, { 3600 + 120 + 5.004, "1:02:05.004" }, { 599.9996, "10:00.000" },
        { 8.9e15, "2472222222222:13:20.000" },
        // Past what 64 bits of milliseconds hold: a 1 Hz file's largest stamps.
        { explorer::longestDurationSeconds, "" }, { 9.2e18, "" }, { 1.8446744073709552e19, "" },
        { std::numeric_limits<double>::infinity(), "" }, { std::numeric_limits<double>::quiet_NaN(), "" } };
    for (const auto& [s, text] : durations)
        EXPECT_EQ (explorer::formatDuration (s), text);
    // Quotes keep words together, runs of spaces separate only once, and an empty pair of quotes
    // adds no word.
    EXPECT_EQ (explorer::searchWords ("  kick \"hard one\"  \"\" x"), juce::StringArray ({ "kick", "hard one", "x" }));
}

TEST (ExplorerListing, AFolderThatCantBeReadAndALinkLoopGiveWhatThereIs)
{
    Tree t;
    t.wav ("Deep/take.wav", 0.1);
    t.wav ("Locked/take locked.wav", 0.1);
    ASSERT_TRUE (t.root.createSymbolicLink (t.root.getChildFile ("Deep/back up"), true));
    // Locked only after its file was written, since nothing could be created in it afterwards.
    t.lock (t.root.getChildFile ("Locked"));

    // Root reads any folder unless its override is dropped; threads the
    // listing starts from here on inherit that.
    explorertest::WithoutPermissionOverride unprivileged;
    if (explorertest::canList (t.root.getChildFile ("Locked")))
        GTEST_SKIP() << "this system lets the tests read a folder without permissions";

    explorer::Listing listing;
    show (listing, t.root.getChildFile ("Locked"));
    // An unreadable folder still finishes listing, with no rows, so show does not time out on it.
    EXPECT_EQ (listing.getNumRows(), 0);

    // The link back up is listed as the folder it leads to; opening it lists the root again, once.
    show (listing, t.root.getChildFile ("Deep"));
    juce::StringArray names;
    for (int r = 0; r < listing.getNumRows(); ++r)
        names.add (listing.getRow (r)->shownName() + (listing.getRow (r)->isFolder ? "/" : ""));
    EXPECT_EQ (names.joinIntoString ("|"), "back up/|take.wav");
    show (listing, t.root.getChildFile ("Deep/back up"));
    // The link leads to the root, whose two rows are Deep and Locked.
    EXPECT_EQ (listing.getNumRows(), 2);

    // The search walks the root, Deep and the locked folder (which gives
    // nothing), never the link, and ends.
    listing.startSearch (t.root, "take");
    ASSERT_TRUE (waitFor ([&] { return ! listing.isSearching(); }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    juce::StringArray found;
    for (int r = 0; r < listing.getNumRows(); ++r)
        found.add (listing.getRow (r)->subText + "/" + listing.getRow (r)->shownName());
    // "take locked.wav" matches the word too, but its folder can't be read, so it is not found.
    EXPECT_EQ (found.joinIntoString ("|"), "Deep/take.wav");
    // The locked folder counts as done although it gave nothing; otherwise the progress would stop
    // at 2 of 3 and never reach 1.
    EXPECT_EQ (listing.getFoldersDone(), 3);
    EXPECT_EQ (listing.getFoldersKnown(), 3);
    EXPECT_EQ (listing.getSearchProgress(), 1.0);
}

TEST (ExplorerSearch, ANewSearchShowsOnlyItsOwnResults)
{
    Tree t;
    // Each of the 40 folders holds one file for either search. File::create also makes the folder
    // it goes in.
    for (int folder = 0; folder < 40; ++folder)
        for (auto* name : { "kick", "snare" })
            ASSERT_TRUE (t.root.getChildFile ("f" + juce::String (folder)).getChildFile (juce::String (name) + juce::String (folder) + ".wav").create().wasOk());

    explorer::Listing listing;
    listing.startSearch (t.root, "kick");
    // Gives the first search a moment to get under way without waiting for its end, so the second
    // one starts while results for "kick" may be on their way.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    listing.startSearch (t.root, "snare");
    ASSERT_TRUE (waitFor ([&] { return ! listing.isSearching(); }));
    // Time for leftovers of the first search to turn up; one that slipped in would raise the count
    // above 40.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (listing.getNumRows(), 40);
    EXPECT_EQ (listing.getMatches(), 40);
    for (int r = 0; r < listing.getNumRows(); ++r)
        EXPECT_TRUE (listing.getRow (r)->shownName().startsWith ("snare")) << listing.getRow (r)->shownName();
    // Merged in batches, the rows are still in name order (natural: snare2 before snare10).
    for (int r = 1; r < listing.getNumRows(); ++r)
        EXPECT_TRUE (explorer::goesBefore (explorer::nameColumn, true, *listing.getRow (r - 1), *listing.getRow (r)));
    EXPECT_FALSE (listing.reachedCap());
}

// A lossy file has no bit depth, whatever its decoder hands out; a PCM file
// has the depth it was written with. The MP3 is one an outside encoder made.
TEST (ExplorerBitDepth, ALossyFileShowsNoneAndAPcmFileItsOwn)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The manager takes ownership of the format; false means it is not made the default.
    formats.registerFormat (new platform::Mpg123AudioFormat(), false);
    const auto mp3 = juce::File (TOLVA_PLATFORM_FIXTURES).getChildFile ("sine440-mono-44k.mp3");
    ASSERT_TRUE (mp3.existsAsFile()) << mp3.getFullPathName();
    std::unique_ptr<juce::AudioFormatReader> lossy (formats.createReaderFor (mp3));
    ASSERT_NE (lossy, nullptr);
    EXPECT_EQ (explorer::bitDepthOf (mp3, *lossy), 0) << "its decoder gives " << (int) lossy->bitsPerSample << " bits";

    // Removes its file when the test ends.
    juce::TemporaryFile wav (".wav");
    {
        // The block ends the writer's life before the file is read, because the WAV writer
        // completes the header when it is destroyed. The writer owns the stream and closes it
        // then.
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (wav.getFile()), 48000.0, 1, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        // Ten milliseconds of silence will do, as the depth is a property of the format and not of
        // the samples.
        juce::AudioBuffer<float> silence (1, 480);
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, 480);
    }
    std::unique_ptr<juce::AudioFormatReader> pcm (formats.createReaderFor (wav.getFile()));
    ASSERT_NE (pcm, nullptr);
    EXPECT_EQ (explorer::bitDepthOf (wav.getFile(), *pcm), 24);
}
