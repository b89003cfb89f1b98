// The main window's imports with the choosers answered by hand: a REAPER
// project and a MIDI file give the same project as the Session's own calls
// and say what they did; audio files follow one another from the playhead;
// the scan for new plug-ins reports a bundle that crashes and carries on.

#include "tests/ui/main/MainTesting.h"

#include "engine/hosting/PluginManager.h"
#include "engine/catalog/TolvaPlugins.h"
#include "session/import/MidiImport.h"
#include "interchange/reaper/ReaperImport.h"
#include "session/ops/SessionChannels.h"
#include "ui/main/ImportCommands.h"
#include "ui/main/ImportTimelineWindow.h"
#include "tests/ui/main/MainTestAids.h"

#include "tests/support/MessagePulse.h"
#include "session/ops/SessionTransport.h"
#include "engine/model/Edit.h"

namespace
{
// One message box a command asked for. The fixture's message callback keeps them in order of
// arrival, so a test can check both what was said and how often.
struct Shown
{
    juce::MessageBoxIconType icon;
    juce::String title, text;
};

// Format 0, 96 ticks a quarter: notes 60 and 64 of one beat each.
const juce::uint8 twoNotes[] {
    'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
    'M', 'T', 'r', 'k', 0, 0, 0, 20,
    0x00, 0x90, 60, 100,
    0x60, 0x80, 60, 0,
    0x00, 0x90, 64, 90,
    0x60, 0x80, 64, 0,
    0x00, 0xff, 0x2f, 0x00,
};

/** Runs the message loop until the scan has read one more file; false when it
    had none left (or the file takes over a minute). */
bool fileRead (const ImportCommands::NewPluginScan& scan)
{
    // Asked first, since a finished scan has no count left to drop and the wait below would run
    // its full minute.
    if (scan.isFinished())
        return false;
    const auto left = scan.getFilesLeft();
    // The minute starts anew on each call, so it limits one file and not the whole scan.
    const auto until = juce::Time::getMillisecondCounter() + 60000;
    while (scan.getFilesLeft() == left && juce::Time::getMillisecondCounter() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    // After a timeout the count still equals left, which gives false. Any drop counts as a step,
    // even if two files were read within one slice.
    return scan.getFilesLeft() < left;
}

// Draws the whole component into a PNG in the snapshot folder. The old picture is deleted first
// because a FileOutputStream opened on an existing file writes after its present content.
void writeSnapshot (juce::Component& c, const juce::String& name)
{
    const auto file = juce::File (TOLVA_SNAPSHOT_DIR).getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (c.createComponentSnapshot (c.getLocalBounds()), out);
}
} // namespace

// Puts import commands on a main window built over the base fixture's session, with both ways of
// asking the user replaced: messages are collected in shown, and choosers are answered at once
// from answer. No test has to wait for a dialog.
class ImportWindow : public MainComponentTest
{
protected:
    std::unique_ptr<MainComponent> main;
    // Built on *main, so it has to be reset before main is.
    std::unique_ptr<ImportCommands::Commands> commands;
    std::vector<Shown> shown;
    // Titles of the choosers opened so far in the test. Nothing clears the list between commands,
    // so comparing it whole also shows that no further chooser opened.
    juce::StringArray choosers;
    // What the next chooser hands back, so it must be set before the command runs. An empty array
    // stands for a cancelled chooser.
    juce::Array<juce::File> answer;

    void SetUp() override
    {
        MainComponentTest::SetUp();
        main = makeMain (*session);
        commands = std::make_unique<ImportCommands::Commands> (*main, getEngine());
        commands->message = [this] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text)
        {
            shown.push_back ({ icon, title, text });
        };
        // Calls chosen before it returns, so the outcome can be checked on the line after the
        // command. The start folder, file pattern and flag are ignored.
        commands->chooser = [this] (const juce::String& title, const juce::File&, const juce::String&, bool,
                                    std::function<void (juce::Array<juce::File>)> chosen)
        {
            choosers.add (title);
            chosen (answer);
        };
    }

