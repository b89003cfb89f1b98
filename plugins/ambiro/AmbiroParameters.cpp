/*
 * Builds the plugin's parameter layout and turns parameter values into shown text and typed text
 * back into values. createParameterLayout gives every float parameter a range and a writer, and
 * some a reader of their own. Those readers undo what the writers print, so a change to a text
 * format needs the matching reader changed with it. textToHz and textToDecaySeconds return -1 for
 * text that names no value, and the layout's lambdas swap in a fallback. The functions share no
 * state; the order of the add calls is the order of the parameters.
 */
#include "plugins/ambiro/AmbiroParameters.h"

#include <cmath>

namespace ambiro
{
namespace
{
using Attributes = juce::AudioParameterFloatAttributes;

juce::String percentText (float v, int) { return juce::String ((int) std::nearbyint (v)) + " %"; }
juce::String signedGainText (float v, int) { return (v > 0.04f ? "+" : "") + juce::String (v, 1) + " dB"; }
juce::String msText (float v, int) { return juce::String ((int) std::lround (v)) + " ms"; }
// Two decimals below 1, where the same step is a larger share of the value: 0.71 shows as "Q
// 0.71", 2.5 as "Q 2.5".
juce::String qText (float v, int) { return "Q " + juce::String (v, v < 1.0f ? 2 : 1); }
// Strips the "Q " that qText puts in front, in either letter case, so both "Q 0.71" and a bare
// "0.71" read as 0.71.
float qFromText (const juce::String& t) { return t.trim().trimCharactersAtStart ("Qq ").getFloatValue(); }

/** The inverse of dampingText: "Natural" is 0; "Shorter n %" and "Longer n %"
    give the setting whose factor is 1 -/+ n %; a plain number is the setting. */
float dampingFromText (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    if (t.startsWith ("natural"))
        return 0.0f;
    const bool shorter = t.startsWith ("shorter"), longer = t.startsWith ("longer");
    if (! shorter && ! longer)
        return juce::jlimit (-100.0f, 100.0f, t.getFloatValue());
    // The number is taken after the first blank, as dampingText writes it: "shorter 50 %" leaves
    // "50 %", which reads as 50.
    const double percent = t.fromFirstOccurrenceOf (" ", false, false).trim().getDoubleValue();
    // Undoes factor = 2^d: "Longer 41 %" is a factor of 1.41, and log2 (1.41) is about 0.496, so
    // the setting is about 49.6.
    if (longer)
        return (float) juce::jlimit (0.0, 100.0, 100.0 * std::log2 (1.0 + percent / 100.0));
    // 0.22 is the factor at -100, the shortest the setting can give. The limit also keeps the
    // logarithm below away from zero: "Shorter 100 %" would be a factor of 0, and becomes 0.22,
    // which gives -100.
    const double factor = juce::jlimit (0.22, 1.0, 1.0 - percent / 100.0);
    // Undoes factor = 0.22^-d: "Shorter 50 %" is a factor of 0.5, log (0.5) / log (0.22) is about
    // 0.458, and the setting is about -45.8.
    return (float) juce::jlimit (-100.0, 0.0, -100.0 * std::log (factor) / std::log (0.22));
}

/** Linear range with step and skew. */
juce::NormalisableRange<float> linear (float start, float end, float step, float skew = 1.0f)
{
    return { start, end, step, skew };
}

/** start x (end / start)^t, snapped to the step and kept inside the range. */
juce::NormalisableRange<float> logarithmic (float start, float end, float step)
{
    // Both ends must be above zero and differ, as the mapping divides by the start and by log (e /
    // s). From 20 to 1000 the middle of the knob is 20 x sqrt (50), about 141, where a linear
    // range would give 510.
    juce::NormalisableRange<float> range (
        start, end,
        [] (float s, float e, float t) { return s * std::pow (e / s, t); },
        [] (float s, float e, float v) { return std::log (v / s) / std::log (e / s); },
        [step] (float s, float e, float v) {
            // The ends are returned exactly as given, so rounding to the step can neither miss
            // them nor pass them.
            if (v <= s) return s;
            if (v >= e) return e;
            return juce::jlimit (s, e, std::round (v / step) * step);
        });
    // This constructor, which takes functions, leaves the interval at zero. The snapping is done
    // by the lambda above; the interval tells JUCE how fine the parameter's steps are.
    range.interval = step;
    return range;
}

/** A frequency reader that never gives a value outside the range: text
    naming no frequency gives `offValue`. */
std::function<float (const juce::String&)> frequencyReader (float offValue)
{
    // The -1 that textToHz gives for "off" becomes the fallback: the open end of the range for the
    // two cut filters, the default for the other frequencies.
    return [offValue] (const juce::String& t) {
        const auto hz = textToHz (t);
        return hz < 0.0 ? offValue : (float) hz;
    };
}

void addFloat (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const char* id, const char* name,
               juce::NormalisableRange<float> range, float defaultValue, const char* label,
               std::function<juce::String (float, int)> toText, std::function<float (const juce::String&)> fromText = {})
{
    // Without a reader of its own a parameter keeps JUCE's, which reads the leading number. That
    // is enough for texts such as "30 %" or "+3.0 dB", but not for "2.5 kHz" or "Q 0.71".
    auto attributes = Attributes().withLabel (label).withStringFromValueFunction (std::move (toText));
    if (fromText)
        attributes = attributes.withValueFromStringFunction (std::move (fromText));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, range, defaultValue, attributes));
}

