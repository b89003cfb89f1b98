// What the look-and-feel draws, in pixels: button faces by state, scroll bars
// with and without a track, the rotary slider's value arc and its origin, tick
// boxes, file rows and icons, and the cursor pictures.

#include "tests/support/Pixels.h"
#include "tests/ui/kit/Canvas.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemeCursors.h"
#include "ui/kit/ThemeFileIcon.h"
#include "ui/kit/ThemeLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
using canvas::at;

// Paints the button's face by calling the look directly, with neither the mouse over it nor the
// button down, so that differences between two faces come from the button's own state and colours.
// At 80 by 24, the point (40, 12) the tests read is the middle of the face.
juce::Image buttonFace (Theme::LookAndFeel& look, juce::TextButton& button)
{
    button.setSize (80, 24);
    return canvas::paint (80, 24, [&] (juce::Graphics& g)
                          { look.drawButtonBackground (g, button, {}, false, false); });
}

TEST (ThemeLookButtons, DisabledButtonsDrawAtLessThanHalfOpacity)
{
    Theme::LookAndFeel look;
    juce::TextButton button;
    EXPECT_EQ (at (buttonFace (look, button), 40, 12).getAlpha(), 255);
    button.setEnabled (false);
    // 115 of 255 is an opacity of about 0.45.
    EXPECT_NEAR (at (buttonFace (look, button), 40, 12).getAlpha(), 115, 2);
}

TEST (ThemeLookButtons, SwitchedOnFaceIsAccentDarkUnlessTheButtonHasItsOwn)
{
    Theme::LookAndFeel look;
    juce::TextButton button;
    button.setToggleState (true, juce::dontSendNotification);
    const auto themed = at (buttonFace (look, button), 40, 12);
    // Halfway down the gradient from accentDark darker by 0.4 to brighter by 0.15.
    EXPECT_TRUE (canvas::near (themed, Theme::accentDark.darker (0.4f).interpolatedWith (Theme::accentDark.brighter (0.15f), 0.5f), 6))
        << themed.toDisplayString (true);

    // The face is shaded from the colour it is given, so the checks compare channels by a margin
    // and not with the exact colour. Here green is 128 and red 32, and a lead of 30 is enough.
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff208040));
    const auto own = at (buttonFace (look, button), 40, 12);
    EXPECT_GT (own.getGreen(), own.getRed() + 30);

    // An own off colour shows only while the button is off.
    button.setToggleState (false, juce::dontSendNotification);
    // The button's own on colour is still set at this point, so a blue face also shows that the on
    // colour is ignored while the button is off.
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3050d0));
    const auto off = at (buttonFace (look, button), 40, 12);
    EXPECT_GT (off.getBlue(), off.getRed() + 60);
}

TEST (ThemeLookButtons, TickBoxIsAmberWhenTicked)
{
    Theme::LookAndFeel look;
    juce::ToggleButton toggle;
    const auto boxOf = [&] (bool ticked)
    {
        return canvas::paint (30, 30, [&] (juce::Graphics& g)
                              { look.drawTickBox (g, toggle, 0.0f, 0.0f, 30.0f, 30.0f, ticked, true, false, false); });
    };
    // Both boxes come from the same toggle, whose own state is not changed: the ticked argument
    // decides what is drawn.
    const auto ticked = boxOf (true), empty = boxOf (false);
    // The 14 px box is centred: (8, 8) to (22, 22).
    EXPECT_EQ (canvas::inked (ticked, 0, { 0, 0, 30, 7 }), 0);
    // (10, 18) is inside the box near its left edge, beside the tick, so it shows the amber fill.
    EXPECT_GT (at (ticked, 10, 18).getRed(), 180);
    EXPECT_LT (at (empty, 15, 15).getBrightness(), 0.1f);
    // The tick itself is the dark background colour across the amber.
    EXPECT_TRUE (canvas::near (at (ticked, 14, 18), Theme::bg, 40)) << at (ticked, 14, 18).toDisplayString (true);
}

