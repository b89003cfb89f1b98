// Audio items, MIDI blocks and automation clips measured in the pixels they
// draw: where the fade line runs, where loop copies begin, where notes and
// curves sit.

#include "ItemsTesting.h"

#include "ui/timeline/Swatches.h"

#include <gtest/gtest.h>

using namespace itemtest;

namespace
{
const juce::Colour accent (0xffe8b84a);
const juce::Colour laneBlue (0xff2a3a8a);

// At 120 bpm and 16 px a beat, 32 px a second; lane 0 is 100 px high, so an
// item's rectangle runs from y 4 to 96.
SessionRecords::AudioItem silentItem (const Bench& bench, double start, double length)
{
    SessionRecords::AudioItem item;
    item.file = bench.folder.getChildFile ("nothing-here.wav").getFullPathName(); // no waveform
    item.start = start;
    item.length = length;
    return item;
}

struct FadeCase
{
    int type;
    double expectedShape; // the fade's shape half way
};

class FadeLine : public ::testing::TestWithParam<FadeCase>
{
};
} // namespace

TEST_P (FadeLine, RunsAlongTheFadesShapeUpToTheGainLine)
{
    const auto fade = GetParam();
    Bench bench;
    bench.scene.laneHeights = { 100 };
    bench.scene.laneColours = { laneBlue };
    auto item = silentItem (bench, 1.0, 4.0); // x 32 .. 160
    item.fadeIn = 1.0;                        // to x 64
    item.fadeOut = 2.0;                       // from x 96
    item.fadeInType = fade.type;
    bench.scene.items = { item };
    const auto image = bench.paintItems (300, 120);

    const auto r = bench.scene.getAudioItemBounds (item);
    const auto gy = bench.scene.meterYForDb (0.0f, r);
    const auto bottom = r.getBottom();

    // Half way through the fade-in (x 48, point 12 of 24) the line lies at the
    // shape's height; pixel column 48 is measured at its middle, a third of
    // the way to point 13.
    const auto y12 = bottom - (bottom - gy) * fade.expectedShape;
    const auto y13 = bottom - (bottom - gy) * tracks::fadeShape (13.0 / 24.0, fade.type);
    const auto expected = y12 + (y13 - y12) * 0.5 / (32.0 / 24.0);
    const auto rows = rowsWhere (image, 48, 4, 96, amberish);
    ASSERT_FALSE (rows.empty());
    EXPECT_NEAR ((rows.front() + rows.back()) / 2.0, expected, 1.5);

    // Between the fades it is the gain line itself.
    const auto flat = rowsWhere (image, 80, 4, 96, amberish);
    ASSERT_FALSE (flat.empty());
    EXPECT_NEAR ((flat.front() + flat.back()) / 2.0, gy, 1.0);

    // Above the fade-in the block is shaded; above the flat part it is not.
    const auto shaded = image.getPixelAt (48, (int) gy - 4).getBrightness();
    const auto open = image.getPixelAt (80, (int) gy - 4).getBrightness();
    EXPECT_LT (shaded, open * 0.7f);
}

INSTANTIATE_TEST_SUITE_P (Shapes, FadeLine,
                          ::testing::Values (FadeCase { 1, 0.5 }, FadeCase { 2, std::sin (juce::MathConstants<double>::pi / 4) },
                                             FadeCase { 3, 1.0 - std::cos (juce::MathConstants<double>::pi / 4) },
                                             FadeCase { 4, 0.5 }));

TEST (AudioItem, AtMinus100DecibelsTheGainLineLiesThreePixelsAboveTheBottom)
{
    Bench bench;
    bench.scene.laneHeights = { 100 };
    bench.scene.laneColours = { laneBlue };
    auto item = silentItem (bench, 1.0, 4.0);
    item.edgeVolume = -100.0f;
    bench.scene.items = { item };
    const auto image = bench.paintItems (300, 120);
    const auto rows = rowsWhere (image, 80, 4, 100, amberish);
    ASSERT_FALSE (rows.empty());
    EXPECT_NEAR ((rows.front() + rows.back()) / 2.0, 96 - 3, 1.0);
}

