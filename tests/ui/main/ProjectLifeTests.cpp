// New, open, save and quit of the program's one project, with the user's
// answers given by the test: asking before a changed project goes, saving
// through "<file>.saving", the recent list, a failed open that must never lead
// to a save over the unreadable file, backups before each save.

#include "ProjectTesting.h"

#include "ui/main/Backups.h"
#include "session/ActivityLabel.h"
#include "ui/main/RecentFiles.h"

#include "platform/SafeFileWriter.h"
#include "session/ops/SessionTempo.h"

using namespace projecttest;

namespace
{
using ProjectLifeOps = ProjectLifeTest;

// The tempo is these tests' mark for a project's content: each state gets its own BPM, so reading
// it back shows which state is in the session or in a file.
double bpmOf (const ProjectLife& life) { return life.getSession().getTempo().getBpm(); }
} // namespace

// Nothing is pumped between the calls and the checks, so for an unmodified session both the
// continuation and the quit have to run before the calls return.
TEST_F (ProjectLifeOps, AnUnchangedProjectGoesWithoutAsking)
{
    auto life = makeLife();
    int ran = 0;
    life->askToSaveThen ([&] { ++ran; });
    life->requestQuit();
    EXPECT_EQ (user.asked, 0);
    EXPECT_EQ (ran, 1);
    EXPECT_EQ (user.quits, 1);
}

// Each row gives the same changed project a different answer. Two things are read afterwards:
// whether the continuation ran, seen by Other.tlv being open, and whether the change reached the
// disk, seen by the tempo in Song.tlv.
TEST_F (ProjectLifeOps, AChangedProjectAsksAndEachAnswerDoesWhatItSays)
{
    const auto song = writeProject ("projects/Song.tlv", 100.0);
    const auto other = writeProject ("projects/Other.tlv", 90.0);

    struct Row { int answer; bool opens; bool saves; };
    for (const auto& row : { Row { ProjectLife::cancel, false, false }, Row { ProjectLife::dontSave, true, false },
                             Row { ProjectLife::save, true, true } })
    {
        // The saving row leaves 140 BPM in Song.tlv, so each round writes the file at 100 again
        // and no row depends on the ones before it.
        song.replaceWithText ({});
        writeProject ("projects/Song.tlv", 100.0);
        auto life = makeLife();
        ASSERT_TRUE (openAndWait (*life, song));
        life->getSession().getTempo().setTempo (140.0);
        ASSERT_TRUE (life->getSession().isModified());

        // The user's counters live as long as the fixture, not the round, so the count starts
        // again for each row.
        user.asked = 0;
        user.saveAnswer = row.answer;
        life->askToSaveThen ([&] { openAndWait (*life, other); });
        pump();

        EXPECT_EQ (user.asked, 1);
        EXPECT_EQ (life->getSession().getProjectFile() == other, row.opens) << row.answer;
        // A second session reads the file itself, as the tempo in the life's own session would not
        // show a save. Don't save and cancel both leave 100 on the disk, though only the first
        // goes on to open Other.tlv.
        Session reopened (testEngine(), song);
        EXPECT_DOUBLE_EQ (reopened.getTempo().getBpm(), row.saves ? 140.0 : 100.0) << row.answer;
    }
}

TEST_F (ProjectLifeOps, SaveOfAnUntitledProjectAsksWhereAndCancellingCancelsTheQuit)
{
    auto life = makeLife();
    life->getSession().getTempo().setTempo (133.0);
    user.saveAnswer = ProjectLife::save;
    // An empty file is the answer of a chooser that was cancelled.
    user.saveAsFile = juce::File();
    life->getHooks() = user.hooks();

    life->requestQuit();
    EXPECT_EQ (user.saveChoosers, 1);
    EXPECT_EQ (user.quits, 0);

    // Chosen without an extension: saved as "Mine.tlv", then the quit goes on.
    user.saveAsFile = projects().getChildFile ("Mine");
    life->getHooks() = user.hooks();
    // The cancelled attempt left the project modified and untitled, so this request goes through
    // the question and the chooser again, now with a name to save under.
    life->requestQuit();
    EXPECT_EQ (user.quits, 1);
    EXPECT_EQ (life->getSession().getProjectFile(), projects().getChildFile ("Mine.tlv"));
    EXPECT_FALSE (life->getSession().isModified());
    EXPECT_DOUBLE_EQ (Session (testEngine(), projects().getChildFile ("Mine.tlv")).getTempo().getBpm(), 133.0);
}

