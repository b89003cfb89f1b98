/*
 * Measures and reshapes sampled impulse responses: it changes their rate, finds the direct sound,
 * reads decay times from the backward energy integral, cuts the noise floor, and grows new top end
 * or tail from shaped noise. findOnset and decayTime are the base that the trimming, rebuilding,
 * extending and describing functions lean on, and the filters here are short chains of runBiquad.
 * Apart from the resampler's table, built on first use and then read by later calls, nothing is
 * kept between calls. The random parts take a seed, so equal input gives an equal result. Several
 * measurements return NaN when the signal doesn't allow them, and callers have to test for that
 * before using the number.
 */
#include "plugins/ambiro/dsp/AmbiroAnalysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <random>

namespace ambiro
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double ln1000 = 6.9078; // -60 dB as a natural-log decay

// Sums the series of squared terms. Forty terms are ample for the arguments used here, which go no
// higher than 8, where (z/2)^k / k! has long since shrunk to almost nothing.
double besselI0 (double z)
{
    double sum = 0.0, term = 1.0; // (z/2)^k / k!
    for (int k = 0; k < 40; ++k)
    {
        if (k > 0)
            term *= (z / 2.0) / k;
        sum += term * term;
    }
    return sum;
}

const std::vector<double>& kernelTable()
{
    // A function-local static, so the table is built once, even if two threads ask for it first at
    // the same moment. Index i stands for i / 512 zero crossings of the sinc, and entries from
    // crossing 24 on stay zero.
    static const std::vector<double> table = [] {
        std::vector<double> t ((size_t) resamplerKernelSize);
        const double i0of8 = besselI0 (8.0);
        for (int i = 0; i < resamplerKernelSize; ++i)
        {
            const double x = i / 512.0;
            if (x >= 24.0)
                continue;
            const double sinc = x < 1e-9 ? 1.0 : std::sin (pi * x) / (pi * x);
            const double r = x / 24.0;
            // A Kaiser window with beta 8 tapers the sinc: the factor is 1 at the centre and 1 /
            // I0(8) at crossing 24. The max keeps rounding from putting a negative number under
            // the root.
            t[(size_t) i] = sinc * besselI0 (8.0 * std::sqrt (std::max (0.0, 1.0 - r * r))) / i0of8;
        }
        return t;
    }();
    return table;
}

// Covers the half-open range [from, to), cut to the buffer's end; a start at or past the end gives
// 0.
double energy (const Samples& x, size_t from = 0, size_t to = std::numeric_limits<size_t>::max())
{
    double e = 0.0;
    const float* data = x.data();
    const size_t end = std::min (to, x.size());
    for (size_t i = from; i < end; ++i)
        e += (double) data[i] * data[i];
    return e;
}

/** Uniform in [0, 1) from the generator's top 24 bits. */
double uniform24 (std::mt19937& g) { return (double) (g() >> 8) * (1.0 / 16777216.0); }

/** Marsaglia's polar method; keeps the second value for the next call. */
struct PolarNormal
{
    std::mt19937 generator;
    bool hasSpare = false;
    double spare = 0.0;
    explicit PolarNormal (int seed) : generator ((std::uint32_t) seed) {}
    double next()
    {
        if (hasSpare)
        {
            hasSpare = false;
            return spare;
        }
        double u, v, s;
        // Points outside the unit circle are drawn again, which happens for about one pair in
        // five. Exactly 0 is refused too, since the logarithm and the division below can't take
        // it.
        do
        {
            u = 2.0 * uniform24 (generator) - 1.0;
            v = 2.0 * uniform24 (generator) - 1.0;
            s = u * u + v * v;
        } while (s >= 1.0 || s == 0.0);
        const double m = std::sqrt (-2.0 * std::log (s) / s);
        spare = v * m;
        hasSpare = true;
        return u * m;
    }
};

