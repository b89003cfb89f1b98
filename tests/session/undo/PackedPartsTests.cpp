/*
 * Checks that packing older undo entries saves memory and still gives back exactly what was
 * pushed. Packing swaps a snapshot's children for references to compressed parts, which equal
 * parts of other snapshots share, and unpacking builds the full tree again. Some cases pack single
 * snapshots directly; others fill a session's history and pack it pass by pass, which leaves the
 * newest four entries of a stack as they are.
 */
#include "tests/session/undo/UndoTestSupport.h"

using namespace undotest;

class PackedPartsTest : public SessionTest
{
protected:
    // The variable belongs to the whole process and would switch packing off for later tests.
    // Clearing it here also covers a test that stops early at a failed assertion.
    void TearDown() override
    {
        unsetenv ("TOLVA_NO_PACK");
        SessionTest::TearDown();
    }

    // Each marker starts at the current number of markers and ends one later: into an empty list
    // the first runs from 0 to 1, the second from 1 to 2.
    static void addMarker (Session& s, const juce::String& name)
    {
        s.editModel().markers.push_back ({ (double) s.editModel().markers.size(), (double) s.editModel().markers.size() + 1.0, name, juce::Colours::red, {} });
    }

    static int packedCount (const std::vector<juce::ValueTree>& stack)
    {
        return (int) std::count_if (stack.begin(), stack.end(), [] (const juce::ValueTree& t) { return t.hasProperty ("packed"); });
    }
};

TEST_F (PackedPartsTest, UnpackingGivesTheSnapshotAsItWasPushed)
{
    auto s = newSession();
    auto snapshot = s->createSnapshot();
    Session::recordParamChange (snapshot, "7/volume", 0.5f, 0.7f);
    // Packing changes the tree in place and a ValueTree is a shared reference, so a plain
    // assignment would change along with it. Only a deep copy keeps the original.
    const auto original = snapshot.createCopy();

    // Equality of ValueTrees means the same underlying object, not equal contents, so this fails
    // if a copy is returned.
    EXPECT_EQ (UndoHistory::unpackSnapshot (snapshot), snapshot) << "an unpacked snapshot is handed back itself";

    s->getUndo().packSnapshot (snapshot);
    ASSERT_TRUE (snapshot.hasProperty ("packed"));
    EXPECT_TRUE (snapshot.getChildWithName ("PARAMS").isValid()) << "parameter groups stay readable";
    EXPECT_FALSE (snapshot.getChildWithName ("LANES").isValid());

    const auto unpacked = UndoHistory::unpackSnapshot (snapshot);
    EXPECT_TRUE (unpacked.isEquivalentTo (original));
    EXPECT_FALSE (unpacked.hasProperty ("packed"));
}

TEST_F (PackedPartsTest, UnchangedPartsOfTwoSnapshotsAreKeptOnce)
{
    auto s = newSession();
    auto a = s->createSnapshot();
    // The marker is added between the two snapshots, so their marker lists differ while their
    // lanes stay equal.
    addMarker (*s, "Only here");
    auto b = s->createSnapshot();
    s->getUndo().packSnapshot (a);
    s->getUndo().packSnapshot (b);

    const auto lanesA = a.getChildWithName ("PACKEDPART");
    // Returns the address of the part object. Equal addresses prove that one object is shared,
    // which equal contents would not.
    auto partOf = [] (const juce::ValueTree& snapshot, int index) { return snapshot.getChild (index).getProperty ("part").getObject(); };
    // A packed child no longer carries its own type name but keeps its position, so the positions
    // are taken from a fresh, unpacked snapshot.
    const auto layout = s->createSnapshot();
    const int lanes = layout.indexOf (layout.getChildWithName ("LANES"));
    const int markers = layout.indexOf (layout.getChildWithName ("MARKERS"));
    ASSERT_TRUE (lanesA.isValid());
    EXPECT_EQ (partOf (a, lanes), partOf (b, lanes));
    EXPECT_NE (partOf (a, markers), partOf (b, markers));
}

TEST_F (PackedPartsTest, PartsWhoseHashesCollideAreNotShared)
{
    auto s = newSession();
    // Every part hashes alike: only the bytes tell them apart.
    s->getUndo().setPackHash ([] (const void*, size_t) { return (juce::uint64) 42; });

    addMarker (*s, "AAAA");
    auto a = s->createSnapshot();
    s->editModel().markers.back().name = "BBBB";   // the same length, other bytes
    auto b = s->createSnapshot();
    const auto originalA = a.createCopy(), originalB = b.createCopy();

    s->getUndo().packSnapshot (a);
    s->getUndo().packSnapshot (b);
    // If the hash and the size alone decided, the second snapshot would be given the first one's
    // markers and unpack with "AAAA" in place of "BBBB".
    EXPECT_TRUE (UndoHistory::unpackSnapshot (a).isEquivalentTo (originalA));
    EXPECT_TRUE (UndoHistory::unpackSnapshot (b).isEquivalentTo (originalB));
}

