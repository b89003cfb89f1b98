// Waveforms measured in the pixels they draw: the outline's shape, the peak
// height at a known sample from the samples and from the thumbnail, and the
// files a thousand-file project keeps open while it is drawn and scrolled.

#include "ItemsTesting.h"

#include <gtest/gtest.h>

using namespace itemtest;

namespace
{
const juce::Colour laneRed (0xff803030);

/** A mono file: the first half 0.5 throughout, the second half 0 and -0.5 in turn. */
juce::AudioBuffer<float> halves (int length)
{
    juce::AudioBuffer<float> b (1, length);
    for (int i = 0; i < length; ++i)
        b.setSample (0, i, i < length / 2 ? 0.5f : (i % 2 == 0 ? 0.0f : -0.5f));
    return b;
}

/** A mono file of the bench's own at 48 kHz, 0.5 throughout. */
juce::File steadyFile (const Bench& bench, const char* name, int seconds)
{
    const auto file = bench.folder.getChildFile (name);
    juce::AudioBuffer<float> loud (1, 48000 * seconds);
    for (int i = 0; i < loud.getNumSamples(); ++i)
        loud.setSample (0, i, 0.5f);
    writeWav (file, loud, 48000.0);
    return file;
}

SessionRecords::AudioItem itemOf (const juce::File& file, double length)
{
    SessionRecords::AudioItem item;
    item.file = file.getFullPathName();
    item.length = length;
    return item;
}
} // namespace

TEST (SoftClipPeak, KeepsPeaksUpToThreeQuartersAndBendsLargerOnesBelowOne)
{
    EXPECT_FLOAT_EQ (tracks::softClipPeak (0.5f), 0.5f);
    EXPECT_FLOAT_EQ (tracks::softClipPeak (-0.75f), -0.75f);
    EXPECT_LT (tracks::softClipPeak (2.0f), 1.0f);
    EXPECT_GT (tracks::softClipPeak (2.0f), 0.99f);
    EXPECT_GT (tracks::softClipPeak (-2.0f), -1.0f);
    EXPECT_LT (tracks::softClipPeak (-2.0f), -0.99f);
    EXPECT_LT (tracks::softClipPeak (0.8f), tracks::softClipPeak (0.9f)); // still rising
}

TEST (WaveformOutline, ASilentPeakIsAThinSliverAndPositiveValuesGoUp)
{
    juce::Image image (juce::Image::ARGB, 10, 40, true);
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        tracks::fillWaveformOutline (g, { { 0.0f, 0.0f } }, 4.0f, 20.0f, 10.0f, 1.0f);
    }
    // One column wide, 0.9 px high at the centre line: one partly covered pixel.
    int inked = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 10; ++x)
            if (image.getPixelAt (x, y).getAlpha() > 8)
            {
                ++inked;
                EXPECT_EQ (x, 4);
                EXPECT_EQ (y, 20);
                EXPECT_NEAR (image.getPixelAt (x, y).getAlpha(), 0.9 * 255, 12);
            }
    EXPECT_EQ (inked, 1);

    juce::Image up (juce::Image::ARGB, 10, 40, true);
    {
        juce::Graphics g (up);
        g.setColour (juce::Colours::white);
        tracks::fillWaveformOutline (g, { { 0.2f, 0.5f } }, 4.0f, 20.0f, 10.0f, 1.0f);
    }
    EXPECT_GT (up.getPixelAt (4, 16).getAlpha(), 200); // 15 .. 18 covered: above the centre
    EXPECT_LT (up.getPixelAt (4, 21).getAlpha(), 8);
}

namespace
{
struct OutlineCase
{
    const char* name;
    std::vector<tracks::PeakColumn> peaks;
    double x;
    float centreY, scale, gain;
    juce::Rectangle<int> clip; // where the pixels may be written
};

/** Columns of a waveform that swings between loud and quiet at every slope. */
std::vector<tracks::PeakColumn> swinging (int n)
{
    std::vector<tracks::PeakColumn> peaks;
    for (int i = 0; i < n; ++i)
    {
        const auto v = (float) (0.8 * std::abs (std::sin (i * 0.37)) * std::exp (-0.02 * (i % 40)));
        peaks.push_back ({ -v * (float) (0.4 + 0.6 * std::abs (std::cos (i * 0.11))), v });
    }
    return peaks;
}

std::vector<tracks::PeakColumn> repeated (tracks::PeakColumn column, int n) { return std::vector<tracks::PeakColumn> ((size_t) n, column); }

class OutlineFill : public ::testing::TestWithParam<OutlineCase>
{
};
} // namespace

