/*
 * Writes live playing into the project's sequences while the transport records. SessionMidiCapture
 * listens to the MIDI inputs and queues note events with their times under a lock;
 * SessionMidiRecording empties that queue in pollMidiCapture(), which is meant to run again and
 * again, and turns times into beats of a sequence. Notes stay in openNotes from press to release
 * and reach the model when closed. Controller moves come from the channels' control plug-ins, are
 * written as they arrive and are evened out when recording ends. The two share one undo snapshot
 * per recording.
 */
#include "session/ops/SessionRecordingMidi.h"
#include "session/ActivityLabel.h"

#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionMidiLearn.h"
#include "session/ops/SessionParameterTargets.h"
#include "session/ops/SessionRecording.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "session/SessionWriteAccess.h"
#include "builtin/instruments/sampler/TolvaSamplerPlugin.h"
#include "builtin/midi/control/TolvaMidiControlPlugin.h"
#include "engine/model/Engine.h"
#include "engine/model/InputDeviceInstance.h"
#include "engine/model/Edit.h"

#include <algorithm>
#include <cmath>

//==============================================================================
SessionMidiCapture::SessionMidiCapture (std::function<double()> c) : clock (std::move (c))
{
    // Room in advance, so that adding an event under the lock seldom has to allocate.
    events.reserve (4096);
}

SessionMidiCapture::~SessionMidiCapture()
{
    // The capture holds its devices weakly, so a device that has gone is passed over and only
    // living ones drop the listener.
    for (auto& weak : devices)
        if (auto device = weak.lock())
            device->keyboardState.removeListener (this);
}

// May be called again for the same device without effect, as rebuildLiveMidiInputs() does on each
// run. Entries of vanished devices are cleared first; a null device does only that.
void SessionMidiCapture::attach (const std::shared_ptr<engine::MidiInputDevice>& device)
{
    devices.erase (std::remove_if (devices.begin(), devices.end(), [] (const auto& w) { return w.expired(); }), devices.end());
    if (device == nullptr)
        return;
    for (auto& weak : devices)
        if (weak.lock() == device)
            return;
    devices.push_back (device);
    device->keyboardState.addListener (this);
}

std::vector<SessionMidiCapture::Event> SessionMidiCapture::take()
{
    // The new buffer is made before the lock is taken, so the input callbacks wait for no more
    // than a swap. The queue then carries on with the fresh buffer and its reserved room.
    std::vector<Event> fresh;
    fresh.reserve (4096);
    const juce::ScopedLock sl (lock);
    std::swap (fresh, events);
    return fresh;
}

void SessionMidiCapture::add (const Event& e)
{
    const juce::ScopedLock sl (lock);
    events.push_back (e);
}

void SessionMidiCapture::handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int note, float velocity)
{
    // Velocity 0..1 becomes 1..127: 0.5 gives 64. The lower limit is 1 because a MIDI note-on of
    // velocity 0 means a release. The time is taken here, on arrival, as the event may wait in the
    // queue until the next poll.
    add ({ true, midiChannel, note, juce::jlimit (1, 127, (int) std::lround (velocity * 127.0f)), now() });
}

void SessionMidiCapture::handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int note, float)
{
    add ({ false, midiChannel, note, 0, now() });
}

//==============================================================================
SessionMidiRecording::SessionMidiRecording (Session& s, SessionChannels& channels,
                                            SessionMidiLearn& midiLearn, SessionRecording& recording,
                                            SessionTempo& tempo)
    : session (s), channelsPart (channels), midiLearnPart (midiLearn), recordingPart (recording), tempoPart (tempo) {}
SessionMidiRecording::~SessionMidiRecording() = default;

double SessionMidiRecording::nowMs() const
{
    // Event times are subtracted from this value, which is why rebuildLiveMidiInputs() hands the
    // same clock to the capture.
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
}

