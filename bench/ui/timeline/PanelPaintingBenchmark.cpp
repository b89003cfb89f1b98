// One frame of the whole Tracks panel at 1920 x 1080, as a window paints it:
// the panel's own paint through its back buffer (header, ruler with grid,
// markers, loop, tempo changes, lane headers, the items of the visible lanes,
// the loop flash and the playhead), its toolbar and what it draws over them.
// The project is the item bench's: 200 lanes of 54 px, 2,000 audio items of
// 50 files (every one overlapping the next, a quarter with an effect
// envelope), 200 MIDI blocks and 200 automation clips, with markers, a region,
// a loop and tempo changes; every thumbnail made before the timing starts.
//
//   build/bench/ui_timeline_panel_bench
//
// The zoom is the benchmark's argument in px per beat at 120 bpm: 16 draws
// from the thumbnails, 400 from the samples. The rows ending in At2x paint
// the same 1920 x 1080 panel at an interface scale of 2 (ui.scale), as the
// window's peer does: into a 3840 x 2160 picture through a transform of 2.

#include "ui/timeline/TracksPanel.h"

#include "bench/ui/timeline/BenchProject.h"

#include "engine/hosting/PluginManager.h"
#include "engine/model/Engine.h"
#include "engine/model/EngineBehaviour.h"
#include "engine/model/UIBehaviour.h"
#include "engine/util/PropertyStorage.h"
#include "session/Session.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "session/SessionWriteAccess.h"
#include "session/templates/SessionEnvironment.h"
#include "settings/Settings.h"
#include "tests/support/EngineStorage.h"
#include "engine/model/Edit.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
using namespace benchproject;

// The program's built-in plug-in types the Session puts on its tracks, as
// plug-ins that only keep their state: the bench paints, it plays nothing.
class StandInPlugin : public engine::Plugin
{
public:
    explicit StandInPlugin (const engine::PluginCreationInfo& info) : engine::Plugin (info) {}
    juce::String getPluginType() override { return state.getProperty (engine::IDs::type).toString(); }

    struct Type : engine::PluginManager::BuiltInType
    {
        using BuiltInType::BuiltInType;
        engine::Plugin::Ptr create (const engine::PluginCreationInfo& info) override { return new StandInPlugin (info); }
    };
};

struct Headless : engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override { return false; }
    int getNumberOfCPUsToUseForAudio() override { return 1; }
    engine::EditLimits getEditLimits() override
    {
        engine::EditLimits limits;
        limits.maxNumMasterPlugins = 64;
        return limits;
    }
};