TEST_F (ProjectLifeOps, SavesGoThroughTheSavingFileAndAFailedOneLosesNothing)
{
    const auto song = writeProject ("projects/Song.tlv", 100.0);
    const auto before = song.loadFileAsString();
    auto life = makeLife();
    ASSERT_TRUE (openAndWait (*life, song));
    life->getSession().getTempo().setTempo (150.0);

    // With "<file>.saving" taken by a folder, the save cannot write its
    // temporary: it fails, says so, and the project file keeps its bytes.
    const auto saving = platform::SafeFileWriter::temporaryFor (song);
    ASSERT_EQ (saving.getFileName(), "Song.tlv.saving");
    saving.createDirectory();
    // Counts the continuation, which may run only after a save that worked; a quit or an open hung
    // on a failed save would lose the change.
    int next = 0;
    life->saveThen (false, [&] { ++next; });
    EXPECT_EQ (next, 0);
    ASSERT_EQ (user.warnings.size(), 1);
    EXPECT_TRUE (user.warnings[0].startsWith ("Save: "));
    EXPECT_EQ (song.loadFileAsString(), before);
    EXPECT_TRUE (life->getSession().isModified());

    // With the folder gone the same save is tried again. The session kept its 150 BPM and its
    // modified state through the failure, so nothing has to be redone, and no temporary may be
    // left behind.
    saving.deleteRecursively();
    life->saveThen (false, [&] { ++next; });
    EXPECT_EQ (next, 1);
    EXPECT_FALSE (saving.exists());
    EXPECT_DOUBLE_EQ (Session (testEngine(), song).getTempo().getBpm(), 150.0);
}

TEST_F (ProjectLifeOps, AFailedOpenNeverLeadsToASaveOverTheUnreadableFile)
{
    // A project this version cannot read (a newer one's, or damaged).
    const auto unreadable = projects().getChildFile ("Future.tlv");
    const juce::String bytes ("<?xml version=\"1.0\"?>\n<TOLVA_FROM_THE_FUTURE format=\"99\"><X/></TOLVA_FROM_THE_FUTURE>");
    // The line ending is given because replaceWithText writes CR LF by default; the bytes on the
    // disk would then differ from the string compared at the end.
    unreadable.replaceWithText (bytes, false, false, "\n");

    auto life = makeLife();
    // True here means that the loading ended, not that it succeeded: the failure shows only in the
    // warning.
    ASSERT_TRUE (openAndWait (*life, unreadable));
    ASSERT_EQ (user.warnings.size(), 1);
    EXPECT_TRUE (user.warnings[0].startsWith ("Open: ")) << user.warnings[0];

    // The project standing in for it has no file: Save asks where, and
    // cancelling leaves the unreadable file as it was.
    EXPECT_EQ (life->getSession().getProjectFile(), juce::File());
    life->getSession().getTempo().setTempo (77.0);
    life->saveThen (false);
    EXPECT_EQ (user.saveChoosers, 1);
    EXPECT_EQ (unreadable.loadFileAsString(), bytes);
    EXPECT_TRUE (RecentFiles::list().isEmpty());
}

