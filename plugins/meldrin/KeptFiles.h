#pragma once

// Meldrin's kept audio: each restored region is kept as two stereo WAV files
// (32-bit float, no metadata) named after the region's session,
// "<session>_original.wav" and "<session>_restored.wav", in
// ~/.config/Tolva/Meldrin (JUCE's user application data folder), so a saved
// project finds its restoration again.
//
// A session name comes back from a host's saved state, which anyone can
// write, and becomes part of a file path: only exactly 12 lower-case
// hexadecimal digits are taken.

#include "plugins/common/KeptWav.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <optional>

namespace meldrin::keptfiles
{
juce::File standardFolder();

/** True for exactly 12 characters of 0-9 and a-f. */
bool isSessionName (const juce::String&);

/** The first 12 hexadecimal digits of a new random UUID. */
juce::String newSessionName();

juce::File originalFile (const juce::File& folder, const juce::String& session);
juce::File restoredFile (const juce::File& folder, const juce::String& session);

/** Writes `frames` frames of two channels through "<file>.saving" and a rename;
    `readFrames (start, n, destination)` fills a 2-channel buffer's first n
    frames. False when the file could not be written (the old one stays).
    Worker thread. */
bool writeWav (const juce::File& file, double sampleRate, int frames,
               const std::function<void (int start, int n, juce::AudioBuffer<float>&)>& readFrames);

using Audio = tolva::KeptAudio; // two channels (a mono file in both) and the file's rate

/** Reads a WAV file whole (plugins/common/KeptWav.h), at most `maxSeconds` of
    it at its own rate. Nothing when it does not open or holds no frames.
    Worker thread. */
std::optional<Audio> readWav (const juce::File& file, double maxSeconds);
} // namespace meldrin::keptfiles
