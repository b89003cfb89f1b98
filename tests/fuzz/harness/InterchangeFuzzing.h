#pragma once

// What the interchange fuzzers share: the input as a file (the readers read
// files, as the import window hands them), and the checks every timeline must
// pass whatever the bytes were.

#include "interchange/MediaLookup.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace interchangefuzz
{
inline void check (bool condition)
{
    if (! condition)
        std::abort();
}

inline juce::File inputFile (const char* extension)
{
    static const auto folder = [extension]
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("tolva-interchange-fuzz-" + juce::String ((int) getpid()) + extension);
        f.createDirectory();
        return f;
    }();
    return folder.getChildFile (juce::String ("input") + extension);
}

inline juce::File writeInput (const std::uint8_t* data, std::size_t size, const char* extension)
{
    const auto file = inputFile (extension);
    file.replaceWithData (data, size);
    return file;
}

inline void checkTimeline (const Interchange::Timeline& t)
{
    check (t.error.isNotEmpty() || ! t.clips.empty() || ! t.cuts.empty());
    check (t.clips.size() + t.cuts.size() <= Interchange::maxEvents + Interchange::maxTracks);
    check (t.trackCount >= 0 && (t.trackCount <= Interchange::maxTracks || t.format != "CMX 3600 EDL"));
    check (std::isfinite (t.fps) && t.fps > 0);
    for (size_t i = 1; i < t.cuts.size(); ++i)
        check (t.cuts[i - 1].time <= t.cuts[i].time);
    for (const auto& c : t.clips)
        check (c.track >= -1);
    juce::ignoreUnused (Interchange::formatTimecode (t.start, t.fps, t.dropFrame),
                        Interchange::formatTimecode (Interchange::earliestClipStart (t), t.fps, true));
}

/** Copies the embedded media out into a folder of its own, and checks that
    nothing was written anywhere else in the input's folder. */
inline void extractMedia (Interchange::Timeline t)
{
    const auto folder = t.file.getParentDirectory().getChildFile ("out");
    folder.deleteRecursively();
    Interchange::resolveMedia (t, {}, folder, true, {});
    for (const auto& c : t.clips)
        check (c.file == juce::File() || c.file.isAChildOf (folder) || ! c.hasEmbeddedMedia());
    check (t.file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles) == 1);
    folder.deleteRecursively();
}
}
