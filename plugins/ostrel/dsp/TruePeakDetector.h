#pragma once

// A true-peak estimate for every sample: the largest magnitude of the signal at the
// sample `delay` steps back and at the seven points between it and the next one
// (8-times oversampling). Two interpolators read those points, and the larger
// reading counts:
//
//  - the waveform's: a long windowed sinc (128 taps a phase) that follows the
//    band-limited waveform up to near half the sample rate, where hard-clipped
//    material has strong content;
//  - a loudness meter's, as ITU-R BS.1770 builds one: 4-times oversampling below
//    96 kHz, 2-times below 192 kHz (none above), by a 49-tap Hann-windowed sinc.
//    Its short filter lets some of the images through and reads some peaks of
//    such material higher than the waveform has them; "dBTP" on a meter means
//    this reading.
//
// The detector lags its input by `delay` samples.

#include <array>

class TruePeakDetector
{
public:
    static constexpr int numPoints = 8;    // the sample itself and the seven points after it
    static constexpr int numTaps = 128;
    static constexpr int delay = numTaps / 2;

    /** For each tap (oldest sample of the window first), its weight for each point. */
    using Kernel = std::array<std::array<float, numPoints>, numTaps>;

    /** The waveform's interpolator (Kaiser-windowed sinc), shared by all detectors. */
    static const Kernel& waveformKernel();

    /** A meter's interpolator at a sample rate; all zero from 192 kHz up. */
    static const Kernel& meterKernel (double sampleRate);

    TruePeakDetector();

    /** Picks the meter's interpolator for the rate and forgets the signal. */
    void prepare (double sampleRate);

    void reset() noexcept;

    /** Feeds one sample and returns the estimate for the sample `delay` steps back. */
    float process (float x) noexcept;

    /** Feeds a block: estimates[i] is what process (in[i]) would return (to
        the rounding of sums taken in another order). */
    void processBlock (const float* in, float* estimates, int numSamples) noexcept;

    /** Feeds a block without estimating: delayedMagnitudes[i] is what
        delayedSampleMagnitude() would say after push (in[i]). */
    void pushBlock (const float* in, float* delayedMagnitudes, int numSamples) noexcept;

    /** Feeds a block and only keeps it: the same history as pushBlock or
        processBlock leave, with no estimate at all. */
    void keep (const float* in, int numSamples) noexcept;

    /** Feeds one sample without estimating: the history stays whole, so the
        estimates are right again as soon as process() is called again. */
    void push (float x) noexcept;

    /** The magnitude of the sample `delay` steps before the newest: the plain sample
        peak with the same lag as the true-peak estimate. */
    float delayedSampleMagnitude() const noexcept;

private:
    static constexpr int ringSize = numTaps;

    const Kernel* waveform;
    const Kernel* meter;
    int meterFirst = 0, meterEnd = 0; // the meter's taps that are not zero
    int meterPoints[3] {};            // the meter's points that are not zero (at most three: 4-times oversampling)

    // Every sample is written twice, `ringSize` apart, so the last `numTaps`
    // samples always lie side by side in memory.
    std::array<float, 2 * ringSize> history {};
    int writePos = 0;

    // processBlock's window: the history's last samples, then up to
    // `blockLength` new ones, rounded up to a whole number of 16-sample steps.
    static constexpr int blockLength = 64;
    static_assert (ringSize == numTaps, "the line's tail refills the whole ring");
    void fillLine (const float* in, int n) noexcept;
    void keepLastOfLine (int n) noexcept;
    std::array<float, numTaps - 1 + blockLength + 2 * numPoints> line {};
    std::array<float, blockLength + 2 * numPoints> spare {};
};
