// Undo history of the Session: whole-model snapshots taken before each edit,
// merged when quick repeats of one kind of edit follow each other, kept to a
// step limit, and put back by undo and redo. The Edit's own tree is not in a
// snapshot; the Edit follows the model through the rebuilds.

#include "session/Session.h"
#include "session/ProjectEncodings.h"

namespace
{
    // Edits of one kind within this time of each other are one undo step.
    constexpr juce::uint32 mergeWindowMs = 1000;

    // Eight upper-case hex digits, alpha first. The padding keeps leading zeros: a fully
    // transparent 0x00ff8000 comes out as "00FF8000" and not "FF8000".
    juce::String colourText (juce::Colour c)
    {
        return juce::String::toHexString ((juce::int64) c.getARGB()).toUpperCase().paddedLeft ('0', 8);
    }

    // A missing property turns into empty text, so the caller's present colour is kept instead of
    // becoming transparent black.
    juce::Colour colourFrom (const juce::var& v, juce::Colour fallback)
    {
        const auto text = v.toString();
        return text.isEmpty() ? fallback : juce::Colour ((juce::uint32) text.getHexValue64());
    }

    // Two trees that both lack the child count as equal, and a child found in only one of them
    // counts as a difference. The comparison goes through all properties and nested children.
    bool equivalentChild (const juce::ValueTree& a, const juce::ValueTree& b, const juce::Identifier& type)
    {
        const auto ca = a.getChildWithName (type), cb = b.getChildWithName (type);
        if (! ca.isValid() && ! cb.isValid())
            return true;
        return ca.isValid() && cb.isValid() && ca.isEquivalentTo (cb);
    }

    // Keeps noSnapshots set for a scope and gives it its old value back on every path.
    struct NoSnapshotsScope
    {
        explicit NoSnapshotsScope (bool& f) : flag (f), previous (f) { flag = true; }
        ~NoSnapshotsScope() { flag = previous; }
        bool& flag;
        bool previous;
    };
}

