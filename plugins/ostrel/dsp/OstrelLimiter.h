#pragma once

// The look-ahead peak limiter: the peak of both channels (true peak or sample
// peak) becomes a gain that keeps it at the threshold; the gain is held over the
// look-ahead window by a sliding minimum, released exponentially, ramped in by a
// moving average over the window and applied to the audio delayed so that the
// full reduction lands exactly on the peak. A final clip at the ceiling catches
// anything left.
//
// The gain that a peak asks for holds from `peakReach` samples before it to
// `peakReach` after: the samples around an inter-sample peak all take part in
// it, and a gain still moving over them would make a new one.
//
// The latency is the same in every mode (the longest look-ahead, the detectors'
// lag and the peak reach), so switching modes never moves the audio in time.

#include "plugins/ostrel/dsp/TruePeakDetector.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

class OstrelLimiter
{
public:
    struct Mode
    {
        double lookAheadMs;
        double releaseBaseMs;    // at a release setting of 100 %
        float truePeakMarginDb;  // how far under the ceiling true-peak limiting works
    };
    // The margin covers what the detector's eight points a sample and 128-tap
    // interpolator miss of the waveform itself (a 32-times reconstruction by a
    // long sinc reads up to 0.38 dB more on clipped material whose content
    // reaches half the rate: peaks between the points, the kernel's edge, and
    // the gain moving under a peak's neighbours in the faster modes), so the
    // output holds the ceiling against any finer reconstruction, and meters
    // whose interpolators differ from the detector's. The peak reach keeps
    // even Aggressive's fast gain from adding overshoot of its own, so every
    // mode keeps the same margin.
    static constexpr std::array<Mode, 3> modes { { { 5.0, 250.0, 0.4f }, { 2.0, 70.0, 0.4f }, { 0.7, 15.0, 0.4f } } };

    /** How many samples before and after a peak get its full reduction. */
    static constexpr int peakReach = 8;

    struct Frame
    {
        float out0, out1;         // limited and clipped output
        float delayed0, delayed1; // the input as it reaches the output, before the gain
        float gain;               // the gain applied to this frame (before the clip)
    };

    /** The most frames processBlock fills at once into a Block. */
    static constexpr int blockLength = 64;

    /** A run of frames, a row per quantity (as Frame's fields). */
    struct Block
    {
        std::array<float, blockLength> out0, out1, delayed0, delayed1, gain;
    };

    /** Sizes every ring for the sample rate (allocates: call off the audio thread). */
    void prepare (double sampleRate);

    /** Latency in samples: the longest look-ahead, the true-peak detector's lag
        and the peak reach. */
    int getLatencySamples() const noexcept { return delayLength; }
    int getLookAheadSamples() const noexcept { return lookAhead; }

    /** Picks up the mode and release setting; called once per block. */
    void update (int modeIndex, float releasePercent) noexcept;

    /** Where limiting starts for a ceiling (linear): the ceiling itself for sample
        peaks, the mode's margin under it for true peaks. */
    float thresholdFor (float ceiling, bool truePeak) const noexcept;

    /** One stereo frame. `threshold` is where the limiting starts, `ceiling` the
        final clip (both linear). */
    Frame process (float x0, float x1, float threshold, float ceiling, bool truePeak) noexcept;

    /** A block of frames, the same as process() on each sample in turn (to the
        rounding of the detectors' sums): the detection runs over up to 64
        samples at a time, then the gain path step by step over the run.
        The two forms share every state but the window's minimum, which each
        finds its own way: an instance runs one of them throughout. */
    void processBlock (const float* x0, const float* x1, int numSamples, float threshold, float ceiling,
                       bool truePeak, Frame* frames) noexcept;

    /** The same for up to `blockLength` frames, into rows: what the plug-in
        runs. The same frames as process() to the bit, but for the detectors'
        sums when `truePeak` (as above). */
    void processBlock (const float* x0, const float* x1, int numSamples, float threshold, float ceiling,
                       bool truePeak, Block& out) noexcept;