TEST (AudioItem, ALoopedItemFourTimesItsFileShowsThreeLoopMarks)
{
    Bench bench;
    const auto file = bench.folder.getChildFile ("second.wav");
    juce::AudioBuffer<float> quiet (1, 48000);
    quiet.clear();
    writeWav (file, quiet, 48000.0);

    bench.scene.laneHeights = { 100 };
    bench.scene.laneColours = { laneBlue };
    SessionRecords::AudioItem item;
    item.file = file.getFullPathName();
    item.length = 4.0; // x 0 .. 128, 31.5 px a copy
    item.loop = true;
    bench.scene.items = { item };
    bench.paintItems (300, 120);
    ASSERT_TRUE (bench.waitForPeaks());
    const auto image = bench.paintItems (300, 120);

    // A mark is a column that stands out from those two pixels either side of
    // it down the whole content band (16 .. 92).
    const auto differ = [] (juce::Colour a, juce::Colour b)
    { return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) > 20; };
    const auto standsOut = [&] (int x)
    {
        int rows = 0;
        for (int y = 20; y < 88; ++y)
            if (differ (image.getPixelAt (x, y), image.getPixelAt (x - 2, y))
                && differ (image.getPixelAt (x, y), image.getPixelAt (x + 2, y)))
                ++rows;
        return rows > 40;
    };

    std::vector<int> marks;
    for (int x = 8; x < 124; ++x)
        if (standsOut (x))
            marks.push_back (x);
    EXPECT_EQ (marks, (std::vector<int> { 33, 64, 96 }));
}

TEST (AudioItem, ALoopedItemWhoseOffsetLiesPastItsFilesEndDrawsNoWaveform)
{
    Bench bench;
    const auto file = bench.folder.getChildFile ("short.wav");
    juce::AudioBuffer<float> loud (1, 48000);
    for (int i = 0; i < loud.getNumSamples(); ++i)
        loud.setSample (0, i, 0.6f);
    writeWav (file, loud, 48000.0);

    bench.scene.laneHeights = { 100 };
    bench.scene.laneColours = { laneBlue };
    SessionRecords::AudioItem item;
    item.file = file.getFullPathName();
    item.length = 4.0;
    item.offset = 2.0;
    item.loop = true;
    bench.scene.items = { item };
    bench.paintItems (300, 120);
    ASSERT_TRUE (bench.waitForPeaks());
    const auto image = bench.paintItems (300, 120);
    for (int x = 10; x < 120; x += 10)
        EXPECT_TRUE (rowsWhere (image, x, 16, 92, tealish).empty()) << x;
}

TEST (AudioItem, FiveAndSixPixelsWideAreAPlainBarAndAFullBlock)
{
    Bench bench;
    bench.scene.laneHeights = { 100 };
    bench.scene.laneColours = { laneBlue };
    bench.scene.pixelsPerBeat = 2.5; // 5 px a second
    auto thin = silentItem (bench, 2.0, 1.0);       // 5 px
    auto block = silentItem (bench, 10.0, 1.2);     // 6 px
    bench.scene.items = { thin, block };
    const auto image = bench.paintItems (120, 120);

    // The bar: one flat colour from y 5 to 94, no gain line.
    const auto bar = image.getPixelAt (12, 50);
    EXPECT_TRUE (near (image.getPixelAt (12, 10), bar, 3));
    EXPECT_TRUE (near (image.getPixelAt (12, 90), bar, 3));
    EXPECT_TRUE (rowsWhere (image, 12, 4, 96, amberish).empty());
    // The block has its gain line.
    EXPECT_FALSE (rowsWhere (image, 52, 4, 96, amberish).empty());
}

