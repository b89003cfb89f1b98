#include "plugins/ostrel/dsp/TruePeakDetector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double pi = 3.14159265358979323846;

double sinc (double x) { return std::abs (x) < 1.0e-12 ? 1.0 : std::sin (pi * x) / (pi * x); }

// Zeroth-order modified Bessel function of the first kind, by its power series
// (it converges quickly for the window's arguments, which stay under 20).
double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 60; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < 1.0e-17 * sum)
            break;
    }
    return sum;
}

/** Where the tap `stepsBack` samples before the newest sits in the window. */
size_t windowIndex (int stepsBack) { return (size_t) (TruePeakDetector::numTaps - 1 - stepsBack); }

TruePeakDetector::Kernel designWaveformKernel()
{
    constexpr int taps = TruePeakDetector::numTaps;
    // Kaiser beta 8 over 128 taps: flat within 0.01 dB to 0.48 of the sample
    // rate and 0.17 dB low at most at 0.49 on the point nearest a peak. A tone
    // switched on at 0.49 rises between its samples well over them, and the
    // 64 taps this had before followed the band only to 0.47 (4.6 dB low at
    // 0.49 halfway between samples): the output went 0.3 dB over the ceiling.
    constexpr double beta = 8.0, halfLength = taps / 2 + 0.5;
    const double i0Beta = besselI0 (beta);

    TruePeakDetector::Kernel k {};
    k[windowIndex (TruePeakDetector::delay)][0] = 1.0f; // point 0 is the sample itself
    for (int point = 1; point < TruePeakDetector::numPoints; ++point)
    {
        for (int stepsBack = 0; stepsBack < taps; ++stepsBack)
        {
            // The point lies point / 8 after the sample `delay` steps back; t is
            // how far the tap's sample lies from it.
            const double t = TruePeakDetector::delay - stepsBack - point / (double) TruePeakDetector::numPoints;
            const double r = t / halfLength;
            const double window = std::abs (r) < 1.0 ? besselI0 (beta * std::sqrt (1.0 - r * r)) / i0Beta : 0.0;
            k[windowIndex (stepsBack)][(size_t) point] = (float) (sinc (t) * window);
        }
    }
    return k;
}

/** A meter's polyphase interpolator for `factor` times oversampling: a 49-tap
    Hann-windowed sinc at the oversampled rate, cut off at the original half
    rate; its phases land on the points `8 / factor` apart. */
TruePeakDetector::Kernel designMeterKernel (int factor)
{
    constexpr int length = 49;
    constexpr double centre = (length - 1) / 2.0;
    TruePeakDetector::Kernel k {};
    for (int phase = 1; phase < factor; ++phase)
    {
        const int point = phase * TruePeakDetector::numPoints / factor;
        for (int j = 0; j < length; ++j)
        {
            // Tap j of the long filter lies (j - centre) / factor input samples
            // from the point it makes; only those on an input sample count.
            const double fromPoint = (j - centre) / factor;
            const double fromDelayed = phase / (double) factor + fromPoint;
            const double whole = std::round (fromDelayed);
            if (std::abs (fromDelayed - whole) > 1.0e-9)
                continue;
            const double hann = 0.5 * (1.0 - std::cos (2.0 * pi * j / (length - 1)));
            k[windowIndex (TruePeakDetector::delay - (int) whole)][(size_t) point] = (float) (sinc (fromPoint) * hann);
        }
    }
    return k;
}
/** The waveform's interpolator folded on its symmetry: point 8 - p at tap m
    weighs as point p at tap 127 - m, so points p and 8 - p together come from
    the sums and differences of mirrored samples, x[m] + x[127 - m] and
    x[m] - x[127 - m], over half the taps: half the multiplies. For tap m < 64,
    lanes 0-2 weigh the sums for points 1-3, lane 3 the sums for point 4 (its
    own mirror) and lanes 4-6 the differences for points 1-3. */
using Folded = std::array<std::array<float, TruePeakDetector::numPoints>, TruePeakDetector::numTaps / 2>;
const Folded& foldedWaveform();
} // namespace

const TruePeakDetector::Kernel& TruePeakDetector::waveformKernel()
{
    static const Kernel k = designWaveformKernel();
    return k;
}

const TruePeakDetector::Kernel& TruePeakDetector::meterKernel (double sampleRate)
{
    static const Kernel fourTimes = designMeterKernel (4), twoTimes = designMeterKernel (2), none {};
    return sampleRate < 96000.0 ? fourTimes : (sampleRate < 192000.0 ? twoTimes : none);
}

