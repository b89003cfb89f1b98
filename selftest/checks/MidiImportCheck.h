#pragma once

// `--midiimport-test <file>`: a two-channel Standard MIDI file written here
// lands in one Sequencer channel with its timing, lengths, velocities, sustain
// and pitch bend (bank select and channel volume left out), as one undo step;
// a drop at bar 3, undo, a broken file, and the Piano roll's drop positions
// and its own import, of the given file when it exists. Prints a check line
// each and "PASS" or "FAIL". Message thread.

namespace engine { class Engine; }
namespace juce { class File; }

namespace FeatureTests
{
bool midiImport (engine::Engine&, const juce::File& given);
} // namespace FeatureTests
