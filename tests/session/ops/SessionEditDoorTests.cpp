// The one door every edit of the project goes through: each operation takes
// exactly one undo step, sends one change message and is put back exactly by
// undo (the saved document before and after compared); edits inside edits
// join the outer one; a gesture is one step.

#include "tests/session/ops/ArrangeTesting.h"
#include "tests/session/undo/UndoTestSupport.h"

#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/model/Track.h"
#include "session/ops/SessionNotes.h"
#include "session/ops/SessionArrangement.h"
#include "session/ops/SessionAutomationClips.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionEffectChains.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionMarkers.h"
#include "session/ops/SessionPreview.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionSequences.h"
#include "session/ops/SessionVcas.h"

namespace
{
    using Placement = SessionRecords::Placement;

    // Sets only the four fields the tests depend on; the rest of the placement keeps its defaults.
    Placement block (int seq, int lane, double start, double length)
    {
        Placement p;
        p.seq = seq;
        p.lane = lane;
        p.start = start;
        p.length = length;
        return p;
    }

    // A reading of the history's length and of the messages sent so far. Tests take one before and
    // one after an operation and compare the difference, so the absolute values don't matter.
    struct Counts
    {
        int steps = 0;
        juce::uint64 messages = 0;
    };

    SessionRecords::Note note (int pitch, double start, double length)
    {
        SessionRecords::Note n;
        n.note = pitch;
        n.start = start;
        n.length = length;
        return n;
    }

    // The message count is read from the session itself and is up to date as soon as an operation
    // returns, unlike Listener, which hears nothing until the message loop has run.
    Counts countsOf (const Session& s)
    {
        return { (int) s.getUndo().getUndoEntries().size(), s.getChangeMessageCount() };
    }

    /** Counts the change messages that arrive, after the message loop ran. */
    struct Listener : juce::ChangeListener
    {
        int heard = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++heard; }
    };
}

// Every test starts from project(), a small arrangement with at least one of each thing the
// operations work on, an empty history and no unsaved change. The indices used in the tests refer
// to the order in which project() adds them.
class EditDoor : public ArrangeTest
{
protected:
    void SetUp() override
    {
        ArrangeTest::SetUp();
        file = writeClick ("door", 2.0, 0.5);
    }

    void TearDown() override
    {
        ArrangeTest::TearDown();
    }

    /** Two audio items (the first with an envelope of two points), three
        blocks of which two share a sequence, an automation clip of two points,
        a channel with its track and a controller lane, and a marker. */
    std::unique_ptr<Session> project()
    {
        auto s = newArrangeSession();
        s->getItems().getAudio().addAudioItem (file, 0, 0.0);
        s->getItems().getAudio().addAudioItem (file, 1, 4.0);

        // From here the model is mostly filled directly, without the session's operations, so
        // nothing that depends on it is updated until the refresh calls near the end.
        auto& m = s->editModel();
        SessionRecords::Envelope envelope;
        envelope.plugin = "none";
        envelope.param = "gain";
        envelope.name = "Gain";
        envelope.points = { { 0.0, 0.25f }, { 1.0, 0.75f } };
        m.audioItems[0].envelopes.push_back (envelope);

        // Makes sure that sequences 0 and 1 exist before they are named and used by the blocks
        // below, however many a new session starts with.
        while (m.sequences.size() < 2)
            m.sequences.push_back ({});
        m.sequences[0].name = "Beat";
        // Blocks 0 and 1 share sequence 0 on lane 2, at 0 to 4 and 8 to 12. Block 2 is alone with
        // sequence 1 on lane 3, at 2 to 6, so it overlaps the first block and reaches into the gap
        // between the two.
        m.placements = { block (0, 2, 0.0, 4.0), block (0, 2, 8.0, 4.0), block (1, 3, 2.0, 4.0) };

        SessionRecords::AutomationClip clip;
        clip.target = "mix:1:vol";
        clip.name = "Level";
        clip.lane = 3;
        clip.start = 8.0;
        clip.length = 8.0;
        clip.points = { { 0.0, 0.25 }, { 4.0, 0.75 } };
        m.automationClips.push_back (clip);

        SessionRecords::Channel channel;
        channel.name = "Lead";
        channel.track = s->getInserts().addTrack ("Lead", juce::Colours::orange);
        m.channels.push_back (channel);
        // Controller lanes and notes are filed under the channel's index, so both lines have to
        // come after the channel was added. The inner key is the controller number, 1 here.
        m.sequences[0].controllerLanes[(int) m.channels.size() - 1][1] = { { 0.0, 64 }, { 2.0, 100 } };
        SessionNotes::notesIn (m, (int) m.channels.size() - 1) = { note (60, 0.0, 1.0), note (64, 1.0, 1.0) };

        SessionRecords::Marker marker;
        marker.start = 1.0;
        marker.name = "Verse";
        m.markers.push_back (marker);

        // Bring channels, audio items and automation curves into line with the fields written
        // directly above. This has to happen before the history is cleared, so that whatever it
        // does belongs to the starting state.
        s->getChannels().refreshAllChannels();
        s->getItems().rebuildAllAudioItems();
        s->getAutomationClips().rebuildAutomationCurves();
        // Leaves no steps and no unsaved change, so that whatever a test finds afterwards comes
        // from its own operation.
        s->clearUndoHistory();
        s->setModified (false);
        return s;
    }

