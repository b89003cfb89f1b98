#pragma once

// "--video-test <film>": the video reading the workstation's picture rests on,
// measured on one film: the probe, five frame-exact seeks of the frame reader,
// playback in eight situations (from the start, after jumps, looping, at and
// after the end, after wild scrubbing) judged on whether the picture kept up,
// a thumbnail and the cut search. Every step prints its timings, so a slow
// machine shows where the time went. It touches no Session and no window.
// Runs on a thread of its own (it sleeps and blocks on ffmpeg): never call it
// on the message thread.

#include <juce_core/juce_core.h>

namespace SelfTest
{
/** Prints one line per step and the verdict "VIDEO PASS" or "VIDEO FAIL";
    returns the verdict. A film ffprobe cannot read ends after the probe line
    with false. */
bool videoTest (const juce::String& filmPath);
} // namespace SelfTest
