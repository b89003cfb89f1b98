/*
 * Opaque juce::Colour constants written as 0xAARRGGBB, which the editor's drawing code brings in
 * with a using-directive. Fainter shades are made where they are drawn, with withAlpha or
 * brighter, so changing a value here also changes the tints derived from it.
 */
#pragma once

// The compressor editor's colours.

#include <juce_graphics/juce_graphics.h>

namespace brukel::colours
{
inline const juce::Colour windowBackground { 0xff0b0b0d };   // also dark text on the accent
inline const juce::Colour displayBackground { 0xff0d0d0f };
inline const juce::Colour trough { 0xff08080a };
inline const juce::Colour grid { 0xff1e1e23 };
inline const juce::Colour headerRule { 0xff2e2a22 };
inline const juce::Colour headerDot { 0xff5c4a22 };
inline const juce::Colour brightText { 0xffe6e6ea };
inline const juce::Colour mutedText { 0xffa2a2ac };
inline const juce::Colour greyText { 0xff8e8e98 };
inline const juce::Colour dim { 0xff6e6e7c };
inline const juce::Colour accent { 0xffe8b84a };
inline const juce::Colour popupBackground { 0xff141417 };
inline const juce::Colour bubbleOutline { 0xff2a2a30 };
inline const juce::Colour warningText { 0xffff8a7a };
} // namespace brukel::colours
