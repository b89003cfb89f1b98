// The main window and its settings: the window made once and shown again,
// typing in it running no action, the interface scale chosen there applied to
// the main window, and the mouse side buttons turned into the bound actions
// (or handed to the key page while it waits for a key).

#include "tests/ui/main/MainTesting.h"

#include "settings/Settings.h"
#include "ui/settings/AppearancePage.h"
#include "ui/settings/KeyBindsPage.h"
#include "ui/settings/SettingsWindow.h"

namespace
{
using K = juce::KeyPress;
} // namespace

// Keys the window's own controls take (typing a search) run no action; the
// global keys otherwise work there as in every window.
TEST_F (MainComponentTest, TheSettingsWindowIsMadeOnceAndRunsNoActionWhenTypedIn)
{
    auto main = makeMain (*session);
    int played = 0;
    main->getKeyBindings().add ("play", "Play", "Transport", { K (K::spaceKey) }, [&] { ++played; });

    main->showSettings ("Backup");
    auto* window = main->getSettingsWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getContent().getCurrentIndex(), 12);

    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);
    // The window takes the keyboard (the X server's answer comes as an event).
    window->toFront (true);
    for (int i = 0; i < 20 && ! peer->isFocused(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    window->getContent().getSearchField().grabKeyboardFocus();
    ASSERT_TRUE (window->getContent().getSearchField().hasKeyboardFocus (false));
    peer->handleKeyPress (K (K::spaceKey, {}, ' ')); // as the keyboard types it, with its character
    EXPECT_EQ (played, 0) << "typing in the settings' search runs no action";
    juce::Component::unfocusAllComponents();
    peer->handleKeyPress (K (K::spaceKey));
    EXPECT_EQ (played, 1) << "Space works in the settings when nothing there takes it";

    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    main->showSettings();
    EXPECT_EQ (main->getSettingsWindow(), window);
    EXPECT_EQ (window->getContent().getCurrentIndex(), 12); // the page last shown
    main.reset();
    EXPECT_TRUE (store->store->getValue ("window.settings").isNotEmpty());
}

TEST_F (MainComponentTest, TheInterfaceScaleChosenInTheSettingsSizesTheMainWindow)
{
    auto main = makeMain (*session);
    putOnDesktop (*main, 1000, 700);
    auto& desktop = juce::Desktop::getInstance();
    const auto before = desktop.getGlobalScaleFactor();
    auto* peer = main->getPeer();
    ASSERT_NE (peer, nullptr);
    EXPECT_EQ (peer->getBounds().getWidth(), main->getWidth());

    main->showSettings ("Appearance");
    auto* page = dynamic_cast<AppearancePage*> (main->getSettingsWindow()->getContent().getCurrentPage());
    ASSERT_NE (page, nullptr);
    const float c = ((float) page->scale.getWidth() - 6.0f) / 6.0f;
    kittest::click (page->scale, { 3.0f + c * 4.5f, 10.0f }); // 125%
    runPending();

    EXPECT_DOUBLE_EQ (settings::getDouble ("ui.scale", 0), 1.25);
    EXPECT_FLOAT_EQ (desktop.getGlobalScaleFactor(), 1.25f);
    // The main window is drawn at the scale: its pixels are its size in
    // components times the scale.
    EXPECT_NEAR ((double) main->getPeer()->getBounds().getWidth(), main->getWidth() * 1.25, 2.0);
    EXPECT_NEAR ((double) main->getPeer()->getBounds().getHeight(), main->getHeight() * 1.25, 2.0);

    kittest::click (page->scale, { 3.0f + c * 2.5f, 10.0f }); // 100% again
    runPending();
    EXPECT_FLOAT_EQ (desktop.getGlobalScaleFactor(), 1.0f);
    EXPECT_NEAR ((double) main->getPeer()->getBounds().getWidth(), main->getWidth(), 2.0);
    desktop.setGlobalScaleFactor (before);
    main->removeFromDesktop();
}

TEST_F (MainComponentTest, SideButtonsRunTheirActionsAndHoldsEndWithTheButton)
{
    auto main = makeMain (*session);
    auto& keys = main->getKeyBindings();
    juce::StringArray ran;
    keys.add ("back", "Go back", "View", { K (KeyBindings::backButtonCode, 0, 0) }, [&] { ran.add ("back"); });
    keys.add ("tool", "Tool", "Edit", { K (KeyBindings::forwardButtonCode, 0, 0) }, [&] { ran.add ("tool"); });
    keys.findAction ("tool")->onHold = [&]
    {
        ran.add ("held");
        return KeyBindings::Run ([&] { ran.add ("released"); });
    };
    keys.setHold ("tool", true);

    main->handleSideButton (0, true);
    main->handleSideButton (0, false);
    main->handleSideButton (1, true);
    EXPECT_TRUE (keys.isHolding());
    keys.releaseKeysNotDown(); // the keyboard check leaves the button's hold alone
    EXPECT_TRUE (keys.isHolding());
    main->handleSideButton (1, false);
    EXPECT_EQ (ran, juce::StringArray ({ "back", "held", "released" }));

    // While the key page waits for a key, the button goes to it instead.
    main->showSettings ("Key binds");
    auto* page = dynamic_cast<KeyBindsPage*> (main->getSettingsWindow()->getContent().getCurrentPage());
    ASSERT_NE (page, nullptr);
    page->searchField.setText ("Go back", true);
    runPending();
    page->selectId ("back");
    page->startCapture();
    ASSERT_TRUE (keyCaptureHook != nullptr);
    juce::StringArray asked;
    page->ask = [&] (const juce::String& message, const juce::String&, std::function<void (int)> done)
    {
        asked.add (message);
        done (0);
    };
    ran.clear();
    main->handleSideButton (1, true);
    main->handleSideButton (1, false);
    runPending();
    EXPECT_FALSE (ran.contains ("held"));
    EXPECT_EQ (page->getCapture(), nullptr);
    ASSERT_EQ (asked.size(), 1);
    EXPECT_EQ (asked[0], "Mouse 5 (Forward) is used by \"Tool\".\nUse it here instead?");
    bool backHasForward = false;
    for (const auto& k : keys.findAction ("back")->keys)
        backHasForward = backHasForward || k.getKeyCode() == KeyBindings::forwardButtonCode;
    // Forward was "Tool"'s: the page asked first and the answer was no, so it stayed.
    EXPECT_FALSE (backHasForward);
    EXPECT_TRUE (keyCaptureHook == nullptr);
}

TEST_F (MainComponentTest, ASideButtonClickedOnTheFocusedMainWindowRunsItsAction)
{
    auto main = makeMain (*session);
    putOnDesktop (*main, 800, 600);
    main->toFront (true);
    kittest::HandDrivenClock still; // no animation moves under the test
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (! juce::Process::isForegroundProcess() && juce::Time::getMillisecondCounter() < end)
        runPending();
    ASSERT_TRUE (juce::Process::isForegroundProcess()) << "the test's window never got the focus";

    juce::StringArray ran;
    main->getKeyBindings().add ("forward", "Forward", "View", { K (KeyBindings::forwardButtonCode, 0, 0) },
                                [&] { ran.add ("forward"); });
    juce::ChildProcess xdotool;
    ASSERT_TRUE (xdotool.start (juce::StringArray { TOLVA_XDOTOOL, "mousemove", "200", "200", "click", "9" }));
    xdotool.waitForProcessToFinish (10000);
    const auto until = juce::Time::getMillisecondCounter() + 5000;
    while (ran.isEmpty() && juce::Time::getMillisecondCounter() < until)
        runPending();
    EXPECT_EQ (ran, juce::StringArray ({ "forward" }));
    main->removeFromDesktop();
}
