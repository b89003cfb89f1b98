// The window keeper: saved bounds reproduce a window's content exactly, shown
// and hidden again and again, with no window manager and under one that draws
// frames (openbox, started on this test's own display and stopped after it).
// Where the content really is comes from the X server, not from JUCE.

#include "tests/ui/kit/KitTesting.h"

#include "ui/kit/WindowKeeper.h"

#include "tests/support/Openbox.h"

namespace
{
using juce::Rectangle;

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

using openbox::realBounds;

// The kinds of windows the workstation keeps: a resizable tool window with a
// minimum (mixer, piano roll), a fixed-size one (routing, channel) and one
// with an always-on-top plug-in editor.
struct Kind
{
    const char* name;
    bool resizable;
    bool onTop;
    int minW, minH;
};
const Kind kinds[] = {
    { "mixer", true, false, 700, 420 },
    { "routing", false, false, 0, 0 },
    { "plug-in", false, true, 0, 0 },
};

std::unique_ptr<juce::DocumentWindow> makeWindow (const Kind& kind, Rectangle<int> bounds)
{
    auto w = std::make_unique<juce::DocumentWindow> (kind.name, juce::Colours::darkgrey, juce::DocumentWindow::closeButton, true);
    w->setUsingNativeTitleBar (true);
    w->setResizable (kind.resizable, false);
    if (kind.resizable)
        w->setResizeLimits (kind.minW, kind.minH, 8000, 6000);
    w->setBounds (bounds);
    if (kind.onTop)
        w->setAlwaysOnTop (true);
    return w;
}

// Runs the message loop until the condition holds; false if it never does.
// The deadline, far beyond the keeper's own waits on a loaded machine, only
// stops a test that would hang.
template <typename Condition>
bool pumpUntil (Condition&& holds)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    while (! holds() && juce::Time::getMillisecondCounter() < deadline)
        pump (40);
    return holds();
}

// Waits until the keeper has settled a window just shown (it waits for the
// window manager to map the window and for its frame, or a second of its
// ticks without one), and has stayed settled a moment: a window manager
// short of time may still carry out one of the keeper's requests just
// after, which the keeper then puts right.
void settle (juce::Component& window)
{
    pump (40);
    for (int round = 0; round < 5; ++round)
    {
        EXPECT_TRUE (pumpUntil ([&window] { return ! WindowKeeper::isSettling (window); })) << "the keeper never settled the window";
        pump (300);
        if (! WindowKeeper::isSettling (window))
            break;
    }
}

class WindowKeeperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // As the workstation sets them: where the server has the content, and
        // whether the window manager has mapped the window yet.
        WindowKeeper::actualBounds = [] (juce::Component& w) -> std::optional<Rectangle<int>> { return realBounds (w); };
        WindowKeeper::isMapped = [] (juce::Component& w) { return xwindows::isViewable (w); };
    }
    void TearDown() override
    {
        WindowKeeper::actualBounds = nullptr;
        WindowKeeper::isMapped = nullptr;
    }

    // The bounds a user leaves each window at, then saves; a new window of the
    // same kind restored from the text must come up exactly there, and stay
    // there through hiding and showing.
    void roundTrip (bool framed)
    {
        const Rectangle<int> wanted[] = { { 200, 160, 1300, 800 }, { 420, 300, 560, 380 }, { 900, 120, 640, 460 } };
        for (size_t i = 0; i < std::size (kinds); ++i)
        {
            const auto& kind = kinds[i];
            SCOPED_TRACE (kind.name);
            juce::String text;
            {
                auto first = makeWindow (kind, wanted[i]);
                WindowKeeper::keep (*first);
                first->setVisible (true);
                settle (*first);
                EXPECT_EQ (first->getBounds(), wanted[i]);
                EXPECT_EQ (realBounds (*first), wanted[i]);
                if (framed)
                {
                    ASSERT_NE (first->getPeer(), nullptr);
                    const auto frame = first->getPeer()->getFrameSizeIfPresent();
                    ASSERT_TRUE ((bool) frame);
                    EXPECT_GT (frame->getTop(), 0) << "openbox draws a title bar";
                }

                for (int round = 0; round < 3; ++round)
                {
                    first->setVisible (false);
                    pump (60);
                    first->setVisible (true);
                    settle (*first);
                    EXPECT_EQ (realBounds (*first), wanted[i]) << "showing " << round + 2;
                    EXPECT_EQ (first->getBounds(), wanted[i]) << "showing " << round + 2;
                }
                first->setVisible (false);
                pump (60);
                text = WindowKeeper::stateText (*first);
            }

            const auto parsed = WindowKeeper::parse (text);
            ASSERT_TRUE (parsed.has_value()) << text;
            EXPECT_EQ (parsed->bounds, wanted[i]) << text;
            EXPECT_EQ (parsed->frame.has_value() && parsed->frame->getTop() > 0, framed) << text;

            auto second = makeWindow (kind, { 50, 50, 300, 200 });
            ASSERT_TRUE (WindowKeeper::restore (*second, text));
            second->setVisible (true);
            settle (*second);
            EXPECT_EQ (second->getBounds(), wanted[i]) << text;
            EXPECT_EQ (realBounds (*second), wanted[i]) << text;
            // Saved again without a move, the text names the same place.
            EXPECT_EQ (WindowKeeper::parse (WindowKeeper::stateText (*second))->bounds, wanted[i]);
        }
    }

    // A window's minimum holds for its content, frame or not.
    void minimumHolds()
    {
        auto w = makeWindow (kinds[0], { 300, 200, 900, 600 });
        WindowKeeper::keep (*w);
        w->setVisible (true);
        settle (*w);
        ASSERT_TRUE (WindowKeeper::restore (*w, "300 200 100 80"));
        settle (*w);
        EXPECT_EQ (w->getWidth(), 700);
        EXPECT_EQ (w->getHeight(), 420);
        EXPECT_EQ (realBounds (*w).getWidth(), 700);
        EXPECT_EQ (realBounds (*w).getHeight(), 420);
    }
};

TEST (WindowKeeperText, ReadsItsOwnTextAndJucesAndRefusesOthers)
{
    struct Case { const char* text; bool ok; Rectangle<int> bounds; bool fullScreen; bool frame; };
    const Case cases[] = {
        { "1 20 1300 800 frame 20 1 5 1", true, { 1 , 20, 1300, 800 }, false, true },
        { "200 160 1300 800", true, { 200, 160, 1300, 800 }, false, false },
        { "fs 10 10 900 700", true, { 10, 10, 900, 700 }, true, false },
        { "-1900 40 800 600", true, { -1900, 40, 800, 600 }, false, false },
        { "", false, {}, false, false },
        { "10 10 0 700", false, {}, false, false },
        { "10 10 900", false, {}, false, false },
        { "a b c d", false, {}, false, false },
    };
    for (const auto& c : cases)
    {
        const auto s = WindowKeeper::parse (c.text);
        ASSERT_EQ (s.has_value(), c.ok) << c.text;
        if (! c.ok)
            continue;
        EXPECT_EQ (s->bounds, c.bounds) << c.text;
        EXPECT_EQ (s->fullScreen, c.fullScreen) << c.text;
        EXPECT_EQ (s->frame.has_value(), c.frame) << c.text;
        EXPECT_EQ (WindowKeeper::format (*s), juce::String (c.text)) << c.text;
    }
}

TEST (WindowKeeperText, ADamagedTextLeavesTheWindowAlone)
{
    juce::DocumentWindow w ("probe", juce::Colours::black, juce::DocumentWindow::closeButton, true);
    w.setBounds (100, 100, 400, 300);
    EXPECT_FALSE (WindowKeeper::restore (w, "nonsense"));
    EXPECT_EQ (w.getBounds(), Rectangle<int> (100, 100, 400, 300));
}

