#include "plugins/common/KitFont.h"

#include "TolvaKitFonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolva
{
juce::Typeface::Ptr getUiTypeface (bool bold)
{
    // Made once per process and kept for the life of the library: fonts made
    // from it hold references, so it must never change underneath them.
    static const juce::Typeface::Ptr regular =
        juce::Typeface::createSystemTypefaceFor (TolvaKitFonts::interRegular, TolvaKitFonts::interRegularSize);
    static const juce::Typeface::Ptr boldFace =
        juce::Typeface::createSystemTypefaceFor (TolvaKitFonts::interBold, TolvaKitFonts::interBoldSize);
    return bold ? boldFace : regular;
}

juce::Font getFont (float height, bool bold, float extraKerning)
{
    juce::Font font (getUiTypeface (bold));
    font.setHeight (height);
    if (extraKerning > 0.0f)
        font.setExtraKerningFactor (extraKerning);
    return font;
}

juce::Typeface::Ptr makeTitleTypeface()
{
    return juce::Typeface::createSystemTypefaceFor (TolvaKitFonts::alluraRegular, TolvaKitFonts::alluraRegularSize);
}

void useKitTypeface (juce::LookAndFeel& lookAndFeel)
{
    lookAndFeel.setDefaultSansSerifTypeface (getUiTypeface (false));
}
} // namespace tolva
