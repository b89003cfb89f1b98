/*
 * Finds short clicks in one channel at a time and overwrites them with a signal predicted from
 * their surroundings. findClicks lists all regions on the untouched signal first;
 * declickChannelCounting then walks the list in increasing order and cuts each region's context so
 * that it never reaches into a neighbouring region. Where the context suffices, lpcCoefficients
 * and lpcExtrapolate run twice, once on the samples before and once on the reversed samples after.
 * Nothing is kept between calls.
 */
#include "builtin/effects/clickrepair/ClickRepair.h"

#include <algorithm>
#include <cmath>

namespace builtin::clickrepair
{

namespace
{
    // The lengths in samples at a sample rate, each product truncated and then
    // bounded below.
    struct Lengths
    {
        // At 44100 Hz this gives guard 11, gap 22, window 264, longest 176 and context 529. The
        // lower bounds keep window above gap at low rates, so the level windows in findClicks have
        // a length.
        explicit Lengths (double rate)
            : guard (std::max (3, (int) (0.00025 * rate))),
              gap (std::max (4, (int) (0.0005 * rate))),
              window (std::max (32, (int) (0.006 * rate))),
              longest ((int) (0.004 * rate)),
              context (std::max (96, (int) (0.012 * rate)))
        {}

        int guard, gap, window, longest, context;
    };

