#pragma once

#include "video/cuts/CutDetector.h"
#include "platform/ffmpeg/MediaProbe.h"

#include <functional>
#include <vector>

namespace FFmpeg
{

/** What the cut search needs to know of a film's picture. */
struct FilmPicture
{
    int width = 0, height = 0;          // as displayed
    double fps = 25.0;
    double duration = 0.0;              // seconds
    bool variableFrameRate = false;     // decoded at the nominal rate first

    static FilmPicture of (const MediaInfo&);
};

/** The picture size the search decodes a film at: 192 pixels on its long
    side, the other side even (16 for pictures wider than about eleven to one). */
struct SearchSize { int width = 0, height = 0; };
SearchSize cutSearchSize (int width, int height);

/** The times in seconds (ascending) of the picture cuts of the file's first
    picture stream: ffmpeg decodes it small, as RGB, through a pipe, and every
    frame goes to a CutDetector. `threshold` is the sensitivity (0.22 finds
    more .. 0.45 finds fewer); `kinds`, when given, receives each cut's
    CutDetector::Kind in the same order.

    Blocks the calling thread (meant for a thread of its own) until the film is
    read. `progress` (0..1, may be empty) is called every 25 frames and at the
    end; `shouldCancel` (may be empty) before every frame. A cancelled search
    kills the decoder and returns nothing, never a partial list; a decoder
    that stops early gives the cuts of what it delivered; no ffmpeg or no
    picture gives an empty list. */
std::vector<double> findCuts (const juce::File&, const FilmPicture&,
                              std::function<void (double)> progress,
                              std::function<bool()> shouldCancel,
                              double threshold,
                              std::vector<int>* kinds = nullptr);

/** The same for a probed film. */
std::vector<double> findCuts (const juce::File&, const MediaInfo&,
                              std::function<void (double)> progress,
                              std::function<bool()> shouldCancel,
                              double threshold,
                              std::vector<int>* kinds = nullptr);

} // namespace FFmpeg
