#pragma once

// The workstation's palette and fonts: the colours every part of the interface
// refers to by name, and the three font helpers every piece of text is set in.
// The look-and-feel (ThemeLookAndFeel.h) and the painting helpers
// (ThemePainting.h) are drawn with these.

#include <juce_gui_basics/juce_gui_basics.h>

namespace Theme
{
// The palette: nineteen opaque colours. A dark, warm-amber scheme.
inline const juce::Colour bg           { 0xff0b0b0d }; // window background; dark text on amber
inline const juce::Colour deep         { 0xff0f0f12 }; // second darkest shade
inline const juce::Colour surface      { 0xff141417 }; // widgets and editable fields
inline const juce::Colour raised       { 0xff1a1a1f }; // popup menus, alert windows, tooltips
inline const juce::Colour button       { 0xff1c1c21 }; // text buttons
inline const juce::Colour track        { 0xff222228 }; // base of rotary tracks
inline const juce::Colour outline      { 0xff2a2a30 }; // outlines, scroll-bar thumb
inline const juce::Colour outlineLight { 0xff2f2f36 }; // alert-window and tooltip outline
inline const juce::Colour text         { 0xffe6e6ea }; // normal text
inline const juce::Colour textDim      { 0xffa2a2ac }; // secondary text, idle icons
inline const juce::Colour textMuted    { 0xff6e6e7c }; // labels, scale ticks, arrows
inline const juce::Colour accent       { 0xffe8b84a }; // amber: selection text, highlights, values
inline const juce::Colour accentLight  { 0xfff3cf78 }; // light end of amber gradients
inline const juce::Colour accentMid    { 0xffc9a24a }; // dark end of amber gradients, combo-box arrow
inline const juce::Colour accentDark   { 0xff2a2416 }; // selected or switched-on backgrounds
inline const juce::Colour focus        { 0xff4a3d1e }; // focused outline of text editors
inline const juce::Colour green        { 0xff6fd08c }; // positive state
inline const juce::Colour red          { 0xffe0594b }; // warning, clipping, above 0 dB
inline const juce::Colour redDark      { 0xff3a1d1a }; // dark warning background

// The interface face, Inter, at a height in pixels: SemiBold when semibold is
// set, else Medium. The faces are made once, on first use, from the embedded
// fonts; one that cannot be read leaves JUCE's default face. Any thread (the
// faces are function-local statics).
juce::Font font (float height, bool semibold = false);

// The monospaced face (the embedded Noto Sans Mono) at a height, plain style.
juce::Font monoFont (float height);

// The script face of the product lettering (loading card, About, top bar,
// instrument editors): the embedded Dancing Script at a height.
juce::Font logoFont (float height);

// The two Inter faces themselves, for the look-and-feel's default-font mapping.
juce::Typeface::Ptr regularTypeface();
juce::Typeface::Ptr boldTypeface();
} // namespace Theme
