// The playback graph's cost: an offline render of a project of stereo clips with
// four light plug-ins per track (real-time factor, cost per track), and real-time
// playback of the same project at 64-sample blocks on the null device (missed
// deadlines).
//
// TOLVA_BENCH_REALTIME_SECONDS sets how long the real-time run plays (default 60),
// TOLVA_BENCH_AUDIO_CPUS how many CPUs it uses (default: the engine's choice).

#include <benchmark/benchmark.h>
#include "BenchProject.h"
#include "engine/model/Edit.h"
#include "engine/hosting/LevelMeterPlugin.h"
#include "engine/hosting/Modifier.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/playback/AudioOutput.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/devices/NullAudioDevice.h"
#include "engine/render/Renderer.h"
#include "tests/support/BusyThreads.h"
#include "tests/support/StoredModifiers.h"
#include <thread>

namespace
{
/** A light effect: a one-pole low-pass blended with the dry signal. */
class LightFilterPlugin : public engine::Plugin
{
public:
    static const char* xmlTypeName;
    explicit LightFilterPlugin (const engine::PluginCreationInfo& i) : Plugin (i) {}
    ~LightFilterPlugin() override {}
    juce::String getPluginType() override { return xmlTypeName; }

    // Filters in place, piece by piece: the low-pass memory is read from state at the start and
    // stored back at the end, so cutting the same audio into smaller pieces gives the same output.
    void applyToBuffer (const engine::PluginRenderContext& rc) override
    {
        auto& b = *rc.destBuffer;
        // state has two slots, hence the limit of two channels; further channels would pass
        // through unfiltered.
        for (int ch = 0; ch < std::min (2, b.getNumChannels()); ++ch)
        {
            auto* x = b.getWritePointer (ch, rc.bufferStartSample);
            auto z = state[(size_t) ch];
            for (int i = 0; i < rc.getNumSamples(); ++i)
            {
                // z moves a fifth of the way to the dry sample, then the output is the mean of the
                // two. From z = 0, an input of 1, 1 gives z = 0.2, 0.36 and output 0.6, 0.68. z
                // has to be updated first, since the next line overwrites the dry sample.
                z += 0.2f * (x[i] - z);
                x[i] = 0.5f * (x[i] + z);
            }
            state[(size_t) ch] = z;
        }
    }

    // Filter memory per channel, zero before the first block.
    std::array<float, 2> state {};
};

const char* LightFilterPlugin::xmlTypeName = "benchfilter";

// The project the benchmarks below play: one noise file and one clip per track, starting at zero
// and lasting the given seconds, with two filters in front of whatever the track's plug-in list
// already holds.
struct Project : public benchproject::EmptyProject
{
    explicit Project (int numTracks, double seconds = 10.0)
        : EmptyProject ("tolva-bench")
    {
        // Has to come before the loop, which creates the filters by their type name.
        engine.getPluginManager().createBuiltInType<LightFilterPlugin>();
        // The fixed seed gives the same noise on each run. One generator serves all the files, so
        // the tracks differ from each other.
        juce::Random random (42);

        for (int i = 0; i < numTracks; ++i)
        {
            auto file = folder.getChildFile ("clip" + juce::String (i) + ".wav");
            benchproject::writeNoise (file, seconds, random, 0.1f);

            auto t = edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*edit), nullptr, true);
            t->insertWaveClip ("clip", file, { engine::TimeRange (0.0, seconds), 0.0 }, false);
            t->pluginList.insertPlugin (engine::Plugin::create (LightFilterPlugin::xmlTypeName), 0);
            t->pluginList.insertPlugin (engine::Plugin::create (LightFilterPlugin::xmlTypeName), 1);
        }
    }
};

