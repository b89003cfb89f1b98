#pragma once

// The drums instrument's sound: 96 voice slots that play the zones of one
// loaded kit once through; the start of a hit with choke, velocity layer,
// round robin, loudness from the layers' recorded levels, a one-channel
// take's place in the image (where its piece stands) and voice stealing;
// tune, decay and release per sample (Catmull-Rom interpolation of the 16-bit
// samples); the six part buses mixed into the plug-in's outputs with volume,
// controllers, width, perspective and routing; the room reverb; and the
// readings the editor shows (meters, lit notes, the log of hits).
//
// Every hit plays to the end of its sample: note-offs are ignored, and a voice
// stops early only when it is choked, stolen, released by a kit change or by
// "all sound off". A key whose choke role is not empty cuts the "open" sounds
// of other notes (a closed hi-hat stops the open one).
//
// Audio thread, except prepare (message thread, not while rendering). Nothing
// here locks or allocates while rendering: the scratch buses are sized by
// prepare, and the plug-in hands longer blocks over in pieces that fit.

#include "builtin/common/NoteQueue.h"
#include "builtin/common/RoomReverb.h"
#include "builtin/instruments/library/PackLibraries.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace builtin::drums
{

using instruments::DrumsKit;
using instruments::DrumsLibrary;

/** The parameter values of one block (their current, automated values). */
struct DrumsSettings
{
    float volumeDb = -3.0f, tune = 0.0f, decay = 100.0f, dynamics = 100.0f, width = 100.0f, room = 10.0f;
    bool drummerView = false;
};

/** Where the part buses go: bit k (1..7) set while output k has a mixer track of
    its own; only honoured when the destination has all sixteen channels. */
struct DrumsRouting
{
    bool anyRouted = false;
    int mask = 0;
};

/** What the audio thread publishes for the editor and the tests, read on other
    threads without a lock. */
struct DrumsReadings
{
    static constexpr int maxPieces = 32, logSize = 64;

    std::array<std::atomic<float>, 2> peaks {};                 // left, right; decaying by 0.9 a block
    std::array<std::atomic<float>, maxPieces> pieceLevels {};   // per piece index; decaying by 0.93 a block
    std::atomic<int> hitCount { 0 };                            // hits logged since construction
    std::array<std::atomic<int>, logSize> hits {};              // piece * 256 + min (255, velocity * 2)
    LitNotes litNotes;

    struct Hit { int piece = 0; float velocity = 0.0f; };
    /** Entry n (modulo the log's size) of the hit log. */
    Hit getHit (int n) const noexcept
    {
        const auto e = hits[(size_t) (((unsigned) n) % (unsigned) logSize)].load();
        return { e / 256, (float) (e % 256) / 254.0f };
    }
};

class DrumsCore
{
public:
    static constexpr int numVoices = 96;
    static constexpr int maxPlaying = 64;       // one more fades the oldest out over 10 ms
    static constexpr int numBuses = 6;          // kick, snare, toms, hi-hat, cymbals, percussion
    static constexpr int roomOutput = 7;

    enum State { freeVoice = 0, playing = 1, releasing = 2 };

    struct Voice
    {
        int state = freeVoice;
        const DrumsKit* kit = nullptr;
        const DrumsLibrary::Zone* zone = nullptr;
        int note = -1, piece = 0, bus = 5;
        bool open = false;
        double position = 0.0, ratio = 1.0;
        float gain = 0.0f, envelope = 1.0f, releaseStep = 0.0f;
        float panLeft = 1.0f, panRight = 1.0f;  // a one-channel take's place in the image
        juce::int64 played = 0, order = 0;
    };

    explicit DrumsCore (DrumsReadings&);

    /** Message thread, not while rendering: the rate and the longest piece
        processBlock is handed (at least 512 samples). Clears the room. */
    void prepare (double sampleRate, int maxBlockSamples);
    int getMaxBlock() const noexcept                    { return scratch.getNumSamples(); }
    double getSampleRate() const noexcept               { return sampleRate; }

    /** Frees every voice at once and clears the room. */
    void reset() noexcept;

    /** The kit new hits play; voices keep the kit they started with. */
    void setKit (const DrumsKit* k) noexcept            { kit = k; }
    void releaseVoicesOf (const DrumsKit*, double seconds) noexcept;
    void stopVoicesOf (const DrumsKit*) noexcept;
    bool anyVoiceOf (const DrumsKit*) const noexcept;

    /** Starts a hit (velocity 1..127) at the next rendered sample. */
    void noteOn (int note, int velocity, const DrumsSettings&) noexcept;
    void releaseAll() noexcept;
    /** A MIDI message other than a timing one: note-ons, controllers 7, 11, 120, 121. */
    void handle (const juce::MidiMessage&, const DrumsSettings&) noexcept;

    /** Starts a piece of at most getMaxBlock() samples: clears the buses. */
    void beginPiece (int numSamples) noexcept;
    /** Renders the voices over [first, first + count) of the piece into the buses. */
    void renderVoices (int first, int count, const DrumsSettings&) noexcept;
    /** Mixes the piece's buses and room into dest from destStart on, and adds the
        piece's output peaks to blockPeaks (left, right). */
    void mixPiece (juce::AudioBuffer<float>& dest, int destStart, int numSamples, const DrumsSettings&,
                   DrumsRouting, float* blockPeaks) noexcept;
    /** At the end of a block: meters, piece levels and lit notes. */
    void publish (const float* blockPeaks) noexcept;

    const std::array<Voice, numVoices>& getVoices() const noexcept  { return voices; }
    int countPlaying() const noexcept;
    int countSounding() const noexcept;

    /** The bus (0..5) of the part output (1..6) a kit piece plays on. */
    static int busOf (const DrumsKit&, int piece) noexcept;

private:
    void release (Voice&, double seconds) noexcept;
    float currentGainTarget (const DrumsSettings&) const noexcept;

    DrumsReadings& readings;
    std::array<Voice, numVoices> voices {};
    juce::int64 counter = 0;
    std::array<int, 128> roundRobin {};
    double sampleRate = 48000.0;
    const DrumsKit* kit = nullptr;
    float volumeController = 1.0f, expressionController = 1.0f;
    float lastGain = 0.0f;
    bool lastGainSet = false;
    juce::Random random { 0x7d5 };
    RoomReverb reverb;
    float lastRoom = -1.0f;
    bool roomRunning = false;
    // Channels 0-11: the six buses as stereo pairs; 12-13: the room send; 14:
    // the right side of a one-channel destination.
    juce::AudioBuffer<float> scratch;
    int pieceLength = 0;
    bool pieceSounds = false;       // a voice played in the piece begun last
    int busesWritten = 0;           // bit b: bus b holds a voice's samples since it was last cleared
    std::array<float, DrumsReadings::maxPieces> piecePeaks {};
    float blockTargetGain = 1.0f;
};

} // namespace builtin::drums