// Copies the model into a detached tree that shares nothing with the live records, so later edits
// cannot alter it. Names and units must match what applySnapshot reads. The null arguments keep
// JUCE's own undo manager out of it, as the history is kept in the two stacks here.
juce::ValueTree Session::createSnapshot()
{
    juce::ValueTree s ("SNAPSHOT");
    s.setProperty ("currentSequence", currentSequence, nullptr);
    s.setProperty ("routeToMixer", routeToMixer, nullptr);
    // Only the first tempo is recorded; without an Edit the value falls back to 120.
    s.setProperty ("bpm", edit != nullptr ? edit->tempoSequence.getTempo (0).bpm : 120.0, nullptr);
    // The counts let undo tell whether the snapshot still fits the live model, since channels,
    // inserts and audio channels are restored by index into what already exists.
    s.setProperty ("numChannels", (int) channels.size(), nullptr);
    s.setProperty ("numInserts", (int) inserts.size(), nullptr);

    juce::ValueTree channelList ("CHANNELS");
    for (const auto& c : channels)
    {
        juce::ValueTree t ("CHANNEL");
        t.setProperty ("name", c.name, nullptr).setProperty ("mixer", c.mixer, nullptr)
         .setProperty ("enabled", c.enabled, nullptr).setProperty ("rackKey", c.rackKey, nullptr);
        channelList.appendChild (t, nullptr);
    }
    s.appendChild (channelList, nullptr);

    juce::ValueTree insertList ("INSERTS");
    for (const auto& i : inserts)
        insertList.appendChild (juce::ValueTree ("INSERT").setProperty ("name", i.name, nullptr), nullptr);
    s.appendChild (insertList, nullptr);

    juce::ValueTree laneList ("LANES");
    for (const auto& l : lanes)
    {
        juce::ValueTree t ("LANE");
        t.setProperty ("name", l.name, nullptr).setProperty ("colour", colourText (l.colour), nullptr)
         .setProperty ("mute", l.mute, nullptr).setProperty ("solo", l.solo, nullptr)
         .setProperty ("mixer", l.mixer, nullptr).setProperty ("height", l.height, nullptr)
         .setProperty ("channels", l.channels, nullptr).setProperty ("parentSend", l.parentSend, nullptr)
         .setProperty ("video", l.video, nullptr).setProperty ("uid", l.uid, nullptr);
        laneList.appendChild (t, nullptr);
    }
    s.appendChild (laneList, nullptr);

    juce::ValueTree sequenceList ("SEQUENCES");
    for (const auto& seq : sequences)
    {
        juce::ValueTree t ("SEQUENCE");
        t.setProperty ("name", seq.name, nullptr);
        // Channels without notes are left out, so each entry carries its index. Notes in channels
        // 0 and 5 give two entries, and applySnapshot leaves the channels between them empty.
        for (size_t c = 0; c < seq.notes.size(); ++c)
            if (! seq.notes[c].empty())
                t.appendChild (juce::ValueTree ("NOTES").setProperty ("channel", (int) c, nullptr)
                                                        .setProperty ("data", encodeNoteList (seq.notes[c]), nullptr), nullptr);
        // The controller events go into the same tree as the notes, and readControllerEvents gets
        // that tree back. The reader of notes therefore has to pick its children by type.
        seq.writeControllerEvents (t);
        sequenceList.appendChild (t, nullptr);
    }
    s.appendChild (sequenceList, nullptr);

    juce::ValueTree placementList ("PLACEMENTS");
    for (const auto& p : placements)
    {
        juce::ValueTree t ("P");
        t.setProperty ("seq", p.seq, nullptr).setProperty ("lane", p.lane, nullptr).setProperty ("start", p.start, nullptr)
         .setProperty ("offset", p.offset, nullptr).setProperty ("length", p.length, nullptr).setProperty ("muted", p.muted, nullptr);
        placementList.appendChild (t, nullptr);
    }
    s.appendChild (placementList, nullptr);

    juce::ValueTree audioChannelList ("AUDIOCHANNELS");
    for (const auto& a : audioChannels)
        audioChannelList.appendChild (juce::ValueTree ("ACH").setProperty ("mixer", a.mixer, nullptr), nullptr);
    s.appendChild (audioChannelList, nullptr);

    juce::ValueTree itemList ("AUDIOITEMS");
    for (const auto& item : audioItems)
        itemList.appendChild (createAudioItemTree (item), nullptr);
    s.appendChild (itemList, nullptr);
    s.setProperty ("numAudioChannels", (int) audioChannels.size(), nullptr);

    juce::ValueTree automationList ("AUTOMATION");
    for (const auto& clip : automationClips)
        automationList.appendChild (createAutomationClipTree (clip), nullptr);
    s.appendChild (automationList, nullptr);

    s.appendChild (createMarkerListTree(), nullptr);
    return s;
}

// Call this before the model is changed, because the snapshot is the state that undo returns to.
// Repeats with the same non-empty tag add nothing, so the step keeps the state from before the
// first of them. An empty tag never merges.
void Session::takeUndoSnapshot (const juce::String& tag)
{
    if (noSnapshots || applyingSnapshot)
        return;

    const auto now = juce::Time::getMillisecondCounter();
    // The millisecond counter wraps, and the unsigned subtraction still gives the right gap. With
    // a last time of 0xFFFFFF00 and a present one of 0x00000100 the result is 512, which is inside
    // the window.
    if (tag.isNotEmpty() && tag == lastUndoTag && (juce::uint32) (now - lastUndoTime) < mergeWindowMs)
    {
        // Each repeat moves the window on, so a drag that reports every 200 ms stays one step
        // however long it lasts. Only a pause of a second or more starts a new one.
        lastUndoTime = now;
        return;
    }

    auto snapshot = createSnapshot();
    if (tag.isNotEmpty())
        snapshot.setProperty ("tag", tag, nullptr);
    pushUndoEntry (snapshot);

    // Must come after pushUndoEntry, which clears the tag. Set earlier, it would be lost and no
    // repeat would ever merge.
    lastUndoTag = tag;
    lastUndoTime = now;
}

