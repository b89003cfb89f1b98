#pragma once

// The playing side of the one-sample sampler: up to 64 voices reading the sound
// at the pitch of their notes, the volume envelope, the MIDI controllers and the
// state-variable filter after the voices. It knows no plug-in: the sampler hands
// it a snapshot of its settings and the sound to play each block.
//
// A voice reads the sound it started with. When the sampler is given another
// sound, the voices still sounding fade out over 6 ms on the old one while new
// notes play the new one, so a sound replaced while notes ring neither clicks
// nor leaves a gap; the caller keeps the old sound alive until no voice reads it
// (isReading).

#include "builtin/instruments/sampler/SamplerSound.h"
#include "engine/util/MidiMessageArray.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

namespace builtin::sampler
{

/** What the voices read of the sampler's settings, copied once per block. */
struct SamplerSettings
{
    int rootNote = 60;
    int playMode = 0;           // 0 one-shot, 1 note-off releases, 2 loops start..end
    int filterType = 0;         // 0 off, 1 low-pass, 2 high-pass, other band-pass
    int maxVoices = 32;         // used limited to 1..64
    int midiChannel = 0;        // 0 any, 1..16 only that one
    float startPos = 0.0f, endPos = 1.0f;
    bool declick = true, cutItself = false, envOn = false;
    float attackMs = 2.0f, decayMs = 200.0f, sustainDb = 0.0f, releaseMs = 120.0f;
    float velocityAmount = 1.0f;
    float pitch = 0.0f, fine = 0.0f, cutoff = 20000.0f, resonance = 0.0f;
    int quality = 0;            // 0 Hermite, 1..3 sinc of 16, 32, 64 points
    bool liveInput = false;     // the channel filter is not applied
};

class SamplerVoices
{
public:
    static constexpr int numVoices = 64;
    static constexpr int numPublishedPositions = 8;
    static constexpr int declickSamples = 96;

    SamplerVoices();

    /** Message thread, while nothing processes (allocates): the rate voices play
        at and the largest block. Every voice stops. */
    void prepare (double sampleRate, int maxBlockSize);

    /** Audio thread, once prepared: a new rate (nothing happens for the same one);
        every voice stops. Allocates nothing. */
    void setSampleRate (double) noexcept;
    double getSampleRate() const noexcept                  { return sampleRate; }

    /** Audio thread, or while nothing processes: every voice stops at once, the
        filter forgets its state. */
    void reset() noexcept;

    /** Audio thread: the sound new notes play (null: notes are ignored). The
        voices of any other sound are released with a 6 ms fade. */
    void setSound (const SamplerSound*) noexcept;
    const SamplerSound* getSound() const noexcept           { return sound; }

    /** Audio thread: the voices of the sound stop at once. */
    void stopReading (const SamplerSound*) noexcept;

    /** Audio thread: whether a voice still reads the sound. */
    bool isReading (const SamplerSound*) const noexcept;

    /** Audio thread: renders numSamples samples into the buffer from startSample
        (what was there is replaced), playing the block's MIDI. Message times are
        seconds from the block start plus midiOffsetSeconds. Allocates nothing and
        takes no lock. */
    void process (juce::AudioBuffer<float>&, int startSample, int numSamples,
                  const engine::MidiMessageArray* midi, double midiOffsetSeconds,
                  const SamplerSettings&) noexcept;

    /** Any thread: where published slot `index` plays, as a fraction of its sound,
        or -1 when no voice is there. */
    float getPlayPosition (int index) const noexcept;

    /** Audio thread (and tests): voices that sound. */
    int getNumActiveVoices() const noexcept;

private:
    struct Voice
    {
        bool active = false, released = false;
        int note = 0;
        double position = 0.0;
        float velocityGain = 1.0f;
        float fadeGain = 1.0f, fadeStep = 0.0f;
        int declickLeft = 0;
        float gainLeft = 1.0f, gainRight = 1.0f;
        float pitchOffset = 0.0f;
        const SamplerSound* sound = nullptr;
        juce::ADSR envelope;
    };

    void handle (const juce::MidiMessage&, const SamplerSettings&) noexcept;
    void startNote (int note, float velocity, const SamplerSettings&) noexcept;
    void releaseWithFade (Voice&) noexcept;
    void renderVoices (float* left, float* right, int from, int to, const SamplerSettings&) noexcept;
    void filterBlock (float* left, float* right, int numSamples, const SamplerSettings&) noexcept;
    void resetControllers() noexcept;

    double sampleRate = 44100.0;
    const SamplerSound* sound = nullptr;
    std::array<Voice, numVoices> voices;

    juce::dsp::StateVariableTPTFilter<float> filter;
    int filterMode = -1;        // -1 unknown, 0 off

    // Controllers: the channel's, and the next note's (which go back to their
    // defaults once a note took them).
    float volume = 1.0f, expression = 1.0f, modulation = 0.0f, bendSemitones = 0.0f;
    double vibratoPhase = 0.0;
    float nextPan = 0.0f, nextFineCents = 0.0f, nextReleaseScale = 0.5f, nextBrightness = 1.0f, nextResonance = 0.0f;
    float latchedBrightness = 1.0f, latchedResonance = 0.0f;

    std::array<std::atomic<float>, numPublishedPositions> playPositions;
};

} // namespace builtin::sampler
