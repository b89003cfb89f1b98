// The routing window of a lane: sends made from its lists land in the model,
// sends that would feed back are flagged and refused, rows rebuild when the
// routing's shape changes and refresh in place otherwise, the send row's
// channel choices, and the window's texts after an insert is renamed.

#include "MixerTesting.h"

#include "ui/mixer/RoutingComponent.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionSends.h"

namespace
{
// Drives a RoutingComponent for lane 0 through its own boxes, slider and buttons and reads the
// outcome back from the session's model. A test makes a change, calls deliverChanges(), and then
// looks at the rows and lists. The component is built over the session, so it comes after the base
// set-up and goes before the base teardown.
class RoutingTest : public MixerWindowTest
{
protected:
    void SetUp() override
    {
        MixerWindowTest::SetUp();
        // Lane 0 needs other lanes to send to and receive from. The loop adds what is missing,
        // however many the base set-up made.
        while (session->getModel().lanes.size() < 3)
            session->getLanes().addLane();
        deliverChanges();
        routing = std::make_unique<RoutingComponent> (*session, 0);
    }

    void TearDown() override
    {
        routing.reset();
        MixerWindowTest::TearDown();
    }

    // Gives the position of an item from its id, because getItemText() takes a position while
    // isItemEnabled() takes an id. An absent id gives -1, which the callers rule out with
    // ASSERT_GE.
    static int indexOfId (juce::ComboBox& box, int id)
    {
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemId (i) == id)
                return i;
        return -1;
    }

    // The synchronous notification runs the box's handler before setSelectedId() returns, and the
    // session's changes are delivered after it. Rows may be replaced meanwhile, so fetch a row
    // again from routing->sends afterwards.
    void choose (juce::ComboBox& box, int id)
    {
        box.setSelectedId (id, juce::sendNotificationSync);
        deliverChanges();
    }

    std::unique_ptr<RoutingComponent> routing;
};
} // namespace

TEST_F (RoutingTest, ASendChosenInTheListLandsInTheModelAndALoopIsFlaggedAndRefused)
{
    ASSERT_EQ (routing->getHeight(), 420);
    // An id of 1000 + n stands for lane n: 1001 ends up as kind 0 with destination 1. Inserts use
    // 2000 + n in the same list.
    choose (routing->addSendBox, 1000 + 1);
    const auto& lanes = session->getModel().lanes;
    ASSERT_EQ (lanes[0].sends.size(), 1u);
    EXPECT_EQ (lanes[0].sends[0].kind, 0);
    EXPECT_EQ (lanes[0].sends[0].dest, 1);
    EXPECT_EQ (routing->addSendBox.getSelectedId(), 0) << "the list goes back to its prompt";
    ASSERT_EQ (routing->sends.size(), 1u);
    // One send row adds 34 pixels to the empty window's 420, giving 454.
    EXPECT_EQ (routing->getHeight(), 420 + 34);

    // Lane 1 now sends nothing back; but the routing of lane 1 flags lane 0.
    routing->setLane (1);
    const int item = indexOfId (routing->addSendBox, 1000);
    ASSERT_GE (item, 0);
    EXPECT_TRUE (routing->addSendBox.getItemText (item).endsWith ("  (would feed back)"));
    EXPECT_FALSE (routing->addSendBox.isItemEnabled (1000));
    EXPECT_EQ (routing->receives.size(), 1u) << "lane 0's send arrives here";
    EXPECT_TRUE (routing->addReceiveBox.isItemEnabled (3000 + 0)) << "a second send from 0 into 1 is allowed";

    // Even asked directly, the Session refuses the loop and nothing changes.
    const int steps = undoSteps();
    // setSelectedId() goes by id and accepts a disabled item, so this request gets past the greyed
    // entry.
    choose (routing->addSendBox, 1000);
    EXPECT_TRUE (lanes[1].sends.empty());
    // A refused send must not leave an empty step in the undo history either.
    EXPECT_EQ (undoSteps(), steps);

    routing->setLane (0);
    EXPECT_FALSE (routing->addReceiveBox.isItemEnabled (3000 + 1)) << "lane 1 feeding lane 0 would loop";
}