// A window saved on a screen that is not there now (a second one unplugged,
// a larger one swapped for a laptop's) comes up on a screen that is, whole
// if it fits, moved in by as little as it takes; one that still shows 32 x 32
// pixels or more stays where it was put.
TEST (WindowKeeperPlace, AWindowSavedOffEveryDisplayComesUpOnOne)
{
    using Screens = std::vector<WindowKeeper::Screen>;
    // A laptop's screen with a panel along its foot, and that screen with a
    // larger one to its right.
    const WindowKeeper::Screen laptop { { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1050 } };
    const WindowKeeper::Screen large { { 1920, 0, 2560, 1440 }, { 1920, 0, 2560, 1440 } };
    const Screens one { laptop }, two { laptop, large };

    struct Case { const char* what; Screens screens; Rectangle<int> saved, placed; };
    const Case cases[] = {
        { "on the screen",                          one, { 100, 100, 800, 600 },    { 100, 100, 800, 600 } },
        { "partly off, 20 px still showing",        one, { 1900, 100, 800, 600 },   { 1900, 100, 800, 600 } },
        { "on the second screen, now gone",         one, { 2600, 200, 800, 600 },   { 1120, 200, 800, 600 } },
        { "on a screen to the left, now gone",      one, { -1900, 40, 800, 600 },   { 0, 40, 800, 600 } },
        { "on a screen below, now gone",            one, { 300, 1500, 800, 600 },   { 300, 450, 800, 600 } },
        { "far off on both axes",                   one, { 9000, -7000, 640, 480 }, { 1280, 0, 640, 480 } },
        { "larger than the screen there is",        one, { 2200, 300, 2400, 1300 }, { 0, 0, 1920, 1050 } },
        { "a corner of 10 x 30 px showing",         one, { 1910, 1020, 800, 600 },  { 1120, 450, 800, 600 } },
        { "under the panel only",                   one, { 300, 1052, 800, 600 },   { 300, 450, 800, 600 } },
        { "on the second screen, still there",      two, { 2600, 200, 1000, 800 },  { 2600, 200, 1000, 800 } },
        { "across both screens",                    two, { 1500, 300, 1000, 600 },  { 1500, 300, 1000, 600 } },
        { "on a third screen, now gone",            two, { 4600, 100, 800, 600 },   { 3680, 100, 800, 600 } },
        { "below the larger screen, now gone",      two, { 2600, 1600, 800, 600 },  { 2600, 840, 800, 600 } },
    };
    for (const auto& c : cases)
    {
        const auto placed = WindowKeeper::placeOnScreens (c.saved, c.screens);
        EXPECT_EQ (placed, c.placed) << c.what << ": " << placed.toString();

        // Wherever it went, it shows, and it is a place it would keep.
        juce::RectangleList<int> areas;
        for (const auto& s : c.screens)
            areas.addWithoutMerging (s.userArea);
        areas.clipTo (placed);
        EXPECT_GE (areas.getBounds().getWidth() * areas.getBounds().getHeight(), 32 * 32) << c.what;
        EXPECT_EQ (WindowKeeper::placeOnScreens (placed, c.screens), placed) << c.what;
    }
    EXPECT_EQ (WindowKeeper::placeOnScreens ({ 5000, 5000, 300, 200 }, {}), Rectangle<int> (5000, 5000, 300, 200))
        << "with no display known, nothing to move it onto";
}

// The same through a real window on this display: restored from a text saved
// on a larger screen to the right, it comes up inside the screen there is.
TEST_F (WindowKeeperTest, AWindowRestoredFromAScreenThatIsGoneShowsOnThisOne)
{
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    auto w = makeWindow (kinds[1], { 50, 50, 300, 200 });
    const auto text = juce::String (area.getRight() + 1500) + " " + juce::String (area.getBottom() + 900) + " 640 420";
    ASSERT_TRUE (WindowKeeper::restore (*w, text));
    w->setVisible (true);
    settle (*w);
    const Rectangle<int> expected (area.getRight() - 640, area.getBottom() - 420, 640, 420);
    EXPECT_EQ (w->getBounds(), expected) << text;
    EXPECT_EQ (realBounds (*w), expected) << text;
    EXPECT_TRUE (area.contains (realBounds (*w))) << realBounds (*w).toString() << " on " << area.toString();
}

TEST_F (WindowKeeperTest, WithoutAWindowManagerTheBoundsComeBackExactly)
{
    roundTrip (false);
    minimumHolds();
}

