// Building a Sequencer channel's MIDI clips from the model, keeping the clips
// that already play what is wanted, and releasing notes a rebuild cut short.

#include "session/ops/SessionChannelClips.h"
#include "session/Session.h"
#include "session/ops/SessionAutomation.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "session/SessionWriteAccess.h"
#include "session/ActivityLabel.h"

#include "builtin/midi/arp/TolvaArpPlugin.h"

#include "engine/model/Clip.h"
#include "engine/model/Track.h"
#include "engine/model/Edit.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <set>

namespace
{
    // Slack in beats for the window tests: a start that rounding puts just before the window still
    // counts as inside, one just before its end as outside.
    constexpr double eps = 1e-9;
    // One past the last parameter lane id.
    constexpr int parameterLaneEnd = SessionRecords::firstParameterLaneId + SessionRecords::parameterLaneCount;

    /** 64-bit FNV-1a with the program's own start value (not the usual offset
        basis): saved signatures depend on both, so neither may change. */
    struct Fnv
    {
        static constexpr juce::uint64 start = 0x14650FB0739D0383ULL;
        static constexpr juce::uint64 prime = 0x100000001B3ULL;
        juce::uint64 state = start;

        void byte (juce::uint8 b) noexcept          { state = (state ^ b) * prime; }
        // Shifting feeds the low byte first on every machine, so a saved signature does not depend
        // on byte order.
        void u64 (juce::uint64 v) noexcept          { for (int i = 0; i < 8; ++i) byte ((juce::uint8) (v >> (8 * i))); }
        void i32 (juce::int32 v) noexcept           { const auto u = (juce::uint32) v; for (int i = 0; i < 4; ++i) byte ((juce::uint8) (u >> (8 * i))); }
        // Hashes the bit pattern, not the number, so 0.0 and -0.0 give different results.
        void f64 (double d) noexcept                { juce::uint64 bits; std::memcpy (&bits, &d, 8); u64 (bits); }
        void f32 (float f) noexcept                 { juce::uint32 bits; std::memcpy (&bits, &f, 4); i32 ((juce::int32) bits); }
        // Neither length nor terminator goes in: "ab" then "c" would hash like "a" then "bc".
        // Callers that need the boundary add a zero byte themselves.
        void text (const juce::String& s) noexcept
        {
            const auto* utf8 = s.toRawUTF8();
            for (auto n = std::strlen (utf8), i = (size_t) 0; i < n; ++i)
                byte ((juce::uint8) utf8[i]);
        }
    };

    juce::String lowercaseHex (juce::uint64 v)
    {
        // The loop below would give an empty text for zero.
        if (v == 0)
            return "0";
        juce::String digits;
        while (v != 0)
        {
            digits = juce::String::charToString ("0123456789abcdef"[v & 15]) + digits;
            v >>= 4;
        }
        return digits;
    }

    /** Rounds to the nearest integer, halves to even (the default rounding mode). */
    int roundEven (double v) noexcept
    {
        // With the default mode 2.5 gives 2 and 63.5 gives 64.
        return (int) std::nearbyint (v);
    }

    // Puts a 7-bit controller value on the 14-bit scale the clip's controller events use; 127
    // becomes 16256.
    int sevenBitTimes128 (double v) noexcept
    {
        return juce::jlimit (0, 127, roundEven (v)) * 128;
    }

    /** The value a lane starts a clip with when no point comes before it. */
    std::optional<int> defaultLaneValue (int laneId)
    {
        // The values are on the lane's own scale, before scaledLaneValue: 8192 is the pitch
        // wheel's centre, the others are 7-bit. A lane without a default starts with its first
        // point's value.
        switch (laneId)
        {
            case 1:   return 0;
            case 7:   return 100;
            case 10:  return 64;
            case 11:  return 127;
            case 64:  return 0;
            case 128: return 8192;
            default:  return std::nullopt;
        }
    }

    bool near (float a, float b) noexcept    { return std::abs (a - b) <= 0.0001f; }

