// The media explorer's window over a made folder tree: where it opens and its
// history, the places and their settings, the table's eight columns sorted
// both ways, the search and its status line, the "My Computer" filter, the
// preview heard through a device without hardware, and pictures of the window.

#include "ui/panels/explorer/MediaExplorerViews.h"

#include "settings/Settings.h"
#include "ui/kit/ThemeLookAndFeel.h"

#include "tests/media/ExplorerTesting.h"
#include "tests/support/Measure.h"
#include "tests/ui/kit/KitTesting.h"

#include <gtest/gtest.h>

using explorertest::waitFor;

namespace
{
class MediaExplorerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        ASSERT_TRUE (devices.error.isEmpty()) << devices.error;
    }

    void TearDown() override
    {
        window.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    MediaExplorer& open()
    {
        window = std::make_unique<MediaExplorerWindow> (devices);
        window->setVisible (true);
        settle (window->getExplorer());
        return window->getExplorer();
    }

    /** A folder's rows come from the info thread: waits for them. */
    static void settle (MediaExplorer& x)
    {
        EXPECT_TRUE (waitFor ([&] { return ! x.getListing().isListing(); }));
    }

    static juce::StringArray rows (MediaExplorer& x)
    {
        juce::StringArray names;
        for (int r = 0; r < x.getNumRows(); ++r)
            names.add (x.getListing().getRow (r)->shownName());
        return names;
    }

    /** Sorts as a click on a column's header does: the header takes the
        column and direction, and the table hears of it a message later; waits
        (a generous while) for the rows the sort should give. */
    static void sortByHeader (MediaExplorer& x, int column, bool forwards, const juce::StringArray& expected)
    {
        x.getTable().getHeader().setSortColumnId (column, forwards);
        waitFor ([&] { return rows (x) == expected; }, 10000);
    }

    static bool detailsKnown (MediaExplorer& x)
    {
        for (int r = 0; r < x.getNumRows(); ++r)
            if (! x.isFolderRow (r) && x.lengthOfRow (r) < 0.0)
                return false;
        return true;
    }

    static void snapshot (juce::Component& c, const juce::String& name)
    {
        auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        juce::File dir (TOLVA_SNAPSHOT_DIR);
        dir.createDirectory();
        auto file = dir.getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    Theme::LookAndFeel look;
    kittest::ScopedSettings store;
    explorertest::Tree tree;
    explorertest::NullDevices devices;
    std::unique_ptr<MediaExplorerWindow> window;
};
} // namespace

TEST_F (MediaExplorerTest, OpensWhereItWasAndKeepsItsHistory)
{
    const auto a = tree.folder ("A"), b = tree.folder ("A/B"), c = tree.folder ("A/B/C"), d = tree.folder ("D");
    store.set ("mediaExplorer.places", a.getFullPathName() + "\n  \n" + d.getFullPathName());

    auto& x = open();
    EXPECT_TRUE (window->isAlwaysOnTop());
    // No folder remembered: the first place, with no history.
    EXPECT_EQ (x.getCurrentFolder(), a);
    EXPECT_EQ (x.getPlaces(), juce::StringArray (a.getFullPathName(), d.getFullPathName()));
    EXPECT_FALSE (x.getBackButton().isEnabled());
    EXPECT_FALSE (x.getForwardButton().isEnabled());

    x.setFolder (b, true);
    x.setFolder (c, true);
    x.goBack();
    x.goBack();
    EXPECT_EQ (x.getCurrentFolder(), a);
    EXPECT_EQ (x.getForwardStack(), juce::Array<juce::File> ({ c, b }));
    EXPECT_TRUE (x.getForwardButton().isEnabled());
    EXPECT_TRUE (x.navigateHistory (true));
    EXPECT_EQ (x.getCurrentFolder(), b);
    x.setFolder (d, true);
    EXPECT_TRUE (x.getForwardStack().isEmpty());
    EXPECT_EQ (x.getBackStack(), juce::Array<juce::File> ({ a, b }));
    EXPECT_EQ (settings::getString ("mediaExplorer.folder", {}), d.getFullPathName());

    // Nothing that isn't a folder is shown; a typed name that isn't there puts the location back.
    x.setFolder (tree.root.getChildFile ("gone"), true);
    EXPECT_EQ (x.getCurrentFolder(), d);
    x.getPathBox().setText ("/no/such/place");
    x.openTypedPath();
    EXPECT_EQ (x.getPathBox().getText(), d.getFullPathName());

    // Up selects the folder that was left.
    x.setFolder (c, true);
    x.goUp();
    settle (x);
    EXPECT_EQ (x.getCurrentFolder(), b);
    ASSERT_GE (x.getSelectedRow(), 0);
    EXPECT_EQ (x.fileForRow (x.getSelectedRow()), c);

    // Up from the root of the file system: "My Computer", where Up does nothing.
    x.setFolder (juce::File ("/"), true);
    x.goUp();
    EXPECT_TRUE (x.isShowingComputer());
    EXPECT_EQ (x.getPathBox().getText(), "My Computer");
    EXPECT_FALSE (x.getUpButton().isEnabled());
    x.goUp();
    EXPECT_TRUE (x.isShowingComputer());
    EXPECT_EQ (settings::getString ("mediaExplorer.folder", {}), "::computer");
    x.goBack();
    EXPECT_EQ (x.getCurrentFolder(), juce::File ("/"));

    x.getPathBox().setText ("  tHiS pC ");
    x.openTypedPath();
    EXPECT_TRUE (x.isShowingComputer());

    // The window's centre is the explorer's; a point beyond its corner isn't.
    window->toFront (true);
    const auto bounds = window->getScreenBounds();
    EXPECT_TRUE (waitFor ([&] { return x.containsScreenPoint (bounds.getCentre()); }, 5000));
    EXPECT_FALSE (x.containsScreenPoint (bounds.getBottomRight() + juce::Point<int> (40, 40)));

    // Closing hides the window and keeps everything; a new explorer opens in "My Computer".
    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    EXPECT_FALSE (x.containsScreenPoint (bounds.getCentre()));
    window.reset();
    EXPECT_TRUE (open().isShowingComputer());
}

