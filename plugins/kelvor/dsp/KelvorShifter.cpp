#include "plugins/kelvor/dsp/KelvorShifter.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

constexpr KelvorSourceProfile profiles[KelvorSourceProfile::count] = {
    { 1.2, 700.0 }, // Voice
    { 1.0, 900.0 }, // Instrument
    { 1.5, 350.0 }, // Bass
    { 0.9, 800.0 }, // Full mix
    { 0.7, 800.0 }, // Foley
    { 2.5, 800.0 }, // Ambience
};
} // namespace

KelvorSourceProfile KelvorSourceProfile::get (int profile) noexcept
{
    return profiles[std::clamp (profile, 0, count - 1)];
}

//==============================================================================
void KelvorFft::prepare (int newSize)
{
    size = newSize;
    log2Size = 0;
    while ((1 << log2Size) < size)
        ++log2Size;

    bitReversed.assign ((size_t) size, 0);
    for (int i = 0; i < size; ++i)
    {
        int r = 0;
        for (int b = 0; b < log2Size; ++b)
            if ((i >> b) & 1)
                r |= 1 << (log2Size - 1 - b);
        bitReversed[(size_t) i] = r;
    }

    std::vector<std::complex<double>> twiddles ((size_t) (size / 2));
    for (int k = 0; k < size / 2; ++k)
        twiddles[(size_t) k] = { std::cos (-twoPi * k / size), std::sin (-twoPi * k / size) };

    const auto stored = (size_t) std::max (size - 1, 0);
    forwardReal.assign (stored, 0.0);
    forwardImag.assign (stored, 0.0);
    inverseImag.assign (stored, 0.0);
    for (int length = 2; length <= size; length <<= 1)
    {
        const int half = length / 2;
        const int step = size / length;
        for (int j = 0; j < half; ++j)
        {
            const auto w = twiddles[(size_t) (j * step)];
            const auto at = (size_t) (half - 1 + j);
            forwardReal[at] = w.real();
            forwardImag[at] = w.imag();
            inverseImag[at] = -w.imag();
        }
    }
}

void KelvorFft::perform (std::complex<double>* data, bool inverse) const noexcept
{
    for (int i = 0; i < size; ++i)
    {
        const int j = bitReversed[(size_t) i];
        if (i < j)
            std::swap (data[i], data[j]);
    }

    // The butterflies in plain real arithmetic: the same products and sums as
    // the complex product's, without its recovery of infinite parts (a test
    // and a call out of the loop, which keep it from being vectorised). The
    // results differ only where a part is already infinite or not a number.
    auto* values = reinterpret_cast<double*> (data);
    const double* imagTable = inverse ? inverseImag.data() : forwardImag.data();
    for (int length = 2; length <= size; length <<= 1)
    {
        const int half = length / 2;
        const double* wr = forwardReal.data() + (half - 1);
        const double* wi = imagTable + (half - 1);
        for (int start = 0; start < size; start += length)
        {
            double* a = values + 2 * start;
            double* b = values + 2 * (start + half);
            for (int j = 0; j < half; ++j)
            {
                const double ar = a[2 * j], ai = a[2 * j + 1];
                const double xr = b[2 * j], xi = b[2 * j + 1];
                const double br = xr * wr[j] - xi * wi[j];
                const double bi = xr * wi[j] + xi * wr[j];
                a[2 * j] = ar + br;
                a[2 * j + 1] = ai + bi;
                b[2 * j] = ar - br;
                b[2 * j + 1] = ai - bi;
            }
        }
    }

    if (inverse)
    {
        const double scale = 1.0 / size;
        for (int i = 0; i < 2 * size; ++i)
            values[i] *= scale;
    }
}

//==============================================================================
void KelvorRealFft::prepare (int newSize)
{
    size = newSize;
    half.prepare (size / 2);
    twist.resize ((size_t) (size / 2 + 1));
    for (int k = 0; k <= size / 2; ++k)
        twist[(size_t) k] = { std::cos (-twoPi * k / size), std::sin (-twoPi * k / size) };
    packed.assign ((size_t) (size / 2), {});
}

