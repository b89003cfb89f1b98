/*
 * Checks how changes to plug-in parameters become undo steps. A gesture becomes one step when it
 * ends; changes without one collect as pending until tick finds 600 ms of quiet with no mouse
 * button held, or until flush commits them. A change made right after an edit's snapshot joins
 * that edit's step instead. The fixture starts each test with the volume of insert 2 at 0.5,
 * nothing pending and an empty history.
 */
#include "tests/session/undo/UndoTestSupport.h"

#include "session/undo/ParameterUndo.h"
#include "engine/hosting/VolumeAndPanPlugin.h"

#include <thread>

using namespace undotest;

class ParameterUndoTest : public SessionTest
{
protected:
    std::unique_ptr<Session> s;
    // Plain pointers into the strip of the session above, so they must not be used once that
    // session is reset.
    engine::AutomatableParameter* volume = nullptr;
    engine::AutomatableParameter* pan = nullptr;

    void SetUp() override
    {
        SessionTest::SetUp();
        s = newSession();
        ASSERT_NE (s->getParamUndo(), nullptr) << "a set-up project listens to its parameters";
        // Replaces the question about the real mouse, so the tests decide the answer. The lambda
        // reads a member of the fixture, which outlives the session.
        s->getParamUndo()->isMouseHeld = [this] { return mouseHeld; };
        auto* strip = s->getMixer().getInsertTrack (2)->getVolumePlugin();
        ASSERT_NE (strip, nullptr);
        volume = strip->volParam.get();
        pan = strip->panParam.get();
        // The order of these three calls matters: the set value becomes pending, flush turns it
        // into a step, and clearing removes that step. Cleared first, the history would start with
        // a step of the set-up.
        volume->setParameter (0.5f, juce::sendNotificationSync);
        s->getParamUndo()->flush();
        s->clearUndoHistory();
        // Let an absorbing window of the set-up close.
        runMessagesUntil ([] { return false; }, 20);
    }

    void TearDown() override
    {
        // The session goes before the base class takes down its part; left to the destructor, it
        // would outlive that.
        s.reset();
        SessionTest::TearDown();
    }

    bool mouseHeld = false;

    // Sends every value synchronously between a gesture's begin and end, as one turn of a knob.
    void drag (engine::AutomatableParameter& p, std::initializer_list<float> values)
    {
        p.parameterChangeGestureBegin();
        for (auto v : values)
            p.setParameter (v, juce::sendNotificationSync);
        p.parameterChangeGestureEnd();
    }
};

TEST_F (ParameterUndoTest, EachGestureIsOneStepHoldingTheValuesBeforeAndAfter)
{
    drag (*volume, { 0.55f, 0.6f, 0.7f, 0.8f });
    drag (*volume, { 0.7f, 0.6f });

    ASSERT_EQ (s->getUndo().getUndoEntries().size(), 2u);
    const auto first = s->getUndo().getUndoEntries()[0];
    ASSERT_TRUE (first.hasType ("PARAMS"));
    ASSERT_EQ (first.getNumChildren(), 1);
    // Only the ends of the gesture are kept: 0.5 from the set-up and 0.8 as the last value, with
    // nothing of 0.55, 0.6 and 0.7 between them.
    EXPECT_FLOAT_EQ ((float) (double) first.getChild (0).getProperty ("old"), 0.5f);
    EXPECT_FLOAT_EQ ((float) (double) first.getChild (0).getProperty ("new"), 0.8f);
    // The strip is that of insert 2, whose record has index 1 because the model's list counts from
    // 0.
    EXPECT_EQ (first.getProperty ("label").toString(), "Volume (" + s->getModel().inserts[1].name + ")");

    ASSERT_TRUE (s->undo());
    // The second gesture went from 0.8 to 0.6, so the first undo gives 0.8 and the next one 0.5.
    EXPECT_FLOAT_EQ (volume->getCurrentValue(), 0.8f);
    ASSERT_TRUE (s->undo());
    EXPECT_FLOAT_EQ (volume->getCurrentValue(), 0.5f);
    EXPECT_EQ (s->getUndo().getUndoEntries().size(), 0u) << "setting values back makes no new step";
    ASSERT_TRUE (s->redo());
    EXPECT_FLOAT_EQ (volume->getCurrentValue(), 0.8f);
}

TEST_F (ParameterUndoTest, QuickChangesWithoutAGestureAreOneStepOnceTheMouseIsFree)
{
    pan->setParameter (0.2f, juce::sendNotificationSync);
    volume->setParameter (0.6f, juce::sendNotificationSync);
    pan->setParameter (0.4f, juce::sendNotificationSync);
    volume->setParameter (0.5f, juce::sendNotificationSync);   // back where it started

    // The time is passed to tick as an argument, so the test can claim that 1000 ms went by
    // without waiting for them.
    const auto now = juce::Time::getMillisecondCounter();
    s->getParamUndo()->tick (now);
    EXPECT_TRUE (s->getUndo().getUndoEntries().empty()) << "no commit before 600 ms of quiet";

    mouseHeld = true;
    s->getParamUndo()->tick (now + 1000);
    EXPECT_TRUE (s->getUndo().getUndoEntries().empty()) << "no commit while a button is held";
    // A pending change can already be undone, even though no entry stands for it yet.
    EXPECT_TRUE (s->canUndo());

    mouseHeld = false;
    s->getParamUndo()->tick (now + 1000);
    ASSERT_EQ (s->getUndo().getUndoEntries().size(), 1u);
    const auto group = s->getUndo().getUndoEntries()[0];
    ASSERT_EQ (group.getNumChildren(), 1) << "the volume came back and is left out";
    // The two pan changes make one record from 0.0 to 0.4; the 0.2 between them is dropped.
    EXPECT_FLOAT_EQ ((float) (double) group.getChild (0).getProperty ("old"), 0.0f);
    EXPECT_FLOAT_EQ ((float) (double) group.getChild (0).getProperty ("new"), 0.4f);
}