TEST_F (MediaExplorerTest, PlacesAreAddedOnceRemovedAndRemembered)
{
    const auto a = tree.folder ("Loops"), b = tree.folder ("Hits");
    store.set ("mediaExplorer.places", a.getFullPathName());
    auto& x = open();

    x.addPlace (b);
    x.addPlace (b);
    x.addPlace (tree.root.getChildFile ("not there"));
    EXPECT_EQ (settings::getString ("mediaExplorer.places", {}), a.getFullPathName() + "\n" + b.getFullPathName());

    auto labels = [&]
    {
        juce::StringArray l;
        for (const auto& item : x.getPlacesList().getItems())
            if (item.kind != MediaExplorer::Places::Item::drive)
                l.add (item.label);
        return l.joinIntoString ("|");
    };
    EXPECT_EQ (labels(), "My Computer|YOUR FOLDERS|Loops|Hits|Add folder...|DISK DRIVES");

    // A click on a place goes there (with history); on "My Computer" there.
    const auto& items = x.getPlacesList().getItems();
    const int hits = 3;
    ASSERT_EQ (items[(size_t) hits].file, b);
    x.getPlacesList().clickRow (hits, false);
    EXPECT_EQ (x.getCurrentFolder(), b);
    x.getPlacesList().clickRow (0, false);
    EXPECT_TRUE (x.isShowingComputer());
    // Rows stack from y 6: a heading is 30 px high, the others 28; headings never hit.
    EXPECT_EQ (x.getPlacesList().rowBounds (2).getY(), 6 + 28 + 30);
    EXPECT_EQ (x.getPlacesList().rowAt ({ 20, 6 + 28 + 10 }), -1);
    EXPECT_EQ (x.getPlacesList().rowAt ({ 20, 6 + 28 + 30 + 5 }), 2);

    x.removePlace (0);
    x.removePlace (0);
    x.removePlace (5);
    EXPECT_EQ (labels(), "My Computer|YOUR FOLDERS|Add folder...|DISK DRIVES");
    EXPECT_EQ (settings::getString ("mediaExplorer.places", "unset"), "");
}