    // Runs in the reverse order of SetUp: the commands refer to main, and main refers to the
    // session, which the base fixture looks after.
    void TearDown() override
    {
        commands.reset();
        main.reset();
        MainComponentTest::TearDown();
    }

    // Wraps body in a project of tempo 100 in 4/4 and saves it in the scratch folder's song
    // directory, so a relative media path such as Audio/tone.wav is found beside it.
    juce::File writeRpp (const juce::String& body)
    {
        auto file = scratch.getFile().getChildFile ("song/Song.rpp");
        file.getParentDirectory().createDirectory();
        // EXPECT and not ASSERT, because a failed ASSERT returns without a value and so can't be
        // used in a function that returns a File.
        EXPECT_TRUE (file.replaceWithText ("<REAPER_PROJECT 0.1 \"6.80/linux\" 1700000000\n  TEMPO 100 4 4\n" + body + "\n>\n"));
        return file;
    }
};

TEST_F (ImportWindow, AReaperProjectGivesTheSessionsModelAndItsReport)
{
    // Lies where the first item's relative path points. Its three seconds are more than the two
    // the item asks for.
    const auto tone = scratch.getFile().getChildFile ("song/Audio/tone.wav");
    tone.getParentDirectory().createDirectory();
    ASSERT_TRUE (MainTestAids::writeTestTone (tone, 3.0));
    const auto rpp = writeRpp (R"(  <TRACK {A}
    NAME Drums
    <ITEM
      POSITION 1
      LENGTH 2
      <SOURCE WAVE
        FILE "Audio/tone.wav"
      >
    >
    <ITEM
      POSITION 4
      LENGTH 1
      <SOURCE WAVE
        FILE "/nowhere/kick.wav"
      >
    >
  >
  <TRACK {B}
    NAME Bass
  >)");

    answer = { rpp };
    commands->importReaper();
    ASSERT_EQ (choosers, juce::StringArray { "Import a REAPER project" });

    // The same file goes through a second session without the window. Its model and result are the
    // measure for what the command did.
    auto direct = newSession();
    const auto result = direct->importReaperProject (rpp);
    ASSERT_TRUE (result.error.isEmpty()) << result.error;

    const auto& a = session->getModel();
    const auto& b = direct->getModel();
    ASSERT_EQ (a.lanes.size(), b.lanes.size());
    for (size_t i = 0; i < a.lanes.size(); ++i)
        EXPECT_EQ (a.lanes[i].name, b.lanes[i].name);
    // The project has two items, but the one at 4 names a file that doesn't exist and gives no
    // audio item.
    ASSERT_EQ (a.audioItems.size(), 1u) << "the item whose file is there";
    ASSERT_EQ (a.audioItems.size(), b.audioItems.size());
    for (size_t i = 0; i < a.audioItems.size(); ++i)
    {
        EXPECT_EQ (a.audioItems[i].start, b.audioItems[i].start);
        EXPECT_EQ (a.audioItems[i].length, b.audioItems[i].length);
        EXPECT_EQ (a.audioItems[i].lane, b.audioItems[i].lane);
    }

    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].title, "Imported the REAPER project");
    EXPECT_EQ (shown[0].icon, juce::MessageBoxIconType::NoIcon);
    // The expected text comes from the same formatter, so this shows only that the right result
    // was reported. The two checks below fix the wording itself.
    EXPECT_EQ (shown[0].text, ImportCommands::reaperReportText ("Song.rpp", result));
    EXPECT_TRUE (shown[0].text.startsWith ("Song.rpp\n\n2 tracks, 1 audio item, 0 sends, 0 envelopes.")) << shown[0].text;
    EXPECT_TRUE (shown[0].text.contains ("\n\n1 item's media wasn't found:\n   kick.wav\n")) << shown[0].text;
}

// Two ways to end with nothing: a chooser that was cancelled, and a path given directly to a file
// that doesn't exist. Neither may show a message or mark the session as modified.
TEST_F (ImportWindow, AReaperFileThatIsNotThereOrCancelledDoesNothing)
{
    answer = {};
    commands->importReaper();
    commands->importReaperFile (scratch.getFile().getChildFile ("gone.rpp"));
    EXPECT_TRUE (shown.empty());
    EXPECT_FALSE (session->isModified());
}