    // The numbers compared with are the neutral settings. A note that has them all is sent without
    // controllers and is not moved in time.
    bool hasOwnSettings (const SessionRecords::Note& n) noexcept
    {
        return ! (near (n.pan, 0.0f) && near (n.finePitch, 0.0f) && near (n.release, 0.5f)
                  && near (n.cutoff, 1.0f) && near (n.resonance, 0.0f));
    }

    // A sequence's note list may be shorter than the channel list, since getSequenceNotes grows it
    // only on demand; null then means no notes.
    const std::vector<SessionRecords::Note>* notesOf (const SessionRecords::Sequence& s, int channel)
    {
        return juce::isPositiveAndBelow (channel, (int) s.notes.size()) ? &s.notes[(size_t) channel] : nullptr;
    }

    // Looks up with find so that reading never adds an empty entry for the channel.
    const std::map<int, std::vector<SessionRecords::ControllerPoint>>* lanesOf (const SessionRecords::Sequence& s, int channel)
    {
        auto found = s.controllerLanes.find (channel);
        return found != s.controllerLanes.end() ? &found->second : nullptr;
    }

    // A lane entry may remain with no points in it, so the presence of the entry alone proves
    // nothing.
    bool hasLanePoints (const SessionRecords::Sequence& s, int channel)
    {
        if (auto* lanes = lanesOf (s, channel))
            for (const auto& [id, points] : *lanes)
                if (! points.empty())
                    return true;
        return false;
    }

    int midiChannelOf (const SessionRecords::Channel& c) noexcept
    {
        return c.control ? juce::jlimit (1, 16, c.controlChannel) : juce::jlimit (1, 16, c.midiIn);
    }
}

//==============================================================================
int SessionChannelClips::controllerTypeOfLane (int laneId) noexcept
{
    // Tested first, because 128 is no controller number and must not reach the plain return at the
    // end.
    if (laneId == 128)
        return engine::MidiControllerEvent::pitchWheelType;
    // Parameter lanes keep their order: the first becomes the arpeggiator's first lane controller,
    // the next the one after it.
    if (laneId >= SessionRecords::firstParameterLaneId && laneId < parameterLaneEnd)
        return laneId - SessionRecords::firstParameterLaneId + TolvaArpPlugin::firstLaneController;
    if (laneId < 0 || laneId >= parameterLaneEnd)
        return -1;
    return laneId;
}

int SessionChannelClips::scaledLaneValue (int laneId, int value) noexcept
{
    // The pitch wheel lane already holds 14-bit values. The others hold 7 bits and are scaled, so
    // 100 becomes 12800.
    return laneId == 128 ? juce::jlimit (0, 16383, value) : juce::jlimit (0, 127, value) * 128;
}

