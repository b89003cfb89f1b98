#pragma once

// The guitars instrument's sound and playing: 48 note slots that each play one
// zone of the current guitar with its own pitch (and glide), gain, muting
// low-pass and decay, envelope and stereo place by string; and the playing
// model in front of them, which turns MIDI into guitar playing: the string and
// fret of every note (an exhaustive search over the strings, near the fretting
// hand), chords struck together, strums spread over the strings, power chords,
// hammer-ons and slides from the note still held, key switches for the
// articulation, the sustain pedal and the controllers.
//
// Audio thread, except prepare and reset (called while nothing renders). Nothing
// here locks or allocates while rendering: the slots are a fixed array, the
// queues are reserved by prepare, and a block is rendered in stretches of at
// most 32 samples between events.

#include "builtin/common/NoteQueue.h"
#include "builtin/instruments/guitars/GuitarEffects.h"
#include "builtin/instruments/guitars/GuitarIndex.h"
#include "builtin/instruments/guitars/GuitarParameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace builtin::guitars
{

/** What the audio thread publishes for the editor and the tests. */
struct GuitarReadings
{
    static constexpr int logSize = 128;

    std::array<std::atomic<float>, 2> outputPeak {};
    std::array<std::atomic<int>, 6> stringFret { { { -1 }, { -1 }, { -1 }, { -1 }, { -1 }, { -1 } } };
    std::array<std::atomic<float>, 6> stringLevel {};
    std::atomic<int> articulation { 0 };       // 0 Sustain, 1 Palm mute, 2 Dead notes
    std::atomic<int> handPosition { 3 };
    std::array<std::atomic<std::uint64_t>, logSize> noteLog {};
    std::atomic<int> noteLogCount { 0 };
    LitNotes litNotes;

    struct NoteLogEntry { juce::int64 time = 0; int string = -1, note = 0, kind = 0; };

    /** Entry k (modulo the log's size) of the log of started notes. */
    NoteLogEntry getRecentNote (int k) const noexcept
    {
        const auto w = noteLog[(size_t) (((unsigned) k) % (unsigned) logSize)].load();
        return { (juce::int64) (w >> 20), (int) ((w >> 12) & 255) - 1, (int) ((w >> 4) & 127), (int) (w & 15) };
    }

    /** Audio thread. */
    void log (juce::int64 clock, int string, int pitch, int kind) noexcept
    {
        const auto w = (((((std::uint64_t) clock << 8) | (std::uint64_t) (string + 1)) << 12)
                        | (std::uint64_t) ((pitch & 127) << 4) | (std::uint64_t) (kind & 15));
        const auto k = noteLogCount.load();
        noteLog[(size_t) (k % logSize)].exchange (w);
        noteLogCount.exchange (k + 1);
    }
};

/** One MIDI event of a block at its sample position. */
struct GuitarEvent
{
    int sample = 0;
    juce::MidiMessage message;
};

class GuitarCore
{
public:
    static constexpr int numSlots = 48;
    static constexpr int maxStretch = 32;

    enum NoteKind { plain, hammerOn, slide, deadNote, chuck, bodyKnock, releaseNoise };
    enum SlotState { idle, playing, releasing };

    struct NoteSlot
    {
        int state = idle;
        const PlayableGuitar* guitar = nullptr;
        const GuitarsLibrary::Zone* zone = nullptr;
        int key = -1, pitch = 0, string = -1, velocity = 100, kind = plain;
        bool heldDown = false, pedalHeld = false, specialSample = false;
        double position = 0.0, increment = 1.0;
        float pitchOffset = 0.0f, glideTarget = 0.0f, glideStep = 0.0f;
        int glideRemaining = 0;
        float gain = 1.0f, envelope = 1.0f, releaseStep = 0.0f, fadeIn = 1.0f, fadeInStep = 0.0f;
        float muteAmount = 0.0f, lowpass1 = 0.0f, lowpass2 = 0.0f, lowpassCoefficient = 1.0f, decay = 1.0f;
        float panLeft = 0.70710678f, panRight = 0.70710678f, peak = 0.0f;
        int releaseTimer = -1;
        juce::int64 age = 0;
        std::uint64_t serial = 0;
    };

    struct StrumNote { int note = 0, velocity = 0; bool released = false; };
    struct PendingNote { int key = 0, pitch = 0, velocity = 0, string = 0, delay = 0, kind = plain; bool released = false; };

    explicit GuitarCore (GuitarReadings&);

    void prepare (double sampleRate, int blockSize);
    void reset() noexcept;

    //==============================================================================
    // Block by block (audio thread)

    /** A loaded guitar takes over: the old guitar's notes fade in 50 ms and the
        collected strum and queued notes are dropped. */
    void switchGuitar (const PlayableGuitar*) noexcept;
    /** The old guitar once none of its notes sound any more (then forgotten). */
    bool retiredGuitarDone() noexcept;
    bool anySlotPlays (const PlayableGuitar*) const noexcept;
    /** Silences at once every note of a guitar that is about to be let go. */
    void stopSlotsOf (const PlayableGuitar*) noexcept;

    /** At a block's start: the articulation parameter wins only when it moves; a
        change of mode plays a collected strum (not on the first block). */
    void beginBlock (const ParameterValues&) noexcept;
    /** Sets the articulation as a key switch does, without the parameter overriding it. */
    void setArticulation (int a, float parameterValue) noexcept;

    /** Makes sure the mix holds n samples (growing it when a host sends a longer
        block than prepared) and clears it. */
    void beginMix (int numSamples);
    /** The block's events (sample positions ascending) and stretches, rendering
        the slots into the mix. */
    void processEvents (const GuitarEvent* events, int numEvents, int numSamples, const ParameterValues&) noexcept;
    /** After the effects and the output gain: meters, strings, frets and lit keys. */
    void publish (float outputGain) noexcept;

    juce::AudioBuffer<float>& getMix() noexcept             { return mix; }
    GuitarEffects& getEffects() noexcept                    { return effects; }
    /** True once, for the first block after construction or prepare. */
    bool takeResetEffects() noexcept                        { const auto r = resetEffects; resetEffects = false; return r; }

    //==============================================================================
    // The note core
    NoteSlot* startNote (int key, int pitch, int velocity, int string, int kind) noexcept;
    void applyMute (NoteSlot&, float amount) noexcept;
    const GuitarsLibrary::Zone* pickSustainZone (int note, int velocity) noexcept;
    const GuitarsLibrary::Zone* pickRoundRobin (const std::vector<int>& list, int counter) noexcept;
    void fadeSlot (NoteSlot&, float seconds) noexcept;
    void releaseSlot (NoteSlot&) noexcept;
    void dampString (int string, float seconds) noexcept;
    void renderSlots (float* left, float* right, int numSamples) noexcept;

    //==============================================================================
    // The playing model
    void playChord (const int* notes, const int* velocities, int count) noexcept;
    void noteOn (int note, int velocity) noexcept;
    void noteOff (int note) noexcept;
    void keyUp (int note) noexcept;
    void flushStrum() noexcept;
    void allNotesOff() noexcept;
    void handleController (int controller, int value) noexcept;
    /** One string per note (notes in order, at most 6). */
    void assignStrings (const int* notes, int count, bool avoidBusyStrings, int* strings) noexcept;

    //==============================================================================
    // The core's state, for the plug-in and the tests
    const std::array<NoteSlot, numSlots>& getSlots() const noexcept     { return slots; }
    std::array<NoteSlot, numSlots>& getSlots() noexcept                 { return slots; }
    double getSampleRate() const noexcept                   { return sampleRate; }
    float getHandPosition() const noexcept                  { return handPosition; }
    void setHandPosition (float f) noexcept                 { handPosition = f; }
    int getLastNote() const noexcept                        { return lastNote; }
    bool isHeld (int note) const noexcept                   { return juce::isPositiveAndBelow (note, 128) && held[(size_t) note]; }
    bool isPedalDown() const noexcept                       { return sustainPedal; }
    float getPitchBend() const noexcept                     { return pitchBend; }
    float getModWheel() const noexcept                      { return modWheel; }
    float getVolumeCC() const noexcept                      { return volumeCC; }
    float getLevelCC() const noexcept                       { return levelCC; }
    int getDeferredNote() const noexcept                    { return deferredNote; }
    int getNumStrumNotes() const noexcept                   { return (int) strumNotes.size(); }
    const std::vector<PendingNote>& getPendingNotes() const noexcept    { return pendingNotes; }
    int countActive() const noexcept;

    /** The output gain of the previous block (the plug-in ramps from it). */
    float outputGain = 0.0f;
    bool outputGainSet = false;

private:
    int articulationNow() const noexcept                    { return readings.articulation.load(); }
    int frettedKind() const noexcept                        { return articulationNow() == deadNoteArticulation ? deadNote : plain; }
    int stringCount() const noexcept                        { return guitar != nullptr ? guitar->strings : 6; }
    int fretCount() const noexcept                          { return guitar != nullptr ? guitar->guitar->frets : 20; }
    int openNote (int s) const noexcept;
    bool guitarLoaded() const noexcept                      { return guitar != nullptr; }
    void clearDeferred() noexcept;
    bool tryLegato (int note, int velocity) noexcept;
    void handle (const juce::MidiMessage&, int* chordNotes, int* chordVelocities, int& chordCount) noexcept;
    void publishHand() noexcept;
    void queuePending (const PendingNote&) noexcept;

    std::array<NoteSlot, numSlots> slots {};
    std::uint64_t serial = 0;
    GuitarReadings& readings;
    const ParameterValues* params = nullptr;    // the block's values while processing
    ParameterValues idleParams = defaultParameterValues();
    double sampleRate = 44100.0;
    const PlayableGuitar* guitar = nullptr;
    const PlayableGuitar* retiringGuitar = nullptr;
    juce::int64 clock = 0;
    float pitchBend = 0.0f, modWheel = 0.0f;
    bool sustainPedal = false;
    float volumeCC = 1.0f, levelCC = 1.0f;
    float handPosition = 3.0f;
    int lastNote = -1;
    std::array<bool, 128> held {};
    std::array<int, 134> roundRobin {};
    float lastArticulationValue = 0.0f;
    bool articulationSeen = false;
    int lastMode = -1;
    bool strumUp = false;
    juce::int64 lastStrumTime = -1000000;
    juce::Random random { 1 };
    std::vector<StrumNote> strumNotes;
    int strumCountdown = 0;
    int deferredNote = -1, deferredCountdown = 0;
    std::vector<PendingNote> pendingNotes;
    GuitarEffects effects;
    bool resetEffects = true;
    juce::AudioBuffer<float> mix { 2, 512 };

public:
    /** The values the core reads outside processEvents (tests call the note
        operations directly). */
    void setIdleParameters (const ParameterValues& p) noexcept  { idleParams = p; }
private:
    const ParameterValues& p() const noexcept               { return params != nullptr ? *params : idleParams; }
};

} // namespace builtin::guitars
