// The pictures audio items are kept in between paints: what they show is
// what drawing the item directly shows, before and after scrolling, and a
// change to anything the item's look depends on is never hidden behind an
// old picture. The tile store itself: only visible tiles are made, kept
// ones are reused, and it stays within its memory. Tiles made ahead of a
// paint on the workers are those made one by one, pixel for pixel, and an
// item's block copied along its middle is the renderer's block.

#include "ItemsTesting.h"

#include "ui/kit/ThemePainting.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace itemtest;

namespace
{
const juce::Colour laneBlue (0xff2a3a8a), laneGreen (0xff2a7a4a);

/** How many pixels differ by more than `levels` in some channel. */
int pixelsDiffering (const juce::Image& a, const juce::Image& b, int levels)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            if (std::abs (p.getRed() - q.getRed()) > levels || std::abs (p.getGreen() - q.getGreen()) > levels
                || std::abs (p.getBlue() - q.getBlue()) > levels)
                ++n;
        }
    return n;
}

/** The same picture but for the smoothing of a few edge pixels (a small
    dot's outline rounds a little differently drawn at another origin). */
void expectAlike (const juce::Image& direct, const juce::Image& pictured, const juce::String& when, int strays = 0)
{
    EXPECT_LE (pixelsDiffering (direct, pictured, 40), strays) << when;
    EXPECT_LE (pixelsDiffering (direct, pictured, 3), 64) << when;
}

/** Three lanes of items on a file of a decaying tone, their peaks made. */
struct PictureBench : Bench
{
    PictureBench()
    {
        file = folder.getChildFile ("tone.wav");
        juce::AudioBuffer<float> tone (2, 48000 * 4);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < tone.getNumSamples(); ++i)
                tone.setSample (c, i, (float) (std::sin (i * 0.01 * (c + 1)) * std::exp (-std::fmod (i / 48000.0, 1.0) * 3.0)));
        writeWav (file, tone, 48000.0);

        scene.lanesArea = { 60, 0, 740, 240 };
        scene.laneHeights = { 70, 70, 70 };
        scene.laneColours = { laneBlue, laneGreen, laneBlue };
        scene.pixelsPerBeat = 40.0;
        for (int lane = 0; lane < 3; ++lane)
        {
            auto item = itemAt (lane, 0.5 + lane * 0.3, 3.0);
            item.fadeIn = 0.4;
            item.fadeOut = 0.7;
            item.fadeInType = 1 + lane;
            item.fadeOutType = 2 + lane;
            scene.items.push_back (item);
        }
        scene.items[1].envelopes = { envelope() };
        paintWith (false);
        waitForPeaks();
    }

    SessionRecords::AudioItem itemAt (int lane, double start, double length) const
    {
        SessionRecords::AudioItem item;
        item.file = file.getFullPathName();
        item.lane = lane;
        item.start = start;
        item.length = length;
        item.offset = 0.2;
        return item;
    }

    static SessionRecords::Envelope envelope()
    {
        SessionRecords::Envelope env;
        env.name = "Item filter - Cutoff";
        env.points = { { 0.5, 0.2f }, { 1.5, 0.9f }, { 2.5, 0.4f } };
        return env;
    }

    /** The items drawn within the lanes, as the panel draws them (at an
        interface scale of `scale`: into a picture that many times larger). */
    juce::Image paintWith (bool pictures)
    {
        items->setPicturesEnabled (pictures);
        return paint (800 * scale, 240 * scale, [this] (juce::Graphics& g)
        {
            if (scale != 1)
                g.addTransform (juce::AffineTransform::scale ((float) scale));
            g.reduceClipRegion (scene.lanesArea);
            for (int i = 0; i < (int) scene.items.size(); ++i)
                items->drawAudioItem (g, scene, scene.items[(size_t) i], i);
        });
    }

    /** Scrolls the view by whole pixels. */
    void scrollBy (int px) { scene.scrollBeats += px / scene.pixelsPerBeat; }

    juce::File file;
    int scale = 1;
};