/** In-place radix-2 FFT (the size a power of two); inverse unscaled. */
void fft (std::vector<std::complex<double>>& a, bool inverse)
{
    const size_t n = a.size();
    // Puts the elements in bit-reversed order, with j counting as i does but from the top bit
    // down: for n = 8, index 1 pairs with 4 and 3 with 6. The test i < j swaps a pair once;
    // without it the second visit would undo the first.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = 2.0 * pi / (double) len * (inverse ? 1.0 : -1.0);
        const std::complex<double> step (std::cos (angle), std::sin (angle));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> w (1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k)
            {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

// Running the same band-pass twice steepens its skirts, so that less of a neighbouring band's
// decay leaks into the one being measured.
Samples bandPassTwice (const Samples& x, double f, double rate)
{
    const auto c = tolva::dsp::BiquadCoefficients::bandPass (rate, f, 1.41);
    Samples y = x;
    runBiquad (y, c);
    runBiquad (y, c);
    return y;
}

Samples rootSumSquare (const Channels& channels)
{
    size_t n = 0;
    for (auto& c : channels)
        n = std::max (n, c.size());
    Samples out (n);
    for (size_t i = 0; i < n; ++i)
    {
        double s = 0.0;
        for (auto& c : channels)
            if (i < c.size())
                s += (double) c[i] * c[i];
        out[i] = (float) std::sqrt (s);
    }
    return out;
}
} // namespace

double resamplerKernelEntry (int index) { return kernelTable()[(size_t) index]; }

// Evaluates the windowed sinc around each output sample's place in the input, k / r. The length is
// rounded up: 1001 samples at r = 0.5 give 501. An empty input or a ratio that leaves no sample
// gives an empty result.
Samples resample (const Samples& x, double r)
{
    const auto n = (long long) std::ceil ((double) x.size() * r);
    if (n < 1 || x.empty())
        return {};
    const auto& table = kernelTable();
    // d is the cutoff relative to the input's Nyquist frequency, 4 % below the lower of the two
    // rates' limits to leave room for the filter's slope. e is the kernel's reach in input
    // samples: 25 each side when going up, 50 at r = 0.5, where d is 0.48.
    const double d = std::min (r, 1.0) * 0.96, e = 24.0 / d;
    const long long last = (long long) x.size() - 1;
    Samples y ((size_t) n);
    for (long long k = 0; k < n; ++k)
    {
        const double m = (double) k / r;
        const long long from = std::max ((long long) std::ceil (m - e), 0LL);
        const long long to = std::min ((long long) std::floor (m + e), last);
        double sum = 0.0;
        for (long long j = from; j <= to; ++j)
        {
            // The distance in table steps; the value is interpolated linearly between entries i
            // and i + 1, so both must exist.
            const double t = std::abs (m - (double) j) * d * 512.0;
            const auto i = (size_t) t;
            if (i + 1 >= table.size())
                continue;
            const double f = t - (double) i;
            sum += (table[i] + (table[i + 1] - table[i]) * f) * x[(size_t) j];
        }
        // Widening the kernel by 1 / d raises its sum by about as much; the factor d brings the
        // gain back to about 1.
        y[(size_t) k] = (float) (d * sum);
    }
    return y;
}

// Takes the first sample that reaches 0.3 of the peak, then the largest within the next 2 ms (96
// samples at 48 kHz). A louder reflection later on therefore doesn't move the onset. Silence and
// an empty buffer give 0, and the early return also keeps the search below from running off the
// end.
int findOnset (const Samples& x, double rate)
{
    float peak = 0.0f;
    for (auto v : x)
        peak = std::max (peak, std::abs (v));
    if (x.empty() || peak == 0.0f)
        return 0;
    size_t i0 = 0;
    while (std::abs (x[i0]) < 0.3f * peak)
        ++i0;
    const auto w = (size_t) std::max (1, (int) (0.002 * rate));
    size_t best = i0;
    for (size_t i = i0; i < std::min (i0 + w, x.size()); ++i)
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;
    return (int) best;
}

/** Schroeder's backward integral of the energy (one value past the end),
    empty when there is too little or nothing to integrate. */
static std::vector<double> backwardIntegral (const Samples& x)
{
    if (x.size() < 8)
        return {};
    std::vector<double> e (x.size() + 1, 0.0);
    for (size_t i = x.size(); i-- > 0;)
        e[i] = e[i + 1] + (double) x[i] * x[i];
    if (e[0] <= 0.0)
        return {};
    return e;
}

// Times the fall from -5 to -25 dB and multiplies by 3 to reach 60 dB: 0.1 s between the two
// points gives 0.3 s. NaN when the signal is too short, silent, or doesn't get below -25 dB before
// its end.
double decayTime (const Samples& x, double rate)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto e = backwardIntegral (x);
    if (e.empty())
        return nan;
    auto level = [&] (size_t i) { return 10.0 * std::log10 (e[i] / e[0] + 1e-30); };
    size_t j0 = 0;
    while (j0 < x.size() && level (j0) >= -5.0)
        ++j0;
    size_t j1 = j0;
    while (j1 < x.size() && level (j1) >= -25.0)
        ++j1;
    if (j1 >= x.size() || j1 <= j0)
        return nan;
    return (double) (j1 - j0) * 3.0 / rate;
}

