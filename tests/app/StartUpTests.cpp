// Start-up and shutdown of the application object, watched from its parts:
// each part records what it finds when start-up reaches it (the side effects
// of the steps before it), so the order is proven by the state, not restated.

#include "app/Behaviours.h"
#include "app/BuiltInPluginTypes.h"
#include "settings/Settings.h"
#include "app/shell/ShellLook.h"
#include "app/shell/ShellMainContent.h"
#include "app/StartupParts.h"
#include "app/TolvaDAWApplication.h"
#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "engine/model/Edit.h"
#include "engine/model/Track.h"
#include "engine/model/Engine.h"
#include "engine/hosting/PluginManager.h"
#include "platform/SingleInstance.h"
#include "session/templates/SessionEnvironment.h"
#include "ui/kit/ThemeLookAndFeel.h"

#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>

namespace
{
using testsupport::ScopedVariable;

// A device type that offers no devices, so that start-up can add and scan it without touching
// audio hardware. The flag is static because the object is handed over and the test keeps no
// pointer to it.
class TestLoopbackType final : public juce::AudioIODeviceType
{
public:
    TestLoopbackType() : juce::AudioIODeviceType ("Test Loopback") {}
    void scanForDevices() override { scanned = true; }
    juce::StringArray getDeviceNames (bool) const override { return {}; }
    int getDefaultDeviceIndex (bool) const override { return -1; }
    int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return nullptr; }
    static inline bool scanned = false;
};

// A built-in type as the instrument and effect folders offer them; making it
// records what start-up has done by then.
class RecordingBuiltInType final : public engine::PluginManager::BuiltInType
{
public:
    using BuiltInType::BuiltInType;
    // Makes no plug-in: the tests that use these types look at their names and at the moment each
    // type is made.
    engine::Plugin::Ptr create (const engine::PluginCreationInfo&) override { return {}; }
};

