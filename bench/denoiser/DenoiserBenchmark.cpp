// The speech-enhancement engine's hop: Quenra calls it 100 times a second for
// each channel on the host's audio thread, so one hop must cost well under
// 10 ms (a stereo insert with two engines runs two of them).
//
// BM_Hop/<archive>/<input>: one hop of one channel, on speech-like input (a
// sine and noise) that runs every network, and on near-silence, which the
// stored models still mask every hop (so the engine never skips it).
// BM_Copy: bringing one channel's state up to another's, as Quenra does when
// both channels carry the same signal.
// BM_Load/<archive>/<stage>: what creation costs on the message thread when
// Quenra loads an archive: reading it (gunzip, tar, config.ini) alone, and
// reading it and preparing its three networks into a ready engine.

#include <benchmark/benchmark.h>
#include "denoiser/Denoiser.h"
#include "denoiser/DenoiseCore.h"
#include "denoiser/ModelArchive.h"
#include <cmath>
#include <vector>

namespace
{
std::vector<float> signal (std::size_t length, float noise, float sine)
{
    std::vector<float> s (length);
    std::uint32_t x = 5;

    for (std::size_t i = 0; i < length; ++i)
    {
        x = x * 1664525u + 1013904223u;
        s[i] = noise * (static_cast<float> (x >> 8) / 8388608.0f - 1.0f)
             + sine * static_cast<float> (std::sin (2.0 * 3.14159265358979 * 220.0 * static_cast<double> (i) / 48000.0));
    }

    return s;
}

DenoiserState* create (bool ownArchive)
{
    const auto own = denoiser::ownArchive();
    return ownArchive ? denoiser::createFromArchive (own.bytes, own.size, 100.0f)
                      : denoiser::createFromArchive (nullptr, 0, 100.0f);
}

void BM_Hop (benchmark::State& state)
{
    auto* engine = create (state.range (0) == 0);
    const auto input = state.range (1) == 0 ? signal (480 * 100, 0.1f, 0.3f) : signal (480 * 100, 1e-5f, 0.0f);
    std::vector<float> output (480);
    std::size_t hop = 0;

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (denoiser_process (engine, input.data() + hop * 480, output.data()));
        hop = (hop + 1) % 100;
    }

    state.SetLabel (std::string (state.range (0) == 0 ? "QuenraRoom2 (240 filter bins)" : "Mervotane3 (96 filter bins)")
                    + (state.range (1) == 0 ? ", every network" : ", quiet input (masked every hop, so never skipped)"));
    denoiser_free (engine);
}
BENCHMARK (BM_Hop)->ArgsProduct ({ { 0, 1 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);

void BM_Copy (benchmark::State& state)
{
    auto* a = create (true);
    auto* b = create (true);
    const auto input = signal (480 * 10, 0.1f, 0.3f);
    std::vector<float> output (480);

    for (std::size_t i = 0; i < 10; ++i)
        denoiser_process (a, input.data() + i * 480, output.data());

    for (auto _ : state)
        benchmark::DoNotOptimize (denoiser_copy (b, a));

    denoiser_free (a);
    denoiser_free (b);
}
BENCHMARK (BM_Copy)->Unit (benchmark::kMicrosecond);

void BM_Load (benchmark::State& state)
{
    const auto stored = state.range (0) == 0 ? denoiser::ownArchive() : denoiser::defaultArchive();
    const bool prepare = state.range (1) == 1;

    for (auto _ : state)
    {
        auto archive = denoiser::ModelArchive::load (stored.bytes, stored.size);

        if (! archive.ok())
        {
            state.SkipWithError (archive.error().message.c_str());
            break;
        }

        if (prepare)
        {
            auto engine = denoiser::DenoiseCore::create (std::move (archive.value()), denoiser::RuntimeParams {});

            if (! engine.ok())
            {
                state.SkipWithError (engine.error().message.c_str());
                break;
            }

            benchmark::DoNotOptimize (engine.value().getHopSize());
        }
        else
        {
            benchmark::DoNotOptimize (archive.value().encoderBytes.data());
        }
    }

    state.SetLabel (std::string (state.range (0) == 0 ? "QuenraRoom2" : "Mervotane3")
                    + (prepare ? ", read and three networks prepared" : ", read only")
                    + " (" + std::to_string (stored.size) + " bytes)");
}
BENCHMARK (BM_Load)->ArgsProduct ({ { 0, 1 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
