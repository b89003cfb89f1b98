// Patrel's modules measured on known signals: the drive's harmonics and its
// aliasing against the same curve run without oversampling, the wobble's pitch
// deviation, the digital module's bit depth, the tape's dulling and dropouts,
// the space's decay and the device's band limit and gain riding.

#include "plugins/patrel/dsp/PatrelModules.h"
#include "plugins/patrel/dsp/PatrelTanh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numeric>

using namespace patrel;

namespace
{
constexpr double fs = 48000.0;
constexpr double pi = 3.14159265358979323846;

/** Amplitude of bin k of a real signal over exactly `n` samples (rectangular
    window: the test signals are periodic over the span). */
double binAmplitude (const std::vector<float>& x, int offset, int n, int k)
{
    std::complex<double> sum {};
    for (int i = 0; i < n; ++i)
        sum += (double) x[(size_t) (offset + i)] * std::polar (1.0, -2.0 * pi * k * i / n);
    return 2.0 * std::abs (sum) / n;
}

double db (double v) { return 20.0 * std::log10 (std::max (v, 1.0e-30)); }

/** Runs the drive over a mono signal fed to both channels, in blocks. */
std::vector<float> runDrive (Drive& drive, const std::vector<float>& in, int type, float amount, bool on)
{
    std::vector<float> left (in), right (in);
    for (size_t start = 0; start < in.size(); start += 256)
    {
        const size_t h = std::min<size_t> (256, in.size() - start);
        float* chans[] { left.data() + start, right.data() + start };
        drive.process (juce::dsp::AudioBlock<float> (chans, 2, h), type, amount, 0.5f, 1.0f, on);
    }
    return left;
}

std::vector<float> sine (double frequency, double amplitude, int n)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) (amplitude * std::sin (2.0 * pi * frequency * i / fs));
    return x;
}

/** Fourier amplitude of harmonic h of the curve driven by a sine, worked out
    over one period with many points: the level the drive should give, free of
    aliasing. */
double curveHarmonic (int type, float gain, float makeUp, double amplitude, int h)
{
    constexpr int points = 1 << 14;
    std::complex<double> sum {};
    for (int i = 0; i < points; ++i)
    {
        const double phase = 2.0 * pi * i / points;
        const double y = Drive::shape (type, gain * (float) (amplitude * std::sin (phase))) * makeUp;
        sum += y * std::polar (1.0, -h * phase);
    }
    return 2.0 * std::abs (sum) / points;
}
} // namespace

TEST (PatrelDrive, HarmonicLevelsFollowTheCurve)
{
    // 750 Hz is 64 periods in 4096 samples, so every harmonic sits on a bin.
    constexpr int n = 4096, bin = 64;
    const double f0 = bin * fs / n;
    struct Case { int type; float amount; };
    for (auto c : { Case { Drive::tube, 0.5f }, Case { Drive::tapeType, 0.6f }, Case { Drive::transistor, 0.5f },
                    Case { Drive::fuzz, 0.3f } })
    {
        SCOPED_TRACE (c.type);
        Drive drive;
        drive.prepare (fs, 512);
        const int latency = drive.getLatencySamples();
        const auto out = runDrive (drive, sine (f0, 0.5, 3 * n), c.type, c.amount, true);

        const float g = std::pow (10.0f, (c.type == Drive::fuzz ? 42.0f : 30.0f) * c.amount / 20.0f);
        const float k = 1.0f / std::pow (g, c.type == Drive::fuzz ? 0.85f : 0.7f);
        for (int h = 1; h <= 5; ++h)
        {
            const double expected = curveHarmonic (c.type, g, k, 0.5, h);
            if (db (expected) < -70.0)
                continue; // the curve's symmetry leaves this one out
            const double measured = binAmplitude (out, 2 * n - latency, n, bin * h);
            EXPECT_NEAR (db (measured), db (expected), 0.3) << "harmonic " << h;
        }
    }
}