TEST (ReaperReport, CountsInTheSingularAndPluralAndCutsLongLists)
{
    ReaperImportResult one;
    // Counts of one take the singular. The other lists are empty and leave out their sections, so
    // the text ends after the first sentence.
    one.tracks = one.audioItems = one.sends = one.envelopes = 1;
    EXPECT_EQ (ImportCommands::reaperReportText ("a.rpp", one), "a.rpp\n\n1 track, 1 audio item, 1 send, 1 envelope.");

    ReaperImportResult many;
    many.tracks = 3;
    many.envelopes = 2;
    // Of twelve names the report lists the first eight, m0 to m7, and counts the rest: 12 - 8 = 4.
    many.missingItems = 12;
    for (int i = 0; i < 12; ++i)
        many.missingMedia.add ("m" + juce::String (i) + ".wav");
    many.notes.add ("Tempo changes were kept.");
    // A group names at most four tracks: of these six it shows T1 to T4 and "2 more". The group
    // with one track gets no such ending.
    many.notLoadedGroups.push_back ({ "Fancy Verb", { "T1", "T2", "T3", "T4", "T5", "T6" } });
    many.notLoadedGroups.push_back ({ "Comp", { "Vox" } });

    juce::String expected = "b.rpp\n\n3 tracks, 0 audio items, 0 sends, 2 envelopes.\n\n12 items' media wasn't found:\n";
    for (int i = 0; i < 8; ++i)
        expected << "   m" << i << ".wav\n";
    expected << "   and 4 more\n";
    // The bytes go through CharPointer_UTF8 because a String made from a plain char pointer takes
    // ASCII only.
    expected << "\n" << juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa2 ")) << "Tempo changes were kept.";
    expected << "\n\nPlugins not loaded:\n\nFancy Verb\n   on T1, T2, T3, T4 and 2 more\n\nComp\n   on Vox\n";
    EXPECT_EQ (ImportCommands::reaperReportText ("b.rpp", many), expected);
}

TEST_F (ImportWindow, AMidiFileGoesIntoTheSelectedChannelAsTheSessionWouldPutIt)
{
    const auto mid = scratch.getFile().getChildFile ("two.mid");
    // The array is filled byte by byte and not from a string literal, so its size is the file's
    // length, with no terminating zero.
    ASSERT_TRUE (mid.replaceWithData (twoNotes, sizeof (twoNotes)));

    // No channel: the hint, and no chooser.
    answer = { mid };
    // The answer is already set, so a chooser opened by mistake would show up in choosers.
    commands->importMidiFile();
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].title, "Import MIDI");
    EXPECT_EQ (shown[0].text, ImportCommands::noChannelForMidi);
    EXPECT_TRUE (choosers.isEmpty());
    // Emptied so that the check after the second import sees only messages of that import.
    shown.clear();

    // Success is an empty error string. The direct session below gets the same channel, so the two
    // differ only in how the import was started.
    ASSERT_TRUE (session->getChannels().addSampleChannel (scratch.getFile().getChildFile ("a.wav"), "Keys").isEmpty());
    session->getChannels().selectChannel (0);
    commands->importMidiFile();
    EXPECT_EQ (choosers, juce::StringArray { "Import a MIDI file into the Piano roll" });
    EXPECT_TRUE (shown.empty()) << (shown.empty() ? juce::String() : shown[0].text);
    ASSERT_NE (main->getPianoRollWindow(), nullptr) << "the piano roll opens on the channel";
    EXPECT_EQ (main->getPianoRollWindow()->channel, 0);
    // The folder of the chosen file is stored, not the file itself.
    EXPECT_EQ (settings::getString ("import.midiFolder", {}), scratch.getFile().getFullPathName());

    auto direct = newSession();
    ASSERT_TRUE (direct->getChannels().addSampleChannel (scratch.getFile().getChildFile ("a.wav"), "Keys").isEmpty());
    ASSERT_TRUE (importMidiFile (*direct, mid, 0, 0, 0.0).error.isEmpty());

    // The command writes into the sequence that is current, so it is looked up here. The direct
    // call's notes are read from sequence 0.
    const auto& got = session->getModel().sequences[(size_t) session->getModel().currentSequence].notes;
    const auto& want = direct->getModel().sequences[0].notes;
    ASSERT_FALSE (got.empty());
    // One note list per channel, and this is the selected channel's. Both notes of the file must
    // be in it before the loop compares them.
    ASSERT_EQ (got[0].size(), 2u);
    ASSERT_EQ (got[0].size(), want[0].size());
    for (size_t i = 0; i < got[0].size(); ++i)
    {
        EXPECT_EQ (got[0][i].note, want[0][i].note);
        EXPECT_EQ (got[0][i].start, want[0][i].start);
        EXPECT_EQ (got[0][i].length, want[0][i].length);
        EXPECT_EQ (got[0][i].velocity, want[0][i].velocity);
    }
}

