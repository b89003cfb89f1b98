#pragma once

// The take an engine-client plug-in captures from the host's playback: armed by
// the user, it starts at the first block the host plays, runs while the host
// plays on without a jump, and ends when its room is full or the host stops or
// jumps (a take too short to keep goes back to armed). The region is where on
// the timeline the take began and how long it is, so that what the engine makes
// of it plays back in place.
//
// Threads. followTake and readHost run on the audio thread: atomics only, no
// lock, no allocation; the room is what the plug-in's store has ready, and the
// plug-in's `write` copies into it. Every other thread reads the atomics, and
// the plug-in's own commands (arm, clear) set them.

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace tolva
{
/** The host's play head as one block sees it. */
struct HostPosition
{
    bool playing = false;
    juce::int64 position = 0; // in samples, at the block's first sample
};

class CaptureTake
{
public:
    /** The plug-in's numbers for the states one kind of take goes through. */
    struct Steps
    {
        int armed, capturing, ended;
    };

protected:
    /** The play head for this block (`pieceStart`: where a piece of a longer
        host block begins), kept in `hostPosition` for the editor. Audio thread. */
    HostPosition readHost (juce::AudioPlayHead* head, int pieceStart) noexcept
    {
        HostPosition host;
        if (head != nullptr)
            if (const auto info = head->getPosition())
            {
                host.playing = info->getIsPlaying();
                host.position = info->getTimeInSamples().orFallback (0) + pieceStart;
            }
        hostPosition = host.position;
        return host;
    }

    /** Moves the take on by one block of `frames`: an armed take starts (at
        `rate`), a running one stores what fits in `room` frames through
        `write (start, count)`, or ends. `leastFrames`: the shortest take an
        interruption keeps. True when this block ended the take. Audio thread. */
    template <typename Write>
    bool followTake (Steps steps, HostPosition host, int frames, int room, int leastFrames, double rate, Write&& write) noexcept
    {
        int state = captureState.load();
        if (state == steps.armed && host.playing)
        {
            regionStartSample = host.position;
            expectedPosition = host.position;
            capturedSamples = 0;
            regionLength = 0;
            captureRate = rate;
            if (captureState.compare_exchange_strong (state, steps.capturing))
                state = steps.capturing;
        }
        if (state != steps.capturing)
            return false;

        const int stored = capturedSamples.load();
        if (host.playing && host.position == expectedPosition)
        {
            const int n = juce::jlimit (0, frames, room - stored);
            if (n > 0)
                write (stored, n);
            // A region cleared or armed again meanwhile keeps its own counts.
            if (captureState.load() == steps.capturing)
            {
                capturedSamples = stored + n;
                regionLength = stored + n;
            }
            expectedPosition = host.position + frames;
            return n < frames && captureState.compare_exchange_strong (state, steps.ended);
        }
        if (stored >= leastFrames)
            return captureState.compare_exchange_strong (state, steps.ended);
        captureState.compare_exchange_strong (state, steps.armed);
        return false;
    }

    std::atomic<int> captureState { 0 }; // the plug-in's state numbers; 0 is idle
    std::atomic<int> capturedSamples { 0 }, regionLength { 0 };
    std::atomic<juce::int64> regionStartSample { 0 }, hostPosition { 0 };
    std::atomic<double> captureRate { 48000.0 }; // the rate the take was captured at
    juce::int64 expectedPosition = 0;            // audio thread only
};
} // namespace tolva
