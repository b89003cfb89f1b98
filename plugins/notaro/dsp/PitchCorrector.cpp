#include "plugins/notaro/dsp/PitchCorrector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

int nextPowerOfTwo (std::int64_t atLeast) noexcept
{
    std::int64_t size = 1;
    while (size < atLeast)
        size <<= 1;
    return (int) size;
}

double clampd (double v, double lo, double hi) noexcept
{
    return std::min (hi, std::max (lo, v));
}

/** Four doubles. An operation on them is one IEEE operation a lane, as in
    scalar code: AVX2 does it in one register, plain x86-64 in two. */
typedef double Lanes __attribute__ ((vector_size (32)));

/** Four doubles read from any double's address: the sums run over every lag,
    so most reads start between two 32-byte boundaries. A copy of bytes says
    so to every compiler (an unaligned load); a vector read through a cast
    pointer does not, whatever alignment the type is given (clang's AVX2 code
    took it for a 32-byte aligned one and crashed on the first odd lag).
    Into a reference, as a vector returned by value would be passed
    differently by the AVX2 build and the plain one. */
inline void loadLanes (Lanes& v, const double* p) noexcept
{
    __builtin_memcpy (&v, p, sizeof (v));
}

/** Four floats: four samples of a grain read side by side. */
typedef float Floats __attribute__ ((vector_size (16)));

/** The difference function of the detector: out[tau] = the sum over k < count of
    (x[k] - x[k + tau])^2 for tau = 1..maxLag, each in eight running sums (term k
    into sum k mod 8, the rest after the last whole eight into sum 0) added
    pairwise at the end. The eight sums keep the additions of one lag from
    waiting on each other; four lags at a time share the loads of x[k] and give
    the processor eight independent chains of additions instead of two. Each lag's terms are formed and
    added in the same order as one lag alone would add them, so the result does
    not depend on the grouping. Built for AVX2 beside plain x86-64, the loader
    picking what the processor runs; without FMA, so that every product is
    rounded before its sum and the result is the same to the bit. */
__attribute__ ((target_clones ("avx2", "default")))
void differenceSums (const double* x, int count, int maxLag, double* out) noexcept
{
    const int whole = count - count % 8;
    const auto finish = [] (const Lanes& lo, const Lanes& hi, const double* x, int from, int count, int tau) {
        double p0 = lo[0];
        for (int k = from; k < count; ++k)
        {
            const double e = x[k] - x[k + tau];
            p0 += e * e;
        }
        return ((p0 + lo[1]) + (lo[2] + lo[3])) + ((hi[0] + hi[1]) + (hi[2] + hi[3]));
    };
    int tau = 1;
    for (; tau + 3 <= maxLag; tau += 4)
    {
        // Named sums rather than arrays, so that they stay in registers.
        Lanes lo0 = {}, hi0 = {}, lo1 = {}, hi1 = {}, lo2 = {}, hi2 = {}, lo3 = {}, hi3 = {};
        const double* b = x + tau;
        for (int k = 0; k < whole; k += 8)
        {
            Lanes a0, a1;
            loadLanes (a0, x + k);
            loadLanes (a1, x + k + 4);
            const auto add = [&] (Lanes& lo, Lanes& hi, const double* y) {
                Lanes b0, b1;
                loadLanes (b0, y);
                loadLanes (b1, y + 4);
                const Lanes e0 = a0 - b0, e1 = a1 - b1;
                lo += e0 * e0;
                hi += e1 * e1;
            };
            add (lo0, hi0, b + k);
            add (lo1, hi1, b + k + 1);
            add (lo2, hi2, b + k + 2);
            add (lo3, hi3, b + k + 3);
        }
        out[tau] = finish (lo0, hi0, x, whole, count, tau);
        out[tau + 1] = finish (lo1, hi1, x, whole, count, tau + 1);
        out[tau + 2] = finish (lo2, hi2, x, whole, count, tau + 2);
        out[tau + 3] = finish (lo3, hi3, x, whole, count, tau + 3);
    }
    for (; tau <= maxLag; ++tau)
    {
        Lanes lo = {}, hi = {};
        for (int k = 0; k < whole; k += 8)
        {
            Lanes a0, a1, b0, b1;
            loadLanes (a0, x + k);
            loadLanes (a1, x + k + 4);
            loadLanes (b0, x + k + tau);
            loadLanes (b1, x + k + 4 + tau);
            const Lanes e0 = a0 - b0, e1 = a1 - b1;
            lo += e0 * e0;
            hi += e1 * e1;
        }
        out[tau] = finish (lo, hi, x, whole, count, tau);
    }
}

