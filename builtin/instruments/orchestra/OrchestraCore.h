#pragma once

// The orchestra's sound: 96 voices that play the zones of one loaded section.
// A note asks the current articulation which instruments play it (two
// neighbours crossfade with equal power within three keys of their split when
// "overlap" is on), picks per instrument the zone of each dynamics layer with
// its round robin, and starts one voice per instrument. Sustained articulations
// crossfade their layers by the dynamics (mod wheel or knob) while the note
// holds, with equal power; the others pick one layer by velocity. Voices read
// the 16-bit samples with Catmull-Rom interpolation, wrap at their sustain
// loops (the library repeats the loop's start behind its end, so the
// interpolator reads across the wrap seamlessly), rise linearly over the attack
// and fall exponentially on release.
//
// At most 64 voices play or release at once; the 65th note fades the oldest
// out over 5 ms, and the fading ones use the remaining slots.
//
// Audio thread only, except prepare. Nothing here allocates, locks or waits:
// voices and slots are fixed arrays and a chunk is at most 256 samples, whose
// envelope lives on the stack.

#include "builtin/instruments/library/PackLibraries.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

namespace builtin::orchestra
{

using instruments::OrchestraLibrary;
using instruments::OrchestraSection;
using Zone = OrchestraLibrary::Zone;
using Articulation = OrchestraLibrary::Articulation;

/** What the core reads of the parameters in one block. */
struct OrchestraSettings
{
    int articulation = 0;
    bool overlap = true;
    bool dynamicsByVelocity = false;
    float attackMs = 0.0f, releaseSeconds = 0.4f, tuneCents = 0.0f;
    float dynamics = 100.0f;        // the dynamics in force (1..127) when nothing was smoothed yet
};

/** One instrument of a note with its crossfade gain. */
struct Blend
{
    int instrument = 0;
    float gain = 1.0f;
};

/** The instruments of articulation `a` that play note n (at most 4), in the
    articulation's order, with their gains: 1 away from splits, cos and sin of
    one angle within three keys of a split between two instruments that meet
    (one ends right below the other starts) and both span six keys or more. */
int blendForNote (const Articulation&, int note, Blend* out) noexcept;

/** The zone of each layer (0..7; null where none) that instrument i plays for
    note m at round-robin counter c: a layer with n takes plays rr 1..n in turn,
    one whose rr numbers do not fit keeps its first zone. */
void findZones (const Articulation&, int note, int counter, int instrument, std::array<const Zone*, 8>& out) noexcept;

/** The per-sample gain of velocity or dynamics v (1..127): 0 dB at 127, -36 dB
    towards 0 along a 1.4 power curve. */
float dynamicsGain (float v) noexcept;

/** What the audio thread publishes after each block for the editor and the
    tests; read on other threads without a lock. */
struct OrchestraReadings
{
    static constexpr int numInstruments = 16, logSize = 64;

    std::array<std::atomic<float>, 2> peaks {};
    std::array<std::atomic<float>, numInstruments> instrumentLevels {};
    std::atomic<int> noteEventCount { 0 };
    std::array<std::atomic<int>, logSize> noteEvents {};     // instrument * 256 + intensity 0..255
    std::atomic<std::uint64_t> litNotes[2] { {0}, {0} };

    struct NoteEvent { int instrument = 0; float intensity = 0.0f; };
    NoteEvent getNoteEvent (int n) const noexcept
    {
        const auto e = noteEvents[(size_t) (((unsigned) n) % (unsigned) logSize)].load();
        return { e / 256, (float) (e % 256) / 255.0f };
    }
};

class OrchestraCore
{
public:
    static constexpr int numVoices = 96, maxSounding = 64, maxSlots = 8, maxChunk = 256;

    enum State { freeVoice = 0, playing = 1, releasing = 2, fastFade = 3 };

    struct Slot
    {
        const Zone* zone = nullptr;
        double position = 0.0, step = 1.0;
        float centre = 64.0f, layerGain = 0.0f;
        bool done = false;
    };

    struct Voice
    {
        int state = freeVoice;
        const OrchestraSection* section = nullptr;
        int note = -1, instrument = 0;
        int slotCount = 0;
        std::array<Slot, maxSlots> slots {};
        bool layered = false, heldByPedal = false, holds = false, keyDown = false;
        juce::int64 age = 0, started = 0;
        float velocityGain = 1.0f, level = 0.0f, attackStep = 1.0f, releaseStep = 0.0f, blendGain = 1.0f;

