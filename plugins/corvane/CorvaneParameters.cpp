/*
 * Builds the parameter list the processor hands to its value tree when it is constructed, along
 * with the text conversions hosts and editors show. Decay, pre-delay, the three levels and tone
 * match feed the impulse build on a rebuild, while apply, mix and output are read afresh for each
 * audio block. The level parameters share one pair of text functions, so a displayed "Off" can be
 * typed back in.
 */
#include "plugins/corvane/CorvaneParameters.h"

namespace corvane
{
juce::String levelText (float decibels)
{
    // The cut-off sits 0.1 above the -48 floor because the range has no steps: -47.95 already
    // reads "Off", while -47.8 reads "-47.8".
    return decibels <= -47.9f ? juce::String ("Off") : juce::String (decibels, 1);
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace juce;
    using Float = AudioParameterFloat;
    using Attributes = AudioParameterFloatAttributes;
    const auto wholeNumber = [] (float v, int) { return String (roundToInt (v)); };
    const auto oneDecimal = [] (float v, int) { return String (v, 1); };
    const auto level = [] (float v, int) { return levelText (v); };
    // "Off" typed back is the bottom of the range; anything else is read as a number.
    const auto levelFromText = [] (const String& text) {
        // Stripping other characters lets a typed unit through: "-12.5 dB" becomes -12.5. Text
        // with no digits gives 0 dB. The -48 must stay equal to the level ranges' start.
        return text.trim().equalsIgnoreCase ("Off") ? -48.0f : text.retainCharacters ("0123456789.-+").getFloatValue();
    };
    // The zero interval means no snapping. A skew of 0.5 gives low values more travel: half way
    // along 0 to 80 ms is 80 * 0.5^2 = 20 ms.
    const auto range = [] (float start, float end, float skew) { return NormalisableRange<float> (start, end, 0.0f, skew); };

    AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { ids::apply, 1 }, "Apply room", true));
    layout.add (std::make_unique<Float> (ParameterID { ids::decay, 1 }, "Decay", range (25.0f, 300.0f, 0.5f), 100.0f,
                                         Attributes().withLabel ("%").withStringFromValueFunction (wholeNumber)));
    layout.add (std::make_unique<Float> (ParameterID { ids::predelay, 1 }, "Pre-delay", range (0.0f, 80.0f, 0.5f), 0.0f,
                                         Attributes().withLabel ("ms").withStringFromValueFunction (oneDecimal)));
    layout.add (std::make_unique<Float> (ParameterID { ids::direct, 1 }, "Direct", range (-48.0f, 6.0f, 1.0f), 0.0f,
                                         Attributes().withLabel ("dB").withStringFromValueFunction (level).withValueFromStringFunction (levelFromText)));
    layout.add (std::make_unique<Float> (ParameterID { ids::early, 1 }, "Early", range (-48.0f, 12.0f, 1.0f), 0.0f,
                                         Attributes().withLabel ("dB").withStringFromValueFunction (level).withValueFromStringFunction (levelFromText)));
    layout.add (std::make_unique<Float> (ParameterID { ids::late, 1 }, "Late", range (-48.0f, 12.0f, 1.0f), 0.0f,
                                         Attributes().withLabel ("dB").withStringFromValueFunction (level).withValueFromStringFunction (levelFromText)));
    layout.add (std::make_unique<Float> (ParameterID { ids::eq, 1 }, "Tone match", range (0.0f, 100.0f, 1.0f), 100.0f,
                                         Attributes().withLabel ("%").withStringFromValueFunction (wholeNumber)));
    layout.add (std::make_unique<Float> (ParameterID { ids::mix, 1 }, "Mix", range (0.0f, 100.0f, 1.0f), 100.0f,
                                         Attributes().withLabel ("%").withStringFromValueFunction (wholeNumber)));
    // There is no "Off" here: the lowest setting, -24 dB, is still a gain of about 0.063.
    layout.add (std::make_unique<Float> (ParameterID { ids::output, 1 }, "Output", range (-24.0f, 12.0f, 1.0f), 0.0f,
                                         Attributes().withLabel ("dB").withStringFromValueFunction (oneDecimal)));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { ids::bypass, 1 }, "Bypass", false));
    return layout;
}
} // namespace corvane