TEST (ThemeLookScrollBars, ThinThumbWithoutATrackAndARoundedTrackWithOne)
{
    Theme::LookAndFeel look;
    juce::ScrollBar bar (true);
    // With the look set on the bar, a colour the bar does not have itself is looked up in this
    // look and not in the default one.
    bar.setLookAndFeel (&look);
    bar.setSize (12, 200);
    // The thumb starts at 40 and is 60 long, so it covers y 40 to 100. Reading at y 70 hits its
    // middle, and at y 10 the part above it.
    const auto draw = [&]
    {
        return canvas::paint (12, 200, [&] (juce::Graphics& g)
                              { look.drawScrollbar (g, bar, 0, 0, 12, 200, true, 40, 60, false, false); });
    };
    const auto thin = draw();
    // A thumb 4 px wide centred in 12 px leaves 4 px free on either side.
    EXPECT_EQ (canvas::inkedColumns (thin), (std::vector<int> { 4, 5, 6, 7 }));
    EXPECT_EQ (canvas::inked (thin, 0, { 0, 0, 12, 40 }), 0);
    EXPECT_TRUE (canvas::near (at (thin, 5, 70), juce::Colour (0xff302d27), 2));

    // Giving the bar a track colour is what switches the drawing to the style with a track;
    // nothing else changes between the two pictures.
    bar.setColour (juce::ScrollBar::trackColourId, juce::Colour (0xff101012));
    const auto tracked = draw();
    EXPECT_TRUE (canvas::near (at (tracked, 6, 10), juce::Colour (0xff101012), 1));
    EXPECT_TRUE (canvas::near (at (tracked, 6, 70), Theme::outline, 1));
    // At the height of the thumb the outermost column is still track, so the thumb is inset from
    // the bar's edge.
    EXPECT_TRUE (canvas::near (at (tracked, 0, 70), juce::Colour (0xff101012), 1));
    bar.setLookAndFeel (nullptr);
}

TEST (ThemeLookSliders, ValueArcStartsAtTheTopForSymmetricRangesAndAtTheStartOtherwise)
{
    Theme::LookAndFeel look;
    constexpr int size = 100;
    // The track's radius: D = 96, R = 46, track 7.2 px wide, centred at (50, 50).
    const auto accentOnTrack = [&] (const juce::Image& image, float angle)
    {
        // Angles run clockwise from the top, as JUCE's rotary angles do, hence sine for x and
        // minus cosine for y. Angle 0 reads the pixel (50, 4); -2.3 reads (16, 81) at the lower
        // left, shortly after the travel begins.
        const auto x = juce::roundToInt (50.0f + 46.0f * std::sin (angle)), y = juce::roundToInt (50.0f - 46.0f * std::cos (angle));
        return canvas::near (at (image, x, y), Theme::accent, 30);
    };
    struct Case { const char* what; double lo, hi, value; bool atTop, atStart, any; };
    // The first and third cases both stand at three quarters of the travel, so just the arc's
    // origin differs: from the top in the first, leaving the start bare, and from the start in the
    // third, passing the top on its way. In the last case, 1 is two thirds of the way from -1 to
    // 2, so that arc also passes the top.
    const Case cases[] = {
        { "-1..1 at 0.5 starts at the top", -1.0, 1.0, 0.5, true, false, true },
        { "-1..1 at 0 draws no arc", -1.0, 1.0, 0.0, false, false, false },
        { "0..1 at 0.75 starts at the start angle", 0.0, 1.0, 0.75, true, true, true },
        { "0..1 at 0 draws no arc", 0.0, 1.0, 0.0, false, false, false },
        { "-1..2 is not symmetric", -1.0, 2.0, 1.0, true, true, true },
    };
    for (const auto& c : cases)
    {
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setRange (c.lo, c.hi);
        slider.setValue (c.value, juce::dontSendNotification);
        const auto image = pixels::drawRotary (slider, look, size);
        EXPECT_EQ (accentOnTrack (image, 0.0f), c.atTop) << c.what;
        EXPECT_EQ (accentOnTrack (image, -2.3f), c.atStart) << c.what;
        // The track, 7.2 px wide around radius 46, reaches from 42.4 to 49.6, which the limits 42
        // and 50 take in. Asking for more than 20 pixels lets a few stray matches at the edges
        // pass as no arc.
        EXPECT_EQ (pixels::countNear (image, Theme::accent, 30, 42.0f, 50.0f) > 20, c.any) << c.what;
    }
}

