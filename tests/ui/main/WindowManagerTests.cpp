// Every kind of window the main component opens, opened through its own
// actions under a window manager that draws frames (openbox, started on this
// test's display): the global keys typed into it run the main window's
// actions, its title bar lies inside the screen's work area whatever the
// screen's size (CTest runs this at 1920 x 1080, 1366 x 768 and 1280 x 720),
// and moved, closed and opened again three times it comes back exactly where
// it was left, also through the saved text a restart reads. The built-in
// instruments' editors are among them, opened as a click on their channel's
// name in the Sequencer opens them (those that play samples only where the
// build made their library). Keys and the
// pointer go through the X server, as the keyboard's do; where a window really
// is comes from the X server too. Pictures in <build>/snapshots/.

#include "MainTesting.h"

// Before X11's headers, whose macros (None, Status ...) JUCE's DSP headers name.
#include "builtin/instruments/drums/TolvaDrumsPlugin.h"
#include "builtin/instruments/guitars/TolvaGuitarsPlugin.h"
#include "builtin/instruments/keys/TolvaKeysPlugin.h"
#include "builtin/instruments/orchestra/TolvaOrchestraPlugin.h"
#include "builtin/instruments/pads/TolvaPadsPlugin.h"
#include "builtin/instruments/synth/TolvaSynthPlugin.h"
#include "ui/plugins/PluginWindow.h"
#include "ui/plugins/PluginWindows.h"
#include "ui/timeline/SequencerPanel.h"
#include "tests/support/ScopedVariable.h"

#include "tests/support/KeptWindows.h"

#include "app/shell/WindowOwner.h"
#include "ui/kit/WindowKeeper.h"
#include "ui/main/WindowPlacement.h"
#include "ui/editors/ChannelWindow.h"
#include "ui/mixer/RoutingComponent.h"
#include "ui/panels/explorer/MediaExplorer.h"
#include "ui/settings/SettingsWindow.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionLanes.h"

#include <X11/keysym.h>

#include <algorithm>
#include <iostream>

namespace
{
using juce::Rectangle;
using xwindows::pump;
using xwindows::realBounds;
using openbox::settle;

// Moves a window as the user's drag would leave it: the window manager
// carries the move out in its own time, on a loaded machine long after the
// program asked.
void moveTo (juce::Component& window, juce::Rectangle<int> where)
{
    window.setBounds (where);
    settle (window);
    for (int i = 0; i < 250 && realBounds (window) != where; ++i)
        pump (40);
}

// What a failed check of a window's place needs to tell a slow window manager
// from a wrong place: JUCE's idea of the bounds and the X server's state.
std::string xState (juce::Component& window)
{
    const auto mapped = WindowOwner::isMapped (window);
    juce::String text;
    text << "JUCE has " << window.getBounds().toString() << ", mapped "
         << (mapped.has_value() ? (*mapped ? "yes" : "no") : "unknown")
         << ", still settling " << (WindowKeeper::isSettling (window) ? "yes" : "no")
         << ", showing " << (window.isShowing() ? "yes" : "no");
    return text.toStdString();
}

juce::Rectangle<int> workArea()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
}