TruePeakDetector::TruePeakDetector() : waveform (&waveformKernel()), meter (&meterKernel (48000.0))
{
    prepare (48000.0);
}

void TruePeakDetector::prepare (double sampleRate)
{
    meter = &meterKernel (sampleRate);
    foldedWaveform(); // made here, never first on the audio thread
    const auto isZero = [] (const std::array<float, numPoints>& tap) {
        return std::all_of (tap.begin(), tap.end(), [] (float c) { return c == 0.0f; });
    };
    meterFirst = meterEnd = 0;
    int found = 0;
    for (auto& point : meterPoints)
        point = 0;
    for (int p = 0; p < numPoints; ++p)
    {
        bool used = false;
        for (int m = 0; m < numTaps; ++m)
            used = used || (*meter)[(size_t) m][(size_t) p] != 0.0f;
        if (used && found < 3)
            meterPoints[found++] = p;
    }
    for (int m = 0; m < numTaps; ++m)
        if (! isZero ((*meter)[(size_t) m]))
        {
            if (meterEnd == 0)
                meterFirst = m;
            meterEnd = m + 1;
        }
    reset();
}

void TruePeakDetector::reset() noexcept
{
    history.fill (0.0f);
    writePos = 0;
}

namespace
{
// Eight lanes, one per point: the compiler keeps each in one vector register
// (two on machines without AVX).
typedef float Lanes __attribute__ ((vector_size (TruePeakDetector::numPoints * sizeof (float))));

// Lanes never cross a call that is not inlined into one build of
// interpolatedPeak, so how they would be passed between functions never matters.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
[[gnu::always_inline]] inline Lanes load (const std::array<float, TruePeakDetector::numPoints>& tap) noexcept
{
    Lanes v;
    std::memcpy (&v, tap.data(), sizeof v);
    return v;
}

[[gnu::always_inline]] inline Lanes magnitude (Lanes v) noexcept
{
    return v < 0 ? -v : v;
}

/** Both interpolators' readings at the eight points, the larger of each. The sums
    run in eight independent chains (a multiply-add takes four steps and two
    start each step) so they are limited by the multiplier's
    throughput, not its latency. Built for AVX2 and FMA as well as for plain
    x86-64; the loader picks the best the processor runs. */
__attribute__ ((target_clones ("arch=x86-64-v3", "default")))
float interpolatedPeak (const TruePeakDetector::Kernel& w, const TruePeakDetector::Kernel& k, int meterFirst,
                        int meterEnd, const float* window) noexcept
{
    constexpr int taps = TruePeakDetector::numTaps;
    Lanes a0 {}, a1 {}, a2 {}, a3 {}, a4 {}, a5 {}, a6 {}, a7 {};
    for (int m = 0; m < taps; m += 8)
    {
        a0 += load (w[(size_t) m]) * window[m];
        a1 += load (w[(size_t) m + 1]) * window[m + 1];
        a2 += load (w[(size_t) m + 2]) * window[m + 2];
        a3 += load (w[(size_t) m + 3]) * window[m + 3];
        a4 += load (w[(size_t) m + 4]) * window[m + 4];
        a5 += load (w[(size_t) m + 5]) * window[m + 5];
        a6 += load (w[(size_t) m + 6]) * window[m + 6];
        a7 += load (w[(size_t) m + 7]) * window[m + 7];
    }
    Lanes b0 {}, b1 {};
    int m = meterFirst;
    for (; m + 1 < meterEnd; m += 2)
    {
        b0 += load (k[(size_t) m]) * window[m];
        b1 += load (k[(size_t) m + 1]) * window[m + 1];
    }
    if (m < meterEnd)
        b0 += load (k[(size_t) m]) * window[m];

    const Lanes wave = magnitude (((a0 + a1) + (a2 + a3)) + ((a4 + a5) + (a6 + a7))), metered = magnitude (b0 + b1);
    const Lanes larger = wave > metered ? wave : metered;
    float estimate = 0.0f;
    for (int p = 0; p < TruePeakDetector::numPoints; ++p)
        estimate = std::max (estimate, larger[p]);
    return estimate;
}

/** One pass of the block form: for `P` of the points, the readings of 16
    consecutive samples (two Lanes of time, not of points), from the taps
    [first, end) of kernel `k`; the largest magnitude of each sample so far is in
    `peak0` (samples 0-7) and `peak1` (8-15). `x` is the window of the first
    sample. Each coefficient is loaded once for sixteen samples, so the passes
    are limited by the multipliers rather than by loads. */
template <int P>
[[gnu::always_inline]] inline void blockPass (const TruePeakDetector::Kernel& k, const int (&points)[P], int first,
                                              int end, const float* x, Lanes& peak0, Lanes& peak1) noexcept
{
    Lanes acc0[P] {}, acc1[P] {};
    for (int m = first; m < end; ++m)
    {
        Lanes xa, xb;
        std::memcpy (&xa, x + m, sizeof xa);
        std::memcpy (&xb, x + m + TruePeakDetector::numPoints, sizeof xb);
        for (int j = 0; j < P; ++j)
        {
            const float c = k[(size_t) m][(size_t) points[j]];
            acc0[j] += c * xa;
            acc1[j] += c * xb;
        }
    }
    for (int j = 0; j < P; ++j)
    {
        const Lanes a = magnitude (acc0[j]), b = magnitude (acc1[j]);
        peak0 = a > peak0 ? a : peak0;
        peak1 = b > peak1 ? b : peak1;
    }
}

const Folded& foldedWaveform()
{
    static const Folded folded = [] {
        const auto& k = TruePeakDetector::waveformKernel();
        Folded f {};
        for (size_t m = 0; m < f.size(); ++m)
        {
            const auto& a = k[m];
            const auto& b = k[(size_t) TruePeakDetector::numTaps - 1 - m];
            for (size_t p = 1; p <= 3; ++p)
            {
                f[m][p - 1] = 0.5f * (a[p] + b[p]);
                f[m][p + 3] = 0.5f * (a[p] - b[p]);
            }
            f[m][3] = 0.5f * (a[4] + b[4]);
        }
        return f;
    }();
    return folded;
}

/** The waveform's points 1-7 for the eight samples whose windows start at `x`,
    into `peak`. */
[[gnu::always_inline]] inline void waveformPass (const Folded& f, const float* x, Lanes& peak) noexcept
{
    constexpr int last = TruePeakDetector::numTaps - 1;
    Lanes s1 {}, s2 {}, s3 {}, s4 {}, d1 {}, d2 {}, d3 {};
    for (int m = 0; m < TruePeakDetector::numTaps / 2; ++m)
    {
        Lanes early, late;
        std::memcpy (&early, x + m, sizeof early);
        std::memcpy (&late, x + last - m, sizeof late);
        const Lanes sum = early + late, difference = early - late;
        const auto& c = f[(size_t) m];
        s1 += c[0] * sum;
        s2 += c[1] * sum;
        s3 += c[2] * sum;
        s4 += c[3] * sum;
        d1 += c[4] * difference;
        d2 += c[5] * difference;
        d3 += c[6] * difference;
    }
    const Lanes readings[7] = { s1 + d1, s2 + d2, s3 + d3, s4, s3 - d3, s2 - d2, s1 - d1 };
    for (const auto& r : readings)
    {
        const Lanes a = magnitude (r);
        peak = a > peak ? a : peak;
    }
}

/** The estimates of `count` samples (a multiple of 16) whose windows start at
    `line` (the window of sample i is line[i .. i + numTaps - 1]). The meter's
    points are `meterPoints` (unused ones name point 0, where it is zero). */
__attribute__ ((target_clones ("arch=x86-64-v3", "default")))
void blockPeaks (const TruePeakDetector::Kernel& k, const int (&meterPoints)[3],
                 int meterFirst, int meterEnd, const float* line, int count, float* estimates) noexcept
{
    constexpr int taps = TruePeakDetector::numTaps, lanes = TruePeakDetector::numPoints;
    const Folded& folded = foldedWaveform();
    for (int i = 0; i < count; i += 2 * lanes)
    {
        const float* x = line + i;
        // Point 0 is the delayed sample itself.
        Lanes peak0, peak1;
        std::memcpy (&peak0, x + (taps - 1 - TruePeakDetector::delay), sizeof peak0);
        std::memcpy (&peak1, x + (taps - 1 - TruePeakDetector::delay) + lanes, sizeof peak1);
        peak0 = magnitude (peak0);
        peak1 = magnitude (peak1);
        waveformPass (folded, x, peak0);
        waveformPass (folded, x + lanes, peak1);
        if (meterEnd > meterFirst)
            blockPass (k, meterPoints, meterFirst, meterEnd, x, peak0, peak1);
        std::memcpy (estimates + i, &peak0, sizeof peak0);
        std::memcpy (estimates + i + lanes, &peak1, sizeof peak1);
    }
}
#pragma GCC diagnostic pop
} // namespace