// Shown from inside JUCE's handling of the X server's events (a key), a new
// window can meet, in that same turn, a configure event JUCE answers by
// reading where the server has the window: before the window manager maps
// it, that can still be the place and size of one of the program's earlier
// requests, such as the 128 x 128 JUCE's DocumentWindow is made at. The
// window must still come up where it was placed. The X server's answers are
// stood in for by the keeper's hooks; the stale move is JUCE's.
TEST_F (WindowKeeperTest, AStaleReportOfTheServerInTheTurnOfTheShowingIsNotTakenForTheProgramsMove)
{
    const Rectangle<int> placed (320, 240, 900, 600), stale (0, 0, 128, 128);
    bool early = true;
    WindowKeeper::isMapped = [&early] (juce::Component&) -> std::optional<bool> { return ! early; };
    WindowKeeper::actualBounds = [&early, stale] (juce::Component& w) -> std::optional<Rectangle<int>>
    {
        return early ? stale : realBounds (w);
    };
    auto w = makeWindow (kinds[0], placed);
    WindowKeeper::keep (*w);
    w->setVisible (true);
    w->setBounds (stale);
    early = false;
    settle (*w);
    EXPECT_EQ (w->getBounds(), placed);
    EXPECT_EQ (realBounds (*w), placed);
}

// The same stale report, where by the time the keeper looks at the server the
// window manager has carried out the program's later requests and mapped the
// window: the server no longer shows the stale place, yet JUCE has read it.
// The report goes through JUCE's peer as a configure event's does.
TEST_F (WindowKeeperTest, AStaleReportTheServerHasMovedOnFromIsNotTakenForTheProgramsMove)
{
    const Rectangle<int> placed (320, 240, 900, 600), stale (0, 0, 240, 160);
    WindowKeeper::isMapped = [] (juce::Component&) -> std::optional<bool> { return true; };
    WindowKeeper::actualBounds = [placed] (juce::Component&) -> std::optional<Rectangle<int>> { return placed; };
    auto w = makeWindow (kinds[0], placed);
    WindowKeeper::keep (*w);
    w->setVisible (true);
    ASSERT_NE (w->getPeer(), nullptr);
    w->getPeer()->setBounds (stale, false);
    ASSERT_EQ (w->getBounds(), stale) << "JUCE took the report";
    WindowKeeper::actualBounds = [] (juce::Component& c) -> std::optional<Rectangle<int>> { return realBounds (c); };
    settle (*w);
    EXPECT_EQ (w->getBounds(), placed);
    EXPECT_EQ (realBounds (*w), placed);

    // The program's own move in that turn is still its own.
    auto moved = makeWindow (kinds[0], placed);
    WindowKeeper::keep (*moved);
    moved->setVisible (true);
    moved->setBounds (placed.translated (40, 30));
    settle (*moved);
    EXPECT_EQ (moved->getBounds(), placed.translated (40, 30));
    EXPECT_EQ (realBounds (*moved), placed.translated (40, 30));
}

// Openbox on this display: started for the test, stopped after it, and ready
// (framing windows) before the test maps one.
class UnderOpenbox : public WindowKeeperTest
{
protected:
    std::unique_ptr<openbox::Session> wm;

    void SetUp() override
    {
        WindowKeeperTest::SetUp();
        ASSERT_TRUE (juce::File ("/usr/bin/openbox").existsAsFile()) << "openbox is a test dependency (tools/debian-packages.txt)";
        wm = std::make_unique<openbox::Session>();
        ASSERT_TRUE (wm->isReady()) << "openbox did not start";
    }

    void TearDown() override
    {
        wm.reset();
        WindowKeeperTest::TearDown();
    }
};

TEST_F (UnderOpenbox, AWindowManagersFramesNeitherMoveNorShrinkTheContent)
{
    roundTrip (true);
    minimumHolds();
}

// The same round trips with openbox getting the processor only now and then
// (3 ms in every 150), as on a machine loaded far past its cores: the window
// manager answers the keeper's corrections late and in pieces, and the server
// shows the window on its way. Every window must still come up where it was.
TEST_F (UnderOpenbox, WindowsComeUpWhereTheyWereWhileTheWindowManagerIsStarved)
{
    wm->starve (150, 3);
    roundTrip (true);
    wm->stopStarving();
}

