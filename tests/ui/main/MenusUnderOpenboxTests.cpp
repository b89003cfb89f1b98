// The menus of Tracks, the Sequencer, the Mixer and the piano roll under a
// window manager that draws frames (openbox, started on this test's display),
// opened as the user opens them: the pointer moved onto the element and a
// button pressed through the X server (XTEST), after the window has rested
// for a few seconds as a window the user looks at does. Half a second later
// the menu is still on the screen (its window mapped, drawn), a context menu
// with its top left at the pointer and a drop-down menu at its control, and
// Escape closes it. CTest runs this at 1920 x 1080, 1366 x 768 and 1280 x 720.
// Pictures of the open menus in <build>/snapshots/.

#include "MainTesting.h"

#include "app/shell/WindowOwner.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionLanes.h"
#include "ui/editors/PianoRoll.h"
#include "ui/kit/ThemeLookAndFeel.h"
#include "ui/main/StandIns.h"
#include "ui/mixer/MixerComponent.h"
#include "ui/timeline/SequencerPanel.h"
#include "ui/timeline/TracksPanel.h"

// After the program's headers: X11's macros (None, Status ...) would hide their names.
#include "tests/support/KeptWindows.h"

#include <X11/keysym.h>

#include <functional>
#include <optional>

namespace
{
using xwindows::pump;
using xwindows::realBounds;
using openbox::settle;

template <typename T>
T* findInside (juce::Component& c)
{
    if (auto* t = dynamic_cast<T*> (&c))
        return t;
    for (auto* child : c.getChildren())
        if (auto* t = findInside<T> (*child))
            return t;
    return nullptr;
}

// Where a point of a component is on the screen, as the X server has its window.
juce::Point<int> onScreen (juce::Component& c, juce::Point<int> local)
{
    auto* top = c.getTopLevelComponent();
    return realBounds (*top).getPosition() + top->getLocalPoint (&c, local);
}

juce::Rectangle<int> onScreen (juce::Component& c, juce::Rectangle<int> local)
{
    return local.withPosition (onScreen (c, local.getPosition()));
}

// Where a menu is to open: at the pointer (a context menu), or at the
// control it drops from (its area on the screen).
struct Click
{
    juce::Component* component = nullptr;
    juce::Point<int> at;
    unsigned int button = 1;
    std::optional<juce::Rectangle<int>> dropsFrom;   // in the component's coordinates
};

enum class Where { mainWindow, mixer, pianoRoll };

struct Case
{
    const char* name;
    Where where;
    std::function<std::optional<Click> (MainComponent&)> click;
};

TracksPanel* tracksOf (MainComponent& m) { return findInside<TracksPanel> (*m.getTracksPanel()); }
SequencerPanel* sequencerOf (MainComponent& m) { return dynamic_cast<SequencerPanel*> (m.getSequencerPanel()); }

PianoRoll* pianoRollOf (MainComponent& m)
{
    auto* w = m.getPianoRollWindow();
    return w != nullptr ? findInside<PianoRoll> (*w) : nullptr;
}

std::optional<Click> onTracks (MainComponent& m, std::function<juce::Rectangle<int> (TracksPanel&)> area, unsigned int button)
{
    auto* panel = tracksOf (m);
    if (panel == nullptr)
        return std::nullopt;
    const auto r = area (*panel);
    if (r.isEmpty())
        return std::nullopt;
    return Click { panel, r.getCentre(), button, std::nullopt };
}

std::optional<Click> pianoRollRegion (MainComponent& m, int id)
{
    auto* roll = pianoRollOf (m);
    if (roll == nullptr)
        return std::nullopt;
    for (const auto& r : roll->getToolbarRegions())
        if (r.id == id && ! r.bounds.isEmpty())
            return Click { roll, r.bounds.getCentre(), 1, r.bounds };
    return std::nullopt;
}

const Case cases[] = {
    { "tracks-lane-header", Where::mainWindow,
      [] (MainComponent& m) { return onTracks (m, [] (TracksPanel& p) { return p.getLaneNameBounds (0); }, 3); } },
    { "tracks-lane-input", Where::mainWindow,
      [] (MainComponent& m) { return onTracks (m, [] (TracksPanel& p) { return p.getLaneInputBounds (0); }, 1); } },
    { "tracks-audio-item", Where::mainWindow,
      [] (MainComponent& m) { return onTracks (m, [] (TracksPanel& p) { return p.getAudioItemBoundsAt (0).toNearestInt(); }, 3); } },
    { "sequencer-row", Where::mainWindow,
      [] (MainComponent& m) -> std::optional<Click>
      {
          auto* panel = sequencerOf (m);
          auto* row = panel != nullptr ? panel->getRow (0) : nullptr;
          if (row == nullptr)
              return std::nullopt;
          return Click { &row->nameButton, row->nameButton.getLocalBounds().getCentre(), 3, std::nullopt };
      } },
    { "sequencer-add", Where::mainWindow,
      [] (MainComponent& m) -> std::optional<Click>
      {
          auto* panel = sequencerOf (m);
          if (panel == nullptr)
              return std::nullopt;
          auto& add = panel->getAddButton();
          return Click { &add, add.getLocalBounds().getCentre(), 1, add.getLocalBounds() };
      } },
    { "mixer-strip", Where::mixer,
      [] (MainComponent& m) -> std::optional<Click>
      {
          auto* mixer = m.getMixer();
          auto* strip = mixer != nullptr ? mixer->getStrip (1) : nullptr;
          if (strip == nullptr)
              return std::nullopt;
          return Click { strip, { strip->getWidth() / 2, 12 }, 3, std::nullopt };
      } },
    { "pianoroll-scale", Where::pianoRoll, [] (MainComponent& m) { return pianoRollRegion (m, 20); } },
    { "pianoroll-snap", Where::pianoRoll, [] (MainComponent& m) { return pianoRollRegion (m, 21); } },
    { "pianoroll-quantise", Where::pianoRoll, [] (MainComponent& m) { return pianoRollRegion (m, 22); } },
    { "pianoroll-colour-by", Where::pianoRoll, [] (MainComponent& m) { return pianoRollRegion (m, 23); } },
    { "pianoroll-lane", Where::pianoRoll,
      [] (MainComponent& m) -> std::optional<Click>
      {
          auto* roll = pianoRollOf (m);
          if (roll == nullptr)
              return std::nullopt;
          // The lane's label column: its top 50 px are the menu's target.
          const juce::Rectangle<int> label (0, 106 + roll->getGridHeight(), PianoRoll::keyboardWidth, 50);
          return Click { roll, label.getCentre(), 1, label };
      } },
};

juce::Rectangle<int> workArea()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
}