void addBool (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const char* id, const char* name, bool defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue));
}

// The first choice is the default. The processor reads the choices by index, so their order
// carries meaning and is part of what a saved state refers to.
void addChoice (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const char* id, const char* name, juce::StringArray choices)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices, 0));
}

// Stops at the first character that cannot belong to a number: "2.5 khz" gives 2.5. Text that
// begins with anything else gives 0.
double leadingNumber (const juce::String& text)
{
    return text.initialSectionContainingOnly ("0123456789.+-").getDoubleValue();
}
} // namespace

juce::String hzToText (double hz)
{
    if (hz < 1000.0)
        return juce::String ((int) std::lround (hz)) + " Hz";
    return juce::String (hz / 1000.0, 1) + " kHz";
}

double textToHz (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    if (t.startsWith ("off"))
        return -1.0;
    const auto number = leadingNumber (t);
    // "2.5 kHz" and "2.5k" both give 2500, "440 Hz" gives 440.
    return t.containsChar ('k') ? number * 1000.0 : number;
}

double textToDecaySeconds (const juce::String& text)
{
    // Lower case and "." first, so that "1,5 S" reads as 1.5 and "800 MS" is still seen as
    // milliseconds and gives 0.8.
    const auto t = text.trim().toLowerCase().replace (",", ".");
    if (t.isEmpty() || ! t.containsAnyOf ("0123456789"))
        return -1.0;
    const auto number = leadingNumber (t);
    return t.contains ("ms") ? number / 1000.0 : number;
}

