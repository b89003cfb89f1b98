// The welcome screen: what it lists, what it refuses in its save panel, and
// the program's project after each kind of choice (an empty project, a recent
// one, a mode's template in a folder whose name holds "&" and "<", saved at
// once); a picture of it in <build>/snapshots/.

#include "tests/ui/main/ProjectTesting.h"

#include "session/templates/BuiltInTemplates.h"
#include "session/templates/SessionEnvironment.h"
#include "ui/kit/ThemeLookAndFeel.h"
#include "tests/ui/main/MainTestAids.h"
#include "ui/main/RecentFiles.h"
#include "ui/main/Welcome.h"
#include "ui/main/WelcomeStart.h"
#include "session/ops/SessionTempo.h"

using namespace projecttest;

namespace
{
// Draws the component straight into an image, so it needs no window on the desktop, and writes it
// as <name>.png in the snapshot folder, which is made when it isn't there.
void writeSnapshot (juce::Component& c, const juce::String& name)
{
    const auto file = juce::File (TOLVA_SNAPSHOT_DIR).getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    // JUCE opens a file output stream at the end of an existing file, so a picture left by an
    // earlier run has to go first; otherwise the new PNG would be written behind the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (c.createComponentSnapshot (c.getLocalBounds()), out);
}
} // namespace

// Serves two kinds of test: those that build the bare screen with makeScreen() and read `chosen`,
// and those that run it through a WelcomeStart and read the project that results. GoogleTest makes
// a new fixture for each test, so `chosen` starts empty every time.
class Welcome : public ProjectLifeTest
{
protected:
    // The choices handed on by screens from makeScreen(), in click order. Two screens made in one
    // test add to the same list.
    std::vector<WelcomeComponent::Choice> chosen;
    int closed = 0;

    juce::File templates() const { return root.getChildFile ("Templates"); }

    void SetUp() override
    {
        ProjectLifeTest::SetUp();
        templates().createDirectory();
        // The setting and the session environment start out naming the same folder. The test of a
        // folder chosen later changes only the setting, which is how it tells which of the two is
        // followed.
        store->setValue ("folder.templates", templates().getFullPathName());
        SessionEnvironment::current().userTemplatesFolder = templates();
        // Under the test's own root, because opening a mode writes its template and samples into
        // this folder.
        SessionEnvironment::current().builtInTemplatesFolder = root.getChildFile ("Built-in");
        // A changed project can then be replaced without a save getting in the way; the question
        // is still counted in user.asked.
        user.saveAnswer = ProjectLife::dontSave;
    }

    std::unique_ptr<WelcomeComponent> makeScreen()
    {
        // Both callbacks capture the fixture, so a screen must not outlive the test that made it.
        // Each choice is copied into the list and stays readable after the screen has gone.
        return std::make_unique<WelcomeComponent> ([this] (const WelcomeComponent::Choice& c) { chosen.push_back (c); },
                                                   [this] { ++closed; });
    }
};

TEST_F (Welcome, ListsTheRecentProjectsAndTheUsersOwnTemplatesButNotTheModes)
{
    RecentFiles::add (writeProject ("a/First.tlv", 100));
    // Added last, so it is entry 0 in the recent list when clickRecent (0) is called below.
    RecentFiles::add (writeProject ("b/Second.tlv", 110));
    ASSERT_TRUE (templates().getChildFile ("Mine.tlv").replaceWithText ("<TOLVA_PROJECT/>"));
    ASSERT_TRUE (templates().getChildFile ("Film Scoring.tlv").replaceWithText ("<TOLVA_PROJECT/>"));

    auto screen = makeScreen();
    EXPECT_EQ (screen->recentCount(), 2);
    EXPECT_EQ (screen->templateCount(), 1) << "a template named after a mode replaces the mode instead";
    // The index counts only the listed templates. "Film Scoring" is left out, so 0 is "Mine"
    // whatever order the folder is read in.
    screen->clickTemplate (0);
    ASSERT_EQ (chosen.size(), 1u);
    // The kind tells the receiver what was clicked: 3 here for a user's template, 1 below for a
    // recent project.
    EXPECT_EQ (chosen[0].kind, 3);
    EXPECT_EQ (chosen[0].name, "Mine");

    screen->clickRecent (0);
    ASSERT_EQ (chosen.size(), 2u);
    EXPECT_EQ (chosen[1].kind, 1);
    EXPECT_EQ (chosen[1].name, "Second") << "newest first";
}