TEST (PatrelDrive, OversamplingKeepsAliasesFarBelowTheSameCurveAtTheBaseRate)
{
    // A 6.5 kHz tone into the fuzz: harmonics above 24 kHz fold back between
    // the harmonics. Everything off the harmonic bins is alias.
    constexpr int n = 4096, bin = 555;
    const double f0 = bin * fs / n;
    const auto in = sine (f0, 0.5, 3 * n);

    Drive drive;
    drive.prepare (fs, 512);
    const auto out = runDrive (drive, in, Drive::fuzz, 0.5f, true);

    const float g = std::pow (10.0f, 42.0f * 0.5f / 20.0f), k = 1.0f / std::pow (g, 0.85f);
    std::vector<float> plain (in.size());
    for (size_t i = 0; i < in.size(); ++i)
        plain[i] = Drive::shape (Drive::fuzz, g * in[i]) * k;

    auto aliasPower = [&] (const std::vector<float>& x, int offset)
    {
        double power = 0.0;
        // Below 20 kHz, where the oversampler's filters pass everything.
        for (int b = 1; b < (int) (20000.0 / fs * n); ++b)
            if (b % bin != 0)
                power += std::pow (binAmplitude (x, offset, n, b), 2.0);
        return 10.0 * std::log10 (power);
    };
    const double oversampled = aliasPower (out, 2 * n - drive.getLatencySamples());
    const double baseRate = aliasPower (plain, 2 * n);
    EXPECT_LT (oversampled, baseRate - 10.0);

    // The wanted tone comes through at the curve's level.
    EXPECT_NEAR (db (binAmplitude (out, 2 * n - drive.getLatencySamples(), n, bin)),
                 db (curveHarmonic (Drive::fuzz, g, k, 0.5, 1)), 0.5);
}

