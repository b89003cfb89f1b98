/*
 * Holds the synth's parameters as one table and turns their raw float values into what the rest
 * needs: display texts, whole numbers, note lengths and effect orders. A row's position is the
 * parameter's index, so lookup by id, value texts and the arrays indexed by parameter all depend
 * on the row order. Values pass through roundParam before they serve as an index, and the lookups
 * limit that index again, so a value out of range picks an end entry instead of reading outside a
 * table.
 */
#include "builtin/instruments/synth/SynthParameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace builtin::synth
{
namespace
{
    using S = TextStyle;

    // Builds one table row. The choices are kept as pointers, not copied texts, so callers have to
    // pass string literals or others that live as long as the table.
    SynthParameterSpec row (const char* id, const char* name, float lo, float hi, float def, float interval,
                            float skewCentre, TextStyle style, std::vector<const char*> choices = {})
    {
        SynthParameterSpec r;
        r.spec = builtin::ParameterSpec { id, name, lo, hi, def, interval, skewCentre };
        r.style = style;
        r.choices = std::move (choices);
        return r;
    }

    juce::String fixed (double x, int decimals)
    {
        char text[64];
        std::snprintf (text, sizeof (text), "%.*f", decimals, x);
        return text;
    }

    // Negative numbers bring their own minus sign and zero gets none, so only the plus has to be
    // added.
    juce::String plusIfAbove0 (double x)    { return x > 0.0 ? "+" : ""; }

    // A note length as shown and in beats, where a quarter note is one beat. Dotted (D) is 1.5
    // times the plain length, triplet (T) two thirds: 1/8 is 0.5, 1/8 D 0.75 and 1/8 T 0.333.
    struct Division
    {
        const char* text;
        double beats;
    };

    const std::array<Division, numDivisions>& divisions()
    {
        // The position is the value of the "lDiv" and "yTime" parameters (0 to 12), so moving an
        // entry changes what existing values mean. The lengths do not fall steadily: 1/2 T (1.333)
        // stands before 1/4 D (1.5). With fewer entries than numDivisions this would still
        // compile, leaving null texts and 0 beats at the end.
        static const std::array<Division, numDivisions> table { {
            { "1/1", 4.0 }, { "1/2", 2.0 }, { "1/2 T", 4.0 / 3.0 }, { "1/4 D", 1.5 }, { "1/4", 1.0 },
            { "1/4 T", 2.0 / 3.0 }, { "1/8 D", 0.75 }, { "1/8", 0.5 }, { "1/8 T", 1.0 / 3.0 },
            { "1/16 D", 0.375 }, { "1/16", 0.25 }, { "1/16 T", 1.0 / 6.0 }, { "1/32", 0.125 },
        } };
        return table;
    }
}

// The rows are built at the first call, which allocates; later calls return the same vector, so
// references into it stay valid.
const std::vector<SynthParameterSpec>& parameterTable()
{
    // Columns: id, name, lowest, highest, default, interval, skew centre, style, choices. A choice
    // row's highest value is its number of choices less one: five LFO shapes make 0 to 4.
    // "fxOrder" ends at 23 because four effects have 24 orders. "yFeedback" stops at 0.95, below
    // 1, so that the delay's repeats die away.
    static const std::vector<SynthParameterSpec> rows {
        row ("o1On",      "Osc 1 on",            0,     1,     1,     1, 0,    S::onOff),
        row ("o1Wave",    "Osc 1 wave",          0,     3,     2,     1, 0,    S::choice, { "Sine", "Triangle", "Saw", "Square" }),
        row ("o1Oct",     "Osc 1 octave",       -3,     3,     0,     1, 0,    S::signedInteger),
        row ("o1Fine",    "Osc 1 fine",       -100,   100,     0,     1, 0,    S::cents),
        row ("o1Uni",     "Osc 1 unison",        1,     7,     1,     1, 0,    S::integer),
        row ("o1Spread",  "Osc 1 spread",        0,     1,  0.25f,    0, 0,    S::percent),
        row ("o1Level",   "Osc 1 level",         0,     1,     1,     0, 0,    S::percent),
        row ("o2On",      "Osc 2 on",            0,     1,     0,     1, 0,    S::onOff),
        row ("o2Wave",    "Osc 2 wave",          0,     3,     2,     1, 0,    S::choice, { "Sine", "Triangle", "Saw", "Square" }),
        row ("o2Oct",     "Osc 2 octave",       -3,     3,     0,     1, 0,    S::signedInteger),
        row ("o2Fine",    "Osc 2 fine",       -100,   100,     0,     1, 0,    S::cents),
        row ("o2Uni",     "Osc 2 unison",        1,     7,     1,     1, 0,    S::integer),
        row ("o2Spread",  "Osc 2 spread",        0,     1,  0.25f,    0, 0,    S::percent),
        row ("o2Level",   "Osc 2 level",         0,     1,  0.7f,     0, 0,    S::percent),
        row ("o2Sync",    "Osc 2 sync to Osc 1", 0,     1,     0,     1, 0,    S::onOff),
        row ("nOn",       "Noise on",            0,     1,     0,     1, 0,    S::onOff),
        row ("nColour",   "Noise colour",        0,     1,     0,     1, 0,    S::choice, { "White", "Pink" }),
        row ("nTone",     "Noise tone",          0,     1,  0.5f,     0, 0,    S::percent),
        row ("nLevel",    "Noise level",         0,     1,  0.25f,    0, 0,    S::percent),
        row ("peOn",      "Pitch env on",        0,     1,     0,     1, 0,    S::onOff),
        row ("peAmount",  "Pitch env amount",  -48,    48,    12,     1, 0,    S::semitones),
        row ("peTime",    "Pitch env time",      5,  5000,   180,     0, 300,  S::time),
        row ("peTarget",  "Pitch env target",    0,     2,     2,     1, 0,    S::choice, { "Osc 1", "Osc 2", "Both" }),
        row ("fType",     "Filter type",         0,     2,     0,     1, 0,    S::choice, { "Low-pass", "Band-pass", "High-pass" }),
        row ("fSlope",    "Filter slope",        0,     1,     1,     1, 0,    S::choice, { "12 dB", "24 dB" }),
        row ("fCutoff",   "Filter cutoff",      20, 20000, 20000,     0, 1000, S::frequency),
        row ("fRes",      "Filter resonance",    0,     1,  0.1f,     0, 0,    S::percent),
        row ("fEnv",      "Filter env amount",  -1,     1,     0,     0, 0,    S::signedPercent),
        row ("fKey",      "Filter key track",    0,     1,  0.5f,     0, 0,    S::percent),
        row ("feA",       "Filter env attack",   0, 10000,     5,     0, 500,  S::time),
        row ("feD",       "Filter env decay",    1, 10000,   300,     0, 500,  S::time),
        row ("feS",       "Filter env sustain",  0,     1,  0.5f,     0, 0,    S::percent),
        row ("feR",       "Filter env release",  1, 10000,   300,     0, 500,  S::time),
        row ("aA",        "Attack",              0, 10000,     5,     0, 500,  S::time),
        row ("aD",        "Decay",               1, 10000,   300,     0, 500,  S::time),
        row ("aS",        "Sustain",             0,     1,  0.8f,     0, 0,    S::percent),
        row ("aR",        "Release",             1, 10000,   200,     0, 500,  S::time),
        row ("lShape",    "LFO shape",           0,     4,     0,     1, 0,    S::choice, { "Sine", "Triangle", "Saw", "Square", "Random" }),
        row ("lSync",     "LFO sync",            0,     1,     0,     1, 0,    S::onOff),
        row ("lRate",     "LFO rate",        0.02f,    30,     4,     0, 3,    S::frequency),
        row ("lDiv",      "LFO rate (synced)",   0,    12,     7,     1, 0,    S::division),
        row ("lDepth",    "LFO depth",           0,     1,     0,     0, 0,    S::percent),
        row ("lDelay",    "LFO delay",           0,  5000,     0,     0, 500,  S::time),
        row ("lRetrig",   "LFO retrigger",       0,     1,     0,     1, 0,    S::onOff),
        row ("lTarget",   "LFO target",          0,     2,     1,     1, 0,    S::choice, { "Pitch", "Filter", "Volume" }),
        row ("velVol",    "Velocity to volume",  0,     1,  0.7f,     0, 0,    S::percent),
        row ("velCut",    "Velocity to cutoff",  0,     1,     0,     0, 0,    S::percent),
        row ("bendRange", "Bend range",          0,    24,     2,     1, 0,    S::semitones),
        row ("modTarget", "Mod wheel target",    0,     2,     0,     1, 0,    S::choice, { "Vibrato", "Cutoff", "LFO depth" }),
        row ("voiceMode", "Voice mode",          0,     2,     0,     1, 0,    S::choice, { "Poly", "Mono", "Legato" }),
        row ("voices",    "Voices",              1,    16,     8,     1, 0,    S::integer),
        row ("glide",     "Glide",               0,  2000,     0,     0, 200,  S::time),
        row ("volume",    "Volume",            -60,     6,    -6,     0, 0,    S::decibels),
        row ("fxOrder",   "FX order",            0,    23,     0,     1, 0,    S::integer),
        row ("dOn",       "Drive on",            0,     1,     0,     1, 0,    S::onOff),
        row ("dAmount",   "Drive amount",        0,     1, 0.35f,     0, 0,    S::percent),
        row ("dTone",     "Drive tone",          0,     1,  0.6f,     0, 0,    S::percent),
        row ("dMix",      "Drive mix",           0,     1,     1,     0, 0,    S::percent),
        row ("cOn",       "Chorus on",           0,     1,     0,     1, 0,    S::onOff),
        row ("cRate",     "Chorus rate",     0.05f,     5,  0.8f,     0, 1,    S::frequency),
        row ("cDepth",    "Chorus depth",        0,     1,  0.4f,     0, 0,    S::percent),
        row ("cMix",      "Chorus mix",          0,     1,  0.5f,     0, 0,    S::percent),
        row ("yOn",       "Delay on",            0,     1,     0,     1, 0,    S::onOff),
        row ("yTime",     "Delay time",          0,    12,     6,     1, 0,    S::division),
        row ("yFeedback", "Delay feedback",      0, 0.95f,  0.3f,     0, 0,    S::percent),
        row ("yMix",      "Delay mix",           0,     1,  0.2f,     0, 0,    S::percent),
        row ("rOn",       "Reverb on",           0,     1,     0,     1, 0,    S::onOff),
        row ("rSize",     "Reverb size",         0,     1,  0.7f,     0, 0,    S::percent),
        row ("rDamp",     "Reverb damping",      0,     1,  0.4f,     0, 0,    S::percent),
        row ("rMix",      "Reverb mix",          0,     1, 0.25f,     0, 0,    S::percent),
    };
    // Compares the count only, and in debug builds only: two swapped rows would pass, and each
    // would then show and limit the other's value.
    jassert ((int) rows.size() == numParams);
    return rows;
}

// Searches from the first row for an exact, case-sensitive match. Check for -1 before using the
// result: valueText limits it to 0 and would answer for the first row.
int parameterIndex (const juce::String& id)
{
    const auto& rows = parameterTable();

    for (size_t i = 0; i < rows.size(); ++i)
        if (id == rows[i].spec.id)
            return (int) i;

    return -1;
}

int roundParam (float value) noexcept
{
    // Limiting does not remove a NaN, and converting one to int is undefined. Infinities also end
    // as 0 here, not at the limits below.
    if (! std::isfinite (value))
        return 0;

    // The limits keep the value inside int's range, outside which the conversion is undefined. In
    // the default rounding mode halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
    return (int) std::nearbyint (juce::jlimit (-1.0e6f, 1.0e6f, value));
}

// Both functions limit the index alike, so text and length stay a pair: 99 gives "1/32" and 0.125,
// -1 gives "1/1" and 4.
const char* divisionText (int index) noexcept   { return divisions()[(size_t) juce::jlimit (0, numDivisions - 1, index)].text; }
double divisionBeats (int index) noexcept       { return divisions()[(size_t) juce::jlimit (0, numDivisions - 1, index)].beats; }

juce::String valueText (int index, float x)
{
    const auto& r = parameterTable()[(size_t) juce::jlimit (0, numParams - 1, index)];
    const int n = roundParam (x);
    // Percent styles store fractions: 0.256 becomes 26.
    const int p = roundParam (x * 100.0f);

    switch (r.style)
    {
        case S::percent:        return juce::String (p) + "%";
        case S::signedPercent:  return plusIfAbove0 (x) + juce::String (p) + "%";
        case S::semitones:
            // The bend range reaches equally far both ways, so 2 shows a plus-minus sign, while a
            // pitch envelope amount of 12 shows "+12 st". The sign is not ASCII and has to go
            // through CharPointer_UTF8.
            if (index == bendRange)
                return juce::String (juce::CharPointer_UTF8 ("\xc2\xb1")) + juce::String (n) + " st";
            return plusIfAbove0 (n) + juce::String (n) + " st";
        case S::cents:          return plusIfAbove0 (n) + juce::String (n) + " ct";
        case S::frequency:
            // Tested from the top down, with more decimals as values shrink, so slow LFO rates
            // stay distinct: 20000 gives "20.0 kHz", 440 "440 Hz", 4 "4.0 Hz" and 0.05 "0.05 Hz".
            if (x >= 1000.0f)   return fixed (x / 1000.0, 1) + " kHz";
            if (x >= 100.0f)    return juce::String (n) + " Hz";
            if (x >= 1.0f)      return fixed (x, 1) + " Hz";
            return fixed (x, 2) + " Hz";
        case S::time:
            if (x >= 1000.0f)   return fixed (x / 1000.0, 1) + " s";
            return juce::String (n) + " ms";
        // The lowest half decibel of the volume range (-60 to -59.5) reads as silence; -6 gives
        // "-6.0 dB".
        case S::decibels:       return x <= -59.5f ? juce::String ("-inf dB") : fixed (x, 1) + " dB";
        case S::integer:        return juce::String (n);
        case S::choice:
            // Without choices there is no last entry to limit to, so the bare number is shown.
            if (r.choices.empty())
                return juce::String (n);
            return r.choices[(size_t) juce::jlimit (0, (int) r.choices.size() - 1, n)];
        // Uses x, not n: 0.5 rounds to 0, yet SynthEffects::process counts 0.5 as on, and the text
        // has to agree.
        case S::onOff:          return x >= 0.5f ? "On" : "Off";
        case S::division:       return divisionText (n);
        case S::signedInteger:  return plusIfAbove0 (n) + juce::String (n);
    }

    // Reached only by a style that has no case above.
    return juce::String (x);
}

// Counts through the orders alphabetically: 0 is 0123, 1 is 0132, 6 is 1023 and 23 is 3210. The
// start has to be the sorted order, the first one next_permutation knows. It works on a fixed-size
// array, so the audio thread can call it for each piece of a block.
FxOrder fxOrderAt (int n) noexcept
{
    FxOrder order { 0, 1, 2, 3 };

    for (int i = 0, steps = juce::jlimit (0, numFxOrders - 1, n); i < steps; ++i)
        std::next_permutation (order.begin(), order.end());

    return order;
}

// The inverse of fxOrderAt, found by trying each index: 1023 gives 6.
int fxOrderIndex (const FxOrder& order) noexcept
{
    for (int n = 0; n < numFxOrders; ++n)
        if (fxOrderAt (n) == order)
            return n;

    // An array that is no permutation, such as 0012, matches nothing and falls back to the default
    // order.
    return 0;
}

} // namespace builtin::synth
