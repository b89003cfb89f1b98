#include "plugins/ostrel/dsp/OstrelLimiter.h"

#include "plugins/common/FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace
{
// The window's minimum in dB. Out of line: inlined, the compiler turned the
// rare conversion into one worked out every frame and chosen afterwards.
[[gnu::noinline]] float minimumInDecibels (float m) noexcept
{
    return m >= 1.0e-6f ? std::max (tolva::fast::decibels (m), -120.0f) : -120.0f;
}

// The envelope's gain, converted whatever the level (the envelope never falls
// under -120 dB), then kept or zeroed at -100 dB and under by a product (the
// gain is positive and finite: times 1 it stays, times 0 it is +0).
[[gnu::always_inline]] inline float gainOrZero (float envelopeDb) noexcept
{
    return tolva::fast::gainFromDecibels (envelopeDb) * (float) (envelopeDb > -100.0f);
}

typedef float Lanes __attribute__ ((vector_size (4 * sizeof (float))));
typedef std::int32_t Words __attribute__ ((vector_size (4 * sizeof (float))));

inline void storeLanes (float* to, Lanes v) noexcept { std::memcpy (to, &v, sizeof v); }
inline Lanes loadLanes (const float* from) noexcept
{
    Lanes v;
    std::memcpy (&v, from, sizeof v);
    return v;
}

/** The lesser of each pair of lanes (as std::min: b where b < a, else a). */
[[gnu::always_inline]] inline Lanes lesser (Lanes a, Lanes b) noexcept { return b < a ? b : a; }

// The window's minima, four targets at a time. Every target and every minimum
// carried in is at most 1, so lanes filled with 1 change no minimum.
/** Lane k: the least of v[0..k] and of `carried` (the running minimum before them). */
[[gnu::always_inline]] inline Lanes runningMinima (Lanes v, float carried) noexcept
{
    const Lanes ones = { 1.0f, 1.0f, 1.0f, 1.0f };
    v = lesser (v, __builtin_shufflevector (ones, v, 0, 4, 5, 6));
    v = lesser (v, __builtin_shufflevector (ones, v, 0, 1, 4, 5));
    return lesser (v, Lanes { carried, carried, carried, carried });
}

/** Lane k: the least of v[k..3] and of `carried` (the minimum of what follows them). */
[[gnu::always_inline]] inline Lanes minimaToTheEnd (Lanes v, float carried) noexcept
{
    const Lanes ones = { 1.0f, 1.0f, 1.0f, 1.0f };
    v = lesser (v, __builtin_shufflevector (v, ones, 1, 2, 3, 4));
    v = lesser (v, __builtin_shufflevector (v, ones, 2, 3, 4, 5));
    return lesser (v, Lanes { carried, carried, carried, carried });
}

/** gainOrZero on four (or eight) envelopes: tolva::fast::gainFromDecibels's
    operations in its order on each lane, but for the ones that change
    nothing in the envelope's range, so the same gains to the bit (the tests
    hold the two together over that range). */
template <typename V, typename W>
[[gnu::always_inline]] inline void gainsOrZero (const float* envelopes, float* gains) noexcept
{
    // From memory to memory: a plain build passes no eight-lane vector by value.
    V envelopeDb;
    std::memcpy (&envelopeDb, envelopes, sizeof envelopeDb);
    const V y = envelopeDb * 0.166096405f;
    // y stays within [-20, 0.5) (the envelope within [-120, 3) dB), where
    // the clamp to [-126, 127] keeps it as it is and y + copysign (0.5, y)
    // truncates to what y - 0.5 does (0 from -1 to 0.5).
    const W whole = __builtin_convertvector (y + -0.5f, W);
    const V n = __builtin_convertvector (whole, V);
    const V f = y - n;
    const V f2 = f * f, f4 = f2 * f2;
    const V p = ((1.0f + 0.693147181f * f) + f2 * (0.240226507f + 0.0555041087f * f))
              + f4 * ((0.00961812911f + 0.00133335581f * f) + f2 * (0.000154035304f + 0.0000152527338f * f));
    const W scaleBits = (whole + 127) << 23;
    V scale;
    std::memcpy (&scale, &scaleBits, sizeof scale);
    const V gain = p * scale;
    W gainBits;
    std::memcpy (&gainBits, &gain, sizeof gainBits);
    gainBits &= (envelopeDb > -100.0f);
    std::memcpy (gains, &gainBits, sizeof gainBits);
}

typedef float Lanes8 __attribute__ ((vector_size (8 * sizeof (float))));
typedef std::int32_t Words8 __attribute__ ((vector_size (8 * sizeof (float))));
typedef double Doubles4 __attribute__ ((vector_size (4 * sizeof (double))));
} // namespace