// A window made again from its saved text and shown while the window manager
// does not answer for longer than ten seconds: the window manager maps and
// frames it only when it comes back, and the window must still come up where
// it was left, not where the window manager's late placement puts it.
TEST_F (UnderOpenbox, AWindowShownWhileTheWindowManagerIsBusyComesUpWhereItWasLeft)
{
    const Rectangle<int> wanted (300, 200, 900, 600);
    juce::String text;
    {
        auto first = makeWindow (kinds[0], wanted);
        WindowKeeper::keep (*first);
        first->setVisible (true);
        settle (*first);
        ASSERT_EQ (realBounds (*first), wanted);
        first->setVisible (false);
        pump (60);
        text = WindowKeeper::stateText (*first);
    }

    auto second = makeWindow (kinds[0], { 50, 50, 300, 200 });
    ASSERT_TRUE (WindowKeeper::restore (*second, text));
    wm->pauseFor (11500);
    second->setVisible (true);
    // The program goes on running meanwhile; the window manager maps and
    // frames the window once it is let go, on a loaded machine some time
    // after. What the user sees then: the window shown, and where it was.
    ASSERT_TRUE (pumpUntil ([this] { return ! wm->isPaused(); }));
    ASSERT_TRUE (pumpUntil ([&second] { return WindowKeeper::isMapped (*second).value_or (false); })) << "openbox mapped the window";
    settle (*second);
    EXPECT_EQ (realBounds (*second), wanted) << text;
    EXPECT_EQ (second->getBounds(), wanted) << text;
}
} // namespace

namespace
{
// A menu of effects opened from a button inside a kept window that was shown
// again: its rows are where JUCE believes they are only when the window's
// content is where JUCE believes it is. The row JUCE finds at a point on the
// screen must be the row the X server shows there.
void menuRowsLieUnderThePointer()
{
    auto window = makeWindow (kinds[0], { 260, 180, 900, 600 });
    juce::TextButton button ("FX");
    window->setContentNonOwned (&button, false);
    button.setBounds (0, 0, 900, 600);
    WindowKeeper::keep (*window);
    for (int showing = 0; showing < 3; ++showing)
    {
        SCOPED_TRACE (showing);
        window->setVisible (true);
        settle (*window);
        ASSERT_EQ (realBounds (*window), window->getBounds());

        juce::PopupMenu menu;
        for (auto* name : { "Ambiro", "Brukel", "Halvex", "Tonvar" })
            menu.addItem (name, [] {});
        const juce::Rectangle<int> target (button.getScreenX() + 100, button.getScreenY() + 100, 10, 10);
        // The menu's own window: where JUCE put it, the X server has it.
        const auto findMenu = [&]() -> juce::Component*
        {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* c = juce::Desktop::getInstance().getComponent (i); c != window.get() && c->isShowing())
                    return c;
            return nullptr;
        };
        // A menu can close again while the window manager hands the focus
        // round on a loaded machine; it is then opened again, and the window
        // it had is never touched after it went.
        juce::Component::SafePointer<juce::Component> menuWindow;
        for (int attempt = 0; attempt < 5 && menuWindow == nullptr; ++attempt)
        {
            juce::PopupMenu::dismissAllActiveMenus();
            window->toFront (true);
            pump (100);
            menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (target));
            for (int i = 0; i < 10 && (menuWindow = findMenu()) == nullptr; ++i)
                pump (50);
            pump (150);
        }
        ASSERT_NE (menuWindow, nullptr) << "the menu stayed open";
        EXPECT_EQ (realBounds (*menuWindow), menuWindow->getScreenBounds()) << "the menu's rows lie where JUCE draws them";
        EXPECT_NEAR (menuWindow->getScreenY(), realBounds (*window).getY() + 110, 30)
            << "the menu opens at the pointer in the window the X server shows";
        juce::PopupMenu::dismissAllActiveMenus();
        pump (100);
        window->setVisible (false);
        pump (60);
    }
    window->clearContentComponent();
}
} // namespace

TEST_F (UnderOpenbox, AnEffectMenuOpensWhereThePointerIsInAWindowShownAgain)
{
    menuRowsLieUnderThePointer();
}