// Playback moving a parameter (its automation, a modifier) is no change of the
// user's: no undo step holds it, and the value set stays what one holds.
TEST_F (ParameterUndoTest, ValuesPlaybackSetsAreNoUndoStep)
{
    volume->setCurrentValueFromAudioThread (0.9f);
    // Delivers the value set from the audio side at once, so that flush would find a pending
    // change if playback values were recorded.
    s->engine.getParameterChangeDispatcher().dispatchPending();
    volume->setCurrentValueFromAudioThread (0.2f);
    s->engine.getParameterChangeDispatcher().dispatchPending();
    s->getParamUndo()->flush();
    EXPECT_TRUE (s->getUndo().getUndoEntries().empty());

    volume->setParameter (0.6f, juce::sendNotificationSync);
    s->getParamUndo()->flush();
    ASSERT_EQ (s->getUndo().getUndoEntries().size(), 1u);
    const auto group = s->getUndo().getUndoEntries()[0];
    // The old value is the 0.5 last set by the user, not the 0.9 or 0.2 that playback reached in
    // between.
    EXPECT_FLOAT_EQ ((float) (double) group.getChild (0).getProperty ("old"), 0.5f);
    EXPECT_FLOAT_EQ ((float) (double) group.getChild (0).getProperty ("new"), 0.6f);
}

TEST_F (ParameterUndoTest, TwoParametersInOneGroupAreLabelledByTheFirst)
{
    pan->setParameter (-0.3f, juce::sendNotificationSync);
    volume->setParameter (0.9f, juce::sendNotificationSync);
    s->getParamUndo()->flush();
    ASSERT_EQ (s->getUndo().getUndoEntries().size(), 1u);
    // The first changed parameter names the group and the rest are only counted: two parameters
    // give "1 more".
    EXPECT_TRUE (s->getUndo().getUndoEntries()[0].getProperty ("label").toString().endsWith (" + 1 more"));
}

TEST_F (ParameterUndoTest, AChangeFromAnotherThreadIsTakenOnTheMessageThread)
{
    // A hosted plug-in moving its own knob reports from its own thread.
    std::thread plugInThread ([this]
    {
        volume->parameterChangeGestureBegin();
        for (auto v : { 0.6f, 0.7f, 0.75f })
            volume->setParameter (v, juce::sendNotificationAsync);
        volume->parameterChangeGestureEnd();
    });
    plugInThread.join();
    // The message loop has not run since the thread started, so the changes can only be waiting to
    // be handed over.
    EXPECT_TRUE (s->getUndo().getUndoEntries().empty()) << "nothing is recorded off the message thread";

    ASSERT_TRUE (runMessagesUntil ([this] { return ! s->getUndo().getUndoEntries().empty(); }));
    // Runs the loop a little longer after the first entry, so that a second one made from the same
    // gesture would show up in the count.
    runMessagesUntil ([] { return false; }, 30);
    ASSERT_EQ (s->getUndo().getUndoEntries().size(), 1u) << "the gesture is one step";
    const auto group = s->getUndo().getUndoEntries()[0];
    EXPECT_FLOAT_EQ ((float) (double) group.getChild (0).getProperty ("old"), 0.5f);
    EXPECT_FLOAT_EQ ((float) (double) group.getChild (0).getProperty ("new"), 0.75f);
}

TEST_F (ParameterUndoTest, AParameterSetByAnEditIsPartOfThatEditsStep)
{
    const auto before = document (*s);
    s->takeUndoSnapshot ({});
    s->editModel().markers.push_back ({ 1.0, 2.0, "Drop", juce::Colours::red, {} });
    // No messages have run since the snapshot, so the edit still absorbs parameter changes and
    // this one goes into its entry as a PARAMS child.
    volume->setParameter (0.25f, juce::sendNotificationSync);

    ASSERT_EQ (s->getUndo().getUndoEntries().size(), 1u);
    EXPECT_TRUE (s->getUndo().getUndoEntries()[0].getChildWithName ("PARAMS").isValid());
    EXPECT_FALSE (s->getParamUndo()->hasPending());

    ASSERT_TRUE (s->undo());
    EXPECT_EQ (document (*s), before);
    EXPECT_FLOAT_EQ (volume->getCurrentValue(), 0.5f);
    ASSERT_TRUE (s->redo());
    EXPECT_FLOAT_EQ (volume->getCurrentValue(), 0.25f);
    EXPECT_EQ (s->getModel().markers.size(), 1u);
}

TEST_F (ParameterUndoTest, APendingChangeKeepsATaggedEditFromMerging)
{
    s->takeUndoSnapshot ("tempo");
    runMessagesUntil ([] { return false; }, 20);   // the edit's absorbing window closes
    volume->setParameter (0.1f, juce::sendNotificationSync);
    // Two edits with the same tag could merge into one step. The pending volume change has to be
    // committed between them, or one undo would skip over it and the order of the steps would be
    // lost.
    s->takeUndoSnapshot ("tempo");

    ASSERT_EQ (s->getUndo().getUndoEntries().size(), 3u);
    EXPECT_TRUE (s->getUndo().getUndoEntries()[0].hasType ("SNAPSHOT"));
    EXPECT_TRUE (s->getUndo().getUndoEntries()[1].hasType ("PARAMS"));
    EXPECT_TRUE (s->getUndo().getUndoEntries()[2].hasType ("SNAPSHOT"));
}
