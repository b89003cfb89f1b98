/*
 * Puts a Session into a fixed state, writes REAPER state blobs byte by byte, and wraps a test's
 * own variables in callbacks. The placement and note fixtures write the model inside applyEdit and
 * ask the session's channels to refresh only once that edit has returned. The callback makers
 * capture the caller's variables by reference, so those variables must outlive every call of the
 * returned function. The meaning of the returned bool depends on the operation: true lets a copy
 * or an interchange go on, but tells the cut search to stop.
 */
#include "selftest/feature/ProjectFixtures.h"

#include "session/Session.h"
#include "session/import/MediaImport.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionLanes.h"
#include "ui/settings/KeyBindings.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace FeatureTests
{
void resetPlacements (Session& session)
{
    session.applyEdit ({}, [] (SessionModel& m)
    {
        m.placements.clear();
        m.audioItems.clear();
        m.automationClips.clear();
        // Columns are lane, start and length. Lane 0 is filled over 0..4, 4..8 and 10..12, which
        // leaves a gap at 8..10, and lane 1 over 6..8 and 12..14.
        const struct { int lane; double start, length; } layout[] { { 0, 0, 4 }, { 0, 4, 4 }, { 0, 10, 2 }, { 1, 6, 2 }, { 1, 12, 2 } };
        for (const auto& l : layout)
        {
            SessionRecords::Placement p;
            p.seq = 0;
            p.lane = l.lane;
            p.start = l.start;
            p.offset = 0.0;
            p.length = l.length;
            p.muted = false;
            m.placements.push_back (p);
        }
    });
    session.getItems().rebuildAllAudioItems();
    session.getChannels().refreshAllChannels();
}

void placeNoteInArrangement (Session& session, int channel, int note, double lengthBeats, int velocity)
{
    // The block added below names lane 0, so a lane has to exist before the edit runs.
    if (session.getModel().lanes.empty())
        session.getLanes().addLane();
    session.applyEdit ({}, [=] (SessionModel& m)
    {
        // The index is not checked, so the session must have a valid current sequence.
        auto& sequence = m.sequences[(size_t) m.currentSequence];
        // The note lists are indexed by channel and may be shorter than the channel needs: channel
        // 5 with two lists grows them to six. The channel must not be negative.
        if ((int) sequence.notes.size() <= channel)
            sequence.notes.resize ((size_t) channel + 1);
        SessionRecords::Note n;
        n.note = note;
        n.start = 0.0;
        n.length = lengthBeats;
        n.velocity = velocity;
        sequence.notes[(size_t) channel].push_back (n);

        SessionRecords::Placement block;
        block.seq = m.currentSequence;
        block.lane = 0;
        // Stays 4 beats whatever lengthBeats is, so a longer note reaches past the end of its
        // block.
        block.length = 4.0;
        m.placements.push_back (block);
    });
    session.getChannels().refreshChannel (channel);
    session.getChannels().refreshAllChannels();
}

void soloNoteInChannel (Session& session, int firstChannel, int chosenChannel)
{
    session.applyEdit ({}, [firstChannel, chosenChannel] (SessionModel& m)
    {
        if (m.sequences.empty())
            return;
        auto& lists = m.sequences.front().notes;
        // Only grows, so lists that already exist keep their notes unless the loop below clears
        // them.
        if (lists.size() < m.channels.size())
            lists.resize (m.channels.size());
        // With firstChannel 4 and chosenChannel 6, channels 5, 6 and 7 are emptied and 6 gets the
        // note. A chosenChannel outside those three leaves all of them empty.
        for (int c = firstChannel + 1; c <= firstChannel + 3; ++c)
        {
            if (! juce::isPositiveAndBelow (c, (int) lists.size()))
                continue;
            auto& notes = lists[(size_t) c];
            notes.clear();
            if (c == chosenChannel)
            {
                SessionRecords::Note note;
                note.note = 60;
                note.start = 0.0;
                note.length = 3.0;
                note.velocity = 100;
                notes.push_back (note);
            }
        }
    });
    session.getChannels().refreshAllChannels();
}

void withNamedTracks (juce::StringArray& log, KeyBindings& bindings)
{
    for (const auto* id : { "one", "two", "three" })
    {
        const juce::String name (id);
        // The id "one" is labelled "One". Each action owns a copy of its name but refers to the
        // log, which must therefore live as long as the bindings can run it.
        bindings.add (name, name.substring (0, 1).toUpperCase() + name.substring (1), "Test", {}, [&log, name] { log.add (name); });
    }
    bindings.onParameter = [&log] (const juce::String& target, int, double) { log.add ("param " + target); };
}

juce::String addFileToSession (Session& session, const juce::File& file, int kind)
{
    // A background batch would hand its files over after this returns; the
    // test wants the answer now, so nothing is too big to do at once.
    juce::String path;
    // The limit keeps the cast inside the three kinds: 7 becomes 2 and -1 becomes 0. The callback
    // writes to a local by reference, so it must have run before this function returns.
    MediaImport::bring (session, { file }, (MediaImport::Kind) juce::jlimit (0, 2, kind),
                        [&path] (const MediaImport::Brought& brought)
                        {
                            const auto usable = brought.usable();
                            path = usable.isEmpty() ? juce::String() : usable.getFirst().getFullPathName();
                        },
                        std::numeric_limits<juce::int64>::max());
    return path;
}

// A ValueTree is a handle to shared data, so the caller's tree changes although it is passed by
// value.
void stripItemGains (juce::ValueTree tree)
{
    // A node without "edgeVolume" is left as it is, even when it has "waveVolume" or "knobGain";
    // its children are still visited.
    if (tree.hasProperty ("edgeVolume"))
    {
        tree.setProperty ("gain", -4.5, nullptr);
        for (const auto* name : { "edgeVolume", "waveVolume", "knobGain" })
            tree.removeProperty (name, nullptr);
    }
    for (auto child : tree)
        stripItemGains (child);
}

namespace
{
// JUCE writes these integers in little-endian order on every platform, and the cast to signed
// keeps the bits.
void put32 (juce::MemoryOutputStream& out, juce::uint32 v) { out.writeInt ((int) v); }
void put64 (juce::MemoryOutputStream& out, juce::uint64 v) { out.writeInt64 ((juce::int64) v); }
} // namespace

juce::String reaperVstChunk (const juce::MemoryBlock& state, bool withSizeHeader)
{
    // The chunk is built before the header because the header stores its size. With the size
    // header it is 16 bytes longer than the state, 8 before and 8 after, so a 100-byte state gives
    // 116.
    juce::MemoryOutputStream chunk;
    if (withSizeHeader)
    {
        put32 (chunk, (juce::uint32) state.getSize());
        put32 (chunk, 1);
        chunk.write (state.getData(), state.getSize());
        put32 (chunk, 0);
        put32 (chunk, 0);
    }
    else
    {
        chunk.write (state.getData(), state.getSize());
    }

    juce::MemoryOutputStream header;
    put32 (header, 0x12345678u);
    put32 (header, 0xFEED5EEEu);
    put32 (header, 2);
    put64 (header, 1);
    put64 (header, 2);
    put32 (header, 2);
    put64 (header, 1);
    put64 (header, 2);
    put32 (header, (juce::uint32) chunk.getDataSize());
    put32 (header, 1);
    put32 (header, 0);

    const juce::String indent ("        ");
    // The header is always 60 bytes, which makes one line of 80 Base64 characters without padding.
    juce::String text = indent + juce::Base64::toBase64 (header.getData(), header.getDataSize()) + "\n";
    const auto body = juce::Base64::toBase64 (chunk.getData(), chunk.getDataSize());
    // The chunk is encoded once and then cut, so only the last line can carry padding. A 116-byte
    // chunk gives 156 characters, in lines of 128 and 28.
    for (int i = 0; i < body.length(); i += 128)
        text << indent << body.substring (i, i + 128) << "\n";
    text << indent << "AAAAAAAA\n";
    return text;
}

juce::MemoryBlock makeReaEqState (const std::vector<EqBand>& bands, double outputValue)
{
    // Fields are written one by one, so no struct padding gets in. Each band takes 33 bytes and
    // the rest 40, so two bands make 106 bytes.
    juce::MemoryOutputStream out;
    put32 (out, 33);
    put32 (out, (juce::uint32) bands.size());
    for (const auto& b : bands)
    {
        put32 (out, (juce::uint32) b.type);
        put32 (out, (juce::uint32) b.enabled);
        out.writeDouble (b.frequencyHz);
        out.writeDouble (b.gain);
        out.writeDouble (b.bandwidthOctaves);
        out.writeByte (1);
    }
    put32 (out, 1);
    put32 (out, 1);
    out.writeDouble (outputValue);
    put32 (out, 0);
    put32 (out, 678);
    put32 (out, 455);
    put32 (out, 2);
    return out.getMemoryBlock();
}

std::function<bool (juce::int64)> copyProgress (juce::int64& total)
{
    return [&total] (juce::int64 bytes) { total += bytes; return true; };
}

std::function<bool (juce::int64)> refuseCopy()
{
    return [] (juce::int64) { return false; };
}

std::function<void (const juce::Array<juce::File>&)> keepFirstPath (juce::String& path)
{
    return [&path] (const juce::Array<juce::File>& files)
    {
        // An empty list leaves the path alone, while a later list that has files replaces it.
        if (! files.isEmpty())
            path = files.getFirst().getFullPathName();
    };
}

std::function<void (const juce::Array<juce::File>&)> collectFiles (juce::Array<juce::File>& files)
{
    return [&files] (const juce::Array<juce::File>& more) { files.addArray (more); };
}

std::function<bool (int, int)> recordProgress (int& done, int& total)
{
    return [&done, &total] (int d, int t) { done = d; total = t; return true; };
}

std::function<bool (int, int)> goOn()
{
    return [] (int, int) { return true; };
}

std::function<bool (int, int)> stopHalfway (int& total)
{
    // The half is an integer division: a total of 7 stops at 3, and a total of 1 stops at 0.
    return [&total] (int d, int t) { total = t; return d < t / 2; };
}

std::function<bool()> stopAfter20 (int& counter)
{
    // With a counter starting at 0, the first 20 calls return false and the 21st returns true.
    return [&counter] { return ++counter > 20; };
}

std::function<void (const juce::File&)> keepFile (juce::File& file)
{
    return [&file] (const juce::File& chosen) { file = chosen; };
}

std::function<void()> dismissAlerts (bool& dismissed)
{
    return [&dismissed]
    {
        auto& desktop = juce::Desktop::getInstance();
        // Counts down so that a window leaving the desktop does not shift the indices still to be
        // visited.
        for (int i = desktop.getNumComponents(); --i >= 0;)
        {
            auto* window = desktop.getComponent (i);
            // The modal component is asked for again at each window, so an alert behind another
            // modal window is passed over until it is itself the current one.
            if (dynamic_cast<juce::AlertWindow*> (window) != nullptr && window == juce::Component::getCurrentlyModalComponent())
            {
                window->exitModalState (0);
                dismissed = true;
            }
        }
    };
}

std::function<void()> countUp (int& counter)
{
    return [&counter] { ++counter; };
}

std::function<std::function<void()>()> setToThreeWithUndo (int& value)
{
    return [&value]
    {
        // Read when the action runs, not when it is made: a value of 7 becomes 3 and the undo
        // restores 7.
        const int before = value;
        value = 3;
        return std::function<void()> ([&value, before] { value = before; });
    };
}
} // namespace FeatureTests
