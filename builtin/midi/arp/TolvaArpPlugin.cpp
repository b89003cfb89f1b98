/*
 * Runs a channel's MIDI block through a chain of filters on the audio thread: queued note-offs go
 * in, linked controllers come out, lane controllers become parameter moves, and the arpeggiator
 * gets what is left. The filters share one scratch list, moving messages into it and back instead
 * of removing them from the block. The message thread reaches this work through a queue of
 * note-offs, an atomic pointer to a set of lane targets and the stored settings.
 */
#include "builtin/midi/arp/TolvaArpPlugin.h"

#include <algorithm>
#include <cmath>
#include <limits>

const char* TolvaArpPlugin::xmlTypeName = "tolvaArp";

namespace
{
const juce::Identifier arpModeID ("arpMode"), arpRateID ("arpRate"), arpOctavesID ("arpOctaves"), arpGateID ("arpGate");

// A block of 2048 messages plus a full queue of 512 note-offs makes 2560, so a whole backlog fits
// into one block.
constexpr int messagesPerBlock = 2048 + TolvaArpPlugin::maxPendingNoteOffs;

/** Stable, note-offs before note-ons at equal times, in place: std::stable_sort may
    take a scratch buffer from the heap. */
void sortNoteOffsFirst (engine::MidiMessageArray& midi) noexcept
{
    auto before = [] (const juce::MidiMessage& a, const juce::MidiMessage& b)
    {
        if (a.getTimeStamp() != b.getTimeStamp())
            return a.getTimeStamp() < b.getTimeStamp();

        // JUCE's isNoteOff also accepts a note-on of velocity 0, so that goes ahead of a real
        // note-on too. An off at 0.0 appended behind an on at 0.0 changes places with it; left
        // behind, it would cut the new note at once.
        return a.isNoteOff() && b.isNoteOn();
    };

    auto* m = midi.messages.begin();

    // An insertion sort stops at the first neighbour that compares equal, which keeps ties in
    // order. A block that is nearly sorted costs little more than one comparison per message.
    for (int i = 1; i < midi.size(); ++i)
        for (int j = i; j > 0 && before (m[j], m[j - 1]); --j)
            std::swap (m[j], m[j - 1]);
}

/** Audio thread: moves a message over without copying (a copied SysEx would
    allocate); a full list drops it and counts it. */
void moveInto (engine::MidiMessageArray& list, engine::MidiMessageArray::MidiMessageWithSource& m) noexcept
{
    if (list.hasRoom())
        list.messages.add (std::move (m));
    else
        engine::MidiMessageArray::noteDropped();
}

bool approximatelyEqual (float a, float b) noexcept
{
    auto diff = std::abs (a - b);
    // The tolerance grows with the larger value, about 0.00000012 near 1. The first test covers
    // values at or next to zero, where the relative tolerance shrinks to nothing.
    return diff <= std::numeric_limits<float>::min()
        || diff <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}
} // namespace

//==============================================================================
TolvaArpPlugin::TolvaArpPlugin (const engine::PluginCreationInfo& info) : builtin::BuiltInPlugin (info)
{
    // The defaults give no arpeggio and, once a mode is chosen, steps of a quarter beat (rate
    // index 3), no added octaves and notes half a step long.
    addStateValue (mode, arpModeID, 0);
    addStateValue (rate, arpRateID, 3);
    addStateValue (octaves, arpOctavesID, 1);
    addStateValue (gate, arpGateID, 0.5f);

    // Both lists get their full size here and not in initialise, so their storage is ready before
    // the first block.
    arpeggiator.prepare (messagesPerBlock);
    scratch.reserve (messagesPerBlock);
}

TolvaArpPlugin::~TolvaArpPlugin()
{
    // Nothing processes the plug-in any more.
    std::unique_ptr<LaneTargets> untaken (newLanes.exchange (nullptr));
    retiredLanes.freeRetired();
}

void TolvaArpPlugin::setMode (int v)        { mode.set (v); }
void TolvaArpPlugin::setRate (int v)        { rate.set (v); }

void TolvaArpPlugin::restoreExtras (const juce::ValueTree& tree)
{
    restoreOrDefault (mode, tree);
    restoreOrDefault (rate, tree);
    restoreOrDefault (octaves, tree);
    restoreOrDefault (gate, tree);
}

//==============================================================================
void TolvaArpPlugin::recordClipNote (int midiChannel, int note)
{
    // A full queue drops the pair.
    pendingNoteOffs.push (NoteOff { std::clamp (midiChannel, 1, 16), std::clamp (note, 0, 127) });
}