TEST_F (RoutingTest, ALevelChangeRefreshesInPlaceAndMutingRebuilds)
{
    choose (routing->addSendBox, 2000 + 1);
    ASSERT_EQ (routing->sends.size(), 1u);
    auto* row = routing->sends[0].get();
    EXPECT_EQ (row->label, "Mixer 1  " + session->getModel().getInsertName (1));

    // The property marks this very component: a refresh in place keeps it, a newly made row lacks
    // it. Comparing pointers would prove less, as a new row can land at the old address.
    row->getProperties().set ("seen", true);
    row->level.setValue (-60.0, true);
    deliverChanges();
    EXPECT_FLOAT_EQ (session->getModel().lanes[0].sends[0].gain, -100.0f) << "the bottom is silent";
    ASSERT_EQ (routing->sends.size(), 1u);
    EXPECT_TRUE (routing->sends[0]->getProperties().contains ("seen")) << "a level change keeps the row";
    EXPECT_EQ (row->level.textFunction (row->level.getValue()), "-inf");

    row->getProperties().set ("seen", true);
    // triggerClick() only posts the click, so the message queue has to run before there is a
    // change to deliver.
    row->mute.triggerClick();
    kittest::runPendingMessages();
    deliverChanges();
    EXPECT_TRUE (session->getModel().lanes[0].sends[0].muted);
    ASSERT_EQ (routing->sends.size(), 1u);
    EXPECT_FALSE (routing->sends[0]->getProperties().contains ("seen")) << "muting changes the shape: the rows are made again";
}

TEST_F (RoutingTest, TheSendRowsChannelChoicesFollowTheLanes)
{
    session->getSends().setLaneChannels (0, 6);
    deliverChanges();
    choose (routing->addSendBox, 2000 + 1);
    ASSERT_EQ (routing->sends.size(), 1u);
    auto& row = *routing->sends[0];
    // All, 1-2, 3-4, 5-6 and 1..6.
    EXPECT_EQ (row.sourceBox.getNumItems(), 1 + 3 + 6);
    EXPECT_FALSE (row.destinationBox.isEnabled()) << "All arrives as it is";

    // Id 102 is the pair 3-4: two channels starting at source 2, counted from zero.
    choose (row.sourceBox, 102);
    auto& send = session->editModel().lanes[0].sends[0];
    EXPECT_EQ (send.count, 2);
    EXPECT_EQ (send.source, 2);
    EXPECT_EQ (send.destChannel, 0);
    auto& again = *routing->sends[0];
    EXPECT_EQ (again.destinationBox.getNumItems(), 1) << "a pair into a stereo insert: only 1-2";
    EXPECT_EQ (again.destinationBox.getItemText (0), "1-2");

    // Id 1 is "All", stored as a count of 0 rather than the lane's 6 channels.
    choose (again.sourceBox, 1);
    EXPECT_EQ (session->getModel().lanes[0].sends[0].count, 0);
}

TEST_F (RoutingTest, RenamingAnInsertRenamesItInTheParentAndSendLists)
{
    session->getInserts().setInsertName (1, "Drum bus");
    deliverChanges();
    // The parent list numbers insert n as n + 1, so insert 1 has id 2 here but 2001 in the send
    // list.
    const int item = indexOfId (routing->parentBox, 2);
    ASSERT_GE (item, 0);
    EXPECT_EQ (routing->parentBox.getItemText (item), "Mixer 1  Drum bus");
    const int sendItem = indexOfId (routing->addSendBox, 2001);
    ASSERT_GE (sendItem, 0);
    EXPECT_EQ (routing->addSendBox.getItemText (sendItem), "Mixer 1  Drum bus");
}

TEST_F (RoutingTest, TheParentBoxTurnsRouteToMixerOnAndFollowsParentSend)
{
    ASSERT_FALSE (session->getModel().routeToMixer);
    choose (routing->parentBox, 2);
    EXPECT_TRUE (session->getModel().routeToMixer);
    EXPECT_EQ (session->getModel().lanes[0].mixer, 1);

    // The state is set silently and the handler then called by hand, so it runs once and already
    // sees the new state.
    routing->parentSend.setToggleState (false, juce::dontSendNotification);
    routing->parentSend.onClick();
    deliverChanges();
    EXPECT_FALSE (session->getModel().lanes[0].parentSend);
    EXPECT_FALSE (routing->parentBox.isEnabled());
}

TEST_F (RoutingTest, DeletingTheShownLaneHidesTheWindow)
{
    routing.reset();
    const int last = (int) session->getModel().lanes.size() - 1;
    RoutingWindow window (*session, last);
    window.setVisible (true);
    // The name is read before the deletion, while the index is still in range.
    EXPECT_EQ (window.getName(), "Routing - " + session->getModel().lanes[(size_t) last].name);
    ASSERT_TRUE (session->getLanes().deleteLane (last));
    deliverChanges();
    EXPECT_FALSE (window.isVisible());
}