    juce::File file;
};

TEST_F (EditDoor, EachOperationTakesOneStepSendsOneMessageAndUndoPutsTheDocumentBack)
{
    struct Case
    {
        const char* what;
        std::function<void (Session&)> edit;
    };
    // The project's own channel is the one added last. A new session may already have channels
    // before it, so its index is worked out rather than assumed.
    const auto lastChannel = [] (const Session& s) { return (int) s.getModel().channels.size() - 1; };
    // Each case is a single call, or a group that has to count as one, and runs on a project of
    // its own, so the order of the list doesn't matter. Choosing the sequence one past the last
    // creates it, which is why that case is an edit at all.
    const std::vector<Case> cases {
        { "paste a block and an item", [] (Session& s)
          {
              s.getArrangement().paste ({ { 1.0, s.getModel().placements[0] } }, { { 0.0, s.getModel().audioItems[1] } }, 20.0);
          } },
        { "duplicate", [] (Session& s) { s.getArrangement().duplicate ({ 0, 2 }, { 0 }); } },
        { "remove with the lane ripple", [] (Session& s) { s.getArrangement().remove ({ 0 }, { 0 }, { 0 }, SessionArrangement::rippleLane); } },
        { "remove with the ripple over every lane", [] (Session& s) { s.getArrangement().remove ({}, {}, { 0 }, SessionArrangement::rippleAll); } },
        { "mute a block and an item", [] (Session& s) { s.getArrangement().setMuted ({ 1 }, { 1 }, true); } },
        { "toggle a block's mute", [] (Session& s) { s.getArrangement().toggleBlockMuted (2); } },
        { "toggle an item's mute", [] (Session& s) { s.getArrangement().toggleItemMuted (0); } },
        { "reverse items", [] (Session& s) { s.getArrangement().reverseItems ({ 0, 1 }); } },
        { "split a block", [] (Session& s) { s.getArrangement().splitBlocksAt ({ 0 }, 1.0); } },
        { "add a block", [] (Session& s) { s.getArrangement().addBlock (1, 12.0); } },
        { "erase two blocks", [] (Session& s) { s.getArrangement().eraseBlocks ({ 0, 2 }, false); } },
        { "add an envelope point", [] (Session& s) { s.getArrangement().addEnvelopePoint (0, 0, 0.5, 0.5); } },
        { "remove an envelope point", [] (Session& s) { s.getArrangement().removeEnvelopePoint (0, 0, 1); } },
        { "add a clip point", [] (Session& s) { s.getArrangement().addClipPoint (0, 2.0, 0.5); } },
        { "remove a clip point", [] (Session& s) { s.getArrangement().removeClipPoint (0, 0); } },
        { "toggle a clip's mute", [] (Session& s) { s.getArrangement().toggleClipMuted (0); } },
        { "an item's fade shapes", [] (Session& s) { s.getArrangement().setItemFadeTypes (1, 2, 3); } },
        { "an item's own fields", [] (Session& s) { s.getItems().getEdits().editItem (0, "gain", [] (auto& i) { i.knobGain = -6.0f; i.pan = 0.5f; }); } },
        { "rename a channel", [lastChannel] (Session& s) { s.getChannels().setChannelName (lastChannel (s), "Bass"); } },
        { "clear a controller lane", [lastChannel] (Session& s) { s.getSequences().clearControllerLane (lastChannel (s), 1); } },
        { "add a note", [lastChannel] (Session& s) { SessionNotes (s, s.getChannels()).addNotes (lastChannel (s), { note (67, 2.0, 0.5) }); } },
        { "remove a note", [lastChannel] (Session& s) { SessionNotes (s, s.getChannels()).removeNotes (lastChannel (s), { 0 }); } },
        { "a note's velocity", [lastChannel] (Session& s)
          {
              // The note is copied, changed and handed back with its index, so the model changes
              // only inside setNotes().
              auto n = SessionNotes (s, s.getChannels()).peekNotes (lastChannel (s))[1];
              n.velocity = 20;
              SessionNotes (s, s.getChannels()).setNotes (lastChannel (s), { { 1, n } });
          } },
        { "move notes", [lastChannel] (Session& s) { SessionNotes (s, s.getChannels()).moveNotes (lastChannel (s), { 0, 1 }, 0.5, 2); } },
        { "slice notes", [lastChannel] (Session& s) { SessionNotes (s, s.getChannels()).sliceNotes (lastChannel (s), 0, 127, 0.5); } },
        { "a controller lane drawn", [lastChannel] (Session& s)
          {
              // The points are given out of time order on purpose; drawing them must still be one
              // step that undo takes back exactly.
              SessionNotes (s, s.getChannels()).setControllerLane (lastChannel (s), 1, { { 1.0, 10 }, { 0.5, 30 } });
          } },
        { "a note drag as a gesture", [lastChannel] (Session& s)
          {
              SessionNotes notes (s, s.getChannels());
              notes.beginGesture();
              // Three changes, as a drag would send them, moving the first note to 0.25, 0.5 and
              // 0.75. Each round reads the note as the last one left it, and only endGesture() may
              // add the step.
              for (int step = 1; step <= 3; ++step)
              {
                  auto n = notes.peekNotes (lastChannel (s))[0];
                  n.start = 0.25 * step;
                  notes.setNotes (lastChannel (s), { { 0, n } });
              }
              notes.endGesture (true, lastChannel (s));
          } },
        { "a region", [] (Session& s) { s.getMarkers().addRegion (2.0, 6.0, {}); } },
        { "a marker moved", [] (Session& s) { s.getMarkers().moveMarker (0, 3.0); } },
        { "a VCA", [] (Session& s) { s.getVcas().addVca ("Group", {}); } },
        { "a lane send", [] (Session& s)
          {
              SessionRecords::Send send;
              send.dest = 1;
              send.gain = -3.0f;
              s.getSends().addLaneSend (0, send);
          } },
        { "a new sequence chosen", [] (Session& s) { s.getSequences().selectSequence ((int) s.getModel().sequences.size()); } },
        { "a shared block's sequence made its own", [] (Session& s) { s.getSequences().makePlacementUnique (1); } },
        { "an automation clip", [] (Session& s) { s.getAutomationClips().addAutomationClip ("mix:0:vol", "Master"); } },
        { "an audio item, long after the project's own", [this] (Session& s)
          {
              // Moves the fixture's clock on, so this addition can't be taken for a quick repeat
              // of those made in project().
              now += 60000;     // past the time quick repeats of a tagged step merge in
              s.getItems().getAudio().addAudioItem (file, 2, 8.0);
          } },
        { "two audio items at once", [this] (Session& s) { s.getItems().getAudio().addAudioItems ({ file, file }, 2, 8.0); } },
        { "an item's file replaced", [this] (Session& s) { s.getItems().getEdits().replaceItemFile (1, writeClick ("other", 1.0, 0.25)); } },
        { "an edit inside an edit", [] (Session& s)
          {
              // Each of the three inner operations takes a step and sends a message when called
              // alone. Inside applyEdit() they must add up to one of each, and a single undo must
              // take back all three.
              s.applyEdit ({}, [&s] (SessionModel&)
              {
                  s.getArrangement().toggleBlockMuted (0);
                  s.getMarkers().addMarker (9.0, "Inner");
                  s.getArrangement().reverseItems ({ 1 });
              });
          } },
    };

    for (const auto& c : cases)
    {
        // A fresh project for each case, so that an operation never works on what an earlier one
        // left behind.
        auto s = project();
        // What the project's set-up left waiting on the message loop runs first.
        Listener listener;
        // Change messages are delivered later, through the message loop, so those from the set-up
        // could still reach this new listener. Running the loop and then resetting the count keeps
        // them out of the result.
        s->addChangeListener (&listener);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        listener.heard = 0;
        const auto before = undotest::document (*s);
        const auto counts = countsOf (*s);

        c.edit (*s);
        // Read before the message loop runs. Several change messages sent close together can
        // arrive as one callback, so the listener alone wouldn't notice an operation that sends
        // two; the session's own count does.
        const auto after = countsOf (*s);
        EXPECT_EQ (after.steps, counts.steps + 1) << c.what;
        EXPECT_EQ (after.messages, counts.messages + 1) << c.what;
        EXPECT_TRUE (s->isModified()) << c.what;
        // Without this check a case that does nothing to the document would pass the comparison
        // after undo for the wrong reason.
        EXPECT_NE (undotest::document (*s), before) << c.what << ": the edit changed nothing";
        undotest::runMessagesUntil ([&listener] { return listener.heard > 0; });
        // The wait above ends at the first message. Running the loop a little longer gives an
        // unwanted second one the time to arrive and be counted.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (listener.heard, 1) << c.what;

        ASSERT_TRUE (s->undo()) << c.what;
        // The whole saved document is compared, so a field that undo forgets is noticed even if
        // the case never mentions it.
        EXPECT_EQ (undotest::document (*s), before) << c.what;
        // The listener is a local that is destroyed before the session, so it has to be taken off
        // the session's list first.
        s->removeChangeListener (&listener);
    }
}