void OstrelLimiter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    maxLookAhead = std::max (2, (int) std::lround (0.005 * sampleRate));
    delayLength = maxLookAhead + TruePeakDetector::delay + peakReach;

    // The audio's delays keep the detectors' history too.
    for (auto& line : audioDelay)
    {
        line.allocate (std::max (delayLength, TruePeakDetector::numTaps));
        line.reset (delayLength, 0.0f, TruePeakDetector::numTaps);
    }

    queueGains.assign ((size_t) (maxLookAhead + 2 * peakReach + 2), 1.0f);
    queueSamples.assign ((size_t) (maxLookAhead + 2 * peakReach + 2), 0);
    queueHead = queueCount = 0;
    // The window is at most maxLookAhead, and so is the gain's delay.
    lookAhead = std::min (lookAhead, maxLookAhead);
    segmentTargets.assign ((size_t) (maxLookAhead + 2 * peakReach), 1.0f);
    suffixMinima.assign ((size_t) (maxLookAhead + 2 * peakReach + 1), 1.0f);
    restartWindowMinima();
    averageDelay.allocate (maxLookAhead);
    averageDelay.reset (lookAhead, 1.0f);
    gainDelay.allocate (maxLookAhead);
    gainDelay.reset (maxLookAhead - lookAhead + 1, 1.0f);

    for (auto& d : detectors)
        d.prepare (sampleRate);
    detectorsHoldHistory = true; // silence, as the audio's delays hold

    releaseEnvelopeDb = 0.0f;
    lastWindowMin = 1.0f;
    lastMinDb = 0.0f;
    lastEnvelopeDb = 0.0f;
    lastEnvelopeGain = 1.0f;
    averageSum = (double) lookAhead;
    for (auto* a : { &peaks0, &peaks1, &stage })
        a->fill (0.0f);
    sampleCounter = 0;
    currentMode = -1;
    coefficientRelease = -1.0f;
}

void OstrelLimiter::update (int modeIndex, float releasePercent) noexcept
{
    modeIndex = std::clamp (modeIndex, 0, (int) modes.size() - 1);
    const auto& mode = modes[(size_t) modeIndex];

    // Worked out again only when the setting or the mode moves (prepare
    // forgets the mode, so a new rate does too): an exponential every block
    // was a tenth of the limiter's own cost at 64-sample blocks.
    if (modeIndex != currentMode || releasePercent != coefficientRelease)
    {
        coefficientRelease = releasePercent;
        releaseCoefficient = (float) std::exp (-1.0 / ((double) releasePercent * mode.releaseBaseMs * 0.01 * 0.001 * sampleRate));
    }

    if (modeIndex != currentMode)
    {
        currentMode = modeIndex;
        const int l = (int) std::lround (mode.lookAheadMs * 0.001 * sampleRate);
        lookAhead = l < 1 ? 1 : std::min (l, maxLookAhead);
        inverseLookAhead = 1.0 / lookAhead;
        restartGainPath();
    }
}

float OstrelLimiter::thresholdFor (float ceiling, bool truePeak) const noexcept
{
    if (! truePeak)
        return ceiling;
    const auto& mode = modes[(size_t) std::max (0, currentMode)];
    return ceiling * std::pow (10.0f, -mode.truePeakMarginDb / 20.0f);
}

void OstrelLimiter::restartGainPath() noexcept
{
    // The new window length needs fresh rings. They restart at the gain the
    // release envelope holds now rather than at unity: the audio already in the
    // delay line was measured against that gain, and a jump to 1 would let
    // several milliseconds of loud material hit the clip.
    const float held = releaseEnvelopeDb > -100.0f ? std::pow (10.0f, releaseEnvelopeDb / 20.0f) : 0.0f;

    queueHead = queueCount = 0;
    restartWindowMinima();
    averageDelay.reset (lookAhead, held);
    averageSum = (double) held * lookAhead;
    gainDelay.reset (maxLookAhead - lookAhead + 1, held);
}

void OstrelLimiter::restartWindowMinima() noexcept
{
    // The window before the first frame holds unity: as far as the minimum
    // goes, the frames before the restart are forgotten.
    const int window = lookAhead + 2 * peakReach;
    std::fill (suffixMinima.begin(), suffixMinima.begin() + window + 1, 1.0f);
    segmentPos = 0;
    segmentMin = 1.0f;
}

