#pragma once

#include "engine/model/Clip.h"
#include "engine/model/ModifierList.h"
#include "engine/model/PluginList.h"
#include "engine/util/ValueTreeObjectList.h"

namespace engine
{

class AudioTrack;
class FolderTrack;
class TrackOutput;
class VolumeAndPanPlugin;
class LevelMeterPlugin;
class LiveMidiQueue;

/** A track of the Edit: a TRACK (audio) or FOLDERTRACK element. Every track has an
    id, a name, a colour, mute and solo, an on/off switch and a plug-in list. */
class Track : public juce::ReferenceCountedObject,
              public Selectable
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Track>;

    Track (Edit&, const juce::ValueTree&);
    ~Track() override;

    Edit& edit;
    juce::ValueTree state;
    EditItemID itemID;
    EditItemID getItemID() const noexcept               { return itemID; }

    /** Sets up the children (plug-ins, clips, sub-tracks). Called once after construction. */
    virtual void initialise();
    /** Lets go of the children before the track goes. */
    virtual void releaseObjects();

    juce::String getName() const;
    void setName (const juce::String&);      // only written when it differs
    juce::String getSelectableDescription() override    { return getName(); }

    juce::Colour getColour() const;
    void setColour (juce::Colour);           // through the Edit's undo manager

    bool isMuted (bool includeMutingByDestination = false) const;
    void setMute (bool);
    /** A solo the Edit's tree carries (a stored Edit's own): the workstation
        solos by switching its inserts' channel strips off and never sets it. */
    bool isSolo() const;

    /** Off switches the track and its plug-ins out of processing. */
    bool isProcessing() const;
    void setProcessing (bool);

    PluginList pluginList;
    /** Its modifiers, which move parameters of its plug-ins. */
    ModifierList modifierList;

    virtual bool isAudioTrack() const noexcept          { return false; }
    virtual bool isFolderTrack() const noexcept         { return false; }
    virtual bool isClipTrack() const noexcept           { return false; }

    /** The folder track this one sits in, or null at the top level. */
    FolderTrack* getParentFolderTrack() const;

    /** Parameters of the track's plug-ins. */
    juce::Array<AutomatableParameter*> getAllAutomatableParams() const;

    /** Program properties the graph builder reads (absent = false). */
    bool getBoolProperty (const juce::Identifier& prop) const   { return state.getProperty (prop, false); }

    static juce::ValueTree createState (const juce::Identifier& type, const juce::String& name);

    JUCE_DECLARE_WEAK_REFERENCEABLE (Track)

private:
    friend struct TrackListBase;
    friend class FolderTrack;

    // Set by the folder's track list while this track is in it: asking for the
    // parent costs nothing, however many tracks the Edit holds.
    FolderTrack* parentFolder = nullptr;

    // isMuted (true) of this track as of an Edit change count (plus one; 0 = not
    // known), so that asking every track of deeply nested folders stays linear.
    // Message thread.
    mutable std::uint64_t mutedWithFoldersAt = 0;
    mutable bool mutedWithFolders = false;
};

/** A track that holds clips. */
class ClipTrack : public Track
{
public:
    ClipTrack (Edit&, const juce::ValueTree&);
    ~ClipTrack() override;

    void initialise() override;
    void releaseObjects() override;
    bool isClipTrack() const noexcept override          { return true; }

    const juce::ReferenceCountedArray<Clip>& getClips() const;
    int getNumClips() const;
    Clip* getClip (int index) const                     { return getClips().getObjectPointer (index); }
    Clip* findClipForID (EditItemID) const;

    /** Adds a clip from a state (AUDIOCLIP or MIDICLIP); null when the track is full. */
    Clip::Ptr insertClip (const juce::ValueTree& clipState);

    juce::ReferenceCountedObjectPtr<MidiClip> insertMIDIClip (const juce::String& name, TimeRange, SelectionManager* = nullptr);
    juce::ReferenceCountedObjectPtr<WaveAudioClip> insertWaveClip (const juce::String& name, const juce::File& source,
                                                                   ClipPosition, bool deleteExistingClips = false);

    /** Removes every clip overlapping the range (used when a new clip replaces them). */
    void deleteRegion (TimeRange);

private:
    struct ClipList;
    std::unique_ptr<ClipList> clipList;
};

/** A track with clips, plug-ins and an output. */
class AudioTrack : public ClipTrack
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AudioTrack>;

    AudioTrack (Edit&, const juce::ValueTree&);
    ~AudioTrack() override;

    bool isAudioTrack() const noexcept override         { return true; }

    TrackOutput& getOutput() const noexcept             { return *output; }

    VolumeAndPanPlugin* getVolumePlugin() const;
    LevelMeterPlugin* getLevelMeterPlugin() const;

    //==============================================================================
    /** Freezing renders the track to a file so that its plug-ins cost nothing: on
        its own (its clips and the plug-ins in front of its freeze point), or with
        the Edit's other group-frozen tracks. Returns empty when done or when nothing
        needed doing, otherwise why it was refused (the state is then unchanged). */
    enum class FreezeType { groupFreeze, individualFreeze };
    juce::String setFrozen (bool shouldBeFrozen, FreezeType);
    bool isFrozen (FreezeType) const;

    /** Plug-ins from this index on run live on a frozen track: the first freeze-point
        plug-in, else the volume-and-pan plug-in, else the end of the list. */
    int getFreezePointIndex() const;
    /** Where the individual freeze file is kept (in the engine's temporary folder). */
    juce::File getFreezeFile() const;

    /** Plays a message on the track now, as if a keyboard played it. Any thread;
        the source id comes from createUniqueMPESourceID(). With a LiveMidiClock time
        it is placed in the block as it arrived; without, at the next block's start. */
    void injectLiveMidiMessage (const juce::MidiMessage&, int mpeSourceID, double clockSeconds = 0.0);
    /** What the graph's live MIDI node of the track reads. */
    const std::shared_ptr<LiveMidiQueue>& getLiveMidiQueue() const noexcept    { return liveMidi; }

private:
    std::unique_ptr<TrackOutput> output;
    std::shared_ptr<LiveMidiQueue> liveMidi;
};

/** A track that groups other tracks and submixes them through its own plug-ins. */
class FolderTrack : public Track
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<FolderTrack>;

    FolderTrack (Edit&, const juce::ValueTree&);
    ~FolderTrack() override;

    void initialise() override;
    void releaseObjects() override;
    bool isFolderTrack() const noexcept override        { return true; }

    /** Every track inside, at any depth, in order. */
    juce::Array<Track*> getAllSubTracks() const;

    /** True when it processes its sub-tracks as a submix (it holds plug-ins). */
    bool isSubmixFolder() const                         { return pluginList.size() > 0; }

private:
    friend class Edit;
    friend struct TrackListBase;
    struct TrackList;
    std::unique_ptr<TrackList> subTracks;

    void releaseSubTracks();
};

/** Where a track insertion goes: inside a folder (or the top level) after a given track. */
struct TrackInsertPoint
{
    TrackInsertPoint (Track* parentTrack, Track* precedingTrack) : parent (parentTrack), preceding (precedingTrack) {}
    /** After the last top-level track. */
    static TrackInsertPoint getEndOfTracks (Edit&);

    Track* parent = nullptr;
    Track* preceding = nullptr;
};

} // namespace engine