struct LookCase
{
    const char* name;
    std::function<void (PictureBench&)> setUp;
};

class ItemPictureLook : public ::testing::TestWithParam<LookCase>
{
};
} // namespace

TEST_P (ItemPictureLook, IsWhatDrawingTheItemShowsBeforeAndAfterScrolling)
{
    PictureBench bench;
    GetParam().setUp (bench);
    bench.waitForPeaks();
    bench.items->getPictures().clear();

    for (const auto step : { 0, 37, -37, 300, -300 })
    {
        bench.scrollBy (step);
        const auto direct = bench.paintWith (false);
        const auto pictured = bench.paintWith (true);
        expectAlike (direct, pictured, "after scrolling " + juce::String (step) + " px");
    }
    EXPECT_GT (bench.items->getPictures().tilesMade(), 0);

    // Scrolled back to where it was: every tile is one kept before.
    const auto made = bench.items->getPictures().tilesMade();
    bench.paintWith (true);
    EXPECT_EQ (bench.items->getPictures().tilesMade(), made);
}

// At an interface scale of 2 the pictures are kept in the window's own
// pixels: twice as fine, and still what drawing the item directly shows.
TEST_P (ItemPictureLook, AtAnInterfaceScaleOf2IsWhatDrawingTheItemShows)
{
    PictureBench bench;
    bench.scale = 2;
    GetParam().setUp (bench);
    bench.waitForPeaks();
    bench.items->getPictures().clear();

    for (const auto step : { 0, 37, -300 })
    {
        bench.scrollBy (step);
        const auto direct = bench.paintWith (false);
        const auto pictured = bench.paintWith (true);
        // Sample lines stroked through a scale are cut where a tile ends:
        // a few pixels at a seam join a little differently (at 1 they are
        // filled straight into the tile's pixels, exactly).
        expectAlike (direct, pictured, "at 2, after scrolling " + juce::String (step) + " px", 4);
    }
    const auto made = bench.items->getPictures().tilesMade();
    EXPECT_GT (made, 0) << "kept at 2, not drawn directly";
    bench.paintWith (true);
    EXPECT_EQ (bench.items->getPictures().tilesMade(), made) << "the tiles kept at 2 serve the next paint";
}

INSTANTIATE_TEST_SUITE_P (
    Items, ItemPictureLook,
    ::testing::Values (
        LookCase { "FadesOfEveryShape", [] (PictureBench&) {} },
        LookCase { "Selected", [] (PictureBench& b) { b.scene.selectedItems = { 0, 2 }; } },
        LookCase { "Muted", [] (PictureBench& b) { b.scene.items[1].muted = true; } },
        LookCase { "OnAnInaudibleLane", [] (PictureBench& b) { b.scene.inaudibleLanes = { 2 }; } },
        LookCase { "LoopedAndReversed", [] (PictureBench& b)
        {
            b.scene.items[0].loop = true;
            b.scene.items[0].length = 9.0;
            b.scene.items[2].reverse = true;
        } },
        LookCase { "SharingItsFile", [] (PictureBench& b) { b.scene.copyCounts = { 2, 1, 2 }; } },
        LookCase { "LouderAndOneChannel", [] (PictureBench& b)
        {
            b.scene.items[0].waveVolume = 9.0f;
            b.scene.items[1].edgeVolume = -6.0f;
            b.scene.items[2].channelMode = 3;
        } },
        LookCase { "BeginningLeftOfTheView", [] (PictureBench& b) { b.scene.scrollBeats = 2.0; } },
        LookCase { "CloseEnoughToDrawSamples", [] (PictureBench& b)
        {
            b.scene.pixelsPerBeat = 2400.0; // 40 samples a pixel: items thousands of pixels wide
            b.scene.scrollBeats = 1.3;
        } }),
    [] (const auto& info) { return std::string (info.param.name); });

