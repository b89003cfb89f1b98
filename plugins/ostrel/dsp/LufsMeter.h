#pragma once

// A loudness meter after ITU-R BS.1770 and EBU R 128: K-weighting, momentary
// (400 ms), short-term (3 s), gated integrated loudness and loudness range (EBU
// Tech 3342), all updated every 100 ms of audio. Fixed-size state, no allocation:
// it runs sample by sample on the audio thread, and the gates work on histograms
// so the cost does not grow with the length of the measurement.

#include "dsp/Biquad.h"

#include <array>
#include <cstdint>

class LufsMeter
{
public:
    static constexpr float noReading = -100.0f;

    LufsMeter();

    /** Designs the K-weighting for the sample rate and resets the meter. */
    void prepare (double sampleRate);

    /** Forgets everything measured; the filter design stays. */
    void reset() noexcept;

    /** One stereo frame (a mono signal passes 0 as the second channel). */
    void process (float left, float right) noexcept;

    float getMomentary() const noexcept { return momentaryLufs; }
    float getShortTerm() const noexcept { return shortTermLufs; }
    float getIntegrated() const noexcept { return integratedLufs; }
    /** Loudness range in LU; 0 until there are short-term values to spread. */
    float getLoudnessRange() const noexcept { return loudnessRangeLu; }

    int getStepLength() const noexcept { return stepLength; }

private:
    // The K-weighting's two stages, the same for both channels; each stage's
    // state holds the left and the right channel side by side, so one vector
    // operation filters both (the same arithmetic, in the same order, as one
    // channel at a time).
    using Stage = tolva::dsp::BiquadCoefficients;
    typedef double Pair __attribute__ ((vector_size (2 * sizeof (double))));

    void finishStep() noexcept;
    double meanOfLatest (int count) const noexcept;
    void updateIntegrated() noexcept;
    void updateLoudnessRange (double shortTermEnergy) noexcept;

    std::array<Stage, 2> stages;   // shelf, high-pass
    std::array<Pair, 2> z1 {}, z2 {}; // per stage: left, right

    int stepLength = 4800;
    int stepCount = 0;
    double stepSum = 0.0;

    static constexpr int ringLength = 30; // 100-ms steps in 3 s
    std::array<double, ringLength> blockRing {};
    int ringIndex = 0;
    int ringFilled = 0;

    // Gating blocks (400 ms every 100 ms) by loudness, 0.1 LU per bin from -70 LUFS.
    static constexpr int gateBins = 800;
    std::array<double, gateBins> gateEnergy {};
    std::array<int, gateBins> gateCount {};

    // Short-term values (3 s, every 100 ms once 3 s have played) for the loudness
    // range, 0.01 LU per bin from -70 LUFS; their energies for the relative gate.
    static constexpr int rangeBins = 8000;
    std::array<std::uint32_t, rangeBins> rangeCount {};
    double rangeEnergySum = 0.0;
    std::int64_t rangeValues = 0;

    float momentaryLufs = noReading;
    float shortTermLufs = noReading;
    float integratedLufs = noReading;
    float loudnessRangeLu = 0.0f;
};