void KelvorRealFft::forward (const double* input, std::complex<double>* bins) noexcept
{
    const int m = size / 2;
    for (int i = 0; i < m; ++i)
        packed[(size_t) i] = { input[2 * i], input[2 * i + 1] };
    half.perform (packed.data(), false);

    // Z = E + iO, E and O the transforms of the even and odd samples:
    // E[k] = (Z[k] + conj Z[m-k]) / 2, O[k] = (Z[k] - conj Z[m-k]) / 2i,
    // X[k] = E[k] + exp(-2 pi i k / N) O[k].
    for (int k = 0; k <= m; ++k)
    {
        const auto z = packed[(size_t) (k == m ? 0 : k)];
        const auto c = std::conj (packed[(size_t) (k == 0 ? 0 : m - k)]);
        const double er = 0.5 * (z.real() + c.real()), ei = 0.5 * (z.imag() + c.imag());
        const double orr = 0.5 * (z.imag() - c.imag()), oi = -0.5 * (z.real() - c.real());
        const auto w = twist[(size_t) k];
        bins[k] = { er + w.real() * orr - w.imag() * oi, ei + w.real() * oi + w.imag() * orr };
    }
}

void KelvorRealFft::inverse (const std::complex<double>* bins, double* output) noexcept
{
    const int m = size / 2;
    // X[k + m] = conj X[m - k] for a real signal, so E[k] = (X[k] + conj X[m-k]) / 2
    // and O[k] = (X[k] - conj X[m-k]) exp(2 pi i k / N) / 2; Z = E + iO.
    auto bin = [&] (int k) {
        return k == 0 || k == m ? std::complex<double> (bins[k].real(), 0.0) : bins[k];
    };
    for (int k = 0; k < m; ++k)
    {
        const auto x = bin (k);
        const auto c = std::conj (bin (m - k));
        const double er = 0.5 * (x.real() + c.real()), ei = 0.5 * (x.imag() + c.imag());
        const double dr = 0.5 * (x.real() - c.real()), di = 0.5 * (x.imag() - c.imag());
        const auto w = twist[(size_t) k]; // its conjugate turns the other way
        const double orr = dr * w.real() + di * w.imag(), oi = di * w.real() - dr * w.imag();
        packed[(size_t) k] = { er - oi, ei + orr };
    }
    half.perform (packed.data(), true);

    // The half-size inverse divides by N/2; the even and odd samples come out
    // as they went in.
    for (int i = 0; i < m; ++i)
    {
        output[2 * i] = packed[(size_t) i].real();
        output[2 * i + 1] = packed[(size_t) i].imag();
    }
}

//==============================================================================
KelvorChannelShifter::KelvorChannelShifter() = default;

void KelvorChannelShifter::prepare (int newFrameSize, int overlap, double newSampleRate)
{
    frameSize = newFrameSize;
    sampleRate = newSampleRate;
    hop = frameSize / overlap;
    bins = frameSize / 2 + 1;
    fft.prepare (frameSize);

    window.resize ((size_t) frameSize);
    for (int i = 0; i < frameSize; ++i)
        window[(size_t) i] = 0.5 - 0.5 * std::cos (twoPi * i / frameSize);

    double sum = 0.0;
    for (int k = 0; k < overlap; ++k)
        sum += window[(size_t) (k * hop)] * window[(size_t) (k * hop)];
    windowNormalisation = 1.0 / sum;

    const auto b = (size_t) bins;
    inputRing.resize ((size_t) frameSize);
    outputRing.resize ((size_t) frameSize);
    work.resize ((size_t) frameSize);
    frame.resize ((size_t) frameSize);
    cepstrum.resize ((size_t) frameSize);
    outputSpectrum.resize ((size_t) frameSize);
    for (auto* v : { &magnitude, &phase, &previousPhase, &previousMagnitude, &trueFrequency, &synthesisPhase,
                     &outputPhase, &energy, &envelope })
        v->resize (b);
    written.resize (b);
    peaks.resize (b);
    anchors.resize (b);
    loudnessFollow = 1.0 - std::exp (-1.0 / (0.2 * sampleRate));
    loudnessGlide = 1.0 - std::exp (-1.0 / (0.05 * sampleRate));
    restart();
}

