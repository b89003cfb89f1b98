// The palette, the fonts and the look-and-feel's colours at the values the
// theme fixes, and the popup-menu fade's curve.

#include "ui/kit/Theme.h"
#include "ui/kit/ThemeLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
// Ties a theme constant to the literal value it must have. The name serves the failure message,
// since a bare colour value would not tell which entry is wrong.
struct Named
{
    const char* name;
    juce::Colour colour;
    juce::uint32 argb;
};

TEST (ThemePalette, EveryNamedColourHasItsValueAndIsOpaque)
{
    // The values are written out as literals, not derived from the theme, so changing a palette
    // colour means changing it here as well.
    const Named palette[] = {
        { "bg", Theme::bg, 0xff0b0b0d },           { "deep", Theme::deep, 0xff0f0f12 },
        { "surface", Theme::surface, 0xff141417 }, { "raised", Theme::raised, 0xff1a1a1f },
        { "button", Theme::button, 0xff1c1c21 },   { "track", Theme::track, 0xff222228 },
        { "outline", Theme::outline, 0xff2a2a30 }, { "outlineLight", Theme::outlineLight, 0xff2f2f36 },
        { "text", Theme::text, 0xffe6e6ea },       { "textDim", Theme::textDim, 0xffa2a2ac },
        { "textMuted", Theme::textMuted, 0xff6e6e7c }, { "accent", Theme::accent, 0xffe8b84a },
        { "accentLight", Theme::accentLight, 0xfff3cf78 }, { "accentMid", Theme::accentMid, 0xffc9a24a },
        { "accentDark", Theme::accentDark, 0xff2a2416 }, { "focus", Theme::focus, 0xff4a3d1e },
        { "green", Theme::green, 0xff6fd08c },     { "red", Theme::red, 0xffe0594b },
        { "redDark", Theme::redDark, 0xff3a1d1a },
    };
    for (const auto& entry : palette)
    {
        EXPECT_EQ (entry.colour.getARGB(), entry.argb) << entry.name;
        EXPECT_TRUE (entry.colour.isOpaque()) << entry.name;
    }
}

TEST (ThemeLook, SetsEveryThemedColourId)
{
    Theme::LookAndFeel look;
    // The expected values are literals again instead of Theme names. A control given the wrong
    // palette entry therefore fails here even when the palette itself is right.
    const std::pair<int, juce::uint32> ids[] = {
        { juce::ResizableWindow::backgroundColourId, 0xff0b0b0d },
        { juce::DocumentWindow::textColourId, 0xffe6e6ea },
        { juce::Label::textColourId, 0xffe6e6ea },
        { juce::TextButton::buttonColourId, 0xff1c1c21 },
        { juce::TextButton::buttonOnColourId, 0xff2a2416 },
        { juce::TextButton::textColourOffId, 0xffe6e6ea },
        { juce::TextButton::textColourOnId, 0xffe8b84a },
        { juce::ToggleButton::textColourId, 0xffe6e6ea },
        { juce::ToggleButton::tickColourId, 0xff0b0b0d },
        { juce::ComboBox::backgroundColourId, 0xff141417 },
        { juce::ComboBox::outlineColourId, 0xff2a2a30 },
        { juce::ComboBox::textColourId, 0xffe6e6ea },
        { juce::ComboBox::arrowColourId, 0xff6e6e7c },
        { juce::PopupMenu::backgroundColourId, 0xff1a1a1f },
        { juce::PopupMenu::textColourId, 0xffe6e6ea },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xff2a2416 },
        { juce::PopupMenu::highlightedTextColourId, 0xffe8b84a },
        { juce::ListBox::backgroundColourId, 0xff141417 },
        { juce::ListBox::outlineColourId, 0xff2a2a30 },
        { juce::ListBox::textColourId, 0xffe6e6ea },
        { juce::TextEditor::backgroundColourId, 0xff141417 },
        { juce::TextEditor::outlineColourId, 0xff2a2a30 },
        { juce::TextEditor::focusedOutlineColourId, 0xff4a3d1e },
        { juce::TextEditor::textColourId, 0xffe6e6ea },
        { juce::Slider::textBoxTextColourId, 0xffe6e6ea },
        { juce::Slider::textBoxBackgroundColourId, 0xff141417 },
        { juce::Slider::textBoxOutlineColourId, 0xff2a2a30 },
        { juce::ScrollBar::thumbColourId, 0xff2a2a30 },
        { juce::AlertWindow::backgroundColourId, 0xff1a1a1f },
        { juce::AlertWindow::textColourId, 0xffe6e6ea },
        { juce::AlertWindow::outlineColourId, 0xff2f2f36 },
        { juce::TooltipWindow::backgroundColourId, 0xff1a1a1f },
        { juce::TooltipWindow::textColourId, 0xffe6e6ea },
        { juce::TooltipWindow::outlineColourId, 0xff2f2f36 },
    };
    // The id is printed in hex, the form in which JUCE's headers declare colour ids, so a failure
    // can be looked up there.
    for (const auto& [id, argb] : ids)
        EXPECT_EQ (look.findColour (id).getARGB(), argb) << "colour id 0x" << juce::String::toHexString (id);
}

