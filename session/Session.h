#pragma once

#include "session/document/ProjectFile.h"
#include "session/ProjectDocument.h"
#include "session/templates/SessionEnvironment.h"
#include "session/SessionState.h"
#include "session/MixerQueries.h"
#include "session/undo/UndoHistory.h"
#include "session/media/ProjectMedia.h"
#include "session/media/DerivedFiles.h"
#include "session/model/SessionModel.h"
#include "session/model/WindowLayout.h"
#include "session/ops/PartPeers.h"
#include "session/model/SessionRecords.h"

#include "engine/model/EditLoadHandle.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <functional>


// The parts, each declared in its own header in session/ops/: a file that
// uses one includes that header, so that editing it rebuilds only its users.
class SessionArrangement;
class SessionAutomation;
class SessionAutomationClips;
class SessionChannelFormats;
class SessionChannels;
class SessionEffectChains;
class SessionFaderGestures;
class SessionInserts;
class SessionInstrumentOutputs;
class SessionItems;
class SessionLanes;
class SessionLoudness;
class SessionMarkers;
class SessionMetronome;
class SessionMidiControl;
class SessionMidiLearn;
class SessionMidiRecording;
class SessionMonitorRouting;
class SessionParameterTargets;
class SessionPreview;
class SessionRecording;
class SessionRouting;
class SessionSends;
class SessionSequences;
class SessionSolo;
class SessionSyncSettings;
class SessionSystemSound;
class SessionTakeFiles;
class SessionTempo;
class SessionTransport;
class SessionVcas;
class SessionVideoLane;

struct ReaperImportResult;

// The engine's objects are only named here: a file that reaches into them
// includes their headers, so that touching one rebuilds only its users.
namespace engine
{
    class AudioTrack;
    class AutomatableParameter;
    class ClipTrack;
    class Edit;
    class Engine;
    class ExternalPlugin;
    class LevelMeasurer;
    class Plugin;
    class PluginList;
    class VolumeAndPanPlugin;
}

/** The open project: one engine Edit and, beside it, the program's own model
    (SessionModel, reached through getModel()) from which the Edit's tracks
    and clips are rebuilt. The model is a private base: its records are no
    members of the Session's interface, and neither are the window layout and
    the runtime state, which sit in small records of their own
    (getWindowLayout(), getSelection(), getPlayback()) and
    behind accessors (isModified()/setModified(), getProjectFile(),
    getLoadError()).

    The model is the source of truth: it is what is saved, what undo restores
    and what every panel shows; the Edit follows it through the rebuild
    operations. It is read-only outside (getModel() is const); every change goes
    through applyEdit(): take the undo step (a tag merges quick repeats), change
    the records, rebuild what the Edit needs, set modified, send one message.

    The Session is the one object callers hold; it owns its parts, each with
    its state kept private: the undo history (getUndo()), the project media
    (getMedia()), the project document that reads and writes it
    (getDocument()), the mixer's read-only queries (getMixer()), and the
    editing operations by area in session/ops/: routing (getRouting()),
    channels (getChannels()), audio items and their effect plug-ins
    (getItems()), tempo (getTempo()),
    markers (getMarkers()), automation (getAutomation()), parameter targets
    (getTargets()), controller input and MIDI learn (getMidiLearn()) and
    automation clips (getAutomationClips()). This header only
    declares them: a file that uses a part includes that part's header, so
    that editing one rebuilds only its users. A part holds a reference to the
    Session for the model, the door and the Edit, and is given at construction
    the peers it asks (the routing, the tempo, ...); what it must tell a part
    that uses it comes through a narrow interface (session/ops/PartPeers.h)
    that the Session answers (TempoFollowers, InsertTracks, InsertFollowers,
    InsertFaders, VcaDependents, ...), so that no part reaches back to itself
    through the others. They are made together in session/SessionParts.h.

    Everything is done on the message thread unless a declaration says
    otherwise. The class is laid out by concern:
    Session.cpp (life cycle and loading), SessionAccessors.cpp (plug-in and
    transport answers, the playback range), SessionNewProject.cpp (new
    projects), SessionDiagnostics.cpp, and its snapshots for the undo history
    in undo/SessionUndo.cpp and undo/MixerSnapshot.cpp. */