bool TolvaArpPlugin::LaneTargets::any() const noexcept
{
    return std::any_of (params.begin(), params.end(), [] (auto& p) { return p != nullptr; });
}

void TolvaArpPlugin::setParameterLaneTargets (const std::array<engine::AutomatableParameter::Ptr, numParameterLanes>& targets)
{
    auto made = std::make_unique<LaneTargets>();
    made->params = targets;

    // A set the audio thread never took is still ours to free.
    std::unique_ptr<LaneTargets> untaken (newLanes.exchange (made.release()));
    // Frees the sets the audio thread has replaced so far, which also gives its bin room to take
    // further ones.
    retiredLanes.freeRetired();
}

bool TolvaArpPlugin::isLinkedController (const juce::MidiMessage& m) noexcept
{
    if (m.isController())
        return builtin::LinkedControllers::global().isLinked (m.getChannel(), m.getControllerNumber());

    if (m.isPitchWheel())
        return builtin::LinkedControllers::global().isLinked (m.getChannel(), builtin::LinkedControllers::pitchWheel);

    return false;
}

//==============================================================================
void TolvaArpPlugin::initialise (const engine::PluginInitialisationInfo&)
{
    reset();
}

void TolvaArpPlugin::reset()
{
    // The free clock, the lane values and the queued note-offs are left alone: a reset forgets
    // notes and steps, not where the lanes stand.
    arpeggiator.reset();
    lastStepBeat = -1.0;
}

void TolvaArpPlugin::sendPendingNoteOffs (engine::MidiMessageArray& midi) noexcept
{
    NoteOff off;

    if (! pendingNoteOffs.pop (off))
        return;

    // The added note-offs borrow the source of the block's first message, read before the messages
    // are moved away.
    const int source = midi.isEmpty() ? 0 : midi[0].mpeSourceID;
    scratch.messages.clearQuick();

    for (auto& m : midi)
        moveInto (scratch, m);

    do
    {
        scratch.addMidiMessage (juce::MidiMessage::noteOff (off.channel, off.note, (juce::uint8) 0), 0.0, source);
    }
    while (pendingNoteOffs.pop (off));

    sortNoteOffsFirst (scratch);
    builtin::moveMessages (scratch, midi);
}

void TolvaArpPlugin::removeLinkedControllers (engine::MidiMessageArray& midi) noexcept
{
    bool any = false;

    // A first pass looks without touching anything, so a block with no linked message is neither
    // moved out nor back.
    for (auto& m : midi)
        any = any || isLinkedController (m);

    if (! any)
        return;

    // Filtered into the scratch list and moved back: juce::Array::remove may
    // shrink (reallocate) its storage.
    scratch.messages.clearQuick();

    for (auto& m : midi)
        if (! isLinkedController (m))
            moveInto (scratch, m);

    builtin::moveMessages (scratch, midi);
}

void TolvaArpPlugin::takeNewLanes() noexcept
{
    // With the bin full (the message thread far behind) the new set waits a block.
    if (newLanes.load (std::memory_order_relaxed) == nullptr || ! retiredLanes.hasRoom())
        return;

    // The load above is a cheap peek for the usual block with nothing new. The exchange takes
    // ownership; if the message thread published again in between, this simply gets the newer set.
    std::unique_ptr<LaneTargets> taken (newLanes.exchange (nullptr, std::memory_order_acq_rel));

    if (taken == nullptr)
        return;

    std::swap (taken, lanes);

    if (! retiredLanes.retire (taken))
        taken.release();    // cannot happen: room was checked, and only this thread retires

    // -1 means no value yet: a new parameter is not moved until its lane's first controller
    // arrives, and it never inherits the value of the one it replaced.
    laneTarget.fill (-1.0f);
    laneCurrent.fill (-1.0f);
}