void KelvorChannelShifter::restart() noexcept
{
    for (auto* v : { &inputRing, &outputRing })
        std::fill (v->begin(), v->end(), 0.0f);
    std::fill (work.begin(), work.end(), std::complex<double> {});
    std::fill (outputSpectrum.begin(), outputSpectrum.end(), std::complex<double> {});
    for (auto* v : { &frame, &cepstrum, &magnitude, &phase, &previousPhase, &previousMagnitude, &trueFrequency,
                     &synthesisPhase, &outputPhase, &energy })
        std::fill (v->begin(), v->end(), 0.0);
    std::fill (envelope.begin(), envelope.end(), 1.0);
    std::fill (written.begin(), written.end(), std::uint8_t {});
    std::fill (peaks.begin(), peaks.end(), 0);
    std::fill (anchors.begin(), anchors.end(), 0);
    peakCount = 0;
    smoothedGain = 1.0;
    inputEnergy = outputEnergy = 0.0;
    loudnessGain = loudnessTarget = 1.0;
    followLoudness = false;

    ringPosition = 0;
    hopCounter = 0;
    currentPitch = currentFormant = 1.0;
    firstFrame = true;
}

void KelvorChannelShifter::setTargets (double pitchRatio, double formantRatio, bool preserveFormants,
                                       bool keepTransients, int sourceProfile, double glide) noexcept
{
    targetPitch = pitchRatio;
    targetFormant = formantRatio;
    preserve = preserveFormants;
    transients = keepTransients;
    profile = sourceProfile;
    glideMs = glide;
}

float KelvorChannelShifter::processSample (float x) noexcept
{
    const auto p = (size_t) ringPosition;
    // The sample this output carries entered N samples ago: it is the one
    // about to be overwritten.
    const float aligned = inputRing[p];
    inputRing[p] = x;
    float y = outputRing[p];
    outputRing[p] = 0.0f;

    // A moved frame makes the output follow the input's loudness: the
    // overlap-add of a moved partial loses some of its level where its
    // frequency falls between bins, up to 2 dB, which no frame sees.
    inputEnergy += ((double) aligned * aligned - inputEnergy) * loudnessFollow;
    outputEnergy += ((double) y * y - outputEnergy) * loudnessFollow;
    loudnessGain += (loudnessTarget - loudnessGain) * loudnessGlide;
    y = (float) (y * loudnessGain);

    if (++ringPosition >= frameSize)
        ringPosition = 0;
    if (++hopCounter >= hop)
    {
        hopCounter = 0;
        processFrame();
        loudnessTarget = followLoudness ? std::clamp (std::sqrt ((inputEnergy + 1e-10) / (outputEnergy + 1e-10)), 0.5, 2.0) : 1.0;
    }
    return y;
}

double KelvorChannelShifter::envelopeAt (double x) const noexcept
{
    if (x <= 0.0)
        return envelope[0];
    if (x >= bins - 1)
        return envelope[(size_t) (bins - 1)];
    const auto i = (size_t) x;
    const double f = x - (double) i;
    return envelope[i] + (envelope[i + 1] - envelope[i]) * f;
}

