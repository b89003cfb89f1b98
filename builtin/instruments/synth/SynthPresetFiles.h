#pragma once

// The user's own synth presets: one ".tolvasynth" file a sound, each a user
// preset tree (SynthPresets.h) written as XML, kept in one folder of the user's
// data ($XDG_DATA_HOME/Tolva/Synth Presets, shared by every synth and every
// project). Files are written through the safe writer, so a failed save never
// costs the file that was there, and read through the hostile-input XML
// reader, since anything may have been put in that folder: a file that is
// empty, damaged, too large or of another kind is refused with a sentence that
// says so, and whoever asked changes nothing.
//
// Message thread (the functions touch files), never the audio thread.

#include "builtin/instruments/synth/SynthPresets.h"

#include <juce_core/juce_core.h>

namespace builtin::synth::PresetFiles
{

/** ".tolvasynth" */
extern const char* const extension;

/** A preset file is a few kilobytes; anything far larger is not one of ours. */
constexpr std::size_t maxFileBytes = 256 * 1024;

/** $XDG_DATA_HOME/Tolva/Synth Presets (made only when a preset is saved). */
juce::File userFolder();

/** The file a preset of that name is saved to in the folder: the name made a
    legal file name, plus the extension. The name inside the file keeps the
    text as typed. */
juce::File fileFor (const juce::File& folder, const juce::String& name);

/** The preset files directly in the folder (not in sub-folders), sorted by full
    path ignoring case; none when the folder does not exist. */
juce::Array<juce::File> list (const juce::File& folder);

struct ReadResult
{
    juce::ValueTree tree;                   // a TOLVA_SYNTH_PRESET tree, or invalid
    juce::String error;                     // why not, as a sentence for the user

    explicit operator bool() const noexcept { return tree.isValid(); }
};

/** Reads a preset file: refused (with the reason) when it is missing, empty,
    larger than maxFileBytes, not well-formed XML, or not a synth preset. */
ReadResult read (const juce::File&);

/** Writes the tree to the file (its folder made first); false when that failed,
    and then the file that was there is as it was. */
bool write (const juce::File&, const juce::ValueTree&);

} // namespace builtin::synth::PresetFiles
