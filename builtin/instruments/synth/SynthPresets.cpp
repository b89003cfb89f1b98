/*
 * Holds the factory sounds as sparse lists of parameter ids and values, and converts between those
 * lists, full value arrays and user preset trees. Slot N of a full array belongs to row N of
 * parameterTable(), and the conversions all rest on that pairing. Both readers, valuesOf and
 * valuesFromTree, start from defaultValues() and write over it, so a parameter that a sound leaves
 * out still has a definite value. They differ in what they check: factory values are taken as
 * written, while tree values are parsed and limited to their row's range.
 */
#include "builtin/instruments/synth/SynthPresets.h"

#include "platform/NumberText.h"

#include <cmath>

namespace builtin::synth
{

// makePresetTree stamps this type on a tree and PresetFiles::read refuses a tree of any other
// type, so changing the text would shut out the preset files users have already saved. It is
// constructed during static initialisation, so the initialiser of a global in another source file
// must not rely on it.
const juce::Identifier presetTreeType ("TOLVA_SYNTH_PRESET");

// The factory sounds repeat these names as plain text in their category field. Nothing here checks
// one against the other, so renaming a category means changing both places.
const juce::StringArray& presetCategories()
{
    // A local static is built on the first call, once even when several threads arrive together,
    // and does not depend on the order in which globals of different source files are initialised.
    static const juce::StringArray categories { "Pads", "Bass", "Leads", "Keys", "Plucks", "FX" };
    return categories;
}

// An entry gives name, category, description and then only the values the sound sets. Ids must
// match the parameter table exactly, case included: valuesOf skips an id it cannot find without
// reporting it, so a misspelt one just leaves that parameter at its default. Since the defaults
// fill the gaps, changing a default in the parameter table also changes the sound of each preset
// that does not set that parameter.
const std::vector<Preset>& factoryPresets()
{
    // Values are in the parameter's own scale, not normalised to 0..1: a switch is 0 or 1, a
    // choice is the number of its entry, and the rest lie within the row's range. Nothing limits
    // them later, so a new value has to be in range here. "Sub bass", for example, sets nine
    // parameters, among them o1Oct to -1 and fCutoff to 200, and takes the other 61 of the 70 from
    // the defaults. None of the sounds sets fxOrder, so they share the default effect order.
    static const std::vector<Preset> presets {
        { "Warm analog pad", "Pads", "Two detuned saws, slow swell, chorus and a long tail",
          {
            { "o1Uni", 3 }, { "o1Spread", 0.35f }, { "o2On", 1 }, { "o2Fine", 7 }, { "o2Uni", 3 },
            { "o2Spread", 0.3f }, { "o2Level", 0.8f }, { "fCutoff", 1200 }, { "fRes", 0.15f }, { "fEnv", 0.25f },
            { "feA", 900 }, { "feD", 1500 }, { "feS", 0.6f }, { "feR", 2000 }, { "aA", 800 }, { "aD", 1000 },
            { "aS", 0.9f }, { "aR", 2200 }, { "lShape", 1 }, { "lRate", 0.3f }, { "lDepth", 0.12f },
            { "velVol", 0.3f }, { "cOn", 1 }, { "cMix", 0.45f }, { "rOn", 1 }, { "rSize", 0.8f }, { "rMix", 0.35f },
            { "volume", -10 }
          } },
        { "Glass strings", "Pads", "Bright saw ensemble, filter breathing slowly",
          {
            { "o1Uni", 5 }, { "o1Spread", 0.45f }, { "o2On", 1 }, { "o2Oct", 1 }, { "o2Uni", 3 },
            { "o2Spread", 0.3f }, { "o2Level", 0.5f }, { "fCutoff", 3500 }, { "fRes", 0.2f }, { "aA", 350 },
            { "aS", 0.85f }, { "aR", 1200 }, { "lRate", 0.15f }, { "lDepth", 0.35f }, { "cOn", 1 }, { "rOn", 1 },
            { "rSize", 0.75f }, { "rMix", 0.3f }
          } },
        { "Dark drone", "Pads", "Low square and pink noise, closed filter, endless",
          {
            { "o1Wave", 3 }, { "o1Oct", -1 }, { "o1Uni", 2 }, { "o1Spread", 0.15f }, { "nOn", 1 }, { "nColour", 1 },
            { "nTone", 0.3f }, { "nLevel", 0.3f }, { "fCutoff", 400 }, { "fRes", 0.4f }, { "aA", 1500 }, { "aS", 1 },
            { "aR", 4000 }, { "lRate", 0.08f }, { "lDepth", 0.2f }, { "rOn", 1 }, { "rSize", 0.9f },
            { "rDamp", 0.7f }, { "rMix", 0.4f }, { "volume", -18 }
          } },
        { "Shimmer", "Pads", "Sine and saw an octave apart, airy and wide",
          {
            { "o1Wave", 0 }, { "o2On", 1 }, { "o2Oct", 1 }, { "o2Uni", 5 }, { "o2Spread", 0.6f },
            { "o2Level", 0.35f }, { "fType", 2 }, { "fCutoff", 300 }, { "aA", 600 }, { "aS", 0.9f }, { "aR", 3000 },
            { "yOn", 1 }, { "yTime", 3 }, { "yFeedback", 0.45f }, { "yMix", 0.25f }, { "rOn", 1 },
            { "rSize", 0.95f }, { "rDamp", 0.2f }, { "rMix", 0.5f }, { "volume", -9 }
          } },
        { "Breath", "Pads", "Mostly noise, a band-pass that moves like air",
          {
            { "o1Wave", 0 }, { "o1Level", 0.15f }, { "nOn", 1 }, { "nTone", 0.7f }, { "nLevel", 0.8f },
            { "fType", 1 }, { "fCutoff", 1500 }, { "fRes", 0.45f }, { "lRate", 0.25f }, { "lDepth", 0.5f },
            { "aA", 500 }, { "aS", 0.9f }, { "aR", 1500 }, { "rOn", 1 }, { "rMix", 0.35f }
          } },
        { "Sub bass", "Bass", "Pure sine an octave down, mono, nothing above 200 Hz",
          {
            { "o1Wave", 0 }, { "o1Oct", -1 }, { "voiceMode", 1 }, { "fCutoff", 200 }, { "aA", 2 }, { "aS", 1 },
            { "aR", 80 }, { "velVol", 0.3f }, { "volume", -4 }
          } },
        { "Reese", "Bass", "Two saws rubbing against each other, a touch of drive",
          {
            { "o1Oct", -1 }, { "o1Uni", 2 }, { "o1Spread", 0.3f }, { "o2On", 1 }, { "o2Oct", -1 }, { "o2Fine", 15 },
            { "o2Level", 1 }, { "fCutoff", 600 }, { "fRes", 0.2f }, { "voiceMode", 1 }, { "aR", 120 },
            { "lRate", 0.2f }, { "lDepth", 0.1f }, { "dOn", 1 }, { "dAmount", 0.3f }, { "dMix", 0.6f }
          } },
        { "Acid", "Bass", "Resonant saw with legato glides, snappy filter",
          {
            { "o1Oct", -1 }, { "fCutoff", 350 }, { "fRes", 0.75f }, { "fEnv", 0.6f }, { "feA", 1 }, { "feD", 220 },
            { "feS", 0 }, { "feR", 150 }, { "voiceMode", 2 }, { "glide", 80 }, { "aA", 2 }, { "aS", 1 },
            { "aR", 60 }, { "velCut", 0.6f }, { "dOn", 1 }, { "dAmount", 0.25f }, { "dMix", 0.5f }, { "yOn", 1 },
            { "yFeedback", 0.25f }, { "yMix", 0.12f }
          } },
        { "Square pluck bass", "Bass", "Short, round square with a quick filter blip",
          {
            { "o1Wave", 3 }, { "o1Oct", -1 }, { "fCutoff", 300 }, { "fRes", 0.2f }, { "fEnv", 0.55f }, { "feA", 1 },
            { "feD", 180 }, { "feS", 0 }, { "feR", 100 }, { "aA", 1 }, { "aD", 450 }, { "aS", 0 }, { "aR", 120 },
            { "voiceMode", 1 }, { "velCut", 0.4f }
          } },
        { "Growl", "Bass", "Synced saw and square, filter wobbling to the beat",
          {
            { "o1Oct", -1 }, { "o2On", 1 }, { "o2Wave", 3 }, { "o2Sync", 1 }, { "o2Level", 0.8f },
            { "fCutoff", 700 }, { "fRes", 0.45f }, { "lShape", 1 }, { "lSync", 1 }, { "lDiv", 7 },
            { "lDepth", 0.55f }, { "lRetrig", 1 }, { "voiceMode", 1 }, { "aR", 90 }, { "dOn", 1 },
            { "dAmount", 0.55f }, { "dMix", 0.7f }
          } },
        { "Round sub", "Bass", "Sine with a little triangle, heard on small speakers",
          {
            { "o1Wave", 0 }, { "o1Oct", -1 }, { "o2On", 1 }, { "o2Wave", 1 }, { "o2Oct", -1 }, { "o2Level", 0.22f },
            { "fCutoff", 320 }, { "fRes", 0.05f }, { "fKey", 0.6f }, { "voiceMode", 1 }, { "aA", 3 }, { "aS", 1 },
            { "aR", 90 }, { "velVol", 0.25f }, { "volume", -5 }
          } },
        { "Warm sub", "Bass", "Sine through soft drive: warm harmonics, still deep",
          {
            { "o1Wave", 0 }, { "o1Oct", -1 }, { "fCutoff", 260 }, { "fRes", 0.05f }, { "fKey", 0.6f },
            { "voiceMode", 1 }, { "aA", 3 }, { "aS", 1 }, { "aR", 100 }, { "velVol", 0.25f }, { "dOn", 1 },
            { "dAmount", 0.4f }, { "dTone", 0.25f }, { "dMix", 0.55f }, { "volume", -6 }
          } },
        { "808 sub", "Bass", "Short knock into a long sine tail, glides between notes",
          {
            { "o1Wave", 0 }, { "o1Oct", -1 }, { "peOn", 1 }, { "peAmount", 12 }, { "peTime", 45 }, { "peTarget", 0 },
            { "fCutoff", 900 }, { "fRes", 0.05f }, { "voiceMode", 2 }, { "glide", 60 }, { "aA", 1 }, { "aD", 2200 },
            { "aS", 0 }, { "aR", 300 }, { "velVol", 0.35f }, { "dOn", 1 }, { "dAmount", 0.2f }, { "dTone", 0.35f },
            { "dMix", 0.4f }, { "volume", -3 }
          } },
        { "Hollow sub", "Bass", "Square filtered almost to a sine: hollow, steady",
          {
            { "o1Wave", 3 }, { "o1Oct", -1 }, { "fCutoff", 150 }, { "fRes", 0.2f }, { "fKey", 0.8f },
            { "voiceMode", 1 }, { "aA", 3 }, { "aS", 1 }, { "aR", 90 }, { "velVol", 0.25f }, { "volume", -4 }
          } },
        { "Bloom sub", "Bass", "Clean sine, a short warm saw bloom on each note",
          {
            { "o1Wave", 0 }, { "o1Oct", -1 }, { "o2On", 1 }, { "o2Wave", 2 }, { "o2Oct", -1 }, { "o2Level", 0.3f },
            { "fCutoff", 110 }, { "fRes", 0.1f }, { "fEnv", 0.28f }, { "fKey", 0.5f }, { "feA", 1 }, { "feD", 260 },
            { "feS", 0 }, { "feR", 120 }, { "voiceMode", 1 }, { "aA", 3 }, { "aS", 1 }, { "aR", 100 },
            { "velVol", 0.3f }, { "velCut", 0.3f }, { "volume", -3 }
          } },
        { "Warm saw lead", "Leads", "Saw and square, legato, gentle filter vibrato",
          {
            { "o1Fine", 3 }, { "o1Uni", 3 }, { "o1Spread", 0.24f }, { "o2On", 1 }, { "o2Wave", 3 }, { "o2Oct", -1 },
            { "o2Fine", -7 }, { "nOn", 1 }, { "nLevel", 0.25f }, { "fCutoff", 1600 }, { "fRes", 0.35f },
            { "fEnv", 0.4f }, { "feA", 5 }, { "feD", 420 }, { "feS", 0.2f }, { "feR", 300 }, { "aA", 8 },
            { "aD", 300 }, { "aS", 0.6f }, { "aR", 500 }, { "lSync", 1 }, { "lDiv", 7 }, { "lDepth", 0.2f },
            { "velCut", 0.3f }, { "voiceMode", 2 }, { "glide", 120 }, { "dOn", 1 }, { "yOn", 1 }, { "rOn", 1 }
          } },
        { "Sync lead", "Leads", "Hard-synced Osc 2, bright and cutting",
          {
            { "o2On", 1 }, { "o2Oct", 1 }, { "o2Sync", 1 }, { "o2Level", 1 }, { "peOn", 1 }, { "peAmount", 12 },
            { "peTime", 250 }, { "peTarget", 1 }, { "fCutoff", 6000 }, { "fRes", 0.15f }, { "aA", 3 }, { "aR", 250 },
            { "yOn", 1 }, { "yMix", 0.18f }, { "rOn", 1 }, { "rMix", 0.15f }, { "volume", -12 }
          } },
        { "Legato solo", "Leads", "Square with slow glides and pitch vibrato",
          {
            { "o1Wave", 3 }, { "o2On", 1 }, { "o2Wave", 3 }, { "o2Fine", 5 }, { "o2Level", 0.5f },
            { "voiceMode", 2 }, { "glide", 220 }, { "fCutoff", 2500 }, { "fRes", 0.2f }, { "lRate", 5.5f },
            { "lDepth", 0.2f }, { "lDelay", 400 }, { "lTarget", 0 }, { "aA", 20 }, { "aR", 300 }, { "rOn", 1 },
            { "rMix", 0.2f }
          } },
        { "Supersaw", "Leads", "Seven-voice unison, wide, with dotted delay",
          {
            { "o1Uni", 7 }, { "o1Spread", 0.6f }, { "o2On", 1 }, { "o2Oct", 1 }, { "o2Uni", 7 },
            { "o2Spread", 0.5f }, { "o2Level", 0.5f }, { "fCutoff", 9000 }, { "aS", 0.9f }, { "aR", 400 },
            { "yOn", 1 }, { "yFeedback", 0.35f }, { "yMix", 0.25f }, { "rOn", 1 }, { "rMix", 0.25f }, { "volume", -9 }
          } },
        { "Whistle", "Leads", "Sine with a breath of noise and vibrato",
          {
            { "o1Wave", 0 }, { "o1Oct", 1 }, { "nOn", 1 }, { "nTone", 0.8f }, { "nLevel", 0.06f }, { "lRate", 5.5f },
            { "lDepth", 0.18f }, { "lDelay", 250 }, { "lTarget", 0 }, { "aA", 40 }, { "aR", 250 },
            { "voiceMode", 2 }, { "glide", 60 }, { "rOn", 1 }, { "rMix", 0.3f }
          } },
        { "Soft keys", "Keys", "Triangle with a gentle decay, warm and round",
          {
            { "o1Wave", 1 }, { "o2On", 1 }, { "o2Wave", 0 }, { "o2Oct", 1 }, { "o2Level", 0.2f },
            { "fCutoff", 3000 }, { "fEnv", 0.2f }, { "aA", 3 }, { "aD", 1200 }, { "aS", 0.35f }, { "aR", 500 },
            { "velVol", 0.8f }, { "velCut", 0.4f }, { "cOn", 1 }, { "cMix", 0.3f }, { "rOn", 1 }, { "rMix", 0.2f }
          } },
        { "Electric tines", "Keys", "Sine and square two octaves up, bell-like attack",
          {
            { "o1Wave", 0 }, { "o2On", 1 }, { "o2Wave", 3 }, { "o2Oct", 2 }, { "o2Level", 0.12f },
            { "fCutoff", 2500 }, { "fEnv", 0.3f }, { "feA", 1 }, { "feD", 300 }, { "feS", 0 }, { "aA", 1 },
            { "aD", 1600 }, { "aS", 0.2f }, { "aR", 600 }, { "velVol", 0.9f }, { "velCut", 0.6f }, { "cOn", 1 },
            { "cRate", 0.5f }, { "cMix", 0.35f }, { "rOn", 1 }, { "rMix", 0.2f }
          } },
        { "Organ", "Keys", "Square and sine stacked, no envelope, a little chorus",
          {
            { "o1Wave", 3 }, { "o1Level", 0.7f }, { "o2On", 1 }, { "o2Wave", 0 }, { "o2Oct", 1 },
            { "o2Level", 0.6f }, { "fCutoff", 6000 }, { "aA", 4 }, { "aD", 10 }, { "aS", 1 }, { "aR", 60 },
            { "velVol", 0 }, { "cOn", 1 }, { "cRate", 1.2f }, { "cDepth", 0.5f }, { "cMix", 0.4f }, { "volume", -9 }
          } },
        { "Analog pluck", "Plucks", "Saw with a fast filter envelope, short and tight",
          {
            { "fCutoff", 400 }, { "fRes", 0.3f }, { "fEnv", 0.7f }, { "feA", 1 }, { "feD", 180 }, { "feS", 0 },
            { "feR", 150 }, { "aA", 1 }, { "aD", 350 }, { "aS", 0 }, { "aR", 250 }, { "velCut", 0.5f }, { "yOn", 1 },
            { "yTime", 7 }, { "yMix", 0.2f }, { "rOn", 1 }, { "rMix", 0.2f }
          } },
        { "Bell pluck", "Plucks", "Sine and square, quick decay, long reverb",
          {
            { "o1Wave", 0 }, { "o2On", 1 }, { "o2Wave", 3 }, { "o2Oct", 2 }, { "o2Fine", 3 }, { "o2Level", 0.2f },
            { "aA", 1 }, { "aD", 900 }, { "aS", 0 }, { "aR", 900 }, { "velVol", 0.8f }, { "rOn", 1 },
            { "rSize", 0.85f }, { "rMix", 0.45f }
          } },
        { "Mallet", "Plucks", "Triangle and pink noise click, woody",
          {
            { "o1Wave", 1 }, { "nOn", 1 }, { "nColour", 1 }, { "nTone", 0.4f }, { "nLevel", 0.5f },
            { "fCutoff", 3500 }, { "fEnv", 0.3f }, { "feD", 60 }, { "feS", 0 }, { "aA", 1 }, { "aD", 260 },
            { "aS", 0 }, { "aR", 200 }, { "rOn", 1 }, { "rSize", 0.4f }, { "rMix", 0.2f }
          } },
        { "Riser", "FX", "White noise opening up over four bars",
          {
            { "o1On", 0 }, { "nOn", 1 }, { "nTone", 0.8f }, { "nLevel", 1 }, { "fCutoff", 200 }, { "fEnv", 1 },
            { "feA", 8000 }, { "feS", 1 }, { "aA", 10 }, { "aS", 1 }, { "aR", 800 }, { "rOn", 1 }, { "rSize", 0.8f },
            { "rMix", 0.4f }
          } },
        { "Laser zap", "FX", "Square with a fast pitch drop",
          {
            { "o1Wave", 3 }, { "peOn", 1 }, { "peAmount", 36 }, { "peTime", 220 }, { "aA", 1 }, { "aD", 250 },
            { "aS", 0 }, { "aR", 100 }, { "yOn", 1 }, { "yTime", 8 }, { "yFeedback", 0.4f }, { "yMix", 0.3f },
            { "volume", -8 }
          } },
        { "Wind", "FX", "Pink noise through a slowly sweeping band-pass",
          {
            { "o1On", 0 }, { "nOn", 1 }, { "nColour", 1 }, { "nTone", 0.6f }, { "nLevel", 1 }, { "fType", 1 },
            { "fCutoff", 900 }, { "fRes", 0.55f }, { "lRate", 0.12f }, { "lDepth", 0.6f }, { "aA", 1200 },
            { "aS", 1 }, { "aR", 2500 }, { "rOn", 1 }, { "rSize", 0.9f }, { "rMix", 0.4f }
          } },
        { "Sci-fi bleeps", "FX", "Square jumping in pitch, synced to the beat",
          {
            { "o1Wave", 3 }, { "o2On", 1 }, { "o2Wave", 0 }, { "o2Oct", 1 }, { "o2Level", 0.4f }, { "lShape", 4 },
            { "lSync", 1 }, { "lDiv", 10 }, { "lDepth", 0.75f }, { "lTarget", 0 }, { "aA", 2 }, { "aD", 200 },
            { "aS", 0.7f }, { "aR", 150 }, { "yOn", 1 }, { "yFeedback", 0.4f }, { "yMix", 0.3f }, { "volume", -9 }
          } },
        { "Impact boom", "FX", "Deep sine falling in pitch, big reverb",
          {
            { "o1Wave", 0 }, { "o1Oct", -2 }, { "peOn", 1 }, { "peAmount", 24 }, { "peTime", 600 }, { "nOn", 1 },
            { "nColour", 1 }, { "nTone", 0.3f }, { "nLevel", 0.3f }, { "aA", 1 }, { "aD", 2500 }, { "aS", 0 },
            { "aR", 1500 }, { "voiceMode", 1 }, { "dOn", 1 }, { "dAmount", 0.4f }, { "dMix", 0.5f }, { "rOn", 1 },
            { "rSize", 0.95f }, { "rDamp", 0.6f }, { "rMix", 0.45f }
          } },
    };
    // Returned by reference to a vector that lives until the program exits and is const, so it
    // never reallocates. The pointers findFactoryPreset gives out depend on that.
    return presets;
}

// Searches the table from the start, comparing whole names with case counting: "Acid" is found,
// "acid" is not. The pointer leads into the static table, so the caller must not delete it and may
// keep it while the program runs.
const Preset* findFactoryPreset (const juce::String& name)
{
    // The loop variable has to be a reference. With a copy, the address returned below would be
    // that of a local that is gone once the function returns. If two sounds shared a name, the
    // first in the table would win and the second could not be reached by name.
    for (const auto& p : factoryPresets())
        if (p.name == name)
            return &p;

    // An unknown name is an ordinary outcome here, so callers have to test the pointer before
    // using it, as describeFactoryPreset does.
    return nullptr;
}

// The common base of valuesOf and valuesFromTree. It returns a fresh array by value, so the caller
// can write over it without touching the table.
SoundValues defaultValues()
{
    SoundValues values {};
    const auto& rows = parameterTable();

    // The bound is the array's size, numParams, and rows is indexed without a check. The table
    // must therefore have at least that many rows, in the order of the Param enum: a row out of
    // place would put its default into another parameter's slot.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = rows[i].spec.defaultValue;

    return values;
}

// Turns a sparse factory sound into a full array. For "Sub bass", slot 25 (fCutoff) becomes 200
// and slot 49 (voiceMode) becomes 1, while slot 53 (fxOrder), which the sound does not name, keeps
// its default.
SoundValues valuesOf (const Preset& preset)
{
    auto values = defaultValues();

    // The test for index >= 0 must come before the cast, because -1 turned into a size_t would be
    // a huge index far outside the array. Values are written in list order, so if an id appeared
    // twice in one sound the later value would stand.
    for (const auto& v : preset.values)
        if (const auto index = parameterIndex (v.id); index >= 0)
            values[(size_t) index] = v.value;

    return values;
}

// The counterpart of valuesFromTree: both take the property names from the same table rows, so an
// id renamed in the table is no longer found in trees saved under the old one, and that parameter
// falls back to its default. Values are stored as given, without limiting, which is left to the
// reading side.
juce::ValueTree makePresetTree (const juce::String& name, const SoundValues& values)
{
    juce::ValueTree tree (presetTreeType);
    // The name shares one set of properties with the parameters, so no row may have the id "name":
    // the loop below would write its number over the text. The nullptr means no undo manager, as
    // the tree is new and there is nothing to undo.
    tree.setProperty ("name", name, nullptr);
    const auto& rows = parameterTable();

    // Every row is written, including those still at their default, so a saved sound keeps its
    // values even if a default in the table changes later. That is unlike the factory sounds,
    // which follow the table.
    for (size_t i = 0; i < values.size(); ++i)
        tree.setProperty (rows[i].spec.id, values[i], nullptr);

    return tree;
}

// Walks the table rather than the tree, so properties that match no row, the name among them, are
// ignored, and a tree with no properties yields the plain defaults. It cannot fail, and an invalid
// tree also gives the defaults, so a caller that needs a real preset has to check the tree's type
// first, as PresetFiles::read does.
SoundValues valuesFromTree (const juce::ValueTree& tree)
{
    // Filled before anything is read, so that each way of giving up on a property below only has
    // to leave its slot alone.
    auto values = defaultValues();
    const auto& rows = parameterTable();

    for (size_t i = 0; i < values.size(); ++i)
    {
        // The pointer tells a missing property from one that is present but holds 0. Reading by
        // value would give an empty var for a missing one, which converts to 0 and could replace a
        // default that is not 0.
        const auto* stored = tree.getPropertyPointer (rows[i].spec.id);

        // What follows limits the number while it is still a double and only then narrows it to
        // float. In that order a finite value too big for a float, such as 1e300, ends at the
        // row's maximum instead of going through an undefined conversion. Text that is no number
        // leaves the default in place.
        if (stored == nullptr)
            continue;

        // A preset file's values are text: read by the bounded reader, since
        // JUCE's overflows its exponent on "1e4294967297".
        if (const auto v = platform::NumberText::toDouble (*stored))
            values[i] = (float) juce::jlimit ((double) rows[i].spec.minimum, (double) rows[i].spec.maximum, *v);
    }

    // Values are within range but not rounded: a switch or choice stored as 0.7 comes back as 0.7.
    // Code that needs a whole number rounds it itself, as the sound summary does with roundParam.
    return values;
}

} // namespace builtin::synth