double decayTime30 (const Samples& x, double rate)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto e = backwardIntegral (x);
    if (e.empty())
        return nan;
    // A least-squares line through the backward integral from -5 to -35 dB.
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    // The integral can't rise with i, so the first value under -35 dB ends the range for good. The
    // sums are those of a straight-line fit of level against seconds.
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double l = 10.0 * std::log10 (e[i] / e[0] + 1e-30);
        if (l < -35.0)
            break;
        if (l > -5.0)
            continue;
        const double t = (double) i / rate;
        n += 1; sx += t; sy += l; sxx += t * t; sxy += t * l;
    }
    const double d = n * sxx - sx * sx;
    if (n < 8 || d <= 0.0)
        return nan;
    // The slope is in dB per second: -120 gives 0.5 s. A fit that doesn't fall has no decay time.
    const double slope = (n * sxy - sx * sy) / d;
    return slope < 0.0 ? -60.0 / slope : nan;
}

// Starts 2.5 ms after the onset to leave out the direct sound, and takes its 0 dB there. The fall
// from -1 to -16 dB is 15 dB, hence the factor 4. Unlike decayTime it gives a usable number for
// short or silent input, 0.05 s, and at least 0.02 s otherwise.
double earlyDecayTime (const Samples& x, double rate)
{
    const size_t start = (size_t) findOnset (x, rate) + (size_t) (int) (0.0025 * rate);
    if (start + 16 >= x.size())
        return 0.05;
    std::vector<double> e (x.size() + 1, 0.0);
    for (size_t i = x.size(); i-- > start;)
        e[i] = e[i + 1] + (double) x[i] * x[i];
    if (e[start] <= 0.0)
        return 0.05;
    auto level = [&] (size_t i) { return 10.0 * std::log10 (e[i] / e[start] + 1e-30); };
    size_t j0 = start;
    while (j0 < x.size() && level (j0) > -1.0)
        ++j0;
    size_t j1 = j0;
    while (j1 < x.size() && level (j1) > -16.0)
        ++j1;
    return std::max ((double) (j1 - j0) * 4.0 / rate, 0.02);
}

// Compares the 2.5 ms on both sides of the onset with everything after them; what lies earlier
// counts in neither. The tiny constants keep the result finite, and silence comes out as 0 dB.
double directToReverberant (const Samples& x, int onset, double rate)
{
    const int b = (int) (0.0025 * rate);
    const int from = onset - b < 1 ? 0 : onset - b;
    const double direct = energy (x, (size_t) from, (size_t) std::max (0, onset + b));
    const double reverberant = energy (x, (size_t) std::max (0, onset + b));
    return 10.0 * std::log10 ((direct + 1e-20) / (reverberant + 1e-20));
}

