#pragma once

// WAV files the engine-client plug-ins write (kept takes and their results, an
// exported impulse): the content goes to "<file>.saving" and only then replaces
// the file in one rename, so a failure on the way (a full disk, a crash) leaves
// the old file whole and no temporary behind. Plug-ins stand apart from the
// workstation's platform layer, whose safe writer this mirrors for WAV.
//
// Not the audio thread (files); the owner's worker or message thread.

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace tolva
{
/** Writes `frames` frames of `channels` channels at `bitsPerSample` (32: float)
    in blocks; `readFrames (start, n, block)` fills the first n frames of a
    block of `channels` channels. False when the file was not written. */
bool writeWavSafely (const juce::File& file, double sampleRate, int channels, int bitsPerSample, int frames,
                     const std::function<void (int start, int n, juce::AudioBuffer<float>& block)>& readFrames);

/** All of `audio`, every channel of it. */
bool writeWavSafely (const juce::File& file, double sampleRate, int bitsPerSample, const juce::AudioBuffer<float>& audio);
} // namespace tolva