TEST_F (EditDoor, AnOperationThatWouldChangeNothingTakesNoStepAndSendsNothing)
{
    // One project serves all the cases, since none of them may change it. The check of the
    // modified flag after the loop covers the whole list.
    auto s = project();
    const auto channel = (int) s->getModel().channels.size() - 1;
    // The cases reach "nothing to do" in different ways: a name that is blank or unchanged once
    // trimmed, indices that don't exist, an empty selection, a value out of range, and data equal
    // to what is there already. The drawn lane, for example, repeats the two points project()
    // wrote.
    const std::vector<std::pair<const char*, std::function<void()>>> cases {
        { "a blank channel name", [&] { s->getChannels().setChannelName (channel, " \t\n"); } },
        { "the name it has, padded", [&] { s->getChannels().setChannelName (channel, " Lead "); } },
        { "a channel that is not there", [&] { s->getChannels().setChannelName (channel + 5, "X"); } },
        { "remove nothing", [&] { s->getArrangement().remove ({}, { 9 }, { 7 }, SessionArrangement::rippleAll); } },
        { "an envelope the item does not have", [&] { s->getArrangement().removeEnvelopePoint (1, 0, 0); } },
        { "a block that shares no sequence", [&] { s->getSequences().makePlacementUnique (2); } },
        { "a split too near the edge", [&] { s->getArrangement().splitBlocksAt ({ 0 }, 0.001); } },
        { "a scale root out of range", [&] { s->getPreview().setScaleRoot (12); } },
        { "an empty controller lane", [&] { s->getSequences().clearControllerLane (channel, 7); } },
        { "notes for a channel that is not there", [&] { SessionNotes (*s, s->getChannels()).addNotes (channel + 5, { note (60, 0.0, 1.0) }); } },
        { "removing a note that is not there", [&] { SessionNotes (*s, s->getChannels()).removeNotes (channel, { 9 }); } },
        { "moving no note", [&] { SessionNotes (*s, s->getChannels()).moveNotes (channel, {}, 1.0, 1); } },
        { "a lane drawn as it is", [&] { SessionNotes (*s, s->getChannels()).setControllerLane (channel, 1, { { 0.0, 64 }, { 2.0, 100 } }); } },
        { "merging blocks that repeat nothing", [&] { EXPECT_TRUE (s->getArrangement().mergeDuplicateBlocks().empty()); } },
    };
    for (const auto& [what, edit] : cases)
    {
        // Taken anew for each case, so a case that does change something is reported under its own
        // name and doesn't make the following ones fail as well.
        const auto before = undotest::document (*s);
        const auto counts = countsOf (*s);
        edit();
        EXPECT_EQ (countsOf (*s).steps, counts.steps) << what;
        EXPECT_EQ (countsOf (*s).messages, counts.messages) << what;
        EXPECT_EQ (undotest::document (*s), before) << what;
    }
    // The flag matters separately: a refused operation must not make the user be asked to save.
    EXPECT_FALSE (s->isModified());
}

