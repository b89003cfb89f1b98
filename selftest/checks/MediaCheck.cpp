/*
 * Drives a real media explorer window through one long scripted session over a small folder tree
 * written for it, and checks what the explorer reports after each step. The steps build on each
 * other: folder, rows, selection and history left by one are the starting point of the next, so
 * they can't be reordered freely. Listing, searching and length reading happen in the background,
 * so the helpers first wait for the state and the check then reads it. Their results are ignored,
 * so a wait that times out shows as a failed check. The tree and the stored settings are the
 * shared state.
 */
#include "selftest/checks/MediaCheck.h"

#include "engine/model/Engine.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/SelfTestWaiting.h"
#include "selftest/feature/CheckPictures.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/KeptSettings.h"
#include "selftest/feature/TestAudioFiles.h"
#include "selftest/feature/UiDriving.h"
#include "settings/Settings.h"
#include "ui/panels/BrowserPanel.h"
#include "ui/panels/explorer/MediaExplorer.h"

#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace FeatureTests
{
namespace
{
// The stored settings that the run disturbs through setFolder, addPlace and setAutoPlay. They have
// to be the same keys the explorer uses, since KeptSettings is given these names and nothing else.
constexpr const char* folderKey = "mediaExplorer.folder";
constexpr const char* placesKey = "mediaExplorer.places";
constexpr const char* autoPlayKey = "mediaExplorer.autoPlay";

// The explorer lists a folder on its info thread and its search runs on a
// thread of its own: every wait below is for the state itself, bounded
// generously, so a loaded machine only makes the run slower.
constexpr int listingLimitMs = 10000;
constexpr int lengthsLimitMs = 10000;
constexpr int searchLimitMs = 20000;

bool waitForListing (MediaExplorer& x)
{
    return SelfTest::waitInSteps ([&x] { return ! x.getListing().isListing(); }, listingLimitMs, 20);
}

bool waitForSearch (MediaExplorer& x)
{
    return SelfTest::waitInSteps ([&x] { return ! x.getListing().isSearching(); }, searchLimitMs, 20);
}

// A negative length means the row's file has not been read yet. Capturing the list by value copies
// only a view of it; the numbers stay alive in the caller's full expression, which lasts until
// this wait returns.
bool waitForLengths (MediaExplorer& x, std::initializer_list<int> rows)
{
    return SelfTest::waitInSteps ([&x, rows]
    {
        for (int r : rows)
            if (x.lengthOfRow (r) < 0.0)
                return false;
        return true;
    }, lengthsLimitMs, 20);
}

// Works for both directions: with true it waits for a start, with false for a stop.
bool waitForPlaying (MediaExplorer& x, bool playing)
{
    return SelfTest::waitInSteps ([&x, playing] { return x.isPlaying() == playing; }, 2000, 20);
}

// A finished search's last finds are merged into the rows in short turns of
// the message loop: the rows count once their number has held for 200 ms.
void settleRows (MediaExplorer& x)
{
    // No list has -1 rows, so the first turn can't count as steady. With 2 rows throughout, steady
    // goes 0, 1, 2 and the loop ends after 300 ms; a changed count puts it back to 0. Rows that
    // never hold still end the loop after 5 s.
    int last = -1, steady = 0;
    for (int waited = 0; waited < 5000 && steady < 2; waited += 100)
    {
        pump (100);
        const int now = x.getNumRows();
        steady = now == last ? steady + 1 : 0;
        last = now;
    }
}

void openAndList (MediaExplorer& x, const juce::File& folder)
{
    x.setFolder (folder, true);
    waitForListing (x);
}

// The order matters: settleRows alone could take a pause in the middle of a running search for its
// end.
void search (MediaExplorer& x, const juce::String& text)
{
    x.setSearchText (text);
    waitForSearch (x);
    settleRows (x);
}

juce::File playedFile (MediaExplorer& x)
{
    return x.getPlayer().getLoadedFile();
}

// Pictures are for looking at and decide nothing: a file that can't be opened leaves no picture
// and no failed check. The old file goes first because a JUCE output stream appends to an existing
// one.
void snapshot (juce::Component& c, const juce::String& name)
{
    const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    const auto file = FeatureTests::pictureFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file, 16384);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

// Name and folder in one string, so that a single comparison covers both. A find in the searched
// folder itself has an empty second part, as in "Room tone.wav@".
juce::String rowText (MediaExplorer& x, int row)
{
    return x.fileForRow (row).getFileName() + "@" + x.subTextOfRow (row);
}

bool holdsPlace (MediaExplorer& x, const juce::File& folder)
{
    return x.getPlaces().contains (folder.getFullPathName());
}

// The test tree; the long folder and the snare come and go during the run.
bool makeTree (const juce::File& t)
{
    // Leftovers of a broken run would change the row counts, which the checks compare exactly.
    t.deleteRecursively();
    const bool made = t.getChildFile ("Drums/Deep").createDirectory();
    writeDecayingSinesWav (t.getChildFile ("Room tone.wav"), 2.0, 48000.0, 2);
    writeDecayingSinesWav (t.getChildFile ("Door slam.wav"), 1.0, 44100.0, 1);
    // Here to be left out: the top folder has four entries but must list three rows, Drums and the
    // two sounds.
    t.getChildFile ("notes.txt").replaceWithText ("not a sound", false, false, "\r\n");
    writeDecayingSinesWav (t.getChildFile ("Drums/Deep/Kick in the room.wav"), 0.5, 48000.0, 1);
    return made && t.getChildFile ("Room tone.wav").existsAsFile() && t.getChildFile ("Door slam.wav").existsAsFile()
        && t.getChildFile ("Drums/Deep/Kick in the room.wav").existsAsFile();
}

void makeLongFolder (const juce::File& t)
{
    // Thirty files, Take 00 to Take 29, so that the last row's index lies far beyond the small
    // folder's list. The snare brings Drums/Deep to the two rows that the check expects.
    const auto longFolder = t.getChildFile ("Long folder");
    longFolder.createDirectory();
    for (int i = 0; i < 30; ++i)
        writeDecayingSinesWav (longFolder.getChildFile ("Take " + juce::String (i).paddedLeft ('0', 2) + ".wav"), 0.05, 48000.0, 1);
    writeDecayingSinesWav (t.getChildFile ("Drums/Deep/Snare.wav"), 0.05, 48000.0, 1);
}
} // namespace

bool mediaExplorer (engine::Engine& engine)
{
    bool pass = true;
    const auto t = temporaryFolder().getChildFile ("tolva media explorer test");
    const auto drums = t.getChildFile ("Drums");
    const auto longFolder = t.getChildFile ("Long folder");
    // Made before the window and so destroyed after it, on the early return as well: the explorer
    // is gone by the time the old settings matter again.
    const KeptSettings kept { folderKey, placesKey, autoPlayKey };

    if (! makeTree (t))
    {
        SelfTest::printLine ("FAIL: test file");
        t.deleteRecursively();
        return false;
    }

    auto& devices = engine.getDeviceManager().deviceManager;
    // Held by pointer because the run later destroys this window and makes another; x points into
    // it and has to be fetched again then.
    auto window = std::make_unique<MediaExplorerWindow> (devices);
    window->setVisible (true);
    auto* x = &window->getExplorer();
    // A click plays a file only with auto-play on, which a user may have turned off.
    x->setAutoPlay (true);
    waitForListing (*x);
    check (pass, "media explorer: its window is always on top", window->isAlwaysOnTop());

    // 2-3. The folder and its lengths.
    openAndList (*x, t);
    check (pass, "...lists the folder first, then the sound files by name, no other files",
           x->getNumRows() == 3 && x->isFolderRow (0) && x->fileForRow (1).getFileName() == "Door slam.wav"
               && x->fileForRow (2).getFileName() == "Room tone.wav",
           juce::String (x->getNumRows()));
    // Row 0 is the folder and has no sound length to wait for.
    waitForLengths (*x, { 1, 2 });
    check (pass, "...reads each file's length in the background",
           std::abs (x->lengthOfRow (1) - 1.0) <= 0.01 && std::abs (x->lengthOfRow (2) - 2.0) <= 0.01,
           juce::String (x->lengthOfRow (1), 3) + " / " + juce::String (x->lengthOfRow (2), 3));

    // 4-5. A row selected far down a long folder, then a small folder and a search.
    makeLongFolder (t);
    openAndList (*x, longFolder);
    // Selects row 29, which the next list of 2 rows doesn't have. The explorer must drop or adjust
    // the selection while its rows are replaced.
    x->selectRow (x->getNumRows() - 1);
    openAndList (*x, t.getChildFile ("Drums/Deep"));
    check (pass, "...opening a small folder with a row selected far down a long one", x->getNumRows() == 2,
           juce::String (x->getNumRows()));

    openAndList (*x, longFolder);
    x->selectRow (x->getNumRows() - 1);
    search (*x, "kick");
    // No Take file has "kick" in its name, so the list shrinks from 30 rows while row 29 is
    // selected.
    check (pass, "...and starting a search with one selected", x->getNumRows() <= 1,
           juce::String (x->getNumRows()) + " " + x->fileForRow (0).getFileName());
    x->setSearchText ({});
    // The selected rows were also played. The player is stopped before the files go, since Windows
    // refuses to delete a file that is in use.
    x->stopPlayback();
    longFolder.deleteRecursively();
    // Without the long folder and the snare the tree is back to its first state; the later checks
    // count 3 rows at the top and one match for "kick" or two for "room".
    t.getChildFile ("Drums/Deep/Snare.wav").deleteFile();
    openAndList (*x, t);

    // 6-9. The search.
    search (*x, "room");
    // Collected first and then looked up, so the check doesn't depend on the order in which the
    // search finds files.
    juce::StringArray texts;
    for (int r = 0; r < x->getNumRows(); ++r)
        texts.add (rowText (*x, r));
    const auto kickText = "Kick in the room.wav@" + juce::String ("Drums") + juce::File::getSeparatorString() + "Deep";
    check (pass, "...search looks in every subfolder (with a progress bar while it runs)",
           ! x->getListing().isSearching() && x->searchProgress() == 1.0 && x->getNumRows() == 2
               && texts.contains ("Room tone.wav@") && texts.contains (kickText),
           texts.joinIntoString (", "));
    waitForLengths (*x, { 0 });
    check (pass, "...found files get their length too", x->lengthOfRow (0) > 0.0 && x->lengthOfRow (1) > 0.0);

    search (*x, "room tone");
    check (pass, "...every word must be in the name",
           x->getNumRows() == 1 && x->fileForRow (0).getFileName() == "Room tone.wav");

    x->setSearchText ({});
    waitForListing (*x);
    check (pass, "...clearing the search shows the folder again", x->getNumRows() == 3 && x->isFolderRow (0));

    // 10-12. The mini player.
    x->selectRow (1);
    // The wait has to notice the start while Door slam.wav, which lasts 1 s, is still sounding.
    waitForPlaying (*x, true);
    check (pass, "...one click on a file plays it in the mini player",
           x->isPlaying() && playedFile (*x).getFileName() == "Door slam.wav");
    x->selectRow (2);
    // Waiting for isPlaying alone could end at once, with the first file still playing; the loaded
    // file's name tells the two apart.
    SelfTest::waitInSteps ([x] { return x->isPlaying() && playedFile (*x).getFileName() == "Room tone.wav"; }, 2000, 20);
    check (pass, "...another file: that one plays", x->isPlaying() && playedFile (*x).getFileName() == "Room tone.wav");
    x->stopPlayback();
    waitForPlaying (*x, false);
    check (pass, "...Stop", ! x->isPlaying());

    // 13. A drag read the way Tracks and the Sequencer read a drop.
    const juce::DragAndDropTarget::SourceDetails fileDrag (x->dragDescriptionForRow (2), x, {});
    // A folder row must give a void description, so that a drop target finds nothing to take.
    const auto folderDrag = x->dragDescriptionForRow (0);
    check (pass, "...dragging a file: Tracks and the Sequencer read it",
           BrowserPanel::fileFromDragDescription (fileDrag) == t.getChildFile ("Room tone.wav") && folderDrag.isVoid());

    // 14-15. Double-clicks.
    juce::File putOnTracks;
    // Captures a local by reference. That holds because the explorer with this callback is
    // destroyed before the function returns.
    x->onPutOnTracks = [&putOnTracks] (const juce::File& f) { putOnTracks = f; };
    x->openRow (1);
    check (pass, "...double-click a file: put on Tracks", putOnTracks == t.getChildFile ("Door slam.wav"));
    x->openRow (0);
    waitForListing (*x);
    // The one row is Deep, the only thing inside Drums.
    check (pass, "...double-click a folder opens it", x->getCurrentFolder() == drums && x->getNumRows() == 1);

    // 16-17. History.
    x->goBack();
    // Read straight after each step, without a wait: the current folder must change at once, even
    // though its rows come later. The path is Drums, back to the top, forward to Drums, up to the
    // top.
    const auto afterBack = x->getCurrentFolder();
    x->goForward();
    const auto afterForward = x->getCurrentFolder();
    x->goUp();
    const auto afterUp = x->getCurrentFolder();
    check (pass, "...Back, Forward, Up", afterBack == t && afterForward == drums && afterUp == t);

    // Row 0 is Drums only once the top folder's listing is in, so opening it has to wait.
    waitForListing (*x);
    x->openRow (0);
    x->navigateHistory (false);
    const auto sideBack = x->getCurrentFolder();
    x->navigateHistory (true);
    const auto sideForward = x->getCurrentFolder();
    check (pass, "...mouse side buttons: Back / Forward", sideBack == t && sideForward == drums);

    // 18. Where the mouse is.
    const auto screen = window->getScreenBounds();
    check (pass, "...the mouse over its window is noticed",
           x->containsScreenPoint (screen.getCentre()) && ! x->containsScreenPoint (screen.getBottomRight() + juce::Point<int> (40, 40)));

    // 19-21. My Computer and the drives.
    x->goUp();
    // An empty File stands for My Computer, both when setting the folder and when reading it.
    x->setFolder ({}, true);
    // A drive is recognised by being its own parent directory. An empty File would pass that test
    // too, so it is ruled out first.
    bool driveTop = false;
    for (int r = 0; r < x->getNumRows(); ++r)
        driveTop = driveTop || (x->fileForRow (r) != juce::File() && x->fileForRow (r).getParentDirectory() == x->fileForRow (r));
    check (pass, "...My Computer lists the disk drives", x->getCurrentFolder() == juce::File() && driveTop);

    juce::Array<juce::File> roots;
    juce::File::findFileSystemRoots (roots);
    // With no roots reported this is the empty File, that is, My Computer itself.
    const auto firstRoot = roots.isEmpty() ? juce::File() : roots.getFirst();
    x->setFolder (firstRoot, true);
    x->goUp();
    check (pass, "...Up from a drive: My Computer", x->getCurrentFolder() == juce::File());
    x->goBack();
    check (pass, "...and Back again", x->getCurrentFolder() == firstRoot);

    // 22. A place.
    openAndList (*x, t);
    x->addPlace (t);
    check (pass, "...a folder added on the left", holdsPlace (*x, t));

    // The pictures: a search's results with a file playing, then a long search under way.
    search (*x, "room");
    // Selecting a find plays it, so the picture shows the player at work; the pause gives it time
    // to get going.
    x->selectRow (1);
    pump (800);
    window->setSize (1100, 700);
    pump (100);
    snapshot (*x, "media_explorer.png");

    // 23. A long search over the whole disk.
    x->stopPlayback();
    x->setFolder (firstRoot, true);
    // A name that nothing should match keeps the search walking the whole disk, so it is still
    // under way after 300 ms.
    x->setSearchText ("zzqqxx no such name");
    pump (300);
    // Taken before the search is cleared, since clearing ends the state it records. The check
    // afterwards reads isSearching without a wait: stopping must take effect at once.
    const bool showedProgress = x->getListing().isSearching() && x->searchProgress() < 1.0;
    snapshot (*x, "media_searching.png");
    x->setSearchText ({});
    check (pass, "...a long search shows its progress, and stops when cleared",
           showedProgress && ! x->getListing().isSearching());

    // 24-25. What a new explorer remembers.
    openAndList (*x, t);
    // The first window is destroyed before the second is made, so what the new explorer knows can
    // only come from what was stored.
    window.reset();
    window = std::make_unique<MediaExplorerWindow> (devices);
    window->setVisible (true);
    x = &window->getExplorer();
    waitForListing (*x);
    check (pass, "...remembered: your folders and the last folder", holdsPlace (*x, t) && x->getCurrentFolder() == t);
    x->removePlace (x->getPlaces().indexOf (t.getFullPathName()));
    check (pass, "...removed from the list", ! holdsPlace (*x, t));

    x->stopPlayback();
    // The explorer goes before its folder is deleted, so that it holds none of the files open.
    window.reset();
    t.deleteRecursively();
    SelfTest::printLine (pass ? "PASS" : "FAIL");
    return pass;
}
} // namespace FeatureTests