// A home, a runtime folder and desktop folders of the test's own, so start-up
// touches nothing of the user's and meets no running workstation.
class StartUp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = juce::File::createTempFile ("tolva-startup");
        root.createDirectory();
        // All the folders exist before a variable names them, so start-up does not depend on
        // making them.
        for (auto* name : { "home", "runtime", "data", "config", "cache", "settings" })
            root.getChildFile (name).createDirectory();
        environment.push_back (std::make_unique<ScopedVariable> ("HOME", root.getChildFile ("home").getFullPathName()));
        environment.push_back (std::make_unique<ScopedVariable> ("XDG_RUNTIME_DIR", root.getChildFile ("runtime").getFullPathName()));
        environment.push_back (std::make_unique<ScopedVariable> ("XDG_DATA_HOME", root.getChildFile ("data").getFullPathName()));
        environment.push_back (std::make_unique<ScopedVariable> ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName()));
        // The engine's temporary files too: the user's cache is shared by every test process.
        environment.push_back (std::make_unique<ScopedVariable> ("XDG_CACHE_HOME", root.getChildFile ("cache").getFullPathName()));
        environment.push_back (std::make_unique<ScopedVariable> ("TOLVA_NO_WELCOME", "1"));
        // The table of parts is shared by the whole process, so the real one is kept for TearDown.
        // recordingParts begins from the defaults, and a part it does not replace stays the real
        // one.
        saved = startupParts();
        startupParts() = recordingParts();
        savedTypes = BuiltInPluginTypes::available();
        offerBuiltInTypes();
        // Demo mode is also shared by the process; it starts off so that a test can see start-up
        // turn it on.
        DemoMode::set (false);
    }

    void TearDown() override
    {
        // The replaced factories and parts hold a pointer to this fixture, so they must be out of
        // the shared tables before it is destroyed.
        BuiltInPluginTypes::available() = savedTypes;
        startupParts() = saved;
        environment.clear();
        root.deleteRecursively();
    }

    void note (const juce::String& step) { steps.add (step); }

    // Each replacement notes the state it finds and then does the least that lets start-up go on.
    // The notes are compared word for word in the test of the normal path, so a changed wording
    // here has to be changed there too.
    StartupParts recordingParts()
    {
        auto parts = defaultStartupParts();
        parts.makeLookAndFeel = [this]
        {
            note ("look-and-feel");
            auto lf = std::make_unique<ShellLookAndFeel>();
            // Kept as a bare address, since the ownership moves to the application. It is used for
            // comparison alone, because the object may be gone after shutdown.
            ourLookAndFeel = lf.get();
            return std::unique_ptr<juce::LookAndFeel> (std::move (lf));
        };
        parts.makeEngine = [this]
        {
            // The engine does not exist yet, so this looks at what came before it: the default
            // look and the loading card with its text.
            auto* app = TolvaDAWApplication::getApp();
            note (juce::String ("engine: default look-and-feel ours=") + (&juce::LookAndFeel::getDefaultLookAndFeel() == ourLookAndFeel ? "yes" : "no")
                  + ", card=" + (app->getLoadingCard() != nullptr && app->getLoadingCard()->isOnDesktop() ? "shown" : "none")
                  + (app->getLoadingCard() != nullptr ? " " + app->getLoadingCard()->getText() : juce::String()));
            // The storage lies in the test's settings folder, so a Settings.xml written there
            // before start-up is what the engine reads.
            return std::make_unique<engine::Engine> (
                std::make_unique<engine::PropertyStorage> ("TolvaDAW", root.getChildFile ("settings")),
                std::make_unique<TolvaUIBehaviour>(), std::make_unique<TolvaEngineBehaviour>());
        };
        parts.makeLoopbackType = [this]
        {
            auto& devices = TolvaDAWApplication::getApp()->getEngine()->getDeviceManager();
            note (juce::String ("loopback: standard types=") + (devices.deviceManager.getAvailableDeviceTypes().isEmpty() ? "none" : "made")
                  + ", devices " + (devices.isInitialised() ? "open" : "not open"));
            return std::unique_ptr<juce::AudioIODeviceType> (std::make_unique<TestLoopbackType>());
        };
        parts.startAiEngineManager = [this]
        {
            // The pointer tells whether the settings store is open, and the scale whether the
            // stored value has been applied by now.
            note (juce::String ("AI engine: settings ") + (settings::appSettings != nullptr ? "open" : "not open")
                  + ", scale " + juce::String (juce::Desktop::getInstance().getGlobalScaleFactor(), 2));
        };
        parts.refreshMakersPlugins = [this] (engine::Engine&) { note ("maker's plug-ins"); return 0; };
        // True means that a mode has taken over, and start-up then makes no main window. The
        // option is found anywhere in the line, so a test can also put it after a path.
        parts.runCommandLineMode = [this] (TolvaDAWApplication&, const juce::String& commandLine)
        {
            note ("modes");
            return commandLine.contains ("--some-mode");
        };
        parts.makeMainContent = [this] (engine::Engine&) -> std::unique_ptr<juce::Component>
        {
            note (juce::String ("main content: demo ") + (DemoMode::isOn() ? "on" : "off"));
            return std::make_unique<ShellMainContent>();
        };
        parts.armLateHooks = [this] (TolvaDAWApplication& app, const juce::String&)
        {
            auto* content = dynamic_cast<ShellMainContent*> (app.getMainWindow()->getContentComponent());
            // "handed over" needs both halves: the application no longer has the card, and the
            // main content has it.
            note (juce::String ("late hooks: card ") + (app.getLoadingCard() == nullptr && content->getLoadingCard() != nullptr ? "handed over" : "kept"));
        };
        // Runs during shutdown and records how far it has come: the window should be gone while
        // the engine is still there.
        parts.shutdownAiEngineService = [this]
        {
            auto* app = TolvaDAWApplication::getApp();
            note (juce::String ("AI engine stopped: main window ") + (app->getMainWindow() != nullptr ? "there" : "gone")
                  + ", engine " + (app->getEngine() != nullptr ? "there" : "gone"));
        };
        return parts;
    }

    // The real registration runs (the shell's own part): a few types in the
    // table, offered in an order of their own, each noting when it is made.
    void offerBuiltInTypes()
    {
        auto& types = BuiltInPluginTypes::available();
        types.clear();
        // The order here differs from the expected one, and so does the alphabetical order in
        // which a map yields its keys: item filter, loudness, sampler, synth. The expected
        // sampler, synth, loudness, item filter can therefore only come from the registration.
        for (auto* name : { "tolvaItemFilter", "tolvaSynth", "tolvaLoudness", "tolvaSampler" })
        {
            // Captures the fixture as well as the name, which is why TearDown has to put the old
            // table back. The lambda runs when the type is registered, not here.
            types[name] = [this, name]() -> std::unique_ptr<engine::PluginManager::BuiltInType>
            {
                auto* app = TolvaDAWApplication::getApp();
                note (juce::String ("built-in type ") + name + ": devices "
                      + (app->getEngine()->getDeviceManager().isInitialised() ? "open" : "not open")
                      + ", settings " + (settings::appSettings != nullptr ? "open" : "not open"));
                return std::make_unique<RecordingBuiltInType> (name);
            };
        }
    }

    // The same folder that makeEngine gives to the property storage; the two have to agree for the
    // stored values to be read.
    juce::File settingsFile() const { return root.getChildFile ("settings").getChildFile ("Settings.xml"); }

    juce::File root;
    std::vector<std::unique_ptr<ScopedVariable>> environment;
    StartupParts saved;
    std::map<juce::String, BuiltInPluginTypes::Factory> savedTypes;
    juce::StringArray steps;
    juce::LookAndFeel* ourLookAndFeel = nullptr;
};
} // namespace

