// The render window's jobs on the 32-track bench project (the heavy render's
// shape, as a Session: 32 lanes, each a stereo item of noise on an audio
// channel of its own through one of our own VST3s, the Brukel compressor by
// default), against the engine's own offline render of the same Edit to the
// same WAV. The figure to watch: the WAV job's time within 5% of the engine's
// ("engine_wav"), so that naming, track lists and the job's passes add nothing
// that matters. FLAC and MP3 (ffmpeg's LAME, when there) show what the
// formats cost on top.
//
// TOLVA_BENCH_VST3 names another bundle to host on every track.

#include <benchmark/benchmark.h>

#include "builtin/effects/itemfilter/TolvaItemFilterPlugin.h"
#include "engine/hosting/ExternalPlugin.h"
#include "engine/hosting/PluginManager.h"
#include "engine/render/Renderer.h"
#include "render/RenderExports.h"
#include "render/RenderJob.h"
#include "session/Session.h"
#include "session/ops/SessionItems.h"
#include "session/SessionWriteAccess.h"
#include "tests/support/EngineStorage.h"
#include "platform/ffmpeg/FFmpegProcess.h"

namespace
{
constexpr int trackCount = 32;
// Clip length and render range share this figure: 10 s at 48000 Hz is 480000 frames for each clip
// and for each render.
constexpr double seconds = 10.0, rate = 48000.0;

struct StandIn : public engine::Plugin
{
    explicit StandIn (const engine::PluginCreationInfo& info) : engine::Plugin (info) {}
    juce::String getPluginType() override { return state.getProperty (engine::IDs::type).toString(); }

    struct Type : engine::PluginManager::BuiltInType
    {
        using BuiltInType::BuiltInType;
        engine::Plugin::Ptr create (const engine::PluginCreationInfo& info) override { return new StandIn (info); }
    };
};

struct Behaviour : public engine::EngineBehaviour
{
    // Keeps the engine from opening an audio device by itself, as the benchmarks only render
    // offline.
    bool autoInitialiseDeviceManager() override     { return false; }
    engine::EditLimits getEditLimits() override
    {
        engine::EditLimits limits;
        limits.maxNumMasterPlugins = 64;
        return limits;
    }
};

// The constructor reports failure through error and does not throw. After a failure session may
// still be null, so error must be checked before anything else here is used.
struct Bench
{
    // createTempFile only picks an unused name; the constructor makes the directory and the
    // destructor deletes it with all clips and renders inside.
    juce::File folder = juce::File::createTempFile ("tolva-render-bench");
    std::unique_ptr<engine::Engine> engine;
    std::unique_ptr<Session> session;
    juce::String error;

    Bench()
    {
        folder.createDirectory();
        engine = std::make_unique<engine::Engine> (testsupport::engineStorage ("TolvaRenderBench", folder.getChildFile ("Settings")),
                                                   std::make_unique<engine::UIBehaviour>(), std::make_unique<Behaviour>());
        // The built-in types are registered before the Session is made, so they are known by the
        // time it needs them.
        auto& manager = engine->getPluginManager();
        manager.createBuiltInType (std::make_unique<engine::PluginManager::BuiltInTypeBase<TolvaItemFilterPlugin>>());
        for (auto* type : { "tolvaArp", "tolvaSampler", "tolvaStrip", "tolvaLoudness", "tolvaChannels", "tolvaKeys",
                            "tolvaOrchestra", "tolvaMidiControl" })
            manager.createBuiltInType (std::make_unique<StandIn::Type> (type));

        juce::OwnedArray<juce::PluginDescription> found;
        const auto bundle = juce::SystemStats::getEnvironmentVariable ("TOLVA_BENCH_VST3", TOLVA_BENCH_VST3_PATH);
        if (auto* vst3 = manager.getVST3Format())
            vst3->findAllTypesForFile (found, bundle);
        // Also reached when the manager has no VST3 format, since found then stays empty.
        if (found.isEmpty())
        {
            error = "no VST3 found at " + bundle;
            return;
        }

        session = std::make_unique<Session> (*engine);
        auto& model = session->editModel();
        // Clip i goes on lane i below, so the lanes must exist first. Only the lanes missing up to
        // 32 are added.
        while ((int) model.lanes.size() < trackCount)
            model.lanes.push_back ({});

        // The fixed seed gives the same audio on each run, while one generator carried through the
        // loop makes the clips differ from one another.
        juce::Random random (42);
        for (int i = 0; i < trackCount && error.isEmpty(); ++i)
        {
            const auto file = folder.getChildFile ("clip" + juce::String (i) + ".wav");
            writeNoise (file, random);
            const int item = session->getItems().getAudio().addAudioItem (file, i, 0.0);
            if (item < 0)
            {
                error = "the item did not go in";
                break;
            }
            // The path runs from the item's index to its channel's index and on to that channel's
            // track. The index is checked above because a negative one would be cast to a huge
            // size_t here.
            auto* track = model.audioChannels[(size_t) model.audioItems[(size_t) item].channel].track;
            // Only the first description found in the bundle is hosted, and it goes in at the head
            // of the track's list.
            auto hosted = dynamic_cast<engine::ExternalPlugin*> (track->pluginList.insertPlugin (engine::ExternalPlugin::create (*found[0]), 0).get());
            // The plug-in object can exist without a loaded instance inside it, so both are
            // checked; otherwise the render would be timed without the VST3's work.
            if (hosted == nullptr || hosted->getAudioPluginInstance() == nullptr)
                error = "the VST3 did not load";
        }
    }