// Works in blocks of 10 ms and takes the median level of the last fifth as the noise floor, so
// that a single click there doesn't shift it. Fewer than eight blocks are left untouched.
void trimToNoiseFloor (Samples& x, double rate)
{
    const int B = std::max (1, (int) (0.01 * rate));
    const int N = (int) x.size() / B;
    if (N <= 7)
        return;
    std::vector<double> level ((size_t) N);
    for (int k = 0; k < N; ++k)
        level[(size_t) k] = 10.0 * std::log10 (energy (x, (size_t) (k * B), (size_t) ((k + 1) * B)) / B + 1e-20);
    std::vector<double> tailLevels (level.begin() + (int) (0.8 * N), level.end());
    std::sort (tailLevels.begin(), tailLevels.end());
    const double floorLevel = tailLevels[tailLevels.size() / 2];
    const int o = findOnset (x, rate);
    const int t = o / B;
    // u is the last block, counted from the onset's block t, that stands more than 6 dB over the
    // floor. With t = 2 and block 40 the last loud one, u is 38 and the room ends after 41 blocks,
    // at 410 ms. At least 50 ms after the onset stay, where the room has them.
    int u = -1;
    for (int k = t; k < N; ++k)
        if (level[(size_t) k] > floorLevel + 6.0)
            u = std::max (u, k - t);
    const double blockEnd = (double) B * (u < 1 ? t + 1 : t + u + 1);
    const int cut = (int) std::min (std::max (o + 0.05 * rate, blockEnd), (double) x.size());
    x.resize ((size_t) cut);
    // A half-cosine fade from 1 to 0 over at most 20 ms, so the cut doesn't click. The limit cut -
    // o - 1 makes it start after the onset sample.
    const int D = std::min ((int) (0.02 * rate), cut - o - 1);
    if (D > 8)
        for (int i = 0; i < D; ++i)
            x[(size_t) (cut - D + i)] *= (float) ((std::cos (pi * i / (D - 1)) + 1.0) / 2.0);
}

namespace
{
// Keeps the corner from 1 Hz to just under half the rate, where the filter designs are defined; a
// crossover set above that at a low host rate is pulled down.
tolva::dsp::BiquadCoefficients passCoefficients (double f, double rate, double q, bool high)
{
    f = std::min (std::max (f, 1.0), 0.499 * rate);
    return high ? tolva::dsp::BiquadCoefficients::highPass (rate, f, q) : tolva::dsp::BiquadCoefficients::lowPass (rate, f, q);
}
} // namespace

tolva::dsp::BiquadCoefficients lowpassCoefficients (double f, double rate, double q) { return passCoefficients (f, rate, q, false); }
tolva::dsp::BiquadCoefficients highpassCoefficients (double f, double rate, double q) { return passCoefficients (f, rate, q, true); }

void runBiquad (Samples& x, const tolva::dsp::BiquadCoefficients& c)
{
    tolva::dsp::Biquad section;
    section.setCoefficients (c);
    for (auto& s : x)
        s = (float) section.processSample (s);
}

// The second pass runs backwards in time and cancels the phase shift of the first, while the
// attenuation applies twice. Without this the low band would be delayed and the subtractions in
// splitBands would not leave a clean remainder.
void zeroPhaseLowpass (Samples& x, double f, double rate)
{
    const auto c = lowpassCoefficients (f, rate, 0.70710678);
    runBiquad (x, c);
    std::reverse (x.begin(), x.end());
    runBiquad (x, c);
    std::reverse (x.begin(), x.end());
}

// Two second-order sections with these Q values make one fourth-order Butterworth filter. Returns
// the corner really used after limiting.
double butterworth4 (Samples& x, bool highPass, double f, double rate)
{
    f = f < 1.0 ? 1.0 : std::min (f, 0.499 * rate);
    for (double q : { 0.5411961, 1.30656296 })
        runBiquad (x, passCoefficients (f, rate, q, highPass));
    return f;
}