TEST_F (StartUp, TheNormalPathRunsEveryStepInOrderAndShutsDownInItsOwn)
{
    // Written before the application starts, because the store is read during start-up. Each of
    // the three values can be seen later: the scale in the AI engine's note, the tooltips in the
    // delay, and the demo project in the note of the main content.
    settingsFile().replaceWithText ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"ui.scale\" val=\"3\"/>"
                                    "<VALUE name=\"ui.tooltips\" val=\"0\"/><VALUE name=\"project.demo\" val=\"1\"/></PROPERTIES>");
    {
        TolvaDAWApplication app;
        app.initialise ({});
        EXPECT_FALSE (app.handedOverToRunningInstance());
        ASSERT_NE (app.getMainWindow(), nullptr);
        // Tooltips are switched off by a delay of 1000000 ms, which is more than sixteen minutes.
        EXPECT_EQ (app.getTooltipDelayMs(), 1000000);
        // The global pointer leads into the engine's own storage, so it must be cleared when the
        // engine goes, as is checked after shutdown.
        EXPECT_EQ (settings::appSettings, &app.getEngine()->getPropertyStorage().getPropertiesFile());

        auto& types = app.getEngine()->getDeviceManager().deviceManager.getAvailableDeviceTypes();
        ASSERT_FALSE (types.isEmpty());
        EXPECT_EQ (types.getLast()->getTypeName(), "Test Loopback") << "the loopback type is the last device type";
        EXPECT_TRUE (TestLoopbackType::scanned);
        EXPECT_EQ (app.getEngine()->getPluginManager().getBuiltInTypeNames(),
                   juce::StringArray ({ "tolvaSampler", "tolvaSynth", "tolvaLoudness", "tolvaItemFilter" }))
            << "registered in the fixed order, whatever order they were offered in";

        // Gives messages queued during start-up time to run before shutdown begins.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        app.shutdown();

        EXPECT_EQ (app.getEngine(), nullptr);
        EXPECT_EQ (settings::appSettings, nullptr);
        // Compares addresses and does not touch the object: the default must no longer be the
        // application's own look, which goes with it.
        EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), ourLookAndFeel);
    }
    // The scale belongs to the whole process and would otherwise stay at 2 for later tests.
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);

    // Compared as one text, so a missing, repeated or swapped step fails and the difference is
    // readable. The application has already been destroyed here, so a step repeated by its
    // destructor would show as well. The stored ui.scale of 3 is expected as a factor of 2.00.
    EXPECT_EQ (steps.joinIntoString ("\n"),
               juce::StringArray ({ "look-and-feel",
                                    "engine: default look-and-feel ours=yes, card=shown Starting the audio engine",
                                    "loopback: standard types=made, devices not open",
                                    "built-in type tolvaSampler: devices open, settings not open",
                                    "built-in type tolvaSynth: devices open, settings not open",
                                    "built-in type tolvaLoudness: devices open, settings not open",
                                    "built-in type tolvaItemFilter: devices open, settings not open",
                                    "AI engine: settings open, scale 2.00",
                                    "maker's plug-ins",
                                    "modes",
                                    "main content: demo on",
                                    "late hooks: card handed over",
                                    "AI engine stopped: main window gone, engine there" })
                   .joinIntoString ("\n"));

    // The file written at the top has no such entry, so finding it shows that the store was saved
    // on the way down.
    const auto onDisk = settingsFile().loadFileAsString();
    EXPECT_TRUE (onDisk.contains ("window.main")) << "the main window's bounds are written as it closes";
}

