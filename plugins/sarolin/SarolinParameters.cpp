/*
 * Builds the parameter list the processor registers when it is constructed. Percentages are kept
 * as 0 to 100 and the output in decibels, so the code that uses them converts to gains.
 */
#include "plugins/sarolin/SarolinParameters.h"

namespace sarolin
{
juce::String pitchText (float semitones)
{
    // Rounding to an integer first means 0.4 and -0.4 both read "0", with no sign.
    const int v = juce::roundToInt (semitones);
    return v >= 1 ? "+" + juce::String (v) : juce::String (v);
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace juce;
    using Float = AudioParameterFloat;
    using Attributes = AudioParameterFloatAttributes;
    // JUCE also passes a maximum text length, which these functions ignore; the unit comes from
    // the label.
    const auto wholeNumber = [] (float v, int) { return String (roundToInt (v)); };
    const auto oneDecimal = [] (float v, int) { return String (v, 1); };
    const auto semitones = [] (float v, int) { return pitchText (v); };

    AudioProcessorValueTreeState::ParameterLayout layout;
    // The 1 in each ParameterID is JUCE's version hint, which Audio Units use to order parameters.
    layout.add (std::make_unique<Float> (ParameterID { ids::pitch, 1 }, "Pitch", NormalisableRange<float> (-12.0f, 12.0f, 1.0f), 0.0f,
                                         Attributes().withLabel ("st").withStringFromValueFunction (semitones)));
    layout.add (std::make_unique<Float> (ParameterID { ids::indexRate, 1 }, "Likeness", NormalisableRange<float> (0.0f, 100.0f, 1.0f), 75.0f,
                                         Attributes().withLabel ("%").withStringFromValueFunction (wholeNumber)));
    layout.add (std::make_unique<Float> (ParameterID { ids::protect, 1 }, "Protect consonants", NormalisableRange<float> (0.0f, 50.0f, 1.0f),
                                         33.0f, Attributes().withLabel ("%").withStringFromValueFunction (wholeNumber)));
    // No step size here or for the output, so values move freely while the text is rounded: 49.6
    // is shown as 50.
    layout.add (std::make_unique<Float> (ParameterID { ids::mix, 1 }, "Mix", NormalisableRange<float> (0.0f, 100.0f), 100.0f,
                                         Attributes().withLabel ("%").withStringFromValueFunction (wholeNumber)));
    layout.add (std::make_unique<Float> (ParameterID { ids::output, 1 }, "Output", NormalisableRange<float> (-24.0f, 12.0f), 0.0f,
                                         Attributes().withLabel ("dB").withStringFromValueFunction (oneDecimal)));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { ids::compare, 1 }, "Hear original", false));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { ids::bypass, 1 }, "Bypass", false));
    return layout;
}
} // namespace sarolin