void OstrelLimiter::Delay::reset (int newLength, float value, int history) noexcept
{
    const int capacity = (int) line.size() - room;
    length = std::clamp (newLength, 1, capacity);
    kept = std::clamp (history, length, capacity);
    end = kept;
    std::fill (line.begin(), line.begin() + kept, value);
}

void OstrelLimiter::Delay::moveBack() noexcept
{
    std::copy (line.begin() + (end - kept), line.begin() + end, line.begin());
    end = kept;
}

OstrelLimiter::Frame OstrelLimiter::process (float x0, float x1, float threshold, float ceiling, bool truePeak) noexcept
{
    // 1. Detection, with the detector's lag in both settings. Sample peaks need
    //    only the detectors' history, which both keep, so switching to true
    //    peaks finds them ready.
    float p;
    if (truePeak)
        p = std::max (detectors[0].process (x0), detectors[1].process (x1));
    else
    {
        detectors[0].push (x0);
        detectors[1].push (x1);
        p = std::max (detectors[0].delayedSampleMagnitude(), detectors[1].delayedSampleMagnitude());
    }

    return gainPath (p, x0, x1, threshold, ceiling);
}

void OstrelLimiter::processBlock (const float* x0, const float* x1, int numSamples, float threshold, float ceiling,
                                  bool truePeak, Frame* frames) noexcept
{
    Block rows;
    for (int start = 0; start < numSamples; start += blockLength)
    {
        const int n = std::min (blockLength, numSamples - start);
        processBlock (x0 + start, x1 + start, n, threshold, ceiling, truePeak, rows);
        for (int i = 0; i < n; ++i)
            frames[start + i] = { rows.out0[(size_t) i], rows.out1[(size_t) i], rows.delayed0[(size_t) i],
                                  rows.delayed1[(size_t) i], rows.gain[(size_t) i] };
    }
}

void OstrelLimiter::processBlock (const float* x0, const float* x1, int numSamples, float threshold, float ceiling,
                                  bool truePeak, Block& out) noexcept
{
    const int n = std::min (numSamples, blockLength);
    if (n <= 0)
        return;
    processBlock (x0, x1, 1.0f, n, threshold, ceiling, truePeak, out.out0.data(), out.out1.data());
    std::copy (gainRun, gainRun + n, out.gain.data());
    std::copy (delayedRun[0], delayedRun[0] + n, out.delayed0.data());
    std::copy (delayedRun[1], delayedRun[1] + n, out.delayed1.data());
}

void OstrelLimiter::processBlock (const float* x0, const float* x1, float inputGain, int numSamples, float threshold,
                                  float ceiling, bool truePeak, float* out0, float* out1) noexcept
{
    const int n = std::min (numSamples, blockLength);
    if (n <= 0)
        return;
    if (truePeak && ! detectorsHoldHistory)
    {
        // Their history from the audio's delay: the same as feeding them
        // every sample (only turned in their ring).
        for (int c = 0; c < 2; ++c)
            detectors[(size_t) c].keep (audioDelay[(size_t) c].newest (TruePeakDetector::numTaps), TruePeakDetector::numTaps);
        detectorsHoldHistory = true;
    }
    // The gained input goes straight into the audio's delay; the detection
    // reads it there (it lies `length` after the samples due out).
    const float* const delayed0 = audioDelay[0].runScaled (x0, inputGain, n);
    const float* const delayed1 = audioDelay[1].runScaled (x1, inputGain, n);
    const int length = audioDelay[0].length;
    if (truePeak)
    {
        detectors[0].processBlock (delayed0 + length, peaks0.data(), n);
        detectors[1].processBlock (delayed1 + length, peaks1.data(), n);
        for (int i = 0; i < n; ++i)
            peaks0[(size_t) i] = std::max (peaks0[(size_t) i], peaks1[(size_t) i]);
    }
    else
    {
        // The samples the detectors' lag back, from the audio's delay (which
        // is longer): in[i - lag] lies `lag` before in[i] there.
        const int back = length - TruePeakDetector::delay;
        const float* const lagged0 = delayed0 + back;
        const float* const lagged1 = delayed1 + back;
        for (int i = 0; i < n; ++i)
            peaks0[(size_t) i] = std::max (std::abs (lagged0[i]), std::abs (lagged1[i]));
        detectorsHoldHistory = false;
    }
    delayedRun = { delayed0, delayed1 };
    (this->*gainPathBuild) (delayed0, delayed1, n, threshold, ceiling, out0, out1);
}

