#pragma once

#include "session/document/ProjectFile.h"
#include "session/templates/SessionEnvironment.h"
#include "session/model/SessionModel.h"
#include "session/model/WindowLayout.h"

#include "engine/model/Edit.h"
#include "engine/model/EditLoader.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <functional>

struct ReaperImportResult;

namespace engine
{
    class ExternalPlugin;
    class LevelMeasurer;
    class VolumeAndPanPlugin;
}

/** The open project: one engine Edit and, beside it, the program's own model
    (SessionModel) from which the Edit's tracks and clips are rebuilt.

    The model is the source of truth: it is what is saved, what undo restores
    and what every panel shows; the Edit follows it through the rebuild
    operations. Every editing operation keeps one order: take an undo snapshot
    (with a tag when quick repeats should merge), change the records, rebuild
    what the Edit needs, set `modified`, send a change message.

    Everything is done on the message thread. The class is laid out by concern:
    Session.cpp (life cycle and loading), SessionProjectTree.cpp (the document),
    SessionAccessors.cpp (mixer and plug-in answers), SessionItems.cpp (audio
    items and their effects), SessionLookups.cpp (tempo,
    controller lanes, parameters), SessionNewProject.cpp (new projects), and the
    editing operations in SessionRouting.cpp, SessionChannels.cpp,
    SessionTempo.cpp and SessionUndo.cpp. */
