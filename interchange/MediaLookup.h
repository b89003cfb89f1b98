#pragma once

#include "interchange/Timeline.h"

#include <functional>

/** Gives each clip of a timeline a media file on disk: files named by the
    clip found in the timeline's own folder and in folders the user chose,
    media embedded in the AAF or OMF file written out into an extraction
    folder, and MXF media converted to WAV by a converter the caller gives.

    Embedded media goes through the safe writer under names made from the
    clip's name, made legal and kept inside the extraction folder (no path
    separators, no leading dots, nothing that leaves the folder). Every offset
    and size taken from the interchange file is checked against that file
    before anything is copied. Runs on the caller's thread. */
namespace Interchange
{
    /** Told the bytes written so far, the bytes to write in all and the file
        being written; false stops the call. */
    using MediaProgress = std::function<bool (juce::int64 done, juce::int64 total, const juce::String& fileName)>;

    /** Converts an MXF file to a WAV file; false when it could not. An empty
        converter means none is installed. */
    using MxfConverter = std::function<bool (const juce::File& mxf, const juce::File& wav)>;

    /** Sets each clip's `file`; the number of clips whose file exists, or -1
        when `progress` stopped it. With `extract` false nothing embedded is
        written: every clip with embedded media counts as found and keeps an
        empty file (the quick lookup the import window shows first). */
    int resolveMedia (Timeline&, const juce::Array<juce::File>& folders, const juce::File& extractFolder,
                      bool extract, const MediaProgress& progress, const MxfConverter& convertMxf = {});

    /** A name from a file's text that is safe as one file name inside a folder:
        legal characters only, no leading dots or blanks, never empty. */
    juce::String safeFileName (const juce::String& text, const juce::String& fallback);

    constexpr const char* mxfWithoutConverter = "Some media is MXF: Tolva reads it through FFmpeg, which isn't installed.";
}