// What of a window the X server shows: mapped, and drawn with more than one colour.
struct Seen
{
    bool mapped = false;
    bool drawn = false;
    juce::Rectangle<int> bounds;
    juce::Image picture;
};

Seen look (juce::Component& window)
{
    Seen seen;
    seen.mapped = WindowOwner::isMapped (window).value_or (false);
    seen.bounds = realBounds (window);
    seen.picture = xwindows::grab (window);
    if (seen.picture.isValid())
    {
        const auto first = seen.picture.getPixelAt (seen.picture.getWidth() / 2, 2);
        for (int y = 0; y < seen.picture.getHeight() && ! seen.drawn; y += 2)
            for (int x = 0; x < seen.picture.getWidth() && ! seen.drawn; x += 2)
                seen.drawn = seen.picture.getPixelAt (x, y) != first;
    }
    return seen;
}

class MenusUnderOpenbox : public MainComponentTest
{
protected:
    std::unique_ptr<openbox::KeptWindows> windows;
    std::unique_ptr<juce::DocumentWindow> mainWindow;
    MainComponent* main = nullptr;
    // Every window of the program draws with it, its menus too.
    std::unique_ptr<Theme::LookAndFeel> theme;

    void SetUp() override
    {
        MainComponentTest::SetUp();
        theme = std::make_unique<Theme::LookAndFeel>();
        juce::LookAndFeel::setDefaultLookAndFeel (theme.get());
        windows = std::make_unique<openbox::KeptWindows> ([this] { return mainWindow.get(); });
        ASSERT_EQ (windows->problem(), "");

        // A lane with a sound on it, and a sample channel for the Sequencer
        // and the piano roll.
        while (session->getModel().lanes.size() < 2)
            session->getLanes().addLane();
        const auto sound = scratch.getFile().getChildFile ("Kick.wav");
        writeSound (sound);
        ASSERT_TRUE (session->getChannels().addSampleChannel (sound, "Kick").isEmpty());
        ASSERT_GE (session->getItems().getAudio().addAudioItem (sound, 0, 0.5), 0);

        mainWindow = std::make_unique<juce::DocumentWindow> ("Tolva DAW", juce::Colours::black, juce::DocumentWindow::allButtons, true);
        mainWindow->setUsingNativeTitleBar (true);
        mainWindow->setResizable (true, false);
        main = new MainComponent (*session);
        mainWindow->setContentOwned (main, false);
        mainWindow->setBounds (workArea().reduced (0, 40).withTrimmedTop (-10));
        mainWindow->setVisible (true);
        settle (*mainWindow);
        runPending();
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pump (100);
        if (mainWindow != nullptr)
        {
            mainWindow->clearContentComponent();
            mainWindow.reset();
            main = nullptr;
            runPending();
        }
        windows.reset();
        MainComponentTest::TearDown();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        theme.reset();
    }

