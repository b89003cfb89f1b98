#pragma once

// A plug-in's presets as the header of its window offers them: the outside
// plug-in's own programs, and files of the whole state saved by the user (an
// outside plug-in's chunk, or a built-in plug-in's settings) in the
// "Effects" folder of the presets folder. A preset file names the plug-in it
// belongs to and is refused for any other. Message thread.

#include <juce_core/juce_core.h>

namespace engine { class Plugin; }

namespace PluginPresets
{
/** The file ending of a saved preset. */
inline constexpr const char* fileSuffix = ".tolvafx";

/** Where saved presets go: "Effects" in the workstation's presets folder. */
juce::File folder();

/** The text a preset records to know its plug-in. */
juce::String identityOf (engine::Plugin&);

/** Writes the plug-in's whole state into the file (through a ".saving"
    sibling); an empty text on success, else why not. */
juce::String save (engine::Plugin&, const juce::File&);

/** Gives the plug-in the state the file holds; an empty text on success, else
    why not (unreadable, of another plug-in, ...), with the plug-in unchanged. */
juce::String load (engine::Plugin&, const juce::File&);

/** The preset files in the folder that belong to the plug-in, by name. */
juce::Array<juce::File> presetsFor (engine::Plugin&, const juce::File& inFolder);

/** The outside plug-in's programs (empty for one with a single unnamed program
    or for a built-in plug-in). */
juce::StringArray programNames (engine::Plugin&);
int currentProgram (engine::Plugin&);
/** Chooses a program of the outside plug-in; false when there is none such. */
bool chooseProgram (engine::Plugin&, int index);
} // namespace PluginPresets
