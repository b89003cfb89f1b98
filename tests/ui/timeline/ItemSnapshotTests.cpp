// Pictures of the item drawing for review, at three zooms: audio items with
// fades, loops, crossfades, envelopes, a missing file, a muted item, a take
// being recorded and a piece of video; MIDI blocks with notes, controller
// curves and stacked blocks; automation clips. Written to
// <build>/snapshots/tracks-items-*.png.

#include "ItemsTesting.h"

#include "session/model/ItemFades.h"

#include <gtest/gtest.h>

using namespace itemtest;

namespace
{
juce::AudioBuffer<float> music (int channels, int length, double rate)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
        {
            const auto t = i / rate;
            const auto beat = std::fmod (t * 2.0, 1.0);
            const auto env = (float) std::exp (-beat * 6.0);
            b.setSample (c, i, env * (float) (0.7 * std::sin (2.0 * juce::MathConstants<double>::pi * (110.0 + 55.0 * c) * t)
                                          + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 1760.0 * t)));
        }
    return b;
}

void buildScene (Bench& bench)
{
    auto& s = bench.scene;
    s.lanesArea = { 0, 0, 1400, 760 };
    s.laneHeights = { 110, 110, 80, 110, 90, 90, 80, 70 };
    s.laneColours = { juce::Colour (0xff5a8fd0), juce::Colour (0xffd0785a), juce::Colour (0xff8a6ad0),
                      juce::Colour (0xff5ab08a), juce::Colour (0xffd0b05a), juce::Colour (0xffc05a9a),
                      juce::Colour (0xff5ac0c0), juce::Colour (0xff9a9a9a) };

    const auto drums = bench.folder.getChildFile ("Drums.wav");
    const auto bass = bench.folder.getChildFile ("Bass.wav");
    const auto loop = bench.folder.getChildFile ("Loop.wav");
    writeWav (drums, music (2, 48000 * 12, 48000.0), 48000.0);
    writeWav (bass, music (1, 44100 * 10, 44100.0), 44100.0);
    writeWav (loop, music (2, 48000 * 2, 48000.0), 48000.0);

    const auto item = [] (const juce::File& f, int lane, double start, double length)
    {
        SessionRecords::AudioItem i;
        i.file = f.getFullPathName();
        i.lane = lane;
        i.start = start;
        i.length = length;
        return i;
    };

    // Lane 0: fades of every shape, one selected with its fade handle hovered.
    auto a = item (drums, 0, 0.5, 5.0);
    a.fadeIn = 1.0; a.fadeInType = 2; a.fadeOut = 1.5; a.fadeOutType = 3;
    auto b = item (drums, 0, 6.0, 4.0);
    b.offset = 2.0; b.fadeIn = 0.5; b.fadeInType = 4; b.fadeOut = 1.0; b.fadeOutType = 1; b.edgeVolume = -6.0f;
    // Lane 1: a crossfade of two overlapping items, the second with an envelope.
    auto c = item (bass, 1, 0.5, 5.0);
    auto d = item (bass, 1, 4.5, 5.0);
    d.offset = 1.0;
    SessionRecords::Envelope env;
    env.name = "Item filter - Cutoff";
    env.points = { { 1.0, 0.2f }, { 2.5, 0.9f }, { 4.0, 0.5f }, { 5.5, 0.7f } };
    d.envelopes = { env };
    // Lane 2: a looped item four times its file, and a reversed looped one.
    auto e = item (loop, 2, 0.5, 8.0);
    e.loop = true;
    auto f = item (loop, 2, 9.0, 5.0);
    f.loop = true; f.reverse = true;
    // Lane 3: a missing file, a muted item and a shared file (copy mark).
    auto g = item (bench.folder.getChildFile ("Gone.wav"), 3, 0.5, 3.0);
    auto h = item (drums, 3, 4.0, 3.0);
    h.muted = true;
    auto k = item (bass, 3, 8.0, 3.0);
    k.channelMode = 0; k.waveVolume = 9.0f; // loud: bent by the soft clip
    // Lane 7: a piece of video.
    auto v = item (drums, 7, 0.5, 6.0);
    v.video = true;

    s.items = { a, b, c, d, e, f, g, h, k, v };
    s.copyCounts.assign (s.items.size(), 1);
    s.copyCounts[8] = 2;
    s.missingFiles.insert (g.file);
    s.selectedItems = { 0 };
    s.hoverItem = 0;
    s.hoverZone = tracks::ItemScene::fadeOutHandleZone;
    s.hoverEnvelope = { 3, 0, 1 };
    s.fades = computeItemFades (s.items);

    // Lane 4: MIDI blocks with notes and a controller curve, three stacked.
    SessionRecords::Sequence seq;
    seq.name = "Chords";
    seq.notes.resize (2);
    for (int i = 0; i < 16; ++i)
        seq.notes[(size_t) (i % 2)].push_back ({ 48 + (i * 5) % 19, i * 0.5, 0.45 });
    seq.controllerLanes[0][74] = { { 0.0, 20 }, { 2.0, 110 }, { 4.0, 60 }, { 7.5, 127 } };
    SessionRecords::Sequence hat;
    hat.name = "Hats";
    hat.notes.resize (1);
    for (int i = 0; i < 32; ++i)
        hat.notes[0].push_back ({ 42, i * 0.25, 0.1 });
    s.sequences = { seq, hat };
    const auto place = [] (int sq, int lane, double start, double length, double offset = 0.0)
    {
        SessionRecords::Placement p;
        p.seq = sq; p.lane = lane; p.start = start; p.length = length; p.offset = offset;
        return p;
    };
    s.placements = { place (0, 4, 1.0, 8.0), place (1, 4, 10.0, 8.0), place (1, 4, 12.0, 8.0), place (1, 4, 14.0, 8.0),
                     place (0, 4, 24.0, 6.0, 2.0) };
    s.currentSequence = 0;

    // Lane 5: automation clips, one selected, one muted.
    SessionRecords::AutomationClip clip;
    clip.name = "Filter cutoff";
    clip.lane = 5;
    clip.start = 1.0;
    clip.length = 12.0;
    clip.points = { { 0.0, 0.2 }, { 3.0, 0.8 }, { 6.0, 0.4 }, { 10.0, 0.95 } };
    auto flat = clip;
    flat.name = "Volume";
    flat.start = 15.0;
    flat.length = 6.0;
    flat.points = { { 2.0, 0.6 } };
    flat.muted = true;
    s.clips = { clip, flat };
    s.selectedClips = { 0 };

    // Lane 6: a take being recorded.
    tracks::ItemScene::LiveTake take;
    take.lane = 6;
    take.start = 1.0;
    take.end = 9.0;
    for (int i = 0; i < 400; ++i)
        take.levels.push_back ({ 1.0 + i * 0.02, (float) (0.3 + 0.3 * std::sin (i * 0.3)) });
    s.liveTakes = { take };
}
} // namespace