void TruePeakDetector::push (float x) noexcept
{
    history[(size_t) writePos] = x;
    history[(size_t) (writePos + ringSize)] = x;
    writePos = (writePos + 1) & (ringSize - 1);
}

float TruePeakDetector::process (float x) noexcept
{
    push (x);
    // The window of the last numTaps samples, oldest first, ends at the newest.
    const float* window = history.data() + ((writePos - 1) & (ringSize - 1)) + ringSize - (numTaps - 1);
    return interpolatedPeak (*waveform, *meter, meterFirst, meterEnd, window);
}

void TruePeakDetector::processBlock (const float* in, float* estimates, int numSamples) noexcept
{
    constexpr int step = 2 * numPoints;
    for (int start = 0; start < numSamples; start += blockLength)
    {
        const int n = std::min (blockLength, numSamples - start);
        // The last numTaps - 1 samples, then the new ones, then zeros up to a
        // whole number of steps (their estimates are not used).
        fillLine (in + start, n);
        const int count = (n + step - 1) / step * step;
        std::fill (line.begin() + numTaps - 1 + n, line.begin() + numTaps - 1 + count, 0.0f);

        if (count == n)
            blockPeaks (*meter, meterPoints, meterFirst, meterEnd, line.data(), count, estimates + start);
        else
        {
            blockPeaks (*meter, meterPoints, meterFirst, meterEnd, line.data(), count, spare.data());
            std::memcpy (estimates + start, spare.data(), sizeof (float) * (size_t) n);
        }
        keepLastOfLine (n);
    }
}