void SessionMidiRecording::rebuildLiveMidiInputs()
{
    const ActivityLabel activity ("MIDI inputs (live MIDI)");
    if (! session.hasEdit())
        return;

    auto& model = session.editModel();
    auto& selected = session.getSelection().selectedChannel;
    // The selection is brought into range first, since everything below goes by it; a project
    // without channels selects 0, and the range check further down then finds no track.
    selected = model.channels.empty() ? 0 : juce::jlimit (0, (int) model.channels.size() - 1, selected);

    // The inputs' targets are read when the playback is built; nothing is made
    // or remade here, so selecting a channel while playing rebuilds nothing.
    auto& edit = session.getEdit();

    if (capture == nullptr)
        capture = std::make_unique<SessionMidiCapture> (clock);

    // "All MIDI Ins" hears what the others hear: through it every note would come twice.
    auto& devices = session.engine.getDeviceManager();
    const auto* allIns = devices.getAllMidiInsDevice();
    for (int i = 0; i < devices.getNumMidiInDevices(); ++i)
        if (auto device = devices.getMidiInDevice (i); device != nullptr && device.get() != allIns)
            capture->attach (device);

    midiLearnPart.attachControllerInput();

    // Only the selected sampler channel listens to live input; the others are switched off in the
    // same pass.
    for (int c = 0; c < (int) model.channels.size(); ++c)
        if (! model.channels[(size_t) c].instrument && model.channels[(size_t) c].track != nullptr)
            if (auto* sampler = dynamic_cast<TolvaSamplerPlugin*> (session.getSamplerPlugin (c)))
                sampler->liveInput = c == selected;

    // Null when there is no channel or the selected one has no track. The loop below then takes
    // the inputs off all channel tracks and adds no target.
    engine::AudioTrack* wanted = juce::isPositiveAndBelow (selected, (int) model.channels.size())
                                     ? model.channels[(size_t) selected].track : nullptr;
    // Limits the removal below to tracks of channels, so a target on any other track is kept.
    std::set<engine::EditItemID> channelTracks;
    for (const auto& c : model.channels)
        if (c.track != nullptr)
            channelTracks.insert (c.track->itemID);

    for (auto* instance : edit.getEditInputDevices().getAllInputDevices())
    {
        if (! instance->isMidi() || &instance->getInputDevice() == allIns)
            continue;

        // Monitoring is on so that playing is heard without recording.
        instance->getInputDevice().setMonitorMode (engine::MonitorMode::on);
        for (auto id : instance->getTargets())
            if (channelTracks.count (id) > 0 && (wanted == nullptr || id != wanted->itemID))
                instance->removeTarget (id);

        // A track that is already a target is left as it is. The engine's own recording stays off
        // because pollMidiCapture() writes the notes; otherwise they would be recorded a second
        // time as clips.
        if (wanted != nullptr && ! instance->isTarget (wanted->itemID))
            if (instance->setTarget (wanted->itemID, false).wasOk())
                instance->setRecordingEnabled (wanted->itemID, false);
    }
}

// Turns a song beat into a sequence and a beat inside it. In arrangement mode, a placement at 16
// of length 8 and offset 2 puts song beat 18 at beat 4. Its end is exclusive, so a beat where two
// placements meet belongs to the later one.
std::pair<int, double> SessionMidiRecording::locateInCurrentSequence (double x) const
{
    const auto& model = session.getModel();
    const auto sequence = model.currentSequence;

    if (session.getPlayback().playMode == PlayMode::arrangement)
        for (const auto& p : model.placements)
            if (p.seq == sequence && p.start <= x && x < p.start + p.length)
                return { sequence, x - p.start + p.offset };

    // In sequence mode, and in the arrangement where no placement covers the beat, the position
    // wraps: beat 9.5 in a sequence of 4 is 1.5. The length of at least 1 keeps the division from
    // being by zero.
    return { sequence, std::fmod (std::max (x, 0.0), std::max (model.getSequenceLength (sequence), 1.0)) };
}

void SessionMidiRecording::takeSnapshotOnce()
{
    // Has to run before the first write of a recording, as the snapshot must hold the state before
    // it. pollMidiCapture() clears the flag once the transport no longer records.
    if (! std::exchange (snapshotTaken, true))
        session.takeUndoSnapshot ({});
}

