#include "builtin/instruments/sampler/SamplerKernels.h"
#include "tests/support/AudioThreadGuard.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using namespace builtin::sampler;

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // The kernel the sinc reader applies, at a distance t (source samples) from a
    // sample, for a scale c: the table read the same way, written out again here.
    double sincKernel (const SincTable& table, double t, double c)
    {
        const double h = std::abs (t) * c * 512.0;
        const auto e = (size_t) h;

        if (e + 1 >= table.entries.size())
            return 0.0;

        return c * (table.entries[e] + (h - (double) e) * (table.entries[e + 1] - table.entries[e]));
    }

    // The Hermite reader's kernel: the weight of the sample at distance t.
    double hermiteKernel (double t)
    {
        t = std::abs (t);

        if (t < 1.0)
            return 1.5 * t * t * t - 2.5 * t * t + 1.0;

        if (t < 2.0)
            return -0.5 * t * t * t + 2.5 * t * t - 4.0 * t + 2.0;

        return 0.0;
    }

    // Power a unit sine of normalised frequency nu (cycles per source sample)
    // leaves after a reader of kernel k: the sum over its images nu + n of
    // |K (nu + n)|^2, K being the kernel's Fourier transform. Every image of a
    // tone above the output's Nyquist folds into the output: it is all alias.
    template <typename Kernel>
    double imagePower (Kernel&& kernel, double halfWidth, double nu)
    {
        const double dt = 1.0 / 128.0;
        double total = 0.0;

        for (int n = -4; n <= 4; ++n)
        {
            const double f = nu + n;
            std::complex<double> sum;

            for (double t = -halfWidth; t <= halfWidth; t += dt)
                sum += kernel (t) * std::polar (1.0, -2.0 * pi * f * t);

            total += std::norm (sum * dt);
        }

        return total;
    }
}

TEST (SamplerKernels, TablesHoldTheWindowedSinc)
{
    for (const auto* table : { &sincTable8(), &sincTable16(), &sincTable32() })
    {
        const int z = table->zeroCrossings;
        ASSERT_EQ ((int) table->entries.size(), z * 512 + 2);
        EXPECT_EQ (table->entries[0], 1.0f);

        for (size_t j = (size_t) z * 512; j < table->entries.size(); ++j)
            EXPECT_EQ (table->entries[j], 0.0f);

        // Zero at every integer but 0, and the Blackman window at a half-way point.
        for (int k = 1; k < z; ++k)
            EXPECT_NEAR (table->entries[(size_t) k * 512], 0.0f, 1.0e-7f);

        const double u = 0.5, w = u / z;
        const double expected = (0.42 + 0.5 * std::cos (pi * w) + 0.08 * std::cos (2 * pi * w)) * std::sin (pi * u) / (pi * u);
        EXPECT_NEAR (table->entries[256], expected, 1.0e-7);
    }

    EXPECT_EQ (sincTableForQuality (0), nullptr);
    EXPECT_EQ (sincTableForQuality (1), &sincTable8());
    EXPECT_EQ (sincTableForQuality (2), &sincTable16());
    EXPECT_EQ (sincTableForQuality (3), &sincTable32());
    EXPECT_EQ (sincTableForQuality (7), &sincTable32());
}

TEST (SamplerKernels, HermiteReturnsSamplesAtIntegersAndReusesTheEdges)
{
    const std::vector<float> s { 0.3f, -0.8f, 0.5f, 0.9f, -0.1f };

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (hermiteRead (s.data(), 5, i), s[(size_t) i]);

    // Half-way between 0 and 1 the missing sample before 0 is sample 0 itself.
    const float s0 = s[0], s1 = s[0], s2 = s[1], s3 = s[2];
    const float t = 0.5f;
    const float expected = ((((s1 - s2) * 1.5f + (s3 - s0) * 0.5f) * t + (s0 - 2.5f * s1 + 2.0f * s2 - 0.5f * s3)) * t + (s2 - s0) * 0.5f) * t + s1;
    EXPECT_EQ (hermiteRead (s.data(), 5, 0.5), expected);

    // Past the last sample the reading stays at the last one.
    EXPECT_EQ (hermiteRead (s.data(), 5, 4.0), s[4]);

    // A line is read back exactly between its samples.
    const std::vector<float> line { 0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f };
    EXPECT_NEAR (hermiteRead (line.data(), 6, 2.25), 0.225f, 1.0e-6f);
}

TEST (SamplerKernels, SincReturnsSamplesAtIntegersAndScalesWhenPlayedFaster)
{
    const auto noise = testsignals::whiteNoise (256, 0.8f, 1, 4);
    const float* s = noise.getReadPointer (0);

    for (const auto* table : { &sincTable8(), &sincTable16(), &sincTable32() })
    {
        for (int i : { 0, 1, 100, 255 })
            EXPECT_NEAR (sincRead (s, 256, i, *table, 1.0), s[i], 1.0e-6f) << table->zeroCrossings << " " << i;

        // At a ratio of 2 the kernel is twice as wide and its result halved: an
        // impulse read at its own place gives 0.5.
        std::vector<float> impulse (256, 0.0f);
        impulse[128] = 1.0f;
        EXPECT_NEAR (sincRead (impulse.data(), 256, 128.0, *table, 2.0), 0.5f, 1.0e-6f);
        EXPECT_NEAR (sincRead (impulse.data(), 256, 130.0, *table, 2.0), 0.0f, 1.0e-6f);
        EXPECT_GT (std::abs (sincRead (impulse.data(), 256, 129.0, *table, 2.0)), 0.1f);

        // Beyond the kernel's reach there is nothing.
        EXPECT_EQ (sincRead (impulse.data(), 256, 128.0 + table->zeroCrossings * 2 + 1, *table, 2.0), 0.0f);
        EXPECT_EQ (sincRead (s, 256, -100.0, *table, 1.0), 0.0f);
    }
}

