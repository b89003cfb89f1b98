#pragma once

#include "session/model/SessionRecords.h"

#include <map>
#include <set>
#include <vector>

class Session;
class SessionAutomationClips;
class SessionChannels;
class SessionItems;
class SessionTempo;
struct SessionModel;

/** The arrangement edits of the timeline: pasting, duplicating, deleting with
    the ripple that closes the gaps, muting, reversing, giving blocks their
    own sequences, splitting at a time, erasing blocks along a stroke, points
    of item envelopes and automation clips, and the merge of blocks that
    repeat one another. Each is one edit of the Session (one undo step, the
    rebuild of what it touched, one change message); an index that names no
    record is passed over, and an edit that changes nothing takes no step.
    Reached as Session::getArrangement(). Message thread. */
class SessionArrangement
{
public:
    SessionArrangement (Session& s, SessionAutomationClips& automationClips, SessionChannels& channels,
                        SessionItems& items, SessionTempo& tempo)
        : session (s), automationClipsPart (automationClips), channelsPart (channels), itemsPart (items),
          tempoPart (tempo) {}

    /** A stretch of one lane, in beats, that an edit emptied. */
    struct Range
    {
        int lane = 0;
        double start = 0.0, end = 0.0;
    };

    /** What closes the gaps of deleted records: 0 nothing, 1 the records
        after them on their lane move back, 2 those on every lane. */
    enum RippleMode { rippleOff = 0, rippleLane = 1, rippleAll = 2 };

    struct BlockCopy  { double offset = 0.0; SessionRecords::Placement block; };
    struct ItemCopy   { double offset = 0.0; SessionRecords::AudioItem item; };
    /** The indices of the records an edit added. */
    struct Added
    {
        std::set<int> blocks, items;
    };

    /** Copies at `beat` plus each copy's offset, on its lane limited to the
        lanes there are; an item whose audio channel has gone is made again
        from its file. */
    Added paste (const std::vector<BlockCopy>&, const std::vector<ItemCopy>&, double beat);
    /** Copies of the blocks and of the items, each set moved by its own span. */
    Added duplicate (const std::set<int>& blocks, const std::set<int>& items);
    /** Deletes automation clips, items and blocks and, by the ripple mode,
        closes the gaps they leave, as one step. */
    void remove (const std::set<int>& clips, const std::set<int>& items, const std::set<int>& blocks, int rippleMode);
    /** Closes the gaps of stretches an earlier edit emptied; part of that
        edit's step (a stroke that erased blocks ends with it). */
    void closeGapsOfLastEdit (std::vector<Range>, int rippleMode);

    void setMuted (const std::set<int>& blocks, const std::set<int>& items, bool muted);
    void toggleBlockMuted (int block);
    void toggleItemMuted (int item);
    void reverseItems (const std::set<int>& items);
    /** Splits each block the beat lies inside (each part at least a 64th
        long); the second part follows its first in the list. Each split is a
        step of its own. */
    bool splitBlocksAt (const std::set<int>& blocks, double beat);
    /** A new block of the current sequence at `start` on the lane; its index.
        Part of the gesture running (a block drawn and painted on), if any. */
    int addBlock (int lane, double start);

    // --- the steps of a drag (Session::applyGestureEdit: no step of their own
    // while a gesture runs; what they touched is rebuilt when it ends) --------------
    /** Puts the block, item or clip where the drag has it. */
    void dragBlock (int block, const SessionRecords::Placement&);
    void dragItem (int item, const SessionRecords::AudioItem&);
    void dragClip (int clip, const SessionRecords::AutomationClip&);
    /** Moves one point of an item envelope, and its curve with it. */
    void dragEnvelopePoint (int item, int envelope, int point, SessionRecords::EnvelopePoint);
    /** Appends copies (a block painted on, a selection copied by a drag); their indices. */
    std::vector<int> addBlocksDuringDrag (const std::vector<SessionRecords::Placement>&);
    std::vector<int> addItemsDuringDrag (const std::vector<SessionRecords::AudioItem>&);
    /** Erases the blocks, highest index first. The first erase of a stroke
        takes the step, the rest of the stroke (`continuesStroke`) joins it. */
    void eraseBlocks (const std::vector<int>& blocks, bool continuesStroke);
    /** Merges blocks that repeat one another (SessionModel::mergeDuplicatePlacements)
        as part of the last step; returns old -> new indices, empty when none merged. */
    std::map<int, int> mergeDuplicateBlocks();

    // --- points of item envelopes and automation clips --------------------------
    /** A point at `time` (seconds in the item's source) with `value`, kept in time order. */
    void addEnvelopePoint (int item, int envelope, double time, double value);
    /** Removes the point while the envelope keeps at least one. */
    void removeEnvelopePoint (int item, int envelope, int point);
    /** A point at `beat` within the clip with a value 0..1, kept in order. */
    void addClipPoint (int clip, double beat, double value);
    /** Removes the point while the clip keeps at least two. */
    void removeClipPoint (int clip, int point);
    void toggleClipMuted (int clip);
    /** Sets each fade's shape of an item (1..4; 0 leaves that fade alone). */
    void setItemFadeTypes (int item, int fadeInType, int fadeOutType);

private:
    Session& session;
    SessionAutomationClips& automationClipsPart;
    SessionChannels& channelsPart;
    SessionItems& itemsPart;
    SessionTempo& tempoPart;

    void closeGaps (SessionModel&, std::vector<Range>, int rippleMode);

    JUCE_DECLARE_NON_COPYABLE (SessionArrangement)
};
