// The undo history: whole-model snapshots taken before each edit, merged when
// quick repeats of one kind of edit follow each other, kept to a step limit and
// put back by undo and redo; and the history as a list for the history view: a
// label and time per step, the present state between the undo and the redo
// side, and jumps to any entry. Labels come from comparing neighbouring
// snapshots section by section and are cached in the entries once made.

#include "session/undo/UndoHistory.h"

#include "session/templates/SessionEnvironment.h"
#include "session/ActivityLabel.h"

namespace
{
    // Edits of one kind within this time of each other are one undo step.
    constexpr juce::uint32 mergeWindowMs = 1000;

    // The state that moves to the other stack takes over the step's time, tag and label.
    juce::ValueTree presentFor (juce::ValueTree present, const juce::ValueTree& target, bool undoing)
    {
        // A ValueTree node has one parent, so the group is copied; target keeps its own PARAMS
        // child, which step() still reads after this call.
        if (auto params = target.getChildWithName ("PARAMS"); params.isValid())
            present.appendChild (params.createCopy(), nullptr);
        present.setProperty ("time", target.getProperty ("time"), nullptr);
        // An undo entry is the state before its edit and names that edit in tag and nextLabel; a
        // redo entry is the state after it and uses prevTag and prevLabel. Undoing a step tagged
        // "steps" thus leaves prevTag "steps" on the redo side, and redo turns it back into tag.
        const char* tagFrom = undoing ? "tag" : "prevTag";
        const char* tagTo = undoing ? "prevTag" : "tag";
        const char* labelFrom = undoing ? "nextLabel" : "prevLabel";
        const char* labelTo = undoing ? "prevLabel" : "nextLabel";
        if (target.hasProperty (tagFrom))
            present.setProperty (tagTo, target.getProperty (tagFrom), nullptr);
        if (target.hasProperty (labelFrom))
            present.setProperty (labelTo, target.getProperty (labelFrom), nullptr);
        return present;
    }

    // A null singular marks a section whose children are not counted, so any difference gives
    // changeText.
    struct Section
    {
        const char* type;
        const char* singular;
        const char* plural;
        const char* changeText;
    };

    // The order matters: describeStep() shows at most the first two differences it finds, in this
    // sequence.
    const Section sections[] {
        { "PLACEMENTS", "block", "blocks", "Edit blocks" },
        { "AUDIOITEMS", "audio item", "audio items", "Edit audio items" },
        { "AUTOMATION", "automation clip", "automation clips", "Edit automation" },
        { "MARKERS", "marker", "markers", "Edit markers" },
        { "CONTROLLERS", "controller link", "controller links", "Controller links" },
        { "SEQUENCES", "Sequence", "Sequences", "Edit notes" },
        { "LANES", "Track", "Tracks", "Tracks" },
        { "INSERTS", "Mixer track", "Mixer tracks", "Mixer tracks" },
        { "CHANNELS", "channel", "channels", "Channels" },
        { "MIXER", nullptr, nullptr, "Mixer" },
        { "TEMPOMAP", nullptr, nullptr, "Tempo" },
        { "VIDEOCUTS", nullptr, nullptr, "Video cuts" },
    };

    bool sameBpm (const juce::ValueTree& a, const juce::ValueTree& b)
    {
        // A missing bpm reads as 0. The tolerance is relative, about 2.7e-14 at 120 bpm, and the
        // tiny floor keeps it above zero when both values are 0.
        const double x = a.getProperty ("bpm", 0.0), y = b.getProperty ("bpm", 0.0);
        return std::abs (x - y) <= std::max (std::numeric_limits<double>::min(),
                                             std::numeric_limits<double>::epsilon() * std::max (std::abs (x), std::abs (y)));
    }

    juce::String paramsLabel (const juce::ValueTree& params)
    {
        return params.getProperty ("label", "Parameter").toString();
    }
}