TEST_F (StartUp, TheStartedProgramKnowsItsBuiltInTypesAndASavedEditMakesThemAgain)
{
    // The program's own table, not the fixture's stand-ins.
    BuiltInPluginTypes::available() = savedTypes;
    // The real table has to be in place by now, because initialise registers the types from it.
    TolvaDAWApplication app;
    app.initialise ({});
    ASSERT_NE (app.getEngine(), nullptr);
    auto& engine = *app.getEngine();

    // Every type this build has a library for, in the fixed order.
    const juce::StringArray built { "tolvaSampler", "tolvaSynth", "tolvaKeys", "tolvaOrchestra", "tolvaDrums", "tolvaPads", "tolvaGuitars", "tolvaArp", "tolvaChannels", "tolvaMidiControl", "tolvaVST", "tolvaLoudness", "tolvaStrip", "tolvaItemFilter" };
    EXPECT_EQ (engine.getPluginManager().getBuiltInTypeNames(), built);

    // One of each on a track, one with a setting of its own, through the text of a saved Edit.
    juce::String saved;
    {
        // This Edit lives in a block of its own and is gone before the text is loaded, so the
        // plug-ins found later were made from the text alone.
        auto edit = engine::Edit::createEmptyEdit (engine);
        auto track = edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*edit), nullptr, false);
        ASSERT_NE (track, nullptr);

        // Each type is added at the end of the track's list, which is what the index -1 asks for.
        // A null result means that the engine does not know the name.
        for (auto& name : built)
        {
            auto state = engine::Plugin::create (name);
            // One property is set as well, to show that a plug-in's settings survive the round
            // trip and not just its type.
            if (name == "tolvaStrip")
                state.setProperty ("stripOut", 6, nullptr);
            EXPECT_NE (track->pluginList.insertPlugin (state, -1), nullptr) << name << " is made by the started program";
        }
        saved = edit->state.toXmlString();
    }

    auto edit = engine::Edit::createEdit ({ engine, juce::ValueTree::fromXml (saved) });
    ASSERT_NE (edit, nullptr);
    juce::StringArray made;
    // The cache may also hold plug-ins that an Edit brings along by itself, so other types are
    // passed over and each type is counted once.
    for (auto* p : edit->getPluginCache().getAllLivePlugins())
    {
        if (built.contains (p->getPluginType()))
            made.addIfNotAlreadyThere (p->getPluginType());
        // The cast succeeds only for the real class, so the value is read from a true strip and
        // not from a placeholder with the same type name.
        if (auto* strip = dynamic_cast<TolvaStripPlugin*> (p))
        {
            EXPECT_EQ (strip->stripOut.get(), 6);
        }
    }
    // The cache promises no particular order, so both lists are sorted the same way before they
    // are compared.
    made.sort (false);
    auto expected = built;
    expected.sort (false);
    EXPECT_EQ (made, expected) << "each saved plug-in is made again, as its own type";

    // The Edit refers to the engine, so it has to go before shutdown destroys the engine.
    edit.reset();
    app.shutdown();
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
}

TEST (StartUpParts, TheDefaultLookIsTheWorkstationTheme)
{
    const auto look = defaultStartupParts().makeLookAndFeel();
    EXPECT_NE (dynamic_cast<Theme::LookAndFeel*> (look.get()), nullptr)
        << "every window of the program draws with the interface kit's theme";
}

TEST_F (StartUp, ACommandLineModeReplacesTheNormalPath)
{
    TolvaDAWApplication app;
    // The leading blanks are part of the test: once they are trimmed the line begins with an
    // option, and no loading card is made.
    app.initialise ("  --some-mode");
    EXPECT_EQ (app.getMainWindow(), nullptr);
    EXPECT_EQ (app.getLoadingCard(), nullptr) << "white space is trimmed before the \"--\" test";
    // The mode is the last step so far, so neither the main content nor the late hooks were
    // reached.
    EXPECT_EQ (steps[steps.size() - 1], "modes");

    app.anotherInstanceStarted ("/some/project.tlv"); // nothing happens without a main window
    app.shutdown();
    // Shutdown stops the AI engine on this path too, although no window was ever made.
    EXPECT_EQ (steps[steps.size() - 1], "AI engine stopped: main window gone, engine there");
}