// Calling setColourScheme would make LookAndFeel_V4 run its colour set-up again and derive its ids
// from the new entries. The slider thumb is the probe for that: it must still equal the value of a
// fresh V4 look, although the scheme's entries have changed.
TEST (ThemeLook, OverwritesTheSchemeWithoutReapplyingIt)
{
    Theme::LookAndFeel look;
    using S = juce::LookAndFeel_V4::ColourScheme;
    const std::pair<S::UIColour, juce::uint32> entries[] = {
        { S::windowBackground, 0xff0b0b0d }, { S::widgetBackground, 0xff141417 }, { S::menuBackground, 0xff1a1a1f },
        { S::outline, 0xff2a2a30 },          { S::defaultText, 0xffe6e6ea },      { S::defaultFill, 0xffe8b84a },
        { S::highlightedText, 0xffe8b84a },  { S::highlightedFill, 0xff2a2416 },  { S::menuText, 0xffe6e6ea },
    };
    for (const auto& [entry, argb] : entries)
        EXPECT_EQ (look.getCurrentColourScheme().getUIColour (entry).getARGB(), argb) << "scheme entry " << (int) entry;

    // A colour id the theme leaves alone keeps V4's dark-scheme value.
    EXPECT_EQ (look.findColour (juce::Slider::thumbColourId),
               juce::LookAndFeel_V4().findColour (juce::Slider::thumbColourId));
}

TEST (ThemeFonts, InterMediumAndSemiBoldAtTheAskedHeight)
{
    struct Case { float height; bool semibold; const char* style; };
    const Case cases[] = { { 13.0f, false, "Medium" }, { 15.0f, true, "Semi Bold" }, { 10.0f, false, "Medium" } };
    for (const auto& c : cases)
    {
        const auto f = Theme::font (c.height, c.semibold);
        // An assertion, because the next lines dereference the typeface. A null one ends the test,
        // and the remaining cases are not run.
        ASSERT_NE (f.getTypefacePtr(), nullptr);
        EXPECT_EQ (f.getTypefacePtr()->getName(), "Inter") << c.style;
        // The style is the name that the face itself reports, so "Semi Bold" must keep its space.
        // It shows that a real semibold face was loaded, which the height and the family name
        // could not.
        EXPECT_EQ (f.getTypefacePtr()->getStyle(), c.style);
        EXPECT_FLOAT_EQ (f.getHeight(), c.height);
    }
}

TEST (ThemeFonts, MonoFaceIsMonospacedAndLogoFaceIsAScript)
{
    const auto mono = Theme::monoFont (20.0f);
    EXPECT_FLOAT_EQ (mono.getHeight(), 20.0f);
    // The letters i and W are normally among the narrowest and widest of a face, so equal widths
    // for four of each indicate a fixed advance.
    EXPECT_NEAR (mono.getStringWidthFloat ("iiii"), mono.getStringWidthFloat ("WWWW"), 0.01f);
    EXPECT_FALSE (mono.isBold());

    const auto inter = Theme::font (20.0f);
    // The same measurement on a proportional face has to differ by more than a factor of two. This
    // shows that the equality above is a property of the mono face and not of the way widths are
    // measured.
    EXPECT_GT (inter.getStringWidthFloat ("WWWW"), inter.getStringWidthFloat ("iiii") * 2.0f);

    const auto logo = Theme::logoFont (30.0f);
    EXPECT_FLOAT_EQ (logo.getHeight(), 30.0f);
    ASSERT_NE (logo.getTypefacePtr(), nullptr);
    // The logo face is told apart by its family name, which must match neither of the other two. A
    // logo font that fell back to one of them would be caught here.
    EXPECT_NE (logo.getTypefacePtr()->getName(), "Inter");
    EXPECT_NE (logo.getTypefacePtr()->getName(), mono.getTypefacePtr()->getName());
}