// Turns one placement into events timed in beats from the clip's start. With start 16, offset 4
// and length 8, a note at sequence beat 5 lands at clip beat 1 and enters the sounding list at
// beat 17. The order of the events goes into the clip's signature, so changing it makes stored
// clips count as different.
std::vector<SessionChannelClips::ClipEvent> SessionChannelClips::buildClipEvents (const SessionRecords::Channel& channel,
                                                                                  const SessionRecords::Sequence& sequence, int channelIndex,
                                                                                  const SessionRecords::Placement& p, int midiChannel,
                                                                                  std::vector<SoundingNote>* sounding)
{
    std::vector<ClipEvent> events;
    // The window the placement shows, in sequence beats, from o up to but not including w.
    const auto o = p.offset, w = p.offset + p.length;
    const bool sampleChannel = ! channel.instrument && ! channel.control;

    if (auto* notes = notesOf (sequence, channelIndex))
    {
        // Notes that start together on a sample channel are spread 0.3 milli-
        // beats apart, so that each note takes its own controllers.
        std::map<int, int> startedAt;

        for (const auto& n : *notes)
        {
            // A note that starts before the window is left out whole, even when it would reach
            // into it.
            if (n.start < o - eps || n.start >= w - eps || n.muted)
                continue;

            // Cuts the note at the window's end: starting at 11 with length 4 and w at 12, it
            // lasts 1 beat.
            auto len = std::min (w - n.start, n.length);
            auto t = n.start - o;

            if (sampleChannel && hasOwnSettings (n))
            {
                // Counts the notes with own settings met so far at this beat, to a ten-thousandth.
                // The third has q = 2, so it starts 0.0006 later and is shortened as much, which
                // keeps its end where it was, down to a least length of 0.001.
                const auto q = startedAt[roundEven (t * 10000.0)]++;
                t += q * 0.0003;
                len = std::max (len - q * 0.0003, 0.001);

                // Sent just before the note, so that the sampler plays it with them.
                const auto at = std::max (t - 0.0001, 0.0);
                // Maps each setting to 0..127. A pan of 0 gives 63.5, which rounds to 64 and is
                // stored as 8192; a fine pitch of 0 gives 64 too.
                for (auto [number, value] : { std::pair<int, double> { 10, (n.pan + 1.0) * 63.5 },
                                              std::pair<int, double> { 72, n.release * 127.0 },
                                              std::pair<int, double> { 74, n.cutoff * 127.0 },
                                              std::pair<int, double> { 71, n.resonance * 127.0 },
                                              std::pair<int, double> { 102, n.finePitch * 0.635 + 64.0 } })
                    events.push_back ({ 0, at, 0.0, number, sevenBitTimes128 (value) });
            }

            events.push_back ({ 1, t, len, n.note, n.velocity });
            // These times are in beats of the Edit, not of the clip, because releaseHangingNotes
            // compares them with the playhead.
            if (sounding != nullptr)
                sounding->push_back ({ n.note, midiChannel, t + p.start, t + p.start + len });
        }
    }

    if (auto* lanes = lanesOf (sequence, channelIndex))
    {
        for (const auto& [id, points] : *lanes)
        {
            const auto type = controllerTypeOfLane (id);
            if (type < 0 || points.empty())
                continue;

            // Every clip starts with a defined value on each controller it
            // uses, also when its placement starts inside the sequence.
            const SessionRecords::ControllerPoint* before = nullptr;
            // Keeps the last match without comparing beats, so it counts on the points being
            // stored in order of beat.
            for (const auto& point : points)
                if (point.beat < o - eps)
                    before = &point;

            // An earlier point sets the starting value. Without one, a lane whose first point
            // comes after the window's start takes its default: lane 7 with a first point at beat
            // 2 and offset 0 starts at 100, stored as 12800. A point right on the start needs no
            // extra event.
            if (before != nullptr)
                events.push_back ({ 0, 0.0, 0.0, type, scaledLaneValue (id, before->value) });
            else if (points.front().beat > o + eps)
                events.push_back ({ 0, 0.0, 0.0, type, scaledLaneValue (id, defaultLaneValue (id).value_or (points.front().value)) });

            for (const auto& point : points)
                if (point.beat >= o - eps && point.beat < w - eps)
                    events.push_back ({ 0, point.beat - o, 0.0, type, scaledLaneValue (id, point.value) });
        }
    }

    return events;
}

// The result is kept in the clip as "tolvaSig" and compared on later rebuilds. Changing the order
// or width of the fields makes every stored clip mismatch. As start and end are in seconds, a
// tempo change that moves the clip changes it too.
juce::String SessionChannelClips::computeClipSignature (const juce::String& sequenceName, double startSeconds, double endSeconds,
                                                        int midiChannel, const std::vector<ClipEvent>& events)
{
    Fnv h;
    h.text (sequenceName);
    h.f64 (startSeconds);
    h.f64 (endSeconds);
    h.i32 (midiChannel);
    for (const auto& e : events)
    {
        h.byte (e.kind);
        h.f64 (e.time);
        h.f64 (e.length);
        h.i32 (e.number);
        h.i32 (e.value);
    }
    return lowercaseHex (h.state);
}