std::optional<juce::BorderSize<int>> frameOf (juce::Component& window)
{
    if (auto* peer = window.getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            return *frame;
    return std::nullopt;
}

// One kind of window: how the main window's action opens it, how it is found
// and how the user closes it. A plug-in window keeps its place in the
// project, not in the settings.
struct Kind
{
    const char* name;
    std::function<void (MainComponent&)> open;
    std::function<juce::DocumentWindow* (MainComponent&)> window;
    bool keptInProject = false;
};

// The channels the fixture adds, in order: a sample channel, then the
// instruments whose editors are opened.
constexpr int keysChannel = 1, synthChannel = 2, orchestraChannel = 3, guitarsChannel = 4, drumsChannel = 5, padsChannel = 6;

// A click on the channel's name in the Sequencer: an instrument channel shows
// its instrument's window.
void clickChannelName (MainComponent& m, int channel)
{
    auto* panel = dynamic_cast<SequencerPanel*> (m.getSequencerPanel());
    if (panel == nullptr)
        return;
    if (auto* row = panel->getRow (channel); row != nullptr && row->nameButton.onClick != nullptr)
        row->nameButton.onClick();
}

juce::DocumentWindow* instrumentWindow (MainComponent& m, int channel)
{
    auto* s = m.getSession();
    auto* p = s != nullptr ? s->findInstrumentPlugin (channel) : nullptr;
    return p != nullptr ? PluginWindows::windowOf (*p) : nullptr;
}

Kind instrumentKind (const char* name, int channel)
{
    return { name, [channel] (MainComponent& m) { clickChannelName (m, channel); },
             [channel] (MainComponent& m) { return instrumentWindow (m, channel); }, true };
}

const Kind toolKinds[] = {
    { "mixer", [] (MainComponent& m) { m.toggleMixer(); }, [] (MainComponent& m) -> juce::DocumentWindow* { return m.getMixerWindow(); } },
    { "settings", [] (MainComponent& m) { m.showSettings(); }, [] (MainComponent& m) -> juce::DocumentWindow* { return m.getSettingsWindow(); } },
    { "mediaexplorer", [] (MainComponent& m) { m.toggleMediaExplorer(); }, [] (MainComponent& m) -> juce::DocumentWindow* { return m.getMediaExplorerWindow(); } },
    { "pianoroll", [] (MainComponent& m) { m.openPianoRoll (0); }, [] (MainComponent& m) -> juce::DocumentWindow* { return m.getPianoRollWindow(); } },
    { "video", [] (MainComponent& m) { m.toggleVideo(); }, [] (MainComponent& m) -> juce::DocumentWindow* { return m.getVideoWindow(); } },
    { "routing", [] (MainComponent& m) { m.openRouting (0); }, [] (MainComponent& m) -> juce::DocumentWindow* { return m.getRoutingWindow(); } },
    { "channel", [] (MainComponent& m) { m.openChannel (0); }, [] (MainComponent& m) -> juce::DocumentWindow* { return m.getChannelWindow(); } },
};

// The instruments that play the library the build makes (targets
// instrument_libraries and, for the pads' kit, pads_builtin_kit), where each
// finds it: `index` is a file the made library has.
struct Library
{
    const char* kind;
    int channel;
    const char* folder;
    const char* index;
    const char* variable;

    juce::File built() const { return juce::File (TOLVA_BUILT_INSTRUMENTS).getChildFile (folder); }
    bool isMade() const { return built().getChildFile (index).existsAsFile(); }
};

const Library libraries[] = {
    { "keys", keysChannel, "Keys", "instruments.json", "TOLVA_KEYS_DIR" },
    { "orchestra", orchestraChannel, "Orchestra", "orchestra.json", "TOLVA_ORCHESTRA_DIR" },
    { "guitars", guitarsChannel, "Guitars", "guitars.json", "TOLVA_GUITARS_DIR" },
    { "drums", drumsChannel, "Drums", "drums.json", "TOLVA_DRUMS_DIR" },
    { "pads", padsChannel, "Sampler/Tolva KIT", "../.built", "TOLVA_SAMPLER_DIR" },
};

// Every kind this build can open: the instruments' editors first (a plug-in
// window opens over the Mixer while that shows, so they are opened before
// it), those with a library only where it was made.
std::vector<Kind> allKinds()
{
    std::vector<Kind> kinds;
    for (const auto& library : libraries)
        if (library.isMade())
            kinds.push_back (instrumentKind (library.kind, library.channel));
    kinds.push_back (instrumentKind ("synth", synthChannel));
    kinds.insert (kinds.end(), std::begin (toolKinds), std::end (toolKinds));
    return kinds;
}

// The program's plug-in windows on an engine with the real instruments;
// every other built-in type the Session puts on tracks is a stand-in.
engine::Engine& instrumentWindowEngine()
{
    struct Folder
    {
        juce::File file = juce::File::createTempFile ("window-manager-tests");
        ~Folder() { file.deleteRecursively(); }
    };
    struct Windows : engine::UIBehaviour
    {
        std::unique_ptr<juce::Component> createPluginWindow (engine::PluginWindowState& s) override
        {
            return PluginWindows::createWindow (s);
        }
    };
    struct Headless : ProgramMasterLimit
    {
        bool autoInitialiseDeviceManager() override     { return false; }
        int getNumberOfCPUsToUseForAudio() override     { return 1; }
    };
    static Folder folder;
    static engine::Engine e (sessionTestStorage ("TolvaWindowManagerTests", folder.file),
                             std::make_unique<Windows>(), std::make_unique<Headless>());
    static const bool registered = [&]
    {
        e.getPluginManager().createBuiltInType<TolvaKeysPlugin>();
        e.getPluginManager().createBuiltInType<TolvaSynthPlugin>();
        e.getPluginManager().createBuiltInType<TolvaOrchestraPlugin>();
        e.getPluginManager().createBuiltInType<TolvaGuitarsPlugin>();
        e.getPluginManager().createBuiltInType<TolvaDrumsPlugin>();
        e.getPluginManager().createBuiltInType<TolvaPadsPlugin>();
        for (auto* type : { "tolvaArp", "tolvaSampler", "tolvaStrip", "tolvaLoudness", "tolvaChannels", "tolvaMidiControl" })
            e.getPluginManager().createBuiltInType (std::make_unique<StandInBuiltInPlugin::Type> (type));
        return true;
    }();
    juce::ignoreUnused (registered);
    return e;
}

// The main window as the program has it: a framed window filling the work
// area, the main component its content.
class MainWindowUnderOpenbox : public MainComponentTest
{
protected:
    std::unique_ptr<openbox::KeptWindows> windows;
    std::unique_ptr<juce::DocumentWindow> mainWindow;
    MainComponent* main = nullptr;
    int plays = 0, mixerKeys = 0;
    const std::vector<Kind> kinds = allKinds();
    std::vector<std::unique_ptr<testsupport::ScopedVariable>> libraryFolders;

    void SetUp() override
    {
        MainComponentTest::SetUp();
        for (const auto& library : libraries)
        {
            libraryFolders.push_back (std::make_unique<testsupport::ScopedVariable> (library.variable, library.built().getFullPathName()));
            if (! library.isMade())
                std::cout << "[   NOTE   ] the library of the " << library.kind << " was not made (" << library.built().getFullPathName()
                          << ", target instrument_libraries): its window is left out\n";
        }
        // The program's plug-in windows and the real instruments.
        session = std::make_unique<Session> (instrumentWindowEngine());
        // As the program has them: every kept window belongs to the main window.
        windows = std::make_unique<openbox::KeptWindows> ([this] { return mainWindow.get(); });
        ASSERT_EQ (windows->problem(), "");
        while (session->getModel().lanes.size() < 1)
            session->getLanes().addLane();
        ASSERT_TRUE (session->getChannels().addSampleChannel (scratch.getFile().getChildFile ("Kick.wav"), "Kick").isEmpty());
        ASSERT_EQ (session->getChannels().addKeysChannel (0), "");
        ASSERT_EQ (session->getChannels().addSynthChannel ({}), "");
        ASSERT_EQ (session->getChannels().addOrchestraChannel (0), "");
        ASSERT_EQ (session->getChannels().addGuitarsChannel (0), "");
        ASSERT_EQ (session->getChannels().addDrumsChannel (0), "");
        ASSERT_EQ (session->getChannels().addSamplerChannel ({}), "");
        for (int c : { keysChannel, synthChannel, orchestraChannel, guitarsChannel, drumsChannel, padsChannel })
            ASSERT_NE (session->findInstrumentPlugin (c), nullptr) << c;
        makeMainWindow();
    }

    void TearDown() override
    {
        closeMainWindow();
        windows.reset();
        MainComponentTest::TearDown();
    }

    void makeMainWindow()
    {
        mainWindow = std::make_unique<juce::DocumentWindow> ("Tolva DAW", juce::Colours::black, juce::DocumentWindow::allButtons, true);
        mainWindow->setUsingNativeTitleBar (true);
        mainWindow->setResizable (true, false);
        // In its window before its first message-loop turn reopens the
        // windows that showed, as the program has it.
        main = new MainComponent (*session);
        mainWindow->setContentOwned (main, false);
        mainWindow->setBounds (workArea().reduced (0, 40).withTrimmedTop (-10));
        mainWindow->setVisible (true);
        settle (*mainWindow);
        // Framed, as the program's main window long is when the user opens
        // anything: the other windows' first places are fitted with its frame.
        // (JUCE reads the frame at the window's events; a move makes one where
        // the window manager set the frame after the last.)
        for (int i = 0; i < 250 && ! (frameOf (*mainWindow).has_value() && frameOf (*mainWindow)->getTop() > 0); ++i)
        {
            if (i % 25 == 24)
                mainWindow->setBounds (mainWindow->getBounds().translated (0, i % 50 == 24 ? 1 : -1));
            pump (20);
        }
        runPending();
        // The keys' actions, counted instead of run.
        auto& keys = main->getKeyBindings();
        ASSERT_NE (keys.findAction ("play"), nullptr);
        ASSERT_NE (keys.findAction ("mixer"), nullptr);
        keys.findAction ("play")->run = [this] { ++plays; };
        keys.findAction ("mixer")->run = [this] { ++mixerKeys; };
    }

    void closeMainWindow()
    {
        if (mainWindow == nullptr)
            return;
        // The plug-in windows go with the project they belong to.
        for (const auto& kind : kinds)
            if (kind.keptInProject)
                if (auto* w = kind.window (*main))
                    close (*w);
        mainWindow->clearContentComponent();
        mainWindow.reset();
        main = nullptr;
        runPending();
    }

    // Opens (or shows again) a window through the main window's action; the
    // window manager gives it the keyboard as a click on it would.
    juce::DocumentWindow* open (const Kind& kind)
    {
        kind.open (*main);
        auto* w = kind.window (*main);
        if (w == nullptr)
            return nullptr;
        settle (*w);
        return w;
    }

    void close (juce::DocumentWindow& w)
    {
        w.closeButtonPressed();
        pump (150);
    }

    void saveShot (juce::Component& w, const juce::String& name)
    {
        const auto size = juce::String (workArea().getWidth()) + "x" + juce::String (workArea().getHeight());
        const auto dir = juce::File (TOLVA_SNAPSHOT_DIR).getChildFile ("window-manager");
        dir.createDirectory();
        xwindows::savePng (xwindows::grab (w), dir.getChildFile (name + "-" + size + ".png"));
    }
};
} // namespace