TEST_F (EditDoor, TheScaleIsSavedWithOneMessageButNoStep)
{
    auto s = project();
    const auto before = undotest::document (*s);
    const auto counts = countsOf (*s);
    // Root and type are two separate changes, so two messages are expected. The scale is part of
    // the saved document, which is why the modified flag has to be set although there is nothing
    // to undo.
    s->getPreview().setScaleRoot (7);
    s->getPreview().setScaleType (3);
    EXPECT_EQ (countsOf (*s).steps, counts.steps);
    EXPECT_EQ (countsOf (*s).messages, counts.messages + 2);
    EXPECT_TRUE (s->isModified());
    EXPECT_NE (undotest::document (*s), before);
    EXPECT_EQ (s->getModel().scaleRoot, 7);
    EXPECT_EQ (s->getModel().scaleType, 3);
}

TEST_F (EditDoor, ARenameIsTrimmedOnTheRecordAndTheTrack)
{
    auto s = project();
    const auto channel = (int) s->getModel().channels.size() - 1;
    // Spaces, tabs and line ends go from both ends, while the space inside the name stays.
    s->getChannels().setChannelName (channel, "  Bass line \t\n");
    const auto& record = s->getModel().channels[(size_t) channel];
    EXPECT_EQ (record.name, "Bass line");
    // The name is held twice, in the channel's record and on its engine track, and both must get
    // the trimmed form. The pointer is checked first because the next line uses it.
    ASSERT_NE (record.track, nullptr);
    EXPECT_EQ (record.track->getName(), "Bass line");
}

