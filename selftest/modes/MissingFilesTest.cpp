/*
 * Builds a small project of eight audio items, a sample channel and a video link in the temporary
 * folder, then moves its media from place to place on disk and reopens the project after each
 * move. What is missing is read in two ways: from the Session, and from the Missing files window
 * when there is one. The steps form one chain, since each starts from the paths that the last save
 * wrote and from the folder where the last move left the files. Run carries the shared state,
 * namely the host, the project file and a verdict that one failed check turns false for good.
 */
#include "selftest/modes/MissingFilesTest.h"

#include "selftest/SelfTestConsole.h"

#include "session/Session.h"
#include "session/media/ProjectMedia.h"
#include "session/model/VideoLink.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionItemEdits.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionTransport.h"
#include "session/ops/SessionVideoLane.h"
#include "settings/Settings.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainDialogs.h"
#include "ui/main/ProjectLife.h"
#include "ui/panels/MissingFilesWindow.h"
#include "ui/timeline/TracksPanel.h"
#include "selftest/feature/UiDriving.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace SelfTest
{
namespace
{
// Writes a quiet stereo sine as a 24-bit WAV at 48000 Hz. A length of 2.0 s gives 96000 frames and
// 0.3 s gives 14400. The writer is destroyed on return, which completes the WAV header, so the
// file can be used as soon as the call ends.
void writeSound (const juce::File& file, double seconds)
{
    const int frames = (int) std::lround (seconds * 48000.0);
    juce::AudioBuffer<float> sound (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const auto v = (float) (0.1 * std::sin (0.05 * i));
        sound.setSample (0, i, v);
        sound.setSample (1, i, v);
    }
    // A FileOutputStream on an existing file writes after its old content, so the old file has to
    // go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 2, 24, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (sound, 0, frames);
}

// The eight items, each with settings of its own, so that every kind of
// item's source (reversed copies, stretched or looped reads) must follow its
// file when it moves.
const char* const soundNames[] { "plain", "reverse", "declick", "loop", "stretch", "tempo", "speed", "fx" };

// The fades go on every item, and the switch adds one setting by index. Index 0 falls to the
// default and keeps only the fades.
void giveSettings (SessionRecords::AudioItem& item, int index)
{
    item.fadeIn = 0.1;
    item.fadeOut = 0.2;
    switch (index)
    {
        case 1: item.reverse = true; break;
        case 2: item.declick = 2; break;
        // At 6.0 s the item is longer than its 2 s file, so it has to read the file three times
        // over.
        case 3: item.loop = true; item.length = 6.0; break;
        case 4: item.stretch = 1; item.pitch = 3.0f; break;
        case 5: item.followTempo = true; item.tempoBpm = 100.0; break;
        // Length follows speed: 2 s of sound played 1.5 times as fast lasts about 1.33 s.
        case 6: item.speed = 1.5; item.length /= 1.5; break;
        case 7: item.lowCut = 200.0f; item.highCut = 5000.0f; break;
        default: break;
    }
}

// The state of one test run, with short questions about the project now open. Session, window and
// items are looked up on each call and not stored, because a reopen can replace them.
struct Run
{
    const MissingFilesTestHost& host;
    juce::File projectFile;
    bool passed = true;

    Session& session() const { return host.life.getSession(); }
    MissingFilesWindow* window() const { return host.missingFilesWindow(); }
    bool windowShowing() const { auto* w = window(); return w != nullptr && w->isVisible(); }
    // Gives -1 when there is no window, so a check for 0 passes only if a window exists and lists
    // nothing missing.
    int windowMissing() const { auto* w = window(); return w != nullptr ? w->getContent().countMissing() : -1; }

    // A failed check doesn't stop the run; it only turns the verdict false, and the later steps
    // still print their lines.
    void check (const juce::String& label, bool ok, const juce::String& detail = {})
    {
        printLine (MainTestAids::checkLineText (label, ok, detail));
        passed = passed && ok;
    }

    int numItems() const { return (int) session().getModel().audioItems.size(); }
    // An index outside the items gives an empty File, so a check on a project that opened without
    // items fails and doesn't read past the end.
    juce::File itemFile (int i) const
    {
        const auto& items = session().getModel().audioItems;
        return juce::isPositiveAndBelow (i, (int) items.size()) ? juce::File (items[(size_t) i].file) : juce::File();
    }
    // An item is offline when the path stored in it is among the missing paths the session's audio
    // keeps. The match is by that exact path text.
    bool isOffline (int i) const
    {
        const auto& items = session().getModel().audioItems;
        return juce::isPositiveAndBelow (i, (int) items.size())
            && session().getItems().getAudio().getMissingItemFiles().count (items[(size_t) i].file) > 0;
    }
    int numOffline() const
    {
        int n = 0;
        for (int i = 0; i < numItems(); ++i)
            n += isOffline (i) ? 1 : 0;
        return n;
    }
    // Counts over the whole project, so the sample channel and the video are included, unlike
    // numOffline, which looks at audio items only.
    int numMissingGroups() const { return (int) session().getMedia().findMissingFiles().size(); }

    juce::String save() { return session().getDocument().saveToFile (projectFile); }

    // Opened again from its file, as a user would, in the background; then
    // time for the window (shown a moment after the open) and its search.
    void reopen()
    {
        host.life.openProjectAsync (projectFile, false, false);
        // Waits up to 60 times 250 ms, 15 s in all, and stops early once loading is over and the
        // session names this project file. Both are asked because the same file may already be the
        // open one.
        for (int i = 0; i < 60 && (host.life.isLoading() || session().getProjectFile() != projectFile); ++i)
            FeatureTests::pump (250);
        FeatureTests::pump (2500);
    }

    // Waits up to 4 s for the window's search to end, then 200 ms more for its results to be taken
    // in. The window is fetched again on every pass, since it may go away while messages run.
    void waitForSearch()
    {
        for (int i = 0; i < 40; ++i)
        {
            auto* w = window();
            if (w == nullptr || ! w->getContent().getFinder().isSearching())
                break;
            FeatureTests::pump (100);
        }
        FeatureTests::pump (200);
    }
};

// Draws the component at its own size into a PNG. The result is false when the file can't be
// opened or written.
bool writePng (juce::Component& c, const juce::File& file)
{
    file.deleteFile();
    const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}
} // namespace

bool missingFilesTest (const MissingFilesTestHost& host)
{
    static bool ran = false;
    if (ran)
        return false;
    ran = true;

    // 1. The test folder afresh: the project's folder with its media.
    settings::set ("media.searchFolders", juce::String());
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tolva-missing-test");
    root.deleteRecursively();
    const auto project = root.getChildFile ("Project");
    auto media = project.getChildFile ("media");
    media.createDirectory();
    for (const auto* name : soundNames)
        writeSound (media.getChildFile (juce::String (name) + ".wav"), 2.0);
    writeSound (media.getChildFile ("kick.wav"), 0.3);
    // The video link only needs a file at its path, so a line of text stands in for a film.
    media.getChildFile ("movie.mp4").replaceWithText ("not really a video", false, false, "\r\n");

    // The project file sits beside the media folder. Renaming that folder within "Project" is
    // therefore a move inside the project, and taking it up to root is a move out of it.
    Run run { host, project.getChildFile ("proj.tlv") };

    // 2. The items, a sample channel and the video in the open project.
    {
        auto& s = run.session();
        auto& audio = s.getItems().getAudio();
        for (int j = 0; j < 8; ++j)
        {
            // The second value repeats 0 to 3 while the third grows by 2.5, so items sharing a
            // second value are 10 apart. The looped item 3 goes in at 8.0 with a length of 6.0,
            // and the next one with the same second value is item 7 at 18.0.
            const int item = audio.addAudioItem (media.getChildFile (juce::String (soundNames[j]) + ".wav"), j % 4, j * 2.5 + 0.5);
            if (item >= 0)
                s.getItems().getEdits().editItem (item, {}, [j] (SessionRecords::AudioItem& a) { giveSettings (a, j); });
        }
        // Done once after all the edits, so that what plays is built from the items' final
        // settings.
        audio.rebuildAllAudioItems();
        s.getChannels().addSampleChannel (media.getChildFile ("kick.wav"), {});
        VideoLink video;
        video.file = media.getChildFile ("movie.mp4").getFullPathName();
        s.getVideoLane().setVideoLink (video);
        s.getVideoLane().refreshVideoSound();
        s.markModified();
    }
    FeatureTests::pump (1500);

    // 3. Saved with a window open, so that the interface state is in the file too.
    if (auto* main = host.mainComponent())
    {
        main->openAudioItem (0);
        FeatureTests::pump (300);
        // The panels are captured while the item's window is open and before the save, or the file
        // would lack that state.
        run.session().getWindowLayout().panels = main->captureUiState();
    }
    // An empty string from the save means success; otherwise it holds the error.
    run.check ("saved", run.save().isEmpty());

    // 4. Moved inside the project folder.
    media.moveFileTo (project.getChildFile ("Audio files"));
    media = project.getChildFile ("Audio files");
    run.reopen();
    run.check ("moved inside the project folder: all found by itself", run.numMissingGroups() == 0,
               juce::String (run.numMissingGroups()) + " missing");
    run.check ("...no window", run.window() == nullptr);
    run.check ("...the items use the new place", run.numItems() == 8 && run.itemFile (0).isAChildOf (media));
    run.check ("...nothing faded", run.numOffline() == 0);

    // 5. Moved out of it.
    run.save();
    const auto elsewhere = root.getChildFile ("Elsewhere");
    media.moveFileTo (elsewhere);
    run.reopen();
    run.check ("moved elsewhere: the Missing files window", run.windowShowing());
    run.check ("...lists the 8 audio files, the sample and the video", run.windowMissing() == 10,
               run.window() != nullptr ? juce::String (run.windowMissing()) : juce::String ("no window"));
    // With no items at all, 0 offline of 0 would count as a match, so the count must be above 0
    // first.
    run.check ("...the items are faded (offline)", run.numItems() > 0 && run.numOffline() == run.numItems());

    // 6. Offline items opened and played.
    for (int k = 0; k < run.numItems(); ++k)
        if (auto* main = host.mainComponent())
        {
            main->openAudioItem (k);
            FeatureTests::pump (60);
        }
    run.session().getTransport().togglePlayback();
    FeatureTests::pump (800);
    run.session().getTransport().togglePlayback();
    FeatureTests::pump (200);
    // Passes by being reached: the step asks only that opening and playing offline items comes
    // back here.
    run.check ("...playing and opening missing items doesn't crash", true);

    // 7. One file located by hand: the rest of its folder comes with it.
    if (auto* w = run.window())
    {
        // Pictures are made only when this variable holds a path. For "shot.png" the window goes
        // into that file and the tracks into "shot-tracks.png" beside it.
        if (const auto picture = juce::SystemStats::getEnvironmentVariable ("TOLVA_MISSING_PNG", {}); picture.isNotEmpty())
        {
            FeatureTests::pump (300);
            const juce::File file (picture);
            writePng (w->getContent(), file);
            if (auto* main = host.mainComponent(); main != nullptr && main->getTracksPanel() != nullptr)
                writePng (*main->getTracksPanel(),
                          file.getParentDirectory().getChildFile (file.getFileNameWithoutExtension() + "-tracks.png"));
        }
        // Rows are searched by file name because their order isn't assumed. The index stays -1 if
        // no row is called plain.wav.
        const auto& rows = w->getContent().getFinder().getRows();
        int plain = -1;
        for (int i = 0; i < (int) rows.size() && plain < 0; ++i)
            if (rows[(size_t) i].file.getFileName() == "plain.wav")
                plain = i;
        w->getContent().relinkRow (plain, elsewhere.getChildFile ("plain.wav"));
        run.waitForSearch();
        // The window must still be there after its last file is found, since a closed one would
        // count as -1.
        run.check ("Locate one: the rest found in its folder too", run.windowMissing() == 0,
                   juce::String (run.windowMissing()) + " still missing");
        run.check ("...the items play again (not faded)", run.numOffline() == 0);
        run.check ("...the sample and the video too", run.numMissingGroups() == 0);
    }

    // 8. A folder searched, and remembered.
    run.save();
    const auto drive = root.getChildFile ("Drive");
    drive.getChildFile ("deep").createDirectory();
    // The files end up two levels below "Drive", so searching that folder finds them only if its
    // subfolders are searched too.
    elsewhere.moveFileTo (drive.getChildFile ("deep").getChildFile ("Reel 1"));
    run.reopen();
    run.check ("moved again: the window", run.window() != nullptr && run.windowMissing() == 10);
    if (auto* w = run.window())
    {
        w->getContent().searchFolders ({ drive }, true);
        run.waitForSearch();
        run.check ("Search a folder (and its subfolders): all found", run.windowMissing() == 0);
        run.check ("...remembered", MissingFilesComponent::getSearchFolders().contains (drive));
    }

    // 9. Moved inside the remembered folder.
    run.save();
    // The new place is still under "Drive", the folder remembered in step 8, but no longer under
    // "deep". The paths just saved are now wrong, and only the remembered folder leads to the
    // files.
    drive.getChildFile ("deep").getChildFile ("Reel 1").moveFileTo (drive.getChildFile ("Reel 1 moved"));
    run.reopen();
    run.check ("moved within a remembered folder: found by itself, no window", run.window() == nullptr && run.numMissingGroups() == 0);

    // 10. Gone for good: go on without them.
    drive.moveFileTo (root.getChildFile ("Gone"));
    // Together with the rename to "Gone" this leaves no remembered folder to search, so the files
    // stay missing although they still exist on disk.
    settings::set ("media.searchFolders", juce::String());
    run.reopen();
    if (auto* w = run.window())
    {
        w->closeButtonPressed();
        FeatureTests::pump (300);
    }
    run.check ("Continue: the window closes, the items stay (faded)", run.window() == nullptr && run.numItems() == 8 && run.isOffline (0));

    // 11. What was missing is kept through a save.
    run.save();
    run.reopen();
    run.check ("...saved and opened again: still there, still missing (the paths kept)",
               run.numItems() == 8 && run.numMissingGroups() == 10);

    printLine (run.passed ? "PASS" : "FAIL");
    settings::set ("media.searchFolders", juce::String());
    return run.passed;
}
} // namespace SelfTest