        /** The equal-power crossfade of the slots' layers at dynamics d. */
        void setLayerGains (float d) noexcept;
    };

    explicit OrchestraCore (OrchestraReadings&);

    void prepare (double rate) noexcept                 { sampleRate = rate > 0.0 ? rate : 48000.0; }
    double getSampleRate() const noexcept               { return sampleRate; }
    void reset() noexcept;

    /** The section new notes play; voices keep the one they started with. */
    void setSection (const OrchestraSection* s) noexcept    { current = s; }
    const OrchestraSection* getSection() const noexcept     { return current; }
    /** Every sounding voice of a section fades out over `seconds`. */
    void fadeVoicesOf (const OrchestraSection*, double seconds) noexcept;
    void stopVoicesOf (const OrchestraSection*) noexcept;
    bool anyVoiceOf (const OrchestraSection*) const noexcept;

    void noteOn (int note, int velocity, const OrchestraSettings&) noexcept;
    void noteOff (int note) noexcept;
    /** Pedal up, keys up, every holding voice released. */
    void releaseAll() noexcept;
    void setPedal (bool down) noexcept;
    bool isPedalDown() const noexcept                   { return pedal; }

    void setBend (float b) noexcept                     { bend = b; }
    float controller7 = 1.0f, controller11 = 1.0f;
    /** -1 until the first block sets it; moved towards the dynamics by the plug-in. */
    float smoothedDynamics = -1.0f;

    /** Adds every voice into left and right (n <= 256 samples) and raises the
        activity of their instruments (16 entries). */
    void renderVoices (float* left, float* right, int n, const OrchestraSettings&, float* activity) noexcept;

    /** The notes lit now: a voice plays (not releasing) and its key is held or it
        started less than 0.15 s ago. */
    void collectLit (std::uint64_t (&words)[2]) const noexcept;

    const std::array<Voice, numVoices>& getVoices() const noexcept  { return voices; }
    int countSounding() const noexcept;     // playing or releasing
    int countActive() const noexcept;       // not free

private:
    void startVoice (int note, int velocity, const std::array<const Zone*, 8>&, bool loop, float blendGain,
                     const OrchestraSettings&) noexcept;
    void fade (Voice&, double seconds) noexcept;
    void releasePedal() noexcept;

    // Audio thread: the steps of renderVoices.
    /** A block's working space for the voices, on renderVoices' stack: the
        envelope, the read positions and what was read there. */
    struct VoiceScratch
    {
        float levels[maxChunk], fractionAt[maxChunk], readLeft[maxChunk], readRight[maxChunk];
        int frameAt[maxChunk];
    };
    /** The block's factors, worked out again only when their inputs moved. */
    void updateFactors (const OrchestraSettings&) noexcept;
    /** Adds voice v into left and right and raises its instrument's
        activity; frees it when it has ended. */
    void renderVoice (Voice&, float* left, float* right, int n, VoiceScratch&, float* activity) noexcept;
    /** Adds one slot of a voice (its layer's gain ramping from `oldGain`);
        false when its sample has ended. */
    bool renderSlot (Slot&, float oldGain, float amp, float* left, float* right, int n, VoiceScratch&) noexcept;

    OrchestraReadings& readings;
    std::array<Voice, numVoices> voices {};
    juce::int64 startCounter = 0;
    int noteCounter = 0;
    double sampleRate = 48000.0;
    const OrchestraSection* current = nullptr;
    bool pedal = false;
    float bend = 0.0f;

    // Audio thread: what the last block's pitch ratio, release factor and
    // dynamics gain were computed from, and what they gave (a block whose
    // inputs are the last one's computes no powers, logarithms or exponentials).
    struct BlockFactors
    {
        float bend = std::numeric_limits<float>::quiet_NaN(), tuneCents = 0.0f, releaseSeconds = 0.0f, dynamics = 0.0f;
        double rate = 0.0;
        double ratio = 1.0;
        float release = 0.0f, dynamicsGain = 0.0f;
    };
    BlockFactors factors;
};

} // namespace builtin::orchestra