TEST_F (Welcome, TheSavePanelRefusesWhatCannotBeSavedAndCleansTheName)
{
    auto screen = makeScreen();
    const auto folder = root.getChildFile ("New").getFullPathName();

    struct Case { bool saveNow; const char* name; juce::String folder; const char* error; };
    // A name of two spaces counts as no name, and a relative path counts as no folder. Each case
    // is wrong in one field only, so the message must come from that field.
    const Case cases[] {
        { true, "  ", folder, "Give the project a name first." },
        { true, "Song", "relative/place", "Choose a folder to save it in." },
    };
    for (const auto& c : cases)
    {
        screen->setFields (c.saveNow, c.name, c.folder, true);
        screen->clickEmpty();
        EXPECT_EQ (screen->getErrorText(), c.error);
        EXPECT_TRUE (chosen.empty());
    }

    // The name loses "/" and "?", giving "MySong". The last argument asks for a folder of the
    // project's own: with true the target is New/MySong/MySong.tlv, with false it is
    // New/MySong.tlv.
    screen->setFields (true, "My/Song?", folder, true);
    EXPECT_EQ (screen->targetFile(), juce::File (folder).getChildFile ("MySong/MySong.tlv"));
    screen->setFields (true, "My/Song?", folder, false);
    EXPECT_EQ (screen->targetFile(), juce::File (folder).getChildFile ("MySong.tlv"));

    // Uses the fields set last, so the path handed on is the one without the extra folder. No such
    // file exists yet, so the choice arrives at once, without the question about replacing.
    screen->clickEmpty();
    ASSERT_EQ (chosen.size(), 1u);
    EXPECT_TRUE (chosen[0].saveNow);
    EXPECT_EQ (chosen[0].savePath, juce::File (folder).getChildFile ("MySong.tlv").getFullPathName());
    EXPECT_EQ (settings::getString ("welcome.folder", {}), folder);

    // A recent project opens as it is, whatever the switch says.
    RecentFiles::add (writeProject ("c/Old.tlv", 90));
    // The screen is made after the recent file was added. Its name field is empty while saving is
    // on, which would stop an empty project, yet the recent one still goes through with saveNow
    // off.
    auto again = makeScreen();
    again->setFields (true, "", folder, true);
    again->clickRecent (0);
    ASSERT_EQ (chosen.size(), 2u);
    EXPECT_FALSE (chosen[1].saveNow);
}

TEST_F (Welcome, EachChoiceGivesTheProjectItAsksFor)
{
    auto life = makeLife();
    juce::Component over;
    WelcomeStart start (*life, testEngine(), over);
    juce::StringArray warnings;
    // Collects warnings instead of showing them, so the check at the end can print whatever went
    // wrong in any of the three rounds.
    start.warn = [&warnings] (const juce::String& title, const juce::String& text) { warnings.add (title + ": " + text); };

    // Empty: a new project replaces the one there, through the window's posted step.
    auto* before = &life->getSession();
    // Without a change there would be nothing to ask about, and the count of one question below
    // would not hold.
    before->markModified();
    start.show();
    ASSERT_NE (start.getWindow(), nullptr);
    start.getWindow()->getContent().setFields (false, "Untitled", root.getFullPathName(), true);
    start.getWindow()->getContent().clickEmpty();
    ASSERT_TRUE (pumpUntil ([&] { return start.getWindow() == nullptr; })) << "the window goes a turn later";
    EXPECT_NE (&life->getSession(), before);
    EXPECT_EQ (life->getSession().getProjectFile(), juce::File());
    EXPECT_EQ (user.asked, 1) << "asked to save the changed project first";

    // A recent project opens as itself.
    const auto song = writeProject ("songs/Song.tlv", 97);
    RecentFiles::add (song);
    start.show();
    ASSERT_EQ (start.getWindow()->getContent().recentCount(), 1);
    start.getWindow()->getContent().clickRecent (0);
    // All three conditions are needed: the window can be gone before loading has begun, when
    // isLoading() is still false and the old project is still there.
    ASSERT_TRUE (pumpUntil ([&] { return start.getWindow() == nullptr && ! life->isLoading()
                                         && life->getSession().getProjectFile() == song; }));
    // The tempo written into the file, 97, shows that its contents were loaded and not just its
    // path taken over.
    EXPECT_NEAR (life->getSession().getTempo().getBpm(), 97.0, 1.0e-9);

    // Closing leaves the project alone.
    start.show();
    start.getWindow()->getContent().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (pumpUntil ([&] { return start.getWindow() == nullptr; }));
    EXPECT_EQ (life->getSession().getProjectFile(), song);
    EXPECT_TRUE (warnings.isEmpty()) << warnings.joinIntoString ("\n");
}