TEST_F (MediaExplorerTest, TheTableListsDetailsAndSortsByEveryColumn)
{
    tree.folder ("Sub");
    tree.folder (".hidden");
    tree.wav ("take 2.wav", 1.0, 44100.0, 1, 16);
    tree.wav ("Take 10.wav", 0.5, 48000.0, 2, 24);
    tree.text ("empty.wav", "");
    tree.text ("damaged.wav", "RIFF1234WAVEnothing");
    tree.text ("notes.txt");
    store.set ("mediaExplorer.folder", tree.root.getFullPathName());
    auto& x = open();
    ASSERT_EQ (x.getCurrentFolder(), tree.root);
    EXPECT_EQ (rows (x), juce::StringArray ({ "Sub", "damaged.wav", "empty.wav", "take 2.wav", "Take 10.wav" }));
    ASSERT_TRUE (waitFor ([&] { return detailsKnown (x); }));

    auto& table = x.getTable();
    auto line = [&] (int row)
    {
        juce::StringArray cells;
        for (int column = explorer::nameColumn; column <= explorer::bitsColumn; ++column)
            if (column != explorer::modifiedColumn && column != explorer::sizeColumn)
                cells.add (table.cellText (row, column));
        return cells.joinIntoString (",");
    };
    EXPECT_EQ (line (0), "Sub,folder,,,,");
    EXPECT_EQ (line (1), "damaged.wav,wav,0:00.000,,,");
    EXPECT_EQ (line (2), "empty.wav,wav,0:00.000,,,");
    EXPECT_EQ (line (3), "take 2.wav,wav,0:01.000,44.1 k,1,16");
    EXPECT_EQ (line (4), "Take 10.wav,wav,0:00.500,48 k,2,24");
    EXPECT_EQ (table.cellText (2, explorer::sizeColumn), "0 B");
    EXPECT_EQ (table.cellText (0, explorer::sizeColumn), "");
    EXPECT_TRUE (table.cellText (3, explorer::modifiedColumn).contains ("  "));

    // Folders first in both directions; ties fall back to the names.
    struct Case { int column; const char* files; };
    const Case cases[] = {
        { explorer::nameColumn,     "damaged.wav|empty.wav|take 2.wav|Take 10.wav" },
        { explorer::sizeColumn,     "empty.wav|damaged.wav|take 2.wav|Take 10.wav" },  // 0, 19, 44 + 44100 x 2, 44 + 24000 x 6 bytes
        { explorer::typeColumn,     "damaged.wav|empty.wav|take 2.wav|Take 10.wav" },
        { explorer::lengthColumn,   "damaged.wav|empty.wav|Take 10.wav|take 2.wav" },
        { explorer::rateColumn,     "damaged.wav|empty.wav|take 2.wav|Take 10.wav" },
        { explorer::channelsColumn, "damaged.wav|empty.wav|take 2.wav|Take 10.wav" },
        { explorer::bitsColumn,     "damaged.wav|empty.wav|take 2.wav|Take 10.wav" },
    };
    x.selectRow (4);
    x.setAutoPlay (false);
    for (const auto& c : cases)
        for (bool forwards : { true, false })
        {
            SCOPED_TRACE (juce::String (c.column) + (forwards ? " forwards" : " backwards"));
            auto files = juce::StringArray::fromTokens (c.files, "|", {});
            if (! forwards)
            {
                juce::StringArray reversed;
                for (int i = files.size(); --i >= 0;)
                    reversed.add (files[i]);
                files = reversed;
            }
            files.insert (0, "Sub");
            sortByHeader (x, c.column, forwards, files);
            EXPECT_EQ (rows (x), files);
            // The selected file stays selected.
            EXPECT_EQ (x.fileForRow (x.getSelectedRow()).getFileName(), "Take 10.wav");
        }

    // The modification time sorts too: the oldest first.
    tree.root.getChildFile ("take 2.wav").setLastModificationTime (juce::Time (2001, 0, 1, 0, 0));
    tree.root.getChildFile ("damaged.wav").setLastModificationTime (juce::Time (2002, 0, 1, 0, 0));
    tree.root.getChildFile ("empty.wav").setLastModificationTime (juce::Time (2003, 0, 1, 0, 0));
    tree.root.getChildFile ("Take 10.wav").setLastModificationTime (juce::Time (2004, 0, 1, 0, 0));
    x.setFolder (tree.root, false);
    settle (x);
    const juce::StringArray byAge { "Sub", "take 2.wav", "damaged.wav", "empty.wav", "Take 10.wav" };
    sortByHeader (x, explorer::modifiedColumn, true, byAge);
    EXPECT_EQ (rows (x), byAge);
    sortByHeader (x, explorer::nameColumn, true, { "Sub", "damaged.wav", "empty.wav", "take 2.wav", "Take 10.wav" });

    // A file row drags its path; a folder row starts no drag; a double click opens a folder.
    EXPECT_EQ (x.dragDescriptionForRow (4).toString(), "tolva-file:" + tree.root.getChildFile ("Take 10.wav").getFullPathName());
    EXPECT_TRUE (x.dragDescriptionForRow (0).isVoid());
    juce::File put;
    x.openRow (4);      // nothing without the hook
    x.onPutOnTracks = [&] (const juce::File& f) { put = f; };
    x.openRow (4);
    EXPECT_EQ (put.getFileName(), "Take 10.wav");
    x.openRow (0);
    EXPECT_EQ (x.getCurrentFolder(), tree.root.getChildFile ("Sub"));
    x.goBack();
    settle (x);

    // The information box describes the selected row.
    x.selectRow (3);
    EXPECT_TRUE (x.getInfoText().contains ("Sample rate  44100 Hz")) << x.getInfoText();
    x.selectRow (0);
    EXPECT_EQ (x.getInfoText(), "Sub\nFolder\n" + tree.root.getChildFile ("Sub").getFullPathName());

    ASSERT_TRUE (waitFor ([&] { return detailsKnown (x); }));
    window->setSize (1100, 700);
    snapshot (*window, "media-explorer-folder");
}