    /** The same into the caller's channels: the input `x0`, `x1` times
        `inputGain` (a steady gain; 1 for input already gained), the limited
        output to `out0`, `out1` (which may be the input's own channels). The
        rows a Block holds besides the output stay where the limiter keeps
        them: lastGains() and lastDelayed(), valid until the next block. */
    void processBlock (const float* x0, const float* x1, float inputGain, int numSamples, float threshold, float ceiling,
                       bool truePeak, float* out0, float* out1) noexcept;
    const float* lastGains() const noexcept { return gainRun; }
    const float* lastDelayed (int channel) const noexcept { return delayedRun[(size_t) channel]; }

    /** The block form's gain path is built for plain x86-64 and for AVX2
        (the same values to the bit); it runs the AVX2 build where the
        processor has it. */
    static bool hasAvx2Build() noexcept;
    /** Runs the AVX2 build (where the processor has it) or the plain one:
        the tests hold the two together. */
    void useAvx2Build (bool avx2) noexcept;

private:
    void restartGainPath() noexcept;
    /** Steps 2 to 9 for one frame whose detected peak is `p`. */
    Frame gainPath (float p, float x0, float x1, float threshold, float ceiling) noexcept;
    /** The same for the `n` (up to blockLength) frames whose peaks are in peaks0. */
    /** `delayed0` and `delayed1`: the audio due out for the n frames. */
    [[gnu::always_inline]] inline void gainPathBlock (const float* delayed0, const float* delayed1, int n, float threshold,
                                                      float ceiling, float* out0, float* out1) noexcept;
    void gainPathBlockPlain (const float* delayed0, const float* delayed1, int n, float threshold, float ceiling, float* out0,
                             float* out1) noexcept;
    void gainPathBlockAvx2 (const float* delayed0, const float* delayed1, int n, float threshold, float ceiling, float* out0,
                            float* out1) noexcept;
    using GainPathBuild = void (OstrelLimiter::*) (const float*, const float*, int, float, float, float*, float*) noexcept;
    GainPathBuild gainPathBuild = hasAvx2Build() ? &OstrelLimiter::gainPathBlockAvx2 : &OstrelLimiter::gainPathBlockPlain;
    /** Steps 2 and 3 for gainPathBlock: the target gains for the peaks, and
        mins[i] the smallest of the last `window` targets up to frame i's. */
    [[gnu::always_inline]] inline void windowMinimaBlock (const float* peaks, float threshold, float* mins, int n) noexcept;
    void restartWindowMinima() noexcept;

    std::array<float, blockLength> peaks0 {}, peaks1 {}, stage {};
    // The last block's gains and delayed input, where the delays hold them.
    const float* gainRun = stage.data();
    std::array<const float*, 2> delayedRun { stage.data(), stage.data() };

    double sampleRate = 48000.0;
    int maxLookAhead = 240;
    int delayLength = 256;

    int lookAhead = 1;
    double inverseLookAhead = 1.0;
    int currentMode = -1;
    float releaseCoefficient = 0.0f;
    float coefficientRelease = -1.0f; // the release setting releaseCoefficient is for

    std::array<TruePeakDetector, 2> detectors;
    // Whether the detectors hold the input's last samples. With sample peaks
    // the block form reads the delayed magnitudes from the audio's delay,
    // which holds them too, and gives the detectors their history back from
    // it when true peaks come on.
    bool detectorsHoldHistory = true;

    // Sliding minimum of the last `lookAhead` target gains (monotonic queue):
    // `queueCount` entries from the slot `queueHead` on, wrapping. process()'s.
    std::vector<float> queueGains;
    std::vector<std::int64_t> queueSamples;
    int queueHead = 0, queueCount = 0;
    std::int64_t sampleCounter = 0;