/** The sum over n < count of (a[n] - b[n])^2, term n into running sum n mod 8,
    the eight added pairwise; built as the difference function is. */
__attribute__ ((target_clones ("avx2", "default")))
double squaredDifferenceSums (const double* a, const double* b, int count) noexcept
{
    const int whole = count - count % 8;
    Lanes lo = {}, hi = {};
    for (int n = 0; n < whole; n += 8)
    {
        Lanes a0, a1, b0, b1;
        loadLanes (a0, a + n);
        loadLanes (a1, a + n + 4);
        loadLanes (b0, b + n);
        loadLanes (b1, b + n + 4);
        const Lanes e0 = a0 - b0, e1 = a1 - b1;
        lo += e0 * e0;
        hi += e1 * e1;
    }
    double p[8] = { lo[0], lo[1], lo[2], lo[3], hi[0], hi[1], hi[2], hi[3] };
    for (int n = whole; n < count; ++n)
    {
        const double e = a[n] - b[n];
        p[n - whole] += e * e;
    }
    return ((p[0] + p[1]) + (p[2] + p[3])) + ((p[4] + p[5]) + (p[6] + p[7]));
}
} // namespace

void PitchCorrector::differenceFunction (const double* x, int count, int maxLag, double* out) noexcept
{
    differenceSums (x, count, maxLag, out);
}

double PitchCorrector::squaredDifferences (const double* a, const double* b, int count) noexcept
{
    return squaredDifferenceSums (a, b, count);
}

PitchCorrector::PitchCorrector()
{
    frames.assign ((size_t) frameRingSize, PitchFrame {});
    marks.assign ((size_t) markRingSize, AnalysisMark {});
}

void PitchCorrector::prepare (double rate, int channelCount)
{
    sr = rate > 1000.0 ? rate : 48000.0;
    channels = std::clamp (channelCount, 1, 2);

    hopSize = std::max (32, (int) std::lround (sr / 375.0));
    dec = std::max (1, (int) std::lround (sr / 12000.0));
    const double r = sr / dec;
    maxLag = (int) std::ceil (r / 75.0);
    minLag = std::max (2, (int) std::floor (r / 1050.0));
    window = (int) std::lround (1.2 * maxLag);
    maxPeriod = dec * maxLag;
    unvoicedSpacing = 0.006 * sr;
    latencySamples = (int) std::lround (0.032 * sr);

    ringSize = std::max (1, nextPowerOfTwo ((std::int64_t) latencySamples + 4 * hopSize + 6 * maxPeriod + 4096));
    mask = ringSize - 1;
    decRingSize = nextPowerOfTwo (ringSize / dec + 8);
    decMask = decRingSize - 1;

    for (int c = 0; c < 2; ++c)
    {
        input[(size_t) c].assign ((size_t) ringSize, 0.0f);
        accum[(size_t) c].assign ((size_t) ringSize, 0.0f);
    }
    windowSum.assign ((size_t) ringSize, 0.0f);
    mono.assign ((size_t) ringSize, 0.0f);
    lowPassed.assign ((size_t) ringSize, 0.0f);
    decimated.assign ((size_t) decRingSize, 0.0f);
    frame.assign ((size_t) (maxLag + window), 0.0);
    diff.assign ((size_t) maxLag + 2, 0.0);
    // The lag refinement's phases: its terms and half its longest lag.
    evenPhase.assign ((size_t) ((dec * window + 1) / 2 + (maxPeriod + dec + 1) / 2 + 2), 0.0);
    oddPhase.assign (evenPhase.size(), 0.0);
    norm.assign ((size_t) maxLag + 2, 0.0);

    frames.assign ((size_t) frameRingSize, PitchFrame {});
    marks.assign ((size_t) markRingSize, AnalysisMark {});

    // Fourth-order Butterworth low-pass at 1500 Hz: two sections at the
    // Butterworth Qs.
    lp1.setCoefficients (tolva::dsp::BiquadCoefficients::lowPass (sr, 1500.0, 0.5411961));
    lp2.setCoefficients (tolva::dsp::BiquadCoefficients::lowPass (sr, 1500.0, 1.306563));
    lp1.reset();
    lp2.reset();

    sampleRate.store (sr, std::memory_order_relaxed);
    hop.store (hopSize, std::memory_order_relaxed);
    latency.store (latencySamples, std::memory_order_relaxed);

    reset();
    historyCounter.store (0, std::memory_order_release);
}