// The outline filled straight into pixels is the outline the path fill
// draws: pixel for pixel within a few levels where the edges cross a pixel,
// nothing outside the clip, over a dark block as in an item.
TEST_P (OutlineFill, IsThePathFillPixelForPixel)
{
    const auto& c = GetParam();
    const juce::Colour ink = juce::Colour (0xff6bac8b).withAlpha (0.9f), block (0xff20242a);
    juce::Image viaPath (juce::Image::ARGB, 120, 60, true), direct (juce::Image::ARGB, 120, 60, true);
    for (auto* image : { &viaPath, &direct })
        juce::Graphics (*image).fillAll (block);
    {
        juce::Graphics g (viaPath);
        g.reduceClipRegion (c.clip);
        g.setColour (ink);
        tracks::fillWaveformOutline (g, c.peaks, (float) c.x, c.centreY, c.scale, c.gain);
    }
    {
        const juce::Image::BitmapData pixels (direct, juce::Image::BitmapData::readWrite);
        tracks::fillWaveformOutline (pixels, c.clip, c.peaks, c.x, c.centreY, c.scale, c.gain, ink);
    }

    int inked = 0, worst = 0, off = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x)
        {
            const auto p = viaPath.getPixelAt (x, y), q = direct.getPixelAt (x, y);
            const auto d = juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                       std::abs (p.getBlue() - q.getBlue()));
            worst = juce::jmax (worst, d);
            off += d > 3 ? 1 : 0;
            inked += p != block ? 1 : 0;
            if (! c.clip.contains (x, y))
            {
                EXPECT_EQ (q, block) << x << ", " << y << " lies outside the clip";
            }
        }
    // The renderer's edge table takes a sloping edge as upright steps a
    // fraction of a pixel apart, so where an edge crosses a pixel the two
    // shares differ by a few hundredths of the ink (a few levels here, about
    // a tenth of the ink at the very worst); inside and outside they agree.
    EXPECT_GT (inked, 0);
    EXPECT_LE (worst, 14);
    EXPECT_LE (off, inked / 15 + 2) << "worst " << worst;
}

INSTANTIATE_TEST_SUITE_P (
    Columns, OutlineFill,
    ::testing::Values (
        OutlineCase { "Flat", repeated ({ 0.0f, 0.0f }, 80), 10.0, 30.0f, 20.0f, 1.0f, { 0, 0, 120, 60 } },
        OutlineCase { "FullScale", repeated ({ -1.0f, 1.0f }, 80), 10.0, 30.0f, 20.0f, 1.0f, { 0, 0, 120, 60 } },
        OutlineCase { "ClippedLoud", swinging (90), 10.0, 30.0f, 20.0f, 4.0f, { 0, 0, 120, 60 } },
        OutlineCase { "ThinnerThanAPixel", repeated ({ -0.01f, 0.015f }, 80), 10.0, 30.0f, 20.0f, 1.0f, { 0, 0, 120, 60 } },
        OutlineCase { "AtAFractionalPlace", swinging (90), 10.3, 29.6f, 20.0f, 1.0f, { 0, 0, 120, 60 } },
        OutlineCase { "SteepSwings", swinging (100), 5.0, 30.0f, 26.0f, 1.5f, { 0, 0, 120, 60 } },
        OutlineCase { "InsideAClip", swinging (100), 4.7, 30.2f, 24.0f, 1.0f, { 21, 12, 60, 30 } },
        OutlineCase { "ClipAcrossItsBody", repeated ({ -1.0f, 1.0f }, 80), 10.5, 30.0f, 20.0f, 1.0f, { 0, 20, 120, 20 } },
        OutlineCase { "OneColumn", repeated ({ 0.2f, 0.5f }, 1), 40.5, 30.0f, 20.0f, 1.0f, { 0, 0, 120, 60 } }),
    [] (const auto& info) { return std::string (info.param.name); });

