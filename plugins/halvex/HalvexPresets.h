#pragma once

// Presets: named settings texts ("decay=2.4000; predelay=20.0000; ..."). The 53
// factory presets in four categories, the user's own as small XML files in
// Documents/Tolva/Halvex Presets, loading (a preset that names no decay takes
// it from its own room), saving, and the settings text in both directions.
// Everything here runs on the message thread.

#include <juce_core/juce_core.h>

#include <vector>

class HalvexProcessor;

namespace halvex
{
struct PresetEntry
{
    juce::String category, name, values;
    juce::String file; // the user's file; empty for a factory preset
};

/** The factory presets, in their fixed order (the host's programs). */
const std::vector<PresetEntry>& factoryPresets();

/** The folder of the user's presets: Documents/Tolva/Halvex Presets. */
juce::File presetFolder();

/** The factory presets, then the user's presets found in `folder` (sorted by
    full path, ignoring case; files that do not read as XML are left out). */
std::vector<PresetEntry> listPresets (const juce::File& folder = presetFolder());

/** The current parameters as a settings text: every parameter but "mix",
    "output" and "bypass", in the host's order, with 4 decimals. */
juce::String settingsText (HalvexProcessor&);

/** Writes every parameter but "mix", "output" and "bypass" from the text: the
    ones it names take its values, the rest their defaults. With deriveDecay, a
    text that names no decay (and is not a plate) takes the decay from its room.
    Each write is one host-visible change; the preset baseline is rebuilt. */
void applyPresetValues (HalvexProcessor&, const juce::String& settings, bool deriveDecay);

/** Applies the entry (deriving the decay when it names none) and makes its
    name the current preset. */
void loadPreset (HalvexProcessor&, const PresetEntry&);

/** Saves the current settings as `<name>.hlxpreset` in `folder` and makes the
    name current. Returns the empty text, or one sentence saying what failed. */
juce::String writePresetFile (HalvexProcessor&, const juce::String& typedName, const juce::File& folder = presetFolder());
} // namespace halvex
