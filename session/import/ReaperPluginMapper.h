#pragma once

#include "interchange/reaper/ReaperImport.h"
#include "interchange/reaper/ReaperPlugins.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <set>

class Session;

/** How the import reaches outside plug-ins. Each part can be replaced (tests
    do); an empty one takes the Session's own behaviour. */
struct ReaperPluginHost
{
    /** The plug-in types in one plug-in file, read through the crash-safe
        scan that start-up uses; nothing when the file holds none or could
        not be read safely. The default is the program's plug-in scanner. */
    std::function<std::vector<juce::PluginDescription> (const juce::String& file)> describeFile;

    /** Every plug-in file in the VST3 folders (the format's default places
        and the folders of the last scan); listing loads nothing. */
    std::function<juce::StringArray()> listVst3Files;

    /** Adds an outside effect to an effect target, hands it the state (when
        not empty) and disables it when asked; empty on success, else why. */
    std::function<juce::String (int target, const juce::PluginDescription&,
                                const juce::MemoryBlock& state, const juce::MemoryBlock& controllerState,
                                bool disabled)> addEffect;

    /** How many effect plug-ins a target holds already. */
    std::function<int (int target)> countEffects;

    /** Folders where this system keeps VST2 plug-ins, which Tolva does not
        host; only used to tell the user why a plug-in was not loaded. */
    juce::Array<juce::File> vst2Folders;
    bool vst2FoldersSet = false;
};

/** What one REAPER import has already looked up, so that every folder is
    listed and every file examined at most once. */
struct PluginLookupCache
{
    bool vst3Listed = false;
    juce::StringArray vst3Files;
    std::set<juce::String> examined;
    std::map<juce::String, juce::String> vst2Paths;     // lower-case file name -> found path ("" none)
    int found = 0;
};

/** Brings REAPER plug-in chains onto mixer inserts or the master for one
    import: replaces the three outside plug-ins we have our own for, refuses
    REAPER's own effects, finds every other one as VST3 and reports each one
    it could not load. */
class ReaperPluginMapper
{
public:
    ReaperPluginMapper (Session&, ReaperImportResult&, ReaperPluginHost);

    static constexpr int maxEffectsPerTarget = 8;

    /** Effect target 0 is the master, 1..n the inserts. */
    void importChain (int effectTarget, const ReaperProject::Node& chain, const juce::String& trackName);

    std::optional<juce::PluginDescription> findInstalledVst3 (const juce::String& name, const juce::String& maker) const;
    std::optional<juce::PluginDescription> findUnscannedVst3 (const juce::String& name, const juce::String& maker);
    /** The VST2 file a REAPER ".dll" name stands for on this system, or empty. */
    juce::String findVst2File (const juce::String& fileName);

    PluginLookupCache cache;

    /** The effect that a real Session adds (the host's default). */
    static juce::String addEffectToSession (Session&, int target, const juce::PluginDescription&,
                                            const juce::MemoryBlock& state, const juce::MemoryBlock& controllerState,
                                            bool disabled);
    /** The state form JUCE's VST3 host reads in setStateInformation. */
    static juce::MemoryBlock vst3HostState (const juce::MemoryBlock& component, const juce::MemoryBlock& controller);

private:
    Session& session;
    ReaperImportResult& result;
    ReaperPluginHost host;
    juce::String currentTrack, currentDescription;
    bool vst2Noted = false;

    void reportNotLoaded (const juce::String& reason);
    void importOne (int target, const ReaperPlugin&);
};
