// The timeline's grid and ruler painters: every line at the beat or bar it
// belongs to, in its colour, for a table of zooms and time signatures; the
// ruler's labels, ticks and bar marks; and steps that would never advance.

#include "tests/ui/kit/Canvas.h"
#include "ui/kit/TimelineGrid.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using namespace TimelineGrid;

// Opaque black, which the line colours have to differ from: a column that still holds it counts as
// one where nothing was drawn.
const auto background = juce::Colour (0xff000000);

// Column -> colour of every column the grid drew in (rows all alike).
std::map<int, juce::uint32> gridColumns (int width, const BeatView& view, double beatsPerBar, double step, double bars)
{
    // The lanes fill rows 2 to 9 of a 12-row image, which leaves two rows above and two below to
    // show a line that runs past them.
    const auto image = canvas::paint (width, 12, [&] (juce::Graphics& g)
                                      { paintBarGrid (g, { 0, 2, width, 8 }, view, beatsPerBar, step, bars); },
                                      background);
    std::map<int, juce::uint32> columns;
    for (int x = 0; x < width; ++x)
    {
        // Row 5, inside the lanes, stands for its whole column; the first and last lane rows are
        // then held to the same colour.
        const auto c = image.getPixelAt (x, 5);
        if (c != background)
            columns[x] = c.getARGB();
        // Lines span the lanes' height exactly.
        EXPECT_EQ (image.getPixelAt (x, 2), c) << "x " << x;
        EXPECT_EQ (image.getPixelAt (x, 9), c) << "x " << x;
        // Rows 1 and 10 border the lanes, so a line one pixel too long at either end fails here.
        EXPECT_EQ (image.getPixelAt (x, 1), background) << "x " << x;
        EXPECT_EQ (image.getPixelAt (x, 10), background) << "x " << x;
    }
    return columns;
}

struct Zoom
{
    const char* what;
    // step is in beats, highlightBars in bars: with 4 beats to a bar, a highlightBars of 4 gives a
    // light line every 16 beats, or 80 pixels at 5 pixels a beat.
    double beatsPerBar, step, highlightBars;
    // In order: the first beat in view, the last one, pixels per beat and the x of the first beat.
    // A line's column is (beat - first) * pixels + x, so beat 4 of { 3.0, 6.0, 20.0, 5.0f } lands
    // on 25.
    BeatView view;
    int width;
    std::map<int, juce::uint32> expected;
};

TEST (TimelineGrid, LinesSitOnTheirBeatsAndBarsForEachZoom)
{
    const auto hi = highlightedBarLine.getARGB(), bar = barLine.getARGB(), beat = beatLine.getARGB(),
               sub = subdivisionLine.getARGB();
    // A line on the view's last beat is drawn too: beat 36 at 5 pixels a beat is the bar line at
    // 180. The view from 5.3 with a step of 0.5 starts at beat 5.0, left of the view's own x: (5.0
    // - 5.3) * 20 + 40 = 34. For the view from 70 with a step of 16, beat 64 would fall at -6, so
    // the first line seen is beat 80, at 10.
    const Zoom zooms[] = {
        { "4/4, one beat, bars 1, 5, 9 light", 4.0, 1.0, 4.0, { 0.0, 36.0, 5.0, 0.0f }, 190,
          { { 0, hi }, { 5, beat }, { 10, beat }, { 15, beat }, { 20, bar }, { 25, beat }, { 30, beat }, { 35, beat },
            { 40, bar }, { 45, beat }, { 50, beat }, { 55, beat }, { 60, bar }, { 65, beat }, { 70, beat }, { 75, beat },
            { 80, hi }, { 85, beat }, { 90, beat }, { 95, beat }, { 100, bar }, { 105, beat }, { 110, beat },
            { 115, beat }, { 120, bar }, { 125, beat }, { 130, beat }, { 135, beat }, { 140, bar }, { 145, beat },
            { 150, beat }, { 155, beat }, { 160, hi }, { 165, beat }, { 170, beat }, { 175, beat }, { 180, bar } } },
        { "6/8 from bar 2, after a header", 3.0, 1.0, 4.0, { 3.0, 6.0, 20.0, 5.0f }, 100,
          { { 5, bar }, { 25, beat }, { 45, beat }, { 65, bar } } },
        { "quarter beats", 4.0, 0.25, 4.0, { 0.0, 2.0, 40.0, 0.0f }, 90,
          { { 0, hi }, { 10, sub }, { 20, sub }, { 30, sub }, { 40, beat }, { 50, sub }, { 60, sub }, { 70, sub },
            { 80, beat } } },
        { "starting inside a bar: first line at or before the view, not at the bar", 4.0, 0.5, 4.0,
          { 5.3, 7.0, 20.0, 40.0f }, 90,
          { { 34, beat }, { 44, sub }, { 54, beat }, { 64, sub }, { 74, beat } } },
        { "far out, every second bar, every fourth line light", 4.0, 8.0, 8.0, { 0.0, 64.0, 2.0, 0.0f }, 140,
          { { 0, hi }, { 16, bar }, { 32, bar }, { 48, bar }, { 64, hi }, { 80, bar }, { 96, bar }, { 112, bar },
            { 128, hi } } },
        { "far out from the middle of the song", 4.0, 16.0, 16.0, { 70.0, 200.0, 1.0, 0.0f }, 140,
          { { 10, bar }, { 26, bar }, { 42, bar }, { 58, hi }, { 74, bar }, { 90, bar }, { 106, bar }, { 122, hi } } },
    };
    for (const auto& zoom : zooms)
    {
        SCOPED_TRACE (zoom.what);
        const auto drawn = gridColumns (zoom.width, zoom.view, zoom.beatsPerBar, zoom.step, zoom.highlightBars);
        // Whole maps are compared, so a missing line, an extra one and a column off by one all
        // fail. Colours match without tolerance, so a line blurred over two columns fails as well.
        EXPECT_EQ (drawn, zoom.expected);
    }
}