TEST (ThemeLookSliders, FaderCapSitsOnThePositionAndTheGrooveRunsFullLength)
{
    Theme::LookAndFeel look;
    juce::Slider fader (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    // The travel runs from y 20 to 220 and the cap stands at 80. The two zeros are the lowest and
    // highest thumb positions, which a slider with a single value does not have.
    const auto image = canvas::paint (60, 240, [&] (juce::Graphics& g)
    { look.drawLinearSlider (g, 0, 20, 60, 200, 80.0f, 0.0f, 0.0f, juce::Slider::LinearVertical, fader); });
    // The amber centre line of the cap at the position, across 22 px.
    EXPECT_EQ (at (image, 30, 80), Theme::accent);
    // The line covers 11 px on either side of x 30, so x 20 is just inside its left end.
    EXPECT_EQ (at (image, 20, 80), Theme::accent);
    EXPECT_FALSE (canvas::near (at (image, 30, 90), Theme::accent, 40));
    // Below the cap the groove holds the value fill; above it only the dark groove.
    EXPECT_GT (at (image, 29, 150).getRed(), 120);
    EXPECT_LT (at (image, 29, 40).getRed(), 30);
    EXPECT_GT (at (image, 30, 18).getAlpha(), 0); // the groove reaches 3 px past the travel
}

TEST (ThemeLookFiles, GlyphByLowerCasedExtension)
{
    using G = Theme::FileGlyph;
    // The last extension alone counts, so an archive named like a sound file is not audio. The
    // files are not created: the glyph has to follow from the name.
    const std::pair<const char*, G> files[] = {
        { "take.WAV", G::audio },      { "loop.aiff", G::audio },   { "a.flac", G::audio },     { "b.Mp3", G::audio },
        { "c.wv", G::audio },          { "song.tlv", G::project },  { "x.tolvapreset", G::preset },
        { "y.tolvasynth", G::preset }, { "z.MID", G::midi },        { "z.midi", G::midi },      { "notes.txt", G::other },
        { "noextension", G::other },   { "archive.wav.zip", G::other },
    };
    for (const auto& [name, glyph] : files)
        EXPECT_EQ (Theme::fileGlyphFor (juce::File ("/tmp/" + juce::String (name))), glyph) << name;
}

TEST (ThemeLookFiles, IconsDrawTheirGlyphColours)
{
    const auto iconOf = [] (const char* name, bool directory)
    {
        // The directory flag is passed in, so no folder has to exist for its icon to be drawn.
        return canvas::paint (40, 40, [&] (juce::Graphics& g)
                              { Theme::drawFileIcon (g, { 0.0f, 0.0f, 40.0f, 40.0f }, juce::File (name), directory); });
    };
    const auto count = [] (const juce::Image& image, juce::Colour colour) { return pixels::countNear (image, colour, 12); };
    // The waveform's bars are the only light grey on a page (a bar is about a
    // pixel wide, so it is never drawn at full strength).
    const auto lightGrey = [] (const juce::Image& image)
    {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto c = image.getPixelAt (x, y); c.getAlpha() > 200 && c.getBrightness() > 0.55f && c.getSaturation() < 0.1f)
                    ++n;
        return n;
    };
    EXPECT_GT (lightGrey (iconOf ("/tmp/a.wav", false)), 5);
    EXPECT_EQ (lightGrey (iconOf ("/tmp/a.txt", false)), 0);
    EXPECT_GT (count (iconOf ("/tmp/a.tlv", false), Theme::accent), 4);
    EXPECT_GT (count (iconOf ("/tmp/folder", true), juce::Colour (0xffe0ba5c)), 20);
    EXPECT_EQ (count (iconOf ("/tmp/a.wav", false), juce::Colour (0xffe0ba5c)), 0);

    // At most 18 px high, centred in the area.
    const auto icon = iconOf ("/tmp/a.wav", false);
    // An icon 18 px high centred in 40 px covers y 11 to 29. The rows next to it, 10 and 29, are
    // left out of the two empty areas to allow for soft edges.
    EXPECT_EQ (canvas::inked (icon, 0, { 0, 0, 40, 10 }), 0);
    EXPECT_EQ (canvas::inked (icon, 0, { 0, 30, 40, 10 }), 0);
    EXPECT_GT (canvas::inked (icon, 0, { 0, 11, 40, 18 }), 50);
}

