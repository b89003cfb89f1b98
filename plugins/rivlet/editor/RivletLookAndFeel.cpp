/*
 * Sets the bubble and tooltip colours and hands rotary sliders to the shared ticked-knob painter.
 */
#include "plugins/rivlet/editor/RivletLookAndFeel.h"

RivletLookAndFeel::RivletLookAndFeel() : tolva::KitLookAndFeel ({ false, false })
{
    setColour (juce::BubbleComponent::backgroundColourId, juce::Colour (0xff141417));
    setColour (juce::BubbleComponent::outlineColourId, juce::Colour (0xff2a2a30));
    setColour (juce::TooltipWindow::textColourId, juce::Colour (0xffe6e6ea));
}

void RivletLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position, float, float,
                                          juce::Slider& slider)
{
    // The start and end angles from JUCE are not used; the painter gets the 0 to 1 position and
    // the slider.
    tolva::paintTickedKnob (g, x, y, width, height, position, slider);
}
