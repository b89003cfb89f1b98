#include "session/templates/NewProjectSettings.h"

#include <cmath>

namespace
{
    // The store keeps everything as text; a value that is not a number reads as 0.
    int asInt (const juce::var& v)       { return v.isString() ? v.toString().getIntValue() : (int) v; }
    double asReal (const juce::var& v, double fallback)
    {
        const auto d = v.isString() ? v.toString().getDoubleValue() : (double) v;
        return std::isfinite (d) ? d : fallback;
    }

    bool isPositiveWholeNumber (const juce::String& s)
    {
        const auto t = s.trim();
        return t.isNotEmpty() && t.containsOnly ("0123456789") && t.getIntValue() > 0;
    }
}

NewProjectSettings NewProjectSettings::read (const Reader& get, int loudnessPresetCount)
{
    NewProjectSettings s;
    if (! get)
        return s;

    s.tracks = juce::jlimit (1, 64, asInt (get ("project.tracks", 8)));
    s.fps = asReal (get ("project.fps", 25.0), 25.0);
    s.loudnessPreset = juce::jlimit (0, std::max (0, loudnessPresetCount - 1), asInt (get ("project.loudness", 0)));
    s.tempo = juce::jlimit (20.0, 300.0, asReal (get ("project.tempo", 120.0), 120.0));
    s.timeSignatureText = get ("project.timeSig", "4/4").toString();
    s.loop = (bool) get ("project.loop", false);
    return s;
}

std::optional<std::pair<int, int>> NewProjectSettings::timeSignatureToApply() const
{
    if (! timeSignatureText.containsChar ('/'))
        return std::nullopt;

    const auto numerator = timeSignatureText.upToFirstOccurrenceOf ("/", false, false);
    const auto denominator = timeSignatureText.fromFirstOccurrenceOf ("/", false, false);
    if (! isPositiveWholeNumber (numerator) || ! isPositiveWholeNumber (denominator))
        return std::nullopt;

    const std::pair<int, int> sig { numerator.trim().getIntValue(), denominator.trim().getIntValue() };
    if (sig.first == 4 && sig.second == 4)
        return std::nullopt;
    return sig;
}