TEST_F (MediaExplorerTest, SearchFindsBelowTheFolderAndSaysWhatItFound)
{
    tree.wav ("Drums/Deep/Kick in the room.wav", 0.2);
    tree.wav ("room tone.wav", 0.3);
    tree.wav ("Tone/other.wav", 0.1);
    tree.folder ("Room mics/Empty");
    tree.text ("room notes.txt");
    store.set ("mediaExplorer.folder", tree.root.getFullPathName());
    auto& x = open();

    x.setSearchText ("room");
    EXPECT_TRUE (x.isSearchMode());
    ASSERT_TRUE (waitFor ([&] { return ! x.getListing().isSearching() && x.getNumRows() == 3; }));
    juce::StringArray found;
    for (int r = 0; r < x.getNumRows(); ++r)
        found.add (x.fileForRow (r).getFileName() + "@" + x.subTextOfRow (r));
    EXPECT_EQ (found.joinIntoString ("|"), "Room mics@|Kick in the room.wav@Drums/Deep|room tone.wav@");
    // The root, Drums, Tone, Room mics, Deep and Empty: five subfolders.
    EXPECT_EQ (x.searchStatusText(), "3 matches for \"room\" in " + tree.root.getFileName() + " and 5 subfolders");
    EXPECT_EQ (x.searchProgress(), 1.0);
    ASSERT_TRUE (waitFor ([&] { return detailsKnown (x); }));
    EXPECT_NEAR (x.lengthOfRow (1), 0.2, 1e-3);
    window->setSize (1100, 700);
    snapshot (*window, "media-explorer-search");

    // (The search's rows come from its thread a message later, which a
    // loaded machine can put off.)
    x.setSearchText ("\"room tone\"");
    ASSERT_TRUE (waitFor ([&] { return ! x.getListing().isSearching() && x.getNumRows() == 1; })) << x.searchStatusText();
    EXPECT_EQ (rows (x), juce::StringArray ({ "room tone.wav" }));
    EXPECT_TRUE (x.searchStatusText().startsWith ("1 match for "));

    // The same text again while its results show does nothing; clearing lists the folder again.
    x.setSearchText ("\"room tone\"");
    EXPECT_EQ (rows (x), juce::StringArray ({ "room tone.wav" }));
    x.setSearchText ({});
    EXPECT_FALSE (x.isSearchMode());
    settle (x);
    EXPECT_EQ (rows (x), juce::StringArray ({ "Drums", "Room mics", "Tone", "room tone.wav" }));

    // Typed text waits 280 ms before it searches; a folder change ends the search.
    x.getSearchBox().setText ("other", true);
    EXPECT_FALSE (x.isSearchMode());
    ASSERT_TRUE (waitFor ([&] { return x.isSearchMode() && ! x.getListing().isSearching(); }));
    x.setFolder (tree.root.getChildFile ("Tone"), true);
    EXPECT_FALSE (x.isSearchMode());
    EXPECT_EQ (x.getTable().getY(), 46) << "the search strip went with the search";
    EXPECT_EQ (x.getSearchBox().getText(), "");

    // In "My Computer" the text only filters by the names shown.
    x.goToComputer();
    const int all = x.getNumRows();
    ASSERT_GT (all, 0);
    const auto first = x.getListing().getRow (0)->shownName();
    x.setSearchText (first);
    EXPECT_FALSE (x.isSearchMode());
    EXPECT_GE (x.getNumRows(), 1);
    for (int r = 0; r < x.getNumRows(); ++r)
        EXPECT_TRUE (x.getListing().getRow (r)->shownName().containsIgnoreCase (first));
    x.setSearchText ("no name holds this 0x7f3e");
    EXPECT_EQ (x.getNumRows(), 0);
    x.setSearchText ({});
    EXPECT_EQ (x.getNumRows(), all);
    snapshot (*window, "media-explorer-computer");
}