struct World
{
    World()
    {
        folder = juce::File::createTempFile ("tolva-panel-bench");
        folder.createDirectory();
        media::PeakCache::folderOverride = folder.getChildFile ("Peaks");
        settingsFile = std::make_unique<settings::SettingsFile> (folder.getChildFile ("Settings.xml"), -1);
        settings::appSettings = settingsFile.get();
        auto& env = SessionEnvironment::current();
        env = {};
        env.setting = [] (const juce::String&, const juce::var& def) { return def; };
        env.demoSamplesFolder = folder.getChildFile ("Samples");
        env.builtInTemplatesFolder = folder.getChildFile ("Templates");
        env.metronomeFolder = folder.getChildFile ("Metronome");

        engine = std::make_unique<engine::Engine> (testsupport::engineStorage ("TolvaPanelBench", folder.getChildFile ("Engine")),
                                                   std::make_unique<engine::UIBehaviour>(), std::make_unique<Headless>());
        for (auto* type : { "tolvaArp", "tolvaSampler", "tolvaStrip", "tolvaLoudness", "tolvaChannels",
                            "tolvaKeys", "tolvaOrchestra", "tolvaMidiControl" })
            engine->getPluginManager().createBuiltInType (std::make_unique<StandInPlugin::Type> (type));

        session = std::make_unique<Session> (*engine);
        layOut (writeTakeFiles (folder));

        panel = std::make_unique<TracksPanel> (*session);
        panel->readTransport = [this] { return transport; };
        panel->setSize (1920, 1080);
        panel->setPixelsPerBeat (16.0);

        // Warm: every file's thumbnail made (and its peak file written).
        for (int i = 0; i < 100000; ++i)
        {
            for (int z : { 16, 400 })
                for (double scroll : { 0.0, 40.0, 120.0 })
                {
                    panel->setPixelsPerBeat (z);
                    panel->setScrollBeats (scroll);
                    paint();
                }
            if (panel->getWaveforms().getThumbnails().pending() == 0)
                break;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
    }

    ~World()
    {
        panel.reset();
        session.reset();
        engine.reset();
        SessionEnvironment::current() = {};
        settings::appSettings = nullptr;
        settingsFile.reset();
        media::PeakCache::folderOverride = juce::File();
        folder.deleteRecursively();
    }

    void layOut (const std::vector<juce::String>& files)
    {
        auto& m = session->editModel();
        session->getTempo().setTempo (120.0);
        m.placements.clear();
        m.audioItems.clear();
        m.automationClips.clear();
        m.markers.clear();
        m.lanes.resize ((size_t) laneCount);
        for (int l = 0; l < laneCount; ++l)
        {
            m.lanes[(size_t) l].name = "Lane " + juce::String (l + 1);
            m.lanes[(size_t) l].colour = SessionModel::getLaneColour (l + 1);
            m.lanes[(size_t) l].height = 54;
        }
        if (m.audioChannels.empty())
            session->getItems().getAudio().addAudioChannel ("Audio 1", 0, true);

        m.audioItems = makeItems (files, 0);

        while (m.sequences.size() < 1)
            m.sequences.push_back ({});
        auto& seq = m.sequences[0];
        seq.name = "Chords";
        seq.notes = { makeChordNotes() };
        m.placements = makeBlocks();
        m.automationClips = makeClips();

        SessionRecords::Marker verse;
        verse.start = 2.0;
        verse.name = "Verse";
        verse.colour = juce::Colours::transparentBlack;
        m.markers.push_back (verse);
        SessionRecords::Marker chorus;
        chorus.start = 30.0;
        chorus.end = 60.0;
        chorus.name = "Chorus";
        chorus.colour = juce::Colours::transparentBlack;
        m.markers.push_back (chorus);
        session->getEdit().tempoSequence.insertTempo (40.0, 121.0, 0.0f);
        session->getTransport().setLoopRange (8.0, 16.0);
        session->getTransport().setLoopEnabled (true);
        session->getItems().rebuildAllAudioItems();
        session->clearUndoHistory();
    }

    /** How the frames were served, from the panel's counts. */
    void count (benchmark::State& state)
    {
        const auto now = panel->getPaintCounts();
        state.counters["drawn"] = now.drawn - counted.drawn;
        state.counters["moved"] = now.moved - counted.moved;
        state.counters["kept"] = now.kept - counted.kept;
        counted = now;
    }

    /** The picture frames go into: the panel's size times the scale. */
    void setScale (int newScale)
    {
        if (newScale == scale)
            return;
        scale = newScale;
        image = juce::Image (juce::Image::ARGB, 1920 * scale, 1080 * scale, true);
    }

    void paint()
    {
        juce::Graphics g (image);
        if (scale != 1)
            g.addTransform (juce::AffineTransform::scale ((float) scale));
        panel->paintEntireComponent (g, true);
    }

    juce::File folder;
    std::unique_ptr<settings::SettingsFile> settingsFile;
    std::unique_ptr<engine::Engine> engine;
    std::unique_ptr<Session> session;
    std::unique_ptr<TracksPanel> panel;
    TracksPanel::TransportState transport;
    TracksPanel::PaintCounts counted;
    int scale = 1;
    juce::Image image { juce::Image::ARGB, 1920, 1080, true };
};

std::unique_ptr<World> theWorld; // made on first use, let go of before JUCE shuts down

World& world()
{
    if (theWorld == nullptr)
        theWorld = std::make_unique<World>();
    return *theWorld;
}

// Scrolled a quarter beat each frame, stopped.
void BM_PaintPanel (benchmark::State& state, int scale)
{
    auto& w = world();
    w.setScale (scale);
    w.panel->setPixelsPerBeat ((double) state.range (0));
    w.transport = {};
    w.transport.playheadBeats = 3.0;
    int frame = 0;
    for (auto _ : state)
    {
        w.panel->setScrollBeats ((frame++ % 64) * 0.25);
        w.paint();
        benchmark::DoNotOptimize (w.image.getPixelAt (960, 540));
    }
    w.count (state);
}
void BM_PaintPanel (benchmark::State& state) { BM_PaintPanel (state, 1); }
BENCHMARK (BM_PaintPanel)->Arg (16)->Arg (400)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_PaintPanel, At2x, 2)->Arg (16)->Arg (400)->Unit (benchmark::kMillisecond);

// Following the playhead at 60 frames a second: the view moves on by whole
// pixels with the playback and never comes back; the playhead moves too.
void BM_PaintPanelFollowingPlayback (benchmark::State& state, int scale)
{
    auto& w = world();
    w.setScale (scale);
    const double ppb = (double) state.range (0);
    w.panel->setPixelsPerBeat (ppb);
    w.transport = {};
    w.transport.playing = true;
    double beats = 0.0;
    for (auto _ : state)
    {
        beats += 2.0 / 60.0; // 120 bpm
        if (beats > 150.0)
            beats = 0.0;
        w.transport.playheadBeats = beats + 20.0;
        w.transport.seconds = w.transport.playheadBeats * 0.5;
        w.panel->setScrollBeats (std::floor (beats * ppb) / ppb);
        w.paint();
        benchmark::DoNotOptimize (w.image.getPixelAt (960, 540));
    }
    w.count (state);
}
void BM_PaintPanelFollowingPlayback (benchmark::State& state) { BM_PaintPanelFollowingPlayback (state, 1); }
BENCHMARK (BM_PaintPanelFollowingPlayback)->Arg (16)->Arg (400)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_PaintPanelFollowingPlayback, At2x, 2)->Arg (16)->Arg (400)->Unit (benchmark::kMillisecond);

