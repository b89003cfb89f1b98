#pragma once

#include "companion/CompanionVideo.h"

/** The companion's video services on the FFmpeg process interface
    (video/ffmpeg): availability, the encoder list, a probe, runs with
    progress (the proxy's) and a frame reader (CompanionFrameReader, until
    the video panel's reader is bound here in its place). Any thread. */
CompanionVideo makeFFmpegVideoServices();

/** The encoder names of "ffmpeg -encoders" output: from each line whose first
    word has exactly 6 characters (the capability flags), the second word. */
juce::StringArray parseEncoderList (const juce::String& output);

/** The probe's record from ffprobe's JSON ("-show_streams -show_format" of
    the first picture stream), read through the hostile-input JSON reader: the
    size (sides exchanged for a picture turned by 90 or 270 degrees), the rate
    (25 when the file gives none), the duration of the stream or else of the
    container. Not ok, with a sentence, when there is no picture stream. */
CompanionVideo::MediaInfo parseProbe (const juce::String& ffprobeJson);
