// One frame of the Tracks panel's items at 1920 x 1080: the visible lanes of
// 200 (54 px each) with 2,000 audio items of 50 files, 200 MIDI blocks and
// 200 automation clips, culled and drawn as the panel draws them, with every
// thumbnail made and its peak file written before the timing starts.
//
//   build/bench/ui_timeline_items_bench
//
// The zoom is the benchmark's argument in px per beat at 120 bpm: 16 draws
// from the thumbnails (1500 samples a pixel), 400 from the samples (60).

#include "bench/ui/timeline/BenchProject.h"
#include "media/PeakCache.h"
#include "session/model/ItemFades.h"
#include "ui/timeline/ItemPainter.h"
#include "ui/timeline/MidiBlockPainter.h"
#include "ui/timeline/PlainItemScene.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>

namespace
{
using namespace benchproject;

struct World
{
    World()
    {
        folder = juce::File::createTempFile ("tolva-items-bench");
        folder.createDirectory();
        media::PeakCache::folderOverride = folder.getChildFile ("Peaks");
        formats.registerBasicFormats();

        const auto files = writeTakeFiles (folder);

        auto& s = scene;
        s.lanesArea = { 196, 80, 1920 - 196, 1080 - 80 };
        s.laneHeights.assign (laneCount, 54);
        for (int l = 0; l < laneCount; ++l)
            s.laneColours.push_back (juce::Colour::fromHSV ((float) (l % 16) / 16.0f, 0.55f, 0.8f, 1.0f));

        s.items = makeItems (files);
        s.fades = computeItemFades (s.items);
        s.copyCounts.assign (s.items.size(), 1);

        SessionRecords::Sequence seq;
        seq.name = "Chords";
        seq.notes = { makeChordNotes() };
        seq.controllerLanes[0][1] = { { 0.0, 10 }, { 8.0, 120 }, { 16.0, 40 } };
        s.sequences = { seq };
        s.placements = makeBlocks();
        s.clips = makeClips();

        cache = std::make_unique<media::PeakCache> (64, "128");
        waves = std::make_unique<tracks::WaveformPainter> (formats, *cache, nullptr);
        items = std::make_unique<tracks::ItemPainter> (*waves);

        // Warm: every file's thumbnail made (and its peak file written).
        for (const auto& f : files)
            waves->getThumbnailFor (juce::File (f));
        for (int i = 0; i < 100000 && waves->getThumbnails().pending() > 0; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    ~World()
    {
        items.reset();
        waves.reset();
        cache.reset();
        media::PeakCache::folderOverride = juce::File();
        folder.deleteRecursively();
    }

    void paintFrame (juce::Graphics& g)
    {
        const auto lanes = scene.getLanesArea();
        g.saveState();
        g.reduceClipRegion (lanes);
        const auto clip = g.getClipBounds().toFloat().expanded (4.0f);
        const auto visible = [&] (juce::Rectangle<float> r) { return r.intersects (clip); };

        blocks.beginPaint();
        // As the panel does before its lanes: the items' new tiles made at once.
        items->preparePictures (g, scene);
        for (int lane = 0; lane < laneCount; ++lane)
        {
            const auto top = scene.getLaneTop (lane);
            if (top > lanes.getBottom() || top + scene.getLaneHeight (lane) < lanes.getY())
                continue;
            for (int b = 0; b < (int) scene.placements.size(); ++b)
                if (scene.placements[(size_t) b].lane == lane && visible (scene.getMidiBlockBounds (scene.placements[(size_t) b])))
                    blocks.drawBlock (g, scene, scene.placements[(size_t) b], b);
            blocks.drawOverlapBadges (g, scene, lane);
            for (int i = 0; i < (int) scene.items.size(); ++i)
                if (scene.items[(size_t) i].lane == lane && visible (scene.getAudioItemBounds (scene.items[(size_t) i])))
                    items->drawAudioItem (g, scene, scene.items[(size_t) i], i);
            items->drawCrossfades (g, scene, lane);
            clipsPainter.drawAutomationClips (g, scene, lane);
        }
        g.restoreState();
    }

    juce::File folder;
    juce::AudioFormatManager formats;
    tracks::PlainItemScene scene;
    std::unique_ptr<media::PeakCache> cache;
    std::unique_ptr<tracks::WaveformPainter> waves;
    std::unique_ptr<tracks::ItemPainter> items;
    tracks::MidiBlockPainter blocks;
    tracks::AutomationClipPainter clipsPainter;
};

std::unique_ptr<World> theWorld; // made on first use, let go of before JUCE shuts down

World& world()
{
    if (theWorld == nullptr)
        theWorld = std::make_unique<World>();
    return *theWorld;
}

// A frame of the visible lanes, scrolled a little each frame (tiles are reused).
void BM_PaintItems (benchmark::State& state)
{
    auto& w = world();
    w.scene.pixelsPerBeat = (double) state.range (0);
    w.scene.verticalScroll = 0;
    juce::Image image (juce::Image::ARGB, 1920, 1080, true);
    int frame = 0;
    for (auto _ : state)
    {
        w.scene.scrollBeats = (frame++ % 64) * 0.25;
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff0b0b0d));
        w.paintFrame (g);
        benchmark::DoNotOptimize (image.getPixelAt (960, 540));
    }
    state.counters["tiles made"] = w.waves->tilesComputed();
    state.counters["open readers"] = w.waves->getReaders().openCount();
}
BENCHMARK (BM_PaintItems)->Arg (16)->Arg (400)->Unit (benchmark::kMillisecond);

// A frame after the zoom changed: no item pictured yet, every one drawn and
// pictured anew.
void BM_PaintItemsAfterAZoom (benchmark::State& state)
{
    auto& w = world();
    w.scene.pixelsPerBeat = (double) state.range (0);
    w.scene.verticalScroll = 0;
    w.scene.scrollBeats = 0.0;
    juce::Image image (juce::Image::ARGB, 1920, 1080, true);
    for (auto _ : state)
    {
        w.items->getPictures().clear();
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff0b0b0d));
        w.paintFrame (g);
        benchmark::DoNotOptimize (image.getPixelAt (960, 540));
    }
}
BENCHMARK (BM_PaintItemsAfterAZoom)->Arg (16)->Arg (400)->Unit (benchmark::kMillisecond);