// Space and F9 typed into each kind of window run the main window's actions,
// and so they do in the main window itself once another window has closed
// and the window manager handed the keyboard back to it.
TEST_F (MainWindowUnderOpenbox, TheGlobalKeysWorkInEveryWindowAndInTheMainWindowAfterOneCloses)
{
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind.name);
        auto* w = open (kind);
        ASSERT_NE (w, nullptr);
        xwindows::setFocus (xwindows::nativeWindow (*w));
        pump (200);
        ASSERT_EQ (xwindows::focusWindow(), (unsigned long) xwindows::nativeWindow (*w));
        const auto before = plays, mixerBefore = mixerKeys;
        xwindows::pressKey (XK_space);
        xwindows::pressKey (XK_F9);
        pump (250);
        EXPECT_EQ (plays, before + 1) << "Space typed in the window";
        EXPECT_EQ (mixerKeys, mixerBefore + 1) << "F9 typed in the window";
        saveShot (*w, kind.name);

        // Closed, the window manager gives the keyboard to the main window,
        // where nothing inside holds JUCE's focus.
        close (*w);
        juce::Component::unfocusAllComponents();
        xwindows::setFocus (xwindows::nativeWindow (*mainWindow));
        pump (250);
        xwindows::pressKey (XK_space);
        pump (250);
        EXPECT_EQ (plays, before + 2) << "Space in the main window after the window closed";
    }
}

