/*
 * Defines what the delay's controls mean: the note values and their lengths, the conversion to
 * milliseconds at a tempo, and the layout the processor hands to its base class. The note names,
 * the beat table and the default note are tied together by position alone, so a change to one
 * means changing the others.
 */
#include "plugins/rivlet/RivletParameters.h"

#include "plugins/common/KitText.h"

namespace rivlet
{
const juce::StringArray& divisionNames()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const juce::StringArray names { "1/32", "1/16 T", "1/16", "1/16 D", "1/8 T", "1/8", "1/8 D",
                                           "1/4 T", "1/4", "1/4 D", "1/2 T", "1/2", "1/2 D", "1/1" };
    return names;
}

double divisionBeats (int index) noexcept
{
    // In the order of divisionNames. A triplet is 2/3 of the plain value and a dotted one 1.5
    // times it: 1/4 is 1.0, 1/4 T is 2/3 and 1/4 D is 1.5.
    static constexpr double beats[numDivisions] = { 0.125, 1.0 / 6.0, 0.25, 0.375, 1.0 / 3.0, 0.5, 0.75,
                                                    2.0 / 3.0, 1.0, 1.5, 4.0 / 3.0, 2.0, 3.0, 4.0 };
    return beats[juce::jlimit (0, numDivisions - 1, index)];
}

double syncedDelayMs (int index, double bpm) noexcept
{
    // 60000 / bpm is one beat in ms. At 120 bpm, 1/4 D gives 1.5 * 500 = 750 ms; at 20 bpm, 1/1
    // would be 12000 ms and is cut to 6000. Limiting the tempo also rules out a division by zero.
    return std::min (6000.0, divisionBeats (index) * 60000.0 / juce::jlimit (20.0, 400.0, bpm));
}

namespace
{
juce::NormalisableRange<float> skewedRange (float start, float end, float centre)
{
    // An interval of 0 leaves the values continuous.
    juce::NormalisableRange<float> range (start, end, 0.0f);
    // Puts the centre value at the middle of the control's travel, which gives the low values more
    // room.
    range.setSkewForCentre (centre);
    return range;
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace juce;
    using Float = AudioParameterFloat;
    using Attributes = AudioParameterFloatAttributes;
    const auto wholeNumber = [] (float v, int) { return String (roundToInt (v)); };
    const auto oneDecimal = [] (float v, int) { return String (v, 1); };
    // 37.5 reads "37.5" and 375 reads "375".
    const auto milliseconds = [] (float v, int) { return v < 100.0f ? String (v, 1) : String (roundToInt (v)); };
    const auto hertz = [] (float v, int) { return v >= 1000.0f ? String (v / 1000.0f, 1) + " k" : String (roundToInt (v)); };
    // "1.5 k" is how a frequency reads from 1 kHz on; typed back, it means 1500.
    const auto hertzFromText = [] (const String& text) { return tolva::textToFrequency (text); };
    const NormalisableRange<float> percent (0.0f, 100.0f, 0.0f);

    AudioProcessorValueTreeState::ParameterLayout layout;
    // The tree keeps each value under its id, so a renamed id no longer matches a state saved
    // before.
    layout.add (std::make_unique<Float> (ParameterID { ids::time, 1 }, "Time", skewedRange (1.0f, 2000.0f, 300.0f), 375.0f,
                                         Attributes().withLabel ("ms").withStringFromValueFunction (milliseconds)));
    // Index 8 is "1/4", one beat. The raw value of a choice is its index, which divisionBeats
    // takes.
    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { ids::division, 1 }, "Note", divisionNames(), 8));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { ids::sync, 1 }, "Sync", false));
    layout.add (std::make_unique<Float> (ParameterID { ids::feedback, 1 }, "Feedback", percent, 35.0f,
                                         Attributes().withLabel ("%").withStringFromValueFunction (wholeNumber)));
    layout.add (std::make_unique<Float> (ParameterID { ids::mix, 1 }, "Mix", percent, 30.0f,
                                         Attributes().withLabel ("%").withStringFromValueFunction (wholeNumber)));
    layout.add (std::make_unique<Float> (ParameterID { ids::duck, 1 }, "Ducking", percent, 0.0f,
                                         Attributes().withLabel ("%").withStringFromValueFunction (wholeNumber)));
    layout.add (std::make_unique<Float> (ParameterID { ids::duckRelease, 1 }, "Duck release", skewedRange (20.0f, 2000.0f, 250.0f), 250.0f,
                                         Attributes().withLabel ("ms").withStringFromValueFunction (milliseconds)));
    layout.add (std::make_unique<Float> (ParameterID { ids::output, 1 }, "Output", NormalisableRange<float> (-24.0f, 12.0f, 0.0f), 0.0f,
                                         Attributes().withLabel ("dB").withStringFromValueFunction (oneDecimal)));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { ids::pingPong, 1 }, "Ping-pong", false));
    // The default lies below the threshold of lowCutActive, so the filter starts switched off.
    layout.add (std::make_unique<Float> (ParameterID { ids::lowCut, 1 }, "Low cut", skewedRange (20.0f, 2000.0f, 200.0f), 20.0f,
                                         Attributes().withLabel ("Hz").withStringFromValueFunction (hertz).withValueFromStringFunction (hertzFromText)));
    // Likewise off by default, as 20000 is above the limit of highCutActive.
    layout.add (std::make_unique<Float> (ParameterID { ids::highCut, 1 }, "High cut", skewedRange (1000.0f, 20000.0f, 5000.0f), 20000.0f,
                                         Attributes().withLabel ("Hz").withStringFromValueFunction (hertz).withValueFromStringFunction (hertzFromText)));
    layout.add (std::make_unique<Float> (ParameterID { ids::width, 1 }, "Width", percent, 100.0f,
                                         Attributes().withLabel ("%").withStringFromValueFunction (wholeNumber)));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { ids::bypass, 1 }, "Bypass", false));
    return layout;
}
} // namespace rivlet
