// Halvex's engine alone, its cost and its output: the hall, the Room template's
// room, the plate, a mono input and 5.1 outputs, 4 s each in 64-sample blocks
// of noise with glides and cross-fades (decay, size, source, pre-delay and
// listener changed on the way) and a silent end; then the hall held still in
// 512-sample blocks of unbroken noise, as the plug-in bench plays it. Speed is
// measured here, never asserted. Run by hand:
//
//     build/bench/halvex_engine_speed [output.raw] [configuration 0..5]
//     build/bench/halvex_engine_speed --compare before.raw after.raw
//
// The first prints ns per sample (per stereo sample for the stereo ones) and
// writes every output sample as raw floats (every configuration's, when none
// is named), so that a change meant to keep the sound can be compared with the
// code before it; the second compares two such files configuration by
// configuration: what they differ by against the first's energy (over the
// whole run, and over its first third, before any setting moves), and the
// largest difference of their 50 ms levels where the first is above -60 dBFS.

#include "plugins/halvex/dsp/ReverbCore.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr const char* names[] { "hall", "room", "plate", "hall, mono in", "hall, 5.1 out", "hall, still" };
constexpr int configurations = 6, frames = 48000 * 4;

int outputsOf (int config) { return config == 4 ? 5 : 2; }
int blockOf (int config) { return config == 5 ? 512 : 64; }

std::vector<float> readAll (const char* path)
{
    std::vector<float> samples;
    if (FILE* f = std::fopen (path, "rb"))
    {
        float buffer[4096];
        size_t n;
        while ((n = std::fread (buffer, sizeof (float), 4096, f)) > 0)
            samples.insert (samples.end(), buffer, buffer + n);
        std::fclose (f);
    }
    return samples;
}

int compare (const char* beforePath, const char* afterPath)
{
    const auto before = readAll (beforePath), after = readAll (afterPath);
    size_t total = 0;
    for (int config = 0; config < configurations; ++config)
        total += (size_t) outputsOf (config) * frames;
    if (before.size() != total || after.size() != total)
    {
        std::fprintf (stderr, "each file must hold every configuration's output (%zu floats)\n", total);
        return 1;
    }
    size_t at = 0;
    for (int config = 0; config < configurations; ++config)
    {
        const int outputs = outputsOf (config), block = blockOf (config), window = 2400;
        double energy = 0, difference = 0, earlyEnergy = 0, earlyDifference = 0;
        std::vector<double> levelBefore (frames / window), levelAfter (frames / window);
        for (size_t i = 0; i < (size_t) outputs * frames; ++i)
        {
            const double x = before[at + i], y = after[at + i], d = y - x;
            // (The file holds each block's outputs one after the other.)
            const int frame = (int) (i / (size_t) (outputs * block)) * block + (int) (i % (size_t) block);
            energy += x * x;
            difference += d * d;
            if (frame < frames / 3)
            {
                earlyEnergy += x * x;
                earlyDifference += d * d;
            }
            levelBefore[(size_t) (frame / window)] += x * x;
            levelAfter[(size_t) (frame / window)] += y * y;
        }
        double worst = 0;
        for (size_t w = 0; w < levelBefore.size(); ++w)
            if (levelBefore[w] > window * outputs * 1e-6 && levelAfter[w] > 0)
                worst = std::max (worst, std::abs (10 * std::log10 (levelAfter[w] / levelBefore[w])));
        auto db = [] (double d, double e) { return 10 * std::log10 (std::max (d, 1e-300) / e); };
        std::printf ("%-14s residual %7.1f dB, in the first third %7.1f dB; 50 ms levels within %.2f dB\n", names[config],
                     db (difference, energy), db (earlyDifference, earlyEnergy), worst);
        at += (size_t) outputs * frames;
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    using namespace halvex;
    if (argc == 4 && std::strcmp (argv[1], "--compare") == 0)
        return compare (argv[2], argv[3]);
    FILE* file = argc > 1 ? std::fopen (argv[1], "wb") : nullptr;
    const int only = argc > 2 ? std::atoi (argv[2]) : -1;
    for (int config = 0; config < configurations; ++config)
    {
        if (only >= 0 && config != only)
            continue;
        ReverbCore engine;
        const int inputs = config == 3 ? 1 : 2;
        engine.prepare (48000.0, inputs, config == 4);
        ReverbSettings s;
        if (config == 1)
        {
            s.mode = modeRoom;
            s.roomW = 7.0f;
            s.roomL = 9.0f;
            s.roomH = 3.2f;
            s.decay = 0.8f;
            s.predelay = 8.0f;
        }
        if (config == 2)
        {
            s.mode = modePlate;
            s.decay = 1.8f;
            s.predelay = 10.0f;
        }
        engine.setSettings (s);
        std::mt19937 random ((unsigned) config + 1);
        std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
        const bool still = config == 5;
        const int block = blockOf (config), blocks = frames / block;
        std::vector<float> in[5], out[5];
        const float* inPointers[5];
        float* outPointers[5];
        for (int c = 0; c < 5; ++c)
        {
            in[c].assign (block, 0.0f);
            out[c].assign (block, 0.0f);
            inPointers[c] = in[c].data();
            outPointers[c] = out[c].data();
        }
        double spent = 0.0;
        for (int b = 0; b < blocks; ++b)
        {
            if (b == blocks / 3 && ! still)
            {
                s.decay *= 1.5f;
                s.srcX = 0.3f;
                s.size = 50.0f;
                engine.setSettings (s);
            }
            if (b == blocks / 2 && ! still)
            {
                s.predelay += 15.0f;
                s.lisY = 0.6f;
                engine.setSettings (s);
            }
            for (int c = 0; c < inputs; ++c)
                for (auto& x : in[c])
                    x = still || b < blocks * 2 / 3 ? noise (random) : 0.0f;
            const auto start = std::chrono::steady_clock::now();
            engine.process (inPointers, outPointers, block);
            spent += std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
            if (file != nullptr)
                for (int c = 0; c < engine.getOutputCount(); ++c)
                    std::fwrite (out[c].data(), sizeof (float), block, file);
        }
        std::printf ("%-14s %8.1f ns per sample\n", names[config], spent / ((double) blocks * block));
    }
    if (file != nullptr)
        std::fclose (file);
    return 0;
}
