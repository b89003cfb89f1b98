/*
 * Checks the drawn instrument figures at three levels: the paths of one icon, the pixels
 * drawPlayer leaves for a given box and state, and the whole sheet against a stored picture. Icons
 * come in unit coordinates and drawPlayer takes them as already placed, so a test scales an icon
 * itself before drawing it. Drawing goes to images in memory, judged by pixel counts and
 * brightness sums with margins. The stored picture is only read, so a deliberate change to the
 * figures needs it replaced separately.
 */
#include "ui/plugins/orchestra/OrchestraFigures.h"

#include <gtest/gtest.h>

namespace
{
// Counts the pixels whose largest red, green or blue difference is above the threshold; alpha is
// ignored. With threshold 24, differences of 0, 20 and 24 don't count, while 0, 20 and 25 count
// once. The loops follow the size of a, so the caller checks first that both images have equal
// bounds.
int pixelsApart (const juce::Image& a, const juce::Image& b, int threshold)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            n += std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                             std::abs (p.getBlue() - q.getBlue()) }) > threshold ? 1 : 0;
        }
    return n;
}
} // namespace

TEST (OrchestraFigures, EveryTypeStandsInItsUnitBoxAndOthersAreEmpty)
{
    for (int type = 0; type < OrchestraFigures::numTypes; ++type)
    {
        const auto icon = OrchestraFigures::makeInstrumentIcon (type);
        EXPECT_FALSE (icon.outline.isEmpty()) << type;
        const auto box = icon.getBox();
        // y grows downwards: a figure stands on y = 0 and reaches up to about -1, with 0.12 to
        // spare at either end.
        EXPECT_LT (box.getBottom(), 0.12f) << type;
        EXPECT_GT (box.getY(), -1.12f) << type;
        EXPECT_GT (box.getHeight(), 0.03f) << type;
        EXPECT_LT (std::abs (box.getCentreX()), 0.4f) << type;
    }

    // Just below the first type, just past the last figure, and far beyond.
    for (int type : { -1, 17, 99 })
    {
        const auto icon = OrchestraFigures::makeInstrumentIcon (type);
        EXPECT_TRUE (icon.depth.isEmpty() && icon.body.isEmpty() && icon.outline.isEmpty() && icon.detail.isEmpty()
                     && icon.highlight.isEmpty()) << type;
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (image);
        // Drawing an empty icon must leave the cleared image transparent, even in the strongest
        // state.
        OrchestraFigures::drawPlayer (g, icon, { 0, 0, 40, 40 }, 2);
        EXPECT_EQ (image.getPixelAt (20, 20).getAlpha(), 0);
    }

    // The violins' body is mirrored about its centre line.
    const auto violin = OrchestraFigures::makeInstrumentIcon (OrchestraFigures::violin).body.getBounds();
    EXPECT_NEAR (violin.getCentreX(), 0.0f, 1e-3f);
    EXPECT_NEAR (violin.getY(), -1.005f, 0.01f);
}