TEST_F (PackedPartsTest, OlderEntriesArePackedAndUndoRedoStillGiveTheExactModel)
{
    auto s = newSession();
    // Ends up with nine states: the one before any edit and one after each of the eight edits.
    std::vector<juce::String> states { document (*s) };
    for (int n = 0; n < 8; ++n)
    {
        s->takeUndoSnapshot ({});
        addMarker (*s, "M" + juce::String (n));
        s->editModel().lanes[0].height = 40 + n;
        states.push_back (document (*s));
    }

    EXPECT_TRUE (packAll (s->getUndo())) << "nothing left to pack";
    EXPECT_EQ (packedCount (s->getUndo().getUndoEntries()), 4) << "all but the newest four";

    // Runs from 8 down to 1 and compares with the state before, so the unsigned index never passes
    // below zero. The later undos reach the packed entries.
    for (size_t back = states.size() - 1; back > 0; --back)
    {
        ASSERT_TRUE (s->undo());
        EXPECT_EQ (document (*s), states[back - 1]) << "undo to state " << back - 1;
    }
    EXPECT_TRUE (packAll (s->getUndo()));
    // All eight entries are now on the redo stack, which keeps its own newest four unpacked, so
    // four are packed here as well.
    EXPECT_EQ (packedCount (s->getUndo().getRedoEntries()), 4);
    for (size_t forward = 1; forward < states.size(); ++forward)
    {
        ASSERT_TRUE (s->redo());
        EXPECT_EQ (document (*s), states[forward]) << "redo to state " << forward;
    }

    // Parts no entry holds any more leave the cache on the next pass.
    s->clearUndoHistory();
    s->getUndo().packOldSnapshots();
    EXPECT_TRUE (s->getUndo().getPackedParts().empty());
}

TEST_F (PackedPartsTest, UndoMemoryCountsASharedPartOnceAtItsCompressedSize)
{
    auto s = newSession();
    for (int n = 0; n < 40; ++n)
        addMarker (*s, "A marker with a long enough name to be worth packing " + juce::String (n));

    for (int n = 0; n < 12; ++n)
    {
        s->takeUndoSnapshot ({});
        s->editModel().lanes[0].height = 40 + n;    // the markers stay as they are in every entry
    }

    const auto unpackedBytes = s->getUndo().getMemoryBytes();
    ASSERT_TRUE (packAll (s->getUndo()));
    // Twelve entries less the newest four leave eight packed.
    ASSERT_EQ (packedCount (s->getUndo().getUndoEntries()), 8);
    const auto packedBytes = s->getUndo().getMemoryBytes();

    juce::MemoryOutputStream oneMarkerList;
    s->createSnapshot().getChildWithName ("MARKERS").writeToStream (oneMarkerList);
    // Eight separate marker lists shrink to one compressed copy, which saves roughly seven. Asking
    // for six leaves room for that copy and the references.
    EXPECT_LT (packedBytes, unpackedBytes - 6 * (juce::int64) oneMarkerList.getDataSize())
        << "eight packed entries share one copy of the unchanged markers";

    // The shared parts are counted too, not only the entries' small references.
    juce::int64 referencesOnly = 0;
    // Adds up the entries as they are written out, so that subtracting the sum from the counted
    // bytes leaves the share of the parts.
    for (const auto& entry : s->getUndo().getUndoEntries())
    {
        juce::MemoryOutputStream out;
        entry.writeToStream (out);
        referencesOnly += (juce::int64) out.getDataSize();
    }
    juce::MemoryOutputStream compressedMarkers;
    {
        // The compressor writes its last bytes when it is destroyed, so the size may only be read
        // after this scope has closed.
        juce::GZIPCompressorOutputStream zip (compressedMarkers, 3);
        zip.write (oneMarkerList.getData(), oneMarkerList.getDataSize());
    }
    EXPECT_GE (packedBytes - referencesOnly, (juce::int64) compressedMarkers.getDataSize() / 2)
        << "at least the one compressed copy of the markers";

    // Once no entry holds the parts, they count for nothing.
    s->clearUndoHistory();
    EXPECT_EQ (s->getUndo().getMemoryBytes(), 0);
}

TEST_F (PackedPartsTest, NothingIsPackedWhenSwitchedOffOrWhenTheStacksAreShort)
{
    {
        auto s = newSession();
        // Four entries are all among the newest four, so a pass has nothing to pack.
        for (int n = 0; n < 4; ++n)
            s->takeUndoSnapshot ({});
        s->getUndo().packOldSnapshots();
        EXPECT_EQ (packedCount (s->getUndo().getUndoEntries()), 0);
    }
    {
        setenv ("TOLVA_NO_PACK", "1", 1);
        auto s = newSession();
        for (int n = 0; n < 8; ++n)
            s->takeUndoSnapshot ({});
        // Eight entries give the history work to do, so packing is pending until a pass runs. With
        // the variable set, that pass packs nothing and ends the pending state.
        ASSERT_TRUE (s->getUndo().isPacking());
        s->getUndo().packOldSnapshots();
        EXPECT_EQ (packedCount (s->getUndo().getUndoEntries()), 0);
        EXPECT_FALSE (s->getUndo().isPacking());
    }
}
