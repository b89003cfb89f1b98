#pragma once

// How a bank of sixteen pads is filled from a sound folder: every sound below
// it is sorted into a kind by the words of its folders and name (808, kick,
// snare, clap, open or closed hat, tested in that order), and each position of
// the bank takes the n-th sound of one kind, with the choke group and cut-itself
// that suit it (hats choke each other, each 808 cuts itself and the others).
// Plain file listing; the plug-in applies the choice (TolvaPadsPlugin::fillBank).

#include <juce_core/juce_core.h>

#include <array>

namespace builtin::pads
{

enum class SoundKind { none, eightOhEight, kick, snare, clap, closedHat, openHat };

/** The kind of a key: the sound's folder relative to the searched folder, "/",
    and its name without extension, in lower case. */
SoundKind kindOfKey (const juce::String& key);

struct BankPosition
{
    SoundKind kind;
    int nth;            // 0: the first sound of the kind
    int choke;
    bool cutItself;
};

/** Positions 1..16 of a bank, in order. */
const std::array<BankPosition, 16>& bankLayout();

/** The sound for each position (an empty File where the kind has too few), from
    every sound file below the folder (links not followed), sorted by full path
    ignoring case. */
std::array<juce::File, 16> chooseBankSounds (const juce::File& folder);

} // namespace builtin::pads