void TruePeakDetector::pushBlock (const float* in, float* delayedMagnitudes, int numSamples) noexcept
{
    // Straight from the ring and the input, with no window built: the sample
    // `delay` steps before in[i] is the history's (delay - i)-th newest while
    // i < delay, in[i - delay] after.
    static_assert (delay <= ringSize, "the delayed samples are in the ring");
    const int fromHistory = std::min (numSamples, delay);
    const float* const old = history.data() + writePos + ringSize - delay;
    for (int i = 0; i < fromHistory; ++i)
        delayedMagnitudes[i] = std::abs (old[i]);
    for (int i = delay; i < numSamples; ++i)
        delayedMagnitudes[i] = std::abs (in[i - delay]);

    keep (in, numSamples);
}

void TruePeakDetector::keep (const float* in, int numSamples) noexcept
{
    if (numSamples >= ringSize)
    {
        // The ring restarts at slot 0 with the last ringSize samples, oldest
        // first: the same history, only turned.
        std::memcpy (history.data(), in + numSamples - ringSize, sizeof (float) * ringSize);
        std::memcpy (history.data() + ringSize, in + numSamples - ringSize, sizeof (float) * ringSize);
        writePos = 0;
        return;
    }
    for (int i = 0; i < numSamples; ++i)
    {
        history[(size_t) writePos] = in[i];
        history[(size_t) (writePos + ringSize)] = in[i];
        writePos = (writePos + 1) & (ringSize - 1);
    }
}

void TruePeakDetector::fillLine (const float* in, int n) noexcept
{
    const int newest = (writePos - 1) & (ringSize - 1);
    std::memcpy (line.data(), history.data() + newest + ringSize - (numTaps - 2), sizeof (float) * (numTaps - 1));
    std::memcpy (line.data() + numTaps - 1, in, sizeof (float) * (size_t) n);
}

void TruePeakDetector::keepLastOfLine (int n) noexcept
{
    // The ring restarts at slot 0 holding the last ringSize samples of the
    // line, oldest first: the same history, only turned.
    std::memcpy (history.data(), line.data() + n - 1, sizeof (float) * ringSize);
    std::memcpy (history.data() + ringSize, line.data() + n - 1, sizeof (float) * ringSize);
    writePos = 0;
}

float TruePeakDetector::delayedSampleMagnitude() const noexcept
{
    const int newest = (writePos - 1) & (ringSize - 1);
    return std::abs (history[(size_t) (newest + ringSize - delay)]);
}
