// The arpeggio on its own: blocks laid on a steady beat, notes put in at chosen
// samples, and what comes out read back as notes on samples.

#include "ArpTestSupport.h"
#include "builtin/midi/arp/Arpeggiator.h"
#include "tests/support/AudioThreadGuard.h"

#include <gtest/gtest.h>
#include <map>

using builtin::Arpeggiator;
using namespace arptest;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 64;

struct Input
{
    juce::int64 sample;
    juce::MidiMessage message;
};

/** Plays blocks at a steady tempo (beat 0 at sample 0) through an arpeggiator. */
struct Steady
{
    explicit Steady (Arpeggiator::Settings s, double beatsPerMinute = 120.0) : settings (s), bpm (beatsPerMinute)
    {
        arp.prepare (2048);
    }

    void noteOn (juce::int64 sample, int note, int velocity = 100, int channel = 1)
    {
        inputs.push_back ({ sample, juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity) });
    }

    void noteOff (juce::int64 sample, int note, int channel = 1)
    {
        inputs.push_back ({ sample, juce::MidiMessage::noteOff (channel, note) });
    }

    std::vector<NoteEvent> run (juce::int64 numSamples)
    {
        std::vector<NoteEvent> out;
        engine::MidiMessageArray midi;
        midi.reserve (2048);

        for (juce::int64 start = 0; start + blockSize <= numSamples; start += blockSize)
        {
            midi.clear();

            for (auto& in : inputs)
                if (in.sample >= start && in.sample < start + blockSize)
                    midi.addMidiMessage (in.message, (double) (in.sample - start) / rate, 1);

            Arpeggiator::Block block;
            block.startBeat = (double) start / rate * bpm / 60.0;
            block.endBeat = (double) (start + blockSize) / rate * bpm / 60.0;
            block.seconds = blockSize / rate;
            block.sampleRate = rate;

            {
                audiothreadguard::AudioThreadScope audioThread;
                arp.process (midi, block, settings);
            }

            collect (midi, start, rate, out);
        }

        return out;
    }

    Arpeggiator arp;
    Arpeggiator::Settings settings;
    double bpm;
    std::vector<Input> inputs;
};

Arpeggiator::Settings with (int mode, int rateIndex = 3, int octaves = 1, float gate = 0.5f)
{
    Arpeggiator::Settings s;
    s.mode = mode;
    s.rateIndex = rateIndex;
    s.octaves = octaves;
    s.gate = gate;
    return s;
}

constexpr int C = 60, E = 64, G = 67;
} // namespace

TEST (Arpeggiator, RateBeatsFollowsTheIndexAndLimitsIt)
{
    const std::map<int, double> cases { { -3, 1.0 }, { 0, 1.0 }, { 1, 0.5 }, { 2, 1.0 / 3.0 }, { 3, 0.25 },
                                        { 4, 1.0 / 6.0 }, { 5, 0.125 }, { 9, 0.125 } };

    for (auto [index, beats] : cases)
        EXPECT_DOUBLE_EQ (Arpeggiator::rateBeats (index), beats) << "index " << index;
}

// C-E-G held from beat 0 at 120 BPM, C first: a step every quarter beat (6000
// samples at 48 kHz), each half a step long; the first step knows only C.
TEST (Arpeggiator, UpStepsAQuarterBeatApartWithHalfStepNotes)
{
    Steady s (with (Arpeggiator::up));
    s.noteOn (0, C);
    s.noteOn (0, E);
    s.noteOn (0, G);

    auto out = s.run (6 * 6000);
    EXPECT_EQ (onNotes (out), (std::vector<int> { C, E, G, C, E, G }));

    std::vector<juce::int64> expectedStarts, expectedLengths;
    for (int i = 0; i < 6; ++i)
    {
        expectedStarts.push_back (i * 6000);
        expectedLengths.push_back (3000);
    }

    EXPECT_EQ (onSamples (out), expectedStarts);
    EXPECT_EQ (noteLengths (out), expectedLengths);
}

// Each mode over the same chord (C first, then E and G in the same block), and as
// played with G, C, E arriving in that order.
TEST (Arpeggiator, EachModePicksItsNotes)
{
    struct Case
    {
        const char* name;
        int mode, octaves;
        std::vector<int> arrivals;
        std::vector<int> expected;
    };

    const std::vector<Case> cases {
        { "up", Arpeggiator::up, 1, { C, E, G }, { C, E, G, C, E, G, C, E } },
        { "up over two octaves", Arpeggiator::up, 2, { C, E, G }, { C, E, G, C + 12, E + 12, G + 12, C, E } },
        { "up, G first", Arpeggiator::up, 1, { G, C, E }, { G, E, G, C, E, G, C, E } },
        { "down", Arpeggiator::down, 1, { C, E, G }, { C, E, C, G, E, C, G, E } },
        { "up and down", Arpeggiator::upAndDown, 1, { C, E, G }, { C, C, E, G, E, C, E, G } },
        { "as played", Arpeggiator::asPlayed, 1, { G, C, E }, { G, C, E, G, C, E, G, C } },
        { "octaves above 4 count as 4", Arpeggiator::up, 9, { C }, { C, C + 12, C + 24, C + 36, C, C + 12, C + 24, C + 36 } },
        { "octaves of 0 count as 1", Arpeggiator::up, 0, { C }, { C, C, C, C, C, C, C, C } },
    };

    for (auto& c : cases)
    {
        Steady s (with (c.mode, 3, c.octaves));

        for (auto note : c.arrivals)
            s.noteOn (0, note);

        EXPECT_EQ (onNotes (s.run (8 * 6000)), c.expected) << c.name;
    }
}

