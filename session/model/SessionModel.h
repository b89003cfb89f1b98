#pragma once

#include "session/model/SessionRecords.h"
#include "session/model/VideoLink.h"

#include <optional>
#include <utility>

/** The program's own project model of one Session, without the Edit.

    Everything here is plain data plus the read-only answers that follow from
    the data alone (fades, lengths, orders, lookups), so the document, undo and
    the timeline maths are tested without an engine. The Session derives from
    it and adds the Edit, the rebuilds and the editing operations; where the
    windows and panels were is not here but in the WindowLayout the Session
    holds beside it. All of it is used on the message thread only. */
struct SessionModel : public SessionRecords
{
    /** One bar of this project in quarter-note beats: 4 for a new project,
        numerator x 4 / denominator of a loaded Edit's first time signature,
        and updated by the time-signature edit. */
    double beatsPerBar = 4.0;

    static constexpr int loudnessPresetCount = 5;
    static constexpr juce::uint32 defaultMasterColour = 0xffe8b84a;

    // project
    int scaleRoot = 0;
    int scaleType = 0;
    juce::Colour masterColour { defaultMasterColour };
    int currentSequence = 0;
    bool routeToMixer = false;
    bool ownFolder = false;
    int loudnessPreset = 0;
    int loudnessDialogue = 0;
    int masterFormat = 2;
    // The master fader as set, as Insert::volumeDb and pan are the inserts'.
    float masterVolumeDb = 0.0f;
    float masterPan = 0.0f;
    int monitorMode = 0;
    juce::StringArray monitorDevices { "", "", "" };

    // model
    std::vector<Channel> channels;
    std::vector<Sequence> sequences;
    std::vector<Placement> placements;
    std::vector<Lane> lanes;
    std::vector<Insert> inserts;
    std::vector<AudioChannel> audioChannels;
    std::vector<AudioItem> audioItems;
    std::vector<AutomationClip> automationClips;
    std::vector<Marker> markers;
    std::vector<Vca> vcas;
    std::vector<ControllerLink> controllerLinks;
    VideoLink video;

    /** Stored states of item effects that were not instantiated in this run, by key. */
    std::map<juce::String, juce::ValueTree> itemEffectStates;

    /** What the last document read held that this version does not know:
        the root's own ("TOLVA_PROJECT") and each container element's, by name. */
    std::map<juce::String, UnknownContent> unknownDocumentContent;

    // --- colours and names -------------------------------------------------
    static const std::vector<juce::Colour>& getPalette();
    static juce::Colour getChannelHueColour (int n);
    static juce::Colour getLaneColour (int laneNumber);     // 1-based, as new lanes get it
    static juce::Colour getInsertHueColour (int insertNumber); // 1-based, as new inserts get it
    static const juce::StringArray& getScaleNames();

    // --- mixer inserts -----------------------------------------------------
    juce::String getInsertName (int insert) const;
    juce::Colour getInsertColour (int insert) const;
    int getInsertFormat (int insert) const;

    // --- channels ------------------------------------------------------------
    int findControlledChannel (int channel) const;
    std::vector<int> getChannelDisplayOrder() const;

    // --- lanes -------------------------------------------------------------
    int getLaneInsert (int lane) const;
    std::vector<std::pair<int, int>> getSendsToLane (int lane) const;
    bool isAnyLaneArmed() const;
    bool isLaneAudible (int lane) const;

    // --- audio items -------------------------------------------------------
    int countItemsOnAudioChannel (int audioChannel) const;
    int countItemCopies (int item) const;
    std::pair<double, double> getItemOverlaps (int item) const;      // item must be valid
    std::vector<int> getOverlappingItems (int item) const;           // item must be valid
    /** The item's identity for this run, given on first ask; 0 for an index
        that names no item. Views that follow one item hold this, not its
        index, which deletions and undo shift. */
    int getAudioItemUid (int item) const;
    /** The items that carry the identity, in index order (several when the
        item was copied after it got one). */
    std::vector<int> findAudioItemsByUid (int uid) const;
    mutable int audioItemUidCounter = 0;
    /** The fade-in and fade-out really used by each item, crossfades included. */
    std::vector<std::pair<double, double>> computeItemFades() const;

    // --- sequences and placements ------------------------------------------
    double getSequenceLength (int sequence) const;
    int getCurrentSequenceSteps() const;
    bool isStepSet (int channel, int step) const;
    double getSongLengthBeats() const;
    /** The points of one controller lane; the sequence index is clamped and a
        missing lane is created empty. Needs at least one sequence. */
    std::vector<ControllerPoint>& getControllerLane (int sequence, int channel, int laneId);
    /** Merges placements that repeat one another; returns old -> new indices,
        empty when nothing was merged. */
    std::map<int, int> mergeDuplicatePlacements();

    // --- markers -----------------------------------------------------------
    int getNextMarkerIndex (double seconds) const;
    int getPreviousMarkerIndex (double seconds) const;

    // --- project length ------------------------------------------------------
    double getLatestItemEnd() const;
};

/** Linear gain to dB for imports: -100 at or below 0.000001 and for NaN. */
float gainToDb (double gain);

/** The fader law of the mixer's volume parameters: position -> dB. */
float faderPositionToDb (double position);