void SessionMidiRecording::closeNote (const OpenNote& open, double beat, std::set<int>& channels)
{
    const auto patternLength = std::max (session.editModel().getSequenceLength (open.sequence), 1.0);
    auto length = beat - open.start;
    // A note pressed at 3.5 and released at 0.5 in a pattern of 4 gives -3, which becomes 1. A
    // release at the very beat of the press gives the full pattern length.
    if (length <= 0.0)
        length += patternLength;        // held over the pattern's end
    length = juce::jlimit (1.0 / 64.0, patternLength, length);

    // The channel is reported for a rebuild only if the note was written; without a note list the
    // note is dropped.
    if (auto* notes = channelsPart.getClips().getSequenceNotes (open.sequence, open.channel))
    {
        SessionRecords::Note n;
        n.note = open.note;
        n.start = open.start;
        n.length = length;
        n.velocity = open.velocity;
        notes->push_back (n);
        channels.insert (open.channel);
    }
}

void SessionMidiRecording::pollMidiCapture()
{
    if (capture == nullptr || ! session.hasEdit())
        return;

    // Taken on every poll, also when not recording, so that notes played beforehand do not turn up
    // in the next recording.
    auto events = capture->take();
    auto& transport = session.getEdit().getTransport();
    auto& options = recordingPart;
    const bool transportRecords = transport.isRecording();
    const bool recording = transportRecords && options.recordMidi;
    const auto now = nowMs();
    const auto pos = transport.getPosition();
    auto& tempo = tempoPart;
    std::set<int> channels;

    // Recording has ended or MIDI recording was switched off: notes still held are closed here, so
    // none is carried into the next recording.
    if (! recording)
    {
        const auto beat = locateInCurrentSequence (tempo.timeToBeats (pos)).second;
        for (const auto& open : openNotes)
            closeNote (open, beat, channels);
        openNotes.clear();
    }
    else
    {
        const auto& model = session.getModel();
        const auto selected = session.getSelection().selectedChannel;
        const bool hasTarget = juce::isPositiveAndBelow (selected, (int) model.channels.size())
                               && model.channels[(size_t) selected].track != nullptr;

        for (const auto& e : events)
        {
            // Without a selected channel that has a track there is nowhere to write, and this
            // poll's events are dropped.
            if (! hasTarget)
                break;

            // Places the event where the transport was when it arrived, not where it is at this
            // poll: at position 10 s, an event 30 ms old belongs at 9.97 s.
            const auto t = pos - (now - e.timeMs) / 1000.0;
            const auto [sequence, b] = locateInCurrentSequence (tempo.timeToBeats (std::max (t, 0.0)));

            if (e.isNoteOn)
            {
                takeSnapshotOnce();
                // The channel and sequence are stored with the note, so it is written where it was
                // begun, even if playback has moved on to another sequence by the release.
                openNotes.push_back ({ selected, e.note, sequence, b, e.velocity });
            }
            else
            {
                auto found = std::find_if (openNotes.begin(), openNotes.end(), [&] (const OpenNote& o)
                                           { return o.channel == selected && o.note == e.note; });
                // A release without an open note is ignored, as for a key pressed before recording
                // began.
                if (found != openNotes.end())
                {
                    closeNote (*found, b, channels);
                    openNotes.erase (found);
                }
            }
        }
    }

    // Each channel is rebuilt once per poll, however many notes it received. The change adds no
    // undo step because the snapshot already covers the recording.
    for (auto c : channels)
        channelsPart.rebuildChannelClips (c);
    if (! channels.empty())
        session.applyChange (Session::UndoRule::noStep);

    // Called on every poll, also without recording: the call with false is what finishes the
    // controller takes.
    recordControllerMoves (transportRecords && (options.recordMidi || options.recordAutomation));

    // One pass of recording is one undo step, whatever it records and however
    // many ticks write into it.
    if (! transportRecords)
        snapshotTaken = false;
}

