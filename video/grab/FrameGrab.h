#pragma once

#include <juce_graphics/juce_graphics.h>

namespace FFmpeg
{

/** One picture of a video at a time, decoded by ffmpeg at the asked size
    (width and height rounded down to even, at least 2) with bilinear scaling,
    as raw BGRA straight into a JUCE ARGB image: the first frame that starts
    at or after `seconds` of video time (0 = the first frame). ffmpeg's seek
    counts from the file's own start, so a container whose clock starts late
    needs no correction here.

    A null image when ffmpeg is missing or cannot start, when it delivers no
    whole picture (a time past the end) or when it has not delivered one
    within 10 s (it is killed then). Blocks the calling thread (any thread;
    the thumbnailer and the companion server call it from their own). */
juce::Image grabFrame (const juce::File& video, double seconds, int width, int height);

} // namespace FFmpeg