void OstrelLimiter::windowMinimaBlock (const float* peaks, float threshold, float* mins, int n) noexcept
{
    // A frame's window is the previous segment from the frame's place in it
    // on (the segment's minima from each place to its end) and the current
    // one up to the frame (the running minimum): two loads and two minima a
    // frame, where a monotonic queue takes a branch on the signal every frame
    // and a loop of pops. A minimum is exact in any order, so the result is
    // the queue's to the bit. Both runs of minima go four frames at a time
    // (runningMinima, minimaToTheEnd): one minimum a four waits on the four
    // before it, where a frame at a time every frame waits on the last.
    const int window = lookAhead + 2 * peakReach;
    float* const segment = segmentTargets.data();
    float* const suffix = suffixMinima.data();
    int pos = segmentPos;
    float running = segmentMin;
    for (int start = 0; start < n;)
    {
        const int r = std::min (n - start, window - pos);
        // The gains that bring the peaks to the threshold, straight into the segment.
        float* const t = segment + pos;
        const float* const p = peaks + start;
        for (int i = 0; i < r; ++i)
            t[i] = p[i] > threshold ? threshold / p[i] : 1.0f;
        const float* const previous = suffix + pos + 1; // ends in the unity past the last place
        float* const m = mins + start;
        int i = 0;
        for (; i + 4 <= r; i += 4)
        {
            // The four's own minimum goes into the running one apart from
            // the lanes, so the next four waits on one minimum only.
            const Lanes own = runningMinima (loadLanes (t + i), 1.0f);
            storeLanes (m + i, lesser (lesser (own, Lanes { running, running, running, running }), loadLanes (previous + i)));
            running = std::min (running, own[3]);
        }
        for (; i < r; ++i)
        {
            running = std::min (running, t[i]);
            m[i] = std::min (running, previous[i]);
        }
        start += r;
        pos += r;
        if (pos == window)
        {
            // The segment is whole: its minima from each place on serve the next.
            float from = 1.0f;
            int k = window - 1;
            for (; (k + 1) % 4 != 0; --k)
            {
                from = std::min (from, segment[k]);
                suffix[k] = from;
            }
            for (; k >= 3; k -= 4)
            {
                const Lanes own = minimaToTheEnd (loadLanes (segment + k - 3), 1.0f);
                storeLanes (suffix + k - 3, lesser (own, Lanes { from, from, from, from }));
                from = std::min (from, own[0]);
            }
            pos = 0;
            running = 1.0f;
        }
    }
    segmentPos = pos;
    segmentMin = running;
}

bool OstrelLimiter::hasAvx2Build() noexcept
{
    static const bool avx2 = [] {
        __builtin_cpu_init(); // this may run before the library's own constructors
        return __builtin_cpu_supports ("avx2") != 0;
    }();
    return avx2;
}

void OstrelLimiter::useAvx2Build (bool avx2) noexcept
{
    gainPathBuild = avx2 && hasAvx2Build() ? &OstrelLimiter::gainPathBlockAvx2 : &OstrelLimiter::gainPathBlockPlain;
}

