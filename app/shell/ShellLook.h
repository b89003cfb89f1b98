#pragma once

// The colours and typefaces the application shell draws with (loading card,
// About window, main window frame). Start-up makes the interface kit's
// Theme::LookAndFeel the default; ShellLookAndFeel is the shell's own small look
// for windows drawn before or without it (tests of the shell).

#include <juce_gui_basics/juce_gui_basics.h>

namespace ShellLook
{
namespace Colours
{
inline const juce::Colour windowBackground { 0xff0b0b0d };
inline const juce::Colour accent { 0xffe8b84a };
inline const juce::Colour brightText { 0xffe6e6ea };
inline const juce::Colour secondaryText { 0xffa2a2ac };
inline const juce::Colour dimText { 0xff6e6e7c };
inline const juce::Colour gold { 0xffc9a24a };
inline const juce::Colour outline { 0xff222228 };
} // namespace Colours

// Inter Medium, or Inter SemiBold when semibold is set, built once from the
// embedded fonts.
juce::Font font (float height, bool semibold = false);

// The lettering face (an embedded script face) for the product name.
juce::Font logoFont (float height);

// The embedded monospaced face.
juce::Font monoFont (float height);

// A card with rounded corners: a dark vertical gradient over at most its top
// 420 pixels (warm: a brown-black one), a highlight along the top and an outline.
void fillCard (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize, bool warm);

// The product logo from the embedded resources (through the image cache).
juce::Image logo();
} // namespace ShellLook

class ShellLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ShellLookAndFeel();

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    void drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                     int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                     bool drawTitleTextOnLeft) override;
};