//==============================================================================
double SessionMidiRecording::startSongTake (double m)
{
    // Chooses the placement that this recording's controller moves go into and returns the song
    // beat at which the sequence's beat 0 lies. The choice holds until recording ends, so moves
    // past the placement's end still count from the same origin.
    auto& model = session.editModel();
    songSequence = model.currentSequence;
    songTakeActive = true;
    songMaximum = 0.0;

    int chosen = -1;
    for (int k = 0; k < (int) model.placements.size(); ++k)
    {
        // A placement that starts up to a quarter beat after the move counts too, so a move made
        // slightly early goes into what follows. Of several the latest start wins: with placements
        // at 0..16 and 8..16, a move at 7.9 goes to the second.
        const auto& p = model.placements[(size_t) k];
        if (p.seq == songSequence && p.start - 0.25 <= m && m < p.start + p.length
            && (chosen < 0 || p.start > model.placements[(size_t) chosen].start))
            chosen = k;
    }

    if (chosen >= 0)
    {
        songPlacement = chosen;
        const auto& p = model.placements[(size_t) chosen];
        // With start 8 and offset 2 the origin is 6, so song beat 9 is beat 3, the same result
        // locateInCurrentSequence() gives.
        return songOrigin = p.start - p.offset;
    }

    // No placement fits, so a new one is made at the start of the bar: with 4 beats to the bar,
    // beat 9.5 gives 8. The lane is that of the last listed placement of the sequence, or the
    // first lane if there is none.
    const auto barLength = std::max (1.0, model.beatsPerBar);
    auto start = std::floor (m / barLength + 1e-9) * barLength;
    int lane = 0;
    for (const auto& p : model.placements)
        if (p.seq == songSequence)
            lane = p.lane;
    lane = model.lanes.empty() ? 0 : juce::jlimit (0, (int) model.lanes.size() - 1, lane);

    // Moves the start behind whatever occupies it and looks again, since the new start may fall
    // into another placement, even one earlier in the list. From 8, placements at 4..12 and 12..16
    // lead to 16. The start only grows, so this ends.
    for (bool moved = true; moved;)
    {
        moved = false;
        for (const auto& p : model.placements)
            if (p.lane == lane && p.start - 1e-9 <= start && start < p.start + p.length - 1e-9)
            {
                start = p.start + p.length;
                moved = true;
            }
    }

    SessionRecords::Placement placement;
    placement.seq = songSequence;
    placement.lane = lane;
    placement.start = start;
    placement.length = model.getSequenceLength (songSequence);
    model.placements.push_back (placement);
    songPlacement = (int) model.placements.size() - 1;
    channelsPart.refreshAllChannels();
    return songOrigin = start;
}