TEST (Arpeggiator, UpAndDownWithOneNotePlaysItEveryStep)
{
    Steady s (with (Arpeggiator::upAndDown));
    s.noteOn (100, E);
    EXPECT_EQ (onNotes (s.run (5 * 6000)), (std::vector<int> (5, E)));
}

TEST (Arpeggiator, RandomPlaysOnlyHeldNotesAndReachesEachOfThem)
{
    Steady s (with (Arpeggiator::random, 5));
    s.noteOn (0, C);
    s.noteOn (0, E);
    s.noteOn (0, G);

    auto notes = onNotes (s.run (200 * 3000));
    ASSERT_EQ (notes.size(), 200u);
    std::map<int, int> counts;

    for (auto n : notes)
        ++counts[n];

    EXPECT_EQ (counts.size(), 3u);
    for (auto note : { C, E, G })
        EXPECT_GT (counts[note], 30) << note;
}

// A chord that starts on a grid point sounds once there, and one that starts
// between grid points plays at once and again on the grid.
TEST (Arpeggiator, AStepNearTheGridIsNotPlayedTwice)
{
    Steady onGrid (with (Arpeggiator::up));
    onGrid.noteOn (12000, C);
    EXPECT_EQ (onSamples (onGrid.run (4 * 6000)), (std::vector<juce::int64> { 12000, 18000 }));

    Steady justBefore (with (Arpeggiator::up));
    justBefore.noteOn (11000, C);        // less than half a step before the grid point at 12000
    EXPECT_EQ (onSamples (justBefore.run (4 * 6000)), (std::vector<juce::int64> { 11000, 18000 }));

    Steady wellBefore (with (Arpeggiator::up));
    wellBefore.noteOn (8000, C);         // more than half a step before it
    EXPECT_EQ (onSamples (wellBefore.run (4 * 6000)), (std::vector<juce::int64> { 8000, 12000, 18000 }));
}

// arpGate 0 plays as 0.05 of a step, arpRate 9 as an eighth of a beat.
TEST (Arpeggiator, GateAndRateAreUsedWithinTheirLimits)
{
    struct Case { int rateIndex; float gate; juce::int64 step, length; };
    const std::vector<Case> cases {
        { 3, 0.0f, 6000, 300 },
        { 9, 0.5f, 3000, 1500 },
        { 0, 1.0f, 24000, 24000 },
        { 2, 2.0f, 8000, 8000 },
    };

    for (auto& c : cases)
    {
        Steady s (with (Arpeggiator::up, c.rateIndex, 1, c.gate));
        s.noteOn (0, C);
        auto out = s.run (3 * c.step + 10);
        auto starts = onSamples (out);
        auto lengths = noteLengths (out);
        ASSERT_GE (starts.size(), 3u) << "rate " << c.rateIndex;
        EXPECT_EQ (starts[1] - starts[0], c.step) << "rate " << c.rateIndex;
        EXPECT_EQ (lengths[0], c.length) << "rate " << c.rateIndex << " gate " << c.gate;
    }
}

// With a gate of a whole step a repeated note ends on the sample the next one
// starts, and ends first there: no step is cut to nothing, whatever the rounding of
// beats to samples (at 90 BPM a sixth of a beat is 5333 1/3 samples).
TEST (Arpeggiator, AFullGateEndsEachNoteBeforeTheNextOnItsSample)
{
    for (int rateIndex : { 2, 4, 5 })
    {
        Steady s (with (Arpeggiator::up, rateIndex, 1, 1.0f), 90.0);
        s.noteOn (0, C);
        auto out = s.run (48000 * 8);
        auto starts = onSamples (out);
        auto lengths = noteLengths (out);
        ASSERT_GT (starts.size(), 20u);

        for (size_t i = 0; i + 1 < starts.size(); ++i)
            ASSERT_EQ (lengths[i], starts[i + 1] - starts[i]) << "rate " << rateIndex << ", step " << i;
    }
}

