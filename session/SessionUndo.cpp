// Undo history of the Session. Snapshots of the model are taken before each
// edit; their content and application come with the undo work, which fills
// takeUndoSnapshot. Until then an edit records nothing, and clearing the
// history is what structural edits already rely on.

#include "session/Session.h"

void Session::takeUndoSnapshot (const juce::String& tag)
{
    if (noSnapshots || applyingSnapshot)
        return;

    lastUndoTag = tag;
    lastUndoTime = juce::Time::getMillisecondCounter();
}

void Session::clearUndoHistory()
{
    undoStack.clear();
    redoStack.clear();
    ++historyVersion;
}
