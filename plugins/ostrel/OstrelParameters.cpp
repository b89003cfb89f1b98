/*
 * Supplies the parameter layout that the processor passes to its base class at construction, and
 * the list of mode names that the mode parameter is built from. The value texts round only what is
 * displayed.
 */
#include "plugins/ostrel/OstrelParameters.h"

namespace ostrel
{
const juce::StringArray& modeNames()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const juce::StringArray names { "Transparent", "Punchy", "Aggressive" };
    return names;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace juce;
    using Float = AudioParameterFloat;
    using FloatAttributes = AudioParameterFloatAttributes;
    const auto oneDecimal = [] (float v, int) { return String (v, 1); };
    const auto wholeNumber = [] (float v, int) { return String (roundToInt (v)); };

    // An interval of 0 leaves release continuous. The skew puts 100 % at the control's midpoint,
    // where a linear 25 to 400 range would have 212.5.
    NormalisableRange<float> releaseRange (25.0f, 400.0f, 0.0f);
    releaseRange.setSkewForCentre (100.0f);

    AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<Float> (ParameterID { ids::gain, 1 }, "Gain", NormalisableRange<float> (0.0f, 24.0f, 0.1f), 0.0f,
                                         FloatAttributes().withLabel ("dB").withStringFromValueFunction (oneDecimal)));
    layout.add (std::make_unique<Float> (ParameterID { ids::ceiling, 1 }, "Ceiling", NormalisableRange<float> (-12.0f, 0.0f, 0.1f), -1.0f,
                                         FloatAttributes().withLabel ("dB").withStringFromValueFunction (oneDecimal)));
    // The processor casts the raw value to int for the limiter, so the order of the names is the
    // meaning: 0 is Transparent, 2 is Aggressive.
    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { ids::mode, 1 }, "Mode", modeNames(), 0));
    layout.add (std::make_unique<Float> (ParameterID { ids::release, 1 }, "Release", releaseRange, 100.0f,
                                         FloatAttributes().withLabel ("%").withStringFromValueFunction (wholeNumber)));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { ids::truePeak, 1 }, "True peak", true));
    layout.add (std::make_unique<Float> (ParameterID { ids::target, 1 }, "Target loudness", NormalisableRange<float> (-23.0f, -6.0f, 1.0f), -14.0f,
                                         FloatAttributes().withLabel ("LUFS").withStringFromValueFunction (wholeNumber)));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { ids::bypass, 1 }, "Bypass", false));
    return layout;
}
} // namespace ostrel