//==============================================================================
UndoHistory::UndoHistory (Project& p)
    : project (p), clock ([] { return juce::Time::getMillisecondCounter(); })
{
}

UndoHistory::~UndoHistory()
{
    // The packing timer goes first, then the entries, then the parts they shared.
    packTimer.reset();
    undoStack.clear();
    redoStack.clear();
    packedParts.clear();
}

void UndoHistory::takeSnapshot (const juce::String& tag)
{
    const ActivityLabel activity ("undo snapshot");
    if (isSuspended())
        return;

    const auto now = clock();
    const bool paramsPending = project.hasPendingParameterChanges();
    // Unsigned subtraction survives the counter wrapping: from 0xFFFFFF00 to 0x100 gives 512 ms.
    // Waiting parameter moves prevent merging because they have to become a step between the two
    // edits.
    if (tag.isNotEmpty() && tag == lastTag && (juce::uint32) (now - lastTime) < mergeWindowMs && ! paramsPending)
    {
        // The window slides with each repeat, so edits at 0, 900 and 1800 ms are one step, and the
        // snapshot from 0 ms already holds the state to return to.
        lastTime = now;
        project.absorbParameterChanges();
        return;
    }

    auto snapshot = project.createSnapshot();
    if (tag.isNotEmpty())
        snapshot.setProperty ("tag", tag, nullptr);
    if (! isSuspended() && snapshot.isValid())
    {
        // Parameter moves made before this edit are a step of their own, before it.
        project.flushParameterUndo();
        pushEntry (snapshot);
        project.absorbParameterChanges();
    }

    // This has to follow pushEntry(), which empties lastTag; set earlier, the tag would be lost
    // and repeats would never merge.
    lastTag = tag;
    lastTime = now;
}

void UndoHistory::pushSnapshot (const juce::ValueTree& snapshot)
{
    if (isSuspended() || ! snapshot.isValid())
        return;
    project.flushParameterUndo();
    pushEntry (snapshot);
    project.absorbParameterChanges();
}

void UndoHistory::pushEntry (juce::ValueTree entry)
{
    if (isSuspended() || ! entry.isValid())
        return;

    // A time already on the entry is kept. ValueTree is a shared handle, so the property also
    // appears in the caller's tree.
    if (! entry.hasProperty ("time"))
        entry.setProperty ("time", juce::Time::currentTimeMillis(), nullptr);

    undoStack.push_back (entry);
    redoStack.clear();
    ++version;

    // The limit is read on each push, and zero or less means no limit. With 300 allowed, a 301st
    // entry drops the oldest one; after lowering the limit to 100, the next push drops all the
    // surplus at once.
    const int limit = (int) SessionEnvironment::current().get ("undo.maxSteps", 300);
    if (limit > 0 && (int) undoStack.size() > limit)
        undoStack.erase (undoStack.begin(), undoStack.begin() + ((std::ptrdiff_t) undoStack.size() - limit));

    startPackingIfNeeded (undoStack);
    // An entry pushed here separates the edits around it, so a later repeat of the earlier tag
    // cannot merge across it.
    lastTag = {};
    project.markModified();
}

juce::ValueTree UndoHistory::getNewestSnapshot() const
{
    // A parameter group on top gives an invalid tree. Otherwise the returned handle shares the
    // stored entry, so what a caller writes lands in the stack.
    if (undoStack.empty() || ! undoStack.back().hasType ("SNAPSHOT"))
        return {};
    return undoStack.back();
}

bool UndoHistory::canUndo() const
{
    // Waiting parameter moves count because step() flushes them before it looks at the stack.
    return ! undoStack.empty() || project.hasPendingParameterChanges();
}

bool UndoHistory::undo()   { return step (true); }
bool UndoHistory::redo()   { return step (false); }

