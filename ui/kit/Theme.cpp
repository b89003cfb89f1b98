#include "ui/kit/Theme.h"

#include "TolvaUiFonts.h"

namespace Theme
{
namespace
{
juce::Typeface::Ptr embedded (const unsigned char* data, std::size_t size)
{
    return juce::Typeface::createSystemTypefaceFor (data, size);
}

juce::Typeface::Ptr scriptTypeface()
{
    static const auto face = embedded (TolvaUiFonts::scriptRegular, TolvaUiFonts::scriptRegularSize);
    return face;
}

juce::Typeface::Ptr monoTypeface()
{
    static const auto face = embedded (TolvaUiFonts::monoRegular, TolvaUiFonts::monoRegularSize);
    return face;
}

juce::Font fontFrom (const juce::Typeface::Ptr& face, float height)
{
    // A face that could not be made leaves JUCE's default one.
    return face != nullptr ? juce::Font (face).withHeight (height) : juce::Font (height);
}
} // namespace

// The faces live for the whole program: fonts made from them hold references,
// so they must never change underneath them.
juce::Typeface::Ptr regularTypeface()
{
    static const auto face = embedded (TolvaUiFonts::interMedium, TolvaUiFonts::interMediumSize);
    return face;
}

juce::Typeface::Ptr boldTypeface()
{
    static const auto face = embedded (TolvaUiFonts::interSemiBold, TolvaUiFonts::interSemiBoldSize);
    return face;
}

juce::Font font (float height, bool semibold) { return fontFrom (semibold ? boldTypeface() : regularTypeface(), height); }
juce::Font monoFont (float height)            { return fontFrom (monoTypeface(), height); }
juce::Font logoFont (float height)            { return fontFrom (scriptTypeface(), height); }
} // namespace Theme