TEST (PatrelDrive, OffIsAnExactDelayOfTheReportedLatency)
{
    Drive drive;
    drive.prepare (fs, 300);
    const int latency = drive.getLatencySamples();
    EXPECT_GT (latency, 0);
    std::vector<float> in (2000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (float) std::sin (0.013 * (double) (i * i % 977));
    const auto out = runDrive (drive, in, Drive::tube, 1.0f, false);
    for (size_t i = (size_t) latency; i < in.size(); ++i)
        ASSERT_EQ (out[i], in[i - (size_t) latency]) << i;
}

TEST (PatrelDrive, TheCurvesTanhIsWithinARoundingStepOfTheExactValue)
{
    // Over a sweep of 2^21 points from -12 to 12, and across the small values
    // where it hands back x itself: never more than one float step from tanh
    // worked out in double and rounded, and mostly on it.
    int off = 0, total = 0;
    auto check = [&] (float x)
    {
        const float exact = (float) std::tanh ((double) x);
        const float ours = tanhOf (x);
        ++total;
        if (ours != exact)
        {
            ++off;
            ASSERT_TRUE (ours == std::nextafter (exact, 2.0f) || ours == std::nextafter (exact, -2.0f))
                << x << ": " << ours << " against " << exact;
        }
    };
    for (int i = 0; i <= (1 << 21); ++i)
        check (-12.0f + 24.0f * (float) i / (float) (1 << 21));
    for (float x = 1.0e-30f; x < 1.0f; x *= 1.0001f)
    {
        check (x);
        check (-x);
    }
    EXPECT_LT (off, total / 1000);

    EXPECT_EQ (tanhOf (0.0f), 0.0f);
    EXPECT_EQ (tanhOf (0.25f), tanhQuarter);
    EXPECT_EQ (tanhQuarter, (float) std::tanh (0.25));
    EXPECT_EQ (tanhOf (1.0e6f), 1.0f);
    EXPECT_EQ (tanhOf (-std::numeric_limits<float>::infinity()), -1.0f);
    EXPECT_TRUE (std::isnan (tanhOf (std::numeric_limits<float>::quiet_NaN())));
    // The tube curve passes silence through as silence.
    EXPECT_EQ (Drive::shape (Drive::tube, 0.0f), 0.0f);
}

TEST (PatrelDrive, TheOversamplerGivesJuceOversamplersBits)
{
    // The same filters as JUCE's maximum-quality 2x equiripple oversampler
    // with whole-sample latency, run on the same signal with a curve between
    // up and down: every output sample the same to the bit, whatever the
    // blocks (vector widths and the scalar rest alike), the same latency, and
    // the same again after a reset.
    std::vector<float> in (6000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (float) (0.7 * std::sin (0.0131 * (double) i) + 0.3 * std::sin (0.00071 * (double) (i * i % 7919)));
    auto curve = [] (float x) { return std::tanh (3.0f * x + 0.25f); };

    for (int prepared : { 512, 64, 37 })
        for (int blockSize : { 1, 7, 8, 31, 32, 40, 64, 101, 512 })
        {
            if (blockSize > prepared)
                continue;
            SCOPED_TRACE (std::to_string (prepared) + " / " + std::to_string (blockSize));
            juce::dsp::Oversampling<float> reference (2, 1, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
            reference.initProcessing ((size_t) prepared);
            HalfBandOversampler ours;
            ours.prepare (prepared);
            ASSERT_EQ (ours.getLatencySamples(), (int) std::lround (reference.getLatencyInSamples()));

            for (int pass = 0; pass < 2; ++pass)
            {
                reference.reset();
                ours.reset();
                std::vector<float> expectedLeft (in), expectedRight (in.size()), left (in), right (in.size());
                for (size_t i = 0; i < in.size(); ++i)
                    expectedRight[i] = right[i] = -0.5f * in[in.size() - 1 - i];
                for (size_t start = 0; start < in.size(); start += (size_t) blockSize)
                {
                    const int h = (int) std::min<size_t> ((size_t) blockSize, in.size() - start);
                    float* chans[] { expectedLeft.data() + start, expectedRight.data() + start };
                    juce::dsp::AudioBlock<float> block (chans, 2, (size_t) h);
                    auto fast = reference.processSamplesUp (block);
                    for (size_t c = 0; c < 2; ++c)
                        for (size_t i = 0; i < fast.getNumSamples(); ++i)
                            fast.getChannelPointer (c)[i] = curve (fast.getChannelPointer (c)[i]);
                    reference.processSamplesDown (block);

                    for (float* x : { left.data() + start, right.data() + start })
                    {
                        const int c = x == left.data() + start ? 0 : 1;
                        float* f = ours.up (c, x, h);
                        for (int i = 0; i < 2 * h; ++i)
                            f[i] = curve (f[i]);
                        ours.down (c, x, h);
                    }
                }
                for (size_t i = 0; i < in.size(); ++i)
                {
                    ASSERT_EQ (left[i], expectedLeft[i]) << i;
                    ASSERT_EQ (right[i], expectedRight[i]) << i;
                }
                EXPECT_GT (*std::max_element (left.begin(), left.end()), 0.5f);
            }
        }
}

namespace
{
/** Frequency of a sine over the run, from its upward zero crossings, averaged
    over windows of `periods` periods. */
std::vector<double> crossingFrequencies (const std::vector<float>& x, int start, int periods)
{
    std::vector<double> crossings;
    for (size_t i = (size_t) start + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            crossings.push_back ((double) (i - 1) + x[i - 1] / (x[i - 1] - x[i]));
    std::vector<double> f;
    for (size_t i = (size_t) periods; i < crossings.size(); i += (size_t) periods)
        f.push_back (periods * fs / (crossings[i] - crossings[i - (size_t) periods]));
    return f;
}

double largestDeviationCents (const std::vector<double>& f, double f0)
{
    double most = 0.0;
    for (auto v : f)
        most = std::max (most, std::abs (1200.0 * std::log2 (v / f0)));
    return most;
}

std::vector<float> runWobble (float amount, float balance, float rate, const std::vector<float>& in)
{
    Wobble w;
    w.prepare (fs);
    std::vector<float> out (in.size());
    for (size_t i = 0; i < in.size(); ++i)
    {
        float l = in[i], r = in[i];
        w.process (l, r, amount, balance, rate);
        out[i] = l;
    }
    return out;
}
} // namespace

TEST (PatrelWobble, PitchDeviationFollowsTheWowDepth)
{
    const double f0 = 1000.0;
    const auto in = sine (f0, 0.5, (int) (6 * fs));

    // At amount 0: an exact delay of 10 ms, no pitch change at all.
    const auto still = runWobble (0.0f, 0.0f, 0.0f, in);
    for (size_t i = 480; i < in.size(); i += 97)
        ASSERT_EQ (still[i], in[i - 480]);

    // Wow only: a 0.35 Hz sweep of 0.75 x 4 ms gives about 0.66 % (11 cents),
    // the slow drift adding a little.
    const auto full = largestDeviationCents (crossingFrequencies (runWobble (1.0f, 0.0f, 0.0f, in), 2000, 10), f0);
    EXPECT_GT (full, 9.0);
    EXPECT_LT (full, 20.0);

    // The deviation scales with the amount (the same random draws).
    const auto half = largestDeviationCents (crossingFrequencies (runWobble (0.5f, 0.0f, 0.0f, in), 2000, 10), f0);
    EXPECT_NEAR (half / full, 0.5, 0.05);

    // All flutter: a far shallower delay swing than the wow's.
    const auto flutter = largestDeviationCents (crossingFrequencies (runWobble (1.0f, 1.0f, 0.0f, in), 2000, 10), f0);
    EXPECT_GT (flutter, 0.5);
}

TEST (PatrelDigital, EachBitLowersTheQuantisationResidueBySixDecibels)
{
    // Rate equal to the sample rate holds every sample: what is left after
    // subtracting the same smoothing of the clean input is the quantisation error.
    const auto in = sine (997.0, 0.8, 48000);
    auto residueDb = [&] (float bits)
    {
        Digital d;
        d.prepare (fs);
        ModuleFilter reference;
        reference.setLowPass (fs, 0.45 * fs, 0.7);
        double power = 0.0;
        for (size_t i = 0; i < in.size(); ++i)
        {
            float l = in[i], r = in[i];
            d.process (l, r, 1.0f, bits, (float) fs);
            const double e = l - reference.process (in[i]);
            power += e * e;
        }
        return 10.0 * std::log10 (power / (double) in.size());
    };
    const double r4 = residueDb (4.0f), r8 = residueDb (8.0f), r12 = residueDb (12.0f);
    EXPECT_NEAR (r4 - r8, 4 * 6.02, 1.5);
    EXPECT_NEAR (r8 - r12, 4 * 6.02, 1.5);
    // A step of 2^-(bits-1) leaves step / sqrt(12) of error.
    EXPECT_NEAR (r8, db (std::pow (2.0, -7.0) / std::sqrt (12.0)), 1.5);
}

TEST (PatrelDigital, TheRateHoldsSamples)
{
    // At a quarter of the sample rate each held value lasts four samples; with
    // the smoothing above the audio band nothing is left of the held steps at
    // amount 0, and at amount 1 a 1 kHz tone gains images around 12 kHz.
    const auto in = sine (1000.0 * 4096.0 / 4096.0, 0.5, 8192);
    Digital d;
    d.prepare (fs);
    std::vector<float> out (in.size());
    for (size_t i = 0; i < in.size(); ++i)
    {
        float l = in[i], r = in[i];
        d.process (l, r, 0.0f, 16.0f, 12000.0f);
        out[i] = l;
    }
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ (out[i], in[i]);
}

TEST (PatrelTape, AgeDullsAndSaturates)
{
    auto levelDb = [] (double frequency, float age, double amplitude)
    {
        Tape t;
        t.prepare (fs);
        const auto in = sine (frequency, amplitude, 24000);
        double power = 0.0;
        for (size_t i = 0; i < in.size(); ++i)
        {
            float l = in[i], r = in[i];
            t.process (l, r, age, 0.0f, 0.0f);
            if (i >= 12000)
                power += (double) l * l;
        }
        return 10.0 * std::log10 (2.0 * power / 12000.0) - db (amplitude);
    };
    // New tape is flat through the middle of the band.
    EXPECT_NEAR (levelDb (1000.0, 0.0f, 0.01), 0.0, 0.1);
    // Old tape: the low-pass pair at 2.4 and 3.1 kHz takes 10 kHz far down.
    EXPECT_LT (levelDb (10000.0, 1.0f, 0.01), -20.0);
    // The saturation squeezes a loud tone: tanh(k x) / k with k = 2.5 at age 1.
    const double loud = levelDb (200.0, 1.0f, 1.0);
    EXPECT_LT (loud, -3.0);
    EXPECT_GT (loud, -9.0);
}

TEST (PatrelTape, DropoutsDipTheLevelOnlyWhenAsked)
{
    auto lowestGain = [] (float drop)
    {
        Tape t;
        t.prepare (fs);
        float lowest = 1.0f;
        for (int i = 0; i < (int) (20 * fs); ++i)
        {
            float l = 0.0f, r = 0.0f;
            t.process (l, r, 0.0f, drop, 0.0f);
            lowest = std::min (lowest, t.dropGain);
        }
        return lowest;
    };
    EXPECT_EQ (lowestGain (0.0f), 1.0f);
    const float deep = lowestGain (1.0f);
    EXPECT_LT (deep, 0.9f);
    EXPECT_GE (deep, 0.25f);
}

TEST (PatrelSpace, DecayTimeFollowsTheSetting)
{
    struct Case { int type; float decay; };
    for (auto c : { Case { Space::room, 1.2f }, Case { Space::hall, 3.0f }, Case { Space::small, 0.5f } })
    {
        SCOPED_TRACE (c.type);
        Space s;
        s.prepare (fs);
        s.setType (c.type, c.decay);
        const int n = (int) (fs * (c.decay * 1.5 + 0.5));
        std::vector<double> energy ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            float l = i == 0 ? 1.0f : 0.0f, r = l;
            s.process (l, r, 1.0f, 0.0f);
            energy[(size_t) i] = (double) l * l + (double) r * r;
        }
        // Schroeder's backward integral; the decay from -5 to -25 dB, times 3.
        std::vector<double> tail ((size_t) n);
        double sum = 0.0;
        for (int i = n - 1; i >= 0; --i)
            tail[(size_t) i] = (sum += energy[(size_t) i]);
        auto timeAt = [&] (double dbDown)
        {
            for (int i = 0; i < n; ++i)
                if (10.0 * std::log10 (tail[(size_t) i] / tail[0]) <= dbDown)
                    return i / fs;
            return n / fs;
        };
        const double rt60 = 3.0 * (timeAt (-25.0) - timeAt (-5.0));
        EXPECT_NEAR (rt60, c.decay, 0.25 * c.decay);
    }
}

TEST (PatrelSpace, TheNetworkAlwaysDecaysAndPredelayReadsBack)
{
    Space s;
    s.prepare (fs);
    s.setType (Space::hall, 8.0f);
    for (auto& line : s.lines)
        EXPECT_LT (line.gain, 1.0f);
    s.setType (Space::small, 0.1f);
    for (auto& line : s.lines)
        EXPECT_LT (line.gain, 0.65f); // 60 dB in 0.1 s over lines of 360 to 710 samples

    // 200 ms of pre-delay at 48 kHz: nothing of the wet path before 9600 samples.
    s.prepare (fs);
    s.setType (Space::room, 1.0f);
    EXPECT_EQ (s.preDelay.size(), 12002u);
    int first = -1;
    for (int i = 0; i < 12000 && first < 0; ++i)
    {
        float l = i == 0 ? 1.0f : 0.0f, r = l;
        s.process (l, r, 1.0f, 200.0f);
        if (i > 0 && std::abs (l) > 1.0e-9f)
            first = i;
    }
    EXPECT_GE (first, 9600);
}

TEST (PatrelDevice, BandLimitStereoAndGainRiding)
{
    auto response = [] (int type, double frequency, double amplitude, bool stereo, float* gainAfter = nullptr)
    {
        Device d;
        d.prepare (fs);
        d.setType (type, 0.5f);
        const auto in = sine (frequency, amplitude, 24000);
        double power = 0.0, differencePower = 0.0;
        for (size_t i = 0; i < in.size(); ++i)
        {
            float l = in[i], r = stereo ? -in[i] * 0.5f : in[i];
            d.process (l, r, 1.0f, 0.0f);
            if (i >= 12000)
            {
                power += (double) l * l;
                differencePower += (double) (l - r) * (l - r);
            }
        }
        if (gainAfter != nullptr)
            *gainAfter = d.smoothedGain;
        return std::pair { 10.0 * std::log10 (2.0 * power / 12000.0) - db (amplitude), differencePower };
    };

    // The phone passes its middle band and takes the ends far down.
    const double mid = response (0, 1500.0, 0.01, false).first;
    EXPECT_GT (response (0, 1500.0, 0.01, false).first - response (0, 100.0, 0.01, false).first, 20.0);
    EXPECT_GT (mid - response (0, 9000.0, 0.01, false).first, 20.0);

    // Every type but the laptop sums to mono.
    for (int type = 0; type < 7; ++type)
    {
        const double difference = response (type, 1000.0, 0.05, true).second;
        if (type == 3)
            EXPECT_GT (difference, 1.0) << type;
        else
            EXPECT_LT (difference, 1.0e-9) << type; // only the rounding of the blend against each input
    }

    // Quiet input passes at unity gain; loud input is turned down before the saturator.
    float quietGain = 0.0f, loudGain = 0.0f;
    response (0, 1000.0, 0.1, false, &quietGain);
    response (0, 1000.0, 0.9, false, &loudGain);
    EXPECT_EQ (quietGain, 1.0f);
    EXPECT_LT (loudGain, 0.7f);
}