void PitchCorrector::reset() noexcept
{
    written = decWritten = framesWritten = marksWritten = 0;
    marksDoneAtFrame = -1;
    markIndex = 0;
    synthesisTime = 0.0;
    started = false;
    lastGrainVoiced = false;

    for (int c = 0; c < 2; ++c)
    {
        std::fill (input[(size_t) c].begin(), input[(size_t) c].end(), 0.0f);
        std::fill (accum[(size_t) c].begin(), accum[(size_t) c].end(), 0.0f);
    }
    for (auto* v : { &windowSum, &mono, &lowPassed, &decimated })
        std::fill (v->begin(), v->end(), 0.0f);
    lp1.reset();
    lp2.reset();

    detectorVoiced = previousVoiced = false;
    s1 = centre = smoothed = vibratoPhase = runTime = 0.0;
    framesOnNote = 0;
    p1 = p2 = -1.0;
    held = -1;
    direction = 1;
    historyCounter.store (0, std::memory_order_release);
}

const PitchFrame& PitchCorrector::getFrame (std::int64_t index) const noexcept
{
    if (framesWritten == 0 || index < 0)
        return defaultFrame;
    return frames[(size_t) (index % frameRingSize)];
}

const AnalysisMark& PitchCorrector::getMark (std::int64_t index) const noexcept
{
    return marks[(size_t) (std::max<std::int64_t> (0, index) % markRingSize)];
}

PitchRecord PitchCorrector::readHistory (std::uint32_t index) const noexcept
{
    const auto& e = history[(size_t) (index & (historySize - 1))];
    return { e.sung.load (std::memory_order_relaxed), e.tuned.load (std::memory_order_relaxed),
             e.target.load (std::memory_order_relaxed), e.confidence.load (std::memory_order_relaxed) };
}

//==============================================================================
void PitchCorrector::process (float* const* io, int channelCount, int numSamples) noexcept
{
    if (input[0].empty() || channelCount <= 0)
        return;
    const int given = std::min (channelCount, 2);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto idx = (size_t) (written & mask);
        float sum = 0.0f;
        for (int j = 0; j < channels; ++j)
        {
            const float x = io[std::min (j, given - 1)][i];
            input[(size_t) j][idx] = x;
            sum += x;
        }
        const float m = sum / (float) channels;
        mono[idx] = m;

        const double y = lp2.processSample (lp1.processSample ((double) m));
        lowPassed[idx] = (float) y;
        if (written % dec == 0)
            decimated[(size_t) (decWritten++ & decMask)] = (float) y;

        ++written;
        if (written % hopSize == 0)
            detectPitch();

        placeAnalysisMarks();
        scheduleGrains();

        const std::int64_t o = written - 1 - latencySamples;
        if (o < 0)
        {
            for (int k = 0; k < given; ++k)
                io[k][i] = 0.0f;
        }
        else
        {
            const auto at = (size_t) (o & mask);
            const float weight = std::max (windowSum[at], 0.5f);
            for (int k = 0; k < given; ++k)
                io[k][i] = accum[(size_t) std::min (k, channels - 1)][at] / weight;
            accum[0][at] = accum[1][at] = windowSum[at] = 0.0f;
        }
    }
}

