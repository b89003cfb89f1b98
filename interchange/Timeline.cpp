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

    /** Frames counted from 00:00:00:00 to the frame of the time (the time
        read to the frame below it, a hair's breadth up so that a time made
        from a frame count lands on that frame). */
    juce::int64 framesAt (double seconds, double fps)
    {
        const double value = std::max (std::isfinite (seconds) ? seconds : 0.0, 0.0) * (std::isfinite (fps) ? fps : 0.0);
        // Far beyond any timecode: keeps the integer maths below defined.
        return (juce::int64) std::floor (std::min (value + 0.0001, 1.0e15));
    }

    /** The frame's number as the timecode counts it, which in drop-frame
        skips the numbers a frame count never reaches (SMPTE 12M). */
    juce::int64 frameNumberOf (juce::int64 frames, juce::int64 n, bool dropFrame)
    {
        if (! dropFrame)
            return frames;
        const auto d = dropPerMinute (n);
        const auto per10 = n * 600 - 9 * d;
        const auto perMinute = n * 60 - d;
        if (per10 <= 0 || perMinute <= 0)
            return frames;
        const auto tens = frames / per10;
        const auto rem = frames % per10;
        frames += 9 * d * tens;
        if (rem > d)
            frames += d * ((rem - d) / perMinute);
        return frames;
    }

    /** The frames from 00:00:00:00 to a timecode: the inverse of
        frameNumberOf, every minute but each tenth less its dropped numbers. */
    juce::int64 framesOf (juce::int64 hours, juce::int64 minutes, juce::int64 seconds, juce::int64 frame,
                          juce::int64 n, bool dropFrame)
    {
        const auto totalMinutes = hours * 60 + minutes;
        auto frames = n * (totalMinutes * 60 + seconds) + frame;
        if (dropFrame)
            frames -= (totalMinutes - totalMinutes / 10) * dropPerMinute (n);
        return frames;
    }
}

juce::String formatTimecode (double seconds, double fps, bool dropFrame)
{
    const auto n = nominalRate (fps);
    const auto frames = frameNumberOf (framesAt (seconds, fps), n, dropFrame);
    const auto ff = frames % n;
    const auto s = frames / n;
    return twoDigits (s / 3600) + ":" + twoDigits ((s / 60) % 60) + ":" + twoDigits (s % 60)
         + (dropFrame ? ";" : ":") + twoDigits (ff);
}

double startOfTimecodeHour (double seconds, double fps, bool dropFrame)
{
    if (! std::isfinite (fps) || fps <= 0.0)
        return 0.0;
    const auto n = nominalRate (fps);
    const auto hours = frameNumberOf (framesAt (seconds, fps), n, dropFrame) / (n * 3600);
    return (double) framesOf (hours, 0, 0, 0, n, dropFrame) / fps;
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

    const auto frames = framesOf (leading (fields[0]), leading (fields[1]), leading (fields[2]), leading (fields[3]),
                                  nominalRate (fps), dropFrame);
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