namespace
{
struct Zoom
{
    const char* what;
    double pixelsPerBeat;
    double seconds;    // the file's length
    bool reverse;
    float waveDb;      // the item's wave volume
};

class PeakHeight : public ::testing::TestWithParam<Zoom>
{
};
} // namespace

// The item's content band runs from 16 to 92 (lane 100 px high): one row
// centred at 54 with a half-height of 38, so 0.5 reaches y 35 and -0.5 y 73;
// louder, the peaks bend (softClipPeak) and stay inside the row.
TEST_P (PeakHeight, IsTheSampleValueTimesTheRowsHalfHeight)
{
    const auto zoom = GetParam();
    SCOPED_TRACE (zoom.what);
    Bench bench;
    const auto file = bench.folder.getChildFile ("halves.wav");
    writeWav (file, halves ((int) (48000 * zoom.seconds)), 48000.0);

    bench.scene.laneHeights = { 100 };
    bench.scene.laneColours = { laneRed };
    bench.scene.pixelsPerBeat = zoom.pixelsPerBeat;
    auto item = itemOf (file, zoom.seconds);
    item.reverse = zoom.reverse;
    item.waveVolume = zoom.waveDb;
    bench.scene.items = { item };

    bench.paintItems (800, 120);
    ASSERT_TRUE (bench.waitForPeaks());
    const auto image = bench.paintItems (800, 120);

    const auto x2 = bench.scene.beatToX (bench.scene.timeToBeats (zoom.seconds));
    const auto highAt = (int) (x2 * (zoom.reverse ? 0.75 : 0.25)), lowAt = (int) (x2 * (zoom.reverse ? 0.25 : 0.75));
    const auto reach = 38.0 * tracks::softClipPeak (0.5f * std::pow (10.0f, zoom.waveDb / 20.0f));

    const auto high = rowsWhere (image, highAt, 16, 92, tealish);
    ASSERT_FALSE (high.empty());
    EXPECT_NEAR (high.front(), 54 - reach, 1);
    EXPECT_NEAR (high.back(), 54 - reach, 1);
    EXPECT_GE (high.front(), 16);

    const auto low = rowsWhere (image, lowAt, 16, 92, tealish);
    ASSERT_FALSE (low.empty());
    EXPECT_NEAR (low.front(), 54, 1);
    EXPECT_NEAR (low.back(), 54 + reach, 1);
    EXPECT_LT (low.back(), 92);
}

INSTANTIATE_TEST_SUITE_P (SamplesAndThumbnail, PeakHeight,
                          ::testing::Values (Zoom { "from the samples, 100 per pixel", 240.0, 1.0, false, 0.0f },
                                             Zoom { "from the thumbnail, 1500 per pixel", 16.0, 10.0, false, 0.0f },
                                             Zoom { "reversed, from the samples", 240.0, 1.0, true, 0.0f },
                                             Zoom { "reversed, from the thumbnail", 16.0, 10.0, true, 0.0f },
                                             Zoom { "12 dB louder, from the samples", 240.0, 1.0, false, 12.0f },
                                             Zoom { "12 dB louder, from the thumbnail", 16.0, 10.0, false, 12.0f }));

TEST (Waveform, AThumbnailStillBeingMadeIsDrawnAgainInFullOnceMade)
{
    // Tiles drawn from a half-made thumbnail are not kept: once it is made
    // the whole waveform shows, not only the half that was there at first.
    juce::WaitableEvent half, drawn;
    tracks::WaveformPainter::Limits limits;
    limits.afterThumbnailStep = [&] (juce::int64 done)
    {
        if (done >= 48000 * 10 && done < 48000 * 10 + 32768)
        {
            half.signal();
            drawn.wait (-1);
        }
    };
    Bench bench (limits);
    const auto file = steadyFile (bench, "long.wav", 20);

    bench.scene.laneHeights = { 100 };
    bench.scene.laneColours = { laneRed };
    bench.scene.pixelsPerBeat = 16.0; // 20 s over 640 px, 1500 samples a pixel
    bench.scene.items = { itemOf (file, 20.0) };

    bench.paintItems (800, 120); // asks for the thumbnail
    ASSERT_TRUE (half.wait (120000));
    const auto early = bench.paintItems (800, 120);
    drawn.signal();
    EXPECT_FALSE (rowsWhere (early, 100, 16, 92, tealish).empty()); // the made half shows at once
    EXPECT_TRUE (rowsWhere (early, 500, 30, 50, tealish).empty());  // the rest is not there yet

    ASSERT_TRUE (bench.waitForPeaks());
    const auto late = bench.paintItems (800, 120);
    EXPECT_FALSE (rowsWhere (late, 100, 30, 40, tealish).empty());
    EXPECT_FALSE (rowsWhere (late, 500, 30, 40, tealish).empty());
}

