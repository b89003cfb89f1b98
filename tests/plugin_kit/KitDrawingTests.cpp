#include "plugins/common/PluginKit.h"
#include "plugins/common/lnf/CorvaneLookAndFeel.h"
#include "plugins/quenra/editor/QuenraLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
int countOpaquePixels (const juce::Image& image, juce::Rectangle<int> area, juce::uint8 minAlpha = 8)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() >= minAlpha)
                ++n;
    return n;
}
} // namespace

TEST (KitFont, HeightStyleAndKerning)
{
    const auto regular = tolva::getFont (12.0f);
    const auto bold = tolva::getFont (15.0f, true);
    const auto spaced = tolva::getFont (12.0f, false, 0.04f);
    const auto unspaced = tolva::getFont (12.0f, false, -1.0f);

    EXPECT_FLOAT_EQ (regular.getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (bold.getHeight(), 15.0f);
    EXPECT_EQ (regular.getTypefaceStyle(), "Regular");
    EXPECT_EQ (bold.getTypefaceStyle(), "Bold");
    // The kit names no face of its own: the default sans-serif applies.
    EXPECT_EQ (regular.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_EQ (bold.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_FLOAT_EQ (spaced.getExtraKerningFactor(), 0.04f);
    EXPECT_FLOAT_EQ (unspaced.getExtraKerningFactor(), 0.0f);
    // The face really draws: a word has width, more with kerning.
    EXPECT_GT (regular.getStringWidthFloat ("Bypass"), 20.0f);
    EXPECT_GT (spaced.getStringWidthFloat ("Bypass"), regular.getStringWidthFloat ("Bypass"));
}

TEST (KitFont, TheLookAndFeelsKeepTheDefaultSansSerifFace)
{
    // A look-and-feel that set a face of its own would resolve the kit's font
    // to it; the family's look-and-feels leave JUCE's default in place.
    juce::LookAndFeel_V4 plain;
    const auto expected = plain.getTypefaceForFont (tolva::getFont (12.0f))->getName();
    tolva::KitLookAndFeel kit ({ true, false });
    QuenraLookAndFeel quenraLook;
    for (juce::LookAndFeel* lookAndFeel : { static_cast<juce::LookAndFeel*> (&kit), static_cast<juce::LookAndFeel*> (&quenraLook) })
    {
        EXPECT_EQ (lookAndFeel->getTypefaceForFont (tolva::getFont (12.0f))->getName(), expected);
        EXPECT_EQ (lookAndFeel->getTypefaceForFont (tolva::getFont (12.0f, true))->getName(), expected);
    }
}

TEST (KitFont, TitleFaceIsTheScriptFont)
{
    auto face = tolva::makeTitleTypeface();
    ASSERT_NE (face, nullptr);
    EXPECT_EQ (face->getName(), "Allura");
    juce::Font title (face);
    title.setHeight (54.0f);
    EXPECT_GT (title.getStringWidthFloat ("Tonvar"), 60.0f);
}

TEST (KitPainters, ExtrudedEmptyPathDrawsNothing)
{
    juce::Image image (juce::Image::ARGB, 64, 64, true);
    {
        juce::Graphics g (image);
        tolva::drawExtrudedPath (g, juce::Path(), tolva::palette::accent, 2.0f, 0.0f);
    }
    EXPECT_EQ (countOpaquePixels (image, image.getBounds(), 1), 0);
}

TEST (KitPainters, ExtrudedPathCastsItsDepthDownAndRight)
{
    juce::Image image (juce::Image::ARGB, 80, 80, true);
    juce::Path square;
    square.addRectangle (20.0f, 20.0f, 30.0f, 30.0f);
    {
        juce::Graphics g (image);
        tolva::drawExtrudedPath (g, square, tolva::palette::accent, 3.0f, 0.0f);
    }
    // The face keeps the gold's hue; the extrusion lies right of and below it.
    const auto face = image.getPixelAt (35, 35);
    EXPECT_GT (face.getRed(), face.getBlue() + 60);
    const auto side = image.getPixelAt (35, 52);
    EXPECT_EQ (side.getAlpha(), 255);
    EXPECT_LT (side.getBrightness(), face.getBrightness());
}

TEST (KitPainters, OutlinePillOnlyOutlines)
{
    juce::Image image (juce::Image::ARGB, 64, 30, true);
    juce::TextButton button ("x");
    button.setBounds (0, 0, 64, 30);
    {
        juce::Graphics g (image);
        tolva::paintOutlineButtonBackground (g, button, false);
    }
    EXPECT_EQ (image.getPixelAt (32, 15).getAlpha(), 0); // nothing filled
    EXPECT_GT (image.getPixelAt (32, 0).getAlpha(), 100); // the outline along the top
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0); // a pill: the corner stays empty
}

TEST (KitPainters, HatchingStaysInsideTheCallersClip)
{
    juce::Image image (juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g (image);
        g.reduceClipRegion (10, 10, 9, 8);
        tolva::drawHatching (g, { 10.0f, 10.0f, 9.0f, 8.0f }, 3.0f, juce::Colours::white);
    }
    EXPECT_EQ (countOpaquePixels (image, image.getBounds()), countOpaquePixels (image, { 10, 10, 9, 8 }));
    // Lines every 3 px over 9 x 8 cover roughly a third to two thirds of it.
    const auto lit = countOpaquePixels (image, { 10, 10, 9, 8 }, 40);
    EXPECT_GT (lit, 72 / 4);
    EXPECT_LT (lit, 72);
}

TEST (KitTickRing, LightsFromTheStartFromTheMiddleAllOrNone)
{
    using tolva::TickLighting;
    struct Case
    {
        TickLighting lighting;
        int steps;
        float position;
        const char* lit;
    };
    const std::vector<Case> cases {
        { TickLighting::upToValue, 30, 0.0f, "0" },
        { TickLighting::upToValue, 30, 0.1f, "0 1 2 3" },
        { TickLighting::upToValue, 30, 0.2f, "0 1 2 3 4 5 6" },
        { TickLighting::upToValue, 40, 0.05f, "0 1 2" },
        { TickLighting::fromCentre, 30, 0.5f, "15" },
        { TickLighting::fromCentre, 30, 1.0f, "15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30" },
        { TickLighting::fromCentre, 30, 0.31f, "9 10 11 12 13 14 15" }, // a tick just passed stays lit
        { TickLighting::fromCentre, 30, 0.52f, "15 16" },               // and one nearly reached lights
        { TickLighting::all, 30, 0.0f, "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30" },
        { TickLighting::none, 30, 1.0f, "" },
    };
    for (const auto& c : cases)
    {
        juce::String lit;
        for (int i = 0; i <= c.steps; ++i)
            if (tolva::isTickLit (c.lighting, i, c.steps, c.position))
                lit << i << " ";
        EXPECT_EQ (lit.trim(), c.lit) << (int) c.lighting << " at " << c.position << " of " << c.steps;
    }
}

TEST (KitTickRing, DrawsEachTickAtItsAngleLitOrNotAndEveryFifthLonger)
{
    // The family's ring at 2 px a unit (a 200-px knob), lit red up to the middle, unlit blue.
    juce::Image image (juce::Image::ARGB, 200, 200, true);
    {
        juce::Graphics g (image);
        tolva::drawTickRing (g, { 100.0f, 100.0f }, 2.0f, tolva::knobTicks, 0.5f, tolva::TickLighting::upToValue,
                             juce::Colours::red, juce::Colours::blue);
    }
    auto at = [&] (int tick, float radius) {
        const auto a = juce::degreesToRadians (tolva::knobTickDegrees (tolva::KnobSweep::standard, tick, 30));
        return image.getPixelAt (juce::roundToInt (100.0f + std::sin (a) * radius * 2.0f),
                                 juce::roundToInt (100.0f - std::cos (a) * radius * 2.0f));
    };
    EXPECT_EQ (at (0, 41.5f), juce::Colours::red);   // the first tick, lit
    EXPECT_EQ (at (15, 41.5f), juce::Colours::red);  // straight up: the middle, lit
    EXPECT_EQ (at (16, 41.5f), juce::Colours::blue); // past the value
    EXPECT_EQ (at (30, 41.5f), juce::Colours::blue); // the last
    EXPECT_EQ (at (20, 45.8f), juce::Colours::blue); // a fifth tick reaches 47
    EXPECT_EQ (at (21, 45.8f).getAlpha(), 0);        // its neighbour stops at 44
    EXPECT_EQ (at (21, 37.0f).getAlpha(), 0);        // nothing inside 39
    EXPECT_EQ (image.getPixelAt (100, 190).getAlpha(), 0); // nor in the gap at the foot
}

TEST (MakerLogo, IsUprightAndFitsItsBox)
{
    const auto& logo = tolva::getMakerLogoPath();
    ASSERT_FALSE (logo.isEmpty());
    const auto b = logo.getBounds();
    // The hopper: its lid (top) is wider than its spout (bottom).
    EXPECT_TRUE (logo.contains (b.getX() + 0.15f * b.getWidth(), b.getY() + 0.05f * b.getHeight()));
    EXPECT_FALSE (logo.contains (b.getX() + 0.15f * b.getWidth(), b.getBottom() - 0.05f * b.getHeight()));
    EXPECT_TRUE (logo.contains (b.getCentreX(), b.getBottom() - 0.05f * b.getHeight()));

    juce::Image image (juce::Image::ARGB, 880, 140, true);
    juce::Component editor;
    {
        juce::Graphics g (image);
        tolva::drawMakerLogo (editor, g);
    }
    const juce::Rectangle<int> box (424, 66, 33, 51);
    const auto inside = countOpaquePixels (image, box);
    EXPECT_GT (inside, 31 * 50 / 4);
    // Outside the box only the soft shadow, a few pixels wide, may fall.
    EXPECT_EQ (countOpaquePixels (image, image.getBounds()), countOpaquePixels (image, box.expanded (8)));
}

TEST (KitLookAndFeels, SetTheFamilyColours)
{
    tolva::KitLookAndFeel withTextEditors ({ true, false }), plain ({ false, false });
    QuenraLookAndFeel q;
    CorvaneLookAndFeel c;
    for (juce::LookAndFeel* lf : std::initializer_list<juce::LookAndFeel*> { &withTextEditors, &plain, &q, &c })
    {
        EXPECT_EQ (lf->findColour (juce::BubbleComponent::backgroundColourId), juce::Colour (0xff141417));
        EXPECT_EQ (lf->findColour (juce::TooltipWindow::textColourId), juce::Colour (0xffe6e6ea));
    }
    EXPECT_EQ (withTextEditors.findColour (juce::CaretComponent::caretColourId), juce::Colour (0xffe8b84a));
    EXPECT_NE (plain.findColour (juce::CaretComponent::caretColourId), juce::Colour (0xffe8b84a));
    juce::TextButton b;
    EXPECT_FLOAT_EQ (withTextEditors.getTextButtonFont (b, 30).getHeight(), 12.0f);
}