namespace
{
// A file list row of "take.wav" (1.2 MB) as the look draws it.
struct FileRow
{
    // The order matters: the contents list refers to the thread and the file list to the contents,
    // so each is built after what it uses and destroyed before it. The thread is not started, as
    // the rows are drawn from the strings given to paint.
    Theme::LookAndFeel look;
    juce::TimeSliceThread thread { "file list" };
    juce::DirectoryContentsList contents { nullptr, thread };
    juce::FileListComponent list { contents };

    // The list is not given this look, so a text colour not set on the list itself would be looked
    // up in the default look.
    FileRow() { list.setColour (juce::DirectoryContentsDisplayComponent::textColourId, Theme::text); }

    juce::Image paint (int width, bool directory, juce::Colour background = juce::Colours::transparentBlack)
    {
        return canvas::paint (width, 22, [&] (juce::Graphics& g)
        {
            // Size and date are passed for directories as well, so leaving them out is up to the
            // look.
            look.drawFileBrowserRow (g, width, 22, juce::File ("/tmp/take.wav"), "take.wav", nullptr, "1.2 MB",
                                     "1 Jan 2026 12:00", directory, false, 0, list);
        }, background);
    }
};
} // namespace

TEST (ThemeLookFiles, RowsWiderThan450ShowSizeAndDateForFilesOnly)
{
    FileRow row;
    struct Case { int width; bool directory; bool columns; };
    // 451 and 450 are the two sides of the limit. The directory is given 600 px, wide enough for
    // the columns, so that its being a directory is the one reason for them to be absent.
    const Case cases[] = { { 451, false, true }, { 450, false, false }, { 600, true, false }, { 800, false, true } };
    for (const auto& c : cases)
    {
        const auto image = row.paint (c.width, c.directory);
        // The date column, right-aligned before the row's end.
        const auto dateInk = canvas::inked (image, 40, { juce::roundToInt (c.width * 0.8f), 0, c.width - juce::roundToInt (c.width * 0.8f), 22 });
        EXPECT_EQ (dateInk > 0, c.columns) << c.width << (c.directory ? " directory" : " file");
        EXPECT_GT (canvas::inked (image, 40, { 30, 0, 60, 22 }), 10) << "the name";
    }
}

TEST (ThemeLookFiles, SizeAndDateAreReadableOnTheListsBackground)
{
    FileRow row;
    const int width = 640;
    const auto background = Theme::surface;
    // The row is painted over the list's surface colour, since contrast has to be measured on the
    // blended pixels the user sees.
    const auto image = row.paint (width, false, background);

    // The columns' ink stands out from the row at least as far as small text needs (4.5 : 1).
    const auto sizeX = juce::roundToInt (width * 0.7f), dateX = juce::roundToInt (width * 0.8f);
    for (const auto& [what, area] : { std::pair { "size", juce::Rectangle<int> (sizeX, 0, dateX - sizeX, 22) },
                                      std::pair { "date", juce::Rectangle<int> (dateX, 0, width - dateX, 22) } })
    {
        // Small text is mostly soft edge pixels mixed with the background, so the strongest ink
        // stands for the text's real colour.
        const auto ink = pixels::strongestInk (image, area, background);
        EXPECT_GE (pixels::contrast (ink, background), 4.5) << what << " " << ink.toDisplayString (false);
    }
}

