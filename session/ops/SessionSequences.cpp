// Sequence-level edits of the Sequencer: the current sequence, placements'
// own copies and splits, the pattern clipboard, the step grid, parameter
// lanes, and the transport's place inside a sequence.

#include "session/ops/SessionSequences.h"
#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "session/SessionWriteAccess.h"
#include "engine/model/Edit.h"

#include <cmath>

namespace
{
    using Note = SessionRecords::Note;
    // Tolerance against rounding in computed beat positions. Direct comparisons use it in beats;
    // isOnStepGrid applies it to a position already counted in steps.
    constexpr double epsilon = 0.000001;

    // A beat holds four steps, so a start of 1.25 gives q = 5 and lies on the grid, while 1.3
    // gives 5.2 and does not. Length and velocity play no part: a long root note on the grid
    // counts as a step too.
    bool isOnStepGrid (const Note& n, int root)
    {
        const auto q = n.start * 4.0;
        return n.note == root && std::abs (q - std::round (q)) <= epsilon;
    }

    // Exactly one step long, so neighbouring steps touch without overlapping: step 6 covers beats
    // 1.5 to 1.75.
    Note stepNote (int root, int step)
    {
        Note n;
        n.note = root;
        n.start = step * 0.25;
        n.length = 0.25;
        n.velocity = 100;
        return n;
    }

    // Empty for a channel without a track. Two such channels would compare equal, which is why
    // pasteNotesToChannel tests the track pointer as well.
    juce::String trackIdText (const SessionRecords::Channel& c)
    {
        return c.track != nullptr ? c.track->itemID.toString() : juce::String();
    }
}

PatternClipboard& SessionSequences::getPatternClipboard()
{
    // One clipboard for the whole process, whichever session asks. A pattern can therefore be
    // pasted into another project, and the clip has to record which Edit it came from.
    static PatternClipboard clipboard;
    return clipboard;
}

bool SessionSequences::isChannel (int channel) const
{
    return juce::isPositiveAndBelow (channel, (int) session.editModel().channels.size());
}

bool SessionSequences::isSongMode() const
{
    // Every mode other than pattern counts as song mode.
    return session.getPlayback().playMode != PlayMode::pattern;
}

int SessionSequences::currentIndex() const
{
    const auto& model = session.getModel();
    if (model.sequences.empty())
        return -1;
    // Limits a stored index that is out of range: 5 with three sequences becomes 2. Callers
    // therefore only need to test for the negative result of an empty list.
    return juce::jlimit (0, (int) model.sequences.size() - 1, model.currentSequence);
}

// The shared ending of the pattern edits. It is called inside their applyEdit bodies, so it asks
// for no undo step of its own; the caller must have changed the notes and lanes already, since the
// clips are rebuilt from them.
void SessionSequences::patternChanged (int channel)
{
    channelsPart.rebuildChannelClips (channel);
    session.updatePlaybackRange();
    session.applyChange (Session::UndoRule::noStep);
}

//==============================================================================
void SessionSequences::selectSequence (int n)
{
    auto& model = session.editModel();
    const auto count = (int) model.sequences.size();
    // The upper limit is count itself, not count - 1: that one extra value asks for a new
    // sequence. With three sequences, 3 or anything above it means "add one".
    const auto chosen = juce::jlimit (0, count, n);

    // Used both with and without an undo step. Channel clips follow the selected sequence in
    // pattern mode only, so in song mode nothing is rebuilt and just the index moves.
    auto select = [&]
    {
        if (chosen == model.currentSequence)
            return;
        model.currentSequence = chosen;
        if (! isSongMode())
        {
            for (int c = 0; c < (int) model.channels.size(); ++c)
                channelsPart.rebuildChannelClips (c);
            session.updatePlaybackRange();
        }
    };

    // One past the last makes a new sequence: an undo step with its selection.
    if (chosen == count)
    {
        session.applyEdit ({}, [&] (SessionModel&)
        {
            SessionRecords::Sequence sequence;
            sequence.name = "Sequence " + juce::String (count + 1);
            // One note list per channel, so that channel numbers can index it straight away.
            sequence.notes.resize (model.channels.size());
            model.sequences.push_back (std::move (sequence));
            select();
        });
        return;
    }

    // Choosing an existing sequence takes no undo step; listeners are told even when the selection
    // stays the same.
    select();
    session.sendChangeMessage();
}

