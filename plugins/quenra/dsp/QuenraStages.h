#pragma once

// The two stages of Quenra's signal path that sit beside the speech engine:
// the dereverberator (a room estimate from free decays in six octave bands,
// and late-reverberation removal by a spectral gain) and the steady-noise
// meter that lets the voice gate close on steady noise. Both run at 48 kHz on
// samples scaled by 32768, on the audio thread; construction (which sizes
// every buffer) is on the message thread, and nothing allocates afterwards.

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

/** One octave band of the room analyser. */
struct RoomBand
{
    static constexpr int historyLength = 600;      // 3 s of 5 ms ticks
    static constexpr int estimateLength = 15;

    float power = 0.0f;
    float prevLevel = -200.0f, prevPrevLevel = -200.0f;
    float noiseFloor = 200.0f;
    bool inDecay = false;
    float decayPeak = 0.0f, decayMin = 0.0f;
    std::array<float, historyLength> history {};
    int historyCount = 0;
    std::array<float, estimateLength> estimates {};
    int estimateCount = 0, estimateNext = 0;
    float decayTime = 0.0f;
};

/** Finds free decays after loud events and estimates each band's
    reverberation time from them (the median of its last 15 measurements). */
class RoomAnalyser
{
public:
    static constexpr int numBands = 6;
    static constexpr std::array<float, numBands> centres { 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f };

    /** Message thread. */
    RoomAnalyser();

    /** Sets the filters' coefficients (allocates: message thread) and clears everything. */
    void reset();
    /** Audio thread. */
    void push (const float* samples, int count) noexcept;
    /** After a stretch it did not hear: the filters, the bands' power and any
        decay being followed start again (a level from before the gap would
        read as a decay), while the reverberation times measured and the noise
        floors stay. Audio thread. */
    void restart() noexcept;

    const RoomBand& band (int b) const noexcept { return bands[(size_t) b]; }

private:
    void tick (RoomBand& b) noexcept;
    static void measureDecay (RoomBand& b) noexcept;

    std::array<std::array<juce::dsp::IIR::Filter<float>, 2>, numBands> filters;
    std::array<RoomBand, numBands> bands;
    int tickCounter = 0;
};

/** Removes late reverberation predicted from the room estimate; frames of
    1024 samples, hops of 256, exactly 1024 samples of delay. */
class Dereverberator
{
public:
    static constexpr int frameSize = 1024;
    static constexpr int hopSize = 256;
    static constexpr int bins = frameSize / 2 + 1;
    static constexpr int historyFrames = 10;

    /** Message thread. */
    Dereverberator();

    /** Everything to its start state (message thread: prepareToPlay). */
    void reset();

    /** The input frame: the newest hop goes to [768, 1024). */
    float* inputFrame() noexcept { return input.data() + start; }
    /** The output block of the latest frame, hopSize samples (the hop the
        frame has just left). */
    const float* outputBlock() const noexcept { return overlap.data() + start - hopSize; }

    /** Takes the hop's dry input for the room estimate. Audio thread. */
    void pushAnalysis (const float* samples, int count) noexcept { analyser.push (samples, count); }

    /** Runs one frame with `room` 0..1 of the removal and moves the frame on
        by one hop. Audio thread. */
    void processFrame (float room) noexcept;
    /** The frame as processFrame (0) passes it (every gain 1: the same output to
        the bit), without the transform, the spectral history or, unless
        `estimate`, the room estimate. Audio thread. */
    void passFrame (bool estimate) noexcept;
    /** The room analyser starts again after a stretch it did not hear. Audio thread. */
    void restartAnalysis() noexcept { analyser.restart(); }
    /** The room values and the per-bin decay weights from the bands' times. */
    void updateRoomEstimate() noexcept;

    float getConfidence() const noexcept { return roomConfidence; }
    float getDecaySeconds() const noexcept { return roomDecaySeconds; }
    float getAmount() const noexcept { return roomAmount; }

    /** Samples of the current hop written, 0..255 (the caller's frame position). */
    int fill = 0;

private:
    void overlapAddUnchanged() noexcept;
    void moveOn() noexcept;

    juce::dsp::FFT fft { 10 };
    RoomAnalyser analyser;
    // The input and the overlap-add slide through a room of a frame and
    // sixteen hops: the frame is [start, start + frameSize), the output block
    // the hop before it.
    static constexpr int slidingSize = frameSize + 16 * hopSize;
    std::vector<float> window, input, overlap, fftBuffer, smoothedPower, smoothedGains, gains, decayWeights;
    int start = hopSize;
    std::array<std::vector<float>, historyFrames> powerHistory;
    int historyIndex = 0, frameCount = 0;
    float roomAmount = 0.0f, roomDecaySeconds = 0.0f, roomConfidence = 0.0f;
};

/** The analysis half of a minimum-statistics spectral subtraction: the share
    of a frame's energy that would survive subtracting the steady noise (near 1
    for speech or music, near 0 for steady noise alone). */
class SteadyNoiseMeter
{
public:
    static constexpr int frameSize = 256;
    static constexpr int fftSize = 1024;
    static constexpr int bins = fftSize / 2 + 1;
    static constexpr int segmentLength = 36;       // frames: 192 ms
    static constexpr int segments = 8;

    /** Message thread. */
    SteadyNoiseMeter();

    /** The buffers, counters and ratio to their start; the floor and factor (settings) stay. */
    void reset() noexcept;
    void setGainFloor (float gain) noexcept { floorGain = gain; }
    void setOverSubtraction (float factor) noexcept { overSubtraction = factor; }

    /** Measures frameSize new samples. Audio thread. */
    void processFrame (const float* samples) noexcept;

    float retainedRatio = 1.0f;

private:
    juce::dsp::FFT fft { 10 };
    std::vector<float> window, inputFrame, smoothedPower, smoothedGains, fftBuffer, runningMin, minHistory, gains,
        power;
    int segmentFrames = 0, segmentSlot = 0, frameCount = 0;
    int framesToFill = fftSize / frameSize - 1;      // frames until the window holds only input
    float floorGain = 0.0f, overSubtraction = 1.0f;
};