TEST (MidiBlock, NotesOfOnePitchFillTheLowestOfSixRows)
{
    Bench bench;
    bench.scene.laneHeights = { 100 };
    bench.scene.laneColours = { laneBlue };
    SessionRecords::Sequence seq;
    seq.name = "Bass";
    seq.notes.resize (1);
    for (int i = 0; i < 4; ++i)
        seq.notes[0].push_back ({ 40, i * 1.0, 0.5 });
    bench.scene.sequences = { seq };
    SessionRecords::Placement p;
    p.length = 4.0; // x 1 .. 63, y 5 .. 95
    bench.scene.placements = { p };

    tracks::MidiBlockPainter blocks;
    const auto image = bench.paint (100, 120, [&] (juce::Graphics& g) { blocks.beginPaint(); blocks.drawBlock (g, bench.scene, p, 0); });

    // Note area from 21, 70 high, rows of 70 / 6: the lowest starts at 79.3.
    const auto noteColour = laneBlue.withSaturation (0.55f).withBrightness (0.85f);
    const auto rows = rowsNear (image, 6, 16, 100, noteColour, 30);
    ASSERT_FALSE (rows.empty());
    EXPECT_NEAR (rows.front(), 80, 1);
    EXPECT_NEAR (rows.back(), 90, 1);
    // Between notes (beat 0.5 .. 1) nothing of the note colour.
    EXPECT_TRUE (rowsNear (image, 14, 16, 100, noteColour, 30).empty());
}

TEST (MidiBlock, AControllerLaneWhoseLastPointLiesBeforeTheBlockIsAFlatLine)
{
    Bench bench;
    bench.scene.laneHeights = { 100 };
    bench.scene.laneColours = { laneBlue };
    SessionRecords::Sequence seq;
    seq.controllerLanes[0][7] = { { 0.0, 127 }, { 1.0, 0 } }; // 0 from beat 1 on
    bench.scene.sequences = { seq };
    SessionRecords::Placement p;
    p.offset = 2.0;
    p.length = 4.0;
    bench.scene.placements = { p };

    tracks::MidiBlockPainter blocks;
    const auto image = bench.paint (100, 120, [&] (juce::Graphics& g) { blocks.beginPaint(); blocks.drawBlock (g, bench.scene, p, 0); });
    // Value 0 lies at the bottom of the curve area, y 91 (21 + 70): a light
    // tint of the lane's colour over its dark block, split over rows 90 and 91.
    const auto block = image.getPixelAt (30, 60).getBrightness();
    for (int x : { 12, 30, 50 })
    {
        const auto rows = rowsWhere (image, x, 30, 94, [block] (juce::Colour c) { return c.getBrightness() > block + 0.1f; });
        ASSERT_FALSE (rows.empty()) << x;
        EXPECT_GE (rows.front(), 90) << x;
        EXPECT_LE (rows.back(), 91) << x;
    }
}

TEST (MidiBlock, AnOverlapBadgeThatDoesNotFitIsLeftOutWhileTheHatchingStays)
{
    const juce::Colour red (0xffe0594b);
    for (const auto overlapBeats : { 6.0, 1.0 }) // 96 px, 16 px
    {
        Bench bench;
        bench.scene.laneHeights = { 100 };
        bench.scene.laneColours = { laneBlue };
        bench.scene.sequences.resize (1);
        SessionRecords::Placement a, b;
        a.length = 8.0;
        b.start = 8.0 - overlapBeats;
        b.length = 8.0;
        bench.scene.placements = { a, b };

        tracks::MidiBlockPainter blocks;
        const auto image = bench.paint (300, 120, [&] (juce::Graphics& g)
        {
            blocks.beginPaint();
            blocks.drawBlock (g, bench.scene, a, 0);
            blocks.drawBlock (g, bench.scene, b, 1);
            blocks.drawOverlapBadges (g, bench.scene);
        });
        const auto overlap = bench.scene.getMidiBlockBounds (a).getIntersection (bench.scene.getMidiBlockBounds (b));

        // The badge box: solid red near the overlap's bottom right.
        const auto badge = image.getPixelAt ((int) overlap.getRight() - 6, (int) overlap.getBottom() - 6);
        EXPECT_EQ (near (badge, red, 10), overlapBeats > 2.0) << overlapBeats;
        // The hatching: a reddish tint somewhere in the middle of the overlap.
        int tinted = 0;
        for (int x = (int) overlap.getX() + 2; x < (int) overlap.getRight() - 2; ++x)
        {
            const auto c = image.getPixelAt (x, (int) overlap.getCentreY());
            if (c.getRed() > c.getBlue() + 10)
                ++tinted;
        }
        EXPECT_GT (tinted, 0) << overlapBeats;
    }
}