// Each window opens with its frame inside the work area, shrunk as far as its
// minimum allows; moved, closed and opened again three times it comes back
// exactly; saved and read by a new main component (a restart), it comes back
// there too, the saved text naming the content's place, not the frame's.
TEST_F (MainWindowUnderOpenbox, EveryWindowOpensInsideTheWorkAreaAndComesBackWhereItWasLeft)
{
    const auto area = workArea();
    std::map<juce::String, Rectangle<int>> left;
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind.name);
        auto* w = open (kind);
        ASSERT_NE (w, nullptr);
        const auto frame = frameOf (*w);
        ASSERT_TRUE (frame.has_value() && frame->getTop() > 0) << "openbox draws a title bar";
        const auto real = realBounds (*w);
        EXPECT_TRUE (area.contains (frame->addedTo (real)))
            << "frame " << frame->addedTo (real).toString() << " inside " << area.toString();

        // Left by the user: one that resizes a little way in from the top left
        // of the work area (made smaller where it would reach past its end),
        // one of a fixed size against the work area's right and bottom ends,
        // where a window made anew and fitted to the work area with a frame
        // other than the one the window manager then gives it is moved.
        const auto framed = frame->addedTo (real);
        const auto in = [&] (int wanted, int spare) { return w->isResizable() ? wanted : juce::jmax (0, spare); };
        auto where = real.withPosition (area.getX() + frame->getLeft() + in (37, area.getWidth() - framed.getWidth()),
                                        area.getY() + frame->getTop() + in (29, area.getHeight() - framed.getHeight()));
        if (w->isResizable())
            where = where.withRight (juce::jmin (where.getRight(), area.getRight() - frame->getRight()))
                         .withBottom (juce::jmin (where.getBottom(), area.getBottom() - frame->getBottom()));
        ASSERT_TRUE (area.contains (frame->addedTo (where))) << where.toString();
        moveTo (*w, where);
        ASSERT_EQ (realBounds (*w), where);
        for (int round = 0; round < 3; ++round)
        {
            close (*w);
            w = open (kind);
            ASSERT_NE (w, nullptr);
            EXPECT_EQ (realBounds (*w), where) << "opened again " << round + 1 << "; " << xState (*w);
        }
        left[kind.name] = where;
        saveShot (*w, juce::String (kind.name) + "-reopened");
    }

    // A restart: the windows' texts are saved as the main component goes, the
    // plug-in windows' places with the project, and the new main component on
    // the project opened again opens each where it was.
    closeMainWindow();
    const auto project = scratch.getFile().getChildFile ("windows.tlv");
    ASSERT_EQ (session->getDocument().saveToFile (project), "");
    session.reset();
    session = std::make_unique<Session> (instrumentWindowEngine(), project);
    ASSERT_EQ (session->getLoadError(), "");
    for (const auto& kind : kinds)
    {
        if (kind.keptInProject)
            continue;
        const auto text = settings::getString (juce::String ("window.") + kind.name, {});
        const auto saved = WindowKeeper::parse (text.upToFirstOccurrenceOf ("|", false, false));
        ASSERT_TRUE (saved.has_value()) << kind.name << ": " << text;
        EXPECT_EQ (saved->bounds, left[kind.name]) << kind.name << ": " << text;
    }
    makeMainWindow();
    // The plug-in windows last: one opens over the Mixer while that shows.
    auto order = kinds;
    std::stable_partition (order.begin(), order.end(), [] (const Kind& k) { return ! k.keptInProject; });
    for (const auto& kind : order)
    {
        SCOPED_TRACE (kind.name);
        // Those that showed as the program closed it have been opened again by it.
        auto* w = kind.window (*main);
        if (w != nullptr && w->isShowing())
            settle (*w);
        else
            w = open (kind);
        ASSERT_NE (w, nullptr);
        EXPECT_EQ (realBounds (*w), left[kind.name]) << "after a restart; " << xState (*w);
        close (*w);
    }
}

