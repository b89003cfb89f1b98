#pragma once

// What the large start-up modes hear of a project: the open Session rendered
// from 0 s through the workstation's own render path (the render job the
// render window runs, the master as the mixer has it, WAV, 48000 Hz, 24 bits)
// into "tolva_<family>_<tag>.wav" in the temporary folder, an old file of that
// name deleted first, and read back with a fresh format manager. A render
// that writes nothing or cannot be read back measures 0 (or nothing), which
// fails every check that wants sound. Message thread: each blocks until its
// render is done.

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

class Session;

namespace SelfTest
{
/** "tolva_mc_<tag>.wav", 0 to 2 s: the largest absolute sample of both channels over the whole file. */
float renderMidiControl (Session&, const juce::String& tag);

/** "tolva_routing_<tag>.wav", 0 to 1.5 s: the largest absolute sample of both channels over the whole file. */
float renderRouting (Session&, const juce::String& tag);

/** "tolva_sfx_<tag>.wav", 0 to 3 s at resampling quality 3: the RMS of each
    channel of the first file written, over the whole file, in channel order;
    empty when nothing was written. */
std::vector<float> renderSurroundFx (Session&, const juce::String& tag);

/** The master (insert -1) or the stem of a mixer insert from start to end
    seconds into the file (an old one deleted first), read back whole; an
    empty buffer when nothing was written. */
juce::AudioBuffer<float> renderRange (Session&, int insert, const juce::File&, double start, double end);

/** Every channel of the file, whole; an empty buffer when it cannot be read. */
juce::AudioBuffer<float> readWholeFile (const juce::File&);

/** The largest absolute sample of the first two channels (the one of a mono buffer). */
float peakOfFirstTwo (const juce::AudioBuffer<float>&);
} // namespace SelfTest
