#pragma once

// The fixed colours of the plug-in family (ARGB).

#include <juce_graphics/juce_graphics.h>

namespace tolva::palette
{
inline const juce::Colour accent { 0xffe8b84a };          // gold: lit ticks, fills, title, logo
inline const juce::Colour background { 0xff0b0b0d };      // editor background
inline const juce::Colour panel { 0xff141417 };           // side panels, text fields, bubbles
inline const juce::Colour brightText { 0xffe6e6ea };      // primary text, highlighted icons
inline const juce::Colour secondaryText { 0xffa2a2ac };   // labels, links, knob names
inline const juce::Colour mutedText { 0xff8e8e98 };       // scales, hints, captions
inline const juce::Colour dim { 0xff6e6e7c };             // disabled, IN meter
inline const juce::Colour outline { 0xff2a2a30 };         // unlit ticks, panel edges
inline const juce::Colour darkWell { 0xff08080a };        // slider wells, meter troughs
inline const juce::Colour headerRule { 0xff2e2a22 };
inline const juce::Colour headerDot { 0xff5c4a22 };
inline const juce::Colour warning { 0xffff7a6a };
inline const juce::Colour clipRed { 0xffff5a4a };
inline const juce::Colour selectedFill { 0xff2a2416 };    // warm brown of selected tiles
inline const juce::Colour selectedOutline { accent };     // outline of selected tiles
inline const juce::Colour extrudedHighlight { 0xfffff1c8 };
} // namespace tolva::palette