TEST (AutomationClip, ASinglePointDrawsAFlatLineAndOneDot)
{
    Bench bench;
    bench.scene.laneHeights = { 100 };
    bench.scene.laneColours = { laneBlue };
    SessionRecords::AutomationClip clip;
    clip.name = "Cutoff";
    clip.length = 8.0; // x 1 .. 127, y 4 .. 96
    clip.points = { { 2.0, 0.25 } };
    bench.scene.clips = { clip };

    tracks::AutomationClipPainter painter;
    const auto image = bench.paint (200, 120, [&] (juce::Graphics& g) { painter.drawAutomationClip (g, bench.scene, bench.scene.clips[0], 0); });

    // Curve area from 21.5 (under the name and a point's ring), 69.5 high:
    // 0.25 lies at 21.5 + 69.5 - 17.375.
    const auto area = tracks::AutomationClipPainter::curveArea ({ 1.0f, 4.0f, 126.0f, 92.0f });
    EXPECT_FLOAT_EQ (area.getY(), 21.5f);
    EXPECT_FLOAT_EQ (area.getHeight(), 69.5f);
    const auto expected = 21.5 + 69.5 - 69.5 * 0.25;
    for (int x : { 10, 60, 110 })
    {
        const auto rows = rowsWhere (image, x, 14, 96, amberish);
        ASSERT_FALSE (rows.empty()) << x;
        EXPECT_NEAR (rows.front(), expected, 1.5) << x;
    }
    // The dot at beat 2 (x 32): dark inside its ring.
    EXPECT_LT (image.getPixelAt (33, (int) expected).getBrightness(), 0.1f);
}

TEST (AutomationClip, PointsAtEitherEndStayClearOfTheNameAndInsideTheClip)
{
    for (const int height : { 100, 54, 30 })
    {
        Bench bench;
        bench.scene.laneHeights = { height };
        bench.scene.laneColours = { laneBlue };
        SessionRecords::AutomationClip clip;
        clip.length = 8.0;
        clip.points = { { 1.0, 1.0 }, { 3.0, 0.0 }, { 5.0, 1.0 } };
        bench.scene.clips = { clip };
        tracks::AutomationClipPainter painter;
        const auto image = bench.paint (200, height + 20, [&] (juce::Graphics& g) { painter.drawAutomationClip (g, bench.scene, bench.scene.clips[0], 0); },
                                        juce::Colours::black);

        // Without a name, the band the name would take holds only the clip's
        // own face and outline: no ring, no curve.
        const auto r = bench.scene.getAutomationClipBounds (bench.scene.clips[0]);
        juce::String amber;
        for (int y = (int) r.getY() + 2; y < (int) (r.getY() + tracks::AutomationClipPainter::labelHeight); ++y)
            for (int x = (int) r.getX() + 6; x < (int) r.getRight() - 6; ++x)
                if (amberish (image.getPixelAt (x, y)))
                    amber << " " << x << "," << y << ":" << image.getPixelAt (x, y).toDisplayString (false);
        EXPECT_TRUE (amber.isEmpty()) << height << amber;

        // The ring of the point at 0 ends above the clip's bottom edge.
        const auto area = tracks::AutomationClipPainter::curveArea (r);
        EXPECT_LE (area.getBottom() + tracks::AutomationClipPainter::ringReach, r.getBottom()) << height;
        EXPECT_GE (area.getY() - tracks::AutomationClipPainter::ringReach, r.getY() + tracks::AutomationClipPainter::labelHeight) << height;
    }
}