    static void writeSound (const juce::File& file)
    {
        juce::AudioBuffer<float> tone (1, 24000);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.5f * std::sin ((float) i * 0.05f) * std::exp (-(float) i / 6000.0f));
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }

    // Only the window the case clicks into is up besides the main window.
    juce::DocumentWindow* show (Where where)
    {
        auto hide = [] (juce::DocumentWindow* w) { if (w != nullptr && w->isVisible()) { w->setVisible (false); pump (200); } };
        if (where != Where::mixer)
            hide (main->getMixerWindow());
        if (where != Where::pianoRoll)
            hide (main->getPianoRollWindow());

        juce::DocumentWindow* window = mainWindow.get();
        if (where == Where::mixer)
        {
            if (main->getMixerWindow() == nullptr || ! main->getMixerWindow()->isVisible())
                main->toggleMixer();
            window = main->getMixerWindow();
        }
        else if (where == Where::pianoRoll)
        {
            if (main->getPianoRollWindow() == nullptr || ! main->getPianoRollWindow()->isVisible())
                main->openPianoRoll (0);
            window = main->getPianoRollWindow();
        }
        if (window != nullptr)
        {
            settle (*window);
            runPending();
        }
        return window;
    }
};

// Clicks where the pointer is and gives the menu open half a second after
// the menu first showed (null when it has closed meanwhile, or when the click
// reached the program and opened nothing). On a loaded machine a click can
// reach the program seconds after it was made: another click made meanwhile
// would reach the open menu and close it, so a click is made again only when
// the program never got the first (one the X server gave the window manager
// alone).
juce::Component* clickForMenu (unsigned int button)
{
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const auto pressedBefore = mouse.getLastMouseDownTime();
        xwindows::clickPointer (button);
        bool opened = false;
        int sincePress = -1;   // ms since the program got the press
        for (int waited = 0; waited < 10000 && ! opened && sincePress < 1000; waited += 10)
        {
            pump (10);
            if (sincePress >= 0 || mouse.getLastMouseDownTime() != pressedBefore)
                sincePress += 10;
            opened = juce::Component::getCurrentlyModalComponent() != nullptr;
        }
        const bool pressed = sincePress >= 0;
        if (! opened && pressed)
            return nullptr;
        if (! opened)
            continue;
        pump (500);
        return juce::Component::getCurrentlyModalComponent();
    }
    return nullptr;
}

