#pragma once

#include "engine/util/MidiMessageArray.h"

#include <array>

namespace builtin
{

/** Audio thread: empties `from` into `to` by moving each message (a copied SysEx
    would allocate). `to` keeps its own storage, so a reserved array never grows:
    what finds it full is dropped and counted. Swapping the two arrays' storage
    instead would leave each with the other's room, which may be smaller than the
    count it was reserved for. */
void moveMessages (engine::MidiMessageArray& from, engine::MidiMessageArray& to) noexcept;

/** The arpeggio of a Sequencer channel: replaces the notes held in a block's MIDI
    by single notes stepped on a beat grid.

    Held notes keep their arrival order; each step picks one of the held notes
    (raised by whole octaves over the range) by the mode, plays it on the channel
    of the last note-on and ends it a gate's length later. The first note of a
    chord plays a step at once; later steps fall on the grid, except a grid point
    less than half a step after a step already played (a chord that starts on the
    grid sounds once).

    Plain data and one process call, no JUCE processor and no Edit: the plug-in
    works out where the block lies in beats and hands it over. Everything here
    runs on the audio thread once prepared and never allocates: the held notes and
    the candidates are fixed arrays, and the block's result is built in a list
    sized at prepare and moved back into the block. */
class Arpeggiator
{
public:
    enum Mode { off = 0, up = 1, down = 2, upAndDown = 3, random = 4, asPlayed = 5 };

    struct Settings
    {
        int mode = off;
        int rateIndex = 3;      // see rateBeats; clamped to 0..5
        int octaves = 1;        // clamped to 1..4
        float gate = 0.5f;      // fraction of a step, clamped to 0.05..1
    };

    /** Where a block lies: its first and last beat (end excluded) and its length.
        A message's beat is (midiOffset + its time stamp) x beatsPerSecond + startBeat. */
    struct Block
    {
        double startBeat = 0.0, endBeat = 0.0;
        double seconds = 0.0;
        double midiOffset = 0.0;
        /** When known (above 0), the notes made are put on whole samples, so that a
            note that ends where the next begins ends first, on that sample. */
        double sampleRate = 0.0;
        double beatsPerSecond() const noexcept;
    };

    /** Step length in beats: 1 for a negative index, else 1, 1/2, 1/3, 1/4, 1/6, 1/8
        for 0..5 and 1/8 above. */
    static double rateBeats (int index) noexcept;

    static constexpr int maxHeldNotes = 256;

    /** Message thread, before processing: room for the block's result (the most
        messages a block may carry, plus the notes it adds). */
    void prepare (int maxMessagesPerBlock);

    /** Forgets the held notes and the sounding note without sending anything. */
    void reset() noexcept;

    /** Audio thread. Mode off ends a sounding arpeggio note at the block's start and
        leaves the rest of the block as it is; any other mode replaces the block's
        note-ons and note-offs by the arpeggio. The block's all-notes-off flag clears
        the held and sounding notes (the engine has already silenced them) before
        the block's own notes are taken. */
    void process (engine::MidiMessageArray&, const Block&, const Settings&) noexcept;

    /** Forgets when the last step sounded (after a jump backwards in time), so the
        next grid point plays whatever lies near it. Audio thread. */
    void forgetLastStep() noexcept                  { lastStepBeat = -1.0; }
    double getLastStepBeat() const noexcept         { return lastStepBeat; }

    int getNumHeldNotes() const noexcept            { return numHeld; }
    int getSoundingNote() const noexcept            { return soundingNote; }

private:
    struct Held
    {
        int note = 0, velocity = 0, arrival = 0;
    };

    std::array<Held, maxHeldNotes> held {};
    int numHeld = 0;
    int arrivals = 0;           // +1 per note-on, never reset

    int soundingNote = -1, soundingChannel = 1;
    int lastNoteOnChannel = 1;
    int lastSource = 0;
    int stepCounter = 0;
    double noteOffBeat = -1.0;
    double lastStepBeat = -1.0;

    std::array<int, maxHeldNotes * 4> candidates {};
    juce::Random randomSteps;      // seeded randomly at construction

    engine::MidiMessageArray output;

    void clearHeld() noexcept                       { numHeld = 0; }
    void removeHeld (int note) noexcept;
    double timeStampFor (double beat, const Block&) const noexcept;
    void endSoundingNote (double timeStamp) noexcept;
    void playStep (double beat, const Block&, const Settings&) noexcept;
    void add (const juce::MidiMessage&, double timeStamp) noexcept;
    void addMoved (engine::MidiMessageArray::MidiMessageWithSource&&) noexcept;
    void sortOutput() noexcept;
};

} // namespace builtin
