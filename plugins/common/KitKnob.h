#pragma once

// The family's knob: a rotary slider dragged up and down or sideways, with no
// text box (each look-and-feel draws its value), turning through one of the
// kit's sweeps. Every editor makes its knobs here, so a knob's reach matches
// the arc and ticks its look-and-feel draws.

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolva
{
/** How far a knob turns either side of straight up. */
enum class KnobSweep
{
    /** 135 degrees a side: the family's knobs and small ring knobs (their
        ticks 9 degrees apart, 31 of them). */
    standard,
    /** 140 degrees a side: the large ticked knob (41 ticks 7 degrees apart,
        paintTickedKnob and the Corvane look's large knob), whose value and
        name sit in the wider gap at its foot. */
    wide
};

/** Half the sweep, in degrees from straight up. */
constexpr float knobHalfSweepDegrees (KnobSweep sweep) noexcept
{
    return sweep == KnobSweep::wide ? 140.0f : 135.0f;
}

/** Where tick `index` of the `steps` + 1 ticks a look-and-feel spreads evenly
    over the sweep lies, in degrees from straight up (index 0 at the start). */
constexpr float knobTickDegrees (KnobSweep sweep, int index, int steps) noexcept
{
    const float half = knobHalfSweepDegrees (sweep);
    return (2.0f * half / (float) steps) * (float) index - half;
}

/** The angles the slider is given (radians clockwise from straight up, both
    positive as JUCE wants them: one turn added), stopping at the ends. */
juce::Slider::RotaryParameters knobRotaryParameters (KnobSweep) noexcept;

/** Makes the slider the family's knob of that sweep. The drag sensitivity,
    the double-click value and the slider's properties stay the editor's. */
void styleKnob (juce::Slider&, KnobSweep = KnobSweep::standard);
} // namespace tolva