TEST (ItemSnapshots, AudioItemsBlocksAndClipsAtThreeZooms)
{
    Bench bench;
    buildScene (bench);
    const auto folder = juce::File (TOLVA_SNAPSHOT_DIR);
    folder.createDirectory();

    tracks::MidiBlockPainter blocks;
    tracks::AutomationClipPainter clips;
    const auto draw = [&]
    {
        return bench.paint (1400, 760, [&] (juce::Graphics& g)
        {
            // In the Tracks panel's order: blocks and their badges, audio
            // items, takes and crossfades, automation clips.
            blocks.beginPaint();
            for (int i = 0; i < (int) bench.scene.placements.size(); ++i)
                blocks.drawBlock (g, bench.scene, bench.scene.placements[(size_t) i], i);
            blocks.drawOverlapBadges (g, bench.scene);
            for (int i = 0; i < (int) bench.scene.items.size(); ++i)
                bench.items->drawAudioItem (g, bench.scene, bench.scene.items[(size_t) i], i);
            bench.items->drawLiveTakes (g, bench.scene);
            bench.items->drawCrossfades (g, bench.scene);
            for (int i = 0; i < (int) bench.scene.clips.size(); ++i)
                clips.drawAutomationClip (g, bench.scene, bench.scene.clips[(size_t) i], i);
        });
    };

    struct Shot
    {
        const char* name;
        double pixelsPerBeat;
        double scrollBeats;
    };
    for (const auto& shot : { Shot { "far", 24.0, 0.0 }, Shot { "near", 60.0, 0.0 }, Shot { "samples", 300.0, 1.0 } })
    {
        bench.scene.pixelsPerBeat = shot.pixelsPerBeat;
        bench.scene.scrollBeats = shot.scrollBeats;
        draw();
        ASSERT_TRUE (bench.waitForPeaks());
        const auto image = draw();

        // Every lane holds something drawn (more than its dark background).
        for (int lane = 0; lane < bench.scene.getLaneCount(); ++lane)
        {
            int lit = 0;
            const auto top = bench.scene.getLaneTop (lane), h = bench.scene.getLaneHeight (lane);
            for (int y = top; y < top + h; y += 2)
                for (int x = 0; x < 1400; x += 2)
                    if (image.getPixelAt (x, y).getBrightness() > 0.15f)
                        ++lit;
            EXPECT_GT (lit, 100) << shot.name << ", lane " << lane;
        }

        juce::PNGImageFormat png;
        const auto file = folder.getChildFile (juce::String ("tracks-items-") + shot.name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (png.writeImageToStream (image, out));
    }
}