//==============================================================================
std::vector<SessionRecords::Placement> SessionChannelClips::getPlaybackPlacements() const
{
    const auto& model = session.getModel();
    if (session.getPlayback().playMode != PlayMode::pattern)
        return model.placements;

    // Pattern mode plays the current sequence as one made-up placement. Its lane means nothing,
    // which is why callers ask for lane audibility only in song mode.
    SessionRecords::Placement pattern;
    pattern.seq = model.currentSequence;
    pattern.length = model.getSequenceLength (model.currentSequence);
    return { pattern };
}

// A lane's target is stored per sequence, yet the arpeggiator takes one per channel. Once any
// sequence has points on the lane, the first sequence that names a target decides; with no points
// anywhere, only the current sequence's target counts.
juce::String SessionChannelClips::getParameterLaneTarget (int channel, int laneId) const
{
    const auto& model = session.getModel();

    const bool anyPoints = std::any_of (model.sequences.begin(), model.sequences.end(), [&] (const SessionRecords::Sequence& s)
    {
        auto* lanes = lanesOf (s, channel);
        if (lanes == nullptr)
            return false;
        auto lane = lanes->find (laneId);
        return lane != lanes->end() && ! lane->second.empty();
    });

    for (size_t i = 0; i < model.sequences.size(); ++i)
    {
        const auto& targets = model.sequences[i].laneTargets;
        auto ofChannel = targets.find (channel);
        if (ofChannel == targets.end())
            continue;
        auto target = ofChannel->second.find (laneId);
        if (target == ofChannel->second.end() || target->second.isEmpty())
            continue;
        if (anyPoints || (int) i == model.currentSequence)
            return target->second;
    }
    return {};
}

// The pointer leads into the model. A later call that has to grow the same sequence's list after
// channels were added makes it invalid.
std::vector<SessionRecords::Note>* SessionChannelClips::getSequenceNotes (int sequence, int channel)
{
    auto& model = session.editModel();
    if (! juce::isPositiveAndBelow (sequence, (int) model.sequences.size())
        || ! juce::isPositiveAndBelow (channel, (int) model.channels.size()))
        return nullptr;

    auto& notes = model.sequences[(size_t) sequence].notes;
    if (notes.size() < model.channels.size())
        notes.resize (model.channels.size());
    return &notes[(size_t) channel];
}

// Covers the model and tempo data that decide a channel's clips, so that an equal value lets
// rebuildChannelClips stop early. Whatever new data buildClipEvents comes to read must be hashed
// here as well, or edits of it would not be heard.
juce::uint64 SessionChannelClips::computeChannelClipSignature (int channel) const
{
    const auto& model = session.getModel();
    if (! juce::isPositiveAndBelow (channel, (int) model.channels.size()))
        return 0;

    const auto& c = model.channels[(size_t) channel];
    const bool songMode = session.getPlayback().playMode != PlayMode::pattern;
    Fnv h;
    h.byte (c.control ? 1 : 0);
    h.byte (c.instrument ? 1 : 0);
    h.i32 (c.controlChannel);
    h.i32 (c.midiIn);
    h.i32 ((int) session.getPlayback().playMode);

    // Clips are placed in seconds, so any tempo or time signature change must alter the signature.
    const auto& tempo = session.getEdit().tempoSequence;
    for (const auto& t : tempo.getTempos())
    {
        h.f64 (t.startBeat);
        h.f64 (t.bpm);
        h.f32 (t.curve);
    }
    for (const auto& s : tempo.getTimeSigs())
    {
        h.f64 (s.startBeat);
        h.i32 (s.numerator);
        h.i32 (s.denominator);
    }

    for (int lane = SessionRecords::firstParameterLaneId; lane < parameterLaneEnd; ++lane)
    {
        // The zero byte marks the end of each text; without it a target moved from one lane to the
        // next would hash the same.
        h.text (getParameterLaneTarget (channel, lane));
        h.byte (0);
    }

    std::set<int> sequencesMet;
    for (const auto& p : getPlaybackPlacements())
    {
        if (p.muted || (songMode && ! model.isLaneAudible (p.lane))
            || ! juce::isPositiveAndBelow (p.seq, (int) model.sequences.size()))
            continue;

        const auto& s = model.sequences[(size_t) p.seq];
        const auto* notes = notesOf (s, channel);
        // Looser than the rebuild, which wants a note inside the window. The difference can cost a
        // needless rebuild but never hides a needed one.
        if ((notes == nullptr || notes->empty()) && ! hasLanePoints (s, channel))
            continue;

        h.i32 (p.seq);
        h.f64 (p.start);
        h.f64 (p.offset);
        h.f64 (p.length);
        h.text (s.name);
        h.byte (0);

        // The contents of a sequence are hashed at its first placement only; further placements
        // add just their position and name.
        if (! sequencesMet.insert (p.seq).second)
            continue;

        if (notes != nullptr)
        {
            // The count separates the notes from the lane data that follows.
            h.i32 ((int) notes->size());
            for (const auto& n : *notes)
            {
                h.i32 (n.note);
                h.f64 (n.start);
                h.f64 (n.length);
                h.i32 (n.velocity);
                for (auto f : { n.pan, n.finePitch, n.release, n.cutoff, n.resonance })
                    h.f32 (f);
                h.byte (n.muted ? 1 : 0);
            }
        }

        if (auto* lanes = lanesOf (s, channel))
        {
            for (const auto& [id, points] : *lanes)
            {
                h.i32 (id);
                h.i32 ((int) points.size());
                for (const auto& point : points)
                {
                    h.f64 (point.beat);
                    h.i32 (point.value);
                }
            }
        }
    }
    return h.state;
}

