#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

/** The undo history of one project: the undo and redo stacks of whole-model
    snapshots and parameter groups, the merging of quick repeats, the step
    limit, the packing of older snapshots, the labelled list of steps and the
    blocks the last undo or redo brought back.

    The history keeps the states; making a snapshot of the model and putting
    one back belong to the project, which the history asks through `Project`
    (the Session is one). Message thread only. */
class UndoHistory
{
public:
    /** Where a block lies: kind (0 placement, 1 audio item), lane, start, end in millionths. */
    using BlockFootprint = std::tuple<int, int, juce::int64, juce::int64>;

    /** What the history asks of the project whose states it keeps; message thread. */
    class Project
    {
    public:
        virtual ~Project() = default;

        /** The model as it is now (a SNAPSHOT tree). */
        virtual juce::ValueTree createSnapshot() = 0;
        /** Whether the model has the structure (channel, insert and audio
            channel counts) a snapshot was taken with, so that it can go back. */
        virtual bool canApplySnapshot (const juce::ValueTree& target) const = 0;
        /** Puts the model into the target state; `present` is the state it leaves.
            The history takes no snapshots meanwhile. */
        virtual void applySnapshot (const juce::ValueTree& target, const juce::ValueTree& present) = 0;
        /** Sets the parameters of a PARAMS group to their old (undo) or new (redo) values. */
        virtual void applyParamChanges (const juce::ValueTree& params, bool useNewValues) = 0;
        /** Where every block of the model lies now. */
        virtual std::set<BlockFootprint> getBlockFootprints() const = 0;
        virtual void markModified() = 0;
        /** True when the project came from a file (its history starts "Opened"). */
        virtual bool isOpenedProject() const = 0;

        /** Parameter moves not yet a step: commit them as one, tell whether any
            wait, let the newest snapshot take the ones that follow now, drop them. */
        virtual void flushParameterUndo() = 0;
        virtual bool hasPendingParameterChanges() const = 0;
        virtual void absorbParameterChanges() = 0;
        /** The history was emptied because the model was built or rebuilt. */
        virtual void historyCleared() = 0;
    };

    explicit UndoHistory (Project&);
    ~UndoHistory();

    // --- steps ------------------------------------------------------------------
    /** Called by every undoable edit before it changes the model; quick
        repeats with the same non-empty tag merge into one step. */
    void takeSnapshot (const juce::String& tag);
    /** Commits a snapshot taken when a gesture began. */
    void pushSnapshot (const juce::ValueTree& snapshot);
    /** Appends an entry, empties the redo side and keeps "undo.maxSteps" (300). */
    void pushEntry (juce::ValueTree entry);
    /** The next edit is a step of its own even when it repeats the last tag. */
    void endMerging() noexcept                          { lastTag = {}; }
    bool canUndo() const;
    bool undo();
    bool redo();
    void clear();

    /** The entries, oldest first (a stored entry may be packed: see unpackSnapshot). */
    const std::vector<juce::ValueTree>& getUndoEntries() const noexcept  { return undoStack; }
    const std::vector<juce::ValueTree>& getRedoEntries() const noexcept  { return redoStack; }
    /** The newest undo entry when it is a snapshot (parameter changes may be
        written into it), else an invalid tree. */
    juce::ValueTree getNewestSnapshot() const;
    /** The tag the next snapshot merges with, empty when it cannot merge. */
    const juce::String& getMergeTag() const noexcept    { return lastTag; }
    /** Counts every change to the stacks, so that a list of them knows when to refresh. */
    int getVersion() const noexcept                     { return version; }
    /** The millisecond counter that times the merging of quick repeats;
        replaceable so that tests need not wait. */
    void setClock (std::function<juce::uint32()> c)     { clock = std::move (c); }

    // --- suspending --------------------------------------------------------------
    /** While one of these lives, edits take no snapshots (the model is being
        built or put back, or an operation makes one step of many). */
    class ScopedSuspend
    {
    public:
        explicit ScopedSuspend (UndoHistory& h) noexcept : history (h) { ++history.suspensions; }
        ~ScopedSuspend()                                               { --history.suspensions; }
    private:
        UndoHistory& history;
        JUCE_DECLARE_NON_COPYABLE (ScopedSuspend)
    };
    bool isSuspended() const noexcept                   { return suspensions > 0; }

    // --- the list of steps ---------------------------------------------------------
    struct HistoryEntry
    {
        juce::String label;
        juce::int64 time = 0;   // ms since 1970; 0 for the starting state
    };
    /** "Start"/"Opened", one entry per undo step, then the redo steps (next first);
        `current` receives the number of undo steps. */
    std::vector<HistoryEntry> getEntries (int& current);
    static juce::String describeStep (const juce::ValueTree& from, const juce::ValueTree& to);
    /** Undoes or redoes until the undo side holds n steps; false when a step fails. */
    bool goToStep (int n);

    // --- what the last undo or redo changed -----------------------------------------
    struct ChangedBlock
    {
        bool isItem = false;
        int lane = 0;
        double start = 0.0;
    };
    /** The blocks the last undo or redo put where none lay before (at most 400). */
    const std::vector<ChangedBlock>& getChangedBlocks() const noexcept  { return changedBlocks; }
    /** Counts the undos and redos that set the changed blocks. */
    int getChangedBlocksCount() const noexcept          { return changedBlocksCount; }

    // --- packing -----------------------------------------------------------------
    /** A child tree of older snapshots, compressed once and shared by every
        snapshot that holds the same bytes. */
    struct PackedPart : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<PackedPart>;
        juce::MemoryBlock compressed;
        juce::int64 uncompressedSize = 0;
        juce::String typeName;
        juce::MemoryBlock uncompress() const;
    };
    using PackHash = std::function<juce::uint64 (const void*, size_t)>;
    /** The hash that finds candidate parts to share; the bytes are compared too. */
    void setPackHash (PackHash h)                       { packHash = std::move (h); }
    void packSnapshot (juce::ValueTree snapshot);
    /** One packing pass over the older entries of both stacks (25 ms budget). */
    void packOldSnapshots();
    /** The snapshot as it was pushed; an unpacked one is returned itself. */
    static juce::ValueTree unpackSnapshot (const juce::ValueTree& snapshot);
    /** Whether packing passes are due. */
    bool isPacking() const;

    struct PackedPartSize
    {
        juce::String type;
        juce::int64 compressedBytes = 0;
    };
    /** Every part the packing cache holds. */
    std::vector<PackedPartSize> getPackedParts() const;
    /** The bytes the entries take, shared parts counted once at their compressed size. */
    juce::int64 getMemoryBytes() const;

private:
    Project& project;
    std::vector<juce::ValueTree> undoStack, redoStack;
    juce::String lastTag;
    juce::uint32 lastTime = 0;
    std::function<juce::uint32()> clock;
    int suspensions = 0;
    int version = 0;

    std::vector<ChangedBlock> changedBlocks;
    int changedBlocksCount = 0;

    PackHash packHash;
    std::map<std::pair<juce::uint64, juce::int64>, std::vector<PackedPart::Ptr>> packedParts;
    std::unique_ptr<juce::Timer> packTimer;

    bool step (bool undoing);
    void noteChangedBlocks (const std::set<BlockFootprint>& before);
    void startPackingIfNeeded (const std::vector<juce::ValueTree>& grownStack);

    JUCE_DECLARE_NON_COPYABLE (UndoHistory)
};
