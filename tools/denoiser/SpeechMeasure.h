#pragma once

// Measuring the speech-enhancement engine on held-out speech: the mixtures
// (white, pink and babble noise at a given SNR, or none), the engine's run hop
// by hop and the two figures its quality is judged by, the SNR of the output
// against the clean voice and the change of the voice's level. Shared by the
// tests (tests/denoiser) and the measuring program (measure_denoiser), so
// that what the program reports is what the tests check. Plain C++.

#include "denoiser/Denoiser.h"
#include "dsp/SeededNoise.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace speechmeasure
{
constexpr std::size_t engineDelay = 1440;   // the engine's output lags its input by this much at 48 kHz
constexpr std::size_t settled = 24000;      // measured from here: the features' normalisations settle first

enum class NoiseKind { white, pink, babble };

inline const char* nameOf (NoiseKind kind)
{
    return kind == NoiseKind::white ? "white" : kind == NoiseKind::pink ? "pink" : "babble";
}

/** 16 kHz to 48 kHz: zeros between the samples, then a windowed-sinc low-pass
    at 7.6 kHz (Blackman window, 97 taps at 48 kHz), the delay removed. */
inline std::vector<float> upsample3 (const std::vector<float>& in)
{
    constexpr int half = 48;
    const double pi = 3.14159265358979323846;
    std::vector<double> taps (2 * half + 1);

    for (int i = -half; i <= half; ++i)
    {
        const double x = i / 3.0;
        const double sinc = i == 0 ? 1.0 : std::sin (pi * x * 0.95) / (pi * x * 0.95);
        const double w = 0.42 + 0.5 * std::cos (pi * i / (half + 1)) + 0.08 * std::cos (2.0 * pi * i / (half + 1));
        taps[(std::size_t) (i + half)] = 0.95 * sinc * w;
    }

    std::vector<float> out (in.size() * 3, 0.0f);

    for (std::size_t n = 0; n < out.size(); ++n)
    {
        double sum = 0.0;

        for (int i = -half; i <= half; ++i)
        {
            const auto m = (long) n - i;

            if (m >= 0 && m % 3 == 0 && (std::size_t) (m / 3) < in.size())
                sum += taps[(std::size_t) (i + half)] * in[(std::size_t) (m / 3)];
        }

        out[n] = (float) sum;
    }

    return out;
}

/** Noise of a kind: white or pink (the seeded noise of dsp/SeededNoise.h,
    which Quenra's tests measure on too), or a babble of `talkers` (four copies
    of another voice, each at its own offset and speed). */
inline std::vector<float> makeNoise (NoiseKind kind, std::size_t length, std::uint32_t seed,
                                     const std::vector<float>& talkers = {})
{
    std::vector<float> out (length, 0.0f);

    if (kind == NoiseKind::babble && ! talkers.empty())
    {
        const double speeds[] = { 0.93, 1.0, 1.07, 1.13 };

        for (int t = 0; t < 4; ++t)
        {
            const double offset = (double) talkers.size() * (0.17 + 0.23 * t);

            for (std::size_t i = 0; i < length; ++i)
            {
                const double p = std::fmod (offset + (double) i * speeds[t], (double) talkers.size() - 1.0);
                const auto j = (std::size_t) p;
                const double f = p - (double) j;
                out[i] += (float) (talkers[j] * (1.0 - f) + talkers[j + 1] * f);
            }
        }

        return out;
    }

    return seededNoise (length, seed, kind == NoiseKind::pink);
}

inline double power (const std::vector<float>& x)
{
    double sum = 0.0;

    for (float v : x)
        sum += static_cast<double> (v) * v;

    return sum;
}

/** speech + noise scaled so that the whole file's power ratio is snrDb. */
inline std::vector<float> mix (const std::vector<float>& speech, const std::vector<float>& noise, double snrDb)
{
    const double gain = std::sqrt (power (speech) / power (noise) / std::pow (10.0, snrDb / 10.0));
    std::vector<float> out (speech.size());

    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = speech[i] + static_cast<float> (gain) * noise[i];

    return out;
}

/** The engine's output for `input`, hop by hop. */
inline std::vector<float> processed (DenoiserState* state, const std::vector<float>& input)
{
    std::vector<float> output (input.size(), 0.0f);

    for (std::size_t start = 0; start + 480 <= input.size(); start += 480)
        denoiser_process (state, input.data() + start, output.data() + start);

    return output;
}

/** `x` delayed as the engine delays (for measuring the input like an output). */
inline std::vector<float> delayed (const std::vector<float>& x)
{
    std::vector<float> out (x.size() + engineDelay, 0.0f);
    std::copy (x.begin(), x.end(), out.begin() + engineDelay);
    return out;
}

struct Figures
{
    double snrDb;       // the clean voice against what differs from it, after `settled`
    double levelDb;     // the output's level against the voice's where the voice speaks
    double voiceDb;     // the voice's part of the output there (its projection on the voice) against the voice
};

/** The SNR of `output` (engineDelay samples late) against `clean`, and its
    level over the 20 ms frames in which the clean voice is within 30 dB of its
    loudest frame, against the voice's own level there. */
inline Figures measure (const std::vector<float>& clean, const std::vector<float>& output)
{
    double signal = 0.0, error = 0.0;

    for (std::size_t i = settled; i + engineDelay < output.size() && i < clean.size(); ++i)
    {
        const double d = static_cast<double> (output[i + engineDelay]) - clean[i];
        signal += static_cast<double> (clean[i]) * clean[i];
        error += d * d;
    }

    constexpr std::size_t frame = 960;
    std::vector<double> levels;

    for (std::size_t start = settled; start + frame + engineDelay <= output.size() && start + frame <= clean.size(); start += frame)
    {
        double e = 0.0;

        for (std::size_t i = start; i < start + frame; ++i)
            e += static_cast<double> (clean[i]) * clean[i];

        levels.push_back (e);
    }

    const double loudest = levels.empty() ? 0.0 : *std::max_element (levels.begin(), levels.end());
    double voice = 0.0, out = 0.0, along = 0.0;

    for (std::size_t f = 0; f < levels.size(); ++f)
        if (levels[f] > loudest * 1e-3)
        {
            const auto start = settled + f * frame;
            voice += levels[f];

            for (std::size_t i = start; i < start + frame; ++i)
            {
                out += static_cast<double> (output[i + engineDelay]) * output[i + engineDelay];
                along += static_cast<double> (output[i + engineDelay]) * clean[i];
            }
        }

    return { error > 0.0 ? 10.0 * std::log10 (signal / error) : 200.0, 10.0 * std::log10 (out / voice),
             20.0 * std::log10 (std::max (along, 1e-30) / voice) };
}
} // namespace speechmeasure