bool UndoHistory::step (bool undoing)
{
    // Flushing comes before the empty test, since a commit through pushEntry() adds an undo entry
    // and empties the redo side.
    project.flushParameterUndo();
    auto& from = undoing ? undoStack : redoStack;
    auto& to = undoing ? redoStack : undoStack;
    if (from.empty())
        return false;

    const auto target = unpackSnapshot (from.back());
    if (target.hasType ("PARAMS"))
    {
        // A parameter group holds both old and new values, so the same entry serves either
        // direction and no snapshot of the present is needed.
        to.push_back (from.back());
        from.pop_back();
        project.applyParamChanges (target, ! undoing);
        lastTag = {};
        ++version;
        project.markModified();
        return true;
    }

    if (undoing && ! project.canApplySnapshot (target))
    {
        // The structure changed under this step: it cannot be put back.
        clear();
        return false;
    }

    // The present has to be captured before applySnapshot() replaces it; it becomes the entry that
    // reverses this step.
    to.push_back (presentFor (project.createSnapshot(), target, undoing));
    from.pop_back();

    const auto footprints = project.getBlockFootprints();
    {
        // Without the suspension, an edit raised while the model is put back could push an entry,
        // which would empty redoStack and change the stacks in mid-step.
        const ScopedSuspend quiet (*this);
        project.applySnapshot (target, to.back());
    }
    noteChangedBlocks (footprints);
    startPackingIfNeeded (to);
    // Parameters go in after the snapshot, so their values are the ones that remain. A step
    // without a group passes an invalid tree.
    project.applyParamChanges (target.getChildWithName ("PARAMS"), ! undoing);
    lastTag = {};
    ++version;
    return true;
}

void UndoHistory::clear()
{
    undoStack.clear();
    redoStack.clear();
    project.historyCleared();
    ++version;
}

void UndoHistory::noteChangedBlocks (const std::set<BlockFootprint>& before)
{
    constexpr size_t maxListed = 400;
    // Whole footprints are compared, so a moved or resized block counts as new, while a block that
    // merely vanished is not listed. A start of 2500000 millionths becomes 2.5.
    changedBlocks.clear();
    for (const auto& f : project.getBlockFootprints())
    {
        if (changedBlocks.size() >= maxListed)
            break;
        if (before.count (f) == 0)
            changedBlocks.push_back ({ std::get<0> (f) == 1, std::get<1> (f), (double) std::get<2> (f) / 1000000.0 });
    }
    // The count rises even when the list is empty, so a reader can tell that another step has run.
    ++changedBlocksCount;
}

//==============================================================================
juce::String UndoHistory::describeStep (const juce::ValueTree& from, const juce::ValueTree& to)
{
    if (from.hasType ("PARAMS"))
        return paramsLabel (from);

    // The tag sits on the earlier state because it was set before the edit. These tags settle the
    // label without comparing any sections.
    const auto tag = from.getProperty ("tag").toString();
    if (tag == "midiImport")   return "Import MIDI";
    if (tag.startsWith ("tempo")) return "Tempo";
    if (tag == "timesig")      return "Time signature";
    if (tag == "steps")        return "Steps";

    juce::StringArray parts;
    if (! sameBpm (from, to))
        parts.add ("Tempo");

    for (const auto& section : sections)
    {
        const auto a = from.getChildWithName (section.type), b = to.getChildWithName (section.type);
        if ((! a.isValid() && ! b.isValid()) || (a.isValid() && b.isValid() && a.isEquivalentTo (b)))
            continue;

        // An invalid tree has no children, so a section that first appears with three markers
        // reads "Add 3 markers". Equal counts with different content read "Edit markers".
        const int countA = a.getNumChildren(), countB = b.getNumChildren();
        if (section.singular != nullptr && countA != countB)
        {
            const int m = std::abs (countB - countA);
            parts.add (juce::String (countA < countB ? "Add " : "Delete ")
                       + (m == 1 ? juce::String (section.singular) : juce::String (m) + " " + section.plural));
        }
        else
        {
            parts.add (section.changeText);
        }
    }

    // A changed bpm and a changed TEMPOMAP both add "Tempo", which should show once.
    parts.removeDuplicates (false);
    if (parts.isEmpty())
        return from.getChildWithName ("PARAMS").isValid() ? "Parameters" : "Edit";
    if (parts.size() <= 2)
        return parts.joinIntoString (", ");
    return parts[0] + ", " + parts[1] + ", ...";
}

