#include "interchange/Timeline.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace Interchange
{
namespace
{
    juce::int64 nominalRate (double fps)
    {
        return std::max<juce::int64> (1, (juce::int64) std::llround (std::isfinite (fps) ? fps : 1.0));
    }

    juce::String twoDigits (juce::int64 n)
    {
        return juce::String (n).paddedLeft ('0', 2);
    }

    // Drop-frame skips two frame numbers (four at 50 fps and up) at the start of
    // every minute but each tenth.
    juce::int64 dropPerMinute (juce::int64 n)
    {
        return n < 50 ? 2 : 4;
    }
}

juce::String formatTimecode (double seconds, double fps, bool dropFrame)
{
    const auto n = nominalRate (fps);
    const double value = std::max (std::isfinite (seconds) ? seconds : 0.0, 0.0) * (std::isfinite (fps) ? fps : 0.0);
    // Far beyond any timecode: keeps the integer maths below defined.
    auto frames = (juce::int64) std::floor (std::min (value + 0.0001, 1.0e15));

    if (dropFrame)
    {
        const auto d = dropPerMinute (n);
        const auto per10 = n * 600 - 9 * d;
        const auto perMinute = n * 60 - d;
        if (per10 > 0 && perMinute > 0)
        {
            const auto tens = frames / per10;
            const auto rem = frames % per10;
            frames += 9 * d * tens;
            if (rem > d)
                frames += d * ((rem - d) / perMinute);
        }
    }

    const auto ff = frames % n;
    const auto s = frames / n;
    return twoDigits (s / 3600) + ":" + twoDigits ((s / 60) % 60) + ":" + twoDigits (s % 60)
         + (dropFrame ? ";" : ":") + twoDigits (ff);
}

double parseTimecode (const juce::String& text, double fps, bool dropFrame)
{
    juce::StringArray fields;
    fields.addTokens (text.trim(), ":;.", {});
    if (fields.size() != 4 || ! fields[0].containsOnly ("0123456789") || fields[3].isEmpty())
        return -1.0;
    if (! std::isfinite (fps) || fps <= 0.0)
        return -1.0;

    auto leading = [] (const juce::String& field) -> juce::int64
    {
        juce::int64 v = 0;
        for (auto c : field)
        {
            if (c < '0' || c > '9')
                break;
            if (v < (juce::int64) 1e12)     // longer digit runs are no timecode; keep the sum finite
                v = v * 10 + (c - '0');
        }
        return v;
    };

    const auto n = nominalRate (fps);
    const auto minutes = leading (fields[0]) * 60 + leading (fields[1]);
    auto frames = n * (minutes * 60 + leading (fields[2])) + leading (fields[3]);
    if (dropFrame)
        frames -= (minutes - minutes / 10) * dropPerMinute (n);
    return (double) frames / fps;
}

void tidyCuts (Timeline& t)
{
    std::stable_sort (t.cuts.begin(), t.cuts.end(), [] (const Cut& a, const Cut& b) { return a.time < b.time; });

    const double halfFrame = 0.5 / std::max (t.fps, 1.0);
    std::vector<Cut> kept;
    kept.reserve (t.cuts.size());
    for (const auto& cut : t.cuts)
    {
        if (! kept.empty() && std::abs (cut.time - kept.back().time) < halfFrame)
            kept.back() = cut;
        else
            kept.push_back (cut);
    }

    while (kept.size() >= 2 && kept.back().name == "Black")
        kept.pop_back();

    t.cuts = std::move (kept);
}

double earliestClipStart (const Timeline& t)
{
    if (t.clips.empty())
        return 0.0;
    double m = t.clips.front().start;
    for (const auto& c : t.clips)
        m = std::min (m, c.start);
    return m;
}

double latestClipEnd (const Timeline& t)
{
    if (t.clips.empty())
        return 0.0;
    double m = t.clips.front().end;
    for (const auto& c : t.clips)
        m = std::max (m, c.end);
    return m;
}

double bwfTimeReference (const juce::File& media)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (media));
    if (reader == nullptr)
        return -1.0;

    const auto text = reader->metadataValues.getValue ("bwav time reference", {});
    if (text.isEmpty() || reader->sampleRate <= 0)
        return -1.0;
    return (double) text.getLargeIntValue() / reader->sampleRate;
}
}