TEST_F (MediaExplorerTest, SelectingAFilePlaysItAndStopPlaybackStopsIt)
{
    tree.wav ("a low.wav", 4.0, 44100.0, 1, 16, 220.0, 0.5f);
    tree.wav ("b high.wav", 4.0, 44100.0, 1, 16, 1760.0, 0.5f);
    store.set ("mediaExplorer.folder", tree.root.getFullPathName());
    auto& x = open();
    int starts = 0;
    x.onPlaybackStarting = [&] { ++starts; };

    ASSERT_EQ (x.getNumRows(), 2);
    x.selectRow (0);
    EXPECT_TRUE (x.isPlaying());
    EXPECT_EQ (starts, 1);
    auto heard = devices.listenForSound (8192);
    EXPECT_NEAR (measure::peakFrequency (heard, 44100.0, 1), 220.0, 8.0);
    EXPECT_NEAR (measure::rms (heard, 1), 0.5 / std::sqrt (2.0), 0.01);

    x.selectRow (1);
    EXPECT_EQ (starts, 2);
    heard = devices.listenForSound (8192);
    EXPECT_NEAR (measure::peakFrequency (heard, 44100.0, 0), 1760.0, 8.0);
    EXPECT_TRUE (x.isPlayingFile (tree.root.getChildFile ("b high.wav")));
    window->setSize (1100, 700);
    ASSERT_TRUE (waitFor ([&] { return x.getThumbnail().isFullyLoaded() && detailsKnown (x); }));
    snapshot (*window, "media-explorer-playing");

    x.stopPlayback();
    EXPECT_FALSE (x.isPlaying());
    devices.listen (1024);
    EXPECT_LT (measure::peak (devices.listen (8192)), 1e-6f);

    // Selected again after a stop, the loaded file plays again.
    x.getTable().deselectAllRows();
    x.selectRow (1);
    EXPECT_TRUE (x.isPlayingFile (tree.root.getChildFile ("b high.wav")));
    EXPECT_EQ (starts, 3);
    x.stopPlayback();

    // Space plays again; a drag from the table stops it and rewinds.
    x.togglePlay();
    EXPECT_TRUE (x.isPlaying());
    x.dragOperationStarted (juce::DragAndDropTarget::SourceDetails (juce::var ("tolva-file:x"), nullptr, {}));
    EXPECT_FALSE (x.isPlaying());
    EXPECT_EQ (x.getPlayer().getPosition(), 0.0);

    // Volume and loop are remembered.
    x.setVolumeDb (-12.0f);
    x.setLoopPreview (true);
    EXPECT_EQ (settings::getDouble ("mediaExplorer.volume", 0.0), -12.0);
    EXPECT_TRUE (settings::getBool ("mediaExplorer.loop", false));
    window.reset();
    auto& again = open();
    EXPECT_EQ (again.getPlayer().getVolumeDb(), -12.0f);
    EXPECT_TRUE (again.getPlayer().isLooping());
}

TEST_F (MediaExplorerTest, TheStatusLineCountsTheSubfoldersAndSaysWhereItStopped)
{
    tree.wav ("flat/a room.wav", 0.1);
    tree.wav ("one/sub/b room.wav", 0.1);
    const auto many = tree.folder ("many");
    for (int i = 0; i < explorer::Listing::searchCap + 1; ++i)
        ASSERT_TRUE (many.getChildFile ("room " + juce::String (i) + ".wav").create().wasOk());
    auto& x = open();

    struct Case { const char* folder; int rows; const char* line; };
    const Case cases[] = {
        { "flat", 1, "1 match for \"room\" in flat and 0 subfolders" },
        { "one", 1, "1 match for \"room\" in one and 1 subfolder" },
        { "many", explorer::Listing::searchCap, "20000 matches for \"room\" in many and 0 subfolders  (stopped at 20,000)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.folder);
        x.setFolder (tree.root.getChildFile (c.folder), true);
        x.setSearchText ("room");
        ASSERT_TRUE (waitFor ([&] { return ! x.getListing().isSearching() && x.getNumRows() == x.getListing().getMatches(); }));
        EXPECT_EQ (x.getNumRows(), c.rows);
        EXPECT_EQ (x.searchStatusText(), c.line);
    }
    // Escape: the search ends and the folder's own listing comes back.
    x.getSearchBox().setText ("room", false);
    x.getSearchBox().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));     // answered a message later
    EXPECT_TRUE (waitFor ([&] { return ! x.isSearchMode(); }));
    settle (x);
    EXPECT_EQ (x.getNumRows(), explorer::Listing::searchCap + 1);
}