    // The same minimum for the block form, with no branch that depends on the
    // signal: the targets go in segments as long as the window, and a frame's
    // window is the previous segment from the frame's place in it on (its
    // minima from each place to its end, worked out once when it is complete)
    // and the current segment up to the frame (a running minimum). Before a
    // restart the window holds unity, which no target exceeds.
    std::vector<float> segmentTargets, suffixMinima;
    int segmentPos = 0;
    float segmentMin = 1.0f;

    float releaseEnvelopeDb = 0.0f;
    // The last conversions of the window's minimum and of the envelope (exact
    // for the values they hold: 1 is 0 dB and 0 dB is 1).
    float lastWindowMin = 1.0f, lastMinDb = 0.0f;
    float lastEnvelopeDb = 0.0f, lastEnvelopeGain = 1.0f;

    /** A fixed delay, by single samples or by runs: samples are written one
        after the other along a line with room for a few blocks past the
        longest delay, so the `length` due next, and a run's delayed samples
        after them, always lie side by side; only when the line is full do
        the last `length` move back to its start. A run takes one copy in and
        hands out where its delayed samples lie. */
    struct Delay
    {
        static constexpr int room = 4 * blockLength; // past the longest delay

        std::vector<float> line;
        int length = 1, end = 1; // line[end - length, end): the samples due next, oldest first
        int kept = 1;            // how many of the last samples stay side by side (at least `length`)

        /** Room for delays up to `capacity` (allocates). */
        void allocate (int capacity) { line.assign ((size_t) std::max (1, capacity) + room, 0.0f); }
        /** A delay of `newLength` (1 to the capacity) holding `value`
            throughout, which keeps at least the last `history` samples (up
            to the capacity) side by side. */
        void reset (int newLength, float value, int history = 0) noexcept;
        /** One sample in, the one `length` samples before it out. */
        float step (float x) noexcept
        {
            if (end == (int) line.size())
                moveBack();
            const float y = line[(size_t) (end - length)];
            line[(size_t) end++] = x;
            return y;
        }
        /** Takes up to `room` samples in and returns where the ones step()
            would have given for them lie, oldest first: valid until the
            line is next written. */
        const float* run (const float* in, int n) noexcept
        {
            if (end + n > (int) line.size())
                moveBack();
            std::copy (in, in + n, line.data() + end);
            const float* const due = line.data() + end - length;
            end += n;
            return due;
        }
        /** Where the next `n` (up to `room`) samples in go, for a caller
            that writes them there itself and then calls commit (n): the
            `length` due before them lie just before. */
        float* reserve (int n) noexcept
        {
            if (end + n > (int) line.size())
                moveBack();
            return line.data() + end;
        }
        /** Takes the `n` samples written at reserve() in; returns where the
            ones step() would have given for them lie, as run() does. */
        const float* commit (int n) noexcept
        {
            const float* const due = line.data() + end - length;
            end += n;
            return due;
        }
        /** run() for the input times `gain`, each sample's product as a
            caller's own would be. */
        const float* runScaled (const float* in, float gain, int n) noexcept
        {
            if (end + n > (int) line.size())
                moveBack();
            float* const to = line.data() + end;
            for (int i = 0; i < n; ++i)
                to[i] = in[i] * gain;
            const float* const due = line.data() + end - length;
            end += n;
            return due;
        }
        /** The `length` samples due next, oldest first. */
        const float* oldest() const noexcept { return line.data() + end - length; }
        /** The last `count` (up to `kept`) samples in, oldest first. */
        const float* newest (int count) const noexcept { return line.data() + end - count; }
        /** The last `kept` samples back to the line's start. */
        void moveBack() noexcept;
    };

    // The running mean's window (the gains `lookAhead` frames back), the
    // gain's delay and the audio's.
    Delay averageDelay, gainDelay;
    double averageSum = 0.0;
    std::array<Delay, 2> audioDelay;
};
