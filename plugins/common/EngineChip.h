#pragma once

// The engine chip the engine-client plug-ins show at the top right of their
// windows: a pill with a light (green: ready; the accent: starting, or
// answering but not ready for this plug-in's work; red: not there) and the
// text the plug-in gives. Message thread.

#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"
#include "plugins/engineclient/EngineLink.h"

#include <juce_graphics/juce_graphics.h>

namespace tolva
{
/** True while a launch of the service is recent (what the chip shows as starting). */
inline bool isEngineStarting (int engineState)
{
    return engineState == EngineLink::starting || engineState == EngineLink::firstStart;
}

struct EngineChipColours
{
    juce::Colour well, accent, outline, text, dimText;
};

/** The chip in `area` (the three windows' is 472, 30, 260 x 28). `online`:
    the engine answers; `ready`: and can do this plug-in's work. */
inline void drawEngineChip (juce::Graphics& g, juce::Rectangle<float> area, const EngineChipColours& colours, bool online, bool ready,
                            int engineState, const juce::String& text)
{
    drawTrack (g, area, area.getHeight() * 0.5f, colours.well);
    g.setColour (online ? colours.accent.withAlpha (0.4f) : colours.outline);
    g.drawRoundedRectangle (area.reduced (0.5f), area.getHeight() * 0.5f, 1.0f);
    g.setColour (ready ? juce::Colour (0xff6fd08c) : online || isEngineStarting (engineState) ? colours.accent : juce::Colour (0xffff5a4a));
    g.fillEllipse (area.getX() + 12.0f, area.getY() + 10.0f, 8.0f, 8.0f);
    g.setFont (getFont (11.0f));
    g.setColour (online ? colours.text : colours.dimText);
    g.drawFittedText (text, area.withTrimmedLeft (28.0f).withTrimmedRight (10.0f).toNearestInt(), juce::Justification::centredLeft, 1, 0.8f);
}
} // namespace tolva