TEST (OrchestraFigures, LineWidthsFollowTheBoxBetweenTheirLimits)
{
    // Below 54 px and above 126 px the widths stop changing; in between they
    // grow with the box. Measured on a lone outline line, across it.
    const auto thickness = [] (float boxHeight)
    {
        // With only the outline filled in, the other paths add nothing to the measured width.
        InstrumentIcon icon;
        icon.outline.startNewSubPath (50.0f, 100.0f);
        icon.outline.lineTo (350.0f, 100.0f);
        juce::Image image (juce::Image::ARGB, 400, 200, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        // The line is already in pixels and stays the same. Only the box height changes, centred
        // on the line: 54 gives a box from y = 73 to 127.
        OrchestraFigures::drawPlayer (g, icon, { 50.0f, 100.0f - boxHeight / 2, 300.0f, boxHeight }, 2);
        // Counts lit rows in column 200, midway between the line's ends. Red up to 3 is taken as
        // black, which leaves out the faintest anti-aliased edge.
        int n = 0;
        for (int y = 0; y < 200; ++y)
            n += image.getPixelAt (200, y).getRed() > 3 ? 1 : 0;
        return n;
    };
    EXPECT_EQ (thickness (30.0f), thickness (54.0f));
    EXPECT_EQ (thickness (126.0f), thickness (250.0f));
    EXPECT_GT (thickness (126.0f), thickness (54.0f) + 2);
    EXPECT_GT (thickness (90.0f), thickness (54.0f));

    // The states differ in strength: selected brighter than hovered, hovered than others.
    auto icon = OrchestraFigures::makeInstrumentIcon (OrchestraFigures::cello);
    // Makes the unit figure about 180 px tall with its foot at y = 190, so it fits the 200 px
    // image.
    icon.applyTransform (juce::AffineTransform::scale (180.0f).translated (100.0f, 190.0f));
    // Indexed by state: 0 for the others, 1 hovered, 2 selected. The black ground adds nothing, so
    // each sum is the light of the figure alone.
    double sums[3] {};
    for (int state = 0; state < 3; ++state)
    {
        juce::Image image (juce::Image::ARGB, 200, 200, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        OrchestraFigures::drawPlayer (g, icon, icon.getBox(), state);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                sums[state] += image.getPixelAt (x, y).getBrightness();
    }
    EXPECT_GT (sums[2], sums[1] * 1.2);
    EXPECT_GT (sums[1], sums[0] * 1.2);
}

TEST (OrchestraFigures, TheSheetMatchesItsStoredPicture)
{
    const auto sheet = OrchestraFigures::makeSheet();
    ASSERT_EQ (sheet.getWidth(), 1800);
    ASSERT_EQ (sheet.getHeight(), 900);
    const auto snapshots = juce::File (TOLVA_SNAPSHOT_DIR);
    snapshots.createDirectory();
    ASSERT_TRUE (OrchestraFigures::saveSheetPng (snapshots.getChildFile ("orchestra-sheet.png")));

    const auto file = juce::File::createTempFile ("orchestra-sheet.png");
    ASSERT_TRUE (OrchestraFigures::saveSheetPng (file));
    const auto written = juce::ImageFileFormat::loadFrom (file);
    // Removed before the assertion, so that a failure leaves no temporary file behind.
    file.deleteFile();
    ASSERT_EQ (written.getBounds(), sheet.getBounds());
    // A file that can't be created must be reported as false.
    EXPECT_FALSE (OrchestraFigures::saveSheetPng (juce::File ("/nonexistent-folder/sheet.png")));

    const auto reference = juce::ImageFileFormat::loadFrom (juce::File (TOLVA_ORCHESTRA_SHEET));
    ASSERT_TRUE (reference.isValid()) << TOLVA_ORCHESTRA_SHEET;
    ASSERT_EQ (reference.getBounds(), sheet.getBounds());

    // Anti-aliasing may differ by a step or two between renderers: count only
    // pixels that moved by more than 24 in a channel.
    EXPECT_LT (pixelsApart (sheet, reference, 24), sheet.getWidth() * sheet.getHeight() / 500) << "pixels far from the stored picture";

    // Three rows of figures (six, six, five), each cell lit above the background.
    const auto background = juce::Colour (0xff060607).getBrightness();
    for (int i = 0; i < 18; ++i)
    {
        double sum = 0.0;
        // Cells are 300 px square, six to a row: figure 13 starts at x = 300, y = 600.
        const auto cx = (i % 6) * 300, cy = (i / 6) * 300;
        // Every second pixel each way gives 22500 samples a cell. The background's brightness is
        // 7/255, which would add up to about 618 in an empty cell, so it is subtracted from each
        // sample.
        for (int y = cy; y < cy + 300; y += 2)
            for (int x = cx; x < cx + 300; x += 2)
                sum += reference.getPixelAt (x, y).getBrightness() - background;
        if (i < 17)
            EXPECT_GT (sum, 100.0) << "figure " << i;
        else
            EXPECT_LT (sum, 5.0) << "the empty cell";
    }
}
