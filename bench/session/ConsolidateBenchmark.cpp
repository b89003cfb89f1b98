// Consolidating ten minutes of audio: eight stereo items of 75 seconds, back to
// back on one lane, glued into one file; and the same eight on eight lanes, one
// file each. Each item has fades, a volume-line gain and a low cut, so its
// filter runs in the render. The figure is how many times faster than real
// time the consolidation ran (the "realtime" counter), reading and writing
// files included.

#include <benchmark/benchmark.h>

#include "session/Session.h"
#include "session/ops/SessionConsolidate.h"

#include "builtin/effects/itemfilter/TolvaItemFilterPlugin.h"
#include "engine/hosting/PluginManager.h"

namespace
{
constexpr int itemCount = 8;
constexpr double itemSeconds = 75.0, rate = 48000.0;

struct Behaviour : public engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override     { return false; }
    engine::EditLimits getEditLimits() override
    {
        engine::EditLimits limits;
        limits.maxNumMasterPlugins = 64;
        return limits;
    }
};

/** Stands in for a built-in type the bench does not need working. */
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

struct Folder
{
    juce::File file = juce::File::createTempFile ("consolidate-bench");
    Folder()  { file.createDirectory(); }
    ~Folder() { file.deleteRecursively(); }
};

Folder& folder()
{
    static Folder f;
    return f;
}

engine::Engine& getEngine()
{
    static juce::ScopedJuceInitialiser_GUI juce;
    static engine::Engine e (std::make_unique<engine::PropertyStorage> ("TolvaConsolidateBench", folder().file.getChildFile ("Settings")),
                             std::make_unique<engine::UIBehaviour>(), std::make_unique<Behaviour>());
    static const bool registered = []
    {
        auto& manager = e.getPluginManager();
        manager.createBuiltInType (std::make_unique<engine::PluginManager::BuiltInTypeBase<TolvaItemFilterPlugin>>());
        for (auto* type : { "tolvaArp", "tolvaSampler", "tolvaStrip", "tolvaLoudness", "tolvaChannels" })
            manager.createBuiltInType (std::make_unique<StandIn::Type> (type));
        return true;
    }();
    juce::ignoreUnused (registered);
    return e;
}

/** One 75-second stereo source that every item plays from. */
juce::File sourceFile()
{
    static const juce::File file = []
    {
        auto f = folder().file.getChildFile ("Source.wav");
        juce::WavAudioFormat wav;
        auto stream = f.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
        stream.release();
        juce::Random random (7);
        juce::AudioBuffer<float> block (2, 48000);
        for (int second = 0; second < (int) itemSeconds; ++second)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    block.setSample (ch, i, random.nextFloat() - 0.5f);
            writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
        }
        return f;
    }();
    return file;
}

void consolidate (benchmark::State& st, bool oneLane)
{
    const auto source = sourceFile();

    for (auto _ : st)
    {
        st.PauseTiming();
        auto s = std::make_unique<Session> (getEngine());
        s->setProjectFile (folder().file.getChildFile ("Bench.tlv"));
        std::vector<int> selection;
        for (int k = 0; k < itemCount; ++k)
        {
            SessionModel::AudioItem item;
            item.file = source.getFullPathName();
            item.lane = oneLane ? 0 : k;
            item.start = oneLane ? k * itemSeconds : 0.0;
            item.length = itemSeconds;
            item.fadeIn = item.fadeOut = 0.5;
            item.waveVolume = -3.0f;
            item.lowCut = 40.0f;
            s->getModel().audioItems.push_back (item);
            selection.push_back (k);
        }
        SessionConsolidate work (*s);
        st.ResumeTiming();

        const auto error = work.consolidate (selection);

        st.PauseTiming();
        if (error.isNotEmpty())
            st.SkipWithError (error.toRawUTF8());
        for (const auto& f : work.getWrittenFiles())
            f.deleteFile();
        s.reset();
        st.ResumeTiming();
    }

    // Seconds of audio consolidated per second taken.
    st.counters["realtime"] = benchmark::Counter (itemCount * itemSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ConsolidateTenMinutesGluedOnOneLane (benchmark::State& st)   { consolidate (st, true); }
void BM_ConsolidateTenMinutesOnEightLanes (benchmark::State& st)     { consolidate (st, false); }

BENCHMARK (BM_ConsolidateTenMinutesGluedOnOneLane)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();
BENCHMARK (BM_ConsolidateTenMinutesOnEightLanes)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
