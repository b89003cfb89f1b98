// The one way the project changes: an edit takes its undo step, changes the
// records, rebuilds and sends one change message; nested edits join the outer
// one, and a gesture keeps the state it began with as its one step.

#include "session/Session.h"
#include "session/ActivityLabel.h"

namespace
{
    /** Runs the change, then `finish`, also when the change throws. */
    void runThenFinish (const std::function<void()>& change, const std::function<void()>& finish)
    {
        try
        {
            change();
        }
        catch (...)
        {
            finish();
            throw;
        }
        finish();
    }
}

void Session::applyEdit (const juce::String& tag, const std::function<void (SessionModel&)>& change)
{
    runEdit (tag, UndoRule::step, Message::send, change);
}

void Session::continueEdit (const std::function<void (SessionModel&)>& change)
{
    runEdit ({}, UndoRule::noStep, Message::send, change);
}

void Session::applyChange (UndoRule rule, const std::function<void()>& change, Message message)
{
    jassert (rule != UndoRule::step);   // an undoable change is an applyEdit, with its tag
    runEdit ({}, rule, message, [&] (SessionModel&)
    {
        if (change != nullptr)
            change();
    });
    modified = true;
}

void Session::runEdit (const juce::String& tag, UndoRule rule, Message message, const std::function<void (SessionModel&)>& change)
{
    const bool outermost = editDepth == 0;
    // Counted as running from here, so that what taking the step says (the
    // history's own change) is part of the edit's one message.
    ++editDepth;
    if (outermost)
    {
        editStepTaken = false;
        if (rule == UndoRule::step)
            takeUndoSnapshot (tag);
        editStepTaken = true;
    }
    runThenFinish ([&]
    {
        change (*this);
        // After the change, so that no step undoes into a project whose
        // structure differs; before the message, which tells of both.
        if (rule == UndoRule::clearsHistory)
            clearUndoHistory();
    },
    [this, outermost, message]
    {
        --editDepth;
        if (outermost)
        {
            editStepTaken = false;
            modified = true;
            if (message == Message::send)
                sendChangeMessage();
        }
    });
}

void Session::takeUndoSnapshot (const juce::String& tag)
{
    const ActivityLabel activity ("undo snapshot");
    // An operation that another runs inside its edit shares the outer step.
    if (editDepth > 0 && editStepTaken)
        return;
    undoHistory->takeSnapshot (tag);
}

void Session::markModified()
{
    applyChange (UndoRule::noStep);
}

void Session::sendChangeMessage()
{
    if (editDepth > 0)
        return;     // the edit running sends one when it ends
    ++changeMessageCount;
    juce::ChangeBroadcaster::sendChangeMessage();
}

void Session::applyGestureEdit (const std::function<void (SessionModel&)>& change)
{
    if (! gesture.has_value())
    {
        applyEdit ({}, change);
        return;
    }
    // The records change live; what a step takes or says waits for the end.
    ++editDepth;
    const bool stepTaken = editStepTaken;
    editStepTaken = true;
    runThenFinish ([&] { change (*this); }, [this, stepTaken]
    {
        editStepTaken = stepTaken;
        --editDepth;
    });
}

void Session::beginGesture()
{
    gesture = Gesture { createSnapshot() };
}

void Session::endGesture (bool changed, const std::function<void()>& rebuild)
{
    if (! gesture.has_value())
        return;
    auto start = std::move (gesture->start);
    gesture.reset();
    if (! changed)
        return;

    runEdit ({}, UndoRule::noStep, Message::send, [&] (SessionModel&)
    {
        undoHistory->pushSnapshot (start);
        if (rebuild != nullptr)
            rebuild();
    });
}

void Session::cancelGesture (bool changed)
{
    if (! gesture.has_value())
        return;
    auto start = std::move (gesture->start);
    gesture.reset();
    if (changed)
        applySnapshot (start, createSnapshot());
}

void Session::detachFromFile()
{
    projectFile = juce::File();
    ownFolder = false;
    modified = false;
    sendChangeMessage();
}

void Session::keepAsRecoveredCopy()
{
    projectFile = juce::File();
    modified = true;
    sendChangeMessage();
}