void SessionSequences::renameSequence (int n, const juce::String& name)
{
    auto& sequences = session.editModel().sequences;
    const auto trimmed = name.trim();
    // A blank or unchanged name ends here, before applyEdit, and so leaves no undo step.
    if (! juce::isPositiveAndBelow (n, (int) sequences.size()) || trimmed.isEmpty() || sequences[(size_t) n].name == trimmed)
        return;

    session.applyEdit ({}, [&] (SessionModel&)
    {
        sequences[(size_t) n].name = trimmed;
    });
}

// Gives the placement its own copy of the sequence if other placements share it, and returns the
// index it plays afterwards. A sequence placed only once is kept as it is, without an undo step.
int SessionSequences::makePlacementUnique (int placement)
{
    auto& model = session.editModel();
    if (! juce::isPositiveAndBelow (placement, (int) model.placements.size()))
        return -1;

    const auto s = model.placements[(size_t) placement].seq;
    if (! juce::isPositiveAndBelow (s, (int) model.sequences.size()) || lanesPart.countPlacementsOf (s) <= 1)
        return s;

    int index = s;
    session.applyEdit ({}, [&] (SessionModel&)
    {
        const auto& name = model.sequences[(size_t) s].name;
        // Drops a trailing number so that copies count on instead of stacking up: "Verse 2" gives
        // "Verse", then "Verse 3" if 2 is taken. A name made of digits alone, such as "808", would
        // end up empty and is kept whole, giving "808 2".
        auto base = name.trimCharactersAtEnd ("0123456789").trimEnd();
        if (base.isEmpty())
            base = name;

        auto taken = [&model] (const juce::String& candidate)
        {
            return std::any_of (model.sequences.begin(), model.sequences.end(), [&] (const SessionRecords::Sequence& q) { return q.name == candidate; });
        };
        int k = 2;
        while (taken (base + " " + juce::String (k)))
            ++k;

        // Copied into a local first, and `name` is not used after this point: push_back may move
        // the sequences and leave references into the vector dangling.
        auto copy = model.sequences[(size_t) s];
        copy.name = base + " " + juce::String (k);
        model.sequences.push_back (std::move (copy));
        index = (int) model.sequences.size() - 1;
        // Only this placement is redirected; the others keep the old sequence, whose index is
        // unchanged because the copy went to the end.
        model.placements[(size_t) placement].seq = index;

        channelsPart.refreshAllChannels();
    });
    return index;
}

void SessionSequences::splitPlacement (int placement, double beat)
{
    auto& placements = session.editModel().placements;
    if (! juce::isPositiveAndBelow (placement, (int) placements.size()) || ! std::isfinite (beat))
        return;

    // A copy, not a reference: the original is shortened below and push_back may move the vector,
    // yet the second half still needs the old values.
    const auto whole = placements[(size_t) placement];
    // A cut at either end, or within the tolerance of it, is refused, so neither half can have
    // zero length.
    if (beat <= whole.start + epsilon || beat >= whole.start + whole.length - epsilon)
        return;

    session.applyEdit ({}, [&] (SessionModel&)
    {
        placements[(size_t) placement].length = beat - whole.start;

        // The offset grows by the length of the first half, so playback carries on through the
        // cut. Start 8, length 4, offset 1, cut at 10: the first half keeps offset 1 and length 2,
        // the second gets start 10, offset 3, length 2.
        auto second = whole;
        second.start = beat;
        second.offset = whole.offset + (beat - whole.start);
        second.length = whole.start + whole.length - beat;
        placements.push_back (second);

        session.applyChange (Session::UndoRule::noStep, {}, Session::Message::none);
        channelsPart.refreshAllChannels();
    });
}

