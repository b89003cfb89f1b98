// The audio-item playback rebuild on a large project: 100 lanes, each with an
// audio channel of its own holding 20 items (2,000 items, every one with
// fades, a few crossfading into the next), played from four short files. An
// item edit rebuilds only its channel (and the channels sharing its lane), and
// clips whose signature still matches are kept, so one edit must cost far less
// than making every clip again.

#include <benchmark/benchmark.h>

#include "session/Session.h"

#include "builtin/effects/itemfilter/TolvaItemFilterPlugin.h"
#include "engine/hosting/PluginManager.h"

namespace
{
constexpr int laneCount = 100, itemsPerLane = 20;
constexpr double rate = 48000.0;

struct Behaviour : public engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override     { return false; }
    int getNumberOfCPUsToUseForAudio() override     { return 1; }
    engine::EditLimits getEditLimits() override
    {
        engine::EditLimits limits;
        limits.maxNumTracks = 100000;
        limits.maxClipsInTrack = 100000;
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
    juce::File file = juce::File::createTempFile ("items-bench");
    Folder()  { file.createDirectory(); }
    ~Folder() { file.deleteRecursively(); }
};

Folder& folder()
{
    static Folder f;
    return f;
}

/** The engine lives from its first use until main lets it go, before JUCE
    shuts down (so that nothing of it is left to a static's destructor). */
std::unique_ptr<engine::Engine>& engineHolder()
{
    static std::unique_ptr<engine::Engine> holder;
    return holder;
}

engine::Engine& getEngine()
{
    auto& holder = engineHolder();
    if (holder == nullptr)
    {
        holder = std::make_unique<engine::Engine> (std::make_unique<engine::PropertyStorage> ("TolvaItemsBench", folder().file.getChildFile ("Settings")),
                                                   std::make_unique<engine::UIBehaviour>(), std::make_unique<Behaviour>());
        auto& manager = holder->getPluginManager();
        manager.createBuiltInType (std::make_unique<engine::PluginManager::BuiltInTypeBase<TolvaItemFilterPlugin>>());
        for (auto* type : { "tolvaArp", "tolvaSampler", "tolvaStrip", "tolvaLoudness", "tolvaChannels" })
            manager.createBuiltInType (std::make_unique<StandIn::Type> (type));
    }
    return *holder;
}

/** Four two-second stereo files. */
const juce::Array<juce::File>& sources()
{
    static const juce::Array<juce::File> files = []
    {
        juce::Array<juce::File> made;
        for (int k = 0; k < 4; ++k)
        {
            auto f = folder().file.getChildFile ("Take " + juce::String (k + 1) + ".wav");
            juce::WavAudioFormat wav;
            auto stream = f.createOutputStream();
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
            stream.release();
            juce::AudioBuffer<float> audio (2, (int) (2.0 * rate));
            juce::Random random (k + 1);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < audio.getNumSamples(); ++i)
                    audio.setSample (ch, i, random.nextFloat() - 0.5f);
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
            made.add (f);
        }
        return made;
    }();
    return files;
}

std::unique_ptr<Session> makeProject()
{
    auto s = std::make_unique<Session> (getEngine());
    auto& model = s->getModel();
    const auto& files = sources();

    for (int lane = 0; lane < laneCount; ++lane)
    {
        SessionRecords::Lane record;
        record.name = "Track " + juce::String (lane + 1);
        model.lanes.push_back (record);
        const int channel = s->getItems().getAudio().addAudioChannel (record.name, 0, true);

        for (int k = 0; k < itemsPerLane; ++k)
        {
            SessionRecords::AudioItem item;
            item.file = files[(lane + k) % files.size()].getFullPathName();
            item.lane = lane;
            item.channel = channel;
            // 1.5 s apart, 1.8 s long: every item crossfades into the next.
            item.start = k * 1.5;
            item.length = 1.8;
            item.offset = 0.1;
            item.fadeIn = item.fadeOut = 0.05;
            item.waveVolume = (float) (k % 3) - 1.0f;
            model.audioItems.push_back (item);
        }
    }

    return s;
}

/** The first rebuild of the project: every clip made. */
void BM_ItemsRebuildEverythingFirstTime (benchmark::State& st)
{
    for (auto _ : st)
    {
        st.PauseTiming();
        auto s = makeProject();
        st.ResumeTiming();
        s->getItems().rebuildAllAudioItems();
        st.PauseTiming();
        s.reset();
        st.ResumeTiming();
    }
}

/** Nothing changed: every signature worked out and every clip kept. */
void BM_ItemsRebuildUnchanged (benchmark::State& st)
{
    auto s = makeProject();
    s->getItems().rebuildAllAudioItems();
    for (auto _ : st)
        s->getItems().rebuildAllAudioItems();
}

/** One item's channel mode changed through its edit: one undo step, the
    item's channel rebuilt (one clip made again, 19 kept). */
void BM_ItemsRebuildAfterOneEdit (benchmark::State& st)
{
    auto s = makeProject();
    s->getItems().rebuildAllAudioItems();
    const int item = (laneCount / 2) * itemsPerLane + itemsPerLane / 2;
    int mode = 0;
    for (auto _ : st)
    {
        mode = mode == 0 ? 1 : 0;
        s->getItems().getEdits().setItemChannelMode (item, mode);
    }
    st.counters["clipsMade"] = benchmark::Counter ((double) s->getItems().getAudio().getClipsMade());
}

/** One item's volume line changed in the model and only its channel rebuilt
    (what an item window does between undo steps). */
void BM_ItemsRebuildOneChannel (benchmark::State& st)
{
    auto s = makeProject();
    s->getItems().rebuildAllAudioItems();
    const int item = (laneCount / 2) * itemsPerLane + itemsPerLane / 2;
    auto& record = s->getModel().audioItems[(size_t) item];
    for (auto _ : st)
    {
        record.waveVolume = record.waveVolume == 0.0f ? -3.0f : 0.0f;
        s->getItems().getAudio().rebuildAudioChannel (record.channel);
    }
}

/** The undo step an item edit takes first, alone. */
void BM_UndoSnapshotOfTheProject (benchmark::State& st)
{
    auto s = makeProject();
    s->getItems().rebuildAllAudioItems();
    for (auto _ : st)
        s->takeUndoSnapshot ({});
}

BENCHMARK (BM_ItemsRebuildEverythingFirstTime)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_ItemsRebuildUnchanged)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ItemsRebuildAfterOneEdit)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ItemsRebuildOneChannel)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_UndoSnapshotOfTheProject)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    engineHolder().reset();
    return 0;
}
