/*
 * Estimates how long a clip's room rings from the way its level falls in the pauses, and scores
 * library rooms against that time. readClip loads at most two minutes and passes them to
 * measureClip, which mixes and filters them and runs findPauseDecays twice with different
 * settings. That function finds the falls and uses fitLine to separate a steep start from the
 * slower tail. The functions keep nothing between calls; a failure comes back as a message with
 * `ok` left false.
 */
#include "plugins/ambiro/AmbiroRoomMatch.h"

#include "plugins/ambiro/AmbiroRoomLibrary.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ambiro
{
// Least squares over first to last, both included, with x counted from `first`. Levels -10, -12,
// -14 give slope -2 per frame, intercept -10 and error 0. The error is a sum, not a mean, so two
// adjoining fits can be added.
LineFit fitLine (const std::vector<double>& L, int first, int last)
{
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = last - first + 1;
    for (int i = first; i <= last; ++i)
    {
        const double x = i - first, y = L[(size_t) i];
        sx += x; sy += y; sxx += x * x; sxy += x * y;
    }
    LineFit f;
    const double d = n * sxx - sx * sx;
    f.slope = d > 0.0 ? (n * sxy - sx * sy) / d : 0.0;
    f.intercept = (sy - f.slope * sx) / n;
    for (int i = first; i <= last; ++i)
    {
        const double e = L[(size_t) i] - (f.slope * (i - first) + f.intercept);
        f.error += e * e;
    }
    return f;
}

std::vector<double> findPauseDecays (const Samples& x, double rate, double window, double tolerance,
                                     int& count, juce::String& message)
{
    // At 48 kHz a 0.02 s window gives W = 960 and H = 240. The rate must be at least 200, or H is
    // 0 and the loop never advances.
    const int W = (int) (rate * window), H = (int) (rate * 0.005);
    std::vector<double> L;
    for (int k = 0; (size_t) (k * H + W) <= x.size(); ++k)
    {
        double e = 0.0;
        for (int i = k * H; i < k * H + W; ++i)
            e += (double) x[(size_t) i] * x[(size_t) i];
        // The 1e-20 keeps digital silence at -200 dB instead of minus infinity.
        L.push_back (10.0 * std::log10 (e / W + 1e-20));
    }
    count = 0;
    const int n = (int) L.size();
    std::vector<double> slopes;
    if (n < 50)
    {
        message = "The clip is too short.";
        return slopes;
    }
    auto sorted = L;
    std::sort (sorted.begin(), sorted.end());
    // The level a tenth of the way up the sorted frames stands for the clip's background; the
    // thresholds below are counted from it.
    const double g = sorted[(size_t) (n / 10)];
    if (sorted[(size_t) (n * 98 / 100)] - g < 25.0)
    {
        message = "Not enough level changes in the clip to hear the room (it needs pauses).";
        return slopes;
    }
    const double hopSeconds = (double) H / rate;
    int i = 1;
    while (i + 1 < n)
    {
        // A fall starts at a local peak well above the background. On a flat top only the last
        // frame qualifies, since the next one must be lower.
        if (! (L[(size_t) i] >= L[(size_t) (i - 1)] && L[(size_t) i] > L[(size_t) (i + 1)] && L[(size_t) i] > g + 22.0))
        {
            ++i;
            continue;
        }
        int m = i, k = i;
        for (; k + 1 < n; ++k)
        {
            // m is the lowest frame so far. With a tolerance of 1 dB and a low of -40, a rise to
            // -39.2 is ridden over and one to -38.5 ends the fall.
            if (L[(size_t) (k + 1)] > L[(size_t) m] + tolerance)
                break;
            if (L[(size_t) (k + 1)] < L[(size_t) m])
                m = k + 1;
            if (L[(size_t) (k + 1)] < g + 6.0)
            {
                ++k;
                break;
            }
        }
        const bool pause = L[(size_t) i] - L[(size_t) m] >= 12.0;
        if (pause)
            ++count;
        if (pause && (m - i) * hopSeconds >= 0.045)
        {
            double best = 1e30, slope = 0.0;
            if (m >= i + 5)
                for (int j = i + 1; m >= j + 4; ++j)
                {
                    const auto a = fitLine (L, i, j), b = fitLine (L, j, m);
                    // The second line may not be steeper than the first and must still fall 4 dB,
                    // so it follows the tail and not the source's own stop.
                    if (a.error + b.error < best && b.slope >= a.slope && L[(size_t) j] - L[(size_t) m] >= 4.0)
                    {
                        best = a.error + b.error;
                        slope = b.slope;
                    }
                }
            // From dB per frame to dB per second: -0.5 over 5 ms is -100. Anything slower than 5
            // dB per second is dropped.
            if (best < 1e29 && slope / hopSeconds < -5.0)
                slopes.push_back (slope / hopSeconds);
        }
        i = std::max (k, i + 1);
    }
    std::sort (slopes.begin(), slopes.end());
    return slopes;
}

ClipMeasure measureClip (const juce::AudioBuffer<float>& clip, double rate)
{
    ClipMeasure m;
    if (clip.getNumSamples() < (int) rate || clip.getNumChannels() == 0)
    {
        m.message = "The clip is too short (at least a second is needed).";
        return m;
    }
    Samples mono ((size_t) clip.getNumSamples(), 0.0f);
    for (int c = 0; c < clip.getNumChannels(); ++c)
        for (int i = 0; i < clip.getNumSamples(); ++i)
            mono[(size_t) i] += clip.getSample (c, i) / (float) clip.getNumChannels();
    runBiquad (mono, highpassCoefficients (150.0, rate, 0.707));
    runBiquad (mono, lowpassCoefficients (6000.0, rate, 0.707));
    int cA = 0, cB = 0;
    juce::String message;
    const auto a = findPauseDecays (mono, rate, 0.02, 1.0, cA, message);
    const auto b = findPauseDecays (mono, rate, 0.03, 2.5, cB, message);
    auto decayOf = [] (const std::vector<double>& s) {
        // The median slope as the time for 60 dB: -100 dB per second gives 0.6 s. Fewer than five
        // slopes count as no reading.
        return s.size() < 5 ? 0.0 : std::clamp (-60.0 / s[s.size() / 2], 0.08, 6.0);
    };
    const double tA = decayOf (a), tB = decayOf (b);
    // The wider window is preferred for long decays, the narrower for short ones: 0.5 and 0.6 give
    // 0.6, but 0.35 and 0.4 give 0.35. With too few slopes in both, five pauses from the first run
    // count as a dry 0.1 s.
    if (tB >= 0.45) { m.decaySeconds = tB; m.pauses = (int) b.size(); }
    else if (tA > 0.0) { m.decaySeconds = tA; m.pauses = (int) a.size(); }
    else if (tB > 0.0) { m.decaySeconds = tB; m.pauses = (int) b.size(); }
    else if (cA >= 5) { m.decaySeconds = 0.1; m.pauses = cA; }
    else
    {
        m.message = message.isNotEmpty() ? message : juce::String ("Couldn't find enough pauses in the clip to hear its room.");
        return m;
    }
    m.ok = true;
    return m;
}

ClipMeasure readClip (const juce::File& file)
{
    juce::AudioFormatManager formats;
    registerRoomFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
    {
        ClipMeasure m;
        m.message = "Couldn't read " + file.getFileName() + ".";
        return m;
    }
    const double rate = reader->sampleRate;
    if (! std::isfinite (rate) || rate < 8000.0 || rate > 768000.0)
    {
        ClipMeasure m;
        m.message = "Couldn't read " + file.getFileName() + ".";
        return m;
    }
    // The length a header claims goes no further than the file's bytes can hold.
    const auto present = std::min (reader->lengthInSamples, framesPresentAtMost (file.getSize()));
    // The smaller value is taken in 64 bits before narrowing; even 768 kHz for 120 s is 92,160,000
    // frames, which fits an int.
    const int n = (int) std::min<juce::int64> ((juce::int64) (rate * 120.0), present);
    juce::AudioBuffer<float> b ((int) std::min (reader->numChannels, 2u), std::max (0, n));
    reader->read (&b, 0, b.getNumSamples(), 0, true, reader->numChannels > 1);
    return measureClip (b, reader->sampleRate);
}

double matchScore (double survey, double index, double target)
{
    // std::max would pass a NaN through, and a NaN score breaks the list's order.
    auto usable = [] (double seconds) { return std::isfinite (seconds) ? std::max (seconds, 0.03) : 0.03; };
    // The target must be above 0. A survey of 0.6 s and an index of 0.3 s against 0.6 s score 0 +
    // 0.4 * 0.693, about 0.28.
    return 0.6 * std::abs (std::log (usable (survey) / target)) + 0.4 * std::abs (std::log (usable (index) / target));
}
} // namespace ambiro
