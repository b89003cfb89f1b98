// Older undo snapshots, packed: each child tree but PARAMS is serialised,
// compressed once and shared by every snapshot holding the same bytes. Packing
// runs on the message thread in short passes; unpacking gives the snapshot
// back as it was pushed.

#include "session/undo/UndoHistory.h"

namespace
{
    // Each stack's last four entries stay plain trees, so an undo or redo step near the present
    // needs no decompression.
    constexpr int keptUnpacked = 4;         // newest entries of each stack
    constexpr double passBudgetMs = 25.0;
    constexpr int firstIntervalMs = 700, busyIntervalMs = 100;
    constexpr int compressionLevel = 3;

    // The product wraps modulo 2^64, which unsigned arithmetic defines. Empty input skips the loop
    // and returns the starting value.
    juce::uint64 fnv1a64 (const void* data, size_t size)
    {
        juce::uint64 h = 14695981039346656037ull;
        for (auto* b = static_cast<const juce::uint8*> (data), *end = b + size; b != end; ++b)
        {
            h ^= *b;
            h *= 1099511628211ull;
        }
        return h;
    }

    // Writes the zlib format that PackedPart::uncompress asks for by name, so the two must change
    // together.
    juce::MemoryBlock compress (const juce::MemoryBlock& bytes)
    {
        juce::MemoryOutputStream out;
        {
            // The inner scope ends the compressor before the bytes are taken: flush() finishes the
            // zlib stream, and without that the tail of the data would still sit in the
            // compressor.
            juce::GZIPCompressorOutputStream zip (out, compressionLevel);   // zlib stream, default window
            zip.write (bytes.getData(), bytes.getSize());
            zip.flush();
        }
        return out.getMemoryBlock();
    }

    /** A timer that calls a function: the packing passes. */
    struct CallbackTimer : public juce::Timer
    {
        explicit CallbackTimer (std::function<void()> f) : callback (std::move (f)) {}
        void timerCallback() override { callback(); }
        std::function<void()> callback;
    };

    // Entries of another type, such as the PARAMS steps that parameter moves push, fail this test,
    // so they are neither packed nor counted as work left.
    bool isUnpackedSnapshot (const juce::ValueTree& t)
    {
        return t.hasType ("SNAPSHOT") && ! t.hasProperty ("packed");
    }

    // The entries a pass may pack: all but the newest few of a stack.
    int packableCount (const std::vector<juce::ValueTree>& stack)
    {
        // The cast comes before the subtraction because size_t would wrap: 2 entries give -2,
        // clamped to 0, and 7 give 3, so indices 0 to 2 may be packed.
        return std::max (0, (int) stack.size() - keptUnpacked);
    }
}

juce::MemoryBlock UndoHistory::PackedPart::uncompress() const
{
    juce::MemoryInputStream in (compressed, false);
    juce::GZIPDecompressorInputStream unzip (&in, false, juce::GZIPDecompressorInputStream::zlibFormat);
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream out (bytes, false);
    // -1 means read until the decompressor has no more to give.
    out.writeFromInputStream (unzip, -1);
    // The stream over-allocates the block it writes into, and flush() trims it to the bytes
    // written. The byte comparison in packSnapshot relies on that exact size.
    out.flush();
    return bytes;
}

// The tree is passed by value, but a ValueTree is a handle to shared data, so the entry in the
// stack itself is changed.
void UndoHistory::packSnapshot (juce::ValueTree snapshot)
{
    if (! isUnpackedSnapshot (snapshot))
        return;

    // Choosing between the member and a new PackHash yields a temporary, which the const reference
    // keeps alive for the whole loop.
    const auto& hash = packHash != nullptr ? packHash : PackHash (fnv1a64);
    for (int i = 0; i < snapshot.getNumChildren(); ++i)
    {
        const auto child = snapshot.getChild (i);
        if (child.hasType ("PARAMS"))
            continue;

        juce::MemoryOutputStream stream (256);
        child.writeToStream (stream);
        const auto bytes = stream.getMemoryBlock();
        // The key pairs the hash with the length, so only parts of equal length are ever
        // decompressed for comparison. A new key starts with an empty list.
        auto& candidates = packedParts[{ hash (bytes.getData(), bytes.getSize()), (juce::int64) bytes.getSize() }];

        // Equal hashes are only a hint: a part is shared when its bytes are the same.
        PackedPart::Ptr part;
        for (auto& c : candidates)
            if (c->uncompress() == bytes)
                part = c;

        if (part == nullptr)
        {
            part = new PackedPart();
            part->uncompressedSize = (juce::int64) bytes.getSize();
            part->typeName = child.getType().toString();
            part->compressed = compress (bytes);
            candidates.push_back (part);
        }

        // Taking the child out and putting the reference in at the same index keeps the order and
        // the child count, so the loop index stays right. The var holds a counted reference to the
        // part, which is what the sweep in packOldSnapshots looks at.
        snapshot.removeChild (i, nullptr);
        snapshot.addChild (juce::ValueTree ("PACKEDPART").setProperty ("part", juce::var (part.get()), nullptr), i, nullptr);
    }
    snapshot.setProperty ("packed", true, nullptr);
}

