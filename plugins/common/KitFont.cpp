#include "plugins/common/KitFont.h"

#include "TolvaKitFonts.h"

namespace tolva
{
juce::Font getFont (float height, bool bold, float extraKerning)
{
    // No typeface name of our own: the look-and-feel resolves the default
    // sans-serif name to whatever face it is given.
    juce::Font font (juce::Font::getDefaultSansSerifFontName(), bold ? "Bold" : "Regular", height);
    if (extraKerning > 0.0f)
        font.setExtraKerningFactor (extraKerning);
    return font;
}

juce::Typeface::Ptr makeTitleTypeface()
{
    return juce::Typeface::createSystemTypefaceFor (TolvaKitFonts::alluraRegular, TolvaKitFonts::alluraRegularSize);
}
} // namespace tolva