// For a caller that took its snapshot earlier and adds the step itself. The tag is left empty
// afterwards, so the next takeUndoSnapshot starts a step of its own.
void Session::pushUndoSnapshot (const juce::ValueTree& snapshot)
{
    if (noSnapshots || ! snapshot.isValid())
        return;
    pushUndoEntry (snapshot);
}

// A ValueTree is a handle to shared data, so the time set below also appears in the caller's tree,
// although the parameter is passed by value.
void Session::pushUndoEntry (juce::ValueTree entry)
{
    if (noSnapshots || ! entry.isValid())
        return;

    // Wall-clock time, unlike the counter used for merging. An entry that already carries a time
    // keeps it.
    if (! entry.hasProperty ("time"))
        entry.setProperty ("time", juce::Time::currentTimeMillis(), nullptr);

    undoStack.push_back (entry);
    // A new edit starts from the present state, so the steps that could be redone no longer follow
    // from it.
    redoStack.clear();
    ++historyVersion;

    // The oldest steps go first: with 301 entries and a limit of 300, one is dropped from the
    // front. The limit is read at each push, so a lower setting takes effect with the next edit.
    // Zero or less means no limit.
    const int limit = (int) SessionEnvironment::current().get ("undo.maxSteps", 300);
    if (limit > 0 && (int) undoStack.size() > limit)
        undoStack.erase (undoStack.begin(), undoStack.begin() + ((std::ptrdiff_t) undoStack.size() - limit));

    lastUndoTag = {};
    markModified();
}

bool Session::canUndo() const
{
    return ! undoStack.empty();
}

// Returns false when there is nothing to undo or when the step no longer fits. Otherwise the
// present state moves to the redo stack before the older one is applied.
bool Session::undo()
{
    if (undoStack.empty())
        return false;

    // This handle keeps the snapshot alive after it is popped from the stack below.
    auto target = undoStack.back();
    // A snapshot that lacks a count reads as -1, which equals no size, so it is refused as well.
    if ((int) target.getProperty ("numChannels", -1) != (int) channels.size()
        || (int) target.getProperty ("numInserts", -1) != (int) inserts.size()
        || (int) target.getProperty ("numAudioChannels", -1) != (int) audioChannels.size())
    {
        // The structure changed under this step: it cannot be put back.
        clearUndoHistory();
        return false;
    }

    // Taken before anything is changed, because it has two uses: it becomes the redo entry, and
    // applySnapshot compares it with the target to see what must be rebuilt.
    auto present = createSnapshot();
    present.setProperty ("time", target.getProperty ("time"), nullptr);
    // An undo entry holds the state before its edit and a redo entry the state after it, so the
    // same tag changes its name on the way. "tag" becomes "prevTag" here, and redo turns it back.
    // The labels swap in the same manner.
    if (target.hasProperty ("tag"))
        present.setProperty ("prevTag", target.getProperty ("tag"), nullptr);
    if (target.hasProperty ("nextLabel"))
        present.setProperty ("prevLabel", target.getProperty ("nextLabel"), nullptr);
    redoStack.push_back (present);
    undoStack.pop_back();

    applySnapshot (target, present);
    // Without this, an edit of the same kind made right after an undo would count as a repeat: no
    // snapshot would be taken and the redo steps would remain.
    lastUndoTag = {};
    ++historyVersion;
    return true;
}