TEST (ThemeCursorArt, EveryStandardReplacementAndToolHasAPicture)
{
    for (int type = 0; type < juce::MouseCursor::NumStandardCursorTypes; ++type)
    {
        const auto art = Theme::standardCursorArt ((juce::MouseCursor::StandardCursorType) type);
        // This relies on the order of JUCE's enum: the types before IBeamCursor (parent, none,
        // normal and wait) have to give an invalid image, and those from it on a picture.
        const auto themed = type >= juce::MouseCursor::IBeamCursor;
        ASSERT_EQ (art.image.isValid(), themed) << "type " << type;
        if (! themed)
            continue;
        // The pictures are 32 logical units square, drawn at 4 px to the unit.
        EXPECT_EQ (art.image.getBounds(), juce::Rectangle<int> (0, 0, 128, 128));
        EXPECT_GT (canvas::inked (art.image, 200), 400) << "type " << type;
        // Two empty rows at the top show that the drawing fits inside the image.
        EXPECT_EQ (canvas::inked (art.image, 0, { 0, 0, 128, 2 }), 0) << "type " << type << " is cut at the top";
    }
}

TEST (ThemeCursorArt, PointsSitOnTheirHotSpots)
{
    // The tip of each pointing picture is drawn within a few logical units of its
    // hot spot, and the picture lies below and right of it.
    struct Case { const char* what; Theme::CursorArt art; juce::Point<int> hotSpot; };
    const Case cases[] = {
        { "arrow", Theme::arrowCursorArt(), { 4, 2 } },
        { "pencil", Theme::toolCursorArt (Theme::ToolCursor::draw), { 3, 3 } },
        { "brush", Theme::toolCursorArt (Theme::ToolCursor::paint), { 3, 3 } },
        { "knife", Theme::toolCursorArt (Theme::ToolCursor::slice), { 3, 3 } },
        { "copying", Theme::standardCursorArt (juce::MouseCursor::CopyingCursor), { 4, 2 } },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.art.hotSpot, c.hotSpot) << c.what;
        // Hot spots are in logical units, so they are multiplied by 4 to reach pixels: the arrow's
        // (4, 2) becomes (16, 8).
        const auto spot = c.hotSpot * 4;
        EXPECT_GT (canvas::inked (c.art.image, 200, juce::Rectangle<int> (spot.x - 8, spot.y - 8, 16, 16)), 10) << c.what;
        // Without this check the arrow, whose spot is at y 8, would ask for an area of negative
        // height. For a spot at y 12 the area is the top two rows.
        if (spot.y > 10)
        {
            EXPECT_EQ (canvas::inked (c.art.image, 200, { 0, 0, 128, spot.y - 10 }), 0) << c.what;
        }
        // For a spot at (12, 12) this is the square from (36, 36) to (96, 96), where the body of
        // the tool has to lie.
        EXPECT_GT (canvas::inked (c.art.image, 200, { spot.x + 24, spot.y + 24, 60, 60 }), 100) << c.what << " points away";
    }
    const auto stretch = Theme::toolCursorArt (Theme::ToolCursor::stretch);
    // Unlike the pointing pictures, this one is held by its middle: 16 of 32 units.
    EXPECT_EQ (stretch.hotSpot, juce::Point<int> (16, 16));
    // The wave above (y about 10.5) and the arrow below (y 22).
    EXPECT_GT (canvas::inked (stretch.image, 200, { 28, 30, 72, 24 }), 50);
    // Unit 22 is y 88, the middle of this band from 80 to 96; the wave's 10.5 is y 42, the middle
    // of the band above, from 30 to 54.
    EXPECT_GT (canvas::inked (stretch.image, 200, { 20, 80, 88, 16 }), 200);
}
} // namespace