TEST (TimelineGrid, StepsThatCannotAdvanceDrawNothingAndReturn)
{
    // 16 beats at 10 pixels fit the 170-pixel image, so a usable step would draw here and a blank
    // image is down to the step.
    const BeatView view { 0.0, 16.0, 10.0, 0.0f };
    // Adding 0 or a negative number never gets past the view's end, and NaN makes every ordered
    // comparison false. A painter that looped on such a step would hang this test rather than fail
    // it.
    const double steps[] = { 0.0, -1.0, std::nan (""), std::numeric_limits<double>::infinity() };
    for (const auto step : steps)
    {
        const auto image = canvas::paint (170, 30, [&] (juce::Graphics& g)
        {
            paintBarGrid (g, { 0, 0, 170, 30 }, view, 4.0, step, 4.0);
            paintRulerMarks (g, { 0, 0, 170, 30 }, view, 4.0, step, [] (juce::Graphics&, double, double) {});
        });
        EXPECT_EQ (canvas::inked (image), 0) << "step " << step;
    }
    // Nor does a bar length that is not a positive number.
    const auto image = canvas::paint (170, 30, [&] (juce::Graphics& g)
                                      { paintBarGrid (g, { 0, 0, 170, 30 }, view, 0.0, 1.0, 4.0); });
    // The step of 1 is usable here, so the bar length of 0 alone has to stop the painter.
    EXPECT_EQ (canvas::inked (image), 0);
}

TEST (TimelineGrid, RulerLabelsNameBarBeatAndFraction)
{
    // bar counts from 0 and offset is in beats from the bar's start; the label counts both from 1.
    struct Case { int bar; double offset, step; const char* text; };
    // { 4, 2.75, 0.25 } gives bar 4 + 1, beat 2 + 1 and the fraction 75. The beat is left out only
    // on the bar itself. The fraction's digits follow the step: two for 0.25 or 0.1, three for
    // 0.01. At two digits 0.125 is 12.5 and goes to 12, while 0.375 is 37.5 and goes to 38.
    const Case cases[] = {
        { 0, 0.0, 1.0, "1" },        { 0, 1.0, 1.0, "1.2" },      { 0, 2.0, 1.0, "1.3" },      { 0, 3.0, 1.0, "1.4" },
        { 1, 0.0, 1.0, "2" },        { 1, 1.0, 1.0, "2.2" },      { 1, 2.0, 1.0, "2.3" },
        { 0, 1.25, 0.25, "1.2.25" }, { 0, 0.5, 0.5, "1.1.50" },   { 4, 2.75, 0.25, "5.3.75" },
        { 0, 0.125, 0.125, "1.1.12" }, { 0, 0.375, 0.125, "1.1.38" }, // halves to even
        { 0, 0.01, 0.01, "1.1.010" }, { 0, 0.3, 0.1, "1.1.30" },
        { 0, 1.0 + 1.0e-12, 0.25, "1.2" },                        // rounding noise is no fraction
        { 0, 1.0e-4, 1.0e-12, "1.1.000100000" },                  // at most 9 digits
    };
    for (const auto& c : cases)
        EXPECT_EQ (rulerLabel (c.bar, c.offset, c.step), juce::String (c.text))
            << c.bar << " + " << c.offset << " step " << c.step;
}

