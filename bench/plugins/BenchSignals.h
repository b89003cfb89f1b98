#pragma once

// What the single-bundle benches share: the same seeded stereo pink noise at
// about -18 dBFS RMS, so that their figures and outputs compare between runs
// and builds, and the calling thread's CPU time, which a loaded machine
// disturbs less than wall time.

#include <juce_audio_basics/juce_audio_basics.h>

#include <ctime>
#include <random>

namespace bench
{

inline double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

inline juce::AudioBuffer<float> pinkNoise (int samples)
{
    juce::AudioBuffer<float> b (2, samples);
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    for (int ch = 0; ch < 2; ++ch)
    {
        float b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
        auto* d = b.getWritePointer (ch);
        for (int i = 0; i < samples; ++i)
        {
            const auto w = u (rng);
            b0 = 0.99886f * b0 + w * 0.0555179f; b1 = 0.99332f * b1 + w * 0.0750759f;
            b2 = 0.96900f * b2 + w * 0.1538520f; b3 = 0.86650f * b3 + w * 0.3104856f;
            b4 = 0.55000f * b4 + w * 0.5329522f; b5 = -0.7616f * b5 - w * 0.0168980f;
            d[i] = 0.11f * (b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362f);
            b6 = w * 0.115926f;
        }
    }
    return b;
}

} // namespace bench