//==============================================================================
void PitchCorrector::detectPitch() noexcept
{
    const int L = maxLag + window;
    const std::int64_t t = written - (std::int64_t) L * dec / 2;
    if (decWritten < L + 2)
    {
        updateCorrection (t, 0.0, 0.0);
        return;
    }

    // In double once here rather than in every lag's sum (exact either way).
    double* x = frame.data();
    for (int k = 0; k < L; ++k)
        x[k] = decimated[(size_t) ((decWritten - L + k) & decMask)];

    double energy = 0.0;
    for (int k = 0; k < window; ++k)
        energy += x[k] * x[k];
    const double level = 10.0 * std::log10 (energy / window + 1e-20);

    diff[0] = 0.0;
    differenceFunction (x, window, maxLag, diff.data());
    norm[0] = 1.0;
    double running = 0.0;
    for (int tau = 1; tau <= maxLag; ++tau)
    {
        running += diff[(size_t) tau];
        norm[(size_t) tau] = tau * diff[(size_t) tau] / (running + 1e-20);
    }

    int tau = 0;
    for (int k = minLag; k <= maxLag; ++k)
        if (norm[(size_t) k] < 0.15)
        {
            tau = k;
            while (tau < maxLag && norm[(size_t) tau + 1] < norm[(size_t) tau])
                ++tau;
            break;
        }
    if (tau == 0)
    {
        tau = minLag;
        for (int k = minLag + 1; k <= maxLag; ++k)
            if (norm[(size_t) k] < norm[(size_t) tau])
                tau = k;
    }
    const double aperiodicity = tau > 0 ? norm[(size_t) tau] : 1.0;

    const bool voiced = level > -55.0 && tau > 0 && tau < maxLag
                        && aperiodicity < (detectorVoiced ? 0.32 : 0.2);
    detectorVoiced = voiced;

    double period = 0.0;
    if (voiced)
    {
        // Refine the lag at the full rate on the low-passed signal.
        const int c = tau * dec;
        const int first = std::max (2, c - dec);
        const int last = std::min (c + dec, first + 63);
        const std::int64_t q = written - (std::int64_t) L * dec;
        const int terms = (dec * window + 1) / 2;
        // Every other sample from q, from q and from q + 1 apart, in double and
        // in a row: lag j reads the even ones j / 2 on, or the odd ones.
        const int span = terms + (last + 1) / 2 + 1;
        double* even = evenPhase.data();
        double* odd = oddPhase.data();
        for (int n = 0; n < span; ++n)
        {
            even[n] = lowPassed[(size_t) ((q + 2 * n) & mask)];
            odd[n] = lowPassed[(size_t) ((q + 2 * n + 1) & mask)];
        }
        double D[64];
        int best = first;
        for (int j = first; j <= last; ++j)
        {
            const double sum = squaredDifferenceSums (even, (j % 2 == 0 ? even : odd) + j / 2, terms);
            D[j - first] = sum;
            if (sum < D[best - first])
                best = j;
        }
        double offset = 0.0;
        if (best > first && best < last)
        {
            const double a = D[best - first - 1], b = D[best - first], e = D[best - first + 1];
            const double curvature = a - 2.0 * b + e;
            if (curvature > 1e-20)
                offset = clampd (0.5 * (a - e) / curvature, -0.5, 0.5);
        }
        period = best + offset;
    }

    updateCorrection (t, period, std::clamp (1.0 - aperiodicity, 0.0, 1.0));
}

