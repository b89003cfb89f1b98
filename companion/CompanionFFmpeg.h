#pragma once

#include "companion/CompanionVideo.h"

/** The companion's video services on the video library's FFmpeg interface
    (platform/ffmpeg): availability, the encoder list, the media probe, runs with
    progress (the proxy's) and its frame reader. Any thread. */
CompanionVideo makeFFmpegVideoServices();
