/*
 * Builds the parameter list that KelvorProcessor's constructor hands to the kit's processor. The
 * processor reads each value back by its id as a plain float, so ids, ranges and the order of
 * choice entries are shared knowledge between the two: a choice arrives as its index and a bool as
 * 0 or 1. The value-text functions affect only what is displayed, not the numbers the audio code
 * reads.
 */
#include "plugins/kelvor/KelvorParameters.h"

#include "plugins/common/KitText.h"

namespace
{
// The sign is chosen from the value before rounding: 7 gives "+7 st", 0 gives "0 st", and a
// negative number brings its own minus.
juce::String signedWhole (float value, const char* unit)
{
    return (value > 0.0f ? "+" : "") + juce::String (juce::roundToInt (value)) + unit;
}

} // namespace

namespace kelvor
{
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using Float = juce::AudioParameterFloat;
    using Attributes = juce::AudioParameterFloatAttributes;
    using Range = juce::NormalisableRange<float>;
    // The 1 is JUCE's version hint, which Audio Unit builds use when ordering parameters.
    auto id = [] (const char* name) { return juce::ParameterID { name, 1 }; };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<Float> (id ("pitch"), "Pitch", Range (-24.0f, 24.0f, 1.0f), 0.0f,
                                         Attributes().withLabel ("st").withStringFromValueFunction (
                                             [] (float v, int) { return signedWhole (v, " st"); })));
    layout.add (std::make_unique<Float> (id ("fine"), "Fine", Range (-100.0f, 100.0f, 1.0f), 0.0f,
                                         Attributes().withLabel ("ct").withStringFromValueFunction (
                                             [] (float v, int) { return signedWhole (v, " ct"); })));
    // Steps of 0.1 need a text with decimals, which signedWhole would round away.
    layout.add (std::make_unique<Float> (id ("formant"), "Formant", Range (-12.0f, 12.0f, 0.1f), 0.0f,
                                         Attributes().withLabel ("st").withStringFromValueFunction (
                                             [] (float v, int length) { return tolva::semitonesToText (v, length); })));
    layout.add (std::make_unique<Float> (id ("mix"), "Mix", Range (0.0f, 100.0f, 1.0f), 100.0f,
                                         Attributes().withLabel ("%").withStringFromValueFunction (
                                             [] (float v, int) { return juce::String (juce::roundToInt (v)) + " %"; })));
    // At 0 the shifter jumps to a new ratio at its next frame; the smallest glide above that is 5
    // ms.
    layout.add (std::make_unique<Float> (id ("glide"), "Glide", Range (0.0f, 500.0f, 5.0f), 0.0f,
                                         Attributes().withLabel ("ms")));
    layout.add (std::make_unique<Float> (id ("output"), "Output Gain", Range (-12.0f, 12.0f, 0.1f), 0.0f,
                                         Attributes().withLabel ("dB")));
    layout.add (std::make_unique<juce::AudioParameterChoice> (id ("mode"), "Mode",
                                                              juce::StringArray { "Music", "Sound design" }, 0));
    // The index is used directly as the profile number, 0 to 3, so reordering these names would
    // change what saved states play.
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        id ("srcMusic"), "Source (Music)", juce::StringArray { "Voice", "Instrument", "Bass", "Full mix" }, 0));
    // Here indices 1 and 2 become profiles 4 and 5 in getSourceProfile; Voice stays 0 as in the
    // music list.
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        id ("srcSD"), "Source (Sound design)", juce::StringArray { "Voice", "Foley", "Ambience" }, 0));
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        id ("quality"), "Quality", juce::StringArray { "Low latency", "Balanced", "High quality" }, 1));
    layout.add (std::make_unique<juce::AudioParameterBool> (id ("preserve"), "Preserve Formants", true));
    layout.add (std::make_unique<juce::AudioParameterBool> (id ("transients"), "Keep Transients", true));
    // The full distance between the channels: 30 ct moves the left up 15 and the right down 15.
    layout.add (std::make_unique<Float> (id ("spread"), "Stereo Spread", Range (0.0f, 30.0f, 1.0f), 0.0f,
                                         Attributes().withLabel ("ct")));
    layout.add (std::make_unique<juce::AudioParameterBool> (id ("bypass"), "Bypass", false));
    return layout;
}

} // namespace kelvor
