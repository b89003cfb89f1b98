#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <cmath>
#include <cstdlib>

namespace engine
{

/** Reads a number from a property the way a damaged or hand-edited file needs:
    true only for a finite number (a numeric var or text that is wholly a number). */
inline bool parseNumber (const juce::var& v, double& result)
{
    if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
    {
        result = (double) v;
        return std::isfinite (result);
    }

    if (! v.isString())
        return false;

    // Straight from the string's own UTF-8 buffer: loading a big Edit parses a great
    // many numbers, so no copies here.
    auto text = v.toString();
    auto* start = text.toRawUTF8();
    char* end = nullptr;
    result = std::strtod (start, &end);

    if (end == start)
        return false;

    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')
        ++end;

    return *end == 0 && std::isfinite (result);
}

/** A number property, or the default when it is missing or not a finite number. */
inline double getDouble (const juce::ValueTree& v, const juce::Identifier& prop, double defaultValue)
{
    double d;
    return parseNumber (v.getProperty (prop), d) ? d : defaultValue;
}

inline int getInt (const juce::ValueTree& v, const juce::Identifier& prop, int defaultValue)
{
    double d;

    if (! parseNumber (v.getProperty (prop), d) || d < (double) std::numeric_limits<int>::min()
         || d > (double) std::numeric_limits<int>::max())
        return defaultValue;

    return (int) std::lround (d);
}

inline bool getBool (const juce::ValueTree& v, const juce::Identifier& prop, bool defaultValue)
{
    auto p = v.getProperty (prop);

    if (p.isVoid())
        return defaultValue;

    if (p.isBool() || p.isInt() || p.isInt64() || p.isDouble())
        return (bool) p;

    auto s = p.toString().trim();

    if (s.equalsIgnoreCase ("true") || s == "1")   return true;
    if (s.equalsIgnoreCase ("false") || s == "0")  return false;
    return defaultValue;
}

/** Sets a property only when it differs, so unchanged writes leave the tree (and
    its listeners) alone. */
inline void setIfDifferent (juce::ValueTree& v, const juce::Identifier& prop, const juce::var& value,
                            juce::UndoManager* um = nullptr)
{
    if (! v.hasProperty (prop) || v.getProperty (prop) != value)
        v.setProperty (prop, value, um);
}

} // namespace engine