TEST (TimelineGrid, RulerTicksAreTallerAtBarsAndLabelsBrighterEveryFourthBar)
{
    // 6/8 with a step of one beat: bars 1 and 2 and their beats, 30 px a beat.
    const BeatView view { 0.0, 6.0, 30.0, 0.0f };
    const auto image = canvas::paint (200, 30, [&] (juce::Graphics& g)
    {
        g.setFont (juce::Font (11.0f));
        paintRulerMarks (g, { 0, 0, 200, 30 }, view, 3.0, 1.0, nullptr);
    }, background);

    const auto tickHeight = [&] (int x)
    {
        int h = 0;
        // The bound has to come first: outside the image JUCE returns transparent black, which
        // differs from the opaque background and would keep the count going.
        while (h < 30 && image.getPixelAt (x, 29 - h) != background)
            ++h;
        return h;
    };
    const std::pair<int, int> ticks[] = { { 0, 8 }, { 30, 5 }, { 60, 5 }, { 90, 8 }, { 120, 5 }, { 150, 5 }, { 180, 8 } };
    for (const auto& [x, height] : ticks)
        EXPECT_EQ (tickHeight (x), height) << "x " << x;
    EXPECT_EQ (tickHeight (15), 0);

    // Bar 1's label (a fourth bar) is in the light dim colour, bar 2's muted.
    const auto brightest = [&] (int from)
    {
        // The scan starts 4 pixels right of the bar's column, so the tick is not measured, and
        // keeps the brightest pixel because the edges of antialiased glyphs are mixed with the
        // background.
        juce::Colour best = background;
        for (int y = 0; y < 25; ++y)
            for (int x = from + 4; x < from + 12; ++x)
                if (image.getPixelAt (x, y).getBrightness() > best.getBrightness())
                    best = image.getPixelAt (x, y);
        return best;
    };
    EXPECT_GT (brightest (0).getBrightness(), 0.55f);
    EXPECT_LT (brightest (90).getBrightness(), 0.5f);
    // A missing label would leave black, of brightness 0, and still pass the upper limit above.
    EXPECT_GT (brightest (90).getBrightness(), 0.2f);
}

TEST (TimelineGrid, RulerHandsBarMarksToThePanelFromABarUp)
{
    // Kept in the order of the calls, so the comparison below also requires the marks to come from
    // left to right.
    std::vector<std::pair<double, double>> marks;
    const BeatView view { 10.0, 40.0, 4.0, 0.0f };
    const auto image = canvas::paint (200, 30, [&] (juce::Graphics& g)
    {
        // A step of 8 with 4 beats to a bar is two bars. The callback gets the beat and its bar
        // counted from 0, so beat 8 comes with 8 / 4 = 2.0.
        paintRulerMarks (g, { 0, 0, 200, 30 }, view, 4.0, 8.0,
                         [&] (juce::Graphics&, double beat, double bar) { marks.emplace_back (beat, bar); });
    });
    // Every second bar from the one at or before beat 10, to beat 40.
    const std::vector<std::pair<double, double>> expected { { 8.0, 2.0 }, { 16.0, 4.0 }, { 24.0, 6.0 },
                                                            { 32.0, 8.0 }, { 40.0, 10.0 } };
    EXPECT_EQ (marks, expected);
    // The callback only records, so a blank image shows that the painter adds no tick or label of
    // its own at this step.
    EXPECT_EQ (canvas::inked (image), 0);
}
} // namespace
