#pragma once

// The pad sampler's voices: up to 64 sample voices started by pad hits from the
// queue, MIDI notes 36-99 and the audition, with one-shot and gate playing,
// choke groups, cut-itself, start and end points, reverse, pitch, an envelope
// per voice, the velocity curve, balance panning, per-pad own outputs, the
// smoothed output gain and the meters.
//
// Audio thread only (prepare and reset between blocks). The core reads the
// board's atomics and never locks, allocates or frees: a voice holds a count in
// its sound's `users`, which keeps the message side from letting the sound go.

#include "builtin/instruments/pads/PadBoard.h"
#include "engine/util/MidiMessageArray.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace builtin::pads
{

/** The plug-in's three parameters as read at the start of a block. */
struct PadGlobals
{
    float volumeDb = 0.0f;      // -60..6; at or below -59.5 silent
    float tune = 0.0f;          // semitones added to every pad and the audition
    float velocity = 70.0f;     // %: how much softer a soft hit is
};

class PadCore
{
public:
    static constexpr int numVoices = 64;
    static constexpr int previewPad = -2;

    explicit PadCore (PadBoard&);

    /** Between blocks: the output rate, for the voices' pitch and envelopes. */
    void prepare (double sampleRate);
    /** Between blocks: every voice stops at once and lets go of its sound. */
    void reset() noexcept;

    /** Audio thread: renders one block into the buffer's samples start..start+n
        (already cleared), with the block's MIDI (time stamps in seconds plus
        midiOffset). */
    void process (juce::AudioBuffer<float>&, int start, int n, const engine::MidiMessageArray*,
                  double midiOffset, const PadGlobals&) noexcept;

    /** Between blocks, for the tests. */
    int getNumActiveVoices() const noexcept;
    double getSampleRate() const noexcept           { return sampleRate; }

private:
    struct Player
    {
        bool active = false;
        int pad = -1, note = -1, chokeGroup = 0, outputPad = -1;
        PadSample* sound = nullptr;
        double position = 0.0, step = 1.0, startFrame = 0.0, endFrame = 0.0;
        bool reverse = false, gate = false;
        float gainLeft = 1.0f, gainRight = 1.0f;
        float fade = 1.0f, fadeStep = 0.0f;
        juce::ADSR envelope;
        std::uint64_t startOrder = 0;
    };

    void startVoice (int pad, int note, int velocity, PadSample*, bool preview, const PadGlobals&) noexcept;
    void stopVoice (Player&) noexcept;
    void releaseNote (int note) noexcept;
    void releaseAll() noexcept;
    void renderVoices (juce::AudioBuffer<float>&, int start, int from, int to, bool multi, std::uint64_t mask) noexcept;

    PadBoard& board;
    std::array<Player, numVoices> voices;
    double sampleRate = 48000.0;
    float cc7 = 1.0f, cc11 = 1.0f;
    float previousGain = 0.0f;
    bool gainSet = false;
    int lastPreviewGeneration = 0;
    std::uint64_t startCounter = 0;
    std::array<float, numPads> blockPadPeaks {};
};

} // namespace builtin::pads
