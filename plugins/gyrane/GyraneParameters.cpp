/*
 * Defines the parameters the processor is built with and the texts that hosts show and read back
 * for them. createParameterLayout runs once per processor, in its constructor, which then fetches
 * raw value pointers by the same ids. Those raw values are in the units given here (percent, dB,
 * Hz, degrees, list index), and the processor scales them itself. The position and LFE texts come
 * in pairs, so changing how one is written means changing how it is read.
 */
#include "plugins/gyrane/GyraneParameters.h"

#include <cmath>

namespace gyrane
{
namespace
{
/** The nearest integer, halves to even (the current rounding mode's default). */
juce::String wholeNumber (float v) { return juce::String ((int) std::nearbyint (v)); }
} // namespace

juce::String positionText (float value, const char* negativeSide, const char* positiveSide)
{
    const auto n = (int) std::nearbyint (std::abs (value) * 100.0f);
    // Tests the rounded number, so 0.004 shows as "0" and not as "0 R".
    if (n == 0)
        return "0";
    return juce::String (n) + " " + (value < 0.0f ? negativeSide : positiveSide);
}

float positionFromText (const juce::String& text, const char* negativeSide)
{
    const auto trimmed = text.trim();
    const float magnitude = trimmed.getFloatValue() / 100.0f;
    const auto side = trimmed.fromLastOccurrenceOf (" ", false, false).trim();
    // Without a space, fromLastOccurrenceOf returns the whole text, so a side counts only after a
    // space. Case is ignored, and a minus sign is not applied twice: "40 l" and "-40 L" both give
    // -0.4.
    const bool negative = trimmed.containsChar (' ') && side.equalsIgnoreCase (negativeSide);
    return juce::jlimit (-1.0f, 1.0f, negative ? -std::abs (magnitude) : magnitude);
}

// The processor mutes the send at this same threshold, so "Off" is shown exactly where nothing is
// sent.
juce::String lfeText (float db) { return db <= lfeOffDb ? juce::String ("Off") : juce::String (db, 1); }

float lfeFromText (const juce::String& text)
{
    const auto trimmed = text.trim();
    // getFloatValue would read "Off" as 0, which is the top of the range, full send.
    if (! trimmed.containsAnyOf ("0123456789"))
        return -60.0f;
    return juce::jlimit (-60.0f, 0.0f, trimmed.getFloatValue());
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace juce;
    using Float = AudioParameterFloat;
    using Attributes = AudioParameterFloatAttributes;
    const auto whole = [] (float v, int) { return wholeNumber (v); };
    const auto oneDecimal = [] (float v, int) { return String (v, 1); };
    // An interval of 0 means no snapping: 33.4 percent shows as "33" but is kept as 33.4.
    const NormalisableRange<float> unit (-1.0f, 1.0f, 0.0f), percent (0.0f, 100.0f, 0.0f);

    AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<Float> (ParameterID { ids::x, 1 }, "Left / Right", unit, 0.0f,
                                         Attributes()
                                             .withStringFromValueFunction ([] (float v, int) { return positionText (v, "L", "R"); })
                                             .withValueFromStringFunction ([] (const String& t) { return positionFromText (t, "L"); })));
    layout.add (std::make_unique<Float> (ParameterID { ids::y, 1 }, "Front / Back", unit, 1.0f,
                                         Attributes()
                                             .withStringFromValueFunction ([] (float v, int) { return positionText (v, "Back", "Front"); })
                                             .withValueFromStringFunction ([] (const String& t) { return positionFromText (t, "Back"); })));
    // With no text reader given, JUCE's default takes the leading number, which is enough for
    // plain numbers.
    layout.add (std::make_unique<Float> (ParameterID { ids::divergence, 1 }, "Divergence", percent, 100.0f,
                                         Attributes().withLabel ("%").withStringFromValueFunction (whole)));
    layout.add (std::make_unique<Float> (ParameterID { ids::lfe, 1 }, "LFE send", NormalisableRange<float> (-60.0f, 0.0f, 0.0f), -60.0f,
                                         Attributes()
                                             .withLabel ("dB")
                                             .withStringFromValueFunction ([] (float v, int) { return lfeText (v); })
                                             .withValueFromStringFunction ([] (const String& t) { return lfeFromText (t); })));
    // Skew 0.5: the value is 40 + 210 p² at the normalised position p.
    layout.add (std::make_unique<Float> (ParameterID { ids::lfeCut, 1 }, "LFE low-pass", NormalisableRange<float> (40.0f, 250.0f, 0.0f, 0.5f), 120.0f,
                                         Attributes().withLabel ("Hz").withStringFromValueFunction (whole)));
    // Half the distance between the two stereo points, in percent of the unit range. With the
    // defaults they sit at (-0.6, 1) and (0.6, 1), and each coordinate is clamped to -1..1.
    layout.add (std::make_unique<Float> (ParameterID { ids::width, 1 }, "Stereo width", percent, 60.0f,
                                         Attributes().withLabel ("%").withStringFromValueFunction (whole)));
    // Turns the pair around its centre: 90 degrees at width 60 around (0, 0) puts left at (0, 0.6)
    // and right at (0, -0.6). The label needs CharPointer_UTF8 because a plain char string must be
    // ASCII.
    layout.add (std::make_unique<Float> (ParameterID { ids::rotation, 1 }, "Stereo rotation", NormalisableRange<float> (-180.0f, 180.0f, 0.0f), 0.0f,
                                         Attributes().withLabel (String (CharPointer_UTF8 ("\xc2\xb0"))).withStringFromValueFunction (whole)));
    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { ids::source, 1 }, "Source", StringArray { "Mono", "Stereo" }, 1));
    // The processor uses the index of this list and of the next as format and order numbers to
    // pick a routing table, so entries must stay in step with those constants.
    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { ids::format, 1 }, "Format", StringArray { "LCR", "Quad", "5.1", "7.1" }, 2));
    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { ids::order, 1 }, "Channel order",
                                                        StringArray { "Host", "SMPTE / ITU", "Film (L C R)", "DTS" }, 0));
    // The default of 0 dB converts to a gain of exactly 1, for which the mix skips the
    // multiplication.
    layout.add (std::make_unique<Float> (ParameterID { ids::output, 1 }, "Output", NormalisableRange<float> (-24.0f, 12.0f, 0.0f), 0.0f,
                                         Attributes().withLabel ("dB").withStringFromValueFunction (oneDecimal)));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { ids::bypass, 1 }, "Bypass", false));
    return layout;
}
} // namespace gyrane
