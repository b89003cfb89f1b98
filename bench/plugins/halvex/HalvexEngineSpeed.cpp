// Halvex's engine alone, its cost and its output: the hall, the Room template's
// room, the plate, a mono input and 5.1 outputs, 4 s each in 64-sample blocks
// of noise with glides and cross-fades (decay, size, source, pre-delay and
// listener changed on the way) and a silent end; then the hall held still in
// 512-sample blocks of unbroken noise, as the plug-in bench plays it. Speed is
// measured here, never asserted. Run by hand:
//
//     build/bench/halvex_engine_speed [output.raw] [configuration 0..5]
//
// prints ns per sample (per stereo sample for the stereo ones) and writes every
// output sample as raw floats, so that a change meant to keep the sound can be
// compared with the code before it byte for byte (cmp).

#include "plugins/halvex/dsp/ReverbEngine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

int main (int argc, char** argv)
{
    using namespace halvex;
    FILE* file = argc > 1 ? std::fopen (argv[1], "wb") : nullptr;
    const int only = argc > 2 ? std::atoi (argv[2]) : -1;
    const char* names[] { "hall", "room", "plate", "hall, mono in", "hall, 5.1 out", "hall, still" };
    for (int config = 0; config < 6; ++config)
    {
        if (only >= 0 && config != only)
            continue;
        ReverbEngine engine;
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
        const int block = still ? 512 : 64, blocks = 48000 * 4 / block;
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
