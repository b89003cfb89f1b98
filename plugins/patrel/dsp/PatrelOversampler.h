#pragma once

// The drive's 2x oversampler: two half-band equiripple FIR filters (up: 0.05
// transition, -90 dB; down: 0.06, -75 dB), designed by JUCE's FilterDesign,
// for two channels. Every output sample is the same sum, term by term in the
// same order, as juce::dsp::Oversampling's FIR stage forms it (at maximum
// quality, one stage, whole-sample latency), so the two give the same bits.
// What differs is the bookkeeping: the history sits in front of the block
// instead of being shifted along a sample at a time, and several output samples
// are formed side by side, each in its own vector lane.

#include <array>
#include <vector>

namespace patrel
{
class HalfBandOversampler
{
public:
    static constexpr int numChannels = 2;

    /** Message thread: designs the filters and sizes the buffers for blocks of
        at most `maxBlockSize` base-rate samples; clears the history. */
    void prepare (int maxBlockSize);
    /** Clears the history. Audio or message thread. */
    void reset() noexcept;
    /** The delay through up and down, in base-rate samples (a whole number). */
    int getLatencySamples() const noexcept { return latency; }

    /** Audio thread: `n` (at most the prepared size) base-rate samples of a
        channel up to twice the rate; returns its 2n fast samples, the n even
        ones and then the n odd ones, which the caller may change in place
        (sample by sample: the order is not time's) before `down`. */
    float* up (int channel, const float* in, int n) noexcept;
    /** Audio thread: the 2n samples `up` returned for the channel, filtered
        and taken back to the base rate into `out`. */
    void down (int channel, float* out, int n) noexcept;

private:
    // The up filter's taps that are not zero, outside the centre, each used for
    // a pair of samples symmetric about the centre; likewise for down.
    std::vector<float> upTaps, downTaps;
    float upCentre = 0.5f, downCentre = 0.5f;
    int upSpan = 0, downSpan = 0; // the distance, in input samples, between a pair's two ends
    int preparedSize = 0, latency = 0;

    struct Channel
    {
        std::vector<float> upHistory;   // 2x the input: upSpan earlier samples, then the block
        std::vector<float> fast;        // the 2n samples at twice the rate, even ones first
        std::vector<float> downHistory; // the even fast samples: downSpan earlier, then the block
        std::vector<float> odd;         // the odd fast samples, with downTaps.size() earlier ones in front
    };
    std::array<Channel, numChannels> channels;
};
} // namespace patrel