// The mirror of undo, with the same false result when the stack is empty.
bool Session::redo()
{
    if (redoStack.empty())
        return false;

    auto target = redoStack.back();
    auto present = createSnapshot();
    present.setProperty ("time", target.getProperty ("time"), nullptr);
    if (target.hasProperty ("prevTag"))
        present.setProperty ("tag", target.getProperty ("prevTag"), nullptr);
    if (target.hasProperty ("prevLabel"))
        present.setProperty ("nextLabel", target.getProperty ("prevLabel"), nullptr);
    // Pushed directly, since pushUndoEntry would clear the redo stack and lose the steps still
    // waiting there.
    undoStack.push_back (present);
    redoStack.pop_back();

    applySnapshot (target, present);
    lastUndoTag = {};
    ++historyVersion;
    return true;
}

// Puts the records back from target and then rebuilds only what differs from present, which must
// describe the live model as it is on entry. If present is invalid, nothing counts as the same and
// everything is rebuilt.
void Session::applySnapshot (const juce::ValueTree& target, const juce::ValueTree& present)
{
    // Both flags stay set through the rebuilds, so a method that takes an undo snapshot on the way
    // adds no step to the history being walked.
    NoSnapshotsScope scope (noSnapshots);
    const juce::ScopedValueSetter<bool> applying (applyingSnapshot, true);

    bool sameStructure = present.isValid();
    for (auto type : { "CHANNELS", "INSERTS", "LANES", "AUDIOCHANNELS", "MIXER" })
        sameStructure = sameStructure && equivalentChild (target, present, type);
    // The tempo counts as structure. Going from 140 back to 120 bpm therefore rebuilds items and
    // automation as well, even if their own lists are equal.
    for (auto name : { "bpm", "routeToMixer", "numChannels", "numInserts", "numAudioChannels" })
        sameStructure = sameStructure && target.getProperty (name) == present.getProperty (name);
    const bool sameItems = sameStructure && equivalentChild (target, present, "AUDIOITEMS");
    const bool sameAutomation = sameStructure && equivalentChild (target, present, "AUTOMATION");

    const auto channelList = target.getChildWithName ("CHANNELS");
    // Channels are neither added nor removed here; the smaller count bounds the loop.
    for (int i = 0; i < std::min ((int) channels.size(), channelList.getNumChildren()); ++i)
    {
        const auto t = channelList.getChild (i);
        auto& c = channels[(size_t) i];
        c.name = t.getProperty ("name").toString();
        // The engine's track carries its own copy of the name, so it is renamed with the record; a
        // channel may have no track.
        if (c.track != nullptr)
            c.track->setName (c.name);
        c.mixer = (int) t.getProperty ("mixer", c.mixer);
        c.enabled = (bool) t.getProperty ("enabled", c.enabled);
        c.rackKey = (double) t.getProperty ("rackKey", c.rackKey);
    }

    const auto insertList = target.getChildWithName ("INSERTS");
    for (int j = 0; j < std::min ((int) inserts.size(), insertList.getNumChildren()); ++j)
    {
        auto& insert = inserts[(size_t) j];
        insert.name = insertList.getChild (j).getProperty ("name").toString();
        if (insert.track != nullptr)
            insert.track->setName (insert.name);
    }

    if (target.hasProperty ("routeToMixer"))
        routeToMixer = (bool) target.getProperty ("routeToMixer");

    const auto laneList = target.getChildWithName ("LANES");
    for (int j = 0; j < laneList.getNumChildren(); ++j)
    {
        const auto t = laneList.getChild (j);
        // Lanes can grow and shrink, unlike channels and inserts. With 8 live lanes and 10 in the
        // snapshot two are added here, and with 12 live ones the last two are cut off below.
        if (j >= (int) lanes.size())
            lanes.emplace_back();
        auto& lane = lanes[(size_t) j];
        lane.name = t.getProperty ("name").toString();
        lane.colour = colourFrom (t.getProperty ("colour"), lane.colour);
        lane.mute = (bool) t.getProperty ("mute", false);
        lane.solo = (bool) t.getProperty ("solo", false);
        lane.mixer = (int) t.getProperty ("mixer", 0);
        lane.height = juce::jlimit (34, 300, (int) t.getProperty ("height", 54));
        lane.channels = (int) t.getProperty ("channels", lane.channels);
        lane.parentSend = (bool) t.getProperty ("parentSend", lane.parentSend);
        lane.video = (bool) t.getProperty ("video", lane.video);
    }
    // An empty or missing list leaves the lanes as they are instead of removing them all.
    if (laneList.getNumChildren() > 0 && laneList.getNumChildren() < (int) lanes.size())
        lanes.resize ((size_t) laneList.getNumChildren());

    const auto audioChannelList = target.getChildWithName ("AUDIOCHANNELS");
    for (int j = 0; j < std::min ((int) audioChannels.size(), audioChannelList.getNumChildren()); ++j)
        audioChannels[(size_t) j].mixer = (int) audioChannelList.getChild (j).getProperty ("mixer", audioChannels[(size_t) j].mixer);

    // Equal items keep their records, which also spares the rebuild at the end.
    if (! sameItems)
    {
        audioItems.clear();
        for (const auto& t : target.getChildWithName ("AUDIOITEMS"))
            audioItems.push_back (readAudioItemTree (t));
    }

    sequences.clear();
    for (const auto& t : target.getChildWithName ("SEQUENCES"))
    {
        SessionRecords::Sequence seq;
        seq.name = t.getProperty ("name").toString();
        // One list per live channel, even where the snapshot has no notes. An entry whose channel
        // is missing or out of range is skipped below.
        seq.notes.resize (channels.size());
        for (const auto& notes : t)
            if (notes.hasType ("NOTES"))
                if (const int c = notes.getProperty ("channel", -1); juce::isPositiveAndBelow (c, (int) channels.size()))
                    seq.notes[(size_t) c] = decodeNoteList (notes.getProperty ("data").toString());
        seq.readControllerEvents (t);
        sequences.push_back (std::move (seq));
    }

    placements.clear();
    for (const auto& t : target.getChildWithName ("PLACEMENTS"))
    {
        SessionRecords::Placement p;
        p.seq = (int) t.getProperty ("seq", 0);
        p.lane = (int) t.getProperty ("lane", 0);
        p.start = (double) t.getProperty ("start", 0.0);
        p.offset = (double) t.getProperty ("offset", 0.0);
        p.length = (double) t.getProperty ("length", 0.0);
        p.muted = (bool) t.getProperty ("muted", false);
        placements.push_back (std::move (p));
    }

    // With 3 sequences a stored index of 5 becomes 2, and with none the result is 0.
    currentSequence = juce::jlimit (0, std::max (0, (int) sequences.size() - 1), (int) target.getProperty ("currentSequence", 0));

    if (edit != nullptr && target.hasProperty ("bpm"))
    {
        const double bpm = target.getProperty ("bpm");
        // The tempo is touched only on a real difference, and before the rebuilds, so that they
        // run with the restored value.
        if (! juce::approximatelyEqual (bpm, edit->tempoSequence.getTempo (0).bpm))
            edit->tempoSequence.setTempoBpm (0, bpm);
    }

    if (! sameAutomation)
    {
        automationClips.clear();
        for (const auto& t : target.getChildWithName ("AUTOMATION"))
            automationClips.push_back (readAutomationClipTree (t));
    }

    if (auto markerList = target.getChildWithName ("MARKERS"); markerList.isValid())
        readMarkerListTree (markerList);

    // The rebuilds wait until all records are back, as they would otherwise work from a mixture of
    // old and restored values.
    if (! sameStructure)
        rebuildRouting();
    if (! sameItems)
        rebuildAllAudioItems();
    if (! sameAutomation)
        rebuildAutomationCurves();
    // Runs every time, because sequences and placements are replaced without being compared.
    refreshAllChannels();
    markModified();
}

void Session::clearUndoHistory()
{
    undoStack.clear();
    redoStack.clear();
    ++historyVersion;
}