//==============================================================================
void SessionSequences::copyChannelPattern (int channel)
{
    if (! isChannel (channel))
        return;

    auto& clip = getPatternClipboard();
    // Emptied first so that no lanes of an earlier copy remain. Copying an empty pattern still
    // counts as content, and pasting it clears the target channel.
    clip = {};
    clip.hasContent = true;

    const auto& model = session.getModel();
    const auto& record = model.channels[(size_t) channel];
    if (const auto seq = currentIndex(); seq >= 0)
    {
        const auto& sequence = model.sequences[(size_t) seq];
        if (juce::isPositiveAndBelow (channel, (int) sequence.notes.size()))
            clip.notes = sequence.notes[(size_t) channel];
        if (auto lanes = sequence.controllerLanes.find (channel); lanes != sequence.controllerLanes.end())
            clip.lanes = lanes->second;
        if (auto targets = sequence.laneTargets.find (channel); targets != sequence.laneTargets.end())
            clip.parameterLaneTargets = targets->second;
    }
    // What pasting needs later: the channel kind and root note decide about transposing, the track
    // and Edit about parameter lanes.
    clip.fromSampleChannel = ! record.instrument;
    clip.rootNote = record.rootNote;
    clip.sourceTrack = trackIdText (record);
    clip.sourceEdit = session.getEdit().getProjectItemID().toString();
}

void SessionSequences::cutChannelPattern (int channel)
{
    if (! isChannel (channel))
        return;

    // The copy comes before any check for content, so cutting an empty channel replaces the
    // clipboard but takes no undo step.
    copyChannelPattern (channel);

    auto& model = session.editModel();
    const auto seq = currentIndex();
    if (seq < 0)
        return;

    auto& sequence = model.sequences[(size_t) seq];
    // The note list may be shorter than the channel count, so the index is checked before use.
    const bool hasNotes = juce::isPositiveAndBelow (channel, (int) sequence.notes.size()) && ! sequence.notes[(size_t) channel].empty();
    if (! hasNotes && sequence.controllerLanes.count (channel) == 0 && sequence.laneTargets.count (channel) == 0)
        return;

    session.applyEdit ({}, [&] (SessionModel&)
    {
        if (hasNotes)
            sequence.notes[(size_t) channel].clear();
        sequence.controllerLanes.erase (channel);
        sequence.laneTargets.erase (channel);
        patternChanged (channel);
    });
}

// Replaces the channel's pattern in the current sequence rather than merging into it. True also
// when the channel already held the same content; false only without clipboard content, a valid
// channel or a sequence.
bool SessionSequences::pasteNotesToChannel (int channel)
{
    const auto& clip = getPatternClipboard();
    auto& model = session.editModel();
    const auto seq = currentIndex();
    if (! clip.hasContent || ! isChannel (channel) || seq < 0)
        return false;

    const auto& record = model.channels[(size_t) channel];

    // Works on a copy, so the clipboard keeps its original pitches for further pastes.
    auto notes = clip.notes;
    // Between two sample channels the notes move with the root note, so steps stay steps: from
    // root 60 to root 64, note 62 becomes 66. Results are held within 0..127. With an instrument
    // on either side the pitches stay as copied.
    if (clip.fromSampleChannel && ! record.instrument && record.rootNote != clip.rootNote)
        for (auto& n : notes)
            n.note = juce::jlimit (0, 127, n.note + record.rootNote - clip.rootNote);

    // Parameter lanes name plug-ins of the track they were copied from, so
    // they go back onto that track only: the same track of the same Edit.
    const bool sameSource = record.track != nullptr && trackIdText (record) == clip.sourceTrack
                         && session.getEdit().getProjectItemID().toString() == clip.sourceEdit;

    std::map<int, std::vector<SessionRecords::ControllerPoint>> lanes;
    // Lanes with ids below firstParameterLaneId are not bound to a plug-in and go onto any
    // channel.
    for (const auto& [id, points] : clip.lanes)
        if (id < SessionRecords::firstParameterLaneId || sameSource)
            lanes[id] = points;
    std::map<int, juce::String> targets;
    if (sameSource)
        targets = clip.parameterLaneTargets;

    auto& sequence = model.sequences[(size_t) seq];
    // Must come before the comparison and the edit, which both index the list by channel.
    if (sequence.notes.size() < model.channels.size())
        sequence.notes.resize (model.channels.size());

    auto lanesNow = sequence.controllerLanes.find (channel);
    auto targetsNow = sequence.laneTargets.find (channel);
    // A missing map entry equals an empty lane set, so pasting identical content takes no undo
    // step.
    const bool same = sequence.notes[(size_t) channel] == notes
                   && (lanesNow != sequence.controllerLanes.end() ? lanesNow->second == lanes : lanes.empty())
                   && (targetsNow != sequence.laneTargets.end() ? targetsNow->second == targets : targets.empty());
    if (same)
        return true;

    session.applyEdit ({}, [&] (SessionModel&)
    {
        sequence.notes[(size_t) channel] = std::move (notes);
        // The old lanes go even when the clipboard brings none. New entries are made only for
        // non-empty sets, because cutChannelPattern takes the mere presence of an entry as
        // content.
        sequence.controllerLanes.erase (channel);
        sequence.laneTargets.erase (channel);
        if (! lanes.empty())
            sequence.controllerLanes[channel] = std::move (lanes);
        if (! targets.empty())
            sequence.laneTargets[channel] = std::move (targets);
        patternChanged (channel);
    });
    return true;
}

