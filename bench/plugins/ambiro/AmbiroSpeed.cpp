// Ambiro's cost per stereo sample: the processor (the tests' build of its
// code) convolving 20 s of noise with a 2 s and a 6 s stereo room, in blocks
// of 64 and 512 samples, in both latency modes. Speed is measured here, never
// asserted. Run by hand: build/bench/ambiro_speed.

#include "plugins/ambiro/AmbiroProcessor.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>

namespace
{
constexpr double rate = 48000.0;

std::unique_ptr<ImpulseSet> roomOf (double seconds)
{
    const int n = (int) (seconds * rate);
    std::mt19937 random (3);
    std::normal_distribution<float> noise;
    auto set = std::make_unique<ImpulseSet>();
    set->sampleRate = rate;
    set->responseA.setSize (2, n);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            set->responseA.setSample (c, i, 0.01f * noise (random) * std::exp (-6.9f * (float) i / (float) n));
    set->responseB.setSize (2, 1);
    set->responseB.clear();
    return set;
}

double nanosecondsPerSample (double roomSeconds, int block, bool lowCpu)
{
    AmbiroProcessor p;
    auto* latency = p.apvts.getParameter ("latency");
    latency->setValueNotifyingHost (lowCpu ? 1.0f : 0.0f);
    p.prepareToPlay (rate, block);
    p.publishImpulseSet (roomOf (roomSeconds));
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::mt19937 random (5);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    auto fill = [&] {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, d (random));
    };
    // Until the engines hold the room (they load it on their own thread).
    for (int tries = 0; tries < 20000 && p.getLoadedImpulseLengths().first != (int) (roomSeconds * rate); ++tries)
    {
        fill();
        p.processBlock (buffer, midi);
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    const int blocks = (int) (20.0 * rate) / block;
    double spent = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        fill();
        const auto start = std::chrono::steady_clock::now();
        p.processBlock (buffer, midi);
        spent += std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
    }
    return spent / ((double) blocks * block);
}
} // namespace

int main()
{
    std::printf ("room   block  mode          ns per stereo sample\n");
    for (double room : { 2.0, 6.0 })
        for (int block : { 64, 512 })
            for (bool lowCpu : { false, true })
                std::printf ("%.0f s    %4d   %-12s  %8.1f\n", room, block, lowCpu ? "Low CPU" : "zero latency",
                             nanosecondsPerSample (room, block, lowCpu));
    return 0;
}