// Only the playhead moved (playback with the view still): the panel repaints
// the strips around the old and the new playhead, as its ticks ask.
void BM_PaintPanelPlayheadStrips (benchmark::State& state, int scale)
{
    auto& w = world();
    w.setScale (scale);
    w.panel->setPixelsPerBeat ((double) state.range (0));
    w.panel->setScrollBeats (0.0);
    w.transport = {};
    w.transport.playing = true;
    w.paint(); // as the panel's own repaint after a change of view does
    double beats = 0.0;
    for (auto _ : state)
    {
        const auto oldX = juce::roundToInt (w.panel->beatToX (beats));
        beats = std::fmod (beats + 2.0 / 60.0, 60.0);
        w.transport.playheadBeats = beats;
        const auto newX = juce::roundToInt (w.panel->beatToX (beats));
        juce::Graphics g (w.image);
        if (w.scale != 1)
            g.addTransform (juce::AffineTransform::scale ((float) w.scale));
        juce::RectangleList<int> strips;
        strips.add ({ oldX - 32, 0, 64, 1080 });
        strips.add ({ newX - 32, 0, 64, 1080 });
        g.reduceClipRegion (strips);
        w.panel->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (w.image.getPixelAt (960, 540));
    }
    w.count (state);
}
void BM_PaintPanelPlayheadStrips (benchmark::State& state) { BM_PaintPanelPlayheadStrips (state, 1); }
BENCHMARK (BM_PaintPanelPlayheadStrips)->Arg (16)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_PaintPanelPlayheadStrips, At2x, 2)->Arg (16)->Unit (benchmark::kMillisecond);

// A whole frame with nothing changed: what every frame pays at least (the
// key of the kept picture, copying it out, the toolbar, the playhead).
void BM_PaintPanelUnchanged (benchmark::State& state, int scale)
{
    auto& w = world();
    w.setScale (scale);
    w.panel->setPixelsPerBeat ((double) state.range (0));
    w.panel->setScrollBeats (0.0);
    w.transport = {};
    w.transport.playheadBeats = 3.0;
    for (auto _ : state)
    {
        w.paint();
        benchmark::DoNotOptimize (w.image.getPixelAt (960, 540));
    }
    w.count (state);
}
void BM_PaintPanelUnchanged (benchmark::State& state) { BM_PaintPanelUnchanged (state, 1); }
BENCHMARK (BM_PaintPanelUnchanged)->Arg (16)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_PaintPanelUnchanged, At2x, 2)->Arg (16)->Unit (benchmark::kMillisecond);

// Frames at the zoom `zoomAt (frame)` times the case's pixels a beat, the
// view at the start.
template <typename ZoomAt>
void paintZooming (benchmark::State& state, int scale, ZoomAt zoomAt)
{
    auto& w = world();
    w.setScale (scale);
    w.transport = {};
    w.transport.playheadBeats = 3.0;
    const double ppb = (double) state.range (0);
    int frame = 0;
    for (auto _ : state)
    {
        w.panel->setPixelsPerBeat (ppb * zoomAt (frame++));
        w.panel->setScrollBeats (0.0);
        w.paint();
        benchmark::DoNotOptimize (w.image.getPixelAt (960, 540));
    }
    w.count (state);
}

// A frame after the zoom changed, back and forth between two zooms: every
// layer drawn anew, the items' pictures of both zooms kept and copied.
void BM_PaintPanelAfterAZoom (benchmark::State& state, int scale)
{
    paintZooming (state, scale, [] (int frame) { return frame % 2 == 0 ? 1.0 : 1.01; });
}
void BM_PaintPanelAfterAZoom (benchmark::State& state) { BM_PaintPanelAfterAZoom (state, 1); }
BENCHMARK (BM_PaintPanelAfterAZoom)->Arg (16)->Arg (400)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_PaintPanelAfterAZoom, At2x, 2)->Arg (16)->Arg (400)->Unit (benchmark::kMillisecond);

// A zoom gesture: the zoom a little different every frame, so no item's
// picture of an earlier frame serves and every item in view is drawn anew.
void BM_PaintPanelWhileZooming (benchmark::State& state, int scale)
{
    paintZooming (state, scale, [] (int frame) { return 1.0 + 1.0e-4 * ((frame + 1) % 1000); });
}
void BM_PaintPanelWhileZooming (benchmark::State& state) { BM_PaintPanelWhileZooming (state, 1); }
BENCHMARK (BM_PaintPanelWhileZooming)->Arg (16)->Arg (400)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_PaintPanelWhileZooming, At2x, 2)->Arg (16)->Arg (400)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theWorld.reset();
    return 0;
}
