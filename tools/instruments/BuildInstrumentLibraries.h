#pragma once

// The makers of the instrument sample libraries, apart from the program that
// runs them, so that the tests can make a library of their own out of a small
// SoundFont and play what comes out.

#include "tools/instruments/Sf2File.h"

#include <vector>

namespace instrumentlibraries
{

/** One instrument of an orchestra articulation: a preset of the SoundFont
    (bank 0) played over keys lo..hi. */
struct OrchestraPart { const char* name; int program; int lo, hi; };
struct OrchestraArticulationSource { const char* id; const char* name; const char* mode; std::vector<OrchestraPart> parts; };
struct OrchestraSectionSource { const char* id; const char* name; std::vector<OrchestraArticulationSource> articulations; };

/** The orchestra's sections from MuseScore General's presets. */
const std::vector<OrchestraSectionSource>& orchestraSections();

/** Writes the orchestra's manifest and packs into `out` from the presets of
    `f` that `sections` name; false when a preset is missing or a pack
    couldn't be written. */
bool buildOrchestra (const juce::File& out, const sf2::File& f, const std::vector<OrchestraSectionSource>& sections,
                     juce::StringArray& credits);

/** The program: `<Instruments folder>` makes every library there, `--list
    <file.sf2>` prints a SoundFont's presets. Returns the exit code. */
int run (int argc, char** argv);

} // namespace instrumentlibraries
