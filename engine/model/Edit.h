#pragma once

#include <unordered_map>

#include "engine/model/Engine.h"
#include "engine/hosting/PluginCache.h"
#include "engine/hosting/PluginHost.h"
#include "engine/model/TempoSequence.h"
#include "engine/model/Track.h"
#include "engine/model/TrackOutput.h"
#include "engine/model/TransportControl.h"

namespace engine
{

class VolumeAndPanPlugin;
class EditInputDevices;
class InputDeviceInstance;

/** A whole arrangement: its tracks, clips, plug-ins, tempo map and settings, all
    living in one EDIT state tree that the program saves in its project file.

    Every change happens on the message thread. Any change to the tree makes the
    Edit tell its listeners (asynchronously, coalesced): the playback graph builder
    listens and rebuilds from the tree; the audio side never reads the tree itself.

    It is its plug-ins' host: they take fresh ids, the undo manager, the cache and
    the engine's plug-in parts from it through PluginHost. */
class Edit : public PluginHost,
             private juce::ValueTree::Listener,
             private juce::AsyncUpdater
{
public:
    enum class EditRole
    {
        forEditing,
        forRendering,
        forExamining
    };

    struct Options
    {
        Engine& engine;
        juce::ValueTree editState;                  // used as given: pass a deep copy to keep the original apart
        ProjectItemID editProjectItemID;
        EditRole role = EditRole::forEditing;
        int numUndoLevelsToStore = 30;
        std::atomic<float>* loadProgress = nullptr; // written while loading (0..1)
        std::function<bool()> shouldStopLoading;    // may be called from the loading thread
    };

    explicit Edit (const Options&);
    ~Edit() override;

    static std::unique_ptr<Edit> createEdit (const Options&);

    /** The tree of a new project's Edit: tempo 120 at beat 0, 4/4, a master volume
        plug-in and one audio track with volume-and-pan and level-meter plug-ins
        whose output goes to the default device. */
    static juce::ValueTree createEmptyEditState();
    static std::unique_ptr<Edit> createEmptyEdit (Engine&, ProjectItemID = ProjectItemID::createNewID (0),
                                                  EditRole = EditRole::forEditing);

    Engine& engine;
    juce::ValueTree state;

    ProjectItemID getProjectItemID() const noexcept         { return projectItemID; }
    bool isLoading() const noexcept                         { return loading; }

    /** What was wrong with the tree when it loaded (missing or duplicate ids, unknown
        plug-in types, bad numbers...). Empty for a sound tree. */
    const juce::StringArray& getLoadReport() const noexcept { return loadReport; }

    juce::UndoManager& getUndoManager() noexcept override   { return undoManager; }

    //==============================================================================
    /** A fresh id, unique within this Edit. */
    EditItemID createNewItemID() override;
    /** Before a tree joins the Edit: items whose id is missing, unreadable or already
        used in the Edit (or twice in the tree) get fresh ids; others keep theirs. */
    void ensureUniqueIDs (juce::ValueTree&);

    //==============================================================================
    // Tracks
    /** Top-level tracks in order. */
    juce::Array<Track*> getTopLevelTracks() const;
    /** Every track at any depth, depth first, in order. */
    juce::Array<Track*> getAllTracks() const;
    juce::Array<AudioTrack*> getAudioTracks() const;
    int getNumTracks() const                                { return getAllTracks().size(); }

    Track* findTrackForID (EditItemID) const;
    Clip* findClipForID (EditItemID) const;

    /** A new audio track; with default plug-ins it gets a VolumeAndPanPlugin then a
        LevelMeterPlugin. Null when the Edit already holds its maximum of tracks. */
    AudioTrack::Ptr insertNewAudioTrack (TrackInsertPoint, SelectionManager* = nullptr, bool addDefaultPlugins = true);

    /** Removes a track (its clips and plug-ins go with it). */
    void deleteTrack (Track*);

    //==============================================================================
    // Plug-ins
    PluginCache& getPluginCache() noexcept override         { return *pluginCache; }
    PluginList& getMasterPluginList() noexcept              { return masterPluginList; }
    /** The master list's first volume-and-pan plug-in. */
    VolumeAndPanPlugin* getMasterVolumePlugin() const;

    Plugin::Ptr findPluginForID (EditItemID) const;

    /** Writes plug-in state kept outside the tree into it: every plug-in, or only
        those changed since they were last written. */
    void flushPluginStates (bool onlyChanged = false);
    void flushPluginStateIfNeeded (Plugin&);

    juce::Array<AutomatableParameter*> getAllAutomatableParams (bool includeTrackParams = true) const;

    EditLimits getEditLimits() const                        { return limits; }

    //==============================================================================
    TempoSequence tempoSequence;
    TempoSequence& getTempoSequence() noexcept              { return tempoSequence; }

    TransportControl& getTransport() noexcept               { return *transport; }

    /** The Edit's instances of the device manager's inputs (targets, recording). */
    EditInputDevices& getEditInputDevices() noexcept        { return *inputDevices; }
    juce::Array<InputDeviceInstance*> getAllInputDevices() const;

    //==============================================================================
    // Click track
    juce::CachedValue<bool> clickTrackEnabled, clickTrackEmphasiseBars, clickTrackRecordingOnly;
    /** Linear gain 0..2 */
    float getClickTrackVolume() const                       { return clickTrackGain.get(); }
    void setClickTrackVolume (float gain);
    /** Beats of count-in before recording, from the "countInMode" setting. */
    int getNumCountInBeats() const;

    //==============================================================================
    // Timecode
    enum class TimecodeType { fps24 = 24, fps25 = 25, fps30 = 30 };
    double getTimecodeOffset() const;
    void setTimecodeOffset (double seconds);
    TimecodeType getTimecodeFormat() const;
    void setTimecodeFormat (TimecodeType);

    //==============================================================================
    /** Changes reach listeners on the message thread, coalesced; the graph builder
        listens here. */
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void editChanged (Edit&) {}
        /** Playback must be rebuilt now (output channel counts changed, ...). */
        virtual void playbackRestartRequested (Edit&) {}
    };