// As after a zoom, but each frame at a zoom not seen before (a zoom gesture
// going on): nothing the waveforms keep by the view (the thumbnails' columns
// in tiles) serves either.
void BM_PaintItemsWhileZooming (benchmark::State& state)
{
    auto& w = world();
    w.scene.verticalScroll = 0;
    w.scene.scrollBeats = 0.0;
    juce::Image image (juce::Image::ARGB, 1920, 1080, true);
    int frame = 0;
    for (auto _ : state)
    {
        w.scene.pixelsPerBeat = (double) state.range (0) * (1.0 + 1.0e-4 * (++frame % 1000));
        w.items->getPictures().clear();
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff0b0b0d));
        w.paintFrame (g);
        benchmark::DoNotOptimize (image.getPixelAt (960, 540));
    }
    state.counters["tiles made"] = w.waves->tilesComputed();
}
BENCHMARK (BM_PaintItemsWhileZooming)->Arg (16)->Arg (400)->Unit (benchmark::kMillisecond);

// A zoom gesture's frame as the panel paints it into its own picture: the
// item pictures copied straight into the image's rows (the panel does so
// unscaled, with no item popping) rather than through the renderer.
void BM_PaintItemsWhileZoomingCopiedDirect (benchmark::State& state)
{
    auto& w = world();
    w.scene.verticalScroll = 0;
    w.scene.scrollBeats = 0.0;
    juce::Image image (juce::Image::ARGB, 1920, 1080, true, juce::SoftwareImageType());
    tracks::ItemPictures::DirectTarget direct;
    direct.image = image;
    direct.region = w.scene.getLanesArea();
    int frame = 0;
    for (auto _ : state)
    {
        w.scene.pixelsPerBeat = (double) state.range (0) * (1.0 + 1.0e-4 * (++frame % 1000));
        w.items->getPictures().clear();
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff0b0b0d));
        w.items->getPictures().setDirectTarget (&direct);
        w.paintFrame (g);
        w.items->getPictures().setDirectTarget (nullptr);
        benchmark::DoNotOptimize (image.getPixelAt (960, 540));
    }
}
BENCHMARK (BM_PaintItemsWhileZoomingCopiedDirect)->Arg (16)->Arg (400)->Unit (benchmark::kMillisecond);

// Following the playhead at 60 frames a second: the view moves on by a
// second of playback every 60 frames and never comes back, so each frame
// pictures the items coming into view at the right.
void BM_PaintItemsFollowingPlayback (benchmark::State& state)
{
    auto& w = world();
    w.scene.pixelsPerBeat = (double) state.range (0);
    w.scene.verticalScroll = 0;
    w.items->getPictures().clear();
    juce::Image image (juce::Image::ARGB, 1920, 1080, true);
    double beats = 0.0;
    for (auto _ : state)
    {
        beats += 2.0 / 60.0; // 120 bpm
        if (beats > 150.0)
            beats = 0.0;
        // Scrolled by whole pixels, as the view scrolls.
        w.scene.scrollBeats = std::floor (beats * w.scene.pixelsPerBeat) / w.scene.pixelsPerBeat;
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff0b0b0d));
        w.paintFrame (g);
        benchmark::DoNotOptimize (image.getPixelAt (960, 540));
    }
    state.counters["pictures made"] = w.items->getPictures().tilesMade();
}
BENCHMARK (BM_PaintItemsFollowingPlayback)->Arg (16)->Arg (400)->Unit (benchmark::kMillisecond);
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
