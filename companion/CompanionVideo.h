#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>

/** What the companion server needs of the outside FFmpeg programs: whether
    they are there, which encoders they have, a probe, a run with progress and
    a frame reader. The server is handed one of these at construction instead
    of calling the video library itself, so that the picture routes, the proxy
    and their tests run against a stand-in, and a build or a machine without
    FFmpeg simply has none (every function empty: no video, no proxy, no
    frames, and the rest of the companion works as before).

    Calls come from the message thread (isAvailable, makeFrameReader and the
    reader's own calls), the proxy thread (hasEncoder, probe, runWithProgress)
    and a short probing thread (probe); each function must be safe from any
    of them. */
struct CompanionVideo
{
    /** The part of a probe the companion reads. */
    struct MediaInfo
    {
        bool ok = false;
        juce::String error;
        int width = 0, height = 0;
        double frameRate = 25.0;
        double duration = 0.0;      // seconds
    };

    /** A decoder of one video into pictures of a bounded size, with a cache by
        frame index; it decodes on its own thread. Message thread. */
    class FrameReader
    {
    public:
        virtual ~FrameReader() = default;
        virtual double getFrameRate() const = 0;
        virtual int getFrameCount() const = 0;
        virtual int getWidth() const = 0;
        virtual int getHeight() const = 0;
        /** The frame wanted next (clamped to the frame count) and whether it plays. */
        virtual void setTarget (int frameIndex, bool playing) = 0;
        /** The cached picture with the largest index not above frameIndex (and
            that index), or an invalid picture. */
        virtual juce::Image frameAtOrBefore (int frameIndex, int& foundIndex) = 0;
        /** Restarts a decoder that stopped bringing pictures. */
        virtual void checkStalled() = 0;
    };

    std::function<bool()> isAvailable;
    std::function<bool (const juce::String& encoder)> hasEncoder;
    std::function<MediaInfo (const juce::File&)> probe;
    /** ffmpeg with the arguments; progress gets output seconds, stop is asked
        often and ends the run with "Cancelled."; empty text = success. */
    std::function<juce::String (const juce::StringArray& args,
                                std::function<void (double seconds)> progress,
                                std::function<bool()> stop,
                                double timeLimitSeconds)> runWithProgress;
    /** A reader for pictures that fit within boxWidth x boxHeight. */
    std::function<std::unique_ptr<FrameReader> (const juce::File&, const MediaInfo&, int boxWidth, int boxHeight)> makeFrameReader;

    bool available() const  { return isAvailable && isAvailable(); }
};
