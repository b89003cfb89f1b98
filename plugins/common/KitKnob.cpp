/*
 * Gives a slider its rotary drag style, hides its text box and sets its end angles from the chosen
 * sweep.
 */
#include "plugins/common/KitKnob.h"

namespace tolva
{
juce::Slider::RotaryParameters knobRotaryParameters (KnobSweep sweep) noexcept
{
    const auto half = juce::degreesToRadians (knobHalfSweepDegrees (sweep));
    const auto turn = juce::MathConstants<float>::twoPi;
    // The standard sweep runs from 225 to 495 degrees, straight up being 360.
    return { turn - half, turn + half, true };
}

void styleKnob (juce::Slider& slider, KnobSweep sweep)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setRotaryParameters (knobRotaryParameters (sweep));
}
} // namespace tolva
