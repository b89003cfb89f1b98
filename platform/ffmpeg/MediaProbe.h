#pragma once

#include <juce_core/juce_core.h>

/** What a media file holds, as ffprobe reports it, condensed into one plain
    record: the picture's size as displayed, rate, rotation, codec and
    timecode, the first audio stream's format, the duration and the
    container's start time. Every video feature reads a file through this
    record; it is copied freely between threads. */
namespace FFmpeg
{

struct MediaInfo
{
    bool ok = false;                    // the file has a usable picture
    juce::String error;                 // why ok is false
    int width = 0, height = 0;          // as displayed, after rotation
    double fps = 25.0;
    double duration = 0.0;              // seconds
    juce::String codec;
    juce::String timecode;              // start timecode as ffmpeg writes it ("01:00:00;00")
    bool hasAudio = false;
    int audioChannels = 0;
    int audioBits = 0;                  // 0 when unknown
    double audioSampleRate = 0.0;
    double startTime = 0.0;             // container start, seconds
    int rotation = 0;                   // display rotation, 0..359 degrees
    bool variableFrameRate = false;     // the average rate differs from fps by more than 0.01
    juce::String pixelFormat;
    juce::String profile;
};

/** Asks ffprobe about the file; blocks the calling thread (any thread) until it
    has answered, for at most 20 s (then it is killed). Failures come back as a
    record with ok false and the reason in error; in a file without a usable
    picture the audio fields, duration, start and timecode are still filled. */
MediaInfo probe (const juce::File&);

/** The record from ffprobe's JSON output (what probe() parses); exposed so
    that the rules can be checked on texts ffprobe would not write. */
MediaInfo parseProbeOutput (const juce::String& jsonText);

/** "30000/1001" -> 29.97..., "25" -> 25; 0 when the divisor is not above 0. */
double parseRational (const juce::String&);

} // namespace FFmpeg