// Opened by its key, the window is shown from inside JUCE's handling of the
// X server's events, and meets the window manager's placement in that same
// turn: it must still come back where it was left, after a restart too.
TEST_F (MainWindowUnderOpenbox, AWindowOpenedByItsKeyComesBackWhereItWasLeft)
{
    const auto area = workArea();
    const auto byKey = [this]
    {
        main->getKeyBindings().findAction ("mixer")->run = [this] { main->toggleMixer(); };
        xwindows::setFocus (xwindows::nativeWindow (*mainWindow));
        pump (200);
        xwindows::pressKey (XK_F9);
        pump (300);
        auto* w = main->getMixerWindow();
        if (w != nullptr)
            settle (*w);
        return w;
    };

    auto* w = byKey();
    ASSERT_NE (w, nullptr);
    ASSERT_TRUE (w->isShowing());
    const auto frame = frameOf (*w);
    ASSERT_TRUE (frame.has_value());
    auto where = realBounds (*w).withPosition (area.getX() + frame->getLeft() + 61, area.getY() + frame->getTop() + 43);
    where = where.withRight (juce::jmin (where.getRight(), area.getRight() - frame->getRight()))
                 .withBottom (juce::jmin (where.getBottom(), area.getBottom() - frame->getBottom()));
    moveTo (*w, where);
    ASSERT_EQ (realBounds (*w), where);

    for (int round = 0; round < 2; ++round)
    {
        close (*w);
        w = byKey();
        ASSERT_NE (w, nullptr);
        EXPECT_EQ (realBounds (*w), where) << "shown again by its key " << round + 1 << "; " << xState (*w);
    }
    close (*w);

    closeMainWindow();
    makeMainWindow();
    w = byKey();
    ASSERT_NE (w, nullptr);
    EXPECT_EQ (realBounds (*w), where) << "opened by its key after a restart; " << xState (*w);
}