// The middle and high bands are what remains after subtraction, so the three add up to the input
// again apart from float rounding. Anything done with gains of 1 is thus inaudible.
std::array<Samples, 3> splitBands (const Samples& x, double fLow, double fHigh, double rate)
{
    Samples low = x;
    zeroPhaseLowpass (low, fLow, rate);
    Samples rest (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        rest[i] = x[i] - low[i];
    Samples mid = rest;
    zeroPhaseLowpass (mid, fHigh, rate);
    Samples high (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        high[i] = rest[i] - mid[i];
    return { std::move (low), std::move (mid), std::move (high) };
}

void rebuildTopEnd (Samples& x, double rate, double sourceRate, int seed)
{
    // e is the frequency above which new content is made. For a 32 kHz source at 48 kHz it is
    // 13440 Hz, under the limit of 21600, so the work goes ahead.
    const double e = 0.42 * sourceRate;
    if (e >= 0.45 * rate || x.size() < 64)
        return;
    const int o = findOnset (x, rate);
    // The octave just under e serves as the model for the noise above it. If its decay can't be
    // measured, or is 20 ms or less, the whole room's decay is taken, and 0.3 s as a last resort.
    Samples band = x;
    butterworth4 (band, true, 0.5 * e, rate);
    butterworth4 (band, false, 0.98 * e, rate);
    double tb = decayTime (band, rate);
    if (! std::isfinite (tb) || tb <= 0.02)
    {
        tb = decayTime (x, rate);
        if (! std::isfinite (tb))
            tb = 0.3;
    }
    // The new top dies away in three quarters of the model band's time, as high frequencies fade
    // faster in rooms.
    const double tau = std::max (0.75 * tb, 0.02);
    const int A = (int) (0.0025 * rate);
    const double eb = energy (band, (size_t) (o + A));
    Samples n (x.size(), 0.0f);
    PolarNormal normal (seed);
    for (size_t i = (size_t) o; i < n.size(); ++i)
    {
        const double w = (double) (i - (size_t) o);
        double v = normal.next() * std::exp (w * -ln1000 / rate / tau);
        if (w < A)
            v *= w / A;
        n[i] = (float) v;
    }
    butterworth4 (n, true, e, rate);
    const double en = energy (n);
    const double g = std::sqrt (eb * ((std::min (0.5 * rate, 20000.0) - e) / (0.98 * e - 0.5 * e) * 0.6) / (en + 1e-20));
    Samples low = x;
    butterworth4 (low, false, e, rate);
    // The onset sample alone, high-passed at e, gives the direct sound its top back as a sharp
    // click; noise, which fades in over 2.5 ms, couldn't do that.
    Samples direct (x.size(), 0.0f);
    direct[(size_t) o] = x[(size_t) o];
    butterworth4 (direct, true, e, rate);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) ((double) low[i] + direct[i] + g * n[i]);
}

void extendTail (Channels& channels, double rate, int onset, int split, int targetLength,
                 double fLow, double fHigh, int seed, double slowing, double stretch)
{
    if (channels.empty())
        return;
    const int L = (int) channels[0].size();
    if (L >= targetLength)
        return;
    const int h = (int) (0.02 * rate);
    // The spectrum is taken from up to 120 ms before this point. Where the room is long enough it
    // lies 45 ms before the end, clear of a closing fade such as trimToNoiseFloor's. With fewer
    // than 256 usable samples the function returns and the channels keep their old length.
    const int end = std::max (split + h, L - (int) (0.045 * rate));
    const int A = std::min ((int) (0.12 * rate), end - std::max (onset, split - h));
    if (A < 256)
        return;
    const int s0 = end - A;
    constexpr int N = 4096, hop = 2048;
    std::vector<std::complex<double>> buffer (N);

    for (size_t c = 0; c < channels.size(); ++c)
    {
        auto& channel = channels[c];
        channel.resize (std::max (channel.size(), (size_t) end), 0.0f);
        std::vector<double> power (N / 2 + 1, 0.0);
        int frames = 0;
        // Half-overlapping frames, the later ones shorter, as long as 256 samples remain: with A =
        // 5760 there are three, of 4096, 3712 and 1664 samples. Their uneven weight does no harm,
        // since the level is set later by R and the spectrum's shape is what counts.
        for (int k = 0; s0 + hop * k + 256 <= end; ++k)
        {
            const int n = std::min (A - hop * k, N);
            std::fill (buffer.begin(), buffer.end(), std::complex<double>());
            for (int i = 0; i < n; ++i)
                buffer[(size_t) i] = (double) channel[(size_t) (s0 + hop * k + i)] * (0.5 - 0.5 * std::cos (2.0 * pi * i / n));
            fft (buffer, false);
            for (int f = 0; f <= N / 2; ++f)
                power[(size_t) f] += std::norm (buffer[(size_t) f]);
            ++frames;
        }
        std::vector<double> magnitude (N / 2 + 1);
        for (int f = 0; f <= N / 2; ++f)
            magnitude[(size_t) f] = std::sqrt (power[(size_t) f] / std::max (frames, 1));

        const int M = targetLength + h - end;
        std::vector<double> noiseLong ((size_t) (M + 2 * N), 0.0);
        // A different seed per channel keeps the channels' tails unrelated; equal noise would
        // collapse to the middle.
        std::mt19937 random ((std::uint32_t) (seed + (int) c * 104729));
        for (int offset = 0; offset < M + N; offset += hop)
        {
            buffer[0] = buffer[N / 2] = {};
            // Random phases on the averaged magnitudes give noise with the room's colour. The
            // upper half mirrors the lower as conjugates, so the inverse transform is real.
            for (int f = 1; f < N / 2; ++f)
            {
                const double phi = uniform24 (random) * 2.0 * pi;
                buffer[(size_t) f] = std::polar (magnitude[(size_t) f], phi);
                buffer[(size_t) (N - f)] = std::conj (buffer[(size_t) f]);
            }
            fft (buffer, true);
            for (int j = 0; j < N; ++j)
                noiseLong[(size_t) (offset + j)] += buffer[(size_t) j].real() * (0.5 - 0.5 * std::cos (2.0 * pi * j / N));
        }
        // The first N samples are skipped because the overlapping windows only add up to a
        // constant after the first half frame.
        Samples noise ((size_t) M);
        for (int j = 0; j < M; ++j)
            noise[(size_t) j] = (float) noiseLong[(size_t) (N + j)];

        auto roomBands = splitBands (channel, fLow, fHigh, rate);
        const auto noiseBands = splitBands (noise, fLow, fHigh, rate);
        // The slowing gain, from the split on: the bands' decays are measured
        // on the room as it is, the level the noise starts at on the slowed room.
        const double perSample = slowing * ln1000 / rate;
        const auto slowedBy = [&] (int i) { return i <= split ? 1.0 : std::exp ((double) (i - split) * perSample); };
        if (slowing > 0.0)
            for (int i = split + 1; i < (int) channel.size(); ++i)
                channel[(size_t) i] = (float) (channel[(size_t) i] * slowedBy (i));
        Samples y ((size_t) targetLength, 0.0f);
        std::copy (channel.begin(), channel.begin() + std::min (end, targetLength), y.begin());
        std::vector<double> synthesis ((size_t) M, 0.0);
        const int i20 = (int) (0.02 * rate);
        double broad = decayTime (Samples (channel.begin() + onset, channel.begin() + end), rate);
        if (! std::isfinite (broad) || broad <= 0.01)
            broad = 0.3;
        // The gain took `slowing` off the decay rate 1 / T, so adding it returns the room's own
        // time: 2 s measured with slowing 0.5 gives 1 / (0.5 + 0.5) = 1 s.
        if (slowing > 0.0)
            broad = 1.0 / (1.0 / broad + slowing); // measured on the slowed room: its own
        for (int b = 0; b < 3; ++b)
        {
            const Samples region (roomBands[(size_t) b].begin() + onset, roomBands[(size_t) b].begin() + end);
            double tb = decayTime (region, rate);
            if (! std::isfinite (tb) || tb <= 0.01)
                tb = 0.3;
            // Stretched with the room, but kept within an octave of the broad
            // decay asked for: a band that outlasts a short room many times
            // would otherwise carry the whole tail.
            if (stretch != 1.0)
                tb = std::clamp (tb * stretch, 0.7 * stretch * broad, 1.4 * stretch * broad);
            double last = 0.0;
            for (int i = end - i20; i < end; ++i)
            {
                const double v = roomBands[(size_t) b][(size_t) i] * slowedBy (i);
                last += v * v;
            }
            // Matches the noise to the band's level over the same 20 ms, from end - h to end,
            // where both overlap. The envelope below is 1 in the middle of that window, hence the
            // i20 / 2.
            const double R = std::sqrt (last / (energy (noiseBands[(size_t) b], 0, (size_t) i20) + 1e-30));
            for (int j = 0; j < M; ++j)
                synthesis[(size_t) j] += std::exp ((double) (j - i20 / 2) * -ln1000 / rate / tb)
                                         * noiseBands[(size_t) b][(size_t) j] * R;
        }
        for (int j = 0; end - h + j < targetLength && j < M; ++j)
        {
            const size_t at = (size_t) (end - h + j);
            // Over h samples a raised cosine moves from the room to the noise; from `end` on the
            // noise stands alone.
            if (j < h)
            {
                const double z = 0.5 - 0.5 * std::cos (pi * j / h);
                y[at] = (float) ((1.0 - z) * channel[at] + z * synthesis[(size_t) j]);
            }
            else
                y[at] = (float) synthesis[(size_t) j];
        }
        channel = std::move (y);
    }
}

// Splits 30 ms into 60 slots and puts one tap of random sign at a random place in each, fading
// with a time constant of 12 ms. For n = 1440 a slot is 24 samples and tap i lands between 24i and
// 24i + 22. Scaling to unit energy keeps the loudness of noise-like input about the same.
Samples makeDecorrelator (double rate, int seed)
{
    const int n = (int) (0.03 * rate);
    Samples taps ((size_t) std::max (n, 0), 0.0f);
    if (n < 1)
        return taps;
    std::mt19937 random ((std::uint32_t) seed);
    const float c = (float) n / 60.0f, e = (float) (0.012 * rate);
    double sum = 0.0;
    for (int i = 0; i < 60; ++i)
    {
        const float u = (float) uniform24 (random);
        const int p = std::min ((int) (u * (c - 1.0f) + (float) i * c), n - 1);
        const float a = std::exp (-(float) p / e);
        const float sign = uniform24 (random) < 0.5 ? -1.0f : 1.0f;
        taps[(size_t) p] = a * sign;
        sum += (double) a * a;
    }
    const float scale = (float) (1.0 / std::sqrt (sum));
    for (auto& t : taps)
        t *= scale;
    return taps;
}

// Direct convolution that skips zeros in b, so the sparse signal, such as makeDecorrelator's taps,
// belongs there: the cost is a's length times b's non-zero entries. The result has a.size() +
// b.size() samples.
Samples convolve (const Samples& a, const Samples& b)
{
    std::vector<double> r (a.size() + b.size(), 0.0);
    for (size_t i = 0; i < b.size(); ++i)
    {
        if (std::abs (b[i]) < 1e-30f)
            continue;
        for (size_t j = 0; j < a.size(); ++j)
            r[i + j] += (double) b[i] * a[j];
    }
    return Samples (r.begin(), r.end());
}

// The gains g weigh the tail alone and set the length; the early part is added as it is. Channels
// are counted by the tail, and shorter ones read as zero past their end.
Samples combinedEnvelope (const Channels& early, const Channels& tail, const std::vector<double>& g)
{
    const size_t n = g.size();
    Samples out (n);
    for (size_t i = 0; i < n; ++i)
    {
        double s = 0.0;
        for (size_t c = 0; c < tail.size(); ++c)
        {
            const double v = (i < tail[c].size() ? tail[c][i] * g[i] : 0.0) + (c < early.size() && i < early[c].size() ? early[c][i] : 0.0);
            s += v * v;
        }
        out[i] = (float) std::sqrt (s);
    }
    return out;
}

double applyDecayScale (const Channels& early, const Channels& tail, std::vector<double>& g,
                        int start, double k, double tc, double rate)
{
    // The gain turns a decay of tc into k * tc. With tc = 1 s and k = 2 it rises 30 dB per second,
    // leaving 30 of the 60 dB per second: 2 s. The cap of 1e6 holds long stretches finite. g must
    // already have its full length, and tc and k must be above zero.
    const double perSample = (1.0 / (k * tc) - 1.0 / tc) * -ln1000 / rate;
    for (size_t i = 0; i < g.size(); ++i)
        g[i] = (int) i < start ? 1.0 : std::min (std::exp ((double) ((int) i - start) * perSample), 1e6);
    return decayTime30 (combinedEnvelope (early, tail, g), rate);
}

// Brackets the target by doubling or halving k, then bisects, relying on the measured time growing
// with k. This is needed because the unscaled early part makes the measured time differ from k *
// tc. On return g holds the gains of the last k tried, which need not be the k returned.
DecayScale solveDecayScale (const Channels& early, const Channels& tail, std::vector<double>& g,
                            int start, double target, double tc, double rate)
{
    auto t = [&] (double k) {
        const double v = applyDecayScale (early, tail, g, start, k, tc, rate);
        return std::isfinite (v) ? v : 0.0;
    };
    double lo, hi;
    if (target > tc)
    {
        lo = 1.0; hi = 2.0;
        while (target > t (hi) && hi < 1000.0) { lo = hi; hi *= 2.0; }
    }
    else
    {
        lo = 0.5; hi = 1.0;
        while (target < t (lo) && lo > 0.001) { hi = lo; lo /= 2.0; }
    }
    DecayScale best;
    for (int step = 0; step < 50; ++step)
    {
        // The geometric mean halves the bracket in ratio, as suits a factor: between 1 and 2 it
        // tries 1.414.
        const double k = std::sqrt (lo * hi);
        const double tk = t (k);
        const double err = std::abs (tk / target - 1.0);
        if (err < best.error)
            best = { k, err };
        if (err < 0.0005 || hi / lo < 1.000001)
            break;
        (tk < target ? lo : hi) = k;
    }
    return best;
}

void describeImpulse (Info& d, const Samples& mono, double rate)
{
    d.sampleRate = rate;
    d.monoImpulse = mono;
    const double t = decayTime (mono, rate);
    d.rt60 = std::isfinite (t) ? t : 0.0;
    d.drr = directToReverberant (mono, findOnset (mono, rate), rate);
    const double centres[7] = { 125, 250, 500, 1000, 2000, 4000, 8000 };
    for (size_t b = 0; b < 7; ++b)
    {
        // Too close to the top of the range to measure: at 16 kHz the limit is 7200 Hz, so the 8
        // kHz band reports 0. A decay that can't be measured reports 0 as well.
        if (centres[b] > 0.45 * rate)
        {
            d.bandRt60[b] = 0.0;
            continue;
        }
        const double bt = decayTime (bandPassTwice (mono, centres[b], rate), rate);
        d.bandRt60[b] = std::isfinite (bt) ? bt : 0.0;
    }
    d.feel = d.rt60 < 0.3 ? "Dry" : d.rt60 < 0.8 ? "Medium" : "Live";
    // Compares the mean of 2 and 4 kHz with that of 250 and 500 Hz: 0.7 s over 1.0 s is below 0.72
    // and reads "warm". Without a low mean the ratio falls back to 1, which gives "even".
    const double lowMean = (d.bandRt60[1] + d.bandRt60[2]) / 2.0;
    const double ratio = lowMean > 0.0 ? (d.bandRt60[4] + d.bandRt60[5]) / 2.0 / lowMean : 1.0;
    d.tone = lowMean > 0.0 && ratio < 0.72 ? "warm" : ratio > 1.0 ? "bright" : "even";
}

// Joins all channels into one level curve; loadIRFile finds the onset on it, so every channel is
// cut at the same place and their timing against each other survives.
Samples rootSumSquareOf (const Channels& channels) { return rootSumSquare (channels); }
} // namespace ambiro
