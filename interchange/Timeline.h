#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** An editor's timeline as every interchange reader gives it: audio clips on
    numbered tracks, the picture cuts, the sequence's start timecode and frame
    rate, notes for the user and an error text. The readers (EDL, AAF, OMF)
    fill it, media lookup gives its clips files, and the Session places it.

    All times are seconds on one clock: the sequence's timecode read at its
    frame rate (a clip at 01:00:10:00 in a 25 fps list starts at 3610). Nothing
    is made relative to the sequence start here; consumers subtract `start`.

    Plain values: no function keeps state, any thread may call them. */
namespace Interchange
{
    /** Bytes of the interchange file itself (OMF media lies in the file). */
    struct ByteRange
    {
        juce::int64 offset = 0;
        juce::int64 length = 0;
    };

    struct Cut
    {
        double time = 0.0;          // seconds, sequence clock
        juce::String name;          // the shot's clip or source name, or "Black"
    };

    struct Clip
    {
        juce::String name;
        juce::String reel;          // the source's name; shown when `name` is empty
        juce::String sourceFile;    // the media as the file names it (path, URL-derived path or bare name)
        juce::File file;            // the media found on disk (media lookup)
        int track = 0;              // 0-based audio track
        double start = 0.0, end = 0.0;
        double sourceIn = 0.0;
        /** True: sourceIn is a source timecode, made relative to the media's own
            start (its BWF time reference) by whoever places the clip; false:
            sourceIn counts from the media file's first sample. */
        bool sourceIsTimecode = true;
        double fadeIn = 0.0, fadeOut = 0.0;
        float gainDb = 0.0f;

        // AAF: the compound-file stream holding the clip's essence (-1 none) and how to read it.
        int embeddedStream = -1;
        int embeddedChannels = 0;
        int embeddedBits = 16;
        double embeddedRate = 48000.0;
        juce::String embeddedKind;                  // "wave", "aifc" or "pcm"

        // OMF: where the embedded media file lies in the OMF file, in order.
        std::vector<ByteRange> embeddedSegments;
        juce::String embeddedExtension;             // ".wav" or ".aif"

        bool hasEmbeddedMedia() const noexcept      { return embeddedStream >= 0 || ! embeddedSegments.empty(); }
    };

    struct Timeline
    {
        juce::File file;
        juce::String title;
        juce::String format;        // "CMX 3600 EDL", "AAF" or "OMF"
        double fps = 25.0;
        bool dropFrame = false;
        bool fpsFromFile = false;   // rate and drop-frame came from the file (AAF, OMF), not the caller
        double start = 0.0;         // the sequence's start timecode, seconds
        int trackCount = 0;
        juce::StringArray trackNames;   // an empty or missing entry means "A" + track number
        std::vector<Clip> clips;
        std::vector<Cut> cuts;          // sorted by time once a reader is done
        juce::StringArray warnings;
        juce::int64 extractedBytes = 0;
        double extractSeconds = 0.0;
        juce::String error;             // empty on success

        /** Adds a note unless the same text is there already. */
        void warnOnce (const juce::String& text)    { warnings.addIfNotAlreadyThere (text); }
    };

    /** HH:MM:SS:FF, with ";" before the frames in drop-frame. Hours are not
        wrapped at 24; negative seconds give zero. */
    juce::String formatTimecode (double seconds, double fps, bool dropFrame);
    /** Seconds, or -1 when the text is not four fields split at ":", ";" or ".".
        Only the caller's flag decides drop-frame, never the separators. */
    double parseTimecode (const juce::String& text, double fps, bool dropFrame);
    /** The start of the timecode hour the time lies in (HH:00:00:00), in
        seconds: in drop-frame an hour holds fewer frames than the nominal
        rate's, so 01:00:00;00 at 29.97 is frame 107892, not 108000. */
    double startOfTimecodeHour (double seconds, double fps, bool dropFrame);

    /** Sorts the cuts, merges those within half a frame (the later wins) and
        drops trailing "Black" cuts while another cut remains. */
    void tidyCuts (Timeline&);
    /** The smallest clip start; 0 without clips. */
    double earliestClipStart (const Timeline&);
    /** The latest clip end; 0 without clips. */
    double latestClipEnd (const Timeline&);
    /** The media file's BWF time reference in seconds, or -1 (unreadable, none,
        or no sample rate). */
    double bwfTimeReference (const juce::File& media);

    /** Upper bound on the clips and cuts one reader makes: a hostile file can
        state any count, and nothing real comes near it. */
    constexpr size_t maxEvents = 1000000;
    /** Upper bound on audio tracks, for the same reason. */
    constexpr int maxTracks = 1024;
}
