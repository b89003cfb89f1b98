// What converting a file's rate costs a render at the best quality, today's
// converter (libsoxr at its very high quality) against the one before it
// (libsamplerate's best sinc), and an offline render at the project's own rate
// against the same project rendered at 44.1 and 96 kHz, the way the render
// window renders it: the graph at the rate the project plays at (its files'),
// the finished sound converted once. The figures to watch: a resampled render
// within 1.5 times the time of the one at the files' rate.
// (The quality of the conversion is measured in the graph tests.)

#include <benchmark/benchmark.h>
#include "BenchProject.h"
#include "engine/model/Track.h"
#include "engine/render/Renderer.h"

#include <samplerate.h>
#include <soxr.h>

namespace
{
constexpr double fileRate = 48000.0, seconds = 10.0;

juce::AudioBuffer<float> noise (int channels, int frames, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> b (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            b.setSample (ch, i, 0.2f * (random.nextFloat() * 2.0f - 1.0f));
    return b;
}

/** Arguments: converter (0 libsamplerate's best sinc, 1 libsoxr very high
    quality), output rate; 10 s of stereo noise at 48 kHz pulled 512 frames at
    a time, as a clip pulls it. */
void BM_Converter (benchmark::State& state)
{
    const bool useSoxr = state.range (0) == 1;
    const double outRate = (double) state.range (1), ratio = outRate / fileRate;
    const int channels = 2, block = 512;
    const auto in = noise (channels, (int) (seconds * fileRate), 3);
    std::vector<float> interleaved ((size_t) (channels * in.getNumSamples()));
    for (int i = 0; i < in.getNumSamples(); ++i)
        for (int ch = 0; ch < channels; ++ch)
            interleaved[(size_t) (i * channels + ch)] = in.getSample (ch, i);
    std::vector<float> out ((size_t) (channels * block));
    const auto outFrames = (size_t) (seconds * outRate);
    double wall = 0.0;

    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        size_t made = 0;

        if (useSoxr)
        {
            const auto io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
            const auto q = soxr_quality_spec (SOXR_VHQ, 0);
            const auto rt = soxr_runtime_spec (1);
            auto* s = soxr_create (1.0, ratio, (unsigned) channels, nullptr, &io, &q, &rt);
            size_t used = 0;
            while (made < outFrames)
            {
                size_t consumed = 0, produced = 0;
                const auto left = interleaved.size() / channels - used;
                soxr_process (s, left > 0 ? interleaved.data() + used * channels : nullptr, std::min<size_t> (left, 512),
                              &consumed, out.data(), (size_t) block, &produced);
                used += consumed;
                made += produced;
                if (left == 0 && produced == 0)
                    break;
            }
            soxr_delete (s);
        }
        else
        {
            int error = 0;
            auto* s = src_new (SRC_SINC_BEST_QUALITY, channels, &error);
            long used = 0;
            const long total = (long) (interleaved.size() / channels);
            while (made < outFrames)
            {
                SRC_DATA d {};
                d.data_in = interleaved.data() + used * channels;
                d.input_frames = std::min<long> (512, total - used);
                d.data_out = out.data();
                d.output_frames = block;
                d.src_ratio = ratio;
                d.end_of_input = used + d.input_frames >= total ? 1 : 0;
                src_process (s, &d);
                used += d.input_frames_used;
                made += (size_t) d.output_frames_gen;
                if (d.end_of_input && d.output_frames_gen == 0)
                    break;
            }
            src_delete (s);
        }

        wall += (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        benchmark::DoNotOptimize (out.data());
    }

    state.counters["realtime_factor_per_stereo_clip"] = seconds / (wall / (double) state.iterations());
}

/** Arguments: output rate, tracks, helper threads (0: the caller's thread
    alone; 7: eight threads in all). Each track a 10 s stereo clip at 48 kHz, at
    the best resampling quality; the graph at the project's 48 kHz, as the
    render window asks for it. */
void BM_RenderAtRate (benchmark::State& state)
{
    const double outRate = (double) state.range (0);
    const int tracks = (int) state.range (1);
    benchproject::EmptyProject project ("tolva-bench-resampling", 1);

    for (int t = 0; t < tracks; ++t)
    {
        const auto file = project.folder.getChildFile ("clip" + juce::String (t) + ".wav");
        const auto audio = noise (2, (int) (seconds * fileRate), 10 + t);
        juce::WavAudioFormat wav;
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (stream.get(), fileRate, 2, 24, {}, 0));
        stream.release();
        w->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        w.reset();

        auto track = project.edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*project.edit), nullptr, true);
        if (auto clip = track->insertWaveClip ("clip", file, { engine::TimeRange (0.0, seconds), 0.0 }, false))
            clip->setResamplingQuality (3);
    }

    engine::Renderer::Parameters p (*project.edit);
    p.time = { 0.0, seconds };
    p.sampleRateForAudio = outRate;
    p.processingRate = fileRate;
    p.resamplingQuality = 3;
    p.numWorkerThreads = (int) state.range (2);
    double wall = 0.0;

    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto out = engine::Renderer::renderToBuffer (p);
        wall += (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        benchproject::keepRenderIfAsked (out, outRate, "RenderAtRate_" + juce::String (state.range (0)) + "_" + juce::String (state.range (1)) + "_" + juce::String (state.range (2)));
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }

    state.counters["realtime_factor"] = seconds / (wall / (double) state.iterations());
}

BENCHMARK (BM_Converter)->Args ({ 0, 44100 })->Args ({ 1, 44100 })->Args ({ 0, 96000 })->Args ({ 1, 96000 })
                        ->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (BM_RenderAtRate)->Args ({ 48000, 16, 0 })->Args ({ 44100, 16, 0 })->Args ({ 96000, 16, 0 })
                           ->Args ({ 48000, 16, 7 })->Args ({ 44100, 16, 7 })->Args ({ 96000, 16, 7 })
                           ->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
