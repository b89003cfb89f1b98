#pragma once

#include "companion/CompanionVideo.h"

/** The companion's video services on the FFmpeg process interface
    (video/ffmpeg): availability, the encoder list, a probe and runs with
    progress, which the proxy needs. The frame reader of the video panel is
    not there yet: makeFrameReader stays empty, so "/frame" and "/video"
    answer without pictures until it is bound here. Any thread. */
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