namespace
{
struct ChangeCase
{
    const char* name;
    std::function<void (PictureBench&)> change;
};

class ItemPictureChange : public ::testing::TestWithParam<ChangeCase>
{
};
} // namespace

TEST_P (ItemPictureChange, IsNeverHiddenBehindAKeptPicture)
{
    PictureBench bench;
    bench.paintWith (true); // every item pictured as it was

    GetParam().change (bench);
    bench.waitForPeaks();
    const auto pictured = bench.paintWith (true);
    const auto direct = bench.paintWith (false);
    expectAlike (direct, pictured, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P (
    Items, ItemPictureChange,
    ::testing::Values (
        ChangeCase { "FadeLength", [] (PictureBench& b) { b.scene.items[0].fadeIn = 1.2; } },
        ChangeCase { "FadeShape", [] (PictureBench& b) { b.scene.items[0].fadeOutType = 4; } },
        ChangeCase { "CrossfadeFromTheScene", [] (PictureBench& b)
        { b.scene.fades = { { 0.4, 0.7 }, { 1.5, 0.7 }, { 0.4, 0.1 } }; } },
        ChangeCase { "Selection", [] (PictureBench& b) { b.scene.selectedItems = { 1 }; } },
        ChangeCase { "LaneColour", [] (PictureBench& b) { b.scene.laneColours[0] = laneGreen; } },
        ChangeCase { "Mute", [] (PictureBench& b) { b.scene.items[2].muted = true; } },
        ChangeCase { "LaneSilenced", [] (PictureBench& b) { b.scene.inaudibleLanes = { 0 }; } },
        ChangeCase { "ItemGain", [] (PictureBench& b) { b.scene.items[0].edgeVolume = -12.0f; } },
        ChangeCase { "WaveformGain", [] (PictureBench& b) { b.scene.items[1].waveVolume = 6.0f; } },
        ChangeCase { "SourceOffset", [] (PictureBench& b) { b.scene.items[0].offset = 1.1; } },
        ChangeCase { "Length", [] (PictureBench& b) { b.scene.items[0].length = 2.0; } },
        ChangeCase { "Speed", [] (PictureBench& b) { b.scene.items[0].speed = 1.5; } },
        ChangeCase { "EnvelopePointMoved", [] (PictureBench& b) { b.scene.items[1].envelopes[0].points[1].value = 0.3f; } },
        ChangeCase { "EnvelopeHidden", [] (PictureBench& b) { b.scene.items[1].envelopes[0].visible = false; } },
        ChangeCase { "WaveColour", [] (PictureBench& b) { b.scene.waveColourMode = 2; } },
        ChangeCase { "HoverOnAFadeHandle", [] (PictureBench& b)
        {
            b.scene.hoverItem = 0;
            b.scene.hoverZone = tracks::ItemScene::fadeInHandleZone;
        } },
        ChangeCase { "HoverOnAnEnvelopePoint", [] (PictureBench& b) { b.scene.hoverEnvelope = { 1, 0, 1 }; } },
        ChangeCase { "Zoom", [] (PictureBench& b) { b.scene.pixelsPerBeat = 55.0; } },
        ChangeCase { "ScrolledByAFraction", [] (PictureBench& b) { b.scene.scrollBeats += 0.3 / 40.0; } },
        ChangeCase { "LaneHeight", [] (PictureBench& b) { b.scene.laneHeights[1] = 90; } },
        ChangeCase { "Tempo", [] (PictureBench& b) { b.scene.bpm = 100.0; } },
        ChangeCase { "SharedFile", [] (PictureBench& b) { b.scene.copyCounts = { 2, 2, 1 }; } },
        ChangeCase { "MissingFile", [] (PictureBench& b) { b.scene.missingFiles = { b.file.getFullPathName() }; } },
        ChangeCase { "AnotherFile", [] (PictureBench& b)
        {
            const auto other = b.folder.getChildFile ("square.wav");
            juce::AudioBuffer<float> square (1, 48000 * 4);
            for (int i = 0; i < square.getNumSamples(); ++i)
                square.setSample (0, i, (i / 2400) % 2 == 0 ? 0.8f : -0.3f);
            writeWav (other, square, 48000.0);
            b.scene.items[0].file = other.getFullPathName();
            b.paintWith (false);
        } }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (ItemPictures, MakesOnlyTheTilesInViewAndReusesThem)
{
    tracks::ItemPictures pictures ({ 100, 1 << 20 });
    juce::Image image (juce::Image::ARGB, 400, 50, true);
    int rendered = 0;
    const auto render = [&] (juce::Graphics& g, juce::Rectangle<int> tile)
    {
        ++rendered;
        EXPECT_EQ (g.getClipBounds(), tile);
        g.setColour (juce::Colours::red);
        g.fillRect (tile);
    };

    // A picture 1,000 px wide from x = -480 of which 150 px are in view:
    // the tiles from -80, 20 and 120, the last drawn whole.
    juce::Graphics g (image);
    pictures.draw (g, "a", { -480, 10, 1000, 20 }, { 0, 0, 150, 50 }, {}, render);
    EXPECT_EQ (rendered, 3);
    EXPECT_EQ (image.getPixelAt (0, 15), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (219, 15), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (220, 15).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (100, 5).getAlpha(), 0);

    pictures.draw (g, "a", { -480, 10, 1000, 20 }, { 0, 0, 150, 50 }, {}, render);
    EXPECT_EQ (rendered, 3);
    pictures.draw (g, "b", { -480, 10, 1000, 20 }, { 0, 0, 150, 50 }, {}, render);
    EXPECT_EQ (rendered, 6);
}

TEST (ItemPictures, StaysWithinItsMemoryAndMakesAgainWhatItLetGo)
{
    // Tiles of 100 x 20 px are 8,000 bytes: room for five.
    tracks::ItemPictures pictures ({ 100, 40000 });
    juce::Image image (juce::Image::ARGB, 100, 20, true);
    juce::Graphics g (image);
    int rendered = 0;
    const auto render = [&] (juce::Graphics&, juce::Rectangle<int>) { ++rendered; };

    for (int n = 0; n < 12; ++n)
    {
        pictures.draw (g, std::to_string (n), { 0, 0, 100, 20 }, { 0, 0, 100, 20 }, {}, render);
        EXPECT_LE (pictures.bytesKept(), 40000);
    }
    EXPECT_EQ (pictures.tilesKept(), 5);

    pictures.draw (g, "11", { 0, 0, 100, 20 }, { 0, 0, 100, 20 }, {}, render); // kept
    EXPECT_EQ (rendered, 12);
    pictures.draw (g, "0", { 0, 0, 100, 20 }, { 0, 0, 100, 20 }, {}, render); // let go long ago
    EXPECT_EQ (rendered, 13);
}

TEST (ItemPictures, CopiesAnOpaqueCoreWithoutItsAlphaAndKeepsTheEdgesBlended)
{
    tracks::ItemPictures pictures ({ 512, 1 << 20 });
    const auto render = [] (juce::Graphics& g, juce::Rectangle<int>)
    {
        g.setColour (juce::Colours::white);
        g.fillRoundedRectangle ({ 10.0f, 10.0f, 80.0f, 30.0f }, 8.0f);
    };

    juce::Image image (juce::Image::ARGB, 100, 50, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::blue);
        pictures.draw (g, "a", { 0, 0, 100, 50 }, { 0, 0, 100, 50 }, { 20, 20, 60, 10 }, render);
        pictures.draw (g, "a", { 0, 0, 100, 50 }, { 0, 0, 100, 50 }, { 20, 20, 60, 10 }, render);
    }
    EXPECT_EQ (image.getPixelAt (50, 25), juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colours::blue);  // outside the shape: what was there
    EXPECT_EQ (image.getPixelAt (11, 11), juce::Colours::blue); // a rounded corner
    EXPECT_GT (pictures.bytesKept(), 100 * 50 * 4); // the core's copy is kept too

    // A core that is not opaque after all is not copied without its alpha.
    tracks::ItemPictures others ({ 512, 1 << 20 });
    juce::Image second (juce::Image::ARGB, 100, 50, true);
    {
        juce::Graphics g (second);
        g.fillAll (juce::Colours::blue);
        others.draw (g, "a", { 0, 0, 100, 50 }, { 0, 0, 100, 50 }, { 0, 0, 100, 50 }, render);
        others.draw (g, "a", { 0, 0, 100, 50 }, { 0, 0, 100, 50 }, { 0, 0, 100, 50 }, render);
    }
    EXPECT_EQ (second.getPixelAt (5, 5), juce::Colours::blue);
    EXPECT_EQ (others.bytesKept(), 100 * 50 * 4);
}

namespace
{
/** The largest difference in any channel, alpha included, over two pictures. */
int largestDifference (const juce::Image& a, const juce::Image& b)
{
    int most = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            most = juce::jmax (most, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                               std::abs (p.getBlue() - q.getBlue()));
            most = juce::jmax (most, std::abs (p.getAlpha() - q.getAlpha()));
        }
    return most;
}

struct BlockCase
{
    const char* name;
    juce::Rectangle<float> block;
    juce::Colour colour;
    bool selected;
    juce::Rectangle<int> tile; // the picture's tile, in the block's coordinates
};

class ItemBlockInAPicture : public ::testing::TestWithParam<BlockCase>
{
};
} // namespace

TEST_P (ItemBlockInAPicture, IsTheRenderersBlockPixelForPixel)
{
    const auto& c = GetParam();
    const auto draw = [&] (bool intoPixels)
    {
        juce::Image tile (juce::Image::ARGB, c.tile.getWidth(), c.tile.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (tile);
        g.setOrigin (-c.tile.getPosition());
        const tracks::WaveformPainter::PixelTarget target { tile, -c.tile.getPosition() };
        if (intoPixels)
            tracks::ItemPainter::fillBlock (g, &target, c.block, c.colour, c.selected);
        else
            Theme::fillColouredBlock (g, c.block, 5.0f, c.colour, c.selected);
        return tile;
    };
    // The renderer itself draws a block's rounded corners a few levels
    // differently a whole number of pixels away (its arcs' arithmetic), and
    // the pieces are drawn elsewhere and placed to a 64th of a pixel: a few
    // corner pixels differ, by a little; any misplaced row or column would
    // differ all along.
    const auto renderer = draw (false), copied = draw (true);
    int differing = 0;
    juce::String where;
    for (int y = 0; y < renderer.getHeight(); ++y)
        for (int x = 0; x < renderer.getWidth(); ++x)
        {
            const auto p = renderer.getPixelAt (x, y), q = copied.getPixelAt (x, y);
            if (std::abs (p.getAlpha() - q.getAlpha()) > 3 || std::abs (p.getRed() - q.getRed()) > 3
                || std::abs (p.getGreen() - q.getGreen()) > 3 || std::abs (p.getBlue() - q.getBlue()) > 3)
            {
                ++differing;
                if (where.length() < 300)
                    where << x << "," << y << " ";
            }
        }
    const auto most = largestDifference (renderer, copied);
    EXPECT_LE (most, 32) << where;
    EXPECT_LE (differing, 16) << where;
    RecordProperty ("largestDifference", most);
    RecordProperty ("pixelsOver3Levels", differing);

    // Something of the block lies in the tile (the comparison means something).
    int covered = 0;
    for (int y = 0; y < renderer.getHeight(); ++y)
        for (int x = 0; x < renderer.getWidth(); ++x)
            covered += renderer.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    EXPECT_GT (covered, renderer.getWidth() * renderer.getHeight() / 4);
}

INSTANTIATE_TEST_SUITE_P (
    Items, ItemBlockInAPicture,
    ::testing::Values (
        BlockCase { "WholePixels", { 10.0f, 4.0f, 200.0f, 50.0f }, laneBlue, false, { 0, 0, 230, 60 } },
        BlockCase { "AQuarterIn", { 10.25f, 4.0f, 200.0f, 50.0f }, laneBlue, false, { 0, 0, 230, 60 } },
        BlockCase { "HalfAndFractionalHeight", { 10.5f, 4.4f, 333.3f, 53.4f }, laneGreen, false, { 0, 0, 360, 62 } },
        BlockCase { "SevenEighthsIn", { 10.875f, 3.6f, 120.6f, 20.2f }, laneGreen, false, { 0, 0, 140, 30 } },
        BlockCase { "Selected", { 10.25f, 4.0f, 200.0f, 50.0f }, laneBlue, true, { 0, 0, 230, 60 } },
        BlockCase { "SelectedOnFractions", { 7.625f, 2.3f, 90.1f, 33.7f }, juce::Colour (0xffd04030), true, { 0, 0, 110, 40 } },
        BlockCase { "JustWideEnough", { 10.5f, 4.0f, 27.0f, 40.0f }, laneBlue, false, { 0, 0, 50, 50 } },
        BlockCase { "TooNarrowToCopy", { 10.5f, 4.0f, 18.0f, 40.0f }, laneBlue, true, { 0, 0, 40, 50 } },
        BlockCase { "ShallowWithoutHighlight", { 10.5f, 4.5f, 200.0f, 7.5f }, laneGreen, false, { 0, 0, 230, 16 } },
        BlockCase { "TileStartingInTheMiddle", { -300.4f, 4.0f, 600.0f, 50.0f }, laneBlue, false, { 0, 0, 512, 60 } },
        BlockCase { "TileEndingInTheMiddle", { 100.3f, 4.0f, 900.0f, 50.0f }, laneGreen, true, { 0, 0, 512, 60 } },
        BlockCase { "TileWithinTheMiddle", { -300.6f, 4.2f, 1200.0f, 50.0f }, laneBlue, false, { 0, 0, 512, 60 } },
        BlockCase { "TileAwayFromTheOrigin", { 1030.7f, 104.3f, 700.0f, 50.0f }, laneBlue, true, { 1024, 100, 512, 60 } }),
    [] (const auto& info) { return std::string (info.param.name); });

namespace
{
/** Five lanes of items on two files, most of what an item's look depends
    on varied, some running off the view, at a zoom. */
struct ProjectCase
{
    const char* name;
    double pixelsPerBeat, scrollBeats;
    int scale = 1;
};

class ItemPicturesMadeAhead : public ::testing::TestWithParam<ProjectCase>
{
};
} // namespace

TEST_P (ItemPicturesMadeAhead, AreThoseMadeOneByOnePixelForPixel)
{
    PictureBench bench;
    const auto square = bench.folder.getChildFile ("square.wav");
    {
        juce::AudioBuffer<float> samples (1, 48000 * 3);
        for (int i = 0; i < samples.getNumSamples(); ++i)
            samples.setSample (0, i, (i / 2400) % 2 == 0 ? 0.8f : -0.3f);
        writeWav (square, samples, 48000.0);
    }

    auto& s = bench.scene;
    s.lanesArea = { 60, 0, 1400, 400 };
    s.laneHeights = { 54, 54, 70, 54, 40 };
    s.laneColours = { laneBlue, laneGreen, laneBlue, juce::Colour (0xffd04030), laneGreen };
    s.inaudibleLanes = { 4 };
    s.items.clear();
    for (int lane = 0; lane < 5; ++lane)
        for (int k = 0; k < 6; ++k)
        {
            auto item = bench.itemAt (lane, -1.0 + k * 2.7 + lane * 0.4, 3.0);
            if ((lane + k) % 3 == 1)
                item.file = square.getFullPathName();
            item.fadeIn = 0.1 * (k % 4);
            item.fadeOut = 0.15 * ((k + lane) % 3);
            item.fadeInType = k % 5;
            item.fadeOutType = (k + 2) % 5;
            item.muted = lane == 1 && k == 2;
            item.reverse = k == 3;
            item.loop = k == 4;
            item.length = k == 4 ? 8.0 : 3.0;
            item.channelMode = lane == 3 ? 3 : 0;
            item.waveVolume = (float) (k - 2);
            if (k % 2 == 0)
                item.envelopes = { PictureBench::envelope() };
            s.items.push_back (item);
        }
    s.fades.clear();
    s.copyCounts.assign (s.items.size(), 1);
    s.copyCounts[4] = s.copyCounts[7] = 2;
    s.selectedItems = { 3, 11 };
    s.pixelsPerBeat = GetParam().pixelsPerBeat;
    s.scrollBeats = GetParam().scrollBeats;

    const int k = GetParam().scale;
    const auto frame = [&] (tracks::ItemPainter& painter, bool ahead)
    {
        return bench.paint (1500 * k, 400 * k, [&] (juce::Graphics& g)
        {
            if (k != 1)
                g.addTransform (juce::AffineTransform::scale ((float) k));
            g.reduceClipRegion (s.lanesArea);
            if (ahead)
                painter.preparePictures (g, s);
            for (int i = 0; i < (int) s.items.size(); ++i)
                painter.drawAudioItem (g, s, s.items[(size_t) i], i);
        });
    };
    bench.items->setPicturesEnabled (true);
    bench.items->setMakesAhead (false);
    frame (*bench.items, false);
    ASSERT_TRUE (bench.waitForPeaks());
    bench.items->getPictures().clear();

    const auto madeBefore = bench.items->getPictures().tilesMade();
    const auto oneByOne = frame (*bench.items, false);
    tracks::ItemPainter ahead (*bench.waves);
    const auto madeAhead = frame (ahead, true);
    // Made ahead by the first item lacking a tile, without being asked.
    tracks::ItemPainter byItself (*bench.waves);
    const auto madeByItself = frame (byItself, false);
    EXPECT_EQ (largestDifference (oneByOne, madeByItself), 0);
    EXPECT_EQ (byItself.getPictures().tilesMade(), ahead.getPictures().tilesMade());

    EXPECT_EQ (largestDifference (oneByOne, madeAhead), 0);
    EXPECT_EQ (ahead.getPictures().tilesMade(), bench.items->getPictures().tilesMade() - madeBefore);
    EXPECT_GT (ahead.getPictures().tilesMade(), ahead.getPictures().getLimits().workers);

    // Made ahead, every tile the paint wanted was there.
    const auto made = ahead.getPictures().tilesMade();
    juce::Image image (juce::Image::ARGB, 1500 * k, 400 * k, true);
    juce::Graphics g (image);
    if (k != 1)
        g.addTransform (juce::AffineTransform::scale ((float) k));
    g.reduceClipRegion (s.lanesArea);
    for (int i = 0; i < (int) s.items.size(); ++i)
        ahead.drawAudioItem (g, s, s.items[(size_t) i], i);
    EXPECT_EQ (ahead.getPictures().tilesMade(), made);
}

INSTANTIATE_TEST_SUITE_P (
    Items, ItemPicturesMadeAhead,
    ::testing::Values (ProjectCase { "FromThumbnails", 40.0, 0.0 }, ProjectCase { "OnFractionsOfAPixel", 41.37, 0.013 },
                       ProjectCase { "FromSamples", 400.0, 1.1 }, ProjectCase { "CloseEnoughForSampleLines", 12000.0, 2.05 },
                       ProjectCase { "FromThumbnailsAt2", 40.0, 0.0, 2 }, ProjectCase { "OnFractionsOfAPixelAt2", 41.37, 0.013, 2 }),
    [] (const auto& info) { return std::string (info.param.name); });