TEST_F (Welcome, AModeOpensUntitledFromATemplateFolderWhoseNameHoldsMarkup)
{
    // "&" and "<" in the folder the template and its samples are written to:
    // the sample paths must come through the document intact.
    const auto odd = root.getChildFile ("Tom & Jerry <live>");
    // Replaces the folder from SetUp and has to be set before the mode is clicked, since that is
    // when the template is written out.
    SessionEnvironment::current().builtInTemplatesFolder = odd;

    auto life = makeLife();
    juce::Component over;
    WelcomeStart start (*life, testEngine(), over);
    // Follows from the second choice below: folder "Saved", name "Beats" and a folder of its own
    // give Saved/Beats/Beats.tlv.
    const auto target = root.getChildFile ("Saved").getChildFile ("Beats").getChildFile ("Beats.tlv");

    // Untitled first: the samples are read from where the template put them.
    start.show();
    start.getWindow()->getContent().setFields (false, "Beats", root.getFullPathName(), true);
    // Mode 1 is "Beat Making", as the sample paths and the template file checked below show.
    start.getWindow()->getContent().clickMode (1);
    ASSERT_TRUE (pumpUntil ([&] { return start.getWindow() == nullptr && ! life->isLoading()
                                         && life->getSession().getModel().channels.size() >= 4; }));
    {
        // Fetched only after the wait, because the choice replaces the session. The block ends
        // this reference before the second choice replaces the session again.
        auto& s = life->getSession();
        EXPECT_TRUE (s.getLoadError().isEmpty()) << s.getLoadError();
        EXPECT_EQ (s.getProjectFile(), juce::File()) << "a template opens untitled";
        EXPECT_FALSE (s.isModified());
        int samples = 0;
        for (const auto& channel : s.getModel().channels)
            if (channel.sample.isNotEmpty())
            {
                ++samples;
                // Compares with the raw folder name. A path still holding "&amp;" or "&lt;", or
                // cut off at the "<", would not start with it.
                EXPECT_TRUE (channel.sample.startsWith (odd.getChildFile ("Beat Making").getFullPathName())) << channel.sample;
                EXPECT_TRUE (juce::File (channel.sample).existsAsFile()) << channel.sample;
            }
        EXPECT_EQ (samples, 4) << "Kick, Snare, 808 and HiHat";
        EXPECT_TRUE (odd.getChildFile ("Beat Making.tlv").existsAsFile());
    }

    // Then named and saved at once, in a folder of its own with its samples.
    start.show();
    start.getWindow()->getContent().setFields (true, "Beats", root.getChildFile ("Saved").getFullPathName(), true);
    start.getWindow()->getContent().clickMode (1);
    ASSERT_TRUE (pumpUntil ([&] { return start.getWindow() == nullptr && ! life->isLoading()
                                         && life->getSession().getProjectFile() == target; }))
        << life->getSession().getProjectFile().getFullPathName();
    EXPECT_TRUE (target.existsAsFile());
    // Counts samples that exist somewhere below Saved/Beats. A channel still pointing into the
    // template's folder would have an existing file too, but it would not be counted.
    int copied = 0;
    for (const auto& channel : life->getSession().getModel().channels)
        if (channel.sample.isNotEmpty())
            copied += juce::File (channel.sample).existsAsFile() && juce::File (channel.sample).isAChildOf (target.getParentDirectory()) ? 1 : 0;
    EXPECT_EQ (copied, 4);
}

TEST_F (Welcome, APictureOfTheScreen)
{
    Theme::LookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    // Runs on every way out, a failed ASSERT included. Declared after `look` and before the
    // screen, it is destroyed between them: the screen goes first, then the default is reset, and
    // only then does the look it pointed to go.
    struct Restore { ~Restore() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); } } restore;

    RecentFiles::add (writeProject ("a/Film cue 3.tlv", 100));
    RecentFiles::add (writeProject ("b/Podcast edit.tlv", 110));
    ASSERT_TRUE (templates().getChildFile ("My strings.tlv").replaceWithText ("<TOLVA_PROJECT/>"));
    auto screen = makeScreen();
    EXPECT_EQ (screen->getWidth(), 1240);
    EXPECT_EQ (screen->getHeight(), 560);
    writeSnapshot (*screen, "welcome");
    // Saving is on and the name is empty, so the click is refused and the second picture shows the
    // panel with its error.
    screen->setFields (true, "", root.getFullPathName(), true);
    screen->clickEmpty();
    writeSnapshot (*screen, "welcome-save-now-without-a-name");
}

