/*
 * Turns parameter values into display text and reads numbers back from typed or stored text.
 * Frequency parsing goes through leadingNumber, so text without a number in front gives 0, not an
 * error.
 */
#include "plugins/common/KitText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace tolva
{
juce::String frequencyToText (float hz, int)
{
    if (hz < 1000.0f)
        return juce::String (juce::roundToInt (hz)) + " Hz";
    const auto khz = hz / 1000.0f;
    return juce::String (khz, khz < 10.0f ? 2 : 1) + " kHz";
}

double leadingNumber (const juce::String& text)
{
    const auto utf8 = text.trimStart().toStdString();
    const char* first = utf8.c_str();
    const char* end = first + utf8.size();
    // std::from_chars takes a leading minus but no plus, so "+3" would read as 0 without this
    // step.
    if (first != end && *first == '+')
        ++first;
    double value = 0.0;
    const auto [next, error] = std::from_chars (first, end, value);
    if (error == std::errc::result_out_of_range)
    {
        // Too large is the largest of its sign (a caller's range takes it to its
        // end); too small is 0.
        const std::string_view number (first, (size_t) (next - first));
        // The exponent's sign tells the two range errors apart: "1e-400" gives 0, "-1e400" the
        // most negative double.
        const auto e = number.find_first_of ("eE");
        if (e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-')
            return 0.0;
        return (*first == '-' ? -1.0 : 1.0) * std::numeric_limits<double>::max();
    }
    // "inf" and "nan" parse without an error, hence the isfinite test.
    return error == std::errc() && next != first && std::isfinite (value) ? value : 0.0;
}

float textToFrequency (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    auto value = (float) leadingNumber (t);
    if (t.containsChar ('k'))
        value *= 1000.0f;
    return value;
}

juce::String semitonesToText (float semitones, int)
{
    // The threshold matches the one decimal shown: 0.04 prints "0.0 st", without a plus.
    return (semitones > 0.05f ? "+" : "") + juce::String (semitones, 1) + " st";
}
} // namespace tolva