void PitchCorrector::updateCorrection (std::int64_t time, double period, double confidence) noexcept
{
    const double dt = (double) hopSize / sr;
    const bool voiced = period > 0.0;
    float pitchRatio = 1.0f, formantRatio = 1.0f;
    PitchRecord record;

    if (voiced)
    {
        double p = 12.0 * std::log2 ((sr / period) / std::max (settings.referenceHz, 100.0)) + 69.0;

        // A jump of more than 9 semitones straight after a steady frame is taken
        // for an octave error and ignored once. The last pitches remembered are
        // the detected ones, so a real leap is followed from the next frame on.
        const double detected = p;
        if (p1 >= 0.0 && p2 >= 0.0 && std::abs (p - p1) > 9.0 && std::abs (p1 - p2) < 1.0)
            p = p1;
        p2 = p1;
        p1 = detected;

        // The centre: a slow follower of the sung pitch that turns quicker once
        // the voice has been moving one way for a while (a glide, not vibrato).
        const double d = p - centre;
        const int sign = d > 0.0 ? 1 : -1;
        double cutoff = 2.0;
        if (std::abs (d) > 0.12 && sign == direction)
        {
            runTime += dt;
            cutoff = runTime > 0.14 ? 9.0 : 2.0;
        }
        else
        {
            runTime = 0.0;
            direction = sign;
        }
        const double k = 1.0 - std::exp (-twoPi * cutoff * dt);
        if (! previousVoiced || std::abs (d) > 0.8)
        {
            s1 = centre = p;
            runTime = 0.0;
        }
        else
        {
            s1 += k * (p - s1);
            centre += k * (s1 - centre);
        }
        const double deviation = p - centre;

        double correction = 0.0;
        const std::uint32_t noteMask = settings.noteMask & 0xfffu;
        auto allowed = [noteMask] (int note) { return ((noteMask >> (((note % 12) + 12) % 12)) & 1u) != 0; };
        if (noteMask != 0)
        {
            const int base = (int) std::floor (p);
            int nearest = -1;
            double distance = 1e9;
            for (int n = base - 12; n <= base + 13; ++n)
                if (allowed (n) && std::abs (p - n) < distance)
                {
                    distance = std::abs (p - n);
                    nearest = n;
                }
            const bool keep = held >= 0 && allowed (held) && previousVoiced && std::abs (p - held) <= distance + 0.15;
            if (! keep)
            {
                if (nearest != held)
                    framesOnNote = 0;
                held = nearest;
            }
            correction = held - centre;
        }
        else
        {
            held = -1;
        }

        const double T = (double) framesOnNote * dt;
        const double tau = settings.retuneMs / 1000.0 + settings.humanize * 0.4 * clampd ((T - 0.1) / 0.3, 0.0, 1.0);
        if (! previousVoiced)
            smoothed = tau < 0.001 ? correction : 0.0;
        if (tau >= 0.001)
            correction = smoothed + (1.0 - std::exp (-dt / tau)) * (correction - smoothed);
        smoothed = correction;
        ++framesOnNote;

        vibratoPhase += twoPi * settings.addRateHz * dt;
        if (vibratoPhase > twoPi)
            vibratoPhase -= twoPi;
        const double weight = clampd ((T - 0.15) / 0.3, 0.0, 1.0);

        const double target = centre + correction + settings.vibrato * deviation
                              + std::sin (vibratoPhase) * settings.addDepthCents / 100.0 * weight;
        const double shift = clampd (settings.amount * (target - p), -12.0, 12.0);

        pitchRatio = std::pow (2.0f, (float) (shift / 12.0));
        const double formant = std::pow (2.0, settings.formantSemitones / 12.0);
        formantRatio = (float) clampd (settings.keepFormants ? formant : formant * pitchRatio, 0.5, 2.0);
        record = { (float) p, (float) (p + shift), held, (float) confidence };
    }
    else
    {
        p1 = p2 = -1.0;
    }

    previousVoiced = voiced;
    frames[(size_t) (framesWritten % frameRingSize)] = { time, voiced ? period : 0.0, pitchRatio, formantRatio, voiced };
    ++framesWritten;

    const auto counter = historyCounter.load (std::memory_order_relaxed);
    auto& e = history[(size_t) (counter & (historySize - 1))];
    e.sung.store (record.sung, std::memory_order_relaxed);
    e.tuned.store (record.tuned, std::memory_order_relaxed);
    e.target.store (record.target, std::memory_order_relaxed);
    e.confidence.store (record.confidence, std::memory_order_relaxed);
    historyCounter.store (counter + 1, std::memory_order_release);
}

//==============================================================================
const PitchFrame& PitchCorrector::frameNearest (double t) const noexcept
{
    if (framesWritten == 0)
        return defaultFrame;
    const auto newest = framesWritten - 1;
    const double tn = (double) frames[(size_t) (newest % frameRingSize)].time;
    const auto back = (std::int64_t) std::floor ((tn - t) / hopSize + 0.5);
    const auto index = std::clamp (newest - back, std::max<std::int64_t> (0, framesWritten - (frameRingSize - 1)), newest);
    return frames[(size_t) (index % frameRingSize)];
}

