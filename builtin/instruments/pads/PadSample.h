#pragma once

// One pad's sound in memory, and the reading of a sound file into one.
//
// A sound is written once on the loader thread and never again, so the audio
// thread reads it without a lock for as long as it holds a count in `users`.
// The message and loader threads own it through shared pointers; the audio
// thread only ever sees raw pointers, so it never frees one (the plug-in's
// timer lets go of a replaced sound once no voice uses it and 1.5 s passed).

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace builtin::pads
{

struct PadSample
{
    /** Exactly two channels of `length + guardFrames` frames; the frames past the
        length are zero, for the interpolator's look-ahead. */
    juce::AudioBuffer<float> buffer;
    int length = 0;
    double sampleRate = 44100.0;
    juce::File file;

    std::atomic<int> users { 0 };               // voices playing it (audio thread)
    std::uint32_t retiredAt = 0;                // ms counter | 1 when replaced; 0 never retired

    static constexpr int guardFrames = 4;

    PadSample();
    ~PadSample();

    JUCE_DECLARE_NON_COPYABLE (PadSample)
};

/** What a reading made: a sound, or none and a sentence saying why. A note may
    come with a sound (a long file cut to its first ten minutes). */
struct PadLoadResult
{
    std::shared_ptr<PadSample> sound;
    juce::String message;
};

struct PadLoadLimits
{
    static constexpr double longestSeconds = 600.0;         // more is cut
    static constexpr int mostChannels = 64;                  // the first two play
    /** Sample memory all pad sounds together may hold; a file that would pass it
        is refused rather than taking the machine's memory. */
    static constexpr std::int64_t mostBytesHeld = (std::int64_t) 3 << 30;
};

/** Loader thread (reads the file, allocates): reads a sound file with the given
    formats. A missing file, a folder, a file no format reads, one of no frames
    or a single frame, one of an impossible rate or channel count, one that
    cannot be read to its end and one that would pass the memory limit give no
    sound and a message naming the file. `shouldStop` is asked between chunks. */
PadLoadResult loadPadSample (const juce::File&, juce::AudioFormatManager&,
                             const std::function<bool()>& shouldStop = {});

} // namespace builtin::pads
