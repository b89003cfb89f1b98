// The painting helpers, looked at in the pixels they draw: highlights that come
// and go at the sizes the theme gives, the press that turns a gradient over,
// switch rims, meter segments too thin to draw, the playhead's pulse, and the
// clip that fillGlossy must put back.

#include "tests/ui/kit/Canvas.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

#include <gtest/gtest.h>

namespace
{
using canvas::at;

// The lift compares two neighbouring rows instead of testing an absolute colour, so the button's
// own gradient nearly cancels out and what remains is the highlight line.
TEST (ThemePainting, ButtonHighlightFromSevenPixelsUpAndNeverWhilePressed)
{
    struct Case { float height; bool down; bool highlight; };
    // Heights 6 and 7 sit on either side of the threshold. The last case is tall enough for a
    // highlight, so its absence there can come from the press alone.
    const Case cases[] = { { 6.0f, false, false }, { 7.0f, false, true }, { 20.0f, false, true }, { 20.0f, true, false } };
    for (const auto& c : cases)
    {
        const auto image = canvas::paint (60, 24, [&] (juce::Graphics& g)
                                          { Theme::fillButton (g, { 0.0f, 0.0f, 60.0f, c.height }, 2.0f, false, c.down); },
                                          juce::Colours::black);
        // Row 1 carries the amber highlight; row 2 is the plain gradient.
        const auto lift = at (image, 30, 1).getRed() - at (image, 30, 2).getRed();
        // The bounds leave a gap on purpose: a lift of 6 to 10 fails whichever branch runs, while
        // a small step from the gradient is tolerated. The channel values are promoted to int
        // before the subtraction, so a pressed button, which brightens downwards, can give a
        // negative lift and still pass.
        if (c.highlight)
            EXPECT_GT (lift, 10) << "height " << c.height;
        else
            EXPECT_LT (lift, 6) << "height " << c.height << (c.down ? " down" : "");
    }
}

TEST (ThemePainting, PressedButtonIsDarkAtTheTop)
{
    for (const auto down : { false, true })
    {
        const auto image = canvas::paint (40, 30, [&] (juce::Graphics& g)
                                          { Theme::fillButton (g, { 0.0f, 0.0f, 40.0f, 30.0f }, 4.0f, false, down); });
        // Rows 3 and 26 mirror each other in a 30 px button (29 - 3 = 26), and x 20 is mid-width,
        // so neither sample touches the outline or a rounded corner.
        const auto top = at (image, 20, 3).getBrightness(), bottom = at (image, 20, 26).getBrightness();
        if (down)
            EXPECT_LT (top, bottom);
        else
            EXPECT_GT (top, bottom);
        // The outline is black all round.
        EXPECT_TRUE (canvas::near (at (image, 20, 29), juce::Colours::black, 8));
    }
}

TEST (ThemePainting, SwitchRimIsAmberOnTheSelectedTintAndTheTintBrightenedOtherwise)
{
    const auto blue = juce::Colour (0xff2050c0);
    // Paints a switched-on button in the given tint and returns the middle pixel of its top row,
    // where the rim runs clear of the 3 px corners.
    const auto rimOf = [] (juce::Colour tint)
    {
        const auto image = canvas::paint (40, 20, [&] (juce::Graphics& g)
                                          { Theme::fillToggleButton (g, { 0.0f, 0.0f, 40.0f, 20.0f }, 3.0f, true, tint); },
                                          juce::Colours::black);
        return at (image, 20, 0);
    };
    // The tint itself is 0xff2a2416, red 42 and blue 22. Its own red lead is just 20, so the
    // margin of 60 and the floor of 110 cannot be met by a rim that merely repeats the tint.
    const auto amber = rimOf (Theme::accentDark);
    EXPECT_GT (amber.getRed(), amber.getBlue() + 60);
    EXPECT_GT (amber.getRed(), 110);
    // The blue tint has red 32 and blue 192. An amber rim would put red ahead of blue and fail
    // here, while the margin of 40 leaves room for the rim to be lightened or blended.
    const auto tinted = rimOf (blue);
    EXPECT_GT (tinted.getBlue(), tinted.getRed() + 40);

    // Off is the neutral button, whatever the tint.
    const auto off = canvas::paint (40, 20, [&] (juce::Graphics& g)
                                    { Theme::fillToggleButton (g, { 0.0f, 0.0f, 40.0f, 20.0f }, 3.0f, false, blue); });
    const auto plain = canvas::paint (40, 20, [&] (juce::Graphics& g)
                                      { Theme::fillButton (g, { 0.0f, 0.0f, 40.0f, 20.0f }, 3.0f, false, false); });
    // Both images are painted the same way without a background colour, so the middle column must
    // match exactly, alpha included, from the top rim to the bottom one.
    for (int y = 0; y < 20; ++y)
        EXPECT_EQ (at (off, 20, y), at (plain, 20, y)) << "row " << y;
}

TEST (ThemePainting, SelectedBlockHasTheBrightRim)
{
    const auto colour = Theme::red;
    // Samples column 1 at mid-height, on the left side of the block, so that neither the highlight
    // along the top nor the corners affect the reading.
    const auto rimOf = [&] (bool selected)
    {
        const auto image = canvas::paint (80, 30, [&] (juce::Graphics& g)
                                          { Theme::fillColouredBlock (g, { 0.0f, 0.0f, 80.0f, 30.0f }, 3.0f, colour, selected); },
                                          juce::Colours::black);
        return at (image, 1, 15).getBrightness();
    };
    // The two limits leave 0.45 to 0.6 as a band that neither state may fall into, so the selected
    // and unselected rims have to stay clearly apart.
    EXPECT_GT (rimOf (true), 0.6f);
    EXPECT_LT (rimOf (false), 0.45f);
}

TEST (ThemePainting, BlockHighlightFromNinePixelsHighAndWideEnoughForItsCorners)
{
    // Row 1 holds the highlight, half covered by the inner rim.
    struct Case { float width, height; bool highlight; };
    // One dimension is tested at a time. The 80 px width is ample while the height goes from 8 to
    // 9, and the 20 px height is ample while the width goes from 9 to 8.
    const Case cases[] = { { 80.0f, 8.0f, false }, { 80.0f, 9.0f, true }, { 9.0f, 20.0f, true }, { 8.0f, 20.0f, false } };
    for (const auto& c : cases)
    {
        const auto image = canvas::paint (90, 30, [&] (juce::Graphics& g)
        { Theme::fillColouredBlock (g, { 0.0f, 0.0f, c.width, c.height }, 3.0f, juce::Colour (0xff5fa7d8), false); },
                                          juce::Colours::black);
        // The cast truncates, so widths 9 and 8 both sample x 4. That is the middle of the narrow
        // blocks, beyond the 3 px corner on the left.
        const auto x = (int) (c.width / 2.0f);
        const auto lift = at (image, x, 1).getBrightness() - at (image, x, 2).getBrightness();
        EXPECT_EQ (lift > 0.14f, c.highlight) << c.width << " x " << c.height << ": " << lift;
    }
}

TEST (ThemePainting, MeterSegmentsThinnerThanAQuarterPixelDrawNothing)
{
    struct Case { float top, bottom; bool draws; };
    // The first two cases are 0.2 and 0.25 px tall, and 0.25 itself must draw. The third has its
    // bottom above its top, a height of -1, and must draw nothing instead of being flipped. The
    // last is an ordinary bar, which shows that the call does paint.
    const Case cases[] = { { 100.0f, 100.2f, false }, { 100.0f, 100.25f, true }, { 100.0f, 99.0f, false }, { 20.0f, 180.0f, true } };
    for (const auto& c : cases)
    {
        const auto image = canvas::paint (10, 200, [&] (juce::Graphics& g)
        {
            // The last two arguments are the gradient's ends, the "from" colour at y 200 and the
            // "to" colour at y 0. They are independent of the segment's own top and bottom.
            Theme::fillMeterBar (g, { 0.0f, 0.0f, 10.0f, 200.0f }, c.top, c.bottom, Theme::green, Theme::red, 1.0f, false,
                                 200.0f, 0.0f);
        });
        EXPECT_EQ (canvas::inked (image) > 0, c.draws) << c.top << " to " << c.bottom;
    }
}

TEST (ThemePainting, MeterGradientSqueezedToOnePixelStillRunsFromColourToColour)
{
    // Both gradient ends at y 100: the gradient runs up from 100 to 99, so the
    // bar is the "from" colour below and the "to" colour above.
    const auto image = canvas::paint (10, 200, [] (juce::Graphics& g)
    { Theme::fillMeterBar (g, { 0.0f, 0.0f, 10.0f, 200.0f }, 50.0f, 150.0f, Theme::green, Theme::red, 1.0f, false, 100.0f, 100.0f); },
                                      juce::Colours::black);
    // x 3 is where the sheen is clear (its stop at 0.3 of the width).
    EXPECT_TRUE (canvas::near (at (image, 3, 60), Theme::red, 40)) << at (image, 3, 60).toDisplayString (true);
    // Rows 60 and 140 lie 40 px either side of the squeezed gradient and 10 px inside the bar,
    // which spans 50 to 150. Neither sample is affected by the colour step or by the bar's ends.
    EXPECT_TRUE (canvas::near (at (image, 3, 140), Theme::green, 40)) << at (image, 3, 140).toDisplayString (true);
}

TEST (ThemePainting, MeterGlowCapRisesAboveTheSegment)
{
    // The two paintings differ in the glow flag alone, so ink above y 100 in this one must come
    // from the cap.
    const auto with = canvas::paint (10, 200, [] (juce::Graphics& g)
    { Theme::fillMeterBar (g, { 0.0f, 0.0f, 10.0f, 200.0f }, 100.0f, 200.0f, Theme::green, Theme::red, 1.0f, true, 200.0f, 0.0f); });
    const auto without = canvas::paint (10, 200, [] (juce::Graphics& g)
    { Theme::fillMeterBar (g, { 0.0f, 0.0f, 10.0f, 200.0f }, 100.0f, 200.0f, Theme::green, Theme::red, 1.0f, false, 200.0f, 0.0f); });
    // The cap reaches clamp(200 x 0.04, 3, 10) = 8 px above the top.
    EXPECT_EQ (canvas::inked (without, 0, { 0, 0, 10, 100 }), 0);
    // An 8 px cap covers rows 92 to 99. Rows 93 to 99 must hold ink and rows 0 to 90 must be
    // empty. Rows 91 and 92 are left out, so a faint edge there decides nothing.
    EXPECT_GT (canvas::inked (with, 0, { 0, 93, 10, 7 }), 0);
    EXPECT_EQ (canvas::inked (with, 0, { 0, 0, 10, 91 }), 0);
}

TEST (ThemePainting, PlayheadGlowPulsesWithThePhase)
{
    // The glow's reach: 24 px at a whole phase, close to 20 just before the next.
    const auto reachOf = [] (double phase)
    {
        const auto image = canvas::paint (100, 10, [&] (juce::Graphics& g)
                                          { Theme::drawPlayhead (g, 49.0f, 0.0f, 10.0f, Theme::accent, true, phase, 2.0f); });
        const auto columns = canvas::inkedColumns (image, 1);
        // The line is 2 px wide from x 49, so its centre is 50. A column's index is its left edge,
        // hence the + 1 on the right: ink in columns 26 to 73 gives 24 on both sides.
        return std::pair (50.0f - (float) columns.front(), (float) columns.back() + 1.0f - 50.0f);
    };
    // Starting from 3.0 instead of 0.0 also shows that a later pulse reaches as far as the first
    // would.
    const auto [leftFull, rightFull] = reachOf (3.0);
    const auto [leftRest, rightRest] = reachOf (3.99);
    EXPECT_NEAR (rightFull, 24.0f, 2.0f);
    EXPECT_NEAR (leftFull, 24.0f, 2.0f);
    EXPECT_NEAR (rightRest, 20.0f, 2.0f);
    // The tolerances above would let both reaches be 22 (24 - 2 and 20 + 2), which is no pulse at
    // all. This difference is what proves that the glow shrinks.
    EXPECT_GT (rightFull - rightRest, 2.5f);

    // Stopped: only the line itself, its own width.
    const auto still = canvas::paint (100, 10, [] (juce::Graphics& g)
                                      { Theme::drawPlayhead (g, 49.0f, 0.0f, 10.0f, Theme::accent, false, 3.0, 2.0f); });
    // The line lies on whole pixels, so no neighbouring column picks up partial coverage and the
    // list can be compared exactly.
    EXPECT_EQ (canvas::inkedColumns (still), (std::vector<int> { 49, 50 }));
    EXPECT_EQ (at (still, 49, 5), Theme::accent);

    // Top and bottom are both 5, so the line has no height. Playing is on, so a glow drawn
    // regardless of the height would show up as ink.
    const auto none = canvas::paint (100, 10, [] (juce::Graphics& g)
                                     { Theme::drawPlayhead (g, 49.0f, 5.0f, 5.0f, Theme::accent, true, 3.0, 2.0f); });
    EXPECT_EQ (canvas::inked (none), 0);
}

TEST (ThemePainting, GlossyWellShadesItsTopAndPutsTheClipBack)
{
    const auto fill = juce::Colour (0xff505058);
    const auto image = canvas::paint (60, 40, [&] (juce::Graphics& g)
    {
        Theme::fillGlossy (g, { 10.0f, 10.0f, 40.0f, 20.0f }, 4.0f, fill);
        // Drawn after the well, outside it: lost if the well's clip were left on.
        g.setColour (Theme::green);
        g.fillRect (0, 0, 5, 5);
    });
    EXPECT_EQ (at (image, 2, 2), Theme::green);
    // Row 11 is the second row of the well, which starts at y 10. By mid-height, row 20, the shade
    // must have faded back to the plain fill.
    EXPECT_LT (at (image, 30, 11).getBrightness(), fill.getBrightness() - 0.1f);
    EXPECT_TRUE (canvas::near (at (image, 30, 20), fill, 2));
    // This pixel is left of the well and below the green square. Zero alpha there shows that the
    // shading stayed inside the well.
    EXPECT_EQ (at (image, 5, 20).getAlpha(), 0);
}

TEST (ThemePainting, LedGlowsOnlyWhenOn)
{
    const auto ledOf = [] (bool on)
    {
        return canvas::paint (40, 40, [&] (juce::Graphics& g) { Theme::drawLed (g, { 14.0f, 14.0f, 12.0f, 12.0f }, on); });
    };
    const auto on = ledOf (true), off = ledOf (false);
    // The lamp spans 14 to 26, so this pixel is inside it, slightly off its centre at 20.
    const auto lampOn = at (on, 22, 22), lampOff = at (off, 22, 22);
    EXPECT_GT (lampOn.getRed(), 200);
    EXPECT_GT (lampOn.getGreen(), 140);
    EXPECT_LT (lampOff.getRed(), 90);
    // The glow reaches 7 px past the lamp, beyond the bezel's 2.5.
    EXPECT_GT (at (on, 9, 20).getAlpha(), 0);
    // Column 9 is 5 px left of the lamp's edge at 14. The bezel ends at 11.5 and the glow at 7, so
    // ink here can be the glow but not the bezel.
    EXPECT_EQ (at (off, 9, 20).getAlpha(), 0);
}

TEST (ThemePainting, PanelHasAnAmberTopAndABlackBottom)
{
    const auto image = canvas::paint (50, 20, [] (juce::Graphics& g) { Theme::fillPanel (g, { 0.0f, 0.0f, 50.0f, 20.0f }); });
    // Comparing with the row beneath shows a distinct amber line on top, not just a panel that is
    // warm throughout.
    EXPECT_GT (at (image, 25, 0).getRed(), at (image, 25, 1).getRed() + 10);
    EXPECT_EQ (at (image, 25, 19), juce::Colours::black);
}

TEST (ThemePainting, TallCardsKeepTheirDarkColourBelow420Pixels)
{
    const auto image = canvas::paint (40, 700, [] (juce::Graphics& g) { Theme::fillCard (g, { 0.0f, 0.0f, 40.0f, 700.0f }, 6.0f, false); });
    EXPECT_TRUE (canvas::near (at (image, 20, 430), juce::Colour (0xff080809), 1));
    // Exact equality over 220 rows shows that the colour is held flat below the gradient's end,
    // not still drifting within the tolerance used above. The 700 px card is needed to have such
    // rows at all.
    EXPECT_EQ (at (image, 20, 430), at (image, 20, 650));
    EXPECT_FALSE (canvas::near (at (image, 20, 100), juce::Colour (0xff080809), 2));

    const auto warm = canvas::paint (40, 100, [] (juce::Graphics& g) { Theme::fillCard (g, { 0.0f, 0.0f, 40.0f, 100.0f }, 6.0f, true); });
    EXPECT_GT (at (warm, 20, 10).getRed(), at (warm, 20, 10).getBlue() + 4);
}

TEST (ThemePainting, SectionLabelIsMutedAndStartsAtTheLeft)
{
    const auto image = canvas::paint (200, 30, [] (juce::Graphics& g)
                                      { Theme::drawSectionLabel (g, "OUTPUTS", { 20, 5, 170, 20 }); });
    const auto columns = canvas::inkedColumns (image, 60);
    // Stops the test here if no text was drawn, because front() on an empty vector is undefined.
    ASSERT_FALSE (columns.empty());
    EXPECT_GE (columns.front(), 20);
    // The text area starts at x 20. The 3 px of slack allow for the blank space a glyph may carry
    // on its left.
    EXPECT_LE (columns.front(), 23);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 200; ++x)
        {
            // Nearly solid pixels alone are compared. The antialiased edges of the letters have
            // low alpha, and recovering a colour from premultiplied values loses precision there.
            if (at (image, x, y).getAlpha() > 200)
            {
                EXPECT_TRUE (canvas::near (at (image, x, y), Theme::textMuted, 3)) << x << "," << y;
            }
        }
    EXPECT_EQ (canvas::inked (image, 0, { 0, 0, 200, 5 }), 0);
}
} // namespace