TEST_F (EditDoor, AStrokeThatErasesIsOneStepWithItsRipple)
{
    auto s = project();
    const auto before = undotest::document (*s);
    const auto counts = countsOf (*s);

    // The flag says whether the call carries on the stroke before it. The first call passes false
    // and opens a step; the second passes true and joins that step instead of adding one.
    s->getArrangement().eraseBlocks ({ 0 }, false);
    s->getArrangement().eraseBlocks ({ 0 }, true);     // the second block, moved down to index 0
    // Each gap is a lane with the start and end the erased block had before the stroke. Closing
    // them belongs to the same step as well, so one undo brings back both the blocks and the
    // positions.
    s->getArrangement().closeGapsOfLastEdit ({ { 2, 0.0, 4.0 }, { 2, 8.0, 12.0 } }, SessionArrangement::rippleAll);
    EXPECT_EQ (countsOf (*s).steps, counts.steps + 1);
    ASSERT_EQ (s->getModel().placements.size(), 1u);
    // The remaining block started at 2, inside the first gap of 0 to 4. Moving it back by the
    // gap's full length would put it at -2; it stops at 0.
    EXPECT_DOUBLE_EQ (s->getModel().placements[0].start, 0.0) << "the block at 2 moved back over the first gap";

    ASSERT_TRUE (s->undo());
    EXPECT_EQ (undotest::document (*s), before);
}

TEST_F (EditDoor, AGestureIsOneStepWhenItChangedSomethingAndNoneWhenItDidNot)
{
    auto s = project();
    const auto before = undotest::document (*s);
    const auto counts = countsOf (*s);

    // A press and release without a drag: ending with false leaves neither a step nor a message
    // behind.
    s->beginGesture();
    s->endGesture (false);
    EXPECT_EQ (countsOf (*s).steps, counts.steps);
    EXPECT_EQ (countsOf (*s).messages, counts.messages);

    // A handle dragged: the item's own edits join the gesture's step.
    s->beginGesture();
    // Each edit overwrites the last, so the model ends with 0.3. Outside a gesture, edits such as
    // these would go into the history on their own.
    for (double fade : { 0.1, 0.2, 0.3 })
        s->getItems().getEdits().editItem (0, {}, [fade] (auto& i) { i.fadeIn = fade; });
    EXPECT_EQ (countsOf (*s).steps, counts.steps) << "no step while the drag runs";
    bool rebuilt = false;
    // The function handed to endGesture() has run by the time the call returns, so the caller can
    // rely on its work being done.
    s->endGesture (true, [&rebuilt] { rebuilt = true; });
    EXPECT_TRUE (rebuilt);
    EXPECT_EQ (countsOf (*s).steps, counts.steps + 1);
    EXPECT_DOUBLE_EQ (s->getModel().audioItems[0].fadeIn, 0.3);
    // One undo goes back to the state before the drag, not to the fade of 0.2 from the step before
    // the last.
    ASSERT_TRUE (s->undo());
    EXPECT_EQ (undotest::document (*s), before);

    // A cancelled gesture puts back what it changed and leaves no step.
    s->beginGesture();
    s->getItems().getEdits().editItem (0, {}, [] (auto& i) { i.fadeOut = 0.4; });
    // Read again here because the step and the undo above have changed the history since counts
    // was taken.
    const auto stepsNow = countsOf (*s).steps;
    // Unlike endGesture (false), which only closes a gesture that changed nothing, this restores
    // the document. The fade-out of 0.4 has to be gone without an undo.
    s->cancelGesture (true);
    EXPECT_EQ (countsOf (*s).steps, stepsNow);
    EXPECT_EQ (undotest::document (*s), before);
}