    ~Bench()
    {
        // The Session was built on a reference to the engine, so it goes first. The folder goes
        // last, once neither can still be using its files.
        session.reset();
        engine.reset();
        folder.deleteRecursively();
    }

    // The writer is destroyed on return, which completes the WAV file before addAudioItem is given
    // it.
    static void writeNoise (const juce::File& file, juce::Random& random)
    {
        juce::WavAudioFormat wav;
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
        // The writer now owns the stream and will delete it, so the unique_ptr has to let go or it
        // would be deleted twice.
        stream.release();
        juce::AudioBuffer<float> block (2, (int) (seconds * rate));
        // Samples run from -0.1 to just under 0.1: a random 0.75 becomes 0.2 * 0.25 = 0.05. The
        // channels are filled one after the other, so left and right differ.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (ch, i, 0.2f * (random.nextFloat() - 0.5f));
        writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
    }

    // Range, rate and bit depth match the engine's own render above all so that the two WAV times
    // can be compared; a change here needs the same change there.
    RenderJob::Options options (const char* extension) const
    {
        RenderJob::Options o;
        o.rangeEnd = seconds;
        o.format = engine->getAudioFileFormatManager().getFormatForWriting (extension);
        o.sampleRate = rate;
        o.bitDepth = 24;
        return o;
    }
};

/** Made on first use, let go before JUCE shuts down (in main). */
std::unique_ptr<Bench>& holder()
{
    static std::unique_ptr<Bench> b;
    return b;
}

Bench& bench()
{
    // A Bench whose setup failed is kept too, so later benchmarks report the same error without
    // trying again.
    if (holder() == nullptr)
        holder() = std::make_unique<Bench>();
    return *holder();
}

// Takes the summed seconds of all iterations: 2.5 s over 5 iterations is 0.5 s per render, and 10
// s of audio in 0.5 s gives a realtime factor of 20.
void report (benchmark::State& state, double wall)
{
    const auto perIteration = wall / (double) state.iterations();
    state.counters["realtime_factor"] = seconds / perIteration;
    state.counters["seconds_per_render"] = perIteration;
}

template <typename Body>
void timed (benchmark::State& state, Body&& body)
{
    // Fetched before the loop, so that building the project on first use is not timed.
    auto& b = bench();
    if (b.error.isNotEmpty())
    {
        state.SkipWithError (b.error.toRawUTF8());
        return;
    }
    double wall = 0.0;
    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // The body returns an empty string for success and the reason otherwise. A failure leaves
        // before report, so no counters come from a partial run.
        if (auto failure = body (b); failure.isNotEmpty())
        {
            state.SkipWithError (failure.toRawUTF8());
            return;
        }
        wall += (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    }
    report (state, wall);
}

void BM_EngineOfflineRenderToWav (benchmark::State& state)
{
    timed (state, [] (Bench& b) -> juce::String
    {
        engine::Renderer::Parameters p (b.session->getEdit());
        p.destFile = b.folder.getChildFile ("engine.wav");
        p.audioFormat = b.engine->getAudioFileFormatManager().getWavFormat();
        p.time = { 0.0, seconds };
        p.sampleRateForAudio = rate;
        p.bitDepth = 24;
        return engine::Renderer::renderToFile ("Render", p).existsAsFile() ? juce::String() : p.failureReason;
    });
}

void renderJob (benchmark::State& state, const char* extension)
{
    timed (state, [extension] (Bench& b)
    {
        juce::String error;
        RenderJob::renderAudio (*b.session, -1, b.folder.getChildFile (juce::String ("Master") + extension), b.options (extension), error);
        return error;
    });
}

void BM_RenderJobWav (benchmark::State& state)    { renderJob (state, ".wav"); }
void BM_RenderJobFlac (benchmark::State& state)   { renderJob (state, ".flac"); }

void BM_RenderJobMp3 (benchmark::State& state)
{
    if (! FFmpeg::isAvailable() || ! RenderExports::hasMp3Encoder())
    {
        state.SkipWithError ("ffmpeg with libmp3lame is not installed");
        return;
    }
    timed (state, [] (Bench& b)
    {
        juce::String error;
        // The options carry the WAV format although the destination is an MP3; the encoding is
        // asked for by calling encodeMp3.
        const auto result = RenderExports::encodeMp3 (*b.session, -1, b.folder.getChildFile ("Master.mp3"), b.options (".wav"), error);
        return result == RenderJob::Ending::written ? juce::String() : error;
    });
}

// The engine's own render first and the job's WAV right after it, so that
// the two figures to compare meet the same machine state.
BENCHMARK (BM_EngineOfflineRenderToWav)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();
// Real time is used because CPU time of the calling thread would miss work done on other threads
// or in another process.
BENCHMARK (BM_RenderJobWav)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();
BENCHMARK (BM_RenderJobFlac)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (BM_RenderJobMp3)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The holder is a static and would otherwise outlive the JUCE initialiser, which ends with
    // main. Resetting is harmless when no benchmark made a Bench.
    holder().reset();
    return 0;
}