void PitchCorrector::placeAnalysisMarks() noexcept
{
    // With no new frame since the last run ended past the newest frame, the
    // run would end there again.
    if (framesWritten < 2 || framesWritten == marksDoneAtFrame)
        return;
    const std::int64_t tn = frames[(size_t) ((framesWritten - 1) % frameRingSize)].time;

    for (;;)
    {
        std::int64_t c = 0;
        double period = unvoicedSpacing;
        bool voiced = false;

        if (marksWritten > 0)
        {
            const auto& last = marks[(size_t) ((marksWritten - 1) % markRingSize)];
            const std::int64_t m = last.position;
            const double q = last.period;
            const double expected = last.voiced ? q : unvoicedSpacing;
            const auto& f = frameNearest ((double) m + expected);
            if (f.voiced && f.period > 0.0)
            {
                const double d = f.period;
                const double step = last.voiced ? (d + q) / 2.0 : d;
                c = m + std::llround (step);
                int h = (int) (d / 6.0);
                if (h < 2)
                    h = 1;
                if (written < c + h + 2)
                    return;
                std::int64_t best = c - h;
                float bestValue = lowPassed[(size_t) (best & mask)];
                for (std::int64_t p = c - h + 1; p <= c + h; ++p)
                {
                    const float v = lowPassed[(size_t) (p & mask)];
                    if (v > bestValue)
                    {
                        bestValue = v;
                        best = p;
                    }
                }
                if (best > m + (std::int64_t) (d / 2.0))
                    c = best;
                period = d;
                voiced = true;
            }
            else
            {
                c = m + std::llround (unvoicedSpacing);
            }
        }
        else
        {
            c = std::max<std::int64_t> (0, tn - 2 * (std::int64_t) maxPeriod);
            const auto& f = frameNearest ((double) c);
            voiced = f.voiced && f.period > 0.0;
            period = voiced ? f.period : unvoicedSpacing;
        }

        if (c > tn)
        {
            marksDoneAtFrame = framesWritten;
            return;
        }
        marks[(size_t) (marksWritten % markRingSize)] = { c, period, voiced };
        ++marksWritten;
    }
}

void PitchCorrector::scheduleGrains() noexcept
{
    if (marksWritten < 2)
        return;
    const std::int64_t o = written - 1 - latencySamples;
    if (! started)
    {
        synthesisTime = (double) std::max (getMark (marksWritten - 1).position, o);
        started = true;
    }

    while (synthesisTime <= (double) (o + maxPeriod))
    {
        double S = synthesisTime;
        const auto& f = frameNearest (S);

        while (markIndex + 1 < marksWritten
               && std::abs ((double) getMark (markIndex + 1).position - S) <= std::abs ((double) getMark (markIndex).position - S))
            ++markIndex;
        markIndex = std::max (markIndex, marksWritten - (markRingSize - 2));

        const auto& mark = getMark (markIndex);
        const bool hasNext = markIndex + 1 < marksWritten;
        const AnalysisMark* next = hasNext ? &getMark (markIndex + 1) : nullptr;

        if (f.voiced && mark.voiced)
        {
            const double ratio = clampd (f.pitchRatio, 0.5, 2.0);
            const double r = std::min ((double) maxPeriod, mark.period);
            // Grains run close behind the newest mark. A grain that no output
            // sample needs yet waits for the next mark, which gives its spacing
            // and the lock onto the voice's own periods.
            if (next == nullptr && S - r > (double) o)
                return;
            // A voiced run starts on its own mark (within half a period, which
            // leaves no gap after the unvoiced grains), so an unshifted voice is
            // in time with the dry voice from its first period on.
            if (! lastGrainVoiced)
                S = (double) mark.position;
            lastGrainVoiced = true;
            double spacing = r;
            if (next != nullptr && next->voiced)
                spacing = clampd ((double) (next->position - mark.position), 0.6 * r, 1.4 * r);
            addGrain (S, (double) mark.position, r, f.formantRatio);
            synthesisTime = S + spacing / ratio;
            // An unshifted voice is pulled onto its own periods, so that its
            // output stays in time with the dry voice. For a low voice the next
            // mark may come too late; the mark one spacing on stands in for it.
            const double nextPosition = next != nullptr ? (double) next->position : (double) mark.position + spacing;
            if (std::abs (ratio - 1.0) < 0.003 && std::abs (nextPosition - synthesisTime) <= r / 2.0)
                synthesisTime += clampd (0.1 * (nextPosition - synthesisTime), -0.004 * r, 0.004 * r);
        }
        else
        {
            addGrain (S, S, unvoicedSpacing, 1.0);
            synthesisTime = S + unvoicedSpacing;
            lastGrainVoiced = false;
        }
    }
}

