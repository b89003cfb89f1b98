#pragma once

#include "dsp/ProcessSpec.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tolva::dsp
{
/** The peak of the signal between its samples, found by oversampling: four
    times below 96 kHz and twice from there on. The render's true-peak ceiling,
    the loudness panel and Ostrel's meter all read this one measure. Below
    192 kHz the rates are libebur128's (and so those of the meters a
    delivery is checked with), so a reading matches theirs; at 192 kHz and
    above libebur128 reads the samples alone, which misses the crest of a tone
    at a quarter of the rate by up to 3 dB, and a render normalised to a
    true-peak ceiling by such a reading went over it between its samples.

    The interpolator is a Kaiser-windowed sinc (beta 7) of 24 taps per phase
    whose centre falls on a sample, so phase 0 returns the samples themselves
    and the others read the points a quarter, half and three quarters between
    them. A shorter Hann-windowed filter centred between samples read a sine at
    a quarter of the rate 0.07 dB low at 4x and 0.6 dB low at 2x, because no
    phase fell on its crest; this one reads it within 0.001 dB. Each phase is
    scaled to unit gain at DC so a constant level reads as itself.

    prepare allocates nothing, so an owner on the audio thread may call it when
    the rate or channel count changes; processSample and process belong to the
    thread that measures. */
class TruePeakMeter
{
public:
    static constexpr int maxChannels = 16;
    static constexpr int tapsPerPhase = 24;
    static constexpr int maxOversampling = 4;

    void prepare (const ProcessSpec& spec) noexcept
    {
        numChannels = std::clamp (spec.numChannels, 1, maxChannels);
        const double rate = spec.sampleRate > 0.0 ? spec.sampleRate : 48000.0;
        oversampling = rate < 96000.0 ? 4 : 2;
        designInterpolator();
        reset();
    }

    /** Clears the history and the peak so far. */
    void reset() noexcept
    {
        for (auto& h : history)
            h.fill (0.0f);
        ring = 0;
        peak = 0.0f;
    }

    /** Clears only the peak so far: the history goes on, so a new measurement
        starts without reading a false edge. */
    void resetPeak() noexcept { peak = 0.0f; }

    /** Takes one sample of one channel and returns the largest magnitude of it
        and of the points interpolated before it. Call each channel once per
        sample, then advance(). */
    float processSample (int channel, float x) noexcept
    {
        // Each sample is written twice, a history's length apart, so that the
        // newest tapsPerPhase samples always lie side by side from ring + 1
        // (oldest) on: a plain dot product with the phase's taps, reversed.
        auto& h = history[(size_t) channel];
        h[(size_t) ring] = x;
        h[(size_t) (ring + tapsPerPhase)] = x;
        float largest = std::abs (x);

        if (oversampling > 1)
        {
            const float* window = h.data() + ring + 1;
            for (int k = 0; k < oversampling; ++k)
            {
                const float* taps = reversedTaps[(size_t) k].data();
                float sum = 0.0f;
                for (int t = 0; t < tapsPerPhase; ++t)
                    sum += taps[t] * window[t];
                largest = std::max (largest, std::abs (sum));
            }
        }

        peak = std::max (peak, largest);
        return largest;
    }

    /** Moves every channel's history on by one sample. */
    void advance() noexcept { ring = (ring + 1) % tapsPerPhase; }

    /** Measures a block of up to the prepared channel count: the same
        readings as processSample and advance sample by sample, the same sums
        in the same order, but each phase's sums run across a run of samples
        side by side. One sample's sum is a chain of tapsPerPhase dependent
        additions, which sample by sample cost some 50 ns a stereo frame; a
        run of them keeps the adder busy instead of waiting on it. */
    void process (const float* const* channels, int channelsGiven, int numSamples) noexcept
    {
        const int measured = std::min (channelsGiven, numChannels);
        for (int start = 0; start < numSamples; start += runLength)
        {
            const int n = std::min (runLength, numSamples - start);
            for (int c = 0; c < measured; ++c)
                peak = std::max (peak, processRun (c, channels[c] + start, n));
            ring = (ring + n) % tapsPerPhase;
        }
    }

    /** The largest magnitude since prepare, reset or resetPeak (linear). */
    float getPeak() const noexcept { return peak; }
    int getOversampling() const noexcept { return oversampling; }

private:
    static constexpr int runLength = 64;

    /** One channel's run of n samples (at most runLength): its largest
        magnitude, sample or point; leaves the channel's history as n calls of
        processSample would (the caller moves the ring on). */
    float processRun (int channel, const float* x, int n) noexcept
    {
        auto& h = history[(size_t) channel];
        // The newest tapsPerPhase - 1 samples before the run, oldest first,
        // then the run: the window of sample i is line[i .. i + tapsPerPhase - 1].
        std::array<float, tapsPerPhase - 1 + runLength> line;
        std::copy (h.begin() + ring + 1, h.begin() + ring + tapsPerPhase, line.begin());
        std::copy (x, x + n, line.begin() + tapsPerPhase - 1);

        float largest = 0.0f;
        for (int i = 0; i < n; ++i)
            largest = std::max (largest, std::abs (x[i]));
        for (int k = 0; k < oversampling && oversampling > 1; ++k)
        {
            std::array<float, runLength> sums;
            sums.fill (0.0f);
            const float* taps = reversedTaps[(size_t) k].data();
            for (int t = 0; t < tapsPerPhase; ++t)
                for (int i = 0; i < n; ++i)
                    sums[(size_t) i] += taps[t] * line[(size_t) (i + t)];
            for (int i = 0; i < n; ++i)
                largest = std::max (largest, std::abs (sums[(size_t) i]));
        }

        // Only the newest tapsPerPhase samples can still reach a reading.
        for (int i = std::max (0, n - tapsPerPhase); i < n; ++i)
        {
            const int at = (ring + i) % tapsPerPhase;
            h[(size_t) at] = h[(size_t) (at + tapsPerPhase)] = x[i];
        }
        return largest;
    }

    void designInterpolator() noexcept
    {
        for (auto& phase : reversedTaps)
            phase.fill (0.0f);
        if (oversampling < 2)
            return;

        constexpr double pi = 3.14159265358979323846, beta = 7.0;
        const int taps = tapsPerPhase * oversampling;
        const int centre = oversampling * (tapsPerPhase / 2);
        for (int j = 0; j < taps; ++j)
        {
            const double t = (double) (j - centre) / oversampling;
            const double sinc = j == centre ? 1.0 : std::sin (pi * t) / (pi * t);
            const double x = (double) (j - centre) / centre;
            const double window = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - x * x))) / besselI0 (beta);
            // Tap j / oversampling of phase j % oversampling weighs the sample
            // that many steps old; stored oldest first.
            reversedTaps[(size_t) (j % oversampling)][(size_t) (tapsPerPhase - 1 - j / oversampling)] = (float) (window * sinc);
        }

        for (int k = 0; k < oversampling; ++k)
        {
            auto& phase = reversedTaps[(size_t) k];
            double sum = 0.0;
            for (auto tap : phase)
                sum += tap;
            for (auto& tap : phase)
                tap = (float) (tap / sum);
        }
    }

    /** The modified Bessel function of the first kind, order 0, by its series. */
    static double besselI0 (double x) noexcept
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 40; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    }

    std::array<std::array<float, tapsPerPhase>, maxOversampling> reversedTaps {}; // one row per phase in use
    std::array<std::array<float, 2 * tapsPerPhase>, maxChannels> history {};
    int numChannels = 2, oversampling = 4, ring = 0;
    float peak = 0.0f;
};
} // namespace tolva::dsp
