#pragma once

// The two stages of Quenra's signal path that sit beside the speech engine:
// the dereverberator (room estimate and late-reverberation removal) and the
// steady-noise meter that lets the voice gate close on steady noise.
//
// For now both hold only their framing: the dereverberator delays by its
// 1024-sample frame exactly as the full stage will (so the latency figures stay
// exact) and removes nothing; the meter reports that all of the input is kept
// (a retained ratio of 1, which never reads as steady noise). Audio thread,
// except construction.

#include <array>

class Dereverberator
{
public:
    static constexpr int frameSize = 1024;
    static constexpr int hopSize = 256;

    /** Clears the frame and the estimate. Message thread (prepareToPlay). */
    void reset() noexcept;

    /** The input frame: the newest hop goes to [768, 1024). */
    float* inputFrame() noexcept { return frame.data(); }
    /** The output block of the latest frame, hopSize samples. */
    const float* outputBlock() const noexcept { return block.data(); }

    /** Takes the hop's dry input for the room estimate. */
    void pushAnalysis (const float* samples, int count) noexcept;

    /** Runs one frame with `amount` 0..1 of the removal and moves the frame on
        by one hop. */
    void processFrame (float amount) noexcept;

    float getConfidence() const noexcept { return confidence; }
    float getDecaySeconds() const noexcept { return decaySeconds; }
    float getAmount() const noexcept { return appliedAmount; }

    int fill = 0;

private:
    std::array<float, frameSize> frame {};
    std::array<float, hopSize> block {};
    float confidence = 0.0f, decaySeconds = 0.0f, appliedAmount = 0.0f;
};

class SteadyNoiseMeter
{
public:
    static constexpr int frameSize = 256;

    void reset() noexcept { retainedRatio = 1.0f; }
    void setGainFloor (float gain) noexcept { gainFloor = gain; }
    void setOverSubtraction (float factor) noexcept { overSubtraction = factor; }

    /** Measures frameSize samples. */
    void processFrame (const float* samples) noexcept;

    float retainedRatio = 1.0f;

private:
    float gainFloor = 0.0f, overSubtraction = 1.0f;
};