class Session : public juce::ChangeBroadcaster,
                public SessionModel
{
public:
    /** A new project from the settings (or the demo beat in demo mode). */
    explicit Session (engine::Engine&);
    /** Opens a project file; a file that cannot be opened gives a new project
        that carries the reason in `loadError`. */
    Session (engine::Engine&, const juce::File&);
    /** Adopts an Edit built elsewhere (in the background) from the same project tree. */
    Session (engine::Engine&, const juce::File&, const juce::ValueTree& projectTree, std::unique_ptr<engine::Edit>);
    ~Session() override;

    /** Opens a project with its Edit built in the background. `done` is called
        exactly once, on the message thread, with a Session (one that could not
        be opened carries `loadError`). The handle is empty when the file could
        not be read at all. */
    static std::shared_ptr<engine::EditLoader::Handle> loadAsync (engine::Engine&, const juce::File&,
                                                                  std::function<void (std::unique_ptr<Session>)> done);

    /** Every Session alive, in order of construction. */
    static std::vector<Session*>& getAllSessions();
    static Session* forEdit (const engine::Edit&);

    engine::Engine& engine;
    std::unique_ptr<engine::Edit> edit;     // never null after construction

    /** Where the windows and panels were; saved with the project, beside the model. */
    WindowLayout windowLayout;

    // --- runtime -----------------------------------------------------------
    /** Deferred calls made for this Session hold a weak pointer to this and do
        nothing once it has expired. */
    std::shared_ptr<bool> alive { std::make_shared<bool> (true) };
    bool modified = false;
    juce::File projectFile;
    juce::String loadError;

    std::vector<juce::ValueTree> undoStack, redoStack;
    juce::String lastUndoTag;
    juce::uint32 lastUndoTime = 0;
    bool applyingSnapshot = false;
    int undoCounter = 0;
    int historyVersion = 0;
    /** While set, editing operations take no undo snapshots. */
    bool noSnapshots = false;

    std::map<juce::String, juce::ValueTree> pluginStates;
    std::map<juce::String, engine::Plugin::Ptr> itemEffectPlugins;
    engine::Plugin::Ptr masterLevelMeter;

    int selectedChannel = 0;
    int lastSelectedMidiControlChannel = -1;
    int playMode = 1;                       // 0 Sequencer pattern, 1 arrangement
    bool loopRangeSet = false;
    double loopRangeStart = 0.0, loopRangeEnd = 16.0;  // beats
    bool loopEnabled = false;
    double playbackStart = -1.0;

    float midiActivityLevel = 0.0f;
    double midiActivityTimeMs = 0.0;
    std::array<bool, 128> heldNotes {};

    std::map<juce::String, int> declickCounts;
    juce::String videoSoundSignature;
    std::function<void()> previewStopper;

    // --- the document --------------------------------------------------------
    /** The whole TOLVA_PROJECT tree; the Edit first writes every plug-in's
        state into its tree, or only the changed ones. */
    juce::ValueTree buildProjectTree (bool everyPluginState);
    /** Fills the model from a document whose EDIT made this Session's Edit. */
    bool readProjectTree (const juce::ValueTree& projectTree);
    juce::ValueTree createAudioItemTree (const AudioItem& item) const   { return ProjectFile::createAudioItemTree (item); }
    AudioItem readAudioItemTree (const juce::ValueTree& t) const        { return ProjectFile::readAudioItemTree (t); }
    juce::ValueTree createAutomationClipTree (const AutomationClip& c) const { return ProjectFile::createAutomationClipTree (c); }
    AutomationClip readAutomationClipTree (const juce::ValueTree& t) const   { return ProjectFile::readAutomationClipTree (t); }
    juce::ValueTree createMarkerListTree() const                       { return ProjectFile::createMarkerListTree (markers); }
    void readMarkerListTree (const juce::ValueTree& t)                  { markers = ProjectFile::readMarkerListTree (t); }
    // --- saving (ProjectSaving.cpp) -----------------------------------------
    // Every save goes through "<file name>.saving" beside the target and then
    // replaces it in one step: a failure leaves the old file as it was, and the
    // Session unchanged.

    struct SaveOptions
    {
        /** After a good write the Session takes the file (and own-folder flag,
            relocated media) as its own and is no longer modified. */
        bool adopt = false;
        /** No audio items, no video file, not an own-folder project (templates). */
        bool withoutMedia = false;
        /** Old full path of a media file -> where the caller copied it. */
        std::map<juce::File, juce::File> relocated;
        /** -1 keeps the Session's flag; 1 an own-folder project; else not. */
        int ownFolder = -1;
    };

    /** Plain Save; empty on success, else "Could not write the project." or
        "Could not save to " and the target's path. Creates no folder. */
    juce::String saveToFile (const juce::File& target);
    /** Save as, own-folder projects and templates; creates the target's folder. */
    juce::String saveProject (const juce::File& target, const SaveOptions& options);
    /** A copy of the project for crash recovery; leaves the project file and
        modified flag alone. Empty on success, else "Could not write " and the path. */
    juce::String writeAutosaveCopy (const juce::File& target);

    // --- project media (ProjectMedia.cpp) -------------------------------------
    /** Beside each "file", "sample" and "source" naming a file inside `folder`,
        the path relative to it with "/" ("fileRel" ...); stale ones removed. */
    static void addRelativePaths (juce::ValueTree tree, const juce::File& folder);
    /** Replaces a path that is empty, relative or names a missing file by the
        file its relative form names inside `folder`, when that exists. A
        relative form that leads out of the folder is ignored. */
    static void resolveRelativePaths (juce::ValueTree tree, const juce::File& folder);

    struct MissingFile
    {
        juce::File file;
        juce::String label;
    };
    /** Old path (as text) -> the file found for it. */
    using RelinkMap = std::map<juce::String, juce::File>;

    /** Every media file in use, once each, existing or not. */
    juce::Array<juce::File> getMediaFiles (bool includeVideo) const;
    /** What failed to load or is missing, one line each, for the report after opening. */
    juce::StringArray listMissingFiles() const;
    /** The lines of listMissingFiles about plug-ins. */
    juce::StringArray listMissingPlugins() const;
    /** The missing media files, each once, for the missing-files window. */
    std::vector<MissingFile> findMissingFiles() const;
    /** Looks for moved files by name in `folders`; touches no Session state, so
        it may run on a background thread. */
    static RelinkMap findMovedFiles (const juce::Array<juce::File>& missing, const juce::Array<juce::File>& folders,
                                     const std::function<bool()>& shouldStop,
                                     const std::function<void (const juce::File&)>& folderReached);
    /** Points the references at the found files; the number of old paths relinked. */
    int relinkFiles (const RelinkMap& found);

    /** Media paths the rebuilds found missing. */
    std::set<juce::String> missingMediaPaths;

    ProjectFile::TrackDirectory getTrackDirectory() const;
    engine::AudioTrack* findTrackByIdText (const juce::String&) const;

    // --- new projects --------------------------------------------------------
    void initialiseNewProject();

    // --- small answers -------------------------------------------------------
    static juce::File getPresetsFolder();
    juce::File getRecordingFolder() const;
    static bool isExternalInstrument (engine::Plugin*);
    juce::File getProjectFolder() const;
    bool isOwnFolderProject() const;
    void markModified();

    std::vector<int> getSelectedChannelList() const;
    engine::Plugin* findMidiControlPlugin (int channel) const;
    engine::Plugin* findInstrumentPlugin (int channel) const;
    engine::Plugin* getKeysPlugin (int channel) const;
    engine::Plugin* getOrchestraPlugin (int channel) const;
    engine::Plugin* getDrumsPlugin (int channel) const;
    engine::Plugin* getPadsPlugin (int channel) const;
    engine::Plugin* getSynthPlugin (int channel) const;
    engine::Plugin* getGuitarsPlugin (int channel) const;
    engine::Plugin* getSamplerPlugin (int channel) const;
    float getChannelVolumeDb (int channel) const;
    float getChannelPan (int channel) const;
    void setChannelVolumeDb (int channel, float dB);
    void setChannelPan (int channel, float pan);

    engine::AudioTrack* getInsertTrack (int insert) const;
    float getInsertVolumeDb (int insert) const;
    float getInsertPan (int insert) const;
    int getInsertEffectiveFormat (int insert) const;
    float getMasterVolumeDb() const;
    engine::Plugin* getInsertStripPlugin (int insert) const;
    std::vector<std::pair<int, float>> getInsertSends (int insert) const;
    int getInsertForPlugin (const engine::Plugin*) const;
    int getInsertDestination (int insert) const;
    engine::LevelMeasurer* getInsertLevelMeasurer (int insert) const;
    engine::LevelMeasurer* getMasterLevelMeasurer() const;
    engine::Plugin* getMasterLoudnessPlugin() const;
    engine::Plugin* getLoudnessInsertPlugin() const;
    int getVcaBusMemberCount (int vca) const;
    engine::PluginList* getEffectTargetPluginList (int effectTarget) const;
    std::vector<engine::Plugin*> getEffects (int effectTarget) const;
    static float getEffectMix (engine::Plugin*);

    double getProjectLength() const;
    double getPlayheadBeats() const;
    std::vector<std::pair<double, double>> getTempoChanges() const;
    float getMetronomeDb() const;
    float getMidiActivityLevel() const;
    void stopHere();
    float getVideoSoundVolumeDb() const;
    bool hasVideoSound() const;
    juce::int64 getUndoMemoryBytes() const;
    void sortMarkers();
    void applyVideoTimecode();

    // --- audio items ---------------------------------------------------------
    /** The live plug-in of an item effect: a kept one, the Edit's plug-in with
        that id, or one made from the stored state (and then kept); null when
        nothing matches. */
    engine::Plugin* getItemEffectPlugin (const juce::String& key);

    // --- tempo, controller-lane and parameter lookups -----------------------
    double beatsToTime (double beats) const;
    double timeToBeats (double seconds) const;
    double getTempo() const;
    double getTempoAt (double beats) const;
    engine::Plugin* getArpPlugin (int channel) const;
    std::optional<double> findControllerLink (const juce::String& target) const;
    static std::pair<int, int> getLastNoteVelocities();
    /** Stored by the MIDI input path on every note-on: what was played and what
        the instruments got after the velocity curve. */
    static void storeLastNoteVelocities (int played, int mapped);

    /** The automatable parameter a target text names, or null. */
    engine::AutomatableParameter* resolveParameterTarget (const juce::String& target) const;

    /** Which MIDI channel (1..16) and controller (0..127, 128 pitch bend) some
        controller link listens to; process-wide, consulted by the MIDI input. */
    void updateControllerTable();
    static bool isControllerLinked (int midiChannel, int controller);

    // --- editing operations that new projects and loading rely on ------------
    // (the full set of editing operations is laid out by concern in the
    // Session*.cpp files and grows with them)
    /** Called by every undoable edit before it changes the model; quick
        repeats with the same non-empty tag merge into one step. */
    void takeUndoSnapshot (const juce::String& tag);
    void clearUndoHistory();

    // --- undo history (SessionUndo.cpp) --------------------------------------
    /** The model as it is now (not the Edit's own tree). */
    juce::ValueTree createSnapshot();
    /** Commits a snapshot taken when a gesture began. */
    void pushUndoSnapshot (const juce::ValueTree& snapshot);
    /** Appends an entry, empties the redo side and keeps "undo.maxSteps" (300). */
    void pushUndoEntry (juce::ValueTree entry);
    bool canUndo() const;
    bool undo();
    bool redo();
    void applySnapshot (const juce::ValueTree& target, const juce::ValueTree& present);

    // --- undo: mixer state, parameter steps, packing and the history list ---
    // (MixerSnapshot.cpp, ParameterUndo.cpp, PackedParts.cpp, UndoHistory.cpp)
    /** The part of the mixer that lives only in the Edit: effect chains (with
        their on/off state), outputs, sends, sidechains, VCAs, master settings. */
    juce::ValueTree createMixerSnapshot();
    /** Puts the mixer back; plug-ins that went are made again from pluginStates. */
    void applyMixerSnapshot (const juce::ValueTree& mixer);
    /** The first VCA that holds the insert, or -1. */
    int getVcaOfInsert (int insert) const;
    /** Keeps a plug-in's present state under its id, so that it can be made again. */
    void storePluginState (engine::Plugin&);

    /** Turns a parameter's change gestures (or a quick run of changes) into one
        undo step each; see ParameterUndo.h. Null until the project is set up. */
    class ParamUndo;
    std::unique_ptr<ParamUndo> paramUndo;
    void createParamUndo();
    /** Commits pending parameter changes as a step of their own. */
    void flushParameterUndo();
    /** Sets the parameters of a PARAMS group to their old (undo) or new (redo) values. */
    void applyParamChanges (const juce::ValueTree& params, bool useNewValues);
    juce::String getParameterUndoName (engine::AutomatableParameter&) const;
    /** Writes one change into a PARAMS tree, or into the PARAMS child of a snapshot. */
    static void recordParamChange (juce::ValueTree tree, const juce::String& key, float oldValue, float newValue);

    /** A child tree of older snapshots, compressed once and shared by every
        snapshot that holds the same bytes. */
    struct PackedPart : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<PackedPart>;
        juce::MemoryBlock compressed;
        juce::int64 uncompressedSize = 0;
        juce::String typeName;
        juce::MemoryBlock uncompress() const;
    };
    using PackHash = std::function<juce::uint64 (const void*, size_t)>;
    /** The hash that finds candidate parts to share; the bytes are compared too. */
    PackHash packHash;
    std::map<std::pair<juce::uint64, juce::int64>, std::vector<PackedPart::Ptr>> packedParts;
    std::unique_ptr<juce::Timer> packTimer;
    void packSnapshot (juce::ValueTree snapshot);
    /** One packing pass over the older entries of both stacks (25 ms budget). */
    void packOldSnapshots();
    /** The snapshot as it was pushed; an unpacked one is returned itself. */
    static juce::ValueTree unpackSnapshot (const juce::ValueTree& snapshot);
    void startPackingIfNeeded (const std::vector<juce::ValueTree>& grownStack);

    struct HistoryEntry
    {
        juce::String label;
        juce::int64 time = 0;   // ms since 1970; 0 for the starting state
    };
    /** "Start"/"Opened", one entry per undo step, then the redo steps (next first);
        `current` receives the number of undo steps. */
    std::vector<HistoryEntry> getHistoryEntries (int& current);
    static juce::String describeHistoryStep (const juce::ValueTree& from, const juce::ValueTree& to);
    /** Undoes or redoes until the undo side holds n steps; false when a step fails. */
    bool goToHistoryStep (int n);

    /** Where a block lies: kind (0 placement, 1 audio item), lane, start, end in millionths. */
    using BlockFootprint = std::tuple<int, int, juce::int64, juce::int64>;
    struct ChangedBlock
    {
        bool isItem = false;
        int lane = 0;
        double start = 0.0;
    };
    /** The blocks the last undo or redo put where none lay before (at most 400). */
    std::vector<ChangedBlock> changedBlocks;
    int changedBlocksCount = 0;
    std::set<BlockFootprint> getBlockFootprints() const;
    void noteChangedBlocks (const std::set<BlockFootprint>& before);
    /** The audio channels whose items differ between two snapshots, widened by
        the lanes they share with other channels' items. */
    static std::set<int> findDirtyAudioChannels (const juce::ValueTree& present, const juce::ValueTree& target);
    int laneUidCounter = 0;
    /** After opening, how long until the instruments' outputs are logged. */
    static constexpr int outputsLogDelayMs = 6000;

    /** The NOTES text of one note list, from a cache while its notes stay the same. */
    juce::String getNotesText (int sequence, int channel);
    struct NotesText
    {
        juce::uint64 hash = 0;
        int count = 0;
        juce::String text;
    };
    std::map<std::pair<int, int>, NotesText> notesTextCache;

    /** Where each media file outside `projectFolder` goes when the project
        moves into that folder of its own ("Audio", "Samples", "Video"). */
    std::map<juce::File, juce::File> planMediaCopies (const juce::File& projectFolder) const;
    /** Copies the planned files; empty on success, else what failed. */
    static juce::String copyMediaFiles (const std::map<juce::File, juce::File>& plan);
    /** The audio channels the last applied snapshot asked to be rebuilt. */
    std::set<int> lastRebuiltAudioChannels;
    /** Puts the lanes (with their bus tracks) into a snapshot's order, matched by uid. */
    void putLanesInOrder (const juce::ValueTree& laneList);
    // --- end of undo additions ------------------------------------------------

    void createInsert (const juce::String& name, juce::Colour colour);
    void routeTrackToInsert (engine::AudioTrack& track, int insert);
    void makeTrackLean (engine::AudioTrack& track);
    void rebuildRouting();
    void rebuildMonitorRouting();
    void rebuildAutomationCurves();

    juce::String addSampleChannel (const juce::File& sample, const juce::String& name);
    void ensureArpPlugin (engine::AudioTrack& track);
    void insertSamplerPlugin (engine::AudioTrack& track, const juce::File& sample);
    void rebuildChannelClips (int channel);
    void refreshAllChannels();
    void updatePlaybackRange();

    void setTempo (double bpm);
    void setTimeSignature (int numerator, int denominator);
    juce::String getTimeSignatureText() const;

    void setLoopEnabled (bool);
    void rebuildAllAudioItems();

    // --- imports (session/import) ----------------------------------------------
    /** Brings a REAPER project into this one as one undo step (SessionReaperImport.h). */
    ReaperImportResult importReaperProject (const juce::File& rpp);

    // --- session diagnostics (SessionDiagnostics.cpp) ------------------------
    /** How the channel's outside instrument lays out and routes its outputs,
        written to the performance log; nothing without an instrument instance. */
    void describeOutputs (int channel, const juce::String& reason);
    /** Which of the instrument's outputs sound and where their routes lead
        (peaks since the last report), written to the performance log. */
    void describeLevels (int channel);
    /** "Mixer n 'name'", the destination track's name, or "Master / device". */
    juce::String describeDestination (const engine::AudioTrack&) const;
    /** What the packed-part cache of the undo history holds, by type. */
    juce::String describePackedParts() const;
    /** The track's clips as one sorted text, for comparing tracks; empty without clips. */
    juce::String describeTrackClips (const engine::ClipTrack&) const;

private:
    void joinSessionList();
    void openProjectFile (const juce::File&);
    static juce::ValueTree readProject (const juce::File&);
    static engine::Edit::Options editOptionsFor (engine::Engine&, const juce::ValueTree& projectTree);
    void finishLoading (const juce::ValueTree& projectTree, const juce::File& file);
    void resetToNewProject();
    void clearModel();
    void applyMetronomeSettings();
    void readBeatsPerBarFromEdit();
    void refreshMasterAndVcas();

    engine::Plugin* findPluginOfType (engine::AudioTrack*, const juce::String& type) const;
    engine::Plugin* findPluginOfType (const engine::PluginList&, const juce::String& type) const;
    engine::AudioTrack* getInstrumentTrack (int channel) const;

    JUCE_DECLARE_NON_COPYABLE (Session)
};