//==============================================================================
void SessionChannelClips::updateArpeggiatorLanes (int channel)
{
    auto* arp = dynamic_cast<TolvaArpPlugin*> (channelsPart.getArpPlugin (channel));
    if (arp == nullptr)
        return;

    // Lanes without a target, or with one that resolves to nothing, stay null. The whole array is
    // handed over, so a lane that lost its target is passed on as empty.
    std::array<engine::AutomatableParameter::Ptr, TolvaArpPlugin::numParameterLanes> targets;
    for (int i = 0; i < TolvaArpPlugin::numParameterLanes; ++i)
    {
        const auto text = getParameterLaneTarget (channel, SessionRecords::firstParameterLaneId + i);
        if (text.isNotEmpty())
            targets[(size_t) i] = automationPart.resolveParameterTarget (text);
    }
    arp->setParameterLaneTargets (targets);
}

// Works out the clips the placements need, keeps those on the track whose signature matches,
// refills other clips for the rest, makes new ones when none are left and removes what nobody
// claimed. Keeping clips matters during playback, since unchanged ones are not touched.
void SessionChannelClips::rebuildChannelClips (int channel)
{
    const ActivityLabel activity ("rebuilding a channel's clips");
    auto& model = session.editModel();
    if (! juce::isPositiveAndBelow (channel, (int) model.channels.size()))
        return;

    const auto& c = model.channels[(size_t) channel];
    auto* track = c.track;
    if (track == nullptr)
        return;

    // The arpeggiator turns controllers 110..119 into moves of these parameters:
    // that is how the parameter lanes play.
    updateArpeggiatorLanes (channel);

    // The caches go by the track's id, not the channel index, so they still fit after channels
    // change places.
    const auto key = track->itemID.getRawID();
    const auto signature = computeChannelClipSignature (channel);
    // The clip count catches clips added to or removed from the track by other means. The lane
    // targets were set before this test because the signature holds only their texts, and the same
    // text may by now resolve to another parameter.
    if (auto cached = clipCache.find (key); cached != clipCache.end()
        && cached->second.signature == signature && cached->second.clipCount == track->getNumClips())
        return;

    // What the track holds now; each clip is claimed at most once.
    const auto existing = track->getClips();
    std::vector<bool> claimed ((size_t) existing.size(), false);
    std::multimap<juce::String, int> byName;
    // Holds one clip per signature. Of two identical clips only the first is found here; a second
    // identical placement becomes a request and can take the other clip by name.
    std::map<juce::String, int> bySignature;
    for (int i = 0; i < existing.size(); ++i)
    {
        auto* clip = existing.getObjectPointerUnchecked (i);
        // Clips that are not MIDI enter neither map and are never claimed, so the last step
        // removes them from the track.
        if (! clip->isMidi())
            continue;
        byName.emplace (clip->getName(), i);
        const auto sig = clip->state.getProperty ("tolvaSig").toString();
        if (sig.isNotEmpty())
            bySignature.emplace (sig, i);
    }

    struct Request
    {
        juce::String name, signature;
        double start = 0.0, end = 0.0;
        int midiChannel = 1;
        std::vector<ClipEvent> events;
    };
    std::vector<Request> requests;
    std::vector<SoundingNote> nowSounding;

    const bool songMode = session.getPlayback().playMode != PlayMode::pattern;
    const auto& tempo = tempoPart;
    const auto m = midiChannelOf (c);

    for (const auto& p : getPlaybackPlacements())
    {
        if (p.muted || (songMode && ! model.isLaneAudible (p.lane))
            || ! juce::isPositiveAndBelow (p.seq, (int) model.sequences.size()))
            continue;

        const auto& s = model.sequences[(size_t) p.seq];
        const auto* notes = notesOf (s, channel);
        // Lane points alone are enough for a clip, because controllers can play without notes.
        const bool notesInWindow = notes != nullptr && std::any_of (notes->begin(), notes->end(), [&p] (const SessionRecords::Note& n)
                                       { return n.start >= p.offset - eps && n.start < p.offset + p.length - eps; });
        if (! notesInWindow && ! hasLanePoints (s, channel))
            continue;

        Request r;
        r.name = s.name;
        r.start = tempo.beatsToTime (p.start);
        r.end = tempo.beatsToTime (p.start + p.length);
        r.midiChannel = m;
        // Runs also for clips that end up kept, since their notes must be in the sounding list;
        // otherwise releaseHangingNotes would take them for notes that are gone.
        r.events = buildClipEvents (c, s, channel, p, m, &nowSounding);
        r.signature = computeClipSignature (r.name, r.start, r.end, r.midiChannel, r.events);

        // A clip that already plays exactly this is left as it is.
        if (auto found = bySignature.find (r.signature); found != bySignature.end() && ! claimed[(size_t) found->second])
        {
            // Claiming keeps obtainClip from refilling this clip, and erasing lets it serve one
            // placement only.
            claimed[(size_t) found->second] = true;
            bySignature.erase (found);
            continue;
        }
        // Requests wait until every placement has looked for its match. Served at once, an early
        // one could refill a clip that a later placement would have kept.
        requests.push_back (std::move (r));
    }

    // Shared by all calls of obtainClip. It can move forward only, because a claimed clip is never
    // given back.
    int cursor = 0;
    auto obtainClip = [&] (const Request& r) -> engine::MidiClip*
    {
        engine::Clip* taken = nullptr;

        // Prefers a clip of the same name. Each entry is erased as it is tried, so later requests
        // do not meet it again.
        for (auto [it, end] = byName.equal_range (r.name); it != end && taken == nullptr;)
        {
            const auto pos = it->second;
            it = byName.erase (it);
            if (! claimed[(size_t) pos] && existing.getObjectPointerUnchecked (pos)->isMidi())
                taken = existing.getObjectPointerUnchecked (pos);
        }

        if (taken == nullptr)
        {
            // With no name left to match, any unclaimed MIDI clip will do.
            while (cursor < existing.size() && (claimed[(size_t) cursor] || ! existing.getObjectPointerUnchecked (cursor)->isMidi()))
                ++cursor;
            if (cursor < existing.size())
                taken = existing.getObjectPointerUnchecked (cursor);
        }

        if (taken == nullptr)
        {
            // Made clips are not in the existing list, so they need no claim and the removal below
            // does not see them.
            auto made = track->insertMIDIClip (r.name, { r.start, r.end }, nullptr);
            return made.get();
        }

        claimed[(size_t) existing.indexOf (taken)] = true;
        if (taken->getName() != r.name)
            taken->setName (r.name);
        // The clip offset is 0 because buildClipEvents has already subtracted the placement's
        // offset from the event times.
        taken->setPosition ({ { r.start, r.end }, 0.0 });
        auto* midi = dynamic_cast<engine::MidiClip*> (taken);
        // The old events must go first, or they would play along with the new ones.
        if (midi != nullptr)
            midi->getSequence().clear (nullptr);
        return midi;
    };

    for (const auto& r : requests)
    {
        auto* clip = obtainClip (r);
        if (clip == nullptr)
            continue;

        // Clips are derived from the model, so they are written without an undo manager (the
        // nullptr here and below).
        clip->state.setProperty ("tolvaSig", r.signature, nullptr);
        if (clip->getMidiChannel() != r.midiChannel)
            clip->setMidiChannel (r.midiChannel);

        auto& list = clip->getSequence();
        for (const auto& e : r.events)
        {
            // Kind 1 is a note, with pitch and velocity in number and value; kind 0 is a
            // controller, whose length is unused.
            if (e.kind == 1)
                list.addNote (e.number, e.time, e.length, e.value, 0, nullptr);
            else
                list.addControllerEvent (e.time, e.number, e.value, nullptr);
        }
    }

    // The indexes are those of the copy taken at the start, so removals from the track do not
    // shift them.
    for (int i = existing.size(); --i >= 0;)
        if (! claimed[(size_t) i])
            existing.getObjectPointerUnchecked (i)->removeFromParent();

    // Has to run before the next line, since it reads the previous list from soundingNotes.
    releaseHangingNotes (channel, key, nowSounding);
    soundingNotes[key] = std::move (nowSounding);
    // The count is taken after all insertions and removals, so that the next call can compare it
    // with the track.
    clipCache[key] = { signature, track->getNumClips() };
}