TEST_F (StartUp, AModeAfterAProjectPathKeepsTheLoadingCard)
{
    TolvaDAWApplication app;
    // The line begins with a path, so it looks like an ordinary start and the card is made before
    // the mode is found. The card then stays while the window is still left out.
    app.initialise ("/x/y.tlv --some-mode");
    EXPECT_EQ (app.getMainWindow(), nullptr);
    EXPECT_NE (app.getLoadingCard(), nullptr);
    app.shutdown();
}

TEST_F (StartUp, ASecondStartHandsOverAndBuildsNothing)
{
    const auto project = root.getChildFile ("Song.tlv");
    project.replaceWithText ("<TOLVA_PROJECT/>");

    TolvaDAWApplication first;
    // Unlike --some-mode, this option lets the normal path go on to a main window, and it names no
    // project, so the content has no requested file yet.
    first.initialise ("--demo");
    ASSERT_NE (first.getMainWindow(), nullptr);
    auto* content = dynamic_cast<ShellMainContent*> (first.getMainWindow()->getContentComponent());
    ASSERT_NE (content, nullptr);
    // Forgets the first start's own steps, so that whatever is noted from here on was caused by
    // the second one.
    steps.clear();

    {
        // The second start runs in another process in real life; here the
        // channel only has to find the first one's socket.
        auto outcome = platform::SingleInstance::Outcome::standalone;
        // The identifier has to be the one the application claims for itself; with another one
        // this call would become a primary of its own instead of handing over.
        auto second = platform::SingleInstance::claim ("TolvaDAW", project.getFullPathName(), outcome);
        EXPECT_EQ (outcome, platform::SingleInstance::Outcome::handedOver);
    }

    const auto end = juce::Time::getMillisecondCounter() + 3000;
    // The request arrives on the message thread, so the loop is run in short slices until it shows
    // or three seconds have passed.
    while (content->getLastRequestedProject() == juce::File() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_EQ (content->getLastRequestedProject(), project);
    EXPECT_TRUE (steps.isEmpty()) << "nothing is built again: " << steps.joinIntoString (", ");

    first.shutdown();
}

struct CommandLineCase
{
    const char* what;
    juce::String commandLine;
    juce::File workingFolder;
    juce::File opens;   // juce::File(): nothing
};

// Both functions get the working folder as an argument instead of asking the process, so one file
// name can be tried from several folders.
TEST_F (StartUp, OnlyACommandLineThatIsOneExistingProjectPathOpensIt)
{
    const auto folder = root.getChildFile ("My Songs");
    folder.createDirectory();
    const auto song = folder.getChildFile ("First Song.tlv");
    song.replaceWithText ("<TOLVA_PROJECT/>");
    const auto shouting = folder.getChildFile ("LOUD.TLV");
    shouting.replaceWithText ("<TOLVA_PROJECT/>");
    // A folder with a project's extension shows that the name alone is not enough.
    folder.getChildFile ("folder.tlv").createDirectory();
    const auto elsewhere = root.getChildFile ("elsewhere");
    elsewhere.createDirectory();

    // "First Song.tlv" appears with its own folder, with another one and with none, and opens from
    // the first alone. An absolute path needs no folder. A path followed by an option is not one
    // path, so it opens nothing.
    const std::vector<CommandLineCase> cases {
        { "a quoted path with blanks", "\"" + song.getFullPathName() + "\"", elsewhere, song },
        { "a bare path with blanks", song.getFullPathName(), elsewhere, song },
        { "capital extension", shouting.getFullPathName(), elsewhere, shouting },
        { "white space around", "  " + song.getFullPathName() + "  ", elsewhere, song },
        { "an absolute path without a working folder", song.getFullPathName(), {}, song },
        { "a missing file", folder.getChildFile ("Gone.tlv").getFullPathName(), folder, {} },
        { "a folder", folder.getChildFile ("folder.tlv").getFullPathName(), folder, {} },
        { "a path and an option", song.getFullPathName() + " --demo", folder, {} },
        { "another extension", folder.getChildFile ("x.wav").getFullPathName(), folder, {} },
        { "a relative path", "First Song.tlv", folder, song },
        { "a quoted relative path", "'First Song.tlv'", folder, song },
        { "a relative path through the parent", "../My Songs/LOUD.TLV", folder, shouting },
        { "a relative path from another folder", "First Song.tlv", elsewhere, {} },
        { "a relative path without a working folder", "First Song.tlv", {}, {} },
        { "empty", "", folder, {} },
    };

    // Paths are compared as text: an empty File gives an empty path, and a failure prints both
    // names.
    for (auto& c : cases)
        EXPECT_EQ (TolvaDAWApplication::projectFileNamedBy (c.commandLine, c.workingFolder).getFullPathName(),
                   c.opens.getFullPathName()) << c.what;

    // What the user is told when a named file does not open; nothing when a
    // project opens or no file is named.
    const struct { const char* what; juce::String commandLine; juce::File workingFolder; const char* why; } told[] = {
        { "a project", song.getFullPathName(), elsewhere, "" },
        { "a missing file", folder.getChildFile ("Gone.tlv").getFullPathName(), folder, "there is no such file" },
        { "a folder", folder.getChildFile ("folder.tlv").getFullPathName(), folder, "it is a folder, not a project file" },
        { "another extension", folder.getChildFile ("x.wav").getFullPathName(), folder, "it is not a Tolva project (a .tlv file)" },
        { "a relative path from another folder", "First Song.tlv", elsewhere, "there is no such file" },
        { "an option", "--demo", folder, "" },
        { "a path and an option", song.getFullPathName() + " --demo", folder, "" },
        { "empty", "", folder, "" },
    };
    // x.wav was never created, yet the reason given is its extension, so that is judged before
    // existence. Gone.tlv has the right extension and is reported as missing. A line with an
    // option counts as naming no file and gets no message.
    for (const auto& c : told)
        EXPECT_EQ (TolvaDAWApplication::whyNotAProject (c.commandLine, c.workingFolder), juce::String (c.why)) << c.what;
}

namespace
{
// Sets the working folder for a while; the program's start is what changes it here.
struct ScopedWorkingFolder
{
    // The member below is initialised before this body runs, so it still holds the folder from
    // before the change.
    explicit ScopedWorkingFolder (const juce::File& folder) { folder.setAsCurrentWorkingDirectory(); }
    ~ScopedWorkingFolder() { previous.setAsCurrentWorkingDirectory(); }
    juce::File previous = juce::File::getCurrentWorkingDirectory();
};
} // namespace

TEST_F (StartUp, ASecondStartSendsARelativeProjectPathAsAnAbsoluteOne)
{
    const auto song = root.getChildFile ("Relative.tlv");
    song.replaceWithText ("<TOLVA_PROJECT/>");
    const ScopedWorkingFolder inRoot (root);

    // The running instance may work in another folder, so a relative path has to be resolved by
    // the sender. Text that does not name an existing project, such as an option or a missing
    // file, is passed on as it was typed.
    EXPECT_EQ (TolvaDAWApplication::handOverText ("Relative.tlv"), song.getFullPathName());
    EXPECT_EQ (TolvaDAWApplication::handOverText ("--demo"), "--demo");
    EXPECT_EQ (TolvaDAWApplication::handOverText ("Missing.tlv"), "Missing.tlv");
}

TEST_F (StartUp, ARelativeProjectPathOpensTheSameFileOnAFirstAndOnASecondStart)
{
    // The user's folder, and the running instance's own with a file of the same name.
    const auto mine = root.getChildFile ("My Songs");
    const auto theirs = root.getChildFile ("elsewhere");
    // Both folders get a file of the same name. A path resolved against the wrong one would then
    // open the other file and show in the comparison, instead of just opening nothing.
    for (auto folder : { mine, theirs })
    {
        ASSERT_TRUE (folder.createDirectory().wasOk());
        ASSERT_TRUE (folder.getChildFile ("Song.tlv").replaceWithText ("<TOLVA_PROJECT/>"));
    }
    const auto song = mine.getChildFile ("Song.tlv");

    // Kept outside the blocks so that the results can be compared after the application has shut
    // down and the working folder is back.
    juce::File openedFirst, openedSecond, openedUnresolved;
    {
        const ScopedWorkingFolder startedInMine (mine);
        TolvaDAWApplication first;
        first.initialise ("Song.tlv");
        ASSERT_NE (first.getMainWindow(), nullptr);
        auto* content = dynamic_cast<ShellMainContent*> (first.getMainWindow()->getContentComponent());
        ASSERT_NE (content, nullptr);
        // Read without running the message loop, so the request has to be made within initialise
        // itself.
        openedFirst = content->getLastRequestedProject();

        // A second start in the same folder, while the running instance works
        // in another by the time the message arrives.
        const auto sent = TolvaDAWApplication::handOverText ("Song.tlv");
        {
            // Built after the text to send was made, so the sender resolved the name in its own
            // folder. When this guard ends the working folder is the sender's again.
            const ScopedWorkingFolder runningInTheirs (theirs);
            // Called directly, in place of the socket: what matters here is how the text is taken,
            // not how it travels.
            first.anotherInstanceStarted (sent);
            openedSecond = content->getLastRequestedProject();

            // A relative path the sender could not resolve is not taken against
            // the running instance's folder.
            first.anotherInstanceStarted ("Song.tlv");
            // Still holding the earlier song means that no request was made. Had the name been
            // taken against the current folder, this would be the other Song.tlv.
            openedUnresolved = content->getLastRequestedProject();
        }
        first.shutdown();
    }

    EXPECT_EQ (openedFirst.getFullPathName(), song.getFullPathName()) << "the first start";
    EXPECT_EQ (openedSecond.getFullPathName(), song.getFullPathName()) << "the second start";
    EXPECT_EQ (openedUnresolved.getFullPathName(), song.getFullPathName()) << "nothing else was opened";
}

// The stored setting, the machine's logical and physical cores, and the number of threads expected
// from them.
struct ThreadCase
{
    int setting, logical, physical, expected;
};

class AudioThreadCount : public ::testing::TestWithParam<ThreadCase> {};

TEST_P (AudioThreadCount, FollowsTheSettingOrLeavesOneCoreFree)
{
    const auto& c = GetParam();
    EXPECT_EQ (AudioThreads::countFor (c.setting, c.logical, c.physical), c.expected);
}

// A positive setting is used but capped at the logical cores, so 64 on 8 gives 8. With 0 or less,
// one physical core is left free: 8 physical give 7. The result stays between 1 and the logical
// count: 1 core gives 1, and 8 physical with 4 logical give 4. A physical count of 0 falls back to
// the logical one, so 4 gives 3.
INSTANTIATE_TEST_SUITE_P (Machines, AudioThreadCount,
                          ::testing::Values (ThreadCase { 3, 8, 8, 3 }, ThreadCase { 64, 8, 8, 8 }, ThreadCase { 0, 16, 8, 7 },
                                             ThreadCase { 0, 1, 1, 1 }, ThreadCase { -2, 4, 0, 3 }, ThreadCase { 0, 4, 8, 4 }));

TEST (Behaviours, LetAnEditHoldFarMoreThanTheEngineDefaults)
{
    TolvaEngineBehaviour behaviour;
    const auto limits = behaviour.getEditLimits();
    EXPECT_EQ (limits.maxNumTracks, 100000);
    EXPECT_EQ (limits.maxClipsInTrack, 100000);
    EXPECT_EQ (limits.maxPluginsOnClip, 16);
    EXPECT_EQ (limits.maxPluginsOnTrack, 128);
    EXPECT_EQ (limits.maxNumMasterPlugins, 64);
    // The engine must not open the devices by itself: start-up adds the loopback type first, and
    // the normal path expects the devices to be still closed at that step.
    EXPECT_FALSE (behaviour.autoInitialiseDeviceManager());

    TolvaUIBehaviour ui;
    EXPECT_EQ (ui.getCurrentlyFocusedEdit(), nullptr) << "before the main window exists";
}

TEST_F (StartUp, TheProjectModelReadsTheSettingsStoreOnceItIsOpen)
{
    settingsFile().replaceWithText ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"newProject.tempo\" val=\"97\"/></PROPERTIES>");
    // A reference to the object shared by the whole process. It exists before the application and
    // after it, so one reference shows the settings store come and go.
    auto& projects = SessionEnvironment::current();

    TolvaDAWApplication app;
    app.initialise ("--demo");
    ASSERT_TRUE (projects.setting != nullptr);
    // The fallback of 120 differs from the stored 97, so 97 can only have come from the file.
    EXPECT_EQ ((int) projects.get ("newProject.tempo", 120), 97);
    EXPECT_EQ ((int) projects.get ("newProject.missing", 5), 5);
    EXPECT_TRUE (projects.demoMode) << "--demo reaches the project model";
    app.shutdown();

    // The same call as before now gives the fallback, so the link to the store was cut before the
    // store went away.
    EXPECT_EQ ((int) projects.get ("newProject.tempo", 120), 120) << "no store after shutdown: defaults";
    // Set back by hand, because this object outlives the test and would carry demo mode into later
    // ones.
    projects.demoMode = false;
}