TEST (WelcomeDays, SaysTodayYesterdayTheWeekdayOrTheDate)
{
    // juce::Time counts months from 0, so 2 is March; the last argument makes these local times.
    const juce::Time now (2026, 2, 20, 15, 0, 0, 0, true);   // 20 March 2026, a Friday
    struct Case { juce::Time when; const char* expected; };
    // Calendar days decide, not hours: 23:59 on the 19th is only 15 hours and a minute before
    // `now`, yet it is "Yesterday". The 13th is exactly seven days back and also a Friday, so a
    // weekday would be ambiguous and the date is given.
    const Case cases[] {
        { juce::Time (2026, 2, 20, 9, 5, 0, 0, true), "Today 09:05" },
        { juce::Time (2026, 2, 19, 23, 59, 0, 0, true), "Yesterday 23:59" },
        { juce::Time (2026, 2, 17, 18, 0, 0, 0, true), "Tue 18:00" },
        { juce::Time (2026, 2, 13, 8, 0, 0, 0, true), "13 Mar" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (WelcomeText::relativeDay (c.when, now), c.expected);
}

// When the welcome window goes, the window under it takes the keys at once:
// Space and the window keys work without a click into it first.
TEST_F (Welcome, TheMainWindowHasTheKeysOnceTheWelcomeScreenGoes)
{
    auto life = makeLife();
    struct Over : juce::Component
    {
        // JUCE gives the keyboard focus only to a component that wants it, so without this the
        // checks below could not pass.
        Over() { setWantsKeyboardFocus (true); }
    } over;
    over.setBounds (60, 60, 900, 600);
    // Keyboard focus needs a real window on the desktop; the other tests get by with a bare
    // component because they don't look at focus.
    over.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    over.setVisible (true);
    WelcomeStart start (*life, testEngine(), over);

    for (const bool byChoice : { false, true })
    {
        SCOPED_TRACE (byChoice ? "a choice" : "closed");
        start.show();
        ASSERT_NE (start.getWindow(), nullptr);
        EXPECT_FALSE (over.hasKeyboardFocus (false));
        if (byChoice)
        {
            start.getWindow()->getContent().setFields (false, "Untitled", root.getFullPathName(), false);
            start.getWindow()->getContent().clickEmpty();
        }
        else
            start.getWindow()->getContent().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        // Closing takes a later turn of the message loop, both for Escape and for a choice, so
        // focus is checked only once the window has gone.
        ASSERT_TRUE (pumpUntil ([&] { return start.getWindow() == nullptr; }));
        EXPECT_TRUE (over.hasKeyboardFocus (false));
        EXPECT_FALSE (over.isCurrentlyBlockedByAnotherModalComponent());
    }

    // Closed from outside (a project handed over by a later start), the same.
    start.show();
    // Unlike Escape or a choice, close() takes the window away at once, so the checks follow
    // without pumping.
    start.close();
    EXPECT_EQ (start.getWindow(), nullptr);
    EXPECT_TRUE (over.hasKeyboardFocus (false));
}

TEST_F (Welcome, AtStartItWaitsAndShowsOnlyWhenNothingWasOpenedMeanwhile)
{
    auto life = makeLife();
    juce::Component over;
    WelcomeStart start (*life, testEngine(), over);
    // Stands in for a timer: the delay and the function are kept, and the test runs the function
    // by hand at the moment it wants.
    std::vector<std::pair<int, std::function<void()>>> later;
    auto delayed = [&later] (int ms, std::function<void()> fn) { later.emplace_back (ms, std::move (fn)); };

    // A project was opened meanwhile (the command line's): no welcome screen.
    const auto song = writeProject ("cl/Song.tlv", 120);
    start.showAtStartup (delayed);
    ASSERT_TRUE (openAndWait (*life, song));
    ASSERT_EQ (later.size(), 1u);
    EXPECT_EQ (later[0].first, 250);
    // Run only after the project has opened. Whether to show the screen is decided here, not when
    // showAtStartup was called, at which point no project had been opened.
    later[0].second();
    EXPECT_EQ (start.getWindow(), nullptr);

    // An untitled project: it shows.
    life->replaceSession (std::make_unique<Session> (testEngine()));
    start.showAtStartup (delayed);
    ASSERT_EQ (later.size(), 2u);
    later[1].second();
    ASSERT_NE (start.getWindow(), nullptr);
    EXPECT_TRUE (start.getWindow()->isCurrentlyModal());
}

TEST_F (Welcome, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo)
{
    const auto folder = root.getChildFile ("Here");
    ASSERT_TRUE (folder.createDirectory());
    const auto existing = folder.getChildFile ("Song.tlv");
    ASSERT_TRUE (existing.replaceWithText ("<TOLVA_PROJECT/>"));

    auto screen = makeScreen();
    // With no folder of its own, the target is Here/Song.tlv, exactly the file written above.
    screen->setFields (true, "Song", folder.getFullPathName(), false);
    // "Cancel" has to come first: it must leave `chosen` empty, which the second round checks
    // again while its own question is open.
    for (auto* answer : { "Cancel", "Replace" })
    {
        screen->clickEmpty();
        // The question doesn't block the click; it is found as the modal component once
        // clickEmpty() has returned.
        auto* question = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (question, nullptr) << answer;
        EXPECT_EQ (question->getName(), "Tolva DAW");
        EXPECT_TRUE (question->getDescription().contains ("Song.tlv is already in " + folder.getFullPathName() + ".\nReplace it?"))
            << question->getDescription();
        EXPECT_TRUE (chosen.empty()) << "nothing is chosen while it asks";
        for (auto* child : question->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == answer)
                b->triggerClick();
        pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; });
        // triggerClick() works through a posted message, so the loop runs a little longer to let
        // the answer reach the screen before the next round or the final count.
        pump (60);
    }
    ASSERT_EQ (chosen.size(), 1u) << "only Replace hands the choice on";
    EXPECT_EQ (chosen[0].savePath, existing.getFullPathName());
}

