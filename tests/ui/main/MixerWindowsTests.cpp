// The main window's mixer and routing windows: the Mixer window holds the
// mixer on the main window's Session, a lane's routing window is made once
// and retargeted, and a lane selected while the mixer shows scrolls it to the
// lane's insert; the media explorer's window is made once, hides with its
// preview stopped, puts files on Tracks and comes back where it was.

#include "MainTesting.h"

#include "tests/ui/main/MainTestAids.h"
#include "ui/mixer/MixerComponent.h"
#include "ui/mixer/RoutingComponent.h"
#include "ui/panels/explorer/MediaExplorer.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionRouting.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionTransport.h"
#include "engine/model/Edit.h"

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

TEST_F (MainComponentTest, TheMediaExplorerIsMadeOnceHidesWithItsPreviewStoppedAndPutsFilesOnTracks)
{
    const auto tone = scratch.getFile().getChildFile ("explorer/tone.wav");
    ASSERT_TRUE (tone.getParentDirectory().createDirectory());
    ASSERT_TRUE (MainTestAids::writeTestTone (tone, 2.0));

    auto main = makeMain (*session);
    EXPECT_EQ (main->getMediaExplorerWindow(), nullptr);
    main->toggleMediaExplorer();
    auto* window = main->getMediaExplorerWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isAlwaysOnTop());
    auto& explorer = window->getExplorer();

    // Its put-on-tracks goes through the project's media import to the playhead.
    ASSERT_TRUE ((bool) explorer.onPutOnTracks);
    session->getEdit().getTransport().setPosition (4.0);
    explorer.onPutOnTracks (tone);
    const auto& items = session->getModel().audioItems;
    ASSERT_EQ (items.size(), 1u);
    EXPECT_NEAR (items[0].start, 4.0, 1.0e-9);
    EXPECT_EQ (items[0].lane, 0);

    // Hiding stops the preview; the same window comes back.
    explorer.playFile (tone);
    EXPECT_TRUE (explorer.isPlaying());
    main->toggleMediaExplorer();
    EXPECT_FALSE (window->isVisible());
    EXPECT_FALSE (explorer.isPlaying());
    main->toggleMediaExplorer();
    EXPECT_EQ (main->getMediaExplorerWindow(), window);
    EXPECT_TRUE (window->isVisible());

    // Its place and open state are remembered with the other windows.
    window->setBounds (150, 120, 900, 600);
    main.reset();
    EXPECT_TRUE (settings::getBool ("open.mediaExplorer", false));
    main = makeMain (*session);
    ASSERT_NE (main->getMediaExplorerWindow(), nullptr);
    EXPECT_TRUE (main->getMediaExplorerWindow()->isVisible());
    EXPECT_EQ (main->getMediaExplorerWindow()->getBounds(), juce::Rectangle<int> (150, 120, 900, 600));
}
