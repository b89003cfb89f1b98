/*
 * Hands rotary slider painting to the family's shared ticked knob, leaving the start and end
 * angles unnamed and unused.
 */
#include "plugins/ostrel/editor/OstrelLookAndFeel.h"

OstrelLookAndFeel::OstrelLookAndFeel() : tolva::KitLookAndFeel ({ false, false }) {}

void OstrelLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position, float, float,
                                          juce::Slider& slider)
{
    tolva::paintTickedKnob (g, x, y, width, height, position, slider);
}
