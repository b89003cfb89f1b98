// The translucent fill blended straight into a target's pixels must leave
// exactly the pixels JUCE's own fillRect leaves: a table of rectangles
// (fractional sides, narrower than a pixel, one pixel wide, one row high,
// past the image), colours, clips of several rectangles, an offset origin
// and an interface scale of 2, over a background of every level; and the
// cases it must hand to the renderer (fractional rows, an RGB target, a
// scale that leaves rows in part, a turn, a path clip).

#include <juce_graphics/juce_graphics.h>

#include "ui/kit/TranslucentFill.h"

#include <gtest/gtest.h>

namespace
{
/** An ARGB image of varied opaque and translucent premultiplied pixels. */
juce::Image backdrop (juce::Image::PixelFormat format = juce::Image::ARGB)
{
    // Created uncleared, because the loops below set every pixel. The software image type has
    // JUCE's software renderer do the drawing, whatever the platform.
    juce::Image image (format, 97, 41, false, juce::SoftwareImageType());
    // A fixed seed gives the same pixels on each run, so a failing case can be repeated.
    juce::Random random (7);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // Every third diagonal is opaque and the others take a random alpha, so one row mixes
            // opaque and translucent destinations.
            const auto alpha = (juce::uint8) ((x + y) % 3 == 0 ? 255 : random.nextInt (256));
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256),
                                                  (juce::uint8) random.nextInt (256), alpha));
        }
    return image;
}

struct Case
{
    const char* name;
    // In the coordinates that prepare sets up, before the origin and scale are applied.
    juce::Rectangle<float> area;
    juce::Colour colour;
    bool clipped;   // through a clip of three rectangles
    juce::Point<int> origin;
    // At a scale of 2 with the origin { 3, 1 }, a top of 2.5 becomes 2.5 * 2 + 2 = 7 and a bottom
    // of 16.5 becomes 35: whole rows in spite of the fraction.
    float scale = 1.0f;
};

// Left and right sides may fall inside a pixel, but each top and bottom must land on a whole row
// of the target once origin and scale are applied; a new case that breaks this belongs in the
// table of cases handed to the renderer.
const Case cases[] = {
    { "whole pixels", { 3.0f, 2.0f, 60.0f, 30.0f }, juce::Colour (0x0d6f8fa8), false, {} },
    { "fractional sides", { 3.3f, 2.0f, 60.45f, 30.0f }, juce::Colour (0x406f8fa8), false, {} },
    { "narrower than a pixel", { 10.2f, 1.0f, 0.5f, 20.0f }, juce::Colour (0x80ff0000), false, {} },
    { "one pixel wide", { 10.0f, 1.0f, 1.0f, 20.0f }, juce::Colour (0x80ff0000), false, {} },
    { "one row high", { 4.7f, 5.0f, 40.6f, 1.0f }, juce::Colour (0xc000ff80), false, {} },
    { "past the image", { -5.5f, -3.0f, 120.25f, 60.0f }, juce::Colour (0x33ffffff), false, {} },
    { "odd widths in a clip", { 2.6f, 0.0f, 91.9f, 41.0f }, juce::Colour (0x59e8b84a), true, {} },
    { "fully transparent", { 2.0f, 2.0f, 20.0f, 20.0f }, juce::Colour (0x00ffffff), false, {} },
    { "at an offset origin", { 1.75f, 1.0f, 50.5f, 25.0f }, juce::Colour (0x406f8fa8), true, { 13, 7 } },
    { "at a scale of 2", { 1.3f, 2.5f, 30.2f, 14.0f }, juce::Colour (0x406f8fa8), true, { 3, 1 }, 2.0f },
};

void prepare (juce::Graphics& g, const Case& c)
{
    // The scale goes first, so the origin after it is measured in scaled units: { 3, 1 } at a
    // scale of 2 moves the drawing by 6 and 2 pixels.
    if (c.scale != 1.0f)
        g.addTransform (juce::AffineTransform::scale (c.scale));
    g.setOrigin (c.origin);
    if (c.clipped)
    {
        // Three rectangles with gaps between them: rows 10 to 14 cross all three, the rest only
        // one or two. Added after the scale and origin, they move with both.
        juce::RectangleList<int> clip;
        clip.add ({ 0, 0, 30, 41 });
        clip.add ({ 40, 3, 11, 20 });
        clip.add ({ 60, 10, 37, 5 });
        g.reduceClipRegion (clip);
    }
}

// A juce::Image is a handle on shared pixels, so taking it by value does not copy them; callers
// pass a copy they can afford to have painted on.
juce::Image paintWith (const Case& c, bool direct, juce::Image image)
{
    {
        // The inner scope ends the context before the image is handed back to be read.
        juce::Graphics g (image);
        prepare (g, c);
        if (direct)
        {
            TranslucentFill::fillRect (g, c.area, c.colour);
        }
        else
        {
            g.setColour (c.colour);
            g.fillRect (c.area);
        }
    }
    return image;
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    // Counts exact mismatches with no tolerance, so rounding that differs by one level shows up.
    // The loops follow the first image's size, so the second must be at least as large.
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB() ? 1 : 0;
    return n;
}
} // namespace

