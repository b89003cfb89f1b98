#include "plugins/ostrel/dsp/TruePeakDetector.h"

#include <algorithm>
#include <cmath>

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
    // Kaiser beta 6: flat within 0.01 dB to 0.47 of the sample rate.
    constexpr double beta = 6.0, halfLength = taps / 2 + 0.5;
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
    const auto isZero = [] (const std::array<float, numPoints>& tap) {
        return std::all_of (tap.begin(), tap.end(), [] (float c) { return c == 0.0f; });
    };
    meterFirst = meterEnd = 0;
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

float TruePeakDetector::process (float x) noexcept
{
    history[(size_t) writePos] = x;
    history[(size_t) (writePos + ringSize)] = x;
    // The window of the last numTaps samples, oldest first, ends at the newest.
    const float* window = history.data() + writePos + ringSize - (numTaps - 1);
    writePos = (writePos + 1) & (ringSize - 1);

    // All eight points at once: independent sums the compiler keeps in vector
    // registers.
    std::array<float, numPoints> wave {}, metered {};
    const auto& w = *waveform;
    for (int m = 0; m < numTaps; ++m)
        for (int p = 0; p < numPoints; ++p)
            wave[(size_t) p] += w[(size_t) m][(size_t) p] * window[m];
    const auto& k = *meter;
    for (int m = meterFirst; m < meterEnd; ++m)
        for (int p = 0; p < numPoints; ++p)
            metered[(size_t) p] += k[(size_t) m][(size_t) p] * window[m];

    float estimate = 0.0f;
    for (int p = 0; p < numPoints; ++p)
        estimate = std::max ({ estimate, std::abs (wave[(size_t) p]), std::abs (metered[(size_t) p]) });
    return estimate;
}

float TruePeakDetector::delayedSampleMagnitude() const noexcept
{
    const int newest = (writePos - 1) & (ringSize - 1);
    return std::abs (history[(size_t) (newest + ringSize - delay)]);
}