//==============================================================================
void SessionSequences::fillSteps (int channel, int interval)
{
    auto* notes = channelsPart.getClips().getSequenceNotes (currentIndex(), channel);
    if (notes == nullptr || interval <= 0)
        return;

    const auto root = session.editModel().channels[(size_t) channel].rootNote;
    const auto steps = session.editModel().getCurrentSequenceSteps();

    // Keeps whatever is not a step of this sequence: other pitches, root notes off the grid, and
    // grid notes at or past its end.
    std::vector<Note> filled;
    for (const auto& n : *notes)
        if (! (isOnStepGrid (n, root) && std::lround (n.start * 4.0) < steps))
            filled.push_back (n);
    // Counts from step 0: 16 steps with interval 4 fill 0, 4, 8 and 12.
    for (int step = 0; step < steps; step += interval)
        filled.push_back (stepNote (root, step));

    // The comparison depends on order. Kept notes come first and steps follow ascending, so
    // repeating the same fill gives an equal list and no undo step.
    if (filled == *notes)
        return;

    session.applyEdit ({}, [&] (SessionModel&)
    {
        *notes = std::move (filled);
        patternChanged (channel);
    });
}

void SessionSequences::setStep (int channel, int step, bool on)
{
    auto* notes = channelsPart.getClips().getSequenceNotes (currentIndex(), channel);
    if (notes == nullptr || step < 0)
        return;

    const auto root = session.editModel().channels[(size_t) channel].rootNote;
    auto found = std::find_if (notes->begin(), notes->end(), [&] (const Note& n)
                               { return n.note == root && std::abs (n.start - step * 0.25) < epsilon; });
    // The step is already in the wanted state. Past this line, `found` is a valid note whenever
    // `on` is false, which the erase below relies on.
    if (on == (found != notes->end()))
        return;

    session.applyEdit ("steps", [&] (SessionModel&)
    {
        if (on)
            notes->push_back (stepNote (root, step));
        else
            notes->erase (found);
        patternChanged (channel);
    });
}

int SessionSequences::getOrAddParameterLane (int channel, const juce::String& target)
{
    const auto seq = currentIndex();
    if (! isChannel (channel) || target.isEmpty() || seq < 0)
        return -1;

    const auto& clips = channelsPart.getClips();
    // All lanes are searched for the target before a free one is taken; otherwise a target could
    // get a second lane once a lower id became free.
    for (int j = 0; j < SessionRecords::parameterLaneCount; ++j)
        if (clips.getParameterLaneTarget (channel, SessionRecords::firstParameterLaneId + j) == target)
            return SessionRecords::firstParameterLaneId + j;

    for (int j = 0; j < SessionRecords::parameterLaneCount; ++j)
    {
        const auto id = SessionRecords::firstParameterLaneId + j;
        if (clips.getParameterLaneTarget (channel, id).isEmpty())
        {
            // Takes the lowest free id and writes it directly, without an undo step. When every id
            // is taken the result is -1.
            session.editModel().sequences[(size_t) seq].laneTargets[channel][id] = target;
            return id;
        }
    }
    return -1;
}