TEST_F (ImportWindow, AudioFilesFollowOneAnotherFromThePlayhead)
{
    juce::Array<juce::File> files;
    // Unequal lengths make a wrong order visible: with the first two swapped, the second item
    // would start at 13 and not at 12.
    for (auto seconds : { 2.0, 3.0, 1.0 })
    {
        auto f = scratch.getFile().getChildFile ("tone" + juce::String ((int) seconds) + ".wav");
        ASSERT_TRUE (MainTestAids::writeTestTone (f, seconds));
        files.add (f);
    }
    session->getEdit().getTransport().setPosition (10.0);
    answer = files;
    commands->importAudioAtPlayhead();
    ASSERT_EQ (choosers.size(), 1);

    const auto& items = session->getModel().audioItems;
    ASSERT_EQ (items.size(), 3u);
    // Each start is the one before plus that file's length: 10, then 10 + 2 = 12, then 12 + 3 =
    // 15.
    const double starts[] { 10.0, 12.0, 15.0 };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_NEAR (items[i].start, starts[i], 1.0e-9) << i;
        EXPECT_EQ (items[i].lane, 0);
    }
}

TEST_F (ImportWindow, AudioAtThePlayheadIsCopiedIntoTheProjectFolderAndWhatCantPlayIsRefused)
{
    const auto folder = scratch.getFile().getChildFile ("Own");
    ASSERT_TRUE (folder.createDirectory());
    session->setProjectFile (folder.getChildFile ("Own.tlv"));
    // Set together with the project file before the import, which then copies into the Audio
    // folder beside Own.tlv.
    session->editModel().ownFolder = true;

    const auto tone = scratch.getFile().getChildFile ("in/tone.wav");
    ASSERT_TRUE (tone.getParentDirectory().createDirectory());
    ASSERT_TRUE (MainTestAids::writeTestTone (tone, 1.0));
    // A sound file by its name only, so it has to be refused for its content and not for its
    // extension.
    const auto text = scratch.getFile().getChildFile ("in/readme.wav");
    ASSERT_TRUE (text.replaceWithText ("not a sound"));
    // Read after the set-up, so only the import can account for the difference.
    const auto messages = session->getChangeMessageCount();

    // The file to be refused comes first, which shows that it doesn't stop the one after it.
    answer = { text, tone };
    commands->importAudioAtPlayhead();

    const auto& items = session->getModel().audioItems;
    ASSERT_EQ (items.size(), 1u);
    EXPECT_EQ (juce::File (items[0].file), folder.getChildFile ("Audio/tone.wav"));
    // Comparing with the source also shows that it was copied and not moved.
    EXPECT_TRUE (folder.getChildFile ("Audio/tone.wav").hasIdenticalContentTo (tone));
    EXPECT_FALSE (folder.getChildFile ("Audio/readme.wav").exists()) << "nothing of a refused file is copied";
    EXPECT_EQ (session->getChangeMessageCount(), messages + 1) << "the import is one edit";
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_TRUE (shown[0].text.contains ("readme.wav")) << shown[0].text;
}