TEST_F (EditDoor, SwitchingAPluginOffIsAStepInAChainAndAMessageElsewhere)
{
    auto s = project();
    auto effect = undotest::addEffect (*s, 0, "Limiter", "ceiling=-1");
    ASSERT_NE (effect, nullptr);
    // Adding the effect is part of the set-up, so its traces are cleared and the undo below can
    // only take back the bypass.
    s->clearUndoHistory();

    // An effect of the master's chain: one undo step, which undo takes back.
    auto counts = countsOf (*s);
    s->getEffectChains().setPluginBypassed (*effect, true);
    EXPECT_FALSE (effect->isEnabled());
    EXPECT_EQ (countsOf (*s).steps, counts.steps + 1);
    EXPECT_EQ (countsOf (*s).messages, counts.messages + 1);
    ASSERT_TRUE (s->undo());
    EXPECT_TRUE (effect->isEnabled());

    // A plug-in outside the chains (the channel's fader): switched with the
    // project modified and one message; switching it to what it is does nothing.
    auto* fader = s->getModel().channels.back().track->getVolumePlugin();
    ASSERT_NE (fader, nullptr);
    // The bypass and undo above may have left the flag set, and then the check below would prove
    // nothing.
    s->setModified (false);
    counts = countsOf (*s);
    s->getEffectChains().setPluginBypassed (*fader, true);
    EXPECT_FALSE (fader->isEnabled());
    EXPECT_TRUE (s->isModified());
    EXPECT_EQ (countsOf (*s).messages, counts.messages + 1);
    EXPECT_EQ (countsOf (*s).steps, counts.steps);
    // Counted again after the real switch, so the repeated call with the same value has to add no
    // message of its own.
    counts = countsOf (*s);
    s->getEffectChains().setPluginBypassed (*fader, true);
    EXPECT_EQ (countsOf (*s).messages, counts.messages);
    s->getEffectChains().setPluginBypassed (*fader, false);
    EXPECT_TRUE (fader->isEnabled());
}

TEST_F (EditDoor, AChannelFaderMoveMarksTheProjectWithOneMessageAndNoSnapshot)
{
    auto s = project();
    const auto channel = (int) s->getModel().channels.size() - 1;
    auto* fader = s->getModel().channels.back().track->getVolumePlugin();
    ASSERT_NE (fader, nullptr);

    // Both go through the channel operations, not straight to the plug-in, because it is the
    // operations that mark the project and send the message.
    const std::vector<std::pair<const char*, std::function<void()>>> moves {
        { "volume", [&] { s->getChannels().setChannelVolumeDb (channel, -12.0f); } },
        { "pan", [&] { s->getChannels().setChannelPan (channel, 0.5f); } },
    };
    for (const auto& [what, move] : moves)
    {
        // Cleared in each round; otherwise the flag left by the volume move would let the pan move
        // pass unchecked.
        s->setModified (false);
        const auto counts = countsOf (*s);
        move();
        EXPECT_TRUE (s->isModified()) << what;
        EXPECT_EQ (countsOf (*s).messages, counts.messages + 1) << what;
        EXPECT_EQ (countsOf (*s).steps, counts.steps) << what << ": the parameter undo makes its step";
    }
    // Both values are read from the track's plug-in after both moves, which also shows that
    // setting the pan left the volume alone.
    EXPECT_NEAR (fader->getVolumeDb(), -12.0f, 0.01f);
    EXPECT_NEAR (fader->getPan(), 0.5f, 0.001f);

    // Channels that are not there: nothing is marked, nothing said.
    s->setModified (false);
    const auto counts = countsOf (*s);
    // One index past the end and one below zero. Neither may be taken as a reason to mark the
    // project or to tell the listeners.
    s->getChannels().setChannelVolumeDb (channel + 5, -3.0f);
    s->getChannels().setChannelPan (-1, 0.25f);
    EXPECT_FALSE (s->isModified());
    EXPECT_EQ (countsOf (*s).messages, counts.messages);
}

