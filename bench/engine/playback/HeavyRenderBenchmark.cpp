// The offline render of a heavier 32-track project than tolva_bench_playback's: each
// track plays a stereo clip through one of our own VST3s hosted as the workstation
// hosts any (the Brukel compressor by default), with its volume automated and an aux
// send to a shared return track. Real-time factor and cost per track.
//
// TOLVA_BENCH_VST3 names another bundle to host on every track; TOLVA_BENCH_BLOCK
// another block size for the render.
//
// BM_OfflineRenderEqAndCompressor is the mixing engineer's project: the Tonvar
// equaliser and then the Brukel compressor on every track, both at their
// defaults, nothing else but the send and the automated fader;
// BM_OfflineRenderWorkingEqAndCompressor the same with three bells set.

#include <benchmark/benchmark.h>
#include "BenchProject.h"
#include "engine/model/Edit.h"
#include "engine/hosting/AuxPlugins.h"
#include "engine/hosting/ExternalPlugin.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/render/Renderer.h"

namespace
{
struct HeavyProject : public benchproject::EmptyProject
{
    /** Plain values of hosted parameters, by name, set on every track's plug-ins that have them. */
    using Settings = std::vector<std::pair<juce::String, float>>;

    HeavyProject (int numTracks, double seconds, const juce::StringArray& bundles, const Settings& settings = {})
        : EmptyProject ("tolva-bench-heavy")
    {
        // One description per bundle, hosted in this order on every track.
        juce::OwnedArray<juce::PluginDescription> found;

        for (auto& bundle : bundles)
        {
            const auto before = found.size();

            if (auto* vst3 = engine.getPluginManager().getVST3Format())
                vst3->findAllTypesForFile (found, bundle);

            if (found.size() == before)
            {
                error = "no VST3 found at " + bundle;
                return;
            }

            found.removeRange (before + 1, found.size() - before - 1);
        }

        auto returns = edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*edit), nullptr, true);
        returns->pluginList.insertPlugin (engine::AuxReturnPlugin::create (1), 0);

        juce::Random random (42);

        for (int i = 0; i < numTracks && error.isEmpty(); ++i)
        {
            auto file = folder.getChildFile ("clip" + juce::String (i) + ".wav");
            benchproject::writeNoise (file, seconds, random, 0.2f);

            auto t = edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*edit), nullptr, true);
            t->insertWaveClip ("clip", file, { engine::TimeRange (0.0, seconds), 0.0 }, false);

            for (int slot = 0; slot < found.size() && error.isEmpty(); ++slot)
            {
                auto hosted = dynamic_cast<engine::ExternalPlugin*> (t->pluginList.insertPlugin (engine::ExternalPlugin::create (*found[slot]), slot).get());

                if (hosted == nullptr || hosted->getAudioPluginInstance() == nullptr)
                    error = "the VST3 did not load: " + (hosted != nullptr ? hosted->getLoadError() : juce::String());
                else
                    for (auto* parameter : hosted->getAudioPluginInstance()->getParameters())
                        for (const auto& [name, plain] : settings)
                            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && parameter->getName (64) == name)
                                parameter->setValueNotifyingHost (ranged->convertTo0to1 (plain));
                            else if (parameter->getName (64) == name)
                                parameter->setValueNotifyingHost (parameter->getValueForText (juce::String (plain)));
            }

            t->pluginList.insertPlugin (engine::AuxSendPlugin::create (1), -1);

            // The fader rides up and down: a point every half second.
            auto& curve = t->getVolumePlugin()->volParam->getCurve();

            for (int k = 0; k <= (int) (seconds * 2.0); ++k)
                curve.addPoint (k * 0.5, k % 2 == 0 ? 0.6f : 0.8f, 0.0f);
        }
    }

    juce::String error;
};

void renderHeavy (benchmark::State& state, const juce::StringArray& bundles, const HeavyProject::Settings& settings = {})
{
    const int numTracks = (int) state.range (0);
    const double seconds = 10.0;
    HeavyProject project (numTracks, seconds, bundles, settings);

    if (project.error.isNotEmpty())
    {
        state.SkipWithError (project.error.toRawUTF8());
        return;
    }

    engine::Renderer::Parameters p (*project.edit);
    p.time = { 0.0, seconds };
    p.numWorkerThreads = (int) state.range (1);

    // TOLVA_BENCH_BLOCK renders in blocks of another size than the renderer's own.
    if (auto block = juce::SystemStats::getEnvironmentVariable ("TOLVA_BENCH_BLOCK", {}).getIntValue(); block > 0)
        p.blockSizeForAudio = block;
    double wall = 0.0;

    for (auto _ : state)
    {
        auto start = juce::Time::getMillisecondCounterHiRes();
        auto out = engine::Renderer::renderToBuffer (p);
        wall += (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        benchproject::keepRenderIfAsked (out, p.sampleRateForAudio, "Heavy_" + juce::String (bundles.size()) + "_" + juce::String ((int) settings.size()) + "_" + juce::String (state.range (0)) + "_" + juce::String (state.range (1)));
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }

    auto perIteration = wall / (double) state.iterations();
    state.counters["realtime_factor"] = seconds / perIteration;
    state.counters["ms_per_track_per_audio_second"] = 1000.0 * perIteration / numTracks / seconds;
}

void BM_OfflineRenderHeavy (benchmark::State& state)
{
    renderHeavy (state, { juce::SystemStats::getEnvironmentVariable ("TOLVA_BENCH_VST3", TOLVA_BENCH_VST3_PATH) });
}

void BM_OfflineRenderEqAndCompressor (benchmark::State& state)
{
    renderHeavy (state, { TOLVA_BENCH_TONVAR_PATH, TOLVA_BENCH_VST3_PATH });
}

// The same with the equaliser's three bells doing work (+3 dB at 200 Hz,
// -3 dB at 1 kHz, +2 dB at 5 kHz), as a mix has them.
void BM_OfflineRenderWorkingEqAndCompressor (benchmark::State& state)
{
    renderHeavy (state, { TOLVA_BENCH_TONVAR_PATH, TOLVA_BENCH_VST3_PATH },
                 { { "Band 2 Gain", 3.0f }, { "Band 3 Gain", -3.0f }, { "Band 4 Gain", 2.0f } });
}

// Arguments: tracks, helper threads (7 = eight cores in all).
BENCHMARK (BM_OfflineRenderHeavy)->Args ({ 32, 7 })->Args ({ 32, 3 })->Args ({ 32, 0 })->Args ({ 8, 7 })
                                 ->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (BM_OfflineRenderEqAndCompressor)->Args ({ 32, 7 })->Args ({ 64, 7 })->Args ({ 32, 0 })
                                           ->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (BM_OfflineRenderWorkingEqAndCompressor)->Args ({ 8, 0 })->Args ({ 32, 0 })->Args ({ 32, 7 })->Args ({ 64, 7 })
                                                  ->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
