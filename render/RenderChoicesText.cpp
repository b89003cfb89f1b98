#include "render/RenderChoices.h"

#include "platform/NumberText.h"

#include <cmath>

// The stored text of the choices. It comes back from the settings file, which
// anyone may have edited: every token is read by the bounded number reader
// (JUCE's overflows its exponent and reads "nan"), a token that is no number
// keeps the default, and a number is clamped into its range.

juce::String RenderChoices::toSettingsText() const
{
    juce::StringArray t;
    t.add (juce::String (what));
    t.add (juce::String (range));
    t.add (juce::String (format));
    t.add (juce::String (sampleRateId));
    t.add (juce::String (bitDepthId));
    t.add (juce::String (resamplingId));
    t.add (juce::String (ditherId));
    t.add (juce::String (channels));
    t.add (juce::String (loudness));
    t.add (tailOn ? "1" : "0");
    t.add (juce::String (tailSeconds));
    t.add (pattern);
    t.add (videoOn ? "1" : "0");
    t.add (juce::String (container));
    t.add (juce::String (pictureId));
    return t.joinIntoString ("|");
}

void RenderChoices::readSettingsText (const juce::String& text, bool hasMp3Encoder, bool hasH264Encoder)
{
    // No quoting: a "|" in the pattern shifts the tokens, and the counts below
    // then keep what cannot be read from being taken.
    const auto t = juce::StringArray::fromTokens (text, "|", "");
    if (t.size() < 12)
        return;

    const RenderChoices defaults;
    const auto number = [&t] (int token, int lowest, int highest, int fallback)
    {
        return juce::jlimit (lowest, highest, platform::NumberText::toInt (t[token], fallback));
    };

    what = number (0, 0, 1, defaults.what);
    range = number (1, 0, 1, defaults.range);
    format = number (2, 0, 4, defaults.format);
    if (format == mp3 && ! hasMp3Encoder)
        format = wav;
    sampleRateId = number (3, 1, 3, defaults.sampleRateId);
    bitDepthId = number (4, 1, 3, defaults.bitDepthId);
    fitBitDepthToFormat();
    resamplingId = number (5, 1, 4, defaults.resamplingId);
    ditherId = number (6, 1, 2, defaults.ditherId);
    channels = number (7, 0, 2, defaults.channels);
    loudness = number (8, 0, 5, defaults.loudness);
    tailOn = t[9] == "1";
    // Clamped before it is stepped (the largest doubles would step to
    // infinity), and "+ 0.0" makes a stepped -0.2 the 0 it is written as.
    const auto tail = platform::NumberText::toDouble (t[10], defaults.tailSeconds);
    tailSeconds = std::round (juce::jlimit (0.0, 30.0, tail) / 0.5) * 0.5 + 0.0;
    if (t[11].isNotEmpty())
        pattern = t[11];

    if (t.size() >= 15)
    {
        videoOn = t[12] == "1";
        container = number (13, 0, 1, defaults.container);
        pictureId = number (14, 1, 3, defaults.pictureId);
        if (pictureId == 2 && ! hasH264Encoder)
            pictureId = 1;
    }
}
