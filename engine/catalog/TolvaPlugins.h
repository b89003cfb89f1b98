#pragma once

// The maker's own plug-ins: the fourteen VST3 effects installed in the
// "Plugins" folder beside the program. These functions keep the engine's list
// of known plug-ins in step with that folder, point a project's references to
// the maker's plug-ins at those copies, and order the effect menus (the
// maker's plug-ins first, one copy each). Message thread only.

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace engine { class Engine; }

namespace TolvaPlugins
{
/** The maker's name as plug-in descriptions carry it (compared exactly). */
inline constexpr const char* manufacturer = "Tolva";

/** A plug-in identity by product name and maker. */
struct Identity
{
    const char* name;
    const char* manufacturer;
};

/** The maker's plug-ins that other hosts' effects are replaced with when a
    project from another host is imported. */
inline constexpr Identity substitutionTargets[] = {
    { "Ambiro", "Tolva" },
    { "Halvex", "Tolva" },
    { "Tonvar", "Tolva" },
};

/** The program's plug-in folder: "Plugins" beside the executable (it need not exist). */
juce::File bundledFolder();

/** The fourteen product names in menu order: the dialogue group (0 to 3), then the mixing tools. */
const juce::StringArray& names();

/** The maker's name and one of the fourteen names. */
bool isOwnPlugin (const juce::PluginDescription&);

/** The description's file is an absolute path inside the program's plug-in folder. */
bool isInPluginsFolder (const juce::PluginDescription&);

/** One of the three plug-ins that use the Tolva Engine service (the maker's name tested too). */
bool isEngineClient (const juce::PluginDescription&);

/** The name of one of the three plug-ins that use the Tolva Engine service. */
bool isEngineClientName (const juce::String&);

/** The effect types for menus and lists: the maker's plug-ins first in the order
    of names(), one copy each (the one in the program's plug-in folder preferred),
    then every other effect by manufacturer and name. Instruments are left out. */
std::vector<juce::PluginDescription> listTypes (const juce::KnownPluginList&);

/** Appends the descriptions to the menu, element i with the id firstId + i: a
    "Tolva" header over the maker's plug-ins (dialogue group, separator, mixing
    tools), then one sub-menu per other manufacturer ("Other" when unnamed). */
void fillMenu (juce::PopupMenu&, const std::vector<juce::PluginDescription>&, int firstId);

/** Points the project's references to the maker's plug-ins at the copies in the
    program's plug-in folder; changes the tree in place, returns how many it rewrote. */
int redirectToBundled (engine::Engine&, juce::ValueTree projectTree);

//==============================================================================
/** A bundle that could not be read. */
struct ScanProblem
{
    juce::String file;
    juce::String reason;
    bool skipped = false;   // not tried again: it failed before and has not changed since
};

/** Brings the known plug-in list up to date with the program's plug-in folder:
    own entries whose file is gone are dropped, changed or new bundles are read
    again (each in a scanner process of its own, so a bundle that crashes cannot
    take the program down), unchanged ones are left alone. A bundle that fails is
    put on the known list's failed files and is not tried again until it
    changes. Returns the number of bundles read again; the failures go to
    `problems` when given, and to the log. */
int refreshPluginsFolder (engine::Engine&, std::vector<ScanProblem>* problems = nullptr);

/** The failures of the last refreshPluginsFolder, for the interface to show. */
const std::vector<ScanProblem>& lastRefreshProblems();

/** The same, for a given folder (the program's own one is bundledFolder()). */
int refreshFolder (engine::Engine&, const juce::File& folder, std::vector<ScanProblem>* problems = nullptr);

//==============================================================================
/** What reading one plug-in file found. */
struct ScanOutcome
{
    std::vector<juce::PluginDescription> types;
    juce::String failure;   // empty when the file was read (it may still hold no types)
    bool scannerAtFault = false;   // the scanner itself did not work (the file is then read in this process)

    bool succeeded() const      { return failure.isEmpty(); }
};

/** Reads the plug-in types of an outside VST3 file or bundle the crash-safe way
    start-up does (a scanner process of its own). Found types are added to the
    known list; a file that crashes or hangs the scanner is put on the known
    list's failed files and its reason returned. */
ScanOutcome scanOutsidePlugin (engine::Engine&, const juce::File& pluginFile);

//==============================================================================
/** The scanner program ("TolvaPluginScanner" beside the executable unless set). */
juce::File scannerProgram();
void setScannerProgram (const juce::File&);

/** How long one bundle may take to be read before its scanner is stopped. */
int scanTimeoutMs();
void setScanTimeoutMs (int);

/** Makes bundledFolder() return another folder (for tools and tests); an empty
    File restores the folder beside the executable. */
void setBundledFolder (const juce::File&);
} // namespace TolvaPlugins
