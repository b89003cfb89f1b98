// Brukel's compressor alone, without the plug-in around it: its cost a stereo
// sample per character, setting and block length, and a checksum of every
// output sample, so that a change meant to keep the sound can be compared with
// the code before it to the bit. Speed is measured here, never asserted. Run
// by hand (pinned, e.g. `taskset -c 3`):
//
//     build/bench/brukel_compressor_speed [seconds] [rounds] [text a row's name holds]
//
// Each row prints the best of its rounds in ns a stereo sample (the calling
// thread's CPU time) and the output's checksum. The meters and the history are
// worked out as for an editor, but in the rows "no editor" (an offline render).

#include "plugins/brukel/dsp/BrukelCompressor.h"
#include "bench/plugins/BenchSignals.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace
{
struct Row
{
    const char* name;
    int character;
    float thresholdDb;
    int block;
    int signal; // 0: pink noise at about -18 dBFS RMS; 1: the heavy render's white noise, peaks 0.2; 2: pink 40 dB down
    bool shown = true; // the meters and history worked out, as for an editor
};

constexpr Row rows[] {
    { "clean, -30 dB, pink, 64", BrukelCompressor::clean, -30.0f, 64, 0 },
    { "clean, -30 dB, pink, 512", BrukelCompressor::clean, -30.0f, 512, 0 },
    { "clean, -30 dB, pink, 2048", BrukelCompressor::clean, -30.0f, 2048, 0 },
    { "clean, defaults, white 0.2, 2048", BrukelCompressor::clean, -18.0f, 2048, 1 },
    { "clean, defaults, quiet pink (rest), 512", BrukelCompressor::clean, -18.0f, 512, 2 },
    { "clean, defaults, quiet pink (rest), 2048", BrukelCompressor::clean, -18.0f, 2048, 2 },
    { "clean, defaults, white 0.2, 2048, no editor", BrukelCompressor::clean, -18.0f, 2048, 1, false },
    { "clean, defaults, quiet pink (rest), 2048, no editor", BrukelCompressor::clean, -18.0f, 2048, 2, false },
    { "FET, -30 dB, pink, 512", BrukelCompressor::fet, -30.0f, 512, 0 },
};

juce::AudioBuffer<float> signalOf (int kind, int samples)
{
    if (kind == 1)
    {
        juce::AudioBuffer<float> b (2, samples);
        std::mt19937 rng (42);
        std::uniform_real_distribution<float> u (-0.2f, 0.2f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < samples; ++i)
                b.setSample (ch, i, u (rng));
        return b;
    }
    auto b = bench::pinkNoise (samples);
    if (kind == 2)
        b.applyGain (0.01f);
    return b;
}

std::uint64_t checksumOf (const juce::AudioBuffer<float>& b)
{
    std::uint64_t h = 1469598103934665603ull;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
    {
        const auto* d = b.getReadPointer (ch);
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, d + i, sizeof (bits));
            h = (h ^ bits) * 1099511628211ull;
        }
    }
    return h;
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 20.0;
    const int rounds = argc > 2 ? std::max (1, std::atoi (argv[2])) : 5;
    const int samples = (int) (seconds * 48000.0);
    // As the plug-in runs it: denormals flushed.
    const juce::ScopedNoDenormals noDenormals;

    const char* only = argc > 3 ? argv[3] : "";
    for (const auto& row : rows)
    {
        if (std::strstr (row.name, only) == nullptr)
            continue;
        const auto input = signalOf (row.signal, samples);
        auto work = input;
        double best = 1.0e30;
        std::uint64_t sum = 0;
        for (int r = 0; r < rounds; ++r)
        {
            work.makeCopyOf (input);
            BrukelCompressor compressor;
            BrukelCompressor::Settings s;
            s.character = row.character;
            s.thresholdDb = row.thresholdDb;
            compressor.prepare (48000.0, s.mixPercent);
            if (! row.shown)
                compressor.showReadings (false);
            float* channels[2] = { work.getWritePointer (0), work.getWritePointer (1) };
            const double start = bench::threadSeconds();
            for (int i = 0; i < samples; i += row.block)
            {
                float* at[2] = { channels[0] + i, channels[1] + i };
                compressor.process (at, 2, nullptr, 0, std::min (row.block, samples - i), s);
            }
            best = std::min (best, bench::threadSeconds() - start);
            sum = checksumOf (work);
        }
        std::printf ("%-52s %7.2f ns  %016llx\n", row.name, 1.0e9 * best / samples, (unsigned long long) sum);
    }
    return 0;
}