void KelvorChannelShifter::processFrame() noexcept
{
    const int n = frameSize;
    const int b = bins;
    const int p = ringPosition;
    const double phi = twoPi * hop / n;
    const auto source = KelvorSourceProfile::get (profile);

    // Glide: a one-pole follower of each ratio's logarithm, once per hop.
    const double a = glideMs > 0.5 ? 1.0 - std::exp (-hop / (glideMs * 0.001 * sampleRate)) : 1.0;
    if (firstFrame)
    {
        currentPitch = targetPitch;
        currentFormant = targetFormant;
    }
    else
    {
        currentPitch *= std::pow (targetPitch / currentPitch, a);
        currentFormant *= std::pow (targetFormant / currentFormant, a);
    }
    firstFrame = false;
    const double r = currentPitch;
    const double s = currentFormant;

    // The frame starts at the ring's oldest sample: ring index p + i, wrapped
    // once (no division a sample).
    const int wrap = n - p;
    for (int i = 0; i < wrap; ++i)
        frame[(size_t) i] = window[(size_t) i] * inputRing[(size_t) (p + i)];
    for (int i = wrap; i < n; ++i)
        frame[(size_t) i] = window[(size_t) i] * inputRing[(size_t) (i - wrap)];
    fft.forward (frame.data(), work.data());

    const bool identity = std::abs (r - 1.0) < 1e-7 && std::abs (s - 1.0) < 1e-7;

    for (int k = 0; k < b; ++k)
    {
        const auto& z = work[(size_t) k];
        // A plain root of the squares: a frame of audio is far from where
        // hypot's guard against overflow matters, and it costs a call a bin.
        magnitude[(size_t) k] = std::sqrt (z.real() * z.real() + z.imag() * z.imag());
        phase[(size_t) k] = std::atan2 (z.imag(), z.real());
    }

    for (int k = 0; k < b; ++k)
    {
        double u = phase[(size_t) k] - previousPhase[(size_t) k] - phi * k;
        u -= twoPi * std::round (u / twoPi);
        trueFrequency[(size_t) k] = k + u / phi;
    }

    double flux = 0.0, before = 0.0, now = 0.0;
    for (int k = 1; k < b; ++k)
    {
        flux += std::max (magnitude[(size_t) k] - previousMagnitude[(size_t) k], 0.0);
        before += previousMagnitude[(size_t) k];
        now += magnitude[(size_t) k];
    }
    const bool transient = transients && now > n * 0.0001 && flux > (before + 1e-9) * source.transientFactor;

    if (identity)
    {
        followLoudness = false;
        std::copy (phase.begin(), phase.end(), synthesisPhase.begin());
    }
    else
    {
        enum class Correction { off, preserve, formant };
        auto correction = Correction::off;
        if (preserve && profile != 4 && profile != 5)
            correction = Correction::preserve;
        else if (std::abs (s - 1.0) > 1e-6)
            correction = Correction::formant;
        peakCount = 0;
        const double largest = *std::max_element (magnitude.begin(), magnitude.end());
        auto mag = [&] (int j) { return j < 0 || j > b - 1 ? 0.0 : magnitude[(size_t) j]; };
        for (int j = 1; j <= b - 2; ++j)
        {
            const double m = magnitude[(size_t) j];
            if (m > 1e-7 * largest && m > mag (j - 1) && m >= mag (j + 1) && m > mag (j - 2) && m >= mag (j + 2))
                peaks[(size_t) peakCount++] = j;
        }
        if (correction != Correction::off)
            computeEnvelope (largest);
        // Every moved frame follows the input's loudness, its formants kept,
        // moved or not: the overlap-add's loss between bins is the same.
        followLoudness = true;
        for (int k = 0; k < b; ++k)
        {
            outputSpectrum[(size_t) k] = {};
            written[(size_t) k] = 0;
            energy[(size_t) k] = 0.0;
        }

        for (int i = 0; i < peakCount; ++i)
        {
            const int t = peaks[(size_t) i];
            int lo = i == 0 ? 0 : (peaks[(size_t) (i - 1)] + t) / 2 + 1;
            int hi = i == peakCount - 1 ? b - 1 : (t + peaks[(size_t) (i + 1)]) / 2;
            if (r < 1.0)
            {
                const int below = (int) std::ceil (r * (t - lo));
                const int above = (int) std::ceil (r * (hi - t));
                lo = std::max (0, t - std::max (below, 1));
                hi = std::min (b - 1, t + std::max (above, 1));
            }

            const double q = trueFrequency[(size_t) t] * r;
            const int d = (int) std::round (q - t);
            if (t + d < 1 || t + d > b - 2)
                continue;

            const double peakPhase = transient ? phase[(size_t) t] : synthesisPhase[(size_t) (t + d)] + phi * q;
            // Each bin of the region turns by the peak's turn, peakPhase - phase[t]:
            // its output is its own analysis value's direction (z / |z|) times
            // that one turn, with no sine or cosine a bin.
            const auto turn = std::polar (1.0, peakPhase - phase[(size_t) t]);

            for (int l = lo; l <= hi; ++l)
            {
                const int dest = l + d;
                if (dest < 0 || dest > b - 1)
                    continue;
                double c = 1.0;
                if (correction != Correction::off)
                {
                    const double x = correction == Correction::preserve ? (l + d) / s : l / s;
                    c = std::clamp (envelopeAt (x) / std::max (envelope[(size_t) l], 1e-12), 0.025, 40.0);
                }
                const double amplitude = c * magnitude[(size_t) l];
                const double ph = peakPhase + phase[(size_t) l] - phase[(size_t) t];
                const double m = magnitude[(size_t) l];
                const auto direction = m > 0.0 ? work[(size_t) l] / m : std::polar (1.0, phase[(size_t) l]);
                const double re = direction.real() * turn.real() - direction.imag() * turn.imag();
                const double im = direction.real() * turn.imag() + direction.imag() * turn.real();
                outputSpectrum[(size_t) dest] += std::complex<double> (amplitude * re, amplitude * im);
                energy[(size_t) dest] += c * c * magnitude[(size_t) l] * magnitude[(size_t) l];
                outputPhase[(size_t) dest] = ph;
                written[(size_t) dest] = 1;
            }
        }

        for (int k = 0; k < b; ++k)
            synthesisPhase[(size_t) k] = written[(size_t) k] != 0 ? outputPhase[(size_t) k]
                                                                   : synthesisPhase[(size_t) k] + phi * k;

        // Moved formants (or none) keep the energy the correction meant to
        // give; kept formants keep the frame's own energy: an octave up puts
        // half as many partials under each formant, an octave down twice as
        // many, and the loudness must not follow.
        double expected = 0.0, actual = 0.0;
        for (int k = 1; k <= b - 2; ++k)
        {
            expected += correction == Correction::preserve ? magnitude[(size_t) k] * magnitude[(size_t) k] : energy[(size_t) k];
            actual += std::norm (outputSpectrum[(size_t) k]);
        }
        const double lowest = correction == Correction::preserve ? 0.25 : 0.6, highest = correction == Correction::preserve ? 4.0 : 2.0;
        const double target = actual <= 1e-12 ? 1.0 : std::clamp (std::sqrt (expected / actual), lowest, highest);
        smoothedGain += (target - smoothedGain) * 0.35;

        for (int k = 0; k < b; ++k)
            work[(size_t) k] = smoothedGain * outputSpectrum[(size_t) k];
        work[0].imag (0.0);
        work[(size_t) (b - 1)].imag (0.0);
    }

    std::copy (phase.begin(), phase.end(), previousPhase.begin());
    std::copy (magnitude.begin(), magnitude.end(), previousMagnitude.begin());

    fft.inverse (work.data(), frame.data());

    for (int i = 0; i < wrap; ++i)
        outputRing[(size_t) (p + i)] += (float) (frame[(size_t) i] * window[(size_t) i] * windowNormalisation);
    for (int i = wrap; i < n; ++i)
        outputRing[(size_t) (i - wrap)] += (float) (frame[(size_t) i] * window[(size_t) i] * windowNormalisation);
}