TEST_F (Welcome, TheOpenAndWaitAidWaitsForTheProjectToBeOpen)
{
    auto life = makeLife();
    const auto song = writeProject ("w/Waited.tlv", 133);
    // The checks after this pump no messages themselves, so they hold only if the aid returned
    // with loading finished.
    ASSERT_TRUE (MainTestAids::openAndWait (*life, song, 0));
    EXPECT_FALSE (life->isLoading());
    EXPECT_NEAR (life->getSession().getTempo().getBpm(), 133.0, 1.0e-9);
}

TEST_F (Welcome, AModeOfTheUsersComesFromTheTemplatesFolderChosenNow)
{
    // The folder chosen after start-up (the settings window writes only the
    // setting) is the one the screen lists, so it is also where a mode card
    // finds the user's own template of that mode.
    const auto chosenLater = root.getChildFile ("Chosen later");
    ASSERT_TRUE (chosenLater.createDirectory());
    // Only the setting changes; the session environment still names the folder from SetUp.
    store->setValue ("folder.templates", chosenLater.getFullPathName());
    const auto own = chosenLater.getChildFile ("Film Scoring.tlv");
    ASSERT_TRUE (own.replaceWithText ("<TOLVA_PROJECT/>"));
    // A bait in the old folder: if that one were still searched, "Beat Making" would resolve to
    // this file and not to the built-in folder.
    ASSERT_TRUE (templates().getChildFile ("Beat Making.tlv").replaceWithText ("<TOLVA_PROJECT/>"));

    EXPECT_EQ (WelcomeComponent::templateFileForMode ("Film Scoring"), own);
    const auto beat = WelcomeComponent::templateFileForMode ("Beat Making");
    EXPECT_TRUE (beat.isAChildOf (WelcomeComponent::builtInTemplatesFolder()))
        << "the folder of start-up no longer counts: " << beat.getFullPathName();
    // A name that is no mode gives an empty file, not a path to something that doesn't exist.
    EXPECT_EQ (WelcomeComponent::templateFileForMode ("Polka"), juce::File());

    auto screen = makeScreen();
    EXPECT_EQ (screen->templateCount(), 0) << "only the mode's own, which is not listed";
    // Mode 0 is "Film Scoring", so the choice carries the user's own file and not the built-in
    // one.
    screen->clickMode (0);
    ASSERT_EQ (chosen.size(), 1u);
    EXPECT_EQ (chosen[0].file, own.getFullPathName());
}
