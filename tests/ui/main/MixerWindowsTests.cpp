// The main window's mixer and routing windows: the Mixer window holds the
// mixer on the main window's Session, a lane's routing window is made once
// and retargeted, and a lane selected while the mixer shows scrolls it to the
// lane's insert.

#include "MainTesting.h"

#include "ui/mixer/MixerComponent.h"
#include "ui/mixer/RoutingComponent.h"

TEST_F (MainComponentTest, TheMixerWindowHoldsTheMixerOfTheProject)
{
    auto main = makeMain (*session);
    EXPECT_EQ (main->getMixer(), nullptr);
    main->toggleMixer();
    auto* mixer = main->getMixer();
    ASSERT_NE (mixer, nullptr);
    EXPECT_EQ (&mixer->session, session.get());
    EXPECT_EQ (mixer->getNumStrips(), (int) session->getModel().inserts.size() + 1);
    main->toggleMixer();
    main->toggleMixer();
    EXPECT_EQ (main->getMixer(), mixer) << "the window and its mixer are kept";
}

TEST_F (MainComponentTest, ARoutingWindowIsMadeOnceAndShowsTheLaneAskedFor)
{
    while (session->getModel().lanes.size() < 2)
        session->getLanes().addLane();
    auto main = makeMain (*session);
    main->openRouting (0);
    auto* window = main->getRoutingWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getRouting().getLane(), 0);
    window->setVisible (false);
    main->openRouting (1);
    EXPECT_EQ (main->getRoutingWindow(), window);
    EXPECT_EQ (window->getRouting().getLane(), 1);
    EXPECT_TRUE (window->isVisible());
}

TEST_F (MainComponentTest, SelectingALaneScrollsAShowingMixerToItsInsert)
{
    while (session->getModel().lanes.size() < 1)
        session->getLanes().addLane();
    session->getSends().setRouteToMixerFlag (true);
    session->getSends().setLaneInsert (0, 3);
    ASSERT_EQ (session->getModel().getLaneInsert (0), 3);
    auto main = makeMain (*session);
    main->toggleMixer();
    main->followLaneInMixer (0);
    EXPECT_EQ (main->getMixer()->getSelectedStrip(), 3);
    main->followLaneInMixer (0);
    EXPECT_EQ (main->getMixer()->getSelectedStrip(), 3) << "already selected: it stays so";
}