TEST_F (ImportWindow, APluginThatCrashesTheScanIsReportedAndTheScanCarriesOn)
{
    TolvaPlugins::setScannerProgram (juce::File (TOLVA_TEST_SCANNER));
    // The scanner program is set for the whole process. A destructor puts it back even when a
    // failed ASSERT leaves the test early.
    struct Restore { ~Restore() { TolvaPlugins::setScannerProgram ({}); } } restore;

    // A folder of its own with a bundle that crashes when read and one that holds nothing.
    const auto folder = scratch.getFile().getChildFile ("vst3");
    ASSERT_TRUE (folder.createDirectory());
    for (auto* name : { "Crasher", "Hollow" })
        ASSERT_TRUE (juce::File (TOLVA_TEST_FAULTY_DIR).getChildFile (juce::String (name) + ".vst3")
                         .copyDirectoryTo (folder.getChildFile (juce::String (name) + ".vst3")));
    const juce::FileSearchPath path (folder.getFullPathName());

    const auto crasher = folder.getChildFile ("Crasher.vst3").getFullPathName();
    const auto hollow = folder.getChildFile ("Hollow.vst3").getFullPathName();
    // Refers to the engine's own list, so entries the scans add are seen here. Clearing its
    // blacklist needs the const_casts below.
    const auto& known = getEngine().getPluginManager().knownPluginList;

    ASSERT_EQ (commands->scanNewPlugins (path), 2);
    ASSERT_NE (commands->getScan(), nullptr);
    EXPECT_EQ (commands->pluginsLeftToScan(), 2);
    commands->showPluginScanner();

    // A second scan while one runs drops it and starts over with the files still unknown.
    ASSERT_TRUE (fileRead (*commands->getScan()));
    // The folder's order isn't fixed, so the expected count depends on which file was read. A
    // crashed bundle is blacklisted and leaves one. Hollow gives no plug-in and stays unknown, so
    // both are found again.
    const bool crasherFirst = ! commands->getScan()->getProblems().empty();
    EXPECT_EQ (commands->scanNewPlugins (path), crasherFirst ? 1 : 2);

    // The crashing bundle first, then the next: the crash is reported and the scan carries on.
    const_cast<juce::KnownPluginList&> (known).clearBlacklistedFiles();
    ImportCommands::NewPluginScan scan (getEngine(), juce::StringArray { crasher, hollow });
    EXPECT_EQ (scan.getFilesLeft(), 2);
    EXPECT_EQ (scan.getCurrentFile(), crasher);
    ASSERT_TRUE (fileRead (scan));
    ASSERT_EQ (scan.getProblems().size(), 1u);
    EXPECT_EQ (scan.getProblems()[0].file, crasher);
    EXPECT_TRUE (scan.getProblems()[0].reason.contains ("crashed")) << scan.getProblems()[0].reason;
    ASSERT_TRUE (fileRead (scan));
    EXPECT_TRUE (scan.isFinished());
    EXPECT_EQ (scan.getProblems().size(), 1u) << "the bundle after the crash is read as any other";
    // With nothing left, the helper returns false at once.
    EXPECT_FALSE (fileRead (scan));

    EXPECT_TRUE (known.getBlacklistedFiles().contains (crasher));
    EXPECT_FALSE (ImportCommands::findNewPluginFiles (getEngine(), path).contains (crasher))
        << "a bundle that crashed is not scanned again";

    // The window's own scan, to its end, with its report.
    ASSERT_EQ (commands->scanNewPlugins (path), 1);
    // This also ends when a file takes too long, so the next check makes sure that nothing was
    // left.
    while (fileRead (*commands->getScan())) {}
    EXPECT_EQ (commands->pluginsLeftToScan(), 0);

    ASSERT_NE (commands->getScannerWindow(), nullptr);
    auto* content = commands->getScannerWindow()->getContentComponent();
    ASSERT_NE (content, nullptr);
    writeSnapshot (*content, "plugins-window-after-a-crash");
    // The list belongs to the engine, so the entry for the crash is removed again before the test
    // ends.
    const_cast<juce::KnownPluginList&> (known).clearBlacklistedFiles();
}