// At most this far from where it belongs, in pixels.
constexpr int near = 4;
} // namespace

TEST_F (MenusUnderOpenbox, EveryMenuOpenedByAClickStaysOpenWhereItBelongs)
{
    int checked = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* window = show (c.where);
        ASSERT_NE (window, nullptr);
        const auto click = c.click (*main);
        ASSERT_TRUE (click.has_value()) << "the element to click is there";
        const auto pointer = onScreen (*click->component, click->at);
        ASSERT_TRUE (realBounds (*window).contains (pointer)) << "the element lies inside its window on the screen";

        // The window rests as one the user looks at before reaching for a
        // menu (JUCE drops its drawing buffer after three seconds).
        xwindows::movePointer (pointer);
        pump (3300);
        auto* menu = clickForMenu (click->button);
        ASSERT_NE (menu, nullptr) << "a menu is open half a second after the click";
        ASSERT_TRUE (menu->isOnDesktop()) << "the menu is a window of its own";
        const auto seen = look (*menu);
        EXPECT_TRUE (seen.mapped) << "the menu's window is on the screen";
        EXPECT_TRUE (seen.drawn) << "the menu is drawn";
        if (seen.picture.isValid())
            xwindows::savePng (seen.picture, juce::File (TOLVA_SNAPSHOT_DIR).getChildFile (juce::String ("menu-") + c.name + ".png"));

        if (click->dropsFrom.has_value())
        {
            // A drop-down opens at the edge of its control, under or over it.
            const auto control = onScreen (*click->component, *click->dropsFrom);
            EXPECT_NEAR (seen.bounds.getX(), control.getX(), near) << seen.bounds.toString() << " from " << control.toString();
            EXPECT_TRUE (std::abs (seen.bounds.getY() - control.getBottom()) <= near
                         || std::abs (seen.bounds.getBottom() - control.getY()) <= near)
                << seen.bounds.toString() << " from " << control.toString();
        }
        else
        {
            // A context menu opens at the pointer: its top left there, or
            // its bottom left where the screen has no room below.
            EXPECT_NEAR (seen.bounds.getX(), pointer.x, near) << seen.bounds.toString() << ", the pointer at " << pointer.toString();
            EXPECT_TRUE (std::abs (seen.bounds.getY() - pointer.y) <= near || std::abs (seen.bounds.getBottom() - pointer.y) <= near)
                << seen.bounds.toString() << ", the pointer at " << pointer.toString();
        }

        xwindows::pressKey (XK_Escape);
        for (int i = 0; i < 40 && juce::Component::getCurrentlyModalComponent() != nullptr; ++i)
            pump (50);
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "Escape closed the menu";
        juce::PopupMenu::dismissAllActiveMenus();
        pump (150);
        ++checked;
    }
    EXPECT_EQ (checked, (int) std::size (cases));
}

// A framed window that really moves while its menu is open (as a drag of its
// title bar moves it) closes the menu; one that only rests does not.
TEST_F (MenusUnderOpenbox, AMenuClosesWhenItsWindowReallyMoves)
{
    auto* window = show (Where::pianoRoll);
    ASSERT_NE (window, nullptr);
    const auto click = pianoRollRegion (*main, 21);
    ASSERT_TRUE (click.has_value());
    xwindows::movePointer (onScreen (*click->component, click->at));
    pump (300);
    xwindows::clickPointer (1);
    pump (2000);
    ASSERT_NE (juce::Component::getCurrentlyModalComponent(), nullptr) << "the menu stays while its window rests";

    window->setTopLeftPosition (window->getPosition() + juce::Point<int> (40, 30));
    for (int i = 0; i < 60 && juce::Component::getCurrentlyModalComponent() != nullptr; ++i)
        pump (50);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "the window moved: its menu closed";
}
