#pragma once

// A true-peak estimate by 8-times polyphase interpolation: for every new sample it
// returns the largest magnitude of the signal at the sample 16 steps back and at
// the seven points between it and the next one. The detector therefore lags its
// input by 16 samples.

#include <array>

class TruePeakDetector
{
public:
    static constexpr int numPhases = 7;    // the in-between points; phase 0 is the sample itself
    static constexpr int numTaps = 32;
    static constexpr int ringSize = 64;
    static constexpr int delay = 16;

    using Coefficients = std::array<std::array<float, numTaps>, numPhases>;

    /** The windowed-sinc interpolation kernels (Kaiser, beta 7), shared by all detectors. */
    static const Coefficients& coefficients();

    TruePeakDetector() : kernels (&coefficients()) {}

    void reset() noexcept;

    /** Feeds one sample and returns the estimate for the sample `delay` steps back. */
    float process (float x) noexcept;

    /** The magnitude of the sample `delay` steps before the newest: the plain sample
        peak with the same lag as the true-peak estimate. */
    float delayedSampleMagnitude() const noexcept;

private:
    const Coefficients* kernels;
    std::array<float, ringSize> history {};
    int writePos = 0;
};