// Finds notes of the previous build that sound at the playhead but are missing from the new one,
// and hands each to the arpeggiator. Their clip no longer holds the end of the note, so it would
// otherwise go on sounding. When stopped, or on a track's first build, there is nothing to do.
void SessionChannelClips::releaseHangingNotes (int channel, juce::uint64 trackKey, const std::vector<SoundingNote>& now)
{
    auto& transport = session.getEdit().getTransport();
    auto old = soundingNotes.find (trackKey);
    if (! transport.isPlaying() || old == soundingNotes.end() || old->second.empty())
        return;

    auto* arp = dynamic_cast<TolvaArpPlugin*> (channelsPart.getArpPlugin (channel));
    if (arp == nullptr)
        return;

    const auto& model = session.getModel();
    const auto beat = tempoPart.timeToBeats (transport.getPosition());
    // The end is taken a millionth of a beat early, so a note about to end by itself is not
    // counted as sounding.
    auto soundsNow = [beat] (const SoundingNote& e) { return e.start <= beat + 1e-6 && beat < e.end - 1e-6; };

    // A MIDI-control channel's notes sound on the instrument it plays.
    TolvaArpPlugin* controlledArp = nullptr;
    if (model.channels[(size_t) channel].control)
        controlledArp = dynamic_cast<TolvaArpPlugin*> (channelsPart.getArpPlugin (model.findControlledChannel (channel)));

    // Two old notes of the same pitch and MIDI channel may overlap; the pair is handed over once.
    std::set<std::pair<int, int>> queued;
    for (const auto& e : old->second)
    {
        const std::pair<int, int> pair { e.midiChannel, e.pitch };
        if (! soundsNow (e) || queued.count (pair) > 0)
            continue;

        // A new note of the same pitch and channel under the playhead counts as the old one going
        // on, as when a note from 4 to 6 is stretched to 8 with the playhead at 5.
        const bool stillSounds = std::any_of (now.begin(), now.end(), [&] (const SoundingNote& n)
                                              { return n.pitch == e.pitch && n.midiChannel == e.midiChannel && soundsNow (n); });
        if (stillSounds)
            continue;

        arp->recordClipNote (e.midiChannel, e.pitch);
        if (controlledArp != nullptr)
            controlledArp->recordClipNote (e.midiChannel, e.pitch);
        queued.insert (pair);
    }
}
