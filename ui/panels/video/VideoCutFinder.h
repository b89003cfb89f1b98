#pragma once

// The search for picture cuts behind "Find cuts": ffmpeg decodes the film small
// on a thread of its own and the cut detector looks at every frame. It waits
// while the transport plays, so that the decoder of the picture gets the
// processor, and posts the cuts to the panel when it has read the whole film;
// a search that is stopped (another film, a cut list taken from the editor,
// the panel closing) posts nothing.

#include "ui/panels/video/VideoPanel.h"

class VideoPanel::CutFinder : public juce::Thread
{
public:
    CutFinder (VideoPanel&, const juce::File&, const FFmpeg::MediaInfo&);
    /** Stops the search (ffmpeg is killed), waiting up to 6 s. */
    ~CutFinder() override;

    void run() override;

    std::atomic<double> progress { 0.0 };       // 0..1
    std::atomic<bool> paused { false };         // the transport plays
    std::atomic<bool> finished { false };

private:
    juce::Component::SafePointer<VideoPanel> panel;
    const juce::File file;
    const FFmpeg::MediaInfo info;
};