juce::String dampingText (double value)
{
    // The setting bends the decay factor exponentially, with different reach on each side: 100
    // gives 2 ("Longer 100 %"), -100 gives 0.22 ("Shorter 78 %"), and -50 gives about 0.469
    // ("Shorter 53 %").
    const double d = juce::jlimit (-1.0, 1.0, value / 100.0);
    const double factor = d >= 0.0 ? std::pow (2.0, d) : std::pow (0.22, -d);
    // A difference below half a percent would print as 0 %, so it is named "Natural" instead,
    // which dampingFromText reads as 0.
    if (std::abs (factor - 1.0) < 0.005)
        return "Natural";
    return juce::String (factor < 1.0 ? "Shorter " : "Longer ") + juce::String ((int) std::lround (std::abs (factor - 1.0) * 100.0)) + " %";
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    const auto hz = [] (float v, int) { return hzToText (v); };
    const auto damping = [] (float v, int) { return dampingText (v); };

    addFloat (layout, "mix", "Mix", linear (0, 100, 1), 30, "%", percentText);
    // A skew below 1 gives the short times more of the knob: its middle is about 79 ms rather than
    // 125.
    addFloat (layout, "predelay", "Pre-delay", linear (0, 250, 1, 0.6f), 0, "ms", msText);
    addFloat (layout, "width", "Width", linear (0, 150, 1), 100, "%", percentText);
    addFloat (layout, "distance", "Distance", linear (0, 100, 1), 50, "%", percentText);
    addFloat (layout, "size", "Size", linear (50, 200, 1), 100, "%", percentText);
    // "Off" is shown up to 20.5 Hz, the same limit at which AmbiroProcessor::wetSettings turns the
    // filter off. The two must change together, as must the 19990 Hz of the high cut below.
    addFloat (layout, "lowcut", "Low Cut", logarithmic (20, 1000, 1), 20, "",
              [] (float v, int) { return v <= 20.5f ? juce::String ("Off") : hzToText (v); }, frequencyReader (20.0f));
    addFloat (layout, "highcut", "High Cut", logarithmic (1000, 20000, 10), 20000, "",
              [] (float v, int) { return v >= 19990.0f ? juce::String ("Off") : hzToText (v); }, frequencyReader (20000.0f));
    addFloat (layout, "revlevel", "Reverb level", linear (-12, 12, 0.1f), 0, "dB", signedGainText);
    addFloat (layout, "output", "Output Gain", linear (-12, 12, 0.1f), 0, "dB",
              [] (float v, int) { return juce::String (v, 1) + " dB"; });
    addChoice (layout, "part", "Part of the room", { "Whole", "Early only", "Tail only" });
    addFloat (layout, "decaysec", "Decay time", logarithmic (0.05f, 15, 0.01f), 1, "s",
              [] (float v, int) { return juce::String (v, v < 10.0f ? 2 : 1) + " s"; },
              [] (const juce::String& t) {
                  // Text naming no time keeps the default rather than leaving the range.
                  const auto s = textToDecaySeconds (t);
                  return s < 0.0 ? 1.0f : (float) s;
              });
    // Decides whether "decaysec" counts: until it is on, snapshotIrSettings passes a decay target
    // of 0 whatever the time shows.
    addBool (layout, "decayset", "Decay set", false);
    addFloat (layout, "damplow", "Damping low", linear (-100, 100, 1), 0, "", damping, dampingFromText);
    addFloat (layout, "dampmid", "Damping mid", linear (-100, 100, 1), 0, "", damping, dampingFromText);
    addFloat (layout, "damphigh", "Damping high", linear (-100, 100, 1), 0, "", damping, dampingFromText);
    // The two crossover ranges meet at 1200 Hz, so the lower crossover can never be set above the
    // upper one.
    addFloat (layout, "xlow", "Damping low / mid", logarithmic (80, 1200, 1), 300, "", hz, frequencyReader (300.0f));
    addFloat (layout, "xhigh", "Damping mid / high", logarithmic (1200, 12000, 10), 2500, "", hz, frequencyReader (2500.0f));
    addFloat (layout, "cross", "Cross terms", linear (0, 100, 1), 100, "%", percentText);
    addChoice (layout, "stin", "Stereo rooms", { "One source", "Left and right" });
    addBool (layout, "eq", "EQ", true);
    addFloat (layout, "lsf", "EQ bass freq", logarithmic (30, 600, 1), 120, "", hz, frequencyReader (120.0f));
    addFloat (layout, "lsg", "EQ bass gain", linear (-24, 24, 0.1f), 0, "dB", signedGainText);
    addFloat (layout, "m1f", "EQ mid 1 freq", logarithmic (80, 6000, 1), 500, "", hz, frequencyReader (500.0f));
    addFloat (layout, "m1g", "EQ mid 1 gain", linear (-24, 24, 0.1f), 0, "dB", signedGainText);
    // The skew of 0.4 spreads out the low values: the middle of the knob is a Q of about 1.66.
    addFloat (layout, "m1q", "EQ mid 1 Q", linear (0.3f, 8, 0.01f, 0.4f), 1, "", qText, qFromText);
    addFloat (layout, "m2f", "EQ mid 2 freq", logarithmic (300, 16000, 1), 2500, "", hz, frequencyReader (2500.0f));
    addFloat (layout, "m2g", "EQ mid 2 gain", linear (-24, 24, 0.1f), 0, "dB", signedGainText);
    addFloat (layout, "m2q", "EQ mid 2 Q", linear (0.3f, 8, 0.01f, 0.4f), 1, "", qText, qFromText);
    addFloat (layout, "hsf", "EQ treble freq", logarithmic (1500, 18000, 1), 5000, "", hz, frequencyReader (5000.0f));
    addFloat (layout, "hsg", "EQ treble gain", linear (-24, 24, 0.1f), 0, "dB", signedGainText);
    addFloat (layout, "split", "Early / tail split", linear (20, 150, 1), 80, "ms", msText);
    addBool (layout, "mono", "Keep it mono", false);
    addBool (layout, "clean", "Clean tail", true);
    addBool (layout, "rebuild", "Rebuild top end", true);
    addChoice (layout, "latency", "Latency", { "Zero", "Low CPU" });
    addBool (layout, "bypass", "Bypass", false);
    return layout;
}
} // namespace ambiro