TEST_F (ImportWindow, TheWindowStaysLiveWhileTheScannerIsSlow)
{
    // A scanner that takes two seconds before it reads anything.
    const auto slow = scratch.getFile().getChildFile ("slow-scanner");
    // The exec hands all arguments on to the real scanner in place of the shell. Plain text
    // without a byte order mark and with bare newlines is needed for the first line to be
    // recognised.
    ASSERT_TRUE (slow.replaceWithText ("#!/bin/sh\nsleep 2\nexec '" + juce::String (TOLVA_TEST_SCANNER) + "' \"$@\"\n", false, false, "\n"));
    ASSERT_TRUE (slow.setExecutePermission (true));
    TolvaPlugins::setScannerProgram (slow);
    struct Restore { ~Restore() { TolvaPlugins::setScannerProgram ({}); } } restore;

    const auto folder = scratch.getFile().getChildFile ("slow-vst3");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (juce::File (TOLVA_TEST_FAULTY_DIR).getChildFile ("Hollow.vst3").copyDirectoryTo (folder.getChildFile ("Hollow.vst3")));

    // Opened before the scan starts, so its label can be read from the first status on.
    commands->showPluginScanner();
    auto* content = commands->getScannerWindow()->getContentComponent();
    // Looks for the label anew on each call and gives its current text, or an empty string if the
    // content has no label as a direct child.
    const auto statusText = [content]
    {
        for (auto* child : content->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label->getText();
        return juce::String();
    };

    // Runs from before the start until the file is read, so its figures cover the start of the
    // scan too.
    MessagePulse pulse;

    const auto began = juce::Time::getMillisecondCounterHiRes();
    ASSERT_EQ (commands->scanNewPlugins (juce::FileSearchPath (folder.getFullPathName())), 1);
    // Far below the script's two seconds, so a start that waited for the scanner would fail here.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - began, 500.0) << "starting the scan does not wait for it";
    EXPECT_TRUE (statusText().contains ("Scanning Hollow.vst3")) << statusText();

    ASSERT_TRUE (fileRead (*commands->getScan()));
    pulse.stop();
    // Proves that the slow script really ran. The 100 ms below its two seconds leave room for
    // differences between clocks.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - began, 1900.0);
    // Over about 2000 ms, 40 ticks are one every 50 ms. The longest gap is checked as well, since
    // a good total could hide one stall.
    EXPECT_GT (pulse.ticks, 40) << "timers ran all through the scan";
    EXPECT_LT (pulse.longestGapMs, 400.0) << "no message-thread stall while the scanner ran";
    EXPECT_TRUE (statusText().contains ("Scanned 1 new file")) << statusText();
    EXPECT_EQ (commands->pluginsLeftToScan(), 0);
}

// The timeline import: the file asked for opens the import window, and a second
// import replaces the window of the first.
TEST_F (ImportWindow, ATimelineOpensItsImportWindowAndTheNextReplacesIt)
{
    const auto edl = scratch.getFile().getChildFile ("cut.edl");
    ASSERT_TRUE (juce::File (TOLVA_INTERCHANGE_TEST_DATA).getChildFile ("edl/sc1.edl").copyFileTo (edl));
    answer = { edl };
    commands->importTimeline();
    EXPECT_EQ (choosers, juce::StringArray ("Import an editor's timeline (EDL, AAF or OMF)"));
    auto* first = commands->getTimelineWindow();
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (first->isVisible());
    EXPECT_EQ (first->getName(), "Import EDL / AAF / OMF");
    EXPECT_EQ (first->getContent().getTimeline().title, "SC1 test");

    first->closeButtonPressed();
    EXPECT_FALSE (first->isVisible());
    // The first window is replaced here, so its pointer isn't used again and the getter is asked
    // anew.
    commands->importTimeline();
    ASSERT_NE (commands->getTimelineWindow(), nullptr);
    EXPECT_TRUE (commands->getTimelineWindow()->isVisible());

    answer = {};
    commands->importTimeline();     // nothing chosen: the window stays
    EXPECT_NE (commands->getTimelineWindow(), nullptr);
}