void PitchCorrector::addGrain (double S, double A, double R0, double g) noexcept
{
    const std::int64_t n = written;
    double halfWidth = R0 * g;
    if (A + R0 * g > (double) (n - 3))
        halfWidth = std::max ((double) (n - 3) - A, 8.0);
    const double R = std::min (halfWidth / g, R0);
    if (R <= 0.0)
        return;

    const auto first = std::max ((std::int64_t) std::ceil (S - R), n - 1 - latencySamples);
    const auto last = (std::int64_t) std::floor (S + R);
    const float* in0 = input[0].data();
    const float* in1 = input[1].data();
    // The Hann window's cosine by its two-term recurrence, one step a sample.
    const double step = pi / R, twiceCosStep = 2.0 * std::cos (step);
    double cosNow = std::cos (pi * ((double) first - S) / R), cosBefore = std::cos (pi * ((double) first - 1.0 - S) / R);

    // A grain read where it is placed at the original rate (every unvoiced
    // grain) reads each input sample as it is: with S at least twice the
    // radius, i - S and S + (i - S) are exact (Sterbenz), so the read position
    // is i itself, its fraction 0, and the cubic gives y1 unchanged. The sums
    // never hold a negative zero, so for finite input that is the same to the
    // bit (an infinity no longer turns its three neighbours' taps into NaN).
    if (g == 1.0 && A == S && S >= 2.0 * R)
    {
        for (std::int64_t i = first; i <= last; ++i)
        {
            const float w = (float) (0.5 + 0.5 * cosNow);
            const double cosNext = twiceCosStep * cosNow - cosBefore;
            cosBefore = cosNow;
            cosNow = cosNext;
            const auto at = (size_t) (i & mask);
            accum[0][at] += w * in0[at];
            if (channels > 1)
                accum[1][at] += w * in1[at];
            windowSum[at] += w;
        }
        return;
    }

    // Four samples at a time: their positions and window one by one (the
    // cosine's recurrence is a chain), the four cubic readings of a channel in
    // one vector, each lane the same operations in the same order as the loop
    // below, so the grain is the same to the bit.
    const float* rings[] = { in0, in1 };
    std::int64_t i = first;
    for (; i + 3 <= last; i += 4)
    {
        Floats f, w;
        std::int64_t k[4];
        for (int j = 0; j < 4; ++j)
        {
            const double x = (double) (i + j) - S;
            const double s = A + x * g;
            const double kf = std::floor (s);
            k[j] = (std::int64_t) kf;
            f[j] = (float) (s - kf);
            w[j] = (float) (0.5 + 0.5 * cosNow);
            const double cosNext = twiceCosStep * cosNow - cosBefore;
            cosBefore = cosNow;
            cosNow = cosNext;
        }
        const auto at = (size_t) (i & mask);
        const bool unwrapped = at + 3 <= (size_t) mask;
        const auto addAt = [&] (float* ring, Floats add) {
            if (unwrapped)
            {
                Floats sum;
                std::memcpy (&sum, ring + at, sizeof (sum));
                sum += add;
                std::memcpy (ring + at, &sum, sizeof (sum));
            }
            else
                for (int j = 0; j < 4; ++j)
                    ring[(size_t) ((i + j) & mask)] += add[j];
        };
        for (int c = 0; c < channels; ++c)
        {
            const float* y = rings[c];
            Floats y0, y1, y2, y3;
            for (int j = 0; j < 4; ++j)
            {
                y0[j] = y[(k[j] - 1) & mask];
                y1[j] = y[k[j] & mask];
                y2[j] = y[(k[j] + 1) & mask];
                y3[j] = y[(k[j] + 2) & mask];
            }
            const Floats v = ((((y1 - y2) * 1.5f + (y3 - y0) * 0.5f) * f + (y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3)) * f
                              + (y2 - y0) * 0.5f) * f + y1;
            addAt (accum[(size_t) c].data(), w * v);
        }
        addAt (windowSum.data(), w);
    }

    for (; i <= last; ++i)
    {
        const double x = (double) i - S;
        const double s = A + x * g;
        const double kf = std::floor (s);
        const auto k = (std::int64_t) kf;
        const float f = (float) (s - kf);
        const float w = (float) (0.5 + 0.5 * cosNow);
        const double cosNext = twiceCosStep * cosNow - cosBefore;
        cosBefore = cosNow;
        cosNow = cosNext;
        const auto at = (size_t) (i & mask);
        for (int c = 0; c < channels; ++c)
        {
            const float* y = rings[c];
            const float y0 = y[(k - 1) & mask], y1 = y[k & mask], y2 = y[(k + 1) & mask], y3 = y[(k + 2) & mask];
            const float v = ((((y1 - y2) * 1.5f + (y3 - y0) * 0.5f) * f + (y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3)) * f
                             + (y2 - y0) * 0.5f) * f + y1;
            accum[(size_t) c][at] += w * v;
        }
        windowSum[at] += w;
    }
}
