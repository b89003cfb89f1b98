/*
 * Builds the parameter layout that the processor hands to its base class. Five bands each become a
 * group of six parameters, filled from a table of defaults, and six plug-in-wide parameters follow
 * them. The processor finds the band parameters again through the same id function, then reads
 * their raw values as plain numbers. Choices therefore travel as list indices, so the order of the
 * names here is part of the contract with the filter code.
 */
#include "plugins/tonvar/TonvarParameters.h"

#include "plugins/common/KitText.h"
#include "plugins/tonvar/dsp/TonvarFilters.h"

namespace tonvar
{
namespace
{
// The position is the stored value: the defaults index this list with the filter type constants,
// and the processor clamps the type to 0..5. Reordering the names would mislabel the shapes.
const juce::StringArray shapeNames { "Low cut", "Low shelf", "Bell", "Notch", "High shelf", "High cut" };
const juce::StringArray slopeNames { "12 dB/oct", "24 dB/oct", "48 dB/oct" };

struct BandDefault { bool on; int type; float frequency; float q; };
// Indexed from 0 while bands count from 1. The three bells start switched on but at 0 dB gain, and
// both cuts start off.
constexpr BandDefault bandDefaults[numBands] = {
    { false, lowCut, 30.0f, 0.71f },
    { true, bell, 200.0f, 1.0f },
    { true, bell, 1000.0f, 1.0f },
    { true, bell, 5000.0f, 1.0f },
    { false, highCut, 18000.0f, 0.71f },
};

// Equal slider travel gives equal frequency ratios: over 20 to 20000, position 0.5 gives 20 *
// 1000^0.5, about 632.5, which snaps to 632 with a step of 1. Both ends must be above zero, since
// the mapping divides by them and takes a logarithm.
juce::NormalisableRange<float> logRange (float start, float end, float step)
{
    // Snapping goes to multiples of the step counted from zero, then clamps to the range. The step
    // is captured by value because the range keeps these functions after this call returns.
    return { start, end,
             [] (float s, float e, float v) { return s * std::pow (e / s, v); },
             [] (float s, float e, float v) { return std::log (v / s) / std::log (e / s); },
             [step] (float s, float e, float v) { return juce::jlimit (s, e, std::round (v / step) * step); } };
}

juce::String bandName (int band, const char* suffix) { return "Band " + juce::String (band) + " " + suffix; }
} // namespace

// Band 3 with "freq" gives "b3_freq". The constructor of the processor looks parameters up by this
// text, so both sides must keep using this function.
juce::String bandId (int band, const char* what) { return "b" + juce::String (band) + "_" + what; }

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (int band = 1; band <= numBands; ++band)
    {
        const auto& d = bandDefaults[band - 1];
        auto group = std::make_unique<juce::AudioProcessorParameterGroup> ("band" + juce::String (band),
                                                                           "Band " + juce::String (band), " | ");
        group->addChild (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { bandId (band, "on"), 1 },
                                                                      bandName (band, "On"), d.on));
        group->addChild (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { bandId (band, "type"), 1 },
                                                                        bandName (band, "Shape"), shapeNames, d.type));
        group->addChild (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { bandId (band, "freq"), 1 }, bandName (band, "Frequency"), logRange (20.0f, 20000.0f, 1.0f),
            d.frequency,
            juce::AudioParameterFloatAttributes()
                .withStringFromValueFunction ([] (float v, int n) { return tolva::frequencyToText (v, n); })
                .withValueFromStringFunction ([] (const juce::String& t) { return tolva::textToFrequency (t); })));
        // Only values above zero get a sign added: 3 reads "+3.0 dB", 0 reads "0.0 dB".
        group->addChild (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { bandId (band, "gain"), 1 }, bandName (band, "Gain"),
            juce::NormalisableRange<float> (-24.0f, 24.0f, 0.1f), 0.0f,
            juce::AudioParameterFloatAttributes()
                .withLabel ("dB")
                .withStringFromValueFunction ([] (float v, int) { return (v > 0.0f ? "+" : "") + juce::String (v, 1) + " dB"; })));
        group->addChild (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { bandId (band, "q"), 1 }, bandName (band, "Q"), logRange (0.1f, 18.0f, 0.01f), d.q,
            juce::AudioParameterFloatAttributes().withStringFromValueFunction ([] (float v, int) { return juce::String (v, 2); })));
        group->addChild (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { bandId (band, "slope"), 1 },
                                                                        bandName (band, "Slope"), slopeNames, 0));
        // The layout takes ownership, so the group must have all its children by now.
        layout.add (std::move (group));
    }

    // The processor divides the gain scale by 100, so the default leaves band gains unscaled, and
    // it treats a processing index above 0.5 as linear phase.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ids::output, 1 }, "Output Gain",
                                                             juce::NormalisableRange<float> (-12.0f, 12.0f, 0.1f), 0.0f,
                                                             juce::AudioParameterFloatAttributes().withLabel ("dB")),
                std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ids::autogain, 1 }, "Auto Gain", true),
                std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ids::phase, 1 }, "Processing",
                                                              juce::StringArray { "Zero latency", "Linear phase" }, 0),
                std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ids::scale, 1 }, "Gain Scale",
                                                             juce::NormalisableRange<float> (0.0f, 200.0f, 1.0f), 100.0f,
                                                             juce::AudioParameterFloatAttributes().withLabel ("%")),
                std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ids::analyser, 1 }, "Analyser",
                                                              juce::StringArray { "Pre", "Post", "Off" }, 1),
                std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ids::bypass, 1 }, "Bypass", false));
    return layout;
}
} // namespace tonvar