void OstrelLimiter::gainPathBlock (const float* delayed0, const float* delayed1, int n, float threshold, float ceiling,
                                   float* out0, float* out1) noexcept
{
    // gainPath's steps for a run of frames: the targets and their window's
    // minimum in passes the compiler vectorises, then the release, the gains
    // and the mean in one pass, four frames at a time, then the delays by
    // whole runs and the clip. Every frame gets the values gainPath gives
    // it, so the output is the same to the bit.
    float* const row = stage.data();

    // 2, 3. The gains that bring the peaks to the threshold, and their
    //    sliding minimum.
    windowMinimaBlock (peaks0.data(), threshold, row, n);

    // 4 to 6. The minimum in dB (converted only when it changes, as in
    //    gainPath: under one frame in a hundred on loud material), the
    //    release, the gain and the running mean.
    //
    //    The release is envelope = min (c * envelope, minDb) each frame. The
    //    product rounds monotonically (c is positive) and never falls under a
    //    minDb (c < 1 and minDb <= 0), so while minDb holds,
    //    min (c * min (x, minDb), minDb) is min (c * x, minDb): the envelope
    //    is the minimum of minDb and of `released`, which is only multiplied
    //    by c, and the minimum leaves the chain each frame waits on. Where
    //    minDb changes, `released` takes the envelope itself back, so every
    //    frame has the envelope of the frame-by-frame recursion to the bit.
    //
    //    The mean's sum takes each gain in and the one `lookAhead` frames back
    //    out. Its additions are exact: every gain is 0 or at least 2^-17 (the
    //    envelope is converted only above -100 dB), so a multiple of 2^-40,
    //    and no sum over a window reaches 2^12 (below 3 MHz), so every sum
    //    fits a double's 53 bits, and so does any partial sum of a four's
    //    differences. Exact sums come out the same in any order, so a four's
    //    sums are its differences' running sums added to the total before
    //    it: one addition on the chain where the frame-by-frame sum has four.
    //
    //    The three go in passes over the run: the envelopes (the release's
    //    chain), their gains (no chain: the widest lanes the build has) and
    //    the mean (its one addition a four). Interleaved in one loop, the
    //    gains' polynomial and the sums' conversions queued behind the chain
    //    and cost twice what they do apart.
    {
        float windowMin = lastWindowMin, minDb = lastMinDb;
        float released = releaseEnvelopeDb, envelope = releaseEnvelopeDb;
        const float coefficient = releaseCoefficient;
        const auto envelopeAt = [&] (int i) noexcept {
            const float m = row[i];
            if (m != windowMin)
            {
                released = std::min (released, minDb);
                windowMin = m;
                minDb = minimumInDecibels (m);
            }
            released = coefficient * released;
            envelope = std::min (released, minDb);
            return envelope;
        };

        // The gains go straight into the mean's delay, the means into the
        // gain's: the gains `lookAhead` back lie `lookAhead` before each.
        const int length = lookAhead;
        float* const gainsIn = averageDelay.reserve (n);
        float* const mean = gainDelay.reserve (n);
        double sum = averageSum;
        const double inverse = inverseLookAhead;
        const auto meanAt = [&] (int i) noexcept {
            sum += (double) gainsIn[i] - (double) gainsIn[i - length];
            mean[i] = (float) (sum * inverse);
        };

        // The envelopes first, in place of the window's minima: the
        // release's chain of products, four frames a step.
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            Lanes envelopes;
            const Lanes m = loadLanes (row + i);
            if (_mm_movemask_ps ((__m128) (m != windowMin)) == 0)
            {
                // The window's minimum holds over the four (nearly always).
                const float r0 = coefficient * released, r1 = coefficient * r0, r2 = coefficient * r1;
                released = coefficient * r2;
                const Lanes r = { r0, r1, r2, released };
                const Lanes floor = { minDb, minDb, minDb, minDb };
                envelopes = floor < r ? floor : r;
                envelope = envelopes[3];
            }
            else
            {
                const float e0 = envelopeAt (i), e1 = envelopeAt (i + 1), e2 = envelopeAt (i + 2);
                envelopes = Lanes { e0, e1, e2, envelopeAt (i + 3) };
            }
            storeLanes (row + i, envelopes);
        }
        for (; i < n; ++i)
            row[i] = envelopeAt (i);

        // Then their gains, which wait on nothing but their envelope: eight
        // at a time (four in the plain build's lanes, twice).
        i = 0;
        for (; i + 8 <= n; i += 8)
            gainsOrZero<Lanes8, Words8> (row + i, gainsIn + i);
        for (; i + 4 <= n; i += 4)
            gainsOrZero<Lanes, Words> (row + i, gainsIn + i);
        for (; i < n; ++i)
            gainsIn[i] = gainOrZero (row[i]);

        // Then the mean, four frames a step: the four's running sums of its
        // differences, each added to the total before the four, which then
        // takes the last in (one addition on the chain; exact, as above).
        i = 0;
        {
            const Doubles4 zero {};
            Doubles4 total = { sum, sum, sum, sum };
            for (; i + 4 <= n; i += 4)
            {
                Doubles4 d = __builtin_convertvector (loadLanes (gainsIn + i), Doubles4)
                           - __builtin_convertvector (loadLanes (gainsIn + i - length), Doubles4);
                d = d + __builtin_shufflevector (zero, d, 0, 4, 5, 6);
                d = d + __builtin_shufflevector (zero, d, 0, 1, 4, 5);
                // The four's whole difference goes into the total apart from
                // the lanes (the same sum: exact), so the next four waits on
                // one addition only.
                const Doubles4 sums = total + d;
                total = total + __builtin_shufflevector (d, d, 3, 3, 3, 3);
                storeLanes (mean + i, __builtin_convertvector (sums * inverse, Lanes));
            }
            sum = total[0];
        }
        for (; i < n; ++i)
            meanAt (i);
        lastWindowMin = windowMin;
        lastMinDb = minDb;
        releaseEnvelopeDb = envelope;
        averageSum = sum;
        averageDelay.commit (n);
        lastEnvelopeGain = gainsIn[n - 1];
    }
    lastEnvelopeDb = releaseEnvelopeDb;

    // 7 to 9. The gain through its delay by a whole run (the audio's went
    //    through before the detection); the gain, then the clip.
    const float* const gains = gainDelay.commit (n);
    for (int i = 0; i < n; ++i)
    {
        const float g = gains[i];
        out0[i] = std::clamp (delayed0[i] * g, -ceiling, ceiling);
        out1[i] = std::clamp (delayed1[i] * g, -ceiling, ceiling);
    }
    gainRun = gains;
    sampleCounter += n;
}

