#include "plugins/common/KitText.h"

namespace tolva
{
juce::String frequencyToText (float hz, int)
{
    if (hz < 1000.0f)
        return juce::String (juce::roundToInt (hz)) + " Hz";
    const auto khz = hz / 1000.0f;
    return juce::String (khz, khz < 10.0f ? 2 : 1) + " kHz";
}

float textToFrequency (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    auto value = t.getFloatValue();
    if (t.containsChar ('k'))
        value *= 1000.0f;
    return value;
}

juce::String semitonesToText (float semitones, int)
{
    return (semitones > 0.05f ? "+" : "") + juce::String (semitones, 1) + " st";
}
} // namespace tolva