TEST (AutomationClip, AMutedClipIsDrawnAtAThirdOfItsStrength)
{
    Bench bench;
    bench.scene.laneHeights = { 100 };
    bench.scene.laneColours = { laneBlue };
    SessionRecords::AutomationClip clip;
    clip.length = 8.0;
    clip.points = { { 0.0, 0.5 } };
    bench.scene.clips = { clip };
    tracks::AutomationClipPainter painter;
    const auto draw = [&] { return bench.paint (200, 120, [&] (juce::Graphics& g) { painter.drawAutomationClip (g, bench.scene, bench.scene.clips[0], 0); }, juce::Colours::black); };

    const auto loud = draw().getPixelAt (60, 56);
    bench.scene.clips[0].muted = true;
    const auto muted = draw().getPixelAt (60, 56);
    EXPECT_NEAR (muted.getRed(), loud.getRed() * 0.35, 4);
    EXPECT_NEAR (muted.getGreen(), loud.getGreen() * 0.35, 4);
}

TEST (ColourSwatches, NineColoursMakeTwoRowsAndClicksFindTheirCell)
{
    juce::Array<juce::Colour> colours;
    for (int i = 0; i < 9; ++i)
        colours.add (juce::Colour::fromHSV ((float) i / 9.0f, 0.6f, 0.8f, 1.0f));
    tracks::ColourSwatches swatches (colours, colours[3], std::make_shared<int> (-1));
    int w = 0, h = 0;
    swatches.getIdealSize (w, h);
    EXPECT_EQ (w, 208);
    EXPECT_EQ (h, 56);
    EXPECT_EQ (swatches.swatchAt ({ 7.0f, 4.0f }), -1);
    EXPECT_EQ (swatches.swatchAt ({ 8.0f, 4.0f }), 0);
    EXPECT_EQ (swatches.swatchAt ({ 32.0f, 4.0f }), 1);
    EXPECT_EQ (swatches.swatchAt ({ 8.0f, 28.0f }), 8);
    EXPECT_EQ (swatches.swatchAt ({ 32.0f, 28.0f }), -1); // only one swatch on the second row
}

TEST (ChannelGroups, FollowTheModeTheFileCanPlay)
{
    using Rows = std::vector<std::vector<int>>;
    EXPECT_EQ (tracks::channelGroups (0, 2), (Rows { { 0 }, { 1 } }));
    EXPECT_EQ (tracks::channelGroups (1, 2), (Rows { { 1 }, { 0 } }));
    EXPECT_EQ (tracks::channelGroups (2, 2), (Rows { { 0, 1 } }));
    EXPECT_EQ (tracks::channelGroups (4, 1), (Rows { { 0 } }));
    EXPECT_EQ (tracks::channelGroups (103, 4), (Rows { { 2 } }));
    EXPECT_EQ (tracks::channelGroups (105, 4), (Rows { { 0 }, { 1 }, { 2 }, { 3 } }));
    EXPECT_EQ (tracks::channelGroups (203, 4), (Rows { { 2 }, { 3 } }));
    EXPECT_EQ (tracks::channelGroups (0, 0), (Rows { { 0 } }));
}

TEST (AudioItem, AFileSharedWithOtherItemsGetsAChainBeforeItsNameButAPieceOfVideoNever)
{
    // The label's ink ends 12 px further right when the chain comes first.
    const auto labelEnd = [] (int copies, bool video)
    {
        Bench bench;
        bench.scene.laneHeights = { 100 };
        bench.scene.laneColours = { laneBlue };
        auto item = silentItem (bench, 0.0, 6.0);
        item.video = video;
        bench.scene.items = { item };
        bench.scene.copyCounts = { copies };
        const auto image = bench.paintItems (300, 120);
        const auto label = laneBlue.withSaturation (0.35f).withBrightness (0.95f);
        int last = -1;
        for (int x = 0; x < 190; ++x)
            if (! rowsWhere (image, x, 6, 12, [&] (juce::Colour c) { return near (c, label, 60) && c.getBrightness() > 0.5f; }).empty())
                last = x;
        return last;
    };

    const auto plain = labelEnd (1, false);
    ASSERT_GT (plain, 20);
    EXPECT_NEAR (labelEnd (2, false) - plain, 12, 1);
    EXPECT_EQ (labelEnd (2, true), labelEnd (1, true));
}