    // Also the shortest channel findClicks accepts and the least context a prediction is made
    // from: twice lpcOrder.
    constexpr int edge = 64;        // no repair this close to either end
    constexpr int lpcOrder = 32;
}

double thresholdForMode (int mode) noexcept
{
    if (mode <= 0)  return 0.0;
    if (mode == 1)  return 14.0;
    if (mode == 2)  return 10.0;
    return 7.0;
}

std::vector<double> lpcCoefficients (const std::vector<double>& x, int order)
{
    constexpr double pi = 3.14159265358979323846;
    const int k = (int) x.size();
    order = std::max (0, order);

    std::vector<double> y ((size_t) k);

    // The half-sample offset keeps the window symmetric, with end weights just above zero.
    for (int i = 0; i < k; ++i)
        y[(size_t) i] = x[(size_t) i] * (0.5 - 0.5 * std::cos (2.0 * pi * (i + 0.5) / k));

    std::vector<double> r ((size_t) order + 1, 0.0);

    for (int l = 0; l <= order && l < k; ++l)
    {
        double sum = 0.0;

        for (int i = l; i < k; ++i)
            sum += y[(size_t) i] * y[(size_t) (i - l)];

        r[(size_t) l] = sum;
    }

    // Raising lag 0 slightly keeps the error term below from collapsing on an almost perfectly
    // predictable signal, such as a pure tone.
    r[0] *= 1.0001;

    std::vector<double> a ((size_t) order + 1, 0.0), previous;
    a[0] = 1.0;
    double err = r[0];

    for (int i = 1; i <= order; ++i)
    {
        // Negated so that NaN stops here too. Silence stops at once and leaves 1, 0, 0, ..., which
        // predicts zeros; a later stop leaves a filter of lower order.
        if (! (err > 1.0e-12))
            break;

        double acc = r[(size_t) i];

        for (int j = 1; j < i; ++j)
            acc += a[(size_t) j] * r[(size_t) (i - j)];

        const double reflection = -acc / err;
        // The update needs a[j] and a[i - j] of the previous order, so it cannot read from the
        // vector it is overwriting.
        previous = a;

        for (int j = 1; j < i; ++j)
            a[(size_t) j] = previous[(size_t) j] + reflection * previous[(size_t) (i - j)];

        a[(size_t) i] = reflection;
        err *= 1.0 - reflection * reflection;
    }

    return a;
}

std::vector<double> lpcExtrapolate (std::vector<double> h, const std::vector<double>& a, int count)
{
    const int order = (int) a.size() - 1;
    const auto historyLength = h.size();
    h.reserve (historyLength + (size_t) std::max (0, count));

    // Each new sample joins the history for the next one. With coefficients 1, -0.5 and a history
    // ending in 0.8, the results are 0.4, 0.2, 0.1.
    for (int m = 0; m < count; ++m)
    {
        const int len = (int) h.size();
        double y = 0.0;

        for (int j = 1; j <= order && len - j >= 0; ++j)
            y -= a[(size_t) j] * h[(size_t) (len - j)];

        h.push_back (y);
    }

    return std::vector<double> (h.begin() + (std::ptrdiff_t) historyLength, h.end());
}

std::vector<ClickRegion> findClicks (const float* x, int n, double rate, int mode)
{
    const double threshold = thresholdForMode (mode);

    if (n < edge || threshold <= 0.0 || ! (rate > 0.0) || ! std::isfinite (rate))
        return {};

    const Lengths len (rate);

    // Third difference, and the running sum of its energy. A sample that is no
    // finite number gives an infinite difference (a detection) but adds nothing to
    // the energy: otherwise the sum would stay NaN and no level after it could be
    // told, so every click later in the file would go unseen.
    std::vector<double> d ((size_t) n, 0.0), energy ((size_t) n + 1, 0.0);

    for (int i = 3; i < n; ++i)
    {
        const double v = (double) x[i] - 3.0 * x[i - 1] + 3.0 * x[i - 2] - (double) x[i - 3];
        d[(size_t) i] = std::isfinite (v) ? v : HUGE_VAL;
    }

    for (int i = 0; i < n; ++i)
    {
        const double v = d[(size_t) i];
        energy[(size_t) i + 1] = energy[(size_t) i] + (std::isfinite (v) ? v * v : 0.0);
    }

    // energy[i] is the sum before sample i, so a mean takes one subtraction whatever its length. A
    // window clipped away at an end of the signal gives 0, and the other side then sets the level.
    auto meanEnergy = [&] (int from, int to)
    {
        from = std::clamp (from, 0, n);
        to = std::clamp (to, 0, n);

        if (to <= from)
            return 0.0;

        return std::max (0.0, (energy[(size_t) to] - energy[(size_t) from]) / (to - from));
    };

    std::vector<ClickRegion> regions;

    for (int i = 3; i < n; ++i)
    {
        const double after = meanEnergy (i + len.gap, i + len.window);
        const double before = meanEnergy (i - len.window, i - len.gap);
        // The louder side sets the level, so the start of a loud passage is judged against that
        // passage. The floor serves near silence: in mode 3 a difference must exceed 0.00001 * 7 =
        // 0.00007.
        const double limit = std::max (0.00001, std::sqrt (std::max (after, before))) * threshold;

        if (! (std::abs (d[(size_t) i]) > limit))
            continue;

        // The difference at i reads samples i - 3 to i, hence the extra 3 in front. With guard 11,
        // a detection at 1000 gives [986, 1012); one at 1037 starts at 1023, just near enough to
        // merge into [986, 1049).
        const ClickRegion r { std::max (0, i - len.guard - 3), std::min (i + len.guard + 1, n) };

        if (! regions.empty() && r.start <= regions.back().end + len.guard)
            regions.back().end = std::max (regions.back().end, r.end);
        else
            regions.push_back (r);
    }

    return regions;
}

int declickChannel (float* x, int n, double rate, int mode)
{
    return declickChannelCounting (x, n, rate, mode, 0, n);
}

int declickChannelCounting (float* x, int n, double rate, int mode, int countFrom, int countTo)
{
    const auto regions = findClicks (x, n, rate, mode);

    if (regions.empty())
        return 0;

    const Lengths len (rate);
    int repaired = 0;
    int previousEnd = 0;

    for (size_t index = 0; index < regions.size(); ++index)
    {
        const auto region = regions[index];
        const int length = region.end - region.start;
        const int prev = previousEnd;
        // Advanced before the skip below, so that a region left alone still stays out of the next
        // one's context.
        previousEnd = region.end;

        // The distance from both ends also guarantees that the neighbours x[region.start - 1] and
        // x[region.end] exist.
        if (length > len.longest || region.start < edge || region.end > n - edge)
            continue;

        const int beforeStart = std::max (prev, region.start - len.context);
        const int afterEnd = std::min (region.end + len.context,
                                       index + 1 < regions.size() ? regions[index + 1].start : n);
        const int beforeLength = region.start - beforeStart;
        const int afterLength = afterEnd - region.end;

        if (beforeLength < edge || afterLength < edge)
        {
            const float left = x[region.start - 1], right = x[region.end];

            // For a length of 4 the weights of right are 0.2, 0.4, 0.6 and 0.8.
            for (int k = region.start; k < region.end; ++k)
                x[k] = left + (right - left) * (float) (k - region.start + 1) / (float) (length + 1);
        }
        else
        {
            std::vector<double> before (x + beforeStart, x + region.start);
            std::vector<double> afterReversed (x + region.end, x + afterEnd);
            std::reverse (afterReversed.begin(), afterReversed.end());

            const auto forward = lpcExtrapolate (before, lpcCoefficients (before, lpcOrder), length);
            // This prediction runs backwards in time: its first sample belongs at the region's
            // last position, so the blend reads it from index length - 1 - j.
            const auto backward = lpcExtrapolate (afterReversed, lpcCoefficients (afterReversed, lpcOrder), length);

            for (int j = 0; j < length; ++j)
            {
                // For a length of 4, w is 0.125, 0.375, 0.625 and 0.875: each prediction weighs
                // most next to the samples it came from.
                const double w = (j + 0.5) / length;
                x[region.start + j] = (float) ((1.0 - w) * forward[(size_t) j] + w * backward[(size_t) (length - 1 - j)]);
            }
        }

        // Regions outside the range are repaired but not counted, so blocks that overlap count a
        // click once if their ranges do not overlap.
        if (region.start >= countFrom && region.start < countTo)
            ++repaired;
    }

    return repaired;
}

int declickBuffer (juce::AudioBuffer<float>& buffer, double sampleRate, int mode)
{
    if (mode <= 0 || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return 0;

    int repaired = 0;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        repaired += declickChannel (buffer.getWritePointer (ch), buffer.getNumSamples(), sampleRate, mode);

    return repaired;
}

} // namespace builtin::clickrepair