std::vector<UndoHistory::HistoryEntry> UndoHistory::getEntries (int& current)
{
    std::vector<HistoryEntry> list;
    list.push_back ({ project.isOpenedProject() ? "Opened" : "Start", 0 });

    juce::ValueTree presentState;
    auto present = [&]
    {
        // The model is captured only when a label first needs it, then reused, so a fully cached
        // list avoids the cost.
        if (! presentState.isValid())
            presentState = project.createSnapshot();
        return presentState;
    };

    for (size_t i = 0; i < undoStack.size(); ++i)
    {
        const auto& entry = undoStack[i];
        const juce::int64 time = entry.getProperty ("time", 0);
        if (entry.hasType ("PARAMS"))
        {
            list.push_back ({ paramsLabel (entry), time });
            continue;
        }
        if (entry.hasProperty ("nextLabel"))
        {
            list.push_back ({ entry.getProperty ("nextLabel").toString(), time });
            continue;
        }

        // Parameter groups are skipped in the search: with snapshot A, a group and snapshot B, A
        // is compared with B, and B with the present.
        juce::ValueTree next;
        for (auto j = i + 1; j < undoStack.size() && ! next.isValid(); ++j)
            if (undoStack[j].hasType ("SNAPSHOT"))
                next = unpackSnapshot (undoStack[j]);

        // The newest snapshot is compared with the live model, which merged edits can still
        // change, so that label is not cached.
        const bool nextIsStored = next.isValid();
        const auto label = describeStep (unpackSnapshot (entry), nextIsStored ? next : present());
        if (nextIsStored)
            undoStack[i].setProperty ("nextLabel", label, nullptr);   // lands in the stored (packed or not) entry
        list.push_back ({ label, time });
    }

    // The starting state fills index 0, so this is also the index of the present: with three undo
    // and two redo steps the list has six entries and current is 3.
    current = (int) undoStack.size();

    juce::ValueTree from;
    // The next step to redo is at the back of the stack, hence the backward walk.
    for (auto i = redoStack.size(); i > 0; --i)
    {
        auto& entry = redoStack[i - 1];
        const juce::int64 time = entry.getProperty ("time", 0);
        if (entry.hasType ("PARAMS"))
        {
            list.push_back ({ paramsLabel (entry), time });
            continue;
        }

        const auto unpacked = unpackSnapshot (entry);
        if (entry.hasProperty ("prevLabel"))
        {
            list.push_back ({ entry.getProperty ("prevLabel").toString(), time });
        }
        else
        {
            // The copy keeps the borrowed tag out of the stored entry and the reused present.
            // describeStep() reads tag, whereas a redo entry keeps its edit's tag as prevTag.
            auto start = (from.isValid() ? from : present()).createCopy();
            if (entry.hasProperty ("prevTag"))
                start.setProperty ("tag", entry.getProperty ("prevTag"), nullptr);
            const auto label = describeStep (start, unpacked);
            entry.setProperty ("prevLabel", label, nullptr);
            list.push_back ({ label, time });
        }
        // Each redo state is the starting point for the one after it, which is why entries are
        // unpacked even when their label is cached.
        from = unpacked;
    }
    return list;
}

bool UndoHistory::goToStep (int n)
{
    // Flushed first, because a commit can change the number of undo steps counted below.
    project.flushParameterUndo();
    while ((int) undoStack.size() > n)
        if (! undo())
            return false;
    // A target beyond the last redo step stops at the newest state and still returns true.
    while ((int) undoStack.size() < n && ! redoStack.empty())
        if (! redo())
            return false;
    return true;
}