TEST_F (ProjectLifeOps, OpensAndSavesKeepTheRecentListButAutosavesAndTemplatesStayOut)
{
    const auto a = writeProject ("projects/A.tlv", 100.0);
    const auto b = writeProject ("projects/B.tlv", 110.0);
    const auto t = writeProject ("templates/Band.tlv", 95.0);

    auto life = makeLife();
    ASSERT_TRUE (openAndWait (*life, a));
    ASSERT_TRUE (openAndWait (*life, b));
    // Opening A a second time moves it to the front instead of listing it twice, so A, B, A gives
    // A, B.
    ASSERT_TRUE (openAndWait (*life, a));
    EXPECT_EQ (RecentFiles::list(), juce::Array<juce::File> ({ a, b }));

    // A template opens as a new project: its content is there (95 BPM), but without a file, so a
    // plain save cannot write over the template.
    ASSERT_TRUE (openAndWait (*life, t, false, true));
    EXPECT_EQ (life->getSession().getProjectFile(), juce::File());
    EXPECT_FALSE (life->getSession().isModified());
    EXPECT_DOUBLE_EQ (bpmOf (*life), 95.0);
    EXPECT_EQ (RecentFiles::list(), juce::Array<juce::File> ({ a, b }));

    // At most 20, each once, the gone ones skipped but kept.
    for (int i = 0; i < 25; ++i)
        RecentFiles::add (root.getChildFile ("gone " + juce::String (i) + ".tlv"));
    // The 25 missing files fill the list, so B goes in front of the newest 19 of them, "gone 24"
    // down to "gone 6". A has dropped out, which is why the list of existing files holds B alone.
    RecentFiles::add (b);
    const auto stored = juce::StringArray::fromTokens (settings::getString ("recent.projects", {}), "|", "");
    EXPECT_EQ (stored.size(), 20);
    EXPECT_EQ (stored[0], b.getFullPathName());
    EXPECT_EQ (RecentFiles::list(), juce::Array<juce::File> ({ b }));
}

TEST_F (ProjectLifeOps, AnOpenWhileAnotherLoadsIsDropped)
{
    const auto a = writeProject ("projects/A.tlv", 100.0);
    const auto b = writeProject ("projects/B.tlv", 110.0);
    auto life = makeLife();
    int doneA = 0, doneB = 0;
    life->openProjectAsync (a, false, false, [&] { ++doneA; });
    // No messages are pumped since the first call, so A is still loading when B is asked for.
    life->openProjectAsync (b, false, false, [&] { ++doneB; });
    ASSERT_TRUE (pumpUntil ([&] { return ! life->isLoading(); }));
    // Gives an open of B that was merely queued the time to show itself. A dropped open never runs
    // its continuation either.
    pump (50);
    EXPECT_EQ (doneA, 1);
    EXPECT_EQ (doneB, 0);
    EXPECT_EQ (life->getSession().getProjectFile(), a);
}

TEST_F (ProjectLifeOps, EachSaveOfAnExistingFileLeavesABackup)
{
    settings::set ("backup.keep", 2);
    auto life = makeLife();
    user.saveAsFile = projects().getChildFile ("Song.tlv");
    life->getHooks() = user.hooks();
    life->getSession().getTempo().setTempo (101.0);
    life->saveThen (false);           // first save: nothing to back up
    const auto backups = Backups::folderIn (projects());
    EXPECT_EQ (backups.getNumberOfChildFiles (juce::File::findFiles), 0);

    life->getSession().getTempo().setTempo (102.0);
    // The backup holds what the file had before this save: 101 BPM from the first save, while
    // Song.tlv itself goes on to 102.
    life->saveThen (false);
    ASSERT_EQ (backups.getNumberOfChildFiles (juce::File::findFiles), 1);
    const auto backup = backups.findChildFiles (juce::File::findFiles, false)[0];
    EXPECT_TRUE (Backups::isBackupOf (backup.getFileName(), "Song")) << backup.getFileName();
    EXPECT_DOUBLE_EQ (Session (testEngine(), backup).getTempo().getBpm(), 101.0);
}

TEST_F (ProjectLifeOps, OpeningAndSavingAreLabelledForTheFreezeReports)
{
    const auto song = writeProject ("projects/Song.tlv", 100.0);
    auto life = makeLife();
    juce::StringArray labels;
    const auto previous = ActivityLabel::starter();
    // The recorder stands in for the program's starter and keeps a reference to the local list, so
    // it must not stay in place after this test.
    ActivityLabel::starter() = [&labels] (const juce::String& label) -> std::shared_ptr<void>
    {
        labels.addIfNotAlreadyThere (label);
        return {};
    };
    ASSERT_TRUE (openAndWait (*life, song));
    life->getSession().getTempo().setTempo (150.0);
    life->saveThen (false);
    ActivityLabel::starter() = previous;
    // The labels are gathered over the open and the save together, each kept once; neither their
    // order nor further labels matter.
    for (auto* expected : { "opening a project", "saving the project", "writing every plugin's state" })
        EXPECT_TRUE (labels.contains (expected)) << expected << " in: " << labels.joinIntoString (", ");
}