void KelvorChannelShifter::computeEnvelope (double largest) noexcept
{
    const int n = frameSize;
    const int b = bins;
    const int f = (int) (sampleRate / KelvorSourceProfile::get (profile).lifterHz);
    const int g = n / 4 < f ? n / 4 : std::max (f, 8);

    // The envelope runs through the frame's partials, not under them: a line
    // (in log magnitude) from peak to peak, level before the first and after
    // the last. A lone partial is then a flat envelope, not a formant of its
    // own width, and moving it keeps its level; partials of a voice trace its
    // formants. Peaks more than 50 dB under the largest are noise, and a peak
    // far under the line between its neighbours lies in a valley between
    // partials, not on the envelope.
    int anchorCount = 0;
    for (int i = 0; i < peakCount; ++i)
        if (magnitude[(size_t) peaks[(size_t) i]] >= 0.003 * largest)
            anchors[(size_t) anchorCount++] = peaks[(size_t) i];
    auto logAt = [this] (int bin) { return std::log (magnitude[(size_t) bin] + 1e-9); };
    for (int pass = 0; pass < 2 && anchorCount > 2; ++pass)
    {
        int kept = 1;
        for (int i = 1; i + 1 < anchorCount; ++i)
        {
            const int left = anchors[(size_t) (kept - 1)], here = anchors[(size_t) i], right = anchors[(size_t) (i + 1)];
            const double t = (double) (here - left) / (double) (right - left);
            const double line = logAt (left) + (logAt (right) - logAt (left)) * t;
            if (logAt (here) > line - 1.386) // 12 dB
                anchors[(size_t) kept++] = here;
        }
        anchors[(size_t) kept++] = anchors[(size_t) (anchorCount - 1)];
        anchorCount = kept;
    }

    // The output spectrum is free until the frame's peaks are placed.
    auto& logMagnitude = outputSpectrum;
    if (anchorCount == 0)
    {
        for (int k = 0; k < b; ++k)
            logMagnitude[(size_t) k] = { std::log (magnitude[(size_t) k] + 1e-9), 0.0 };
    }
    else
    {
        int next = 0;
        for (int k = 0; k < b; ++k)
        {
            while (next < anchorCount && anchors[(size_t) next] < k)
                ++next;
            double v;
            if (next == 0)
                v = logAt (anchors[0]);
            else if (next == anchorCount)
                v = logAt (anchors[(size_t) (anchorCount - 1)]);
            else
            {
                const int left = anchors[(size_t) (next - 1)], right = anchors[(size_t) next];
                v = logAt (left) + (logAt (right) - logAt (left)) * (double) (k - left) / (double) (right - left);
            }
            logMagnitude[(size_t) k] = { v, 0.0 };
        }
    }
    fft.inverse (logMagnitude.data(), cepstrum.data());

    for (int j = 0; j < n; ++j)
    {
        const int e = std::min (j, n - j);
        const double lifter = e < g ? 1.0 : (e < g + 8 ? 0.5 + 0.5 * std::cos (pi * (e - g) / 8.0) : 0.0);
        cepstrum[(size_t) j] *= lifter;
    }
    fft.forward (cepstrum.data(), logMagnitude.data());
    for (int k = 0; k < b; ++k)
        envelope[(size_t) k] = std::exp (logMagnitude[(size_t) k].real());
}

//==============================================================================
KelvorShiftEngine::KelvorShiftEngine (int newFrameSize, int newOverlap, double sampleRate)
    : latency (newFrameSize), frameSize (newFrameSize), overlap (newOverlap)
{
    for (auto& s : shifters)
        s.prepare (frameSize, overlap, sampleRate);
    for (auto& line : dryLines)
        line.assign ((size_t) frameSize, 0.0f);
}

void KelvorShiftEngine::restart() noexcept
{
    for (auto& s : shifters)
        s.restart();
    for (auto& line : dryLines)
        std::fill (line.begin(), line.end(), 0.0f);
    dryPosition = 0;
}
