/*
 * Builds the parameter layout of a compressor, giving each parameter its range, default and
 * display text. The helpers above createParameterLayout shape the ranges and turn values into text
 * without the unit, which is attached separately as a label.
 */
#include "plugins/brukel/BrukelParameters.h"

namespace brukel
{
namespace
{
// Puts centre at half of the control's travel, so a ratio of 4 sits midway between 1 and 20.
// centre must lie strictly between start and end. The interval of 0 leaves the values unstepped.
juce::NormalisableRange<float> skewedRange (float start, float end, float centre)
{
    juce::NormalisableRange<float> r (start, end, 0.0f);
    r.setSkewForCentre (centre);
    return r;
}

// The second argument is JUCE's maximum text length, which is ignored here as the texts are short.
juce::String oneDecimal (float v, int) { return juce::String (v, 1); }
juce::String wholeNumber (float v, int) { return juce::String (juce::roundToInt (v)); }
} // namespace

// The order is the index of the choice parameter, so moving a name changes what a stored index
// means. The list is built on the first call and shared afterwards.
const juce::StringArray& characterNames()
{
    static const juce::StringArray names { "Clean", "Opto", "FET", "Vari-mu" };
    return names;
}

// One decimal below 10 and whole numbers above: 4 reads "4.0" and 12.4 reads "12".
juce::String ratioToText (float ratio)
{
    if (ratio >= 19.95f)
        return "20";
    return ratio < 10.0f ? juce::String (ratio, 1) : juce::String (juce::roundToInt (ratio));
}

// Precision falls as the time grows: 0.02 reads "0.02", 5 reads "5.0" and 150 reads "150".
juce::String timeToText (float ms)
{
    if (ms < 1.0f)
        return juce::String (ms, 2);
    if (ms < 10.0f)
        return juce::String (ms, 1);
    return juce::String (juce::roundToInt (ms));
}

// The 1 in each ParameterID is JUCE's version hint, not part of the id.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace juce;
    using Float = AudioParameterFloat;
    using FloatAttributes = AudioParameterFloatAttributes;
    AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { ids::character, 1 }, "Character", characterNames(), 0));
    layout.add (std::make_unique<Float> (ParameterID { ids::threshold, 1 }, "Threshold", NormalisableRange<float> (-60.0f, 0.0f, 0.1f), -18.0f,
                                         FloatAttributes().withLabel ("dB").withStringFromValueFunction (oneDecimal)));
    // The lambda drops the length argument, which ratioToText does not take.
    layout.add (std::make_unique<Float> (ParameterID { ids::ratio, 1 }, "Ratio", skewedRange (1.0f, 20.0f, 4.0f), 4.0f,
                                         FloatAttributes().withLabel (":1").withStringFromValueFunction ([] (float v, int) { return ratioToText (v); })));
    layout.add (std::make_unique<Float> (ParameterID { ids::attack, 1 }, "Attack", skewedRange (0.02f, 200.0f, 5.0f), 10.0f,
                                         FloatAttributes().withLabel ("ms").withStringFromValueFunction ([] (float v, int) { return timeToText (v); })));
    // The default equals the skew centre, so the control starts at half travel.
    layout.add (std::make_unique<Float> (ParameterID { ids::release, 1 }, "Release", skewedRange (5.0f, 2000.0f, 150.0f), 150.0f,
                                         FloatAttributes().withLabel ("ms").withStringFromValueFunction ([] (float v, int) { return timeToText (v); })));
    layout.add (std::make_unique<Float> (ParameterID { ids::knee, 1 }, "Knee", NormalisableRange<float> (0.0f, 24.0f, 0.1f), 6.0f,
                                         FloatAttributes().withLabel ("dB").withStringFromValueFunction (oneDecimal)));
    layout.add (std::make_unique<Float> (ParameterID { ids::makeup, 1 }, "Makeup", NormalisableRange<float> (-12.0f, 24.0f, 0.1f), 0.0f,
                                         FloatAttributes().withLabel ("dB").withStringFromValueFunction (oneDecimal)));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { ids::automakeup, 1 }, "Auto makeup", true));
    // The value is continuous but shown rounded, so 33.4 reads "33".
    layout.add (std::make_unique<Float> (ParameterID { ids::mix, 1 }, "Mix", NormalisableRange<float> (0.0f, 100.0f, 0.0f), 100.0f,
                                         FloatAttributes().withLabel ("%").withStringFromValueFunction (wholeNumber)));
    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { ids::detect, 1 }, "Detection", StringArray { "Peak", "RMS" }, 0));
    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { ids::scSource, 1 }, "Key", StringArray { "Internal", "External" }, 0));
    // The default is the lowest frequency of the range.
    layout.add (std::make_unique<Float> (ParameterID { ids::scHpf, 1 }, "Key high-pass", skewedRange (20.0f, 500.0f, 100.0f), 20.0f,
                                         FloatAttributes().withLabel ("Hz").withStringFromValueFunction (wholeNumber)));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { ids::scListen, 1 }, "Listen to key", false));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { ids::bypass, 1 }, "Bypass", false));
    return layout;
}
} // namespace brukel