void BM_OfflineRender (benchmark::State& state)
{
    const int numTracks = (int) state.range (0);
    const double seconds = 10.0;
    Project project (numTracks, seconds);

    engine::Renderer::Parameters p (*project.edit);
    p.time = { 0.0, seconds };
    p.numWorkerThreads = (int) state.range (1);

    // Seconds spent inside renderToBuffer, summed over the iterations. The counters use this sum;
    // the library's own time also includes freeing the rendered buffer at the end of each pass.
    double wall = 0.0;

    for (auto _ : state)
    {
        auto start = juce::Time::getMillisecondCounterHiRes();
        auto out = engine::Renderer::renderToBuffer (p);
        wall += (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }

    // With 32 tracks and 0.5 s per render of 10 s, the real-time factor is 10 / 0.5 = 20 and the
    // cost is 1000 * 0.5 / 32 / 10 = 1.56 ms per track per second of audio.
    auto perIteration = wall / (double) state.iterations();
    state.counters["realtime_factor"] = seconds / perIteration;
    state.counters["ms_per_track_per_audio_second"] = 1000.0 * perIteration / numTracks / seconds;
}

// Arguments: tracks, helper threads (7 = eight cores in all).
BENCHMARK (BM_OfflineRender)->Args ({ 8, 7 })->Args ({ 16, 7 })->Args ({ 32, 7 })->Args ({ 64, 7 })
                            ->Args ({ 32, 0 })->Args ({ 32, 3 })
                            ->Unit (benchmark::kMillisecond)->Iterations (3);

// The same render with modifiers moving parameters on every track: an LFO on the
// volume and an envelope follower on the pan (so each volume runs in pieces of at
// most 32 samples). Arguments: tracks, helper threads.
void BM_OfflineRenderWithModifiers (benchmark::State& state)
{
    const int numTracks = (int) state.range (0);
    const double seconds = 10.0;
    Project project (numTracks, seconds);

    for (auto* t : project.edit->getAudioTracks())
    {
        auto* volume = t->getVolumePlugin();
        auto* lfo = testsupport::appendModifier (*t, engine::LFOModifier::xmlTypeName);
        auto* follower = testsupport::appendModifier (*t, engine::EnvelopeFollowerModifier::xmlTypeName);

        // Leaving before the timing loop reports the run as an error, rather than timing a render
        // that lacks its modifiers.
        if (volume == nullptr || lfo == nullptr || follower == nullptr)
        {
            state.SkipWithError ("no volume plug-in or modifier");
            return;
        }

        testsupport::appendModifierAssignment (*volume->volParam, *lfo, 0.2f);
        testsupport::appendModifierAssignment (*volume->panParam, *follower, 0.5f);
    }

    engine::Renderer::Parameters p (*project.edit);
    p.time = { 0.0, seconds };
    p.numWorkerThreads = (int) state.range (1);
    double wall = 0.0;

    for (auto _ : state)
    {
        auto start = juce::Time::getMillisecondCounterHiRes();
        auto out = engine::Renderer::renderToBuffer (p);
        wall += (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }

    auto perIteration = wall / (double) state.iterations();
    state.counters["realtime_factor"] = seconds / perIteration;
    state.counters["ms_per_track_per_audio_second"] = 1000.0 * perIteration / numTracks / seconds;
}

// Both argument pairs also appear in BM_OfflineRender, so the difference between the two results
// is the cost of the modifiers.
BENCHMARK (BM_OfflineRenderWithModifiers)->Args ({ 32, 0 })->Args ({ 32, 7 })
                                         ->Unit (benchmark::kMillisecond)->Iterations (3);

// The 32-track render while the benchmark itself keeps the machine busy: arguments are
// the helper threads (0 = one thread in all, 7 = eight) and the number of spinning
// threads per core (0, 1 or 2: a load of about the core count or twice it).
void BM_OfflineRenderUnderLoad (benchmark::State& state)
{
    const int numTracks = 32;
    const double seconds = 10.0;
    Project project (numTracks, seconds);

    engine::Renderer::Parameters p (*project.edit);
    p.time = { 0.0, seconds };
    p.numWorkerThreads = (int) state.range (0);

    // hardware_concurrency may return 0 when the count is unknown; the maximum keeps at least one
    // core, so that a non-zero load argument still starts a thread.
    auto cores = (int) std::max (1u, std::thread::hardware_concurrency());
    // Created after the project, so writing the clips isn't slowed by the load. On eight cores an
    // argument of 2 asks for 16 threads.
    busythreads::BusyThreads load (cores * (int) state.range (1));
    double wall = 0.0;

    for (auto _ : state)
    {
        auto start = juce::Time::getMillisecondCounterHiRes();
        auto out = engine::Renderer::renderToBuffer (p);
        wall += (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }

    state.counters["realtime_factor"] = seconds / (wall / (double) state.iterations());
    state.counters["spinning_threads"] = (double) load.threads.size();
}

// Six runs, each helper count with each load. They are reported in elapsed time because CPU time
// would hide the waiting for a free core.
BENCHMARK (BM_OfflineRenderUnderLoad)->ArgsProduct ({ { 0, 7 }, { 0, 1, 2 } })
                                     ->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

void BM_RealTimeNullDevice64 (benchmark::State& state)
{
    // Text that isn't a number reads as 0, which ends the playing loop at once.
    auto seconds = juce::SystemStats::getEnvironmentVariable ("TOLVA_BENCH_REALTIME_SECONDS", "60").getDoubleValue();
    // The extra second keeps the clips sounding to the end, as the playing loop can overrun by a
    // dispatch slice.
    Project project (32, seconds + 1.0);
    engine::graph::EditPlaybackContext context (*project.edit);

    // Times each process call from inside the device callback. Its fields are plain values with no
    // locking; the benchmark reads them after device.stop().
    struct Callback : public juce::AudioIODeviceCallback
    {
        engine::graph::EditPlaybackContext& c;
        explicit Callback (engine::graph::EditPlaybackContext& ctx) : c (ctx) {}
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outs, int numOuts, int n,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            auto start = juce::Time::getHighResolutionTicks();
            c.process (outs, numOuts, n);
            auto ms = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start) * 1000.0;

            // Where the slow blocks are: at the start (cold caches, sleeping helpers) or anywhere.
            if (ms > worstMs)
                worstMs = ms;

            // A block's budget is its own duration: 64 samples at 44100 Hz last 1.45 ms. The rate
            // is written out here, so it has to change together with the one given to device.open.
            if (ms > 1000.0 * n / 44100.0 && firstSlowBlock < 0)
                firstSlowBlock = blocks;

            ++blocks;
        }

        double worstMs = 0.0;
        // blocks goes up after the check, so firstSlowBlock counts from zero: 0 is the very first
        // block, and -1 means no block was slow.
        juce::int64 blocks = 0, firstSlowBlock = -1;
        // Called before the first block, so the context knows the rate and block size by the time
        // process runs.
        void audioDeviceAboutToStart (juce::AudioIODevice* d) override
        {
            c.setAudioFormat (d->getCurrentSampleRate(), d->getCurrentBufferSizeSamples(), 2);
        }
        void audioDeviceStopped() override {}
    } callback (context);

    for (auto _ : state)
    {
        engine::graph::NullAudioDevice device;
        // The 3 is a bit mask for output channels 0 and 1, matching the two channels given to
        // setAudioFormat.
        device.open ({}, 3, 44100.0, 64);
        device.start (&callback);
        context.play (0.0);

        auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
        // Runs the message loop in slices of 50 ms, so messages posted during playback are still
        // handled while this thread waits.
        while (juce::Time::getMillisecondCounterHiRes() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        context.stop();
        device.stop();

        state.counters["blocks"] = (double) device.getNumBlocksProcessed();
        // Counted by the device itself, whereas first_missed_block comes from the callback's own
        // timing, so the two need not agree.
        state.counters["missed_deadlines"] = (double) device.getNumMissedDeadlines();
        state.counters["worst_block_ms"] = callback.worstMs;
        state.counters["first_missed_block"] = (double) callback.firstSlowBlock;
    }
}

// A single iteration, because the callback outlives the loop and its figures are never reset,
// while the device is new on each pass.
BENCHMARK (BM_RealTimeNullDevice64)->Unit (benchmark::kSecond)->Iterations (1);
} // namespace

#include <sys/mman.h>
int main (int argc, char** argv)
{
    // The variable's presence is what counts, so even "0" turns locking on. It comes before the
    // benchmarks run so that MCL_FUTURE also covers the memory they map later, keeping page faults
    // out of the timed blocks.
    if (std::getenv ("TOLVA_BENCH_MLOCK") != nullptr)
        mlockall (MCL_CURRENT | MCL_FUTURE);
    ::benchmark::Initialize (&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
}