TEST (Waveform, ALoopsLastPartialCopyEndsWhereTheItemEnds)
{
    // A 12 s item looping a 5 s file: copies of 5, 5 and 2 s. The last two
    // begin at the file's start at one scale, so they share thumbnail tiles;
    // the short one still stops at the item's end.
    Bench bench;
    bench.items->setPicturesEnabled (false); // the waveform painter alone
    const auto file = steadyFile (bench, "five.wav", 5);

    bench.scene.laneHeights = { 100 };
    bench.scene.laneColours = { laneRed };
    bench.scene.pixelsPerBeat = 16.0; // 32 px a second: the item spans 0 .. 384 px
    auto item = itemOf (file, 12.0);
    item.loop = true;
    bench.scene.items = { item };
    bench.paintItems (600, 120);
    ASSERT_TRUE (bench.waitForPeaks());

    const auto image = bench.paintItems (600, 120);
    EXPECT_FALSE (rowsWhere (image, 350, 20, 80, tealish).empty()); // within the last copy
    EXPECT_TRUE (rowsWhere (image, 430, 0, 120, tealish).empty());  // past the item's end
}

// A project of a thousand short files drawn lane by lane and scrolled through
// at two zooms (from the samples and from the thumbnails): the open files
// never pass the readers' bound plus two (the file a thumbnail is being made
// from, and a peak file being read).
TEST (ManyFiles, DrawingAndScrollingAThousandFilesKeepsTheOpenFilesBounded)
{
    tracks::WaveformPainter::Limits limits;
    limits.readers.maxOpen = 16;
    Bench bench (limits);

    constexpr int fileCount = 1000, lanes = 100;
    bench.scene.laneHeights.assign (lanes, 40);
    bench.scene.lanesArea = { 0, 0, 1600, 4000 };
    for (int i = 0; i < fileCount; ++i)
    {
        const auto f = bench.folder.getChildFile ("clip" + juce::String (i) + ".wav");
        juce::AudioBuffer<float> b (1, 24000 + i);
        for (int s = 0; s < b.getNumSamples(); ++s)
            b.setSample (0, s, (float) std::sin (s * 0.01 * (1 + i % 7)) * 0.8f);
        writeWav (f, b, 48000.0);
        auto item = itemOf (f, 0.5);
        item.lane = i % lanes;
        item.start = (i / lanes) * 0.5; // ten files a lane, end to end
        bench.scene.items.push_back (item);
    }

    const auto base = openFiles();
    int most = 0;
    for (const auto ppb : { 400.0, 16.0 }) // 60 then 1500 samples a pixel
    {
        bench.scene.pixelsPerBeat = ppb;
        const auto total = bench.scene.timeToBeats (5.0);
        for (double scroll = 0.0; scroll <= total; scroll += total / 8.0)
        {
            bench.scene.scrollBeats = scroll;
            bench.paintItems (1600, 4000 / 4);
            most = juce::jmax (most, openFiles());
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            most = juce::jmax (most, openFiles());
        }
    }
    ASSERT_TRUE (bench.waitForPeaks());

    EXPECT_LE (most - base, limits.readers.maxOpen + 2);
    EXPECT_GE (most - base, limits.readers.maxOpen / 2); // the count sees the readers at all
    EXPECT_LE (bench.waves->getReaders().openCount(), limits.readers.maxOpen);
}