// An entry that is not packed comes back as the same shared tree, not a copy. A packed one is
// built into a new tree, and the stored entry stays packed.
juce::ValueTree UndoHistory::unpackSnapshot (const juce::ValueTree& snapshot)
{
    if (! snapshot.hasProperty ("packed"))
        return snapshot;

    juce::ValueTree result (snapshot.getType());
    result.copyPropertiesFrom (snapshot, nullptr);
    result.removeProperty ("packed", nullptr);

    for (const auto& child : snapshot)
    {
        if (! child.hasType ("PACKEDPART"))
        {
            // A tree can have only one parent, so appending the child itself would pull it out of
            // the stored snapshot.
            result.appendChild (child.createCopy(), nullptr);
            continue;
        }
        if (auto* part = dynamic_cast<PackedPart*> (child.getProperty ("part").getObject()))
        {
            const auto bytes = part->uncompress();
            if (auto tree = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize()); tree.isValid())
                result.appendChild (tree, nullptr);
        }
    }
    return result;
}

void UndoHistory::packOldSnapshots()
{
    if (juce::SystemStats::getEnvironmentVariable ("TOLVA_NO_PACK", {}).isNotEmpty())
    {
        if (packTimer != nullptr)
            packTimer->stopTimer();
        return;
    }

    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    bool outOfTime = false;
    for (auto* stack : { &undoStack, &redoStack })
    {
        for (int i = 0; i < packableCount (*stack) && ! outOfTime; ++i)
        {
            // The clock is read before each entry, not during one, so a pass can overrun by one
            // snapshot: if the first takes 40 ms, it is finished and the next is left for a later
            // pass. Both stacks share the budget.
            if (juce::Time::getMillisecondCounterHiRes() - t0 >= passBudgetMs)
                outOfTime = true;
            else if (isUnpackedSnapshot ((*stack)[(size_t) i]))
                packSnapshot ((*stack)[(size_t) i]);
        }
    }

    // Looked up afresh instead of taken from outOfTime, since time may run out when nothing but
    // packed entries is left.
    bool workRemains = false;
    for (auto* stack : { &undoStack, &redoStack })
        for (int i = 0; i < packableCount (*stack); ++i)
            workRemains = workRemains || isUnpackedSnapshot ((*stack)[(size_t) i]);

    // Parts no snapshot holds any more go.
    for (auto entry = packedParts.begin(); entry != packedParts.end();)
    {
        auto& parts = entry->second;
        // A count of 1 is the map's own pointer. The lambda takes it by reference, as a copy would
        // raise the count and nothing would ever be removed.
        parts.erase (std::remove_if (parts.begin(), parts.end(), [] (const PackedPart::Ptr& p) { return p->getReferenceCount() == 1; }),
                     parts.end());
        entry = parts.empty() ? packedParts.erase (entry) : std::next (entry);
    }

    // There is no timer when a pass is called directly before any stack has outgrown the unpacked
    // entries.
    if (packTimer == nullptr)
        return;
    if (workRemains)
    {
        // After the first pass the interval drops from 700 to 100 ms. A timer already at 100 is
        // left alone, and a stopped one reports 0, so it is started again.
        if (packTimer->getTimerInterval() != busyIntervalMs)
            packTimer->startTimer (busyIntervalMs);
    }
    else
    {
        packTimer->stopTimer();
    }
}

void UndoHistory::startPackingIfNeeded (const std::vector<juce::ValueTree>& grownStack)
{
    if ((int) grownStack.size() <= keptUnpacked)
        return;
    if (packTimer == nullptr)
        packTimer = std::make_unique<CallbackTimer> ([this] { packOldSnapshots(); });
    // A running timer is not restarted, so edits made every 300 ms cannot keep putting off the
    // first pass.
    if (! packTimer->isTimerRunning())
        packTimer->startTimer (firstIntervalMs);
}

// True during the wait before the first pass as well, not only while entries are being packed.
bool UndoHistory::isPacking() const
{
    return packTimer != nullptr && packTimer->isTimerRunning();
}

// Lists what the map holds, which can include parts that lost their last snapshot since the latest
// sweep.
std::vector<UndoHistory::PackedPartSize> UndoHistory::getPackedParts() const
{
    std::vector<PackedPartSize> parts;
    for (const auto& [key, candidates] : packedParts)
        for (const auto& part : candidates)
            if (part != nullptr)
                parts.push_back ({ part->typeName, (juce::int64) part->compressed.getSize() });
    return parts;
}

juce::int64 UndoHistory::getMemoryBytes() const
{
    // A packed snapshot is only its small PACKEDPART references; the parts it
    // shares with other snapshots are counted once each, at their compressed size.
    juce::int64 bytes = 0;
    for (const auto* stack : { &undoStack, &redoStack })
    {
        for (const auto& snapshot : *stack)
        {
            juce::MemoryOutputStream out;
            snapshot.writeToStream (out);
            bytes += (juce::int64) out.getDataSize();
        }
    }

    // Parts are swept only during a pass, so ones whose snapshots have gone may still be in the
    // map and must not be counted.
    for (const auto& [key, parts] : packedParts)
        for (const auto& part : parts)
            if (part->getReferenceCount() > 1)     // the cache's own reference aside, a snapshot holds it
                bytes += (juce::int64) part->compressed.getSize();

    return bytes;
}