namespace
{
struct Faded
{
    const char* what;
    bool missing, muted, laneAudible;
    float opacity;
};

class FadedItem : public ::testing::TestWithParam<Faded>
{
};
} // namespace

TEST_P (FadedItem, IsDrawnAtTheOpacityOfItsFirstReason)
{
    const auto c = GetParam();
    SCOPED_TRACE (c.what);
    const auto bodyAt = [] (const Faded& f)
    {
        Bench bench;
        bench.scene.laneHeights = { 100 };
        bench.scene.laneColours = { juce::Colour (0xff60a0f0) };
        auto item = silentItem (bench, 1.0, 4.0);
        item.muted = f.muted;
        bench.scene.items = { item };
        if (f.missing)
            bench.scene.missingFiles.insert (item.file);
        if (! f.laneAudible)
            bench.scene.inaudibleLanes.insert (0);
        return bench.paint (300, 120, [&] (juce::Graphics& g) { bench.items->drawAudioItem (g, bench.scene, bench.scene.items[0], 0); },
                            juce::Colours::black)
            .getPixelAt (80, 60);
    };

    const auto full = bodyAt ({ "plain", false, false, true, 1.0f });
    const auto faded = bodyAt (c);
    EXPECT_NEAR (faded.getRed(), full.getRed() * c.opacity, 3);
    EXPECT_NEAR (faded.getGreen(), full.getGreen() * c.opacity, 3);
    EXPECT_NEAR (faded.getBlue(), full.getBlue() * c.opacity, 3);
}

INSTANTIATE_TEST_SUITE_P (Reasons, FadedItem,
                          ::testing::Values (Faded { "missing", true, false, true, 0.3f },
                                             Faded { "missing and muted", true, true, true, 0.3f },
                                             Faded { "muted", false, true, true, 0.35f },
                                             Faded { "muted on a soloed-out lane", false, true, false, 0.35f },
                                             Faded { "on a soloed-out lane", false, false, false, 0.45f }));

namespace
{
struct LabelCase
{
    const char* what;
    double time;    // of the hovered point, seconds into the source
    float value;
    juce::Point<int> inBox, outOfBox;
};

class EnvelopeLabel : public ::testing::TestWithParam<LabelCase>
{
};
} // namespace

// The item runs from x 32 to 160 (y 4 .. 96); a point at source time t lies
// at x 32 (t + 1), a value v at y 92 - 74 v. The label box (about 70 px by
// 18) sits 8 px right of the point and 22 px above it, on the left when it
// would pass the item's right edge, below when it would pass its top; it is
// looked at just inside its top edge, above its text.
TEST_P (EnvelopeLabel, StaysInsideTheItem)
{
    const auto c = GetParam();
    SCOPED_TRACE (c.what);
    Bench bench;
    bench.scene.laneHeights = { 100 };
    bench.scene.laneColours = { juce::Colour (0xff60a0f0) };
    auto item = silentItem (bench, 1.0, 4.0);
    SessionRecords::Envelope env;
    env.name = "Item filter - Cutoff";
    env.points = { { c.time, c.value } };
    item.envelopes = { env };
    bench.scene.items = { item };
    bench.scene.hoverEnvelope = { 0, 0, 0 };
    const auto image = bench.paintItems (300, 120);

    const juce::Colour box (0xff1a1a1f);
    EXPECT_TRUE (near (image.getPixelAt (c.inBox.x, c.inBox.y), box, 6));
    EXPECT_FALSE (near (image.getPixelAt (c.outOfBox.x, c.outOfBox.y), box, 6));
}

INSTANTIATE_TEST_SUITE_P (Placing, EnvelopeLabel,
                          ::testing::Values (LabelCase { "room: right of and above the point", 0.5, 0.5f, { 100, 34 }, { 40, 34 } },
                                             LabelCase { "near the right edge: left of it", 3.7, 0.5f, { 120, 34 }, { 156, 34 } },
                                             LabelCase { "near the top: below it", 0.5, 1.0f, { 100, 25 }, { 100, 12 } }));
