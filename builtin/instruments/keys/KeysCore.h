#pragma once

// The keys instrument's sound: 96 voices that play the zones of one loaded piano
// once through (Catmull-Rom interpolation of the 16-bit samples), the sustain
// pedal, the controllers, the high shelf of "Tone", stereo width, the ramped
// output gain and the reverb. The plug-in owns one and hands it each block;
// it takes no lock and allocates nothing while rendering.
//
// Audio thread, except prepare and reset (when it is not rendering).

#include "builtin/common/NoteQueue.h"
#include "builtin/common/RoomReverb.h"
#include "builtin/instruments/library/KeysLibrary.h"
#include "dsp/Biquad.h"
#include "engine/util/MidiMessageArray.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace builtin::keys
{

using instruments::KeysLibrary;
using instruments::KeysPiano;

/** The parameter values of one block. */
struct KeysSettings
{
    float volumeDb = -6.0f, tone = 0.0f, velocity = 100.0f, release = 0.3f, width = 100.0f, tune = 0.0f, reverb = 0.0f;
};

class KeysCore
{
public:
    static constexpr int numVoices = 96;
    static constexpr int maxSounding = 64;     // held or released; the rest carry fading notes

    enum State { freeVoice = 0, held = 1, released = 2, fading = 3 };

    struct Voice
    {
        int state = freeVoice;
        const KeysLibrary::Zone* zone = nullptr;
        const KeysPiano* piano = nullptr;
        int note = -1;
        double position = 0.0, step = 0.0;
        float gain = 0.0f, level = 1.0f, fadeStep = 0.0f;
        bool pedalHeld = false;
        juce::int64 order = 0;
    };

    /** Message thread, not while rendering. */
    void prepare (double sampleRate);
    double getSampleRate() const noexcept               { return sampleRate; }
    void reset() noexcept;

    /** The piano new notes play; voices keep the piano they started with. */
    void setPiano (const KeysPiano* p) noexcept         { piano = p; }
    /** Fades every voice of `old` out over `ms` (a piano switch). */
    void fadeVoicesOf (const KeysPiano* old, float ms) noexcept;
    /** Stops every voice of `old` at once. */
    void stopVoicesOf (const KeysPiano* old) noexcept;
    bool anyVoiceOf (const KeysPiano* p) const noexcept;

    void noteOn (int note, int velocity, const KeysSettings&) noexcept;
    void noteOff (int note) noexcept;
    void allNotesOff() noexcept;
    void handle (const juce::MidiMessage&, const KeysSettings&) noexcept;

    /** Adds the voices from frame a to b of the block to left and right. */
    void renderVoices (float* left, float* right, int a, int b, const KeysSettings&) noexcept;

    /** The output stage over a rendered block: tone shelf, gain ramp, width,
        reverb. `right` may be null for a one-channel output holding the sum of
        both sides at half level. */
    void finishBlock (float* left, float* right, int numSamples, const KeysSettings&) noexcept;

    /** The velocity curve, in dB: at amount 1 0 dB at 127 and about -39.6 dB at 1;
        at 0 every velocity gets the level of velocity 64. */
    static float velocityGainDb (float velocity, float amount) noexcept;

    bool isPedalDown() const noexcept                   { return pedal; }
    void addLitNotes (LitNotes::Builder&) const noexcept;
    const std::array<Voice, numVoices>& getVoices() const noexcept  { return voices; }
    int countActive() const noexcept;

private:
    void startFade (Voice&, float seconds) noexcept;
    void updateShelf (float tone) noexcept;

    std::array<Voice, numVoices> voices {};
    juce::int64 counter = 0;
    double sampleRate = 48000.0;
    const KeysPiano* piano = nullptr;
    bool pedal = false;
    float bend = 0.0f, volume = 1.0f, expression = 1.0f;
    float gain = 0.0f;
    bool gainSet = false;
    std::array<tolva::dsp::Biquad, 2> shelf {}; // "Tone": left, right
    float lastTone = 1000.0f;
    RoomReverb reverb;
    float lastReverb = -1.0f;
    bool reverbOn = false;
};

} // namespace builtin::keys
