#pragma once

#include "session/model/SessionRecords.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

class Session;
class SessionAutomation;
class SessionChannels;
class SessionInserts;
class SessionItems;
struct TrackRouting;

/** The arrangement's lanes: adding, inserting, deleting and moving them,
    their names, colours, heights, mute, solo and monitoring, the insert a new
    lane takes and the small answers that go with them. The lanes are records
    of the Session's model, kept in list order.

    What lies on a lane names it by its index: placements, audio items,
    automation clips and the sends of kind 0 (lane to lane). Deleting and
    moving lanes rewrite every one of them, so that each keeps lying on (or
    sending to) the same lane; what lay on a deleted lane goes with it. Target
    texts of controller links and automation name channels, inserts and VCAs,
    never lanes: a lane's insert moves with the lane.

    An index that names no lane, and an edit that would leave the lanes as they
    are, change nothing and take no undo step. Reached as Session::getLanes().
    Message thread. */
class SessionLanes
{
public:
    SessionLanes (Session& s, SessionAutomation& automation, SessionChannels& channels,
                  SessionInserts& inserts, SessionItems& items, TrackRouting& routing)
        : session (s), automationPart (automation), channelsPart (channels), insertsPart (inserts), itemsPart (items),
          routingPart (routing) {}

    /** "Track <n>" in the next of the eight lane hues; with the lanes routed
        to the mixer it takes a free insert. One undo step; returns its index. */
    int addLane();
    /** A new lane right after `lane` (at the end for one that names no lane);
        one undo step. Returns its index. */
    int insertLaneAt (int lane);
    /** Removes the lane with what lies on it and its bus track; never the only
        lane. False when nothing was deleted. */
    bool deleteLane (int lane);
    /** One undo step for them all; the first lane stays when all are named. */
    void deleteLanes (std::vector<int> lanes);
    /** Moves the lanes named (duplicates and indices outside the list dropped)
        as one block into the gap `position` (0 = before the first lane, count
        = after the last). Returns the block's new indices, or the cleaned list
        when nothing moved (nothing moves while the transport records). */
    std::vector<int> moveLanes (std::vector<int> lanes, int position);

    /** Trimmed; a blank name changes nothing. The lane's bus track (and its
        insert, when the lanes are routed to the mixer) are renamed too. */
    void setLaneName (int lane, const juce::String& name);
    /** With the lanes routed to the mixer the lane's insert takes the colour too. */
    void setLaneColour (int lane, juce::Colour);
    /** One undo step for the list. */
    void setLanesColour (const std::vector<int>& lanes, juce::Colour);
    /** 34..300 pixels; no undo step. */
    void setLaneHeight (int lane, int pixels);
    void setLaneMute (int lane, bool muted);
    void setLaneSolo (int lane, bool soloed);
    void unmuteAllLanes();
    void unsoloAllLanes();
    /** 0 off, 1 automatic, 2 on; no undo step. An armed lane's input device
        takes the mode at once. */
    void setLaneMonitor (int lane, int mode);

    /** The channel counts a lane may carry. */
    static const std::vector<int>& getLaneChannelCounts();
    /** How many placements play the sequence. */
    int countPlacementsOf (int sequence) const;

private:
    Session& session;
    SessionAutomation& automationPart;
    SessionChannels& channelsPart;
    SessionInserts& insertsPart;
    SessionItems& itemsPart;
    TrackRouting& routingPart;

    bool isLane (int lane) const;
    void setFlag (int lane, bool SessionRecords::Lane::* flag, bool value);
    void clearFlag (bool SessionRecords::Lane::* flag);
    void rebuildAfterFlags();
    void rebuildAfterRenumbering();
    void nameBusTracks();
    /** Old lane index -> new one (-1: gone) for everything that names a lane. */
    void renumber (const std::vector<int>& map);

    JUCE_DECLARE_NON_COPYABLE (SessionLanes)
};
