#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>

class Session;

/** Gathering a project's media into a folder of its own: where each file goes
    ("Audio", "Samples", "Video" under the project folder, a file of the same
    name and size there used as it is, another of the same name numbered),
    and the copy itself, which the project never sees half-done: each file is
    written as "<name>.part" beside its place and renamed into it only when
    every byte is there. Save as, the media import and the tests share it. */
namespace MediaCopy
{
    /** Copies `source` to `destination` through "<destination>.part" in 1 MiB
        blocks (a 16 KiB output buffer), then moves the part over the
        destination. `progress` (may be empty) gets each block's byte count and
        answers false to stop. Empty on success, "Cancelled" when stopped, else
        "Could not copy <source> to <destination's folder>"; no part file is left
        behind either way. Any thread; touches no project. */
    juce::String copyFileThroughPart (const juce::File& source, const juce::File& destination,
                                      const std::function<bool (juce::int64 bytes)>& progress);

    struct Plan
    {
        int fileCount = 0;          // media that are not the video, present or missing
        int sampleCount = 0;        // of those, the ones no audio item plays (Sequencer samples)
        int insideCount = 0;        // present and already inside the project folder
        int missingCount = 0;       // not the video, and not there
        bool hasVideo = false;
        juce::int64 bytesToCopy = 0;
        /** (source, destination) in media order. */
        std::vector<std::pair<juce::File, juce::File>> copies;
        /** Present full path -> new full path, for each copy and each reused file. */
        std::map<juce::File, juce::File> relink;
    };

    /** Where the project's media go in `projectFolder`. Reads only (one
        existence and size query per file). Message thread. */
    Plan planFor (const Session&, const juce::File& projectFolder);

    /** "1.2 GB", "340 MB", "12 KB" (at least 1 KB). */
    juce::String sizeText (juce::int64 bytes);
}
