#pragma once

// What the room browser and the room display share in drawing a room: the
// impulse-response picture, the time span and labels under it, the short
// source label and the figures' monospaced face. Message thread.

#include "plugins/ambiro/AmbiroRoomLibrary.h"

#include <juce_graphics/juce_graphics.h>

namespace ambiro
{
/** A closed path of one minimum and one maximum per pixel column of `area`
    on a 48 dB scale below the peak, over `seconds` from sample `first`. */
juce::Path roomPicturePath (const std::vector<float>& samples, double rate, double seconds, juce::Rectangle<float> area,
                            int first);

/** The first of 0.1, 0.15 ... 8 s that is at least s (8 when none is). */
double pictureSpan (double s);

/** The label step of a span: the first of 0.01 ... 2 s giving at most six steps. */
double timeLabelStep (double span);
/** The labels of a span, as drawn from 0 to its end. */
juce::StringArray timeLabelTexts (double span);
/** Draws them under the plot rectangle. */
void drawTimeLabels (juce::Graphics&, juce::Rectangle<float> plot, double span);

/** "Yours", "MIT", "BUT", "Aalto", "Tolva", or the source itself. */
juce::String sourceTag (const RoomEntry&);

/** JUCE's default monospaced typeface at the height. */
juce::Font numberFont (float height);
} // namespace ambiro