TEST (ThemeLook, DefaultSansSerifFontsAreInterAndOthersPassThrough)
{
    Theme::LookAndFeel look;
    // These compare typeface pointers, so the look has to hand out the very object that the
    // theme's accessor returns, and that accessor must return the same instance on each call. A
    // second copy of the same face would fail.
    EXPECT_EQ (look.getTypefaceForFont (juce::Font (12.0f)), Theme::regularTypeface());
    EXPECT_EQ (look.getTypefaceForFont (juce::Font (12.0f, juce::Font::bold)), Theme::boldTypeface());

    // A font that names its own family must not be replaced. The check rules out Inter's regular
    // face without saying which typeface comes back, since that depends on the fonts installed.
    const juce::Font named ("DejaVu Sans", 12.0f, juce::Font::plain);
    EXPECT_NE (look.getTypefaceForFont (named), Theme::regularTypeface());
}

TEST (ThemeLook, FontsOfTheControls)
{
    Theme::LookAndFeel look;
    juce::TextButton button;
    juce::ComboBox box;
    struct Case { const char* what; juce::Font font; float height; const char* style; };
    // The button font grows with the button, but not in proportion: 20 px high gives 11, while 40
    // px high gives 13 and not 22. The other fonts are fixed sizes.
    const Case cases[] = {
        { "text button 20 high", look.getTextButtonFont (button, 20), 11.0f, "Medium" },
        { "text button 40 high", look.getTextButtonFont (button, 40), 13.0f, "Medium" },
        { "alert title", look.getAlertWindowTitleFont(), 15.0f, "Semi Bold" },
        { "alert message", look.getAlertWindowMessageFont(), 13.0f, "Medium" },
        { "alert", look.getAlertWindowFont(), 13.0f, "Medium" },
        { "popup menu", look.getPopupMenuFont(), 13.0f, "Medium" },
        { "combo box", look.getComboBoxFont (box), 13.0f, "Medium" },
    };
    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ (c.font.getHeight(), c.height) << c.what;
        EXPECT_EQ (c.font.getTypefacePtr()->getStyle(), c.style) << c.what;
    }
    EXPECT_EQ (look.getAlertWindowButtonHeight(), 32);
    juce::Slider slider;
    // The slider was never given a size, so the radius of 17 cannot be a share of its height or
    // width.
    EXPECT_EQ (look.getSliderThumbRadius (slider), 17);
}

TEST (ThemeLook, PopupFadeStartsAtAFifthAndEasesToFullIn90ms)
{
    // The middle values follow 0.2 + 0.8 x (1 - (1 - t)^3) with t = ms / 90. At 30 ms, t is 1/3
    // and (2/3)^3 is 8/27, which gives about 0.763. At 45 ms the cube is 0.125, which gives 0.9.
    // Times before 0 and after 90 are held at the ends, so -10 gives 0.2 and 500 gives 1.
    const std::pair<double, float> curve[] = {
        { -10.0, 0.2f }, { 0.0, 0.2f }, { 30.0, 0.2f + 0.8f * (1.0f - 8.0f / 27.0f) },
        { 45.0, 0.2f + 0.8f * 0.875f }, { 89.9, 1.0f }, { 90.0, 1.0f }, { 500.0, 1.0f },
    };
    for (const auto& [ms, alpha] : curve)
        EXPECT_NEAR (Theme::popupFadeAlpha (ms), alpha, 1.0e-3f) << ms << " ms";
}

TEST (ThemeLook, ComboBoxTextSitsInsideTheArrow)
{
    Theme::LookAndFeel look;
    juce::ComboBox box;
    // The size has to be set before the text is positioned, because the label's bounds are worked
    // out from it.
    box.setSize (160, 24);
    juce::Label label;
    look.positionComboBoxText (box, label);
    // The label runs from x 8 to 138, which leaves 22 px of the 160 for the arrow, and it keeps 1
    // px free above and below in the 24 px height.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (8, 1, 130, 22));
    // The same call also sets the label's font, so the text in the box matches the 13 px combo box
    // font checked earlier.
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 13.0f);
}
} // namespace