void SessionSequences::clearControllerLane (int channel, int laneId)
{
    const auto seq = currentIndex();
    if (! isChannel (channel) || seq < 0)
        return;
    // Looked up with find on the const model, so asking about a channel or lane without points
    // adds no empty entries.
    const auto& lanes = session.getModel().sequences[(size_t) seq].controllerLanes;
    const auto ofChannel = lanes.find (channel);
    if (ofChannel == lanes.end())
        return;
    const auto lane = ofChannel->second.find (laneId);
    if (lane == ofChannel->second.end() || lane->second.empty())
        return;

    session.applyEdit ({}, [&] (SessionModel& model)
    {
        // Only the points go: the lane's entry and its target in laneTargets stay, so a parameter
        // lane remains assigned.
        model.sequences[(size_t) seq].controllerLanes[channel][laneId].clear();
        channelsPart.refreshChannel (channel);
    });
}

//==============================================================================
SessionSequences::Moment SessionSequences::getMoment() const
{
    // Position and play state are read together, so a caller can pass one Moment to the playhead,
    // cursor and step queries and get answers for the same instant.
    const auto& transport = session.getEdit().getTransport();
    return { tempoPart.timeToBeats (transport.getPosition()), transport.isPlaying() };
}

double SessionSequences::getSequencePlayhead (int n, Moment now) const
{
    const auto& model = session.getModel();
    if (! now.playing || ! std::isfinite (now.beats))
        return -1.0;

    if (isSongMode())
    {
        // The end is exclusive, so where two placements meet, the later one answers. A placement
        // at beat 8 with offset 1 gives 2.5 at beat 9.5. If placements of the sequence overlap,
        // the first in the list wins.
        for (const auto& p : model.placements)
            if (p.seq == n && p.start <= now.beats && now.beats < p.start + p.length)
                return now.beats - p.start + p.offset;
        return -1.0;
    }

    if (n != model.currentSequence || ! juce::isPositiveAndBelow (n, (int) model.sequences.size()))
        return -1.0;
    // In pattern mode the sequence loops: beat 17.5 in a sequence of 16 beats is position 1.5.
    return std::fmod (now.beats, model.getSequenceLength (n));
}

// Unlike getSequencePlayhead this also answers while stopped, so an editor can show a position.
// During song playback it still gives -1 outside the sequence's placements.
double SessionSequences::getSequenceCursor (int n, Moment now) const
{
    const auto& model = session.getModel();
    if (! std::isfinite (now.beats) || ! juce::isPositiveAndBelow (n, (int) model.sequences.size()))
        return -1.0;

    const auto length = model.getSequenceLength (n);
    if (! isSongMode())
        return n == model.currentSequence ? std::fmod (std::max (now.beats, 0.0), length) : -1.0;

    for (const auto& p : model.placements)
        if (p.seq == n && p.start <= now.beats && now.beats < p.start + p.length)
            return now.beats - p.start + p.offset;
    if (now.playing)
        return -1.0;

    // Stopped outside every placement of the sequence: look for the nearest one behind the
    // transport, and for the first of all in case none is behind.
    const SessionRecords::Placement* latestBefore = nullptr;
    const SessionRecords::Placement* earliest = nullptr;
    for (const auto& p : model.placements)
    {
        if (p.seq != n)
            continue;
        if (p.start <= now.beats && (latestBefore == nullptr || p.start > latestBefore->start))
            latestBefore = &p;
        if (earliest == nullptr || p.start < earliest->start)
            earliest = &p;
    }

    // Rests at the end of the placement already passed. With start 8, length 4 and offset 1, beat
    // 14 gives min (5, 7) = 5.
    if (latestBefore != nullptr)
        return std::min (latestBefore->offset + latestBefore->length, now.beats - latestBefore->start + latestBefore->offset);
    if (earliest != nullptr)
        return earliest->offset;
    // The sequence is not placed at all, so the transport position is wrapped into its length.
    return std::fmod (std::max (now.beats, 0.0), length);
}

int SessionSequences::getPlayingStep (int n, Moment now) const
{
    const auto b = getSequencePlayhead (n, now);
    if (b < 0.0 || ! juce::isPositiveAndBelow (n, (int) session.editModel().sequences.size()))
        return -1;
    // Position 2.5 is step 10. In song mode a placement's offset and length can lead past the
    // sequence's end, where there is no step to show.
    return b < session.editModel().getSequenceLength (n) ? (int) std::floor (b * 4.0) : -1;
}
