/*
 * Supplies the shell's shared look: fonts from embedded typefaces, the card background, the logo,
 * and a look-and-feel that applies the same fonts and colours to standard JUCE components. The
 * font functions choose a face and pass it through fontFrom(), which settles what happens when a
 * face could not be loaded.
 */
#include "app/shell/ShellLook.h"

#include "platform/ShellSupport.h"

#include <BinaryData.h>

namespace ShellLook
{
namespace
{
juce::Typeface::Ptr embedded (const void* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}

// The static is filled on the first call and kept, so the font data is parsed once however often a
// paint routine asks for a font; the three functions below do the same.
juce::Typeface::Ptr interMedium()
{
    static auto face = embedded (BinaryData::InterMedium_otf, BinaryData::InterMedium_otfSize);
    return face;
}

juce::Typeface::Ptr interSemiBold()
{
    static auto face = embedded (BinaryData::InterSemiBold_otf, BinaryData::InterSemiBold_otfSize);
    return face;
}

juce::Typeface::Ptr scriptFace()
{
    static auto face = embedded (BinaryData::DancingScriptRegular_otf, BinaryData::DancingScriptRegular_otfSize);
    return face;
}

juce::Typeface::Ptr monoFace()
{
    static auto face = embedded (BinaryData::NotoSansMonoRegular_ttf, BinaryData::NotoSansMonoRegular_ttfSize);
    return face;
}

// Without a face the text still appears, in JUCE's default font at the same height.
juce::Font fontFrom (juce::Typeface::Ptr face, float height)
{
    return face != nullptr ? juce::Font (face).withHeight (height) : juce::Font (height);
}
} // namespace

juce::Font font (float height, bool semibold) { return fontFrom (semibold ? interSemiBold() : interMedium(), height); }
juce::Font logoFont (float height)            { return fontFrom (scriptFace(), height); }
juce::Font monoFont (float height)            { return fontFrom (monoFace(), height); }

void fillCard (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize, bool warm)
{
    const auto top = warm ? juce::Colour (0xff1a160c) : juce::Colour (0xff131314);
    const auto bottom = warm ? juce::Colour (0xff0b0a06) : juce::Colour (0xff080809);

    // The gradient spans at most 420 pixels: a card 196 high fades over its full height, while one
    // 600 high reaches the bottom colour at 420 and stays plain below.
    g.setGradientFill (juce::ColourGradient (top, 0.0f, area.getY(), bottom, 0.0f,
                                             area.getY() + juce::jmin (420.0f, area.getHeight()), false));
    g.fillRoundedRectangle (area, cornerSize);

    g.setColour (juce::Colours::white.withAlpha (warm ? 0.22f : 0.12f));
    // The highlight stops a corner's width short of both sides, so it does not stick out past the
    // rounded corners.
    g.drawHorizontalLine ((int) area.getY() + 1, area.getX() + cornerSize, area.getRight() - cornerSize);

    g.setColour (Colours::outline);
    // Moved in by half the line's thickness, so the 1-pixel outline stays inside the area.
    g.drawRoundedRectangle (area.reduced (0.5f), cornerSize, 1.0f);
}

juce::Image logo()
{
    // The image cache returns the already decoded image while it still holds it. Callers test
    // isValid() before they draw or make room for it.
    return juce::ImageCache::getFromMemory (BinaryData::TolvaLogo_png, BinaryData::TolvaLogo_pngSize);
}
} // namespace ShellLook

ShellLookAndFeel::ShellLookAndFeel()
{
    using namespace ShellLook::Colours;
    // Has to come first: setting a scheme resets the component colours, so it would overwrite the
    // setColour() calls below.
    setColourScheme ({ windowBackground, juce::Colour (0xff141417), juce::Colour (0xff08080a),
                       outline, secondaryText, accent, juce::Colours::black, accent, brightText });
    setColour (juce::ResizableWindow::backgroundColourId, windowBackground);
    setColour (juce::DocumentWindow::textColourId, brightText);
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff17171b));
    setColour (juce::TextButton::textColourOffId, brightText);
    setColour (juce::TooltipWindow::backgroundColourId, juce::Colour (0xff17171b));
    setColour (juce::TooltipWindow::textColourId, brightText);
}

// Only the typeface of the font built here is returned. A bold request gets the semi-bold face,
// any other the medium one.
juce::Typeface::Ptr ShellLookAndFeel::getTypefaceForFont (const juce::Font& f)
{
    // Fonts asked for by name keep it; the default sans-serif face is Inter.
    if (f.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        return ShellLook::font (f.getHeight(), f.isBold()).getTypefacePtr();
    return LookAndFeel_V4::getTypefaceForFont (f);
}

void ShellLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                                   int titleSpaceX, int titleSpaceW, const juce::Image*, bool)
{
    using namespace platform::ShellSupport;
    g.fillAll (titleBarColour);
    g.setColour (titleBorderColour);
    g.drawHorizontalLine (h - 1, 0.0f, (float) w);

    g.setColour (window.isActiveWindow() ? titleTextColour : titleTextColour.withAlpha (0.6f));
    // The lettering follows the bar's height: a bar 30 pixels high gets 13.5.
    g.setFont (ShellLook::font ((float) h * 0.45f, true));
    g.drawText (window.getName(), titleSpaceX, 0, titleSpaceW, h, juce::Justification::centred, true);
}
