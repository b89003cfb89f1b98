/*
 * Builds the parameter layout that MeldrinProcessor's constructor hands to its base class. The ids
 * declared in the header tie the two together: the processor looks up each raw value by the same
 * id and reads plain numbers, so the ranges and the order of the choices set here are what its
 * arithmetic relies on.
 */
#include "plugins/meldrin/MeldrinParameters.h"

namespace meldrin
{
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace juce;
    using Float = AudioParameterFloat;
    using Attributes = AudioParameterFloatAttributes;
    // Only the displayed text is rounded: a mix of 49.6 shows as 50 but is applied as 49.6.
    const auto wholeNumber = [] (float v, int) { return String (roundToInt (v)); };
    const auto oneDecimal = [] (float v, int) { return String (v, 1); };

    AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<Float> (ParameterID { ids::character, 1 }, "Character", NormalisableRange<float> (0.0f, 100.0f, 1.0f), 50.0f,
                                         Attributes().withLabel ("%").withStringFromValueFunction (wholeNumber)));
    // The raw value is the index into this list, 0 to 3, with 2 (Best) as the default. Reordering
    // the names would change what saved projects and the restore request mean.
    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { ids::quality, 1 }, "Quality",
                                                        StringArray { "Draft", "Good", "Best", "Max" }, 2));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { ids::denoise, 1 }, "Denoise first", true));
    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { ids::mode, 1 }, "Mode", StringArray { "Enhance", "Denoise only" }, 0));
    layout.add (std::make_unique<Float> (ParameterID { ids::mix, 1 }, "Mix", NormalisableRange<float> (0.0f, 100.0f, 0.0f), 100.0f,
                                         Attributes().withLabel ("%").withStringFromValueFunction (wholeNumber)));
    layout.add (std::make_unique<Float> (ParameterID { ids::output, 1 }, "Output", NormalisableRange<float> (-24.0f, 12.0f, 0.0f), 0.0f,
                                         Attributes().withLabel ("dB").withStringFromValueFunction (oneDecimal)));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { ids::compare, 1 }, "Hear original", false));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { ids::bypass, 1 }, "Bypass", false));
    return layout;
}
} // namespace meldrin