    /** What changed since the previous notice, readable during editChanged: listeners
        that only care about some changes (the playback graph does not for a moved
        parameter) can tell them apart. */
    struct ChangeSummary
    {
        /** Elements added, removed or reordered, or a change told through markChanged(). */
        bool structure = false;
        /** Properties set, as (element, property); a long run of them counts as structure. */
        std::vector<std::pair<juce::ValueTree, juce::Identifier>> properties;
    };

    const ChangeSummary& getLastChanges() const noexcept    { return lastChanges; }

    void addListener (Listener* l)                          { listeners.add (l); }
    void removeListener (Listener* l)                       { listeners.remove (l); }

    /** Goes up by one for every change of the tree; readable from any thread. */
    std::uint64_t getChangeCount() const noexcept           { return changeCount.load(); }

    /** Asks for the playback graph to be rebuilt now. */
    void restartPlayback() override;

    /** The plug-in lists and clip lists notify this when objects come and go. */
    void markChanged() override;

    //==============================================================================
    // The engine's parts, for the plug-ins
    PluginManager& getPluginManager() const noexcept override;
    ParameterChangeDispatcher& getParameterChangeDispatcher() const noexcept override;
    MessageThreadCalls& getMessageThreadCalls() const noexcept override;
    std::unique_ptr<juce::Component> createPluginWindow (PluginWindowState&) override;

private:
    friend class Track;

    Options options;
    ProjectItemID projectItemID;
    EditRole role;
    juce::UndoManager undoManager;
    EditLimits limits;
    std::atomic<bool> loading { true };
    juce::StringArray loadReport;
    std::uint64_t nextID = 1;
    // How many items of the tree carry each id, kept as elements join and
    // leave, so that a clip or track joining the Edit is checked against it
    // instead of a walk of the whole Edit (which made adding n clips cost n²).
    // An id rewritten in place cannot be followed (its old value is gone):
    // that marks the counts stale and the next check counts afresh.
    std::unordered_map<std::uint64_t, int> idCounts;
    bool idCountsValid = false;
    void countIDs (const juce::ValueTree&, int delta);

    std::unique_ptr<PluginCache> pluginCache;
    PluginList masterPluginList;
    std::unique_ptr<TransportControl> transport;
    juce::CachedValue<float> clickTrackGain;

    struct TrackList;
    std::unique_ptr<TrackList> trackList;

    juce::ListenerList<Listener> listeners;
    std::atomic<std::uint64_t> changeCount { 0 };
    ChangeSummary pendingChanges, lastChanges;
    std::unique_ptr<EditInputDevices> inputDevices;

    void propertyChanged (juce::ValueTree&, const juce::Identifier&);
    /** Puts a track state whose ids were all just made by createNewItemID at
        the insert point. */
    Track::Ptr insertTrack (TrackInsertPoint, juce::ValueTree trackState);

    void loadFromState();
    void validateTree();
    juce::ValueTree getOrCreateChild (const juce::Identifier&);

    void valueTreePropertyChanged (juce::ValueTree& v, const juce::Identifier& id) override  { propertyChanged (v, id); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child) override         { keepNextIDPast (child); countIDs (child, 1); markChanged(); }
    /** Whatever joins the tree, by any path, never meets an id handed out later. */
    void keepNextIDPast (const juce::ValueTree&);
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int) override  { countIDs (child, -1); markChanged(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override                { markChanged(); }
    void valueTreeParentChanged (juce::ValueTree&) override {}
    void handleAsyncUpdate() override;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Edit)
    JUCE_DECLARE_NON_COPYABLE (Edit)
};

//==============================================================================
/** Every track of an Edit in a stable order (depth first). */
juce::Array<Track*> getAllTracks (const Edit&);
juce::Array<AudioTrack*> getAudioTracks (const Edit&);
/** Every plug-in of the Edit: tracks, master list, clips. */
Plugin::Array getAllPlugins (const Edit&, bool includeMasterVolume = false);

/** Puts a wave clip on a track; with deleteExistingClips the clips under it go first. */
WaveAudioClip::Ptr insertWaveClip (ClipTrack&, const juce::String& name, const juce::File& sourceFile,
                                   ClipPosition, bool deleteExistingClips = false);

} // namespace engine