TEST (TranslucentFill, LeavesTheRenderersOwnPixelsForEveryCase)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = backdrop();
        const auto expected = paintWith (c, false, before.createCopy());
        const auto actual = paintWith (c, true, before.createCopy());
        {
            // Without this check a fill that quietly fell back to the renderer would pass, as the
            // renderer would be compared with itself. The answer must be true even for an area
            // outside this 4 x 4 target, such as the one starting at x 10.2.
            juce::Image probe (juce::Image::ARGB, 4, 4, true, juce::SoftwareImageType());
            juce::Graphics g (probe);
            prepare (g, c);
            EXPECT_TRUE (TranslucentFill::blendsDirectly (g, c.area, c.colour));
        }
        EXPECT_EQ (differingPixels (expected, actual), 0);
        // The case draws something where it can: the check can fail.
        if (c.colour.getAlpha() > 0)
        {
            EXPECT_GT (differingPixels (before, actual), 0);
        }
    }
}

TEST (TranslucentFill, HandsTheCasesItCannotBlendToTheRenderer)
{
    const auto colour = juce::Colour (0x406f8fa8);
    struct Other
    {
        const char* name;
        juce::Image::PixelFormat format;
        juce::Rectangle<float> area;
        juce::Colour colour;
        // Puts the context into the state under test; it runs on both contexts, so the two fills
        // differ only in who draws them.
        std::function<void (juce::Graphics&)> set;
    };
    // Each row breaks one condition of the direct blend. At a scale of 1.25 the top of 2 becomes
    // 2.5, so the first row is half covered, while the bottom of 12 becomes a whole 15.
    const Other others[] = {
        { "fractional top", juce::Image::ARGB, { 2.0f, 2.5f, 30.0f, 10.0f }, colour, [] (juce::Graphics&) {} },
        { "fractional bottom", juce::Image::ARGB, { 2.0f, 2.0f, 30.0f, 10.25f }, colour, [] (juce::Graphics&) {} },
        { "RGB target", juce::Image::RGB, { 2.0f, 2.0f, 30.0f, 10.0f }, colour, [] (juce::Graphics&) {} },
        { "scaled, its rows covered in part", juce::Image::ARGB, { 2.0f, 2.0f, 30.0f, 10.0f }, colour,
          [] (juce::Graphics& g) { g.addTransform (juce::AffineTransform::scale (1.25f)); } },
        { "turned", juce::Image::ARGB, { 2.0f, 2.0f, 30.0f, 10.0f }, colour,
          [] (juce::Graphics& g) { g.addTransform (juce::AffineTransform::rotation (0.3f)); } },
        { "path clip", juce::Image::ARGB, { 2.0f, 2.0f, 30.0f, 10.0f }, colour, [] (juce::Graphics& g)
          { juce::Path p; p.addEllipse (0, 0, 60, 30); g.reduceClipRegion (p); } },
        { "opaque", juce::Image::ARGB, { 2.0f, 2.0f, 30.0f, 10.0f }, juce::Colour (0xff6f8fa8), [] (juce::Graphics&) {} },
    };
    for (const auto& o : others)
    {
        SCOPED_TRACE (o.name);
        const auto before = backdrop (o.format);
        auto expected = before.createCopy(), actual = before.createCopy();
        {
            juce::Graphics g (expected);
            o.set (g);
            g.setColour (o.colour);
            g.fillRect (o.area);
        }
        {
            juce::Graphics g (actual);
            o.set (g);
            // Asked of the very context that is filled next, after set has changed it, since the
            // answer depends on the target, transform and clip as well as on the area and colour.
            EXPECT_FALSE (TranslucentFill::blendsDirectly (g, o.area, o.colour));
            TranslucentFill::fillRect (g, o.area, o.colour);
        }
        // Being handed over must not show: the result is still the renderer's, pixel for pixel.
        EXPECT_EQ (differingPixels (expected, actual), 0);
        EXPECT_GT (differingPixels (before, actual), 0);
    }
}

TEST (TranslucentFill, AFadedContextFadesTheFill)
{
    // Only the area and colour are used here; prepare is not called, so the context has no clip,
    // origin or scale of its own.
    const Case c { "faded", { 3.3f, 2.0f, 60.45f, 30.0f }, juce::Colour (0x806f8fa8), false, {} };
    const auto before = backdrop();
    auto expected = before.createCopy(), actual = before.createCopy();
    {
        juce::Graphics g (expected);
        g.setOpacity (0.5f);
        g.setColour (c.colour);
        g.fillRect (c.area);
    }
    {
        juce::Graphics g (actual);
        // Set before the fill, as on the other context, where it precedes setColour. The direct
        // fill takes its colour as an argument, so it has to treat the context's opacity just as
        // the renderer does.
        g.setOpacity (0.5f);
        TranslucentFill::fillRect (g, c.area, c.colour);
    }
    EXPECT_EQ (differingPixels (expected, actual), 0);
}
