// The routing rebuild on a large project: 200 lanes with two sends each (one
// into a mixer insert, one into another lane), 100 inserts and 50 instrument
// channels whose drum-like instrument has three buses routed to inserts of
// their own. The rebuild runs after nearly every edit and from the main
// window's 30 Hz watch, so one changed lane or channel must cost well under a
// millisecond, and a rebuild of everything (the first after opening) well
// under 100 ms.

#include <benchmark/benchmark.h>

#include "session/Session.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionRouting.h"
#include "session/SessionWriteAccess.h"
#include "tests/support/EngineStorage.h"

#include "builtin/common/MultiOutInstrument.h"
#include "builtin/effects/channels/TolvaChannelsPlugin.h"

#include "engine/hosting/PluginManager.h"
#include "engine/model/Edit.h"

namespace
{
constexpr int laneCount = 200, insertCount = 100, channelCount = 50;

struct Behaviour : public engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override     { return false; }
    int getNumberOfCPUsToUseForAudio() override     { return 1; }
    engine::EditLimits getEditLimits() override
    {
        engine::EditLimits limits;
        limits.maxNumTracks = 100000;
        limits.maxPluginsOnTrack = 128;
        limits.maxNumMasterPlugins = 64;
        return limits;
    }
};

/** A drum-like instrument: a main pair and three more, each routable. */
class BenchDrums : public engine::Plugin, public MultiOutInstrument
{
public:
    explicit BenchDrums (const engine::PluginCreationInfo& info) : engine::Plugin (info) {}
    juce::String getPluginType() override                       { return "tolvaDrums"; }
    std::vector<Output> getOutputs() override                   { return { { "Kit", 0, 2 }, { "Kick", 2, 2 }, { "Snare", 4, 2 }, { "Hats", 6, 2 } }; }
    int getMaxOutputChannels() override                         { return 8; }
    void setUsedOutputs (const std::vector<int>&) override      {}

    struct Type : engine::PluginManager::BuiltInType
    {
        Type() : BuiltInType ("tolvaDrums") {}
        engine::Plugin::Ptr create (const engine::PluginCreationInfo& info) override { return new BenchDrums (info); }
    };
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

/** The engine lives from its first use until main lets it go, before JUCE
    shuts down (left to a static's destructor, the exit crashed). */
std::unique_ptr<engine::Engine>& engineHolder()
{
    static std::unique_ptr<engine::Engine> holder;
    return holder;
}

/** The engine's settings and temporary files: this process's own folder,
    removed with the engine. */
const juce::File& benchFolder()
{
    static const auto folder = juce::File::createTempFile ("routing-bench");
    return folder;
}

engine::Engine& getEngine()
{
    const auto& folder = benchFolder();
    auto& holder = engineHolder();
    if (holder == nullptr)
    {
        holder = std::make_unique<engine::Engine> (testsupport::engineStorage ("TolvaRoutingBench", folder),
                                                   std::make_unique<engine::UIBehaviour>(), std::make_unique<Behaviour>());
        auto& manager = holder->getPluginManager();
        manager.createBuiltInType<TolvaChannelsPlugin>();
        manager.createBuiltInType (std::make_unique<BenchDrums::Type>());
        for (auto* type : { "tolvaArp", "tolvaSampler", "tolvaStrip", "tolvaLoudness" })
            manager.createBuiltInType (std::make_unique<StandIn::Type> (type));
    }
    return *holder;
}

std::unique_ptr<Session> makeProject()
{
    auto s = std::make_unique<Session> (getEngine());
    auto& model = s->editModel();
    auto& edit = s->getEdit();

    while ((int) model.inserts.size() < insertCount)
        s->getInserts().appendInsert ("Insert " + juce::String (model.inserts.size() + 1), juce::Colours::grey);

    while ((int) model.lanes.size() < laneCount)
    {
        SessionRecords::Lane lane;
        lane.name = "Track " + juce::String (model.lanes.size() + 1);
        lane.colour = SessionModel::getLaneColour ((int) model.lanes.size() + 1);
        model.lanes.push_back (lane);
    }

    for (int k = 0; k < laneCount; ++k)
    {
        SessionRecords::Send toInsert, toLane;
        toInsert.kind = 1;
        toInsert.dest = 1 + k % insertCount;
        toInsert.gain = -6.0f;
        toLane.kind = 0;
        toLane.dest = (k + 1) % laneCount;
        toLane.source = 1;
        toLane.count = 1;
        model.lanes[(size_t) k].sends = { toInsert, toLane };
    }

    for (int c = 0; c < channelCount; ++c)
    {
        auto track = edit.insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (edit), nullptr, true);
        track->pluginList.insertPlugin (engine::Plugin::create ("tolvaDrums"), 0);
        SessionRecords::Channel channel;
        channel.name = "Drums " + juce::String (c + 1);
        channel.instrument = true;
        channel.track = track.get();
        channel.mixer = 1 + c;
        channel.outputChannels = { { 2, 51 + c % 50 }, { 4, -1 }, { 6, 0 } };
        model.channels.push_back (channel);
    }