void SessionMidiRecording::recordControllerMoves (bool recording)
{
    auto& model = session.editModel();
    auto& tempo = tempoPart;
    bool captured = false;

    for (int i = 0; i < (int) model.channels.size(); ++i)
    {
        auto* plugin = dynamic_cast<TolvaMidiControlPlugin*> (session.findMidiControlPlugin (i));
        if (plugin == nullptr)
            continue;

        // Flag and queue are handled in both states: the plug-in learns that recording has ended,
        // and messages sent outside a recording are thrown away instead of waiting for the next.
        plugin->recording = recording;
        auto messages = plugin->takeSentMessages();
        if (! recording)
            continue;

        for (const auto& message : messages)
        {
            const auto c = juce::isPositiveAndBelow (message.control, TolvaMidiControlPlugin::numControls)
                               ? plugin->getControlCc (message.control) : -1;
            // The control has no controller number, so there is no lane to write to.
            if (c < 0)
                continue;

            const auto m = std::max (tempo.timeToBeats (message.time), 0.0);
            takeSnapshotOnce();

            int sequence = 0;
            double P = 0.0;
            if (session.getPlayback().playMode == PlayMode::arrangement)
            {
                if (! songTakeActive)
                    startSongTake (m);
                // Counted from the take's origin without wrapping, so it may pass the sequence's
                // length; songMaximum remembers how far, and the placement is lengthened at the
                // end. A move before the origin goes to beat 0.
                P = std::max (m - songOrigin, 0.0);
                songMaximum = std::max (songMaximum, P);
                sequence = songSequence;
            }
            else
            {
                std::tie (sequence, P) = locateInCurrentSequence (m);
            }

            if (! juce::isPositiveAndBelow (sequence, (int) model.sequences.size()))
                continue;

            auto& points = model.sequences[(size_t) sequence].controllerLanes[i][c];
            const Key key { i, c };
            const auto written = lastWritten.find (key);
            // Tells a sweep onwards from a jump back, such as a loop's wrap. Last written at 2 and
            // now at 2.5, older points after 2 up to 2.5 go; last at 3.9 and now at 0.1, q lies
            // just below 0.1 and the points between stay.
            const bool forward = written != lastWritten.end() && written->second <= P + 1e-9;
            const auto q = forward ? written->second : P - 1e-6;

            // A sweep forward over older points replaces them; a jump back removes only what lies at P.
            points.erase (std::remove_if (points.begin(), points.end(), [&] (const SessionRecords::ControllerPoint& p)
                                          { return p.beat > q + 1e-9 && p.beat <= P + 1e-9; }),
                          points.end());

            const auto d = juce::jlimit (0, 127, (int) message.value);
            // A value that has not changed needs no second point. lastWritten then stays at the
            // stored point, so the next sweep starts from there, and older points up to P have
            // been removed already.
            const bool repeat = forward && std::any_of (points.begin(), points.end(), [&] (const SessionRecords::ControllerPoint& p)
                                                        { return std::abs (p.beat - q) <= 1e-9 && p.value == d; });
            if (! repeat)
            {
                if (auto last = lastValue.find (key); last != lastValue.end())
                {
                    const auto [a, v] = last->second;
                    const auto steps = std::abs (v - d);
                    // Fills a quick jump with one point per value step: from 60 at beat 1.0 to 64
                    // at 1.4 come 61 at 1.1, 62 at 1.2 and 63 at 1.3. If more than half a beat has
                    // passed, the control is taken as having rested, and the jump stays a step.
                    if (P > a + 1e-9 && P - a <= 0.5 && steps > 1)
                        for (int j = 1; j < steps; ++j)
                            points.push_back ({ a + j * (P - a) / steps, v + (d > v ? j : -j) });
                }

                points.push_back ({ P, d });
                std::stable_sort (points.begin(), points.end(), [] (const auto& x, const auto& y) { return x.beat < y.beat; });
                lastWritten[key] = P;
            }

            // Updated for repeated values too, unlike lastWritten, so the filling above starts
            // from the latest time the value was seen. The raw moves are also kept in takes for
            // finishControllerTakes().
            lastValue[key] = { P, d };
            takes[{ sequence, i, c }].push_back ({ P, d });
            channelsTouched.insert (i);
            captured = true;
        }
    }

    if (captured)
    {
        // Marks the change without a message on each poll; listeners are told at most once in 200
        // ms while a control is being moved.
        session.applyChange (Session::UndoRule::noStep, {}, Session::Message::none);
        const auto now = nowMs();
        if (now - lastChangeMessage > 200.0)
        {
            lastChangeMessage = now;
            session.sendChangeMessage();
        }
    }

    if (recording)
        return;

    // Comes before the rebuild below, so that the clips are made from the evened-out points. On
    // later polls without recording the containers are empty and the rest does nothing.
    finishControllerTakes();
    lastWritten.clear();
    lastValue.clear();

    if (songTakeActive)
    {
        const auto barLength = std::max (1.0, model.beatsPerBar);
        // Rounds up to whole bars: with 4 beats to the bar and a last move at 9, three bars, so an
        // origin of 16 gives an end at 28. The small addend gives a move exactly on a bar line the
        // bar that starts there.
        const auto bars = std::ceil ((songMaximum + 1e-6) / barLength);
        const auto end = bars * barLength + songOrigin;
        // The index was stored when the take began and is checked against the list as it is now.
        // The placement is only lengthened, never shortened.
        if (juce::isPositiveAndBelow (songPlacement, (int) model.placements.size()))
        {
            auto& p = model.placements[(size_t) songPlacement];
            if (end > p.start + p.length + 1e-9)
            {
                p.length = end - p.start;
                channelsPart.refreshAllChannels();
            }
        }
        songTakeActive = false;
        songPlacement = -1;
    }

    if (! channelsTouched.empty())
    {
        // Clips were left alone while controls moved; each touched channel that still exists is
        // rebuilt once now.
        for (auto c : channelsTouched)
            if (juce::isPositiveAndBelow (c, (int) model.channels.size()))
                channelsPart.rebuildChannelClips (c);
        channelsTouched.clear();
        session.applyChange (Session::UndoRule::noStep);
    }
}

