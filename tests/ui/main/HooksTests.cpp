#include "tests/ui/main/MainTesting.h"

#include "engine/model/Edit.h"
#include "settings/Settings.h"
#include "ui/kit/ParamSlider.h"
#include "ui/plugins/PluginAutomation.h"
#include "ui/main/StandIns.h"
#include "ui/panels/video/VideoPanel.h"
#include "session/ops/SessionMidiLearn.h"
#include "session/ops/SessionTransport.h"

namespace
{
// The parameter menu reaches the project only through the hooks the main
// component installs; each reads the Session it is bound to when it runs.
TEST_F (MainComponentTest, TheParameterMenuAutomatesAndLinksThroughTheSession)
{
    auto main = makeMain (*session);
    ASSERT_NE (ParameterMenu::createAutomationHook, nullptr);
    ASSERT_NE (ParameterMenu::linkTextHook, nullptr);
    ASSERT_NE (ParameterMenu::removeLinkHook, nullptr);
    ASSERT_NE (ParameterMenu::linkControllerHook, nullptr);

    const auto clips = session->getModel().automationClips.size();
    ParameterMenu::createAutomationHook ("mix:0:vol", "Master volume");
    EXPECT_EQ (session->getModel().automationClips.size(), clips + 1);
    ParameterMenu::createAutomationHook ("mix:999:vol", "Nothing");
    ParameterMenu::createAutomationHook ("item:1:gain", "Item gain");
    EXPECT_EQ (session->getModel().automationClips.size(), clips + 1) << "refused targets add no clip";
    EXPECT_EQ (ParameterMenu::linkTextHook ("mix:0:vol"), session->getMidiLearn().getControllerLinkText ("mix:0:vol"));

    // Once the views are down, a kept hook touches nothing.
    auto create = ParameterMenu::createAutomationHook;
    main->teardownUI();
    create ("mix:0:vol", "Master volume");
    EXPECT_EQ (session->getModel().automationClips.size(), clips + 1);
    main->buildUI (*session);
    runPending(); // the refusals' message boxes
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* box = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            box->exitModalState (0);
    runPending();
}

TEST_F (MainComponentTest, LinkingToAControllerWaitsInAnAlertThatCancelEnds)
{
    auto main = makeMain (*session);
    ParameterMenu::linkControllerHook ("mix:999:vol", "Nothing");
    EXPECT_EQ (main->getLearnAlert(), nullptr) << "a target that names nothing opens no alert";

    ParameterMenu::linkControllerHook ("mix:0:vol", "Master volume");
    auto* alert = main->getLearnAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Link to controller");
    EXPECT_EQ (main->getLearnText(), "Move a knob, fader or wheel on your MIDI controller to link it to\nMaster volume.");
    EXPECT_TRUE (alert->isCurrentlyModal());
    EXPECT_EQ (main->getLearnOmniToggle(), nullptr) << "the master's fader has no omni form";
    EXPECT_TRUE (session->getMidiLearn().isLearning());

    // The learning's timer looks a few times over (30 a second): nothing heard
    // yet, so it still waits.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
    EXPECT_TRUE (alert->isCurrentlyModal());
    EXPECT_TRUE (session->getMidiLearn().isLearning());

    alert->exitModalState (0);   // Cancel or Escape
    runPending();
    EXPECT_FALSE (session->getMidiLearn().isLearning());
    EXPECT_EQ (main->getLearnAlert(), nullptr) << "deleted a turn after it closed";
}

TEST_F (MainComponentTest, AnOpenLearnAlertGoesWithTheViewsAndEndsTheLearning)
{
    auto main = makeMain (*session);
    ParameterMenu::linkControllerHook ("mix:0:vol", "Master volume");
    ASSERT_NE (main->getLearnAlert(), nullptr);

    main->teardownUI();
    EXPECT_EQ (main->getLearnAlert(), nullptr);
    EXPECT_FALSE (session->getMidiLearn().isLearning());

    // A new project, and a new alert before the old one's close has come through.
    main->buildUI (*session);
    ParameterMenu::linkControllerHook ("mix:0:vol", "Master volume");
    auto* second = main->getLearnAlert();
    ASSERT_NE (second, nullptr);
    runPending();
    EXPECT_EQ (main->getLearnAlert(), second) << "the old alert's late close leaves the new one alone";
    EXPECT_TRUE (session->getMidiLearn().isLearning());
    second->exitModalState (0);
    runPending();
}
// Plug-in windows run the main window's keys and open over the mixer while it
// shows: the two hooks the plug-in windows read are the main component's.
TEST_F (MainComponentTest, PluginWindowsGetTheKeysAndTheMixersPlace)
{
    auto main = makeMain (*session);
    EXPECT_EQ (PluginAutomation::keyListener, &main->getKeyForwarder());
    ASSERT_TRUE (PluginAutomation::windowAnchorHook != nullptr);

    auto anchor = [&main] { return main->mixerAnchor(); };
    EXPECT_TRUE (anchor().isEmpty()) << "no mixer on screen";
    main->toggleMixer();
    auto* mixer = main->getMixerWindow();
    ASSERT_NE (mixer, nullptr);
    ASSERT_TRUE (mixer->isShowing());
    EXPECT_EQ (anchor(), mixer->getScreenBounds());
    main->toggleMixer();
    EXPECT_TRUE (anchor().isEmpty()) << "the mixer is hidden";

    // The forwarder runs the bindings: Space starts the transport.
    auto& forwarder = main->getKeyForwarder();
    EXPECT_TRUE (forwarder.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey), nullptr));
    EXPECT_TRUE (session->getEdit().getTransport().isPlaying());
    session->getTransport().stop();

    main->teardownUI();
    EXPECT_EQ (PluginAutomation::keyListener, nullptr);
    EXPECT_TRUE (PluginAutomation::windowAnchorHook == nullptr);
    main->buildUI (*session);
}

// The video toggle shows the video panel in the window the main window keeps
// (bounds and open state), hides it, and shows the same window again.
TEST_F (MainComponentTest, TheVideoToggleShowsTheVideoPanel)
{
    auto main = makeMain (*session);
    main->toggleVideo();
    auto* window = main->getVideoWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_NE (dynamic_cast<VideoPanel*> (window->getContentComponent()), nullptr);
    main->toggleVideo();
    EXPECT_FALSE (window->isVisible());
    main->toggleVideo();
    EXPECT_EQ (main->getVideoWindow(), window);
    EXPECT_TRUE (window->isVisible());
}
} // namespace