// The last note-off ends the sounding note at its own sample; other messages pass.
TEST (Arpeggiator, ReleasingTheChordEndsTheNoteAndOtherMessagesPass)
{
    Steady s (with (Arpeggiator::up, 3, 1, 1.0f));
    s.noteOn (0, C, 90, 3);
    s.noteOn (0, E, 70, 3);
    s.noteOff (7000, C, 3);
    s.noteOff (9000, E, 3);
    s.inputs.push_back ({ 500, juce::MidiMessage::controllerEvent (3, 7, 99) });

    auto out = s.run (4 * 6000);
    EXPECT_EQ (onNotes (out), (std::vector<int> { C, E }));
    EXPECT_EQ (out.back().sample, 9000);
    EXPECT_FALSE (out.back().on);

    for (auto& e : out)
        EXPECT_EQ (e.channel, 3);

    // Each step has the velocity its note was played with.
    std::vector<int> velocities;
    for (auto& e : out)
        if (e.on)
            velocities.push_back (e.velocity);
    EXPECT_EQ (velocities, (std::vector<int> { 90, 70 }));
}

TEST (Arpeggiator, OffEndsASoundingNoteAndThenPassesEverything)
{
    Arpeggiator arp;
    arp.prepare (64);
    engine::MidiMessageArray midi;
    Arpeggiator::Block block { 0.0, 0.0625, 64 / rate, 0.0 };
    block.endBeat = 64 / rate * 2.0;

    midi.addMidiMessage (juce::MidiMessage::noteOn (2, C, (juce::uint8) 100), 0.0, 1);
    arp.process (midi, block, with (Arpeggiator::up, 3, 1, 1.0f));
    ASSERT_EQ (arp.getSoundingNote(), C);

    midi.clear();
    midi.addMidiMessage (juce::MidiMessage::noteOn (1, E, (juce::uint8) 100), 0.0005, 1);
    block.startBeat = block.endBeat;
    block.endBeat *= 2.0;
    arp.process (midi, block, with (Arpeggiator::off));

    ASSERT_EQ (midi.size(), 2);
    EXPECT_TRUE (midi[0].isNoteOff());
    EXPECT_EQ (midi[0].getNoteNumber(), C);
    EXPECT_EQ (midi[0].getChannel(), 2);
    EXPECT_EQ (midi[0].getTimeStamp(), 0.0);
    EXPECT_TRUE (midi[1].isNoteOn());
    EXPECT_EQ (midi[1].getNoteNumber(), E);
    EXPECT_EQ (arp.getNumHeldNotes(), 0);
}

// All-notes-off (as a message) forgets the held notes; the block's flag also drops
// the sounding note, which the engine has silenced already.
TEST (Arpeggiator, AllNotesOffForgetsTheChord)
{
    Steady s (with (Arpeggiator::up));
    s.noteOn (0, C);
    s.inputs.push_back ({ 7000, juce::MidiMessage::allNotesOff (1) });
    auto out = s.run (5 * 6000);
    EXPECT_EQ (onNotes (out), (std::vector<int> { C, C }));

    Arpeggiator arp;
    arp.prepare (64);
    engine::MidiMessageArray midi;
    midi.addMidiMessage (juce::MidiMessage::noteOn (1, C, (juce::uint8) 100), 0.0, 1);
    Arpeggiator::Block block { 0.0, 64 / rate * 2.0, 64 / rate, 0.0 };
    arp.process (midi, block, with (Arpeggiator::up, 3, 1, 1.0f));
    midi.clear();
    midi.isAllNotesOff = true;
    arp.process (midi, block, with (Arpeggiator::up));
    EXPECT_EQ (arp.getNumHeldNotes(), 0);
    EXPECT_EQ (arp.getSoundingNote(), -1);
}

// The result list keeps the room it was given at prepare whatever arrays the blocks
// come in: a busy block after one in a small array is handled without the heap.
TEST (Arpeggiator, KeepsItsOwnRoomWhateverArraysTheBlocksComeIn)
{
    Arpeggiator arp;
    arp.prepare (2048);
    Arpeggiator::Block block { 0.0, 64 / rate * 2.0, 64 / rate, 0.0 };

    engine::MidiMessageArray small;     // as it comes, room for 256
    small.addMidiMessage (juce::MidiMessage::noteOn (1, C, (juce::uint8) 100), 0.0, 1);
    arp.process (small, block, with (Arpeggiator::up));

    engine::MidiMessageArray busy;
    busy.reserve (2048);
    for (int i = 0; i < 1500; ++i)
        busy.addMidiMessage (juce::MidiMessage::controllerEvent (1, 1, i % 128), 0.0, 1);

    block.startBeat = block.endBeat;
    block.endBeat *= 2.0;

    {
        audiothreadguard::AudioThreadScope audioThread;
        arp.process (busy, block, with (Arpeggiator::up));
    }

    EXPECT_EQ (busy.size(), 1500);
}