void SessionMidiRecording::finishControllerTakes()
{
    // Replaces the raw points of each take with an even grid of 96 points to the beat, then drops
    // those that repeat a value. Works on the moves kept in takes, because the lane itself may
    // also hold older points.
    auto& model = session.editModel();
    constexpr double grid = 1.0 / 96.0;

    for (const auto& [where, taken] : takes)
    {
        const auto [s, channel, c] = where;
        if (! juce::isPositiveAndBelow (s, (int) model.sequences.size()))
            continue;
        auto& t = model.sequences[(size_t) s].controllerLanes[channel][c];

        std::vector<std::vector<SessionRecords::ControllerPoint>> passes;
        for (const auto& p : taken)
        {
            // A beat that falls back starts a new pass: 3.0, 3.9, 0.1 makes two. Passes are
            // written in order, so a later one replaces an earlier one where they overlap.
            if (passes.empty() || p.beat < passes.back().back().beat - 1e-9)
                passes.emplace_back();
            passes.back().push_back (p);
        }

        for (const auto& pass : passes)
        {
            const auto g = pass.front().beat, f = pass.back().beat;
            // A single move or a span below one grid step has nothing to even out; its points stay
            // as they were written during recording.
            if (pass.size() < 2 || f - g < grid)
                continue;

            t.erase (std::remove_if (t.begin(), t.end(), [&] (const auto& p) { return p.beat >= g - 1e-9 && p.beat <= f + 1e-9; }), t.end());

            std::vector<SessionRecords::ControllerPoint> added;
            for (int step = 0;; ++step)
            {
                // Multiplied from the start rather than added up, so rounding errors do not grow
                // along a long pass.
                const auto x = g + step * grid;
                if (x > f + 1e-9)
                    break;
                // Finds the last move at or before x; its value holds until the next one unless
                // the two are close enough to join.
                size_t k = 0;
                for (size_t j = 0; j < pass.size(); ++j)
                    if (pass[j].beat <= x + 1e-9)
                        k = j;
                auto w = (double) pass[k].value;
                if (k + 1 < pass.size())
                {
                    const auto& next = pass[k + 1];
                    const auto gap = next.beat - pass[k].beat;
                    // Between 60 at beat 1.0 and 64 at 1.4, the grid point at 1.125 gets 61.25,
                    // rounded to 61. Gaps over half a beat hold the earlier value, the same limit
                    // as during recording, and the test for a gap above 0 avoids dividing by zero.
                    if (gap > 0.0 && gap <= 0.5)
                        w = std::round (pass[k].value + (next.value - pass[k].value) * juce::jlimit (0.0, 1.0, (x - pass[k].beat) / gap));
                }
                added.push_back ({ x, (int) w });
            }
            // The grid seldom ends exactly on the last move, so that move is added to keep the
            // final value.
            if (added.empty() || std::abs (added.back().beat - f) > 1e-9)
                added.push_back ({ f, pass.back().value });

            t.insert (t.end(), added.begin(), added.end());
            std::stable_sort (t.begin(), t.end(), [] (const auto& x, const auto& y) { return x.beat < y.beat; });
        }

        // Keeps a point only where the value changes: 60, 60, 61, 61 becomes 60, 61. This runs
        // over the whole lane, so repeated values outside the recorded span go as well.
        std::vector<SessionRecords::ControllerPoint> kept;
        for (const auto& p : t)
            if (kept.empty() || kept.back().value != p.value)
                kept.push_back (p);
        t = std::move (kept);
    }

    takes.clear();
}
