// The program's content in a normal start: it makes and owns the project, puts
// the main component around it, fills the engine's seams with it (the focused
// Edit, the take folder, the plug-in windows), follows an opened project with
// all of them, and takes everything back at a clean exit, the running lock too.

#include "app/Behaviours.h"
#include "app/Workstation.h"
#include "app/shell/LoadingCard.h"
#include "ui/main/RenderWindow.h"
#include "engine/model/Engine.h"
#include "engine/model/EngineBehaviour.h"
#include "session/ProjectDocument.h"
#include "session/Session.h"
#include "session/ops/SessionTempo.h"
#include "session/templates/SessionEnvironment.h"
#include "settings/Settings.h"
#include "ui/main/ImportCommands.h"
#include "ui/main/MainComponent.h"
#include "ui/main/ProjectLife.h"
#include "ui/main/TopBarMenus.h"
#include "ui/panels/MissingFilesWindow.h"
#include "ui/main/WelcomeStart.h"
#include "tests/support/EngineStorage.h"

#include <gtest/gtest.h>

namespace
{
// Points XDG_CONFIG_HOME into a fresh temporary folder for one test and puts the old value back
// afterwards. Each test declares it before the engine, so it is destroyed last: the engine and the
// workstation still find their folder while they shut down.
struct ScopedHome
{
    // TemporaryFile picks a free name and creates nothing, so the constructor makes a folder of
    // that name.
    juce::TemporaryFile root;
    // Read while the members are initialised, before the constructor body overwrites the variable.
    // An unset variable reads as empty, which the destructor takes as the sign to unset it again.
    juce::String previous = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    ScopedHome()
    {
        root.getFile().createDirectory();
        setenv ("XDG_CONFIG_HOME", root.getFile().getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedHome()
    {
        if (previous.isEmpty())
            unsetenv ("XDG_CONFIG_HOME");
        else
            setenv ("XDG_CONFIG_HOME", previous.toRawUTF8(), 1);
        // Runs before root's own destructor, which deletes a file or an empty folder but would
        // fail on one with contents.
        root.getFile().deleteRecursively();
    }
};
} // namespace

TEST (Workstation, OwnsTheProjectFillsTheEnginesSeamsAndFollowsAnOpenedProject)
{
    ScopedHome home;
    auto& environment = SessionEnvironment::current();
    // current() gives a reference to shared state, so what an earlier test set is cleared before
    // this test's folders go in.
    environment = {};
    const auto folder = home.root.getFile();
    environment.builtInTemplatesFolder = folder.getChildFile ("Built-in templates");
    environment.demoSamplesFolder = folder.getChildFile ("Samples");

    engine::Engine e (testsupport::engineStorage ("TolvaWorkstationTests", folder.getChildFile ("engine")),
                      std::make_unique<TolvaUIBehaviour>(), std::make_unique<TolvaEngineBehaviour>());
    // The path is worked out once here, so the same file can be looked for while the workstation
    // lives and after it is gone.
    const auto lock = settings::folders::programData().getChildFile ("running.lock");

    const auto song = folder.getChildFile ("Song.tlv");
    {
        // A short-lived session writes the project file and is gone before the workstation starts.
        // The tempo of 97 is the mark by which the opened project is recognised later.
        Session s (e);
        s.getTempo().setTempo (97.0);
        ASSERT_EQ (s.getDocument().saveToFile (song), juce::String());
    }

    {
        Workstation workstation (e);
        // Kept to notice when the session is replaced. Once the other project is being opened,
        // this pointer is compared but no longer dereferenced.
        auto* first = &workstation.getSession();
        EXPECT_EQ (currentEdit, &first->getEdit());
        ASSERT_NE (workstation.getMainComponent(), nullptr);
        EXPECT_EQ (workstation.getMainComponent()->getSession(), first);
        // The next line calls this hook, so the test has to stop here if it is empty.
        ASSERT_TRUE (recordingFolderOfOwningProject != nullptr);
        EXPECT_EQ (recordingFolderOfOwningProject (first->getEdit()), std::optional<juce::File> (first->getRecordingFolder()));
        EXPECT_TRUE (TolvaUIBehaviour::pluginWindowFactory != nullptr);
        EXPECT_TRUE (lock.existsAsFile());

        workstation.openProjectFileAsking (song);
        const auto end = juce::Time::getMillisecondCounter() + 30000;
        // Opening goes on through the message loop, so the test runs it in slices of 10 ms until a
        // different session is in place and loading has ended. After 30000 ms it gives up, and the
        // checks below then report the failure.
        while ((&workstation.getSession() == first || workstation.getProjectLife().isLoading())
               && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        auto& opened = workstation.getSession();
        EXPECT_EQ (opened.getProjectFile(), song);
        EXPECT_DOUBLE_EQ (opened.getTempo().getBpm(), 97.0);
        EXPECT_EQ (currentEdit, &opened.getEdit());
        // Asked for again instead of reusing an earlier pointer, because the component must now
        // belong to the new session and still sit inside the workstation.
        ASSERT_NE (workstation.getMainComponent(), nullptr);
        EXPECT_EQ (workstation.getMainComponent()->getSession(), &opened);
        EXPECT_EQ (workstation.getMainComponent()->getParentComponent(), &workstation);
    }

    // The workstation has just been destroyed while the engine is still alive, so none of these
    // globals may keep pointing at what it owned.
    EXPECT_EQ (currentEdit, nullptr);
    EXPECT_TRUE (recordingFolderOfOwningProject == nullptr);
    EXPECT_TRUE (TolvaUIBehaviour::pluginWindowFactory == nullptr);
    EXPECT_FALSE (lock.exists()) << "a clean exit leaves no lock";
    environment = {};
}

TEST (Workstation, WithoutItTheEngineStillFindsTheTakeFolderOfTheProjectThatOwnsTheEdit)
{
    ScopedHome home;
    auto& environment = SessionEnvironment::current();
    environment = {};
    const auto folder = home.root.getFile();
    environment.builtInTemplatesFolder = folder.getChildFile ("Built-in templates");
    environment.demoSamplesFolder = folder.getChildFile ("Samples");
    // Proves that no workstation has filled the hook; otherwise the engine's answer below could
    // come from there.
    ASSERT_TRUE (recordingFolderOfOwningProject == nullptr);

    engine::Engine e (testsupport::engineStorage ("TolvaWorkstationTests", folder.getChildFile ("engine")),
                      std::make_unique<TolvaUIBehaviour>(), std::make_unique<TolvaEngineBehaviour>());
    {
        Session own (e);
        ProjectDocument::SaveOptions options;
        options.adopt = true;
        options.ownFolder = 1;
        // Saving to Score/Score.tlv moves the session's takes to Score/Audio/Recordings, beside
        // the project file.
        ASSERT_EQ (own.getDocument().saveProject (folder.getChildFile ("Score/Score.tlv"), options), juce::String());
        const auto takes = folder.getChildFile ("Score/Audio/Recordings");
        ASSERT_EQ (own.getRecordingFolder(), takes);
        // Asked through the engine's behaviour with just the Edit, this must give the same folder
        // as the session itself.
        EXPECT_EQ (e.getEngineBehaviour().getDefaultFolderForAudioRecordings (own.getEdit()), takes);
        EXPECT_TRUE (takes.isDirectory()) << "made when asked";
    }
    environment = {};
}

// The start-up card, handed over once the program is up: it says "Ready" at
// full progress, then fades and goes, and nothing of its window stays on the
// desktop (it stands in front of every other window).
TEST (Workstation, TheLoadingCardItTakesOverIsReadyThenGoesLeavingNothingOnTheDesktop)
{
    ScopedHome home;
    auto& environment = SessionEnvironment::current();
    environment = {};
    const auto folder = home.root.getFile();
    environment.builtInTemplatesFolder = folder.getChildFile ("Built-in templates");
    environment.demoSamplesFolder = folder.getChildFile ("Samples");

    engine::Engine e (testsupport::engineStorage ("TolvaWorkstationTests", folder.getChildFile ("engine")),
                      std::make_unique<TolvaUIBehaviour>(), std::make_unique<TolvaEngineBehaviour>());
    {
        Workstation workstation (e);
        workstation.adoptLoadingCard (nullptr);
        EXPECT_EQ (workstation.getLoadingCard(), nullptr) << "no card, nothing to take over";

        // Counted with the workstation already up and the card not yet shown, so the card's window
        // alone should make a difference to the final count.
        const auto before = juce::Desktop::getInstance().getNumComponents();
        auto card = LoadingCard::show();
        // The card's ownership moves to the workstation below, leaving the local pointer empty. A
        // SafePointer still reaches the card and turns null once it is deleted.
        juce::Component::SafePointer<LoadingCard> watch (card.get());
        ASSERT_TRUE (card->isOnDesktop());
        workstation.adoptLoadingCard (std::move (card));
        ASSERT_EQ (workstation.getLoadingCard(), watch.getComponent());
        // Checked before the message loop runs again, so taking the card over must set progress
        // and text at once.
        EXPECT_FLOAT_EQ (watch->getProgress(), 1.0f);
        EXPECT_EQ (watch->getText(), "Ready");

        const auto end = juce::Time::getMillisecondCounter() + 20000;
        // The fade needs the message loop. The wait ends when the card is deleted, or after 20000
        // ms at the latest.
        while (watch != nullptr && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        EXPECT_EQ (watch.getComponent(), nullptr);
        EXPECT_EQ (workstation.getLoadingCard(), nullptr);
        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), before);
    }
    environment = {};
}

TEST (Workstation, TheMainMenuOffersTheWelcomeScreenTheImportsAndThePluginList)
{
    ScopedHome home;
    auto& environment = SessionEnvironment::current();
    environment = {};
    const auto folder = home.root.getFile();
    environment.builtInTemplatesFolder = folder.getChildFile ("Built-in templates");
    environment.demoSamplesFolder = folder.getChildFile ("Samples");

    engine::Engine e (testsupport::engineStorage ("TolvaWorkstationTests", folder.getChildFile ("engine")),
                      std::make_unique<TolvaUIBehaviour>(), std::make_unique<TolvaEngineBehaviour>());
    Workstation workstation (e);
    auto* main = workstation.getMainComponent();
    ASSERT_NE (main, nullptr);

    // The result carries both the menu and its handler, so the test can pick entries by their id
    // without opening a popup.
    auto menu = TopBarMenus::mainMenu (*main, {});
    std::map<juce::String, bool> enabled;
    // The iterator stays on the top level by default, so entries inside submenus are not
    // collected.
    for (juce::PopupMenu::MenuItemIterator it (menu.menu); it.next();)
        enabled[it.getItem().text] = it.getItem().isEnabled;

    // Looking up a text the map lacks inserts false, so a missing entry fails just as a disabled
    // one does.
    for (auto* now : { "New project", "Import REAPER project (.rpp)...", "Import MIDI file into the Piano roll...", "Plugins...",
                       "Missing files...", "Render...", "Save as...", "Import EDL / AAF / OMF..." })
        EXPECT_TRUE (enabled[now]) << now;

    menu.handle (10);   // "Render..."
    ASSERT_NE (workstation.getRenderWindow(), nullptr);
    EXPECT_TRUE (workstation.getRenderWindow()->isVisible());
    // Called directly, as a click on the close button would. The window is still there afterwards,
    // merely invisible.
    workstation.getRenderWindow()->closeButtonPressed();
    EXPECT_FALSE (workstation.getRenderWindow()->isVisible()) << "closed, it is hidden and keeps its choices";

    menu.handle (14);   // "Missing files..."
    ASSERT_NE (workstation.getMissingFilesWindow(), nullptr);
    EXPECT_TRUE (workstation.getMissingFilesWindow()->isVisible());
    // The project is new and refers to no lost files, so the window opens with its all-clear text.
    EXPECT_EQ (workstation.getMissingFilesWindow()->getContent().getSummary(), "All the audio and video files are there.");

    menu.handle (5);    // "Plugins..."
    ASSERT_NE (workstation.getImports(), nullptr);
    ASSERT_NE (workstation.getImports()->getScannerWindow(), nullptr);
    EXPECT_TRUE (workstation.getImports()->getScannerWindow()->isVisible());

    // Choosing this entry brings up the welcome window, where the new project is then chosen.
    menu.handle (1);    // "New project"
    ASSERT_NE (workstation.getWelcome()->getWindow(), nullptr);
    EXPECT_TRUE (workstation.getWelcome()->getWindow()->isVisible());
}