void TolvaArpPlugin::applyParameterLanes (engine::MidiMessageArray& midi, int numSamples, bool isPlaying) noexcept
{
    takeNewLanes();

    if (lanes == nullptr || ! lanes->any())
        return;

    auto& params = lanes->params;

    auto laneOf = [&params] (const juce::MidiMessage& m)
    {
        if (! m.isController())
            return -1;

        // Controller 110 is lane 0 and 119 is lane 9. A controller whose lane has no parameter
        // gives -1 and stays in the block for the instrument.
        auto lane = m.getControllerNumber() - firstLaneController;
        return lane >= 0 && lane < numParameterLanes && params[(size_t) lane] != nullptr ? lane : -1;
    };

    // In block order, so of several values for one lane in a block the latest is
    // where the lane ends up (the lane's last point may be in the same block as
    // the one before it).
    bool any = false;

    for (auto& m : midi)
    {
        if (auto lane = laneOf (m); lane >= 0)
        {
            auto& target = laneTarget[(size_t) lane];
            auto& current = laneCurrent[(size_t) lane];
            target = (float) m.getControllerValue() / 127.0f;

            // The first value of a lane, and any value while stopped, is taken at once; gliding is
            // for changes during playback.
            if (current < 0.0f || ! isPlaying)
                current = target;

            any = true;
        }
    }

    if (any)
    {
        scratch.messages.clearQuick();

        for (auto& m : midi)
            if (laneOf (m) < 0)
                moveInto (scratch, m);

        builtin::moveMessages (scratch, midi);
    }

    // The share of the remaining distance covered in this block, the whole of it from 30 ms up.
    // With 480 samples at 48 kHz (10 ms) it is a third, so a move from 0 to 1 passes 0.333, 0.556
    // and 0.704.
    const float u = (float) std::clamp ((double) numSamples * 1000.0 / std::max (getSampleRate(), 1.0) / 30.0, 0.0, 1.0);

    for (int i = 0; i < numParameterLanes; ++i)
    {
        auto* param = params[(size_t) i].get();
        auto target = laneTarget[(size_t) i];

        if (param == nullptr || target < 0.0f)
            continue;

        auto& current = laneCurrent[(size_t) i];
        auto before = current;
        // The last 0.0005 is jumped, since a share of the remaining distance alone would approach
        // the target without arriving.
        current = std::abs (target - current) < 0.0005f ? target : current + (target - current) * u;

        if (current == before && current != target)
            continue;

        // A lane that has arrived is still compared in each block, so a parameter moved by
        // something else is brought back to the lane's value. An equal value sends no
        // notification.
        if (! approximatelyEqual (param->getCurrentNormalisedValue(), current))
            param->setNormalisedParameter (current, juce::sendNotificationAsync);
    }
}

builtin::Arpeggiator::Block TolvaArpPlugin::timeBlock (const engine::PluginRenderContext& rc, int numSamples) noexcept
{
    const auto& tempo = rc.position.tempoMap != nullptr ? *rc.position.tempoMap : defaultTempo;
    builtin::Arpeggiator::Block block;
    block.seconds = numSamples / std::max (getSampleRate(), 1.0);
    block.midiOffset = rc.midiBufferOffset;
    block.sampleRate = getSampleRate();

    if (rc.isPlaying)
    {
        block.startBeat = tempo.toBeats (rc.editTime.getStart());
        block.endBeat = tempo.toBeats (rc.editTime.getEnd());
    }
    else
    {
        // Each stopped block starts where the previous one ended, so the grid has no gaps: at 120
        // bpm a block of 10 ms advances the clock by 0.02 beats.
        block.startBeat = freeClockBeat;
        block.endBeat = freeClockBeat + tempo.getBpmAtBeat (0.0) * block.seconds / 60.0;
        freeClockBeat = block.endBeat;
    }

    // Time went back (a jump while playing, or from the playing clock to the free
    // one when the transport stops): the last step no longer guards the grid.
    auto last = arpeggiator.getLastStepBeat();

    // The margin of a millionth of a beat keeps rounding in the beat conversion from passing for a
    // jump.
    if (last >= 0.0 && block.startBeat < last - 0.000001)
        arpeggiator.forgetLastStep();

    return block;
}

void TolvaArpPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    auto* midi = rc.bufferForMidiMessages;
    const int n = rc.getNumSamples();

    if (midi == nullptr || n <= 0)
        return;

    // Note-offs go in first so that the arpeggiator sees them as well and lets go of those notes.
    // Linked controllers leave before the lanes are read, so a linked one numbered 110 to 119
    // moves no lane.
    sendPendingNoteOffs (*midi);
    removeLinkedControllers (*midi);
    applyParameterLanes (*midi, n, rc.isPlaying);

    builtin::Arpeggiator::Settings settings;
    settings.mode = mode.get();
    settings.rateIndex = rate.get();
    settings.octaves = octaves.get();
    settings.gate = gate.get();

    if (settings.mode == builtin::Arpeggiator::off)
    {
        // The call is still needed with the mode off, to end an arpeggio note that sounds from an
        // earlier block. That happens at the block's start, so no beats are worked out and the
        // free clock stands still.
        arpeggiator.process (*midi, {}, settings);
        return;
    }

    arpeggiator.process (*midi, timeBlock (rc, n), settings);
    lastStepBeat = arpeggiator.getLastStepBeat();
}
