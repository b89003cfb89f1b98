#pragma once

#include "companion/CompanionVideo.h"

#include <map>
#include <mutex>

/** Pictures of one film for the companion's frames, decoded by an ffmpeg
    child (video/ffmpeg) on the thread "Tolva video": raw BGRA pictures of the
    reader's size read from its pipe into a cache by frame index.

    The decoder starts at the frame asked for (ffmpeg seeks to its time) and
    reads on from there while the film plays, up to two seconds ahead; a target
    behind what it has, or far ahead of it, starts a new child there. The
    cache keeps the pictures nearest the target (at most cacheFrames). It
    stands in until the video panel's own reader is bound in its place.

    Size: the video's times min(box width / width, box height / height, 1),
    each side even and at least 2; frame count floor(duration x rate + 0.5),
    at least 1. setTarget, frameAtOrBefore and checkStalled: message thread
    (any thread is safe: the cache has its own lock). */
class CompanionFrameReader final : public CompanionVideo::FrameReader,
                                   private juce::Thread
{
public:
    CompanionFrameReader (const juce::File&, const CompanionVideo::MediaInfo&, int boxWidth, int boxHeight);
    ~CompanionFrameReader() override;

    double getFrameRate() const override    { return rate; }
    int getFrameCount() const override      { return frameCount; }
    int getWidth() const override           { return width; }
    int getHeight() const override          { return height; }
    void setTarget (int frameIndex, bool playing) override;
    juce::Image frameAtOrBefore (int frameIndex, int& foundIndex) override;
    void checkStalled() override;

    static constexpr int cacheFrames = 90;
    static constexpr int readAheadFrames = 50;

private:
    const juce::File file;
    const double rate;
    const int frameCount, width, height;

    std::mutex lock;
    std::map<int, juce::Image> cache;       // under lock
    int target = 0;                         // under lock
    bool playing = false;                   // under lock
    bool restartWanted = false;             // under lock
    juce::uint32 lastFrameTime = 0;         // under lock
    juce::WaitableEvent wake;

    void run() override;
    /** Decodes from `first` on while the target stays near; returns when it
        must start again elsewhere, the film ended or the thread must exit. */
    void decodeFrom (int first);
    bool wantsRestartAt (int decoding);
};
