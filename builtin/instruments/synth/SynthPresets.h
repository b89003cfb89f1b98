#pragma once

// The synth's sounds: a sound is the seventy parameter values plus a name. The
// thirty-one factory sounds (each a list of the parameters it sets; every other
// parameter stays at its default) in six categories, and the value tree of a
// user preset (TOLVA_SYNTH_PRESET: "name", then one number per parameter in
// table order), which the preset files hold.
//
// Plain data and pure functions: any thread once the factory table is built
// (on first use). Applying a sound to a plug-in is TolvaSynthPlugin's.

#include "builtin/instruments/synth/SynthParameters.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <vector>

namespace builtin::synth
{

struct PresetValue
{
    const char* id;
    float value;
};

struct Preset
{
    juce::String name, category, description;
    std::vector<PresetValue> values;             // in the order the sound sets them
};

/** Every parameter's value, in table order. */
using SoundValues = std::array<float, numParams>;

/** "Pads", "Bass", "Leads", "Keys", "Plucks", "FX". */
const juce::StringArray& presetCategories();

/** The factory sounds, grouped by category in that order. */
const std::vector<Preset>& factoryPresets();

/** The factory sound of exactly that name, or nullptr. */
const Preset* findFactoryPreset (const juce::String& name);

/** Every row's default. */
SoundValues defaultValues();

/** The defaults with the sound's own values written over them (ids that name no
    parameter are skipped). */
SoundValues valuesOf (const Preset&);

/** The element type of a user preset tree. */
extern const juce::Identifier presetTreeType;

/** A user preset tree of the values under that name. */
juce::ValueTree makePresetTree (const juce::String& name, const SoundValues&);

/** The values a user preset tree gives: each row's property read as a number
    when the tree holds it, else the row's default. A tree read from a file may
    hold anything, so a value that is no finite number takes the default and
    one outside the row's range is limited to it. The tree's type is not
    checked here. */
SoundValues valuesFromTree (const juce::ValueTree&);

} // namespace builtin::synth