TEST_F (EditDoor, AChangeWithoutAStepFollowsItsRuleForTheHistoryTheFlagAndTheMessage)
{
    // Each case starts from a project with one step to undo and no unsaved
    // change; `steps` is the history's length after it (-1: as before).
    struct Case
    {
        const char* what;
        std::function<void (Session&)> change;
        // Besides -1, the value -2 stands for one step more than before, and 0 for an emptied
        // history.
        int steps;
        // The number of messages the change adds, not the session's total.
        juce::uint64 messages;
    };
    const std::vector<Case> cases {
        { "no step: a plug-in's state", [] (Session& s) { s.applyChange (Session::UndoRule::noStep); }, -1, 1 },
        { "no step and no message: a fader's move",
          [] (Session& s) { s.applyChange (Session::UndoRule::noStep, {}, Session::Message::none); }, -1, 0 },
        { "the change runs inside the door", [] (Session& s)
          {
              // Moving the insert's fader sends no message itself, as a case further down shows,
              // so the one message expected here comes from applyChange().
              s.applyChange (Session::UndoRule::noStep, [&s] { s.getInserts().setInsertVolumeDb (0, -6.0f); });
          }, -1, 1 },
        { "the history cleared", [] (Session& s) { s.applyChange (Session::UndoRule::clearsHistory); }, 0, 1 },
        { "an insert added clears the history", [] (Session& s) { s.getInserts().addInsert(); }, 0, 1 },
        { "a fader moved by its operation", [] (Session& s) { s.getInserts().setInsertVolumeDb (0, -3.0f); }, -1, 0 },
        { "inside an edit: the edit's one step and one message", [] (Session& s)
          {
              // An inner change without a step must not add a message of its own, nor stop the
              // outer edit from taking its step. The marker gives that edit something to record.
              s.applyEdit ("outer", [&s] (SessionModel&)
              {
                  s.getMarkers().addMarker (5.0, "Inner");
                  s.applyChange (Session::UndoRule::noStep);
              });
          }, -2, 1 },
    };

    for (const auto& c : cases)
    {
        auto s = project();
        // Puts one step in the history so that the rules can be told apart: 1 afterwards means
        // untouched, 0 cleared, and 2 a new step taken.
        s->getMarkers().addMarker (7.0, "First");
        s->setModified (false);
        const auto before = countsOf (*s);
        ASSERT_EQ (before.steps, 1) << c.what;

        c.change (*s);

        const auto after = countsOf (*s);
        // For example, with one step before, -1 expects 1, -2 expects 2 and 0 expects 0.
        const auto expectedSteps = c.steps == -1 ? before.steps : c.steps == -2 ? before.steps + 1 : c.steps;
        EXPECT_EQ (after.steps, expectedSteps) << c.what;
        EXPECT_EQ (after.messages - before.messages, c.messages) << c.what;
        // The flag is set in every case, even where no message is sent or the history is cleared,
        // because there is always something new to save.
        EXPECT_TRUE (s->isModified()) << c.what;
    }
}

TEST_F (EditDoor, AChangeWithoutAStepDuringAGestureSetsTheFlagAtOnceAndWaitsForTheGesturesMessage)
{
    auto s = project();
    const auto counts = countsOf (*s);
    s->beginGesture();
    // The change asks for no step and runs inside a gesture that is still open, so its message has
    // to wait as well.
    s->applyGestureEdit ([&s] (SessionModel&) { s->applyChange (Session::UndoRule::noStep); });
    EXPECT_TRUE (s->isModified()) << "the flag says at once that there is something to save";
    EXPECT_EQ (countsOf (*s).messages, counts.messages) << "the gesture's end brings the message";
    // Ending with true says that something changed, so the gesture takes its own step although the
    // change inside it asked for none. The held message is sent once with it, not in addition to
    // it.
    s->endGesture (true);
    EXPECT_EQ (countsOf (*s).steps, counts.steps + 1);
    EXPECT_EQ (countsOf (*s).messages, counts.messages + 1);
}