// The same source built twice, the processor choosing: AVX2 widens the passes
// the compiler vectorises and the four lanes' operations take three operands.
// Without FMA, every product is rounded before its sum, so both give the same
// values to the bit.
void OstrelLimiter::gainPathBlockPlain (const float* delayed0, const float* delayed1, int n, float threshold, float ceiling,
                                        float* out0, float* out1) noexcept
{
    gainPathBlock (delayed0, delayed1, n, threshold, ceiling, out0, out1);
}

[[gnu::target ("avx2")]] void OstrelLimiter::gainPathBlockAvx2 (const float* delayed0, const float* delayed1, int n, float threshold,
                                                              float ceiling, float* out0, float* out1) noexcept
{
    gainPathBlock (delayed0, delayed1, n, threshold, ceiling, out0, out1);
}

OstrelLimiter::Frame OstrelLimiter::gainPath (float p, float x0, float x1, float threshold, float ceiling) noexcept
{
    // 2. The gain that brings this peak to the threshold.
    const float target = p > threshold ? threshold / p : 1.0f;

    // 3. Sliding minimum over the look-ahead window, widened by the peak reach
    //    on both sides so the gain is already down, and stays down, over the
    //    samples that make up an inter-sample peak. The queue holds at most
    //    the window, so its slots wrap without ever filling.
    const int window = lookAhead + 2 * peakReach;
    const int queueSize = (int) queueGains.size();
    const auto wrap = [queueSize] (int i) { return i >= queueSize ? i - queueSize : i; };
    while (queueCount > 0 && queueGains[(size_t) wrap (queueHead + queueCount - 1)] >= target)
        --queueCount;
    const int tail = wrap (queueHead + queueCount);
    queueGains[(size_t) tail] = target;
    queueSamples[(size_t) tail] = sampleCounter;
    ++queueCount;
    while (queueCount > 0 && queueSamples[(size_t) queueHead] <= sampleCounter - window)
    {
        queueHead = wrap (queueHead + 1);
        --queueCount;
    }
    const float windowMin = queueGains[(size_t) queueHead];

    // 4, 5. Deeper reductions at once, recovery by the release time (in dB, by
    //    conversions within a float's resolution of the library's).
    //    The window's minimum and the envelope often hold for many samples:
    //    each is converted only when it changes.
    if (windowMin != lastWindowMin)
    {
        lastWindowMin = windowMin;
        lastMinDb = minimumInDecibels (windowMin);
    }
    releaseEnvelopeDb = std::min (releaseCoefficient * releaseEnvelopeDb, lastMinDb);
    if (releaseEnvelopeDb != lastEnvelopeDb)
    {
        lastEnvelopeDb = releaseEnvelopeDb;
        lastEnvelopeGain = releaseEnvelopeDb > -100.0f ? tolva::fast::gainFromDecibels (releaseEnvelopeDb) : 0.0f;
    }
    const float a = lastEnvelopeGain;

    // 6. Ramp in over the window (running sum, never recomputed).
    averageSum += (double) a - (double) averageDelay.step (a);
    // By the window's reciprocal: a division each sample cost a fifth of the
    // gain path, and the two differ by a rounding step of a double.
    const float average = (float) (averageSum * inverseLookAhead);

    // 7. Delay the gain by what the window does not already cover.
    const float gain = gainDelay.step (average);

    // 8. The audio, delayed by the latency.
    const float d0 = audioDelay[0].step (x0);
    const float d1 = audioDelay[1].step (x1);

    ++sampleCounter;

    // 9. Gain, then the clip at the full ceiling.
    return { std::clamp (d0 * gain, -ceiling, ceiling), std::clamp (d1 * gain, -ceiling, ceiling), d0, d1, gain };
}
