/*
 * Turns rendered audio into single numbers and prints verdicts about them. A test renders a take,
 * passes it to one of the measures, compares the result with its own limit and hands the outcome
 * to the reporting functions, which fold it into the caller's pass flag. The vector measures
 * mostly share one conversion from seconds to a clamped sample range, while the buffer measures do
 * their own clamping. Nothing is kept between calls, so the measures can be called in whatever
 * order a test likes.
 */
#include "selftest/feature/FeatureChecks.h"

#include "selftest/SelfTestConsole.h"
#include "selftest/SelfTestOptions.h"

#include <bitset>
#include <cmath>

namespace FeatureTests
{
namespace
{
size_t indexOf (double t, double sampleRate)
{
    // A negative time or a NaN fails the comparison below and becomes index 0, so the conversion
    // to an unsigned type never sees a value under zero.
    const double i = t * sampleRate;
    return i > 0.0 ? (size_t) (std::uint64_t) i : 0;
}

struct Window
{
    size_t begin = 0, end = 0;
};

Window windowOf (double sampleRate, size_t length, double t0, double t1)
{
    // Only the end is clamped to the data. At 48000 Hz, 0.25 to 0.5 s of an 18000 sample take
    // gives 12000 to 18000.
    Window w { indexOf (t0, sampleRate), std::min (indexOf (t1, sampleRate), length) };
    // A window that starts past the data, or has its times reversed, becomes empty. Without this,
    // end - begin would wrap round to a huge unsigned count in rmsDb.
    if (w.end < w.begin)
        w.end = w.begin;
    return w;
}

float dbOfRms (double rms)
{
    // Written as a negated test so that NaN is caught along with zero; both read as -200.
    if (! (rms > 0.0))
        return -200.0f;
    return (float) std::max (20.0 * std::log10 (rms), -200.0);
}
} // namespace

bool check (bool& pass, const juce::String& label, bool ok, const juce::String& detail)
{
    juce::String line (label);
    if (detail.isNotEmpty())
        line << " (" << detail << ")";
    line << ": " << (ok ? "ok" : "WRONG");
    SelfTest::printLine (line);
    // The flag only ever goes from true to false: one failed check keeps the whole run failed,
    // whatever passes after it.
    pass = pass && ok;
    return ok;
}

bool checkTime (bool& pass, const juce::String& label, bool inTime, const juce::String& detail)
{
    // The hook matters only for a time that was missed. A detail of "12 ms" then prints as "12 ms,
    // over its limit, not judged here" and the verdict is ok.
    if (! inTime && SelfTest::isHookSet ("TOLVA_SELFTEST_TIMES_NOT_JUDGED"))
        return check (pass, label, true, detail + (detail.isEmpty() ? "" : ", ") + "over its limit, not judged here");
    return check (pass, label, inTime, detail);
}

double sumOfSquares (double sampleRate, const Samples& x, double t0, double t1)
{
    const auto w = windowOf (sampleRate, x.size(), t0, t1);
    double sum = 0.0;
    for (size_t i = w.begin; i < w.end; ++i)
        sum += (double) x[i] * (double) x[i];
    return sum;
}

double levelDb (double sampleRate, const Samples& left, const Samples& right, double t0, double t1)
{
    // The divisor comes from the times asked for, not from the samples found, so a window only
    // half covered by data reads 3 dB lower. rmsDb divides by the clamped count instead.
    const double n = (t1 - t0) * sampleRate;
    const double mean = (sumOfSquares (sampleRate, left, t0, t1) + sumOfSquares (sampleRate, right, t0, t1)) / std::max (2.0 * n, 1.0);
    return 10.0 * std::log10 (std::max (mean, 1e-20));
}

float rmsDb (double sampleRate, const Samples& x, double t0, double t1)
{
    const auto w = windowOf (sampleRate, x.size(), t0, t1);
    const auto count = w.end - w.begin;
    const double meanSquare = sumOfSquares (sampleRate, x, t0, t1) / (double) std::max<size_t> (count, 1);
    return dbOfRms (std::sqrt (meanSquare));
}

float bufferRmsDb (double sampleRate, const juce::AudioBuffer<float>& buffer, double t0, double t1)
{
    // Must come before the read pointer is used: a buffer without channels has no channel 0.
    if (buffer.getNumChannels() < 1 || buffer.hasBeenCleared())
        return -200.0f;
    const int from = std::max (0, (int) (sampleRate * t0));
    const int to = std::min ((int) (sampleRate * t1), buffer.getNumSamples());
    const auto* x = buffer.getReadPointer (0);
    double sum = 0.0;
    int count = 0;
    for (int i = from; i < to; ++i, ++count)
        sum += (double) x[i] * (double) x[i];
    // An empty range leaves count at 0; dividing by 1 instead gives 0, which dbOfRms reports as
    // -200.
    return dbOfRms (std::sqrt (sum / std::max (count, 1)));
}

float pairRmsDb (const juce::AudioBuffer<float>& buffer, int pair)
{
    auto rmsOf = [&buffer] (int channel)
    {
        // A channel the buffer lacks counts as silence, so pair 0 of a mono buffer is simply the
        // level of channel 0.
        if (channel >= buffer.getNumChannels() || buffer.hasBeenCleared() || buffer.getNumSamples() == 0)
            return 0.0;
        const auto* x = buffer.getReadPointer (channel);
        double sum = 0.0;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            sum += (double) x[i] * (double) x[i];
        return std::sqrt (sum / buffer.getNumSamples());
    };
    return dbOfRms (std::max (rmsOf (2 * pair), rmsOf (2 * pair + 1)));
}

bool allFinite (const Samples& x)
{
    // An empty take passes, so a test that needs sound must check the length or level as well.
    for (auto v : x)
        if (! std::isfinite (v))
            return false;
    return true;
}

bool allFiniteAndBounded (const Samples& x)
{
    for (auto v : x)
        if (! std::isfinite (v) || std::abs (v) > 8.0f)
            return false;
    return true;
}

float peakOfRange (const Samples& x, size_t first, size_t end)
{
    float peak = 0.0f;
    for (size_t i = first; i < std::min (end, x.size()); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

double crossingsPerSecond (double sampleRate, const Samples& x, double t0, double t1)
{
    const size_t end = std::min (indexOf (t1, sampleRate), x.size());
    int count = 0;
    // Starts one sample into the window so that x[i - 1] exists. Since zero counts as not
    // negative, a wave that touches exactly 0 on its way up is counted once.
    for (size_t i = indexOf (t0, sampleRate) + 1; i < end; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            ++count;
    // The result moves in steps of one crossing per window: over 0.5 s it is accurate to about 2
    // Hz. The window must have a length above zero.
    return count / (t1 - t0);
}

int signChanges (double sampleRate, const juce::AudioBuffer<float>& buffer, double t0, double t1)
{
    if (buffer.getNumChannels() < 1)
        return 0;
    const int first = (int) (sampleRate * t0) + 1;
    const int last = std::min ((int) (sampleRate * t1), buffer.getNumSamples());
    const auto* x = buffer.getReadPointer (0);
    int count = 0;
    // Both directions count, so a plain tone gives about two changes per cycle. The lower bound of
    // 1 keeps x[i - 1] inside the buffer when t0 is negative.
    for (int i = std::max (first, 1); i < last; ++i)
        if ((x[i - 1] < 0.0f) != (x[i] < 0.0f))
            ++count;
    return count;
}

double detectPitch (double sampleRate, const Samples& x, double t0, double t1, double lowestHz, double highestHz)
{
    const size_t s = indexOf (t0, sampleRate);
    const size_t e = std::min (indexOf (t1, sampleRate), x.size());
    // A high pitch means a short lag: 100 to 1000 Hz at 48000 Hz searches lags 48 to 481. The
    // minimum of 1 keeps the neighbour at minLag - 1 from going negative.
    const int minLag = std::max (1, (int) (sampleRate / highestHz));
    const int maxLag = (int) (sampleRate / lowestHz) + 1;
    std::vector<double> r ((size_t) maxLag + 2, 0.0);

    // One extra lag is computed on each side, so the parabola below has both neighbours even when
    // the best lag lies at the edge of the range.
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag)
    {
        double a = 0.0, p = 0.0, q = 0.0;
        for (size_t k = 0; s + k + (size_t) lag < e; ++k)
        {
            const double u = x[s + k], v = x[s + k + (size_t) lag];
            a += u * v;
            p += v * v;
            q += u * u;
        }
        // Dividing by the energy of both segments makes lags comparable although longer ones sum
        // fewer products. A lag that does not fit the window stays at 0.
        r[(size_t) lag] = a / std::sqrt (std::max (p * q, 1e-20));
    }

    int best = minLag;
    // The strict comparison keeps the shortest of equally good lags.
    for (int lag = minLag; lag <= maxLag; ++lag)
        if (r[(size_t) lag] > r[(size_t) best])
            best = lag;

    const double u = r[(size_t) best - 1], m = r[(size_t) best], v = r[(size_t) best + 1];
    const double d = u - 2.0 * m + v;
    // The vertex of the parabola through the three points. With 0.8, 1.0 and 0.9 around lag 100, d
    // is -0.3 and the offset 0.167, so 48000 Hz gives 479.2 Hz instead of 480.
    const double offset = d != 0.0 ? (u - v) * 0.5 / d : 0.0;
    return sampleRate / (best + offset);
}

double detectPitchFirstPeak (double sampleRate, const Samples& x, double t0, double t1)
{
    const size_t s = indexOf (t0, sampleRate);
    // Clamped to the data: the tests pass windows inside the take.
    const size_t n = std::min ((size_t) std::max (0.0, (t1 - t0) * sampleRate), x.size() > s ? x.size() - s : 0);
    // Lags run from 1200 Hz down to 55 Hz; at 48000 Hz that is 40 to 873.
    const int firstLag = (int) (sampleRate / 1200.0);
    const size_t size = (size_t) (sampleRate / 55.0) + 2;
    std::vector<double> r (size, 0.0);

    for (size_t lag = (size_t) firstLag; lag < size; ++lag)
    {
        double a = 0.0, p = 0.0;
        for (size_t k = 0; k + lag < n; ++k)
        {
            const double u = x[s + k], v = x[s + k + lag];
            a += u * v;
            p += v * v;
        }
        r[lag] = a / std::max (std::sqrt (p), 1e-12);
    }

    double top = 0.0;
    for (size_t lag = (size_t) firstLag; lag < size; ++lag)
        top = std::max (top, r[lag]);

    // Multiples of the period correlate almost as well as the period itself, so taking the highest
    // peak could land an octave or more too low. The first local peak above 85 % of the top is
    // taken instead. On a plateau its first lag wins, and silence has no value above 0, so it
    // falls through to 0.
    for (size_t lag = (size_t) firstLag + 1; lag + 1 < size; ++lag)
    {
        if (r[lag] > r[lag - 1] && r[lag] >= r[lag + 1] && r[lag] > 0.85 * top)
        {
            const double d = r[lag - 1] - 2.0 * r[lag] + r[lag + 1];
            const double offset = std::abs (d) > 1e-12 ? (r[lag - 1] - r[lag + 1]) * 0.5 / d : 0.0;
            const double at = (double) lag + offset;
            return at > 0.0 ? sampleRate / at : 0.0;
        }
    }
    return 0.0;
}

double tailEndSeconds (double sampleRate, const Samples& left, const Samples& right)
{
    const size_t n = std::min (left.size(), right.size());
    float peak = 0.0f;
    for (size_t i = 0; i < n; ++i)
        peak = std::max ({ peak, std::abs (left[i]), std::abs (right[i]) });
    const float threshold = 0.01f * peak;
    // Counts down with an unsigned index: the test happens before the decrement, so index 0 is
    // still visited and the loop ends without wrapping.
    for (size_t i = n; i-- > 0;)
        if (std::abs (left[i]) > threshold || std::abs (right[i]) > threshold)
            return (double) i / sampleRate;
    return 0.0;
}

double attackRoughness (double sampleRate, const Samples& x)
{
    // At least 2, because the second difference reads two samples back.
    const size_t from = std::max<size_t> (2, (size_t) (0.01 * sampleRate));
    const size_t to = std::min ((size_t) (0.15 * sampleRate), x.size());
    double d = 0.0, e = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        const double second = (double) x[i] - 2.0 * x[i - 1] + x[i - 2];
        d += second * second;
        e += (double) x[i] * x[i];
    }
    // A ratio of energies, so loudness cancels out. A constant signal gives 0 and samples
    // alternating between 1 and -1 give 16, the largest possible for a steady tone.
    return d / std::max (e, 1e-12);
}

double crestFactor (double sampleRate, const Samples& x)
{
    const size_t a = (size_t) (0.05 * sampleRate);
    const size_t b = (size_t) (0.8 * sampleRate);
    double peak = 0.0, e = 0.0;
    for (size_t i = a; i < std::min (b, x.size()); ++i)
    {
        peak = std::max (peak, (double) std::abs (x[i]));
        e += (double) x[i] * x[i];
    }
    // The divisor also counts the 50 ms that are not summed, so a constant signal reads about 1.03
    // rather than 1. Limits in the tests are relative to this scale.
    const double rms = std::sqrt (e / (double) std::max<size_t> (b, 1));
    return peak / std::max (rms, 1e-9);
}

float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() < 1 || b.getNumChannels() < 1)
        return 0.0f;
    // Only the common length is compared; a difference in length does not show in the result.
    const int n = std::min (a.getNumSamples(), b.getNumSamples());
    float most = 0.0f;
    for (int i = 0; i < n; ++i)
        most = std::max (most, std::abs (a.getSample (0, i) - b.getSample (0, i)));
    return most;
}

float maxScaledDifference (const juce::AudioBuffer<float>& a, int channelA, int startA,
                           const juce::AudioBuffer<float>& b, int channelB, int startB, int count, float gain)
{
    float running = 0.0f;
    for (int k = 0; k < count; ++k)
    {
        const int ia = startA + k, ib = startB + k;
        if (ia >= 0 && ib >= 0 && ia < a.getNumSamples() && ib < b.getNumSamples()
            && channelA < a.getNumChannels() && channelB < b.getNumChannels())
            running = std::max (running, std::abs (a.getSample (channelA, ia) - gain * b.getSample (channelB, ib)));
        else
            running = 1.0f;
    }
    return running;
}

int popCount (std::uint64_t word)
{
    return (int) std::bitset<64> (word).count();
}

bool onSixteenthGrid (double beats)
{
    // The tolerance applies to quarters of a beat: 1.25 becomes 5 and is on the grid, 1.3 becomes
    // 5.2 and is not.
    return std::abs (4.0 * beats - std::round (4.0 * beats)) < 1e-6;
}
} // namespace FeatureTests