    return s;
}

/** The first rebuild of the project: every lane and channel made. */
void BM_RebuildEverythingFirstTime (benchmark::State& st)
{
    for (auto _ : st)
    {
        st.PauseTiming();
        auto s = makeProject();
        st.ResumeTiming();
        s->getRouting().rebuildRouting();
        st.PauseTiming();
        st.counters["tracks made"] = s->getRouting().getCounts().tracksMade;
        s.reset();
        st.ResumeTiming();
    }
}
BENCHMARK (BM_RebuildEverythingFirstTime)->Unit (benchmark::kMillisecond)->Iterations (5);

/** Every lane and channel changed (their colours): all remade, the old route tracks deleted. */
void BM_RebuildEverythingChanged (benchmark::State& st)
{
    auto s = makeProject();
    s->getRouting().rebuildRouting();
    int round = 0;
    for (auto _ : st)
    {
        st.PauseTiming();
        ++round;
        for (auto& lane : s->editModel().lanes)
            lane.colour = lane.colour.withRotatedHue (0.01f);
        for (auto& channel : s->editModel().channels)
            channel.colour = juce::Colour ((juce::uint32) round);
        st.ResumeTiming();
        s->getRouting().rebuildRouting();
    }
    st.counters["tracks deleted"] = benchmark::Counter (s->getRouting().getCounts().tracksDeleted, benchmark::Counter::kAvgIterations);
}
BENCHMARK (BM_RebuildEverythingChanged)->Unit (benchmark::kMillisecond)->Iterations (5);

/** Nothing changed: the signatures are worked out and compared, nothing else. */
void BM_RebuildUnchanged (benchmark::State& st)
{
    auto s = makeProject();
    s->getRouting().rebuildRouting();
    for (auto _ : st)
        s->getRouting().rebuildRouting();
    st.counters["lanes remade"] = s->getRouting().getCounts().lanesRemade - laneCount;
}
BENCHMARK (BM_RebuildUnchanged)->Unit (benchmark::kMillisecond);

/** One lane send's target channel changed: that lane's plug-ins and two route tracks made again. */
void BM_RebuildAfterOneLaneEdit (benchmark::State& st)
{
    auto s = makeProject();
    s->getRouting().rebuildRouting();
    auto& send = s->editModel().lanes[(size_t) laneCount / 2].sends[1];
    for (auto _ : st)
    {
        send.destChannel = 1 - send.destChannel;
        s->getRouting().rebuildRouting();
    }
}
BENCHMARK (BM_RebuildAfterOneLaneEdit)->Unit (benchmark::kMillisecond);

/** One channel's routed bus moved to another insert: its sends and three route tracks made again. */
void BM_RebuildAfterOneChannelEdit (benchmark::State& st)
{
    auto s = makeProject();
    s->getRouting().rebuildRouting();
    auto& entry = s->editModel().channels[(size_t) channelCount / 2].outputChannels[2];
    for (auto _ : st)
    {
        entry = entry == 60 ? 61 : 60;
        s->getRouting().rebuildRouting();
    }
}
BENCHMARK (BM_RebuildAfterOneChannelEdit)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    engineHolder().reset();
    benchFolder().deleteRecursively();
    return 0;
}