/** The key that lets a file write the records (Session::editModel); only
    declared here, completed by session/SessionWriteAccess.h. */
struct SessionWriteAccess;
namespace Interchange { struct Timeline; }

class Session : public juce::ChangeBroadcaster,
                private SessionModel,
                private UndoHistory::Project,
                private ProjectMedia::Project,
                private TempoFollowers,
                private ControllerFeedback,
                private InsertTracks,
                private InsertFollowers,
                private InsertFaders,
                private VcaDependents,
                private ChannelTrackFollowers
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
    static std::shared_ptr<engine::EditLoadHandle> loadAsync (engine::Engine&, const juce::File&,
                                                              std::function<void (std::unique_ptr<Session>)> done);

    /** Every Session alive, in order of construction. */
    static std::vector<Session*>& getAllSessions();
    static Session* forEdit (const engine::Edit&);

    engine::Engine& engine;
    /** The engine Edit the model is played and rendered by; never null after
        construction, and replaced only by the Session itself (opening, a new project). */
    engine::Edit& getEdit() noexcept                    { return *edit; }
    const engine::Edit& getEdit() const noexcept        { return *edit; }
    /** False only while the Session is being made. */
    bool hasEdit() const noexcept                       { return edit != nullptr; }
    /** Whether a plug-in is one of this project's (its Edit hosts it). */
    bool hostsPlugin (const engine::Plugin&) const;
    /** Asks `test` about the Edit's state tree, to read (the outside engine
        service looks for its client plug-ins there). False without an Edit. */
    bool readEditState (const std::function<bool (const juce::ValueTree&)>& test) const;

    /** Where the windows and panels were; saved with the project, beside the model. */
    WindowLayout& getWindowLayout() noexcept            { return windowLayout; }
    const WindowLayout& getWindowLayout() const noexcept { return windowLayout; }

    // --- runtime -----------------------------------------------------------
    /** Deferred calls made for this Session hold a weak pointer to this and do
        nothing once it has expired. */
    std::shared_ptr<bool> alive { std::make_shared<bool> (true) };

    /** True when the project has changes that were not saved. */
    bool isModified() const noexcept                    { return modified; }
    /** Sets the flag alone, for what is no change of the project: a save (or
        a document read) clearing it, and a step that must leave it as it
        found it. A change goes through the door below. */
    void setModified (bool isNowModified) noexcept      { modified = isNowModified; }

    // --- the one door for every change of the project ---------------------------
    // Every change of the project comes through here, with one rule: the undo
    // history is told first (a step taken, none, or the history cleared, as
    // UndoRule says), the change edits the records and rebuilds what it
    // touched, the modified flag is set and one change message goes out when
    // the outermost change ends (a change made inside another joins its step
    // and its message). applyEdit is the undoable path, applyChange the path
    // for what takes no step of its own; neither the parts nor anything else
    // sets the flag and sends the message by hand.

    /** What a change asks of the undo history. */
    enum class UndoRule
    {
        /** One step, taken before the change (applyEdit). */
        step,
        /** No step of its own: a parameter's move (the parameter undo makes its
            step from the gesture), a plug-in's own state, what a view shows or
            the settings of a device, a take adopted while recording. */
        noStep,
        /** A change of structure that no snapshot crosses (a track made or
            deleted with the Edit): the history is cleared after the change. */
        clearsHistory
    };

    /** Runs one edit of the project: takes its undo step (quick repeats with
        the same non-empty tag merge into one), lets `change` edit the records
        and rebuild what it touched, sets the modified flag and sends one change
        message. An edit made while another runs (an operation built on
        others) joins the outer edit's step and message; one made during a
        gesture joins the gesture's step. Every operation of the parts goes
        through here, so that no caller writes the order out by hand. */
    void applyEdit (const juce::String& tag, const std::function<void (SessionModel&)>& change);
    /** Whether a change sends the change message. */
    enum class Message
    {
        send,
        /** None: a continuous move (a fader, a pan, a controller's value,
            notes arriving while recording) that its views follow through the
            parameter's own listeners or a message the caller paces; one per
            move would flood them. */
        none
    };
    /** The door's path for a change that takes no undo step of its own
        (`rule` is noStep or clearsHistory): runs `change` (none when the
        caller made it just before), applies the rule, sets the modified flag
        at once (also inside another edit or a gesture, where the flag says
        there is something to save before the edit ends) and, unless
        `message` is none, sends one change message, joined to the running
        edit's when one runs. */
    void applyChange (UndoRule rule, const std::function<void()>& change = {}, Message message = Message::send);
    /** The rest of an edit whose first part took the step (a stroke that
        erases what it passes over): changes and rebuilds as applyEdit does,
        with its change message, but takes no undo step of its own. */
    void continueEdit (const std::function<void (SessionModel&)>& change);
    /** True while an edit runs (inside applyEdit). */
    bool isEditing() const noexcept                     { return editDepth > 0; }

    /** A gesture (a drag) is one undo step: the project as it was when the
        gesture began is kept, and endGesture() pushes it as the step when the
        gesture changed anything. Operations called during it take their own
        steps as always (a split on the way down stays a step of its own). */
    void beginGesture();
    /** Ends the gesture. When `changed`, the state kept at its start becomes
        one undo step, `rebuild` runs, the modified flag is set and one change
        message goes out; otherwise nothing happens. */
    void endGesture (bool changed, const std::function<void()>& rebuild = {});
    /** Ends the gesture and, when anything was changed, puts the project back
        as it was when it began; no undo step. */
    void cancelGesture (bool changed);
    bool isGestureActive() const noexcept               { return gesture.has_value(); }
    /** A step of the gesture running: `change` edits the records with no
        undo step and no change message (the gesture's end brings both); with
        no gesture running it is an edit of its own, as applyEdit makes. */
    void applyGestureEdit (const std::function<void (SessionModel&)>& change);

    /** Hides the broadcaster's own: while an edit runs the message waits for
        its end, so that an edit sends one. */
    void sendChangeMessage();
    /** How many change messages the Session has sent, for views and tests
        that compare. */
    juce::uint64 getChangeMessageCount() const noexcept { return changeMessageCount; }
    /** The file the project was opened from or last saved as; none for a new project. */
    const juce::File& getProjectFile() const noexcept   { return projectFile; }
    void setProjectFile (const juce::File& file)        { projectFile = file; }
    /** Makes the project one that was never saved (a template opened): no
        file, no folder of its own, unmodified; one change message. */
    void detachFromFile();
    /** Makes the project a copy recovered from an autosave: no file, so that
        Save asks where, and modified, since its work is kept nowhere yet; one
        change message. */
    void keepAsRecoveredCopy();
    /** Why the file asked for could not be opened; empty when it was. A
        Session that carries a reason has no file (a Save never writes over the
        file that failed) and is unmodified. */
    const juce::String& getLoadError() const noexcept   { return loadError; }

    SessionSelection& getSelection() noexcept           { return selection; }
    const SessionSelection& getSelection() const noexcept { return selection; }
    PlaybackState& getPlayback() noexcept               { return playback; }
    const PlaybackState& getPlayback() const noexcept   { return playback; }

    // --- the model and the document ---------------------------------------------
    /** The records, to read: what is saved, what undo restores and what every
        panel shows. Views change the project through the operations only. */
    const SessionModel& getModel() const noexcept       { return *this; }
    /** The records to write, for the Session's own parts (the operations, the
        document, undo, the imports) inside their edits, and for tests that set
        up a project record by record. It compiles only where the file says so
        by including session/SessionWriteAccess.h (which completes the key
        type): elsewhere the call is an error ("incomplete type
        SessionWriteAccess"). No file of ui/ or app/ includes it (a test of the
        build holds them to that). */
    template <typename Key = SessionWriteAccess>
    SessionModel& editModel() noexcept
    {
        static_assert (sizeof (Key) > 0, "the records are written by the Session's parts only");
        return *this;
    }

    /** Building and reading the project tree, Save, Save as and the autosave
        copy (session/ProjectDocument.h). */
    ProjectDocument& getDocument() noexcept             { return document; }
    const ProjectDocument& getDocument() const noexcept { return document; }

    // --- project media ----------------------------------------------------------
    /** The project's media files, what is missing, relinking and copying into
        a project folder (session/media/ProjectMedia.h). */
    ProjectMedia& getMedia() noexcept                   { return media; }
    const ProjectMedia& getMedia() const noexcept       { return media; }
    /** The reversed and de-clicked copies items play (session/media/DerivedFiles.h). */
    DerivedFiles& getDerivedFiles() noexcept            { return derivedFiles; }


    // --- new projects --------------------------------------------------------
    void initialiseNewProject();

    // --- small answers -------------------------------------------------------
    static juce::File getPresetsFolder();
    juce::File getRecordingFolder() const;
    static bool isExternalInstrument (engine::Plugin*);
    juce::File getProjectFolder() const;
    bool isOwnFolderProject() const;
    /** applyChange (UndoRule::noStep) for the undo history and the media,
        which tell the Session through their narrow interfaces. */
    void markModified() override;

    std::vector<int> getSelectedChannelList() const;
    engine::Plugin* findMidiControlPlugin (int channel) const;
    engine::Plugin* findInstrumentPlugin (int channel) const;
    engine::Plugin* getKeysPlugin (int channel) const;
    engine::Plugin* getOrchestraPlugin (int channel) const;
    engine::Plugin* getDrumsPlugin (int channel) const;
    engine::Plugin* getPadsPlugin (int channel) const;
    engine::Plugin* getSynthPlugin (int channel) const;
    engine::Plugin* getGuitarsPlugin (int channel) const;
    engine::Plugin* getSamplerPlugin (int channel) const override;

    // --- the mixer's read-only queries ------------------------------------------
    /** Tracks, faders, strips, sends, destinations, meters and effects of the
        channels, inserts, VCAs and master (session/MixerQueries.h). */
    const MixerQueries& getMixer() const noexcept       { return mixerQueries; }

    double getProjectLength() const;
    double getPlayheadBeats() const;
    std::vector<std::pair<double, double>> getTempoChanges() const;
    float getMetronomeDb() const;
    float getMidiActivityLevel() const;
    void stopHere();
    float getVideoSoundVolumeDb() const;
    bool hasVideoSound() const;
    void applyVideoTimecode();

    // --- editing operations by area (session/ops/) ----------------------------
    /** Inserts and where tracks play to. */
    SessionRouting& getRouting() noexcept;
    const SessionRouting& getRouting() const noexcept;
    /** The instruments' output buses and where each goes. */
    SessionInstrumentOutputs& getInstrumentOutputs() noexcept;
    const SessionInstrumentOutputs& getInstrumentOutputs() const noexcept;
    /** The next lane id of this Session (ids start at 1 and are never given twice). */
    int takeNextLaneUid() noexcept                      { return ++laneUidCounter; }
    /** Keeps an id a lane took back (from what its bus track kept) from being given again. */
    void noteLaneUid (int uid) noexcept                 { laneUidCounter = std::max (laneUidCounter, uid); }
    /** Mixer inserts: adding and moving them, their settings, the shared track-adding step. */
    SessionInserts& getInserts() noexcept;
    const SessionInserts& getInserts() const noexcept;
    /** The VCAs: their records, levels, followers and linked faders. */
    SessionVcas& getVcas() noexcept;
    const SessionVcas& getVcas() const noexcept;
    /** A hand on a fader or pan: its moves between a press and a release as one undo step. */
    SessionFaderGestures& getFaderGestures() noexcept;
    /** Solo of inserts and VCAs, and what reaches what between inserts. */
    SessionSolo& getSolo() noexcept;
    const SessionSolo& getSolo() const noexcept;
    /** Lane sends, insert sends, outputs and side-chain keys, without loops. */
    SessionSends& getSends() noexcept;
    const SessionSends& getSends() const noexcept;
    /** Sequencer channels, their plug-ins and faders. */
    SessionChannels& getChannels() noexcept;
    const SessionChannels& getChannels() const noexcept;
    /** Audio items' clips and the live plug-ins of item effects. */
    SessionItems& getItems() noexcept;
    /** Tempo, time signature and the beats/seconds conversions. */
    SessionTempo& getTempo() noexcept;
    const SessionTempo& getTempo() const noexcept;
    /** Marker and region edits. */
    SessionMarkers& getMarkers() noexcept;
    /** The arrangement's lanes and what names them. */
    SessionLanes& getLanes() noexcept;
    const SessionLanes& getLanes() const noexcept;
    /** The timeline's arrangement edits: paste, duplicate, delete with ripple, mute, points. */
    SessionArrangement& getArrangement() noexcept;
    /** The Sequencer's sequences, placements, pattern clipboard and steps. */
    SessionSequences& getSequences() noexcept;
    const SessionSequences& getSequences() const noexcept;
    /** The loudness panel's target and dialogue anchor. */
    SessionLoudness& getLoudness() noexcept;
    /** The effect slots of the master, inserts and VCAs. */
    SessionEffectChains& getEffectChains() noexcept;
    /** The early surround panners and the effects' layouts for the channel formats. */
    SessionChannelFormats& getChannelFormats() noexcept;
    /** How a surround master is listened to: folded down, or a monitor track per further pair. */
    SessionMonitorRouting& getMonitorRouting() noexcept;
    const SessionMonitorRouting& getMonitorRouting() const noexcept;
    /** Play, Stop, Panic, the play mode, the loop and the position readout. */
    SessionTransport& getTransport() noexcept;
    const SessionTransport& getTransport() const noexcept;
    /** Parameter targets, controller links and the controller table, curves. */
    SessionAutomation& getAutomation() noexcept;
    const SessionAutomation& getAutomation() const noexcept;
    /** Parameter target texts: resolving, listing, naming, the value actions. */
    SessionParameterTargets& getTargets() noexcept;
    const SessionParameterTargets& getTargets() const noexcept;
    /** Controller input, MIDI learn and the feedback to motorised faders. */
    SessionMidiLearn& getMidiLearn() noexcept;
    const SessionMidiLearn& getMidiLearn() const noexcept;
    /** Automation clips and the curves rebuilt from them. */
    SessionAutomationClips& getAutomationClips() noexcept;
    /** Arming lanes, recording audio takes and adopting them as items. */
    SessionRecording& getRecording() noexcept;
    const SessionRecording& getRecording() const noexcept;
    /** The metronome's sounds, level, accent and only-while-recording switch. */
    SessionMetronome& getMetronome() noexcept;
    /** Live MIDI to the selected channel, notes and controller moves recorded into sequences. */
    SessionMidiRecording& getMidiRecording() noexcept;
    /** Mono splits of takes and their Broadcast Wave time stamps. */
    const SessionTakeFiles& getTakeFiles() const noexcept;
    /** Recording the system's own sound onto lanes. */
    SessionSystemSound& getSystemSound() noexcept;
    /** The sync and velocity settings, applied to the MIDI devices. */
    SessionSyncSettings& getSyncSettings() noexcept;
    /** Note previews on a channel's instrument, and the scales. */
    SessionPreview& getPreview() noexcept;
    /** The video lane, what the picture shows, the video's cuts and its sound channel. */
    SessionVideoLane& getVideoLane() noexcept;
    /** The Sequencer's MIDI-control channels: adding them, their port, MIDI
        channel, controls and curves, and the texts shown for them. */
    SessionMidiControl& getMidiControl() noexcept;
    const SessionMidiControl& getMidiControl() const noexcept;

    // --- undo -----------------------------------------------------------------
    /** The undo history (session/undo/UndoHistory.h): its steps, list and packing. */
    UndoHistory& getUndo() noexcept                     { return *undoHistory; }
    const UndoHistory& getUndo() const noexcept         { return *undoHistory; }
    /** Called by every undoable edit before it changes the model; quick
        repeats with the same non-empty tag merge into one step. Inside an
        edit that has taken its step, or during a gesture, it takes none. */
    void takeUndoSnapshot (const juce::String& tag);
    bool canUndo() const                                { return undoHistory->canUndo(); }
    bool undo()                                         { return undoHistory->undo(); }
    bool redo()                                         { return undoHistory->redo(); }
    void clearUndoHistory()                             { undoHistory->clear(); }

    // --- snapshots of the model (SessionUndo.cpp) ------------------------------
    /** The model as it is now (not the Edit's own tree). */
    juce::ValueTree createSnapshot() override;
    void applySnapshot (const juce::ValueTree& target, const juce::ValueTree& present) override;

    // --- undo: mixer state and parameter steps (MixerSnapshot.cpp, ParameterUndo.cpp)
    /** The part of the mixer that lives only in the Edit: effect chains (with
        their on/off state), outputs, sends, sidechains, VCAs, master settings. */
    juce::ValueTree createMixerSnapshot();
    /** Puts the mixer back; plug-ins that went are made again from pluginStates. */
    void applyMixerSnapshot (const juce::ValueTree& mixer);
    /** Keeps a plug-in's present state under its id, so that it can be made again. */
    void storePluginState (engine::Plugin&);

    /** Turns a parameter's change gestures (or a quick run of changes) into one
        undo step each; see ParameterUndo.h. Null until the project is set up. */
    class ParamUndo;
    ParamUndo* getParamUndo() const noexcept            { return paramUndo.get(); }
    void createParamUndo();
    /** Commits pending parameter changes as a step of their own. */
    void flushParameterUndo() override;
    /** Sets the parameters of a PARAMS group to their old (undo) or new (redo) values. */
    void applyParamChanges (const juce::ValueTree& params, bool useNewValues) override;
    juce::String getParameterUndoName (engine::AutomatableParameter&) const;
    /** Writes one change into a PARAMS tree, or into the PARAMS child of a snapshot. */
    static void recordParamChange (juce::ValueTree tree, const juce::String& key, float oldValue, float newValue);

    using BlockFootprint = UndoHistory::BlockFootprint;
    std::set<BlockFootprint> getBlockFootprints() const override;
    /** The audio channels whose items differ between two snapshots, widened by
        the lanes they share with other channels' items. */
    static std::set<int> findDirtyAudioChannels (const juce::ValueTree& present, const juce::ValueTree& target);
    /** The audio channels the last applied snapshot asked to be rebuilt. */
    const std::set<int>& getLastRebuiltAudioChannels() const noexcept   { return lastRebuiltAudioChannels; }
    /** After opening, how long until the instruments' outputs are logged. */
    static constexpr int outputsLogDelayMs = 6000;

    // --- playback range -------------------------------------------------------
    /** The transport's loop range from the play mode: the current pattern, the
        set loop range, or the whole project. */
    void updatePlaybackRange();
    void setLoopEnabled (bool on);

    // --- imports (session/import) ----------------------------------------------
    /** Brings a REAPER project into this one as one undo step (SessionReaperImport.h). */
    ReaperImportResult importReaperProject (const juce::File& rpp);
    /** Places an editor's timeline (its clips with media files found) on new
        lanes, timeline time `zeroTime` at the project's 0, as one undo step
        (SessionTimelineImport.h). */
    struct TimelineImportResult;
    TimelineImportResult importTimeline (const Interchange::Timeline&, double zeroTime);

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
    std::unique_ptr<engine::Edit> edit;
    WindowLayout windowLayout;
    bool modified = false;

    // The edit door: how deep edits are nested, whether the outermost one has
    // taken its step, and the gesture running.
    struct Gesture
    {
        juce::ValueTree start;
    };
    int editDepth = 0;
    bool editStepTaken = false;
    void runEdit (const juce::String& tag, UndoRule, Message, const std::function<void (SessionModel&)>& change);
    std::optional<Gesture> gesture;
    juce::uint64 changeMessageCount = 0;
    juce::File projectFile;
    juce::String loadError;
    SessionSelection selection;
    PlaybackState playback;

    std::unique_ptr<UndoHistory> undoHistory { std::make_unique<UndoHistory> (static_cast<UndoHistory::Project&> (*this)) };
    std::unique_ptr<ParamUndo> paramUndo;
    ProjectMedia media { *this, static_cast<ProjectMedia::Project&> (*this) };
    DerivedFiles derivedFiles { engine };
    ProjectDocument document { *this };

    /** Each plug-in's last known state by id, so that an undo can make it again. */
    std::map<juce::String, juce::ValueTree> pluginStates;
    juce::ReferenceCountedObjectPtr<engine::Plugin> masterLevelMeter;
    MixerQueries mixerQueries { *this, edit, masterLevelMeter };
    /** The editing parts (session/SessionParts.h), made in one piece after
        the mixer's queries and gone before them, in the order they name one
        another. */
    struct Parts;
    struct PartsDeleter { void operator() (Parts*) const noexcept; };
    std::unique_ptr<Parts, PartsDeleter> parts { createParts() };
    std::unique_ptr<Parts, PartsDeleter> createParts();

    // What the undo history asks of the Session (UndoHistory::Project).
    bool canApplySnapshot (const juce::ValueTree& target) const override;
    bool isOpenedProject() const override                { return projectFile != juce::File(); }
    bool hasPendingParameterChanges() const override;
    void absorbParameterChanges() override;
    void historyCleared() override;

    // What the parts ask of one another through the Session (each part is
    // given the narrow interface it needs at construction).
    void tempoMapChanged() override;
    void tempoItemsMoved() override;
    void feedbackDueFor (const juce::String& target) override;
    engine::AudioTrack* addTrack (const juce::String& name, juce::Colour colour) override;
    int appendInsert (const juce::String& name, juce::Colour colour) override;
    void rebuildMixerFormats() override;
    engine::Plugin* getEarlyStripPlugin (int insert) const override;
    void insertsRenumbered() override;
    void setInsertVolumeDb (int insert, float dB) override;
    void vcasChanged() override;
    void vcaDeleted (int vca) override;
    void channelTracksChanged() override;

    // What the project media asks of the Session (ProjectMedia::Project).
    std::vector<engine::Plugin*> getEffects (int effectTarget) const override  { return mixerQueries.getEffects (effectTarget); }
    void rebuildAllAudioItems() override;

    // Snapshot making: lanes get a uid that an undo matches them by, and each
    // note list's text is kept while its notes stay the same.
    struct NotesText
    {
        juce::uint64 hash = 0;
        int count = 0;
        juce::String text;
    };
    std::map<std::pair<int, int>, NotesText> notesTextCache;
    int laneUidCounter = 0;
    std::set<int> lastRebuiltAudioChannels;
    /** The NOTES text of one note list, from a cache while its notes stay the same. */
    juce::String getNotesText (int sequence, int channel);
    /** Puts the lanes (with their bus tracks) into a snapshot's order, matched by uid. */
    void putLanesInOrder (const juce::ValueTree& laneList);
    /** Trims or regrows the audio channels at the end to a snapshot's count. */
    void followAudioChannelCount (const juce::ValueTree& audioChannelList);

    void joinSessionList();
    void openProjectFile (const juce::File&);
    static juce::ValueTree readProject (const juce::File&);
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