TEST (SamplerKernels, ReadingAllocatesAndLocksNothing)
{
    const auto noise = testsignals::whiteNoise (4096, 0.8f, 1, 9);
    float sum = 0.0f;

    // Built here, as the sampler builds them in its constructor: off the audio thread.
    for (int q = 1; q <= 3; ++q)
        sincTableForQuality (q);

    {
        audiothreadguard::AudioThreadScope audio;

        for (int q = 0; q <= 3; ++q)
            for (double x = 10.0; x < 4000.0; x += 3.7)
                sum += q == 0 ? hermiteRead (noise.getReadPointer (0), 4096, x)
                              : sincRead (noise.getReadPointer (0), 4096, x, *sincTableForQuality (q), 1.7);
    }

    EXPECT_TRUE (std::isfinite (sum));
    EXPECT_EQ (audiothreadguard::getCounts().total(), 0) << audiothreadguard::describeFirstViolation();
}

// A sweep over the upper part of the source's band played an octave up: all of
// it lies above the output's Nyquist frequency, so all that comes out is alias.
// The measured alias matches what each kernel's frequency response predicts, and
// the longer kernels let through less.
TEST (SamplerKernels, AliasingOfEachKernelOnASweepIsWhatItsResponsePredicts)
{
    // Not a whole ratio, so that the images of a tone fold onto different output
    // frequencies and their powers add.
    const double sourceRate = 48000.0, ratio = 1.93;
    const int sourceLength = 48000 * 2;
    const double f0 = 16000.0, f1 = 23000.0;          // well above 24 kHz / 1.93 = 12.4 kHz
    const auto sweep = testsignals::logSweep (f0, f1, sourceRate, sourceLength, 1.0f);
    const float* src = sweep.getReadPointer (0);

    std::vector<double> measuredDb, predictedDb;

    for (int quality = 0; quality <= 3; ++quality)
    {
        SCOPED_TRACE (quality);
        const auto* table = sincTableForQuality (quality);
        const double c = 1.0 / ratio;
        const int margin = 200;

        // Output energy against input energy, over the sweep's middle.
        double outEnergy = 0.0, inEnergy = 0.0, predicted = 0.0;
        const int numOut = (int) ((sourceLength - 2 * margin) / ratio);

        for (int m = 0; m < numOut; ++m)
        {
            const double x = margin + m * ratio;
            const float y = table != nullptr ? sincRead (src, sourceLength, x, *table, ratio) : hermiteRead (src, sourceLength, x);
            outEnergy += (double) y * y;
        }

        for (int k = margin; k < sourceLength - margin; ++k)
            inEnergy += (double) src[k] * src[k];

        outEnergy /= numOut;
        inEnergy /= sourceLength - 2 * margin;

        // The sweep spends equal time per octave: average the predicted power over
        // its instantaneous frequency along time.
        const int steps = 60;
        for (int i = 0; i < steps; ++i)
        {
            const double t = (i + 0.5) / steps;
            const double nu = f0 * std::pow (f1 / f0, t) / sourceRate;

            if (table != nullptr)
                predicted += imagePower ([&] (double d) { return sincKernel (*table, d, c); }, table->zeroCrossings / c, nu);
            else
                predicted += imagePower (hermiteKernel, 2.0, nu);
        }

        predicted /= steps;
        measuredDb.push_back (10.0 * std::log10 (outEnergy / inEnergy + 1.0e-30));
        predictedDb.push_back (10.0 * std::log10 (predicted + 1.0e-30));

        EXPECT_NEAR (measuredDb.back(), predictedDb.back(), 1.5) << "measured " << measuredDb.back() << " dB, predicted " << predictedDb.back();
    }

    // Hermite folds a lot back; each longer sinc folds back less.
    // (about -2, -67, -89 and -106 dB).
    EXPECT_GT (measuredDb[0], -10.0);
    EXPECT_LT (measuredDb[1], -60.0);
    EXPECT_LT (measuredDb[2], measuredDb[1] - 15.0);
    EXPECT_LT (measuredDb[3], measuredDb[2] - 12.0);
}

TEST (SamplerKernels, PairedReadsAreTheSingleReadsExactly)
{
    const auto noise = testsignals::whiteNoise (2048, 0.8f, 2, 21);
    const float* a = noise.getReadPointer (0);
    const float* b = noise.getReadPointer (1);

    for (int quality = 0; quality <= 3; ++quality)
    {
        for (double ratio : { 0.5, 1.0, 1.37, 3.0 })
        {
            for (double x : { -1.5, 0.0, 0.25, 17.6, 1023.999, 2046.5, 2047.0, 2050.0 })
            {
                float pa = 0, pb = 0, ma = 0, mb = 0;
                const auto* table = sincTableForQuality (quality);

                if (table != nullptr)
                {
                    sincReadPair (a, b, 2048, x, *table, ratio, pa, pb);
                    sincReadPair (a, a, 2048, x, *table, ratio, ma, mb);
                    EXPECT_EQ (pa, sincRead (a, 2048, x, *table, ratio));
                    EXPECT_EQ (pb, sincRead (b, 2048, x, *table, ratio));
                }
                else
                {
                    hermiteReadPair (a, b, 2048, x, pa, pb);
                    hermiteReadPair (a, a, 2048, x, ma, mb);
                    EXPECT_EQ (pa, hermiteRead (a, 2048, x));
                    EXPECT_EQ (pb, hermiteRead (b, 2048, x));
                }

                EXPECT_EQ (ma, pa);
                EXPECT_EQ (mb, pa);
            }
        }
    }
}
