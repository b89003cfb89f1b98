// The mixer of a project of 100 inserts at 1920 x 1080, every insert's meter
// fed a level as the audio thread would feed it:
//
//   build/bench/ui_mixer_bench
//
// BM_PaintMixer: one repaint of the whole window (the strips in view, the
// Master, the loudness panel, the cables of the selected strip);
// BM_MeterTicks: one 60 Hz tick of all 100 meters (each reads its measurer
// without a lock) and one 15 Hz tick of the mixer's fader follow;
// BM_RebuildMixer: every strip made again (what adding an insert costs).

#include "builtin/effects/channels/TolvaChannelsPlugin.h"
#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "engine/util/LevelMeasurer.h"
#include "engine/hosting/PluginManager.h"
#include "engine/model/Engine.h"
#include "session/Session.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionVcas.h"
#include "tests/support/EngineStorage.h"
#include "ui/mixer/MixerComponent.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// Carries no behaviour beyond reporting its type, which it reads back from its own state, so one
// class can be registered under several type names.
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

// Keeps the engine from opening an audio device by itself and holds its audio work to one CPU, so
// the figures depend less on the machine.
struct Behaviour : public engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override     { return false; }
    int getNumberOfCPUsToUseForAudio() override     { return 1; }
};

struct World
{
    World()
    {
        // createTempFile only picks an unused name, so the directory has to be created before the
        // engine's storage is put in it.
        folder = juce::File::createTempFile ("tolva-mixer-bench");
        folder.createDirectory();
        engine = std::make_unique<engine::Engine> (testsupport::engineStorage ("TolvaMixerBench", folder),
                                                   std::make_unique<engine::UIBehaviour>(), std::make_unique<Behaviour>());
        auto& manager = engine->getPluginManager();
        manager.createBuiltInType<TolvaStripPlugin>();
        manager.createBuiltInType<TolvaChannelsPlugin>();
        for (auto* type : { "tolvaArp", "tolvaSampler", "tolvaLoudness", "tolvaKeys", "tolvaOrchestra", "tolvaMidiControl" })
            manager.createBuiltInType (std::make_unique<StandIn::Type> (type));

        session = std::make_unique<Session> (*engine);
        // Tops up whatever inserts a new session already has to 100. The loop ends only because
        // addInsert makes the model's list longer.
        while ((int) session->getModel().inserts.size() < 100)
            session->getInserts().addInsert();
        session->getVcas().addVca ("Drums", { 1, 2, 3, 4 });
        session->getVcas().addVca ("Keys", { 5, 6 });
        session->getSends().addInsertSend (2, 40);
        session->dispatchPendingMessages();

        mixer = std::make_unique<MixerComponent> (*session);
        mixer->setSize (1920, 1080);
        mixer->selectStrip (2);

        juce::AudioBuffer<float> level (2, 512);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (level.getWritePointer (c), 0.25f, 512);
        // Indices 0 to 100 are 101 tries; an index without a measurer returns null and is skipped.
        // The constant 0.25 is about -12 dB below full scale.
        for (int i = 0; i <= 100; ++i)
            if (auto* m = session->getMixer().getInsertLevelMeasurer (i))
                m->processBuffer (level, 0, 512);
    }

    ~World()
    {
        // The mixer refers to the session and the session to the engine, so they go in that order.
        // The folder goes last, once nothing that was given it is alive.
        mixer.reset();
        session.reset();
        engine.reset();
        folder.deleteRecursively();
    }

    // Calls the timer callbacks directly, since no message loop runs during the benchmarks to fire
    // them.
    void tickMeters()
    {
        for (int i = 0; i < mixer->getNumStrips(); ++i)
            mixer->getStrip (i)->meter.timerCallback();
        for (int j = 0; j < mixer->getNumVcaStrips(); ++j)
            mixer->getVcaStrip (j)->meter.timerCallback();
    }

    juce::File folder;
    std::unique_ptr<engine::Engine> engine;
    std::unique_ptr<Session> session;
    std::unique_ptr<MixerComponent> mixer;
};

// Built on first use and shared by the benchmarks, so set-up stays out of the timed loops. It
// returns the pointer itself so that main can destroy the World; a call after that would build a
// new one.
std::unique_ptr<World>& world()
{
    static std::unique_ptr<World> w;
    if (w == nullptr)
        w = std::make_unique<World>();
    return w;
}

void BM_PaintMixer (benchmark::State& st)
{
    auto& w = *world();
    // One tick before painting lets the meters pick up the level fed in World's constructor.
    w.tickMeters();
    juce::Image image (juce::Image::ARGB, 1920, 1080, true);
    for (auto _ : st)
    {
        juce::Graphics g (image);
        w.mixer->paintEntireComponent (g, true);
    }
}

void BM_MeterTicks (benchmark::State& st)
{
    auto& w = *world();
    for (auto _ : st)
    {
        // At 60 and 15 Hz four meter ticks fall to one fader follow, but here they run one to one,
        // so the time per iteration weights the follow four times as heavily as real use.
        w.tickMeters();
        w.mixer->timerCallback();
    }
}

void BM_RebuildMixer (benchmark::State& st)
{
    auto& w = *world();
    for (auto _ : st)
        w.mixer->rebuild();
}

BENCHMARK (BM_PaintMixer)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_MeterTicks)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RebuildMixer)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Must happen while the JUCE initialiser is still in scope: left to static destruction, the
    // components would outlive it.
    world().reset();
    return 0;
}
