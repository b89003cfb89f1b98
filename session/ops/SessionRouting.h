#pragma once

#include "session/ops/InsertTracks.h"
#include "session/ops/TrackRouting.h"
#include "engine/hosting/EditItemID.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <map>
#include <vector>

class Session;
class SessionMonitorRouting;
class TolvaInstrumentPlugin;
struct MultiOutInstrument;

namespace engine
{
    class AudioTrack;
    class Track;
}

/** Where every track of the Session's Edit plays to, made from the model.

    The model's lanes, lane sends, mixer inserts, VCAs and Sequencer channels
    each own an audio track; this part turns them into engine routing: each
    track's output, the aux sends and returns on them, and the tracks made only
    to carry one lane send or one instrument output ("route tracks").

    The rebuild is incremental. Each lane and each channel with routed
    instrument outputs keeps a RouteState: a signature of everything its
    routing depends on and the ids of what was made for it. A lane or channel
    whose signature, track and made objects are unchanged is left alone (only
    send gains and on/off switches are brought up to date), so a rebuild of an
    unchanged project writes nothing into the Edit and keeps every id.

    Tracks this part makes carry a mark on their state (madeTrackProperty);
    the clean-up deletes only marked tracks that no record of the model owns,
    never a track for its name, which users and file names choose.

    Edits that change routing either rebuild at once (rebuildRouting) or ask
    for one rebuild on the next turn of the message loop (requestRebuild),
    which any number of requests in one turn share. Everything here runs on
    the message thread; nothing of it is reached from the audio thread.

    Reached as Session::getRouting(); the parts that only route tracks and
    ask for rebuilds are given it as TrackRouting. */
class SessionRouting : public TrackRouting,
                       private juce::AsyncUpdater
{
public:
    SessionRouting (Session& s, InsertTracks& i, SessionMonitorRouting& monitorRouting)
        : session (s), monitorRoutingPart (monitorRouting), insertTracks (i) {}
    ~SessionRouting() override;

    /** What the last rebuild made for one lane or one multi-output channel. */
    struct RouteState
    {
        std::uint64_t signature = 0;
        /** The lane's bus track or the channel's track at that time. */
        engine::EditItemID ownTrack;
        std::vector<engine::EditItemID> routeTracks;
        /** The channel-count plug-ins placed on the own track. */
        std::vector<engine::EditItemID> channelPlugins;
        /** The aux sends placed on the own track, in send (or output) order. */
        std::vector<engine::EditItemID> sendPlugins;

        /** The form kept on the own track's state ("tolvaRoute"), so that the
            first rebuild after opening a project keeps what is still right. */
        juce::String toText() const;
        static RouteState fromText (const juce::String&);
    };

    /** What rebuilds did, counted from the Session's start (tests and the
        bench read them). */
    struct Counts
    {
        int rebuilds = 0;
        int lanesRemade = 0, channelsRemade = 0;
        int tracksMade = 0, tracksDeleted = 0;
        int pluginsMade = 0, pluginsRemoved = 0;
    };

    // --- tracks ----------------------------------------------------------------
    /** Points a track at insert n (1..count), the default output (0, an
        insert without track, a number beyond the count or below -1) or at
        nothing (-1); writes only what differs. A track is never pointed at
        itself: that gives the default output. */
    void routeTrackToInsert (engine::AudioTrack& track, int insert) override;

    /** Tracks that only carry audio to a bus need neither fader nor meter
        (SessionGraphOptions::makeLeanStereo). */
    void makeTrackLean (engine::AudioTrack& track) override;

    // --- instruments with outputs of their own ----------------------------------
    /** The first outside-instrument host on the channel's track; null for an
        index out of range, a channel without track or without host. */
    TolvaInstrumentPlugin* getInstrumentHost (int channel) const;
    /** The channel's instrument with separately routable outputs, whose
        outputs the rebuild routes: its host, else (on an instrument channel)
        its built-in drums, else its pads; null when none. */
    MultiOutInstrument* getMultiOutInstrument (int channel) const;

    /** The state property that marks a track this part made, and its values. */
    static const juce::Identifier madeTrackProperty;
    static constexpr const char* laneBusMark = "laneBus";
    static constexpr const char* routeTrackMark = "route";
    static bool isMadeTrack (const engine::Track&, const char* mark);

    // --- the rebuild -------------------------------------------------------------
    /** The whole routing now: lanes, audio channels, MIDI-control channels,
        instrument outputs, and the clean-up of route tracks no longer needed.
        Cheap when nothing changed. A pending request is taken by it. */
    void rebuildRouting() override;

    /** Asks for rebuildRouting on the next turn of the message loop; requests
        made in one turn give one rebuild. */
    void requestRebuild();
    bool isRebuildPending() const                       { return isUpdatePending(); }
    /** Runs a requested rebuild now (nothing when none is pending). */
    void flushPendingRebuild()                          { handleUpdateNowIfNeeded(); }

    /** Points each audio channel's track at its insert, or without one at the
        bus of the lane its first item lies on, else the default output (a
        step of rebuildRouting, and of the audio-item rebuild on its own). */
    void routeAudioChannels() override;

    /** Names and routes the VCAs' bus tracks and points member inserts into them. */
    void rebuildVcaBuses() override;

    /** Routes each MIDI-control channel's track into the instrument track it controls. */
    void updateMidiControlRouting() override;

    /** Gives every lane without an id the next one of the Session's counter. */
    void ensureLaneIds();

    /** The state kept for a channel (by index); null when none. */
    const RouteState* getChannelRoute (int channel) const;

    const Counts& getCounts() const noexcept            { return counts; }

    /** The aux bus of lane send i of the lane with id L, and of output bus k
        (1...) of the multi-output instrument on channel c. */
    static juce::int64 laneSendBus (int laneId, int sendIndex)     { return 10000000 + (juce::int64) laneId * 1024 + sendIndex; }
    static juce::int64 instrumentOutputBus (int channel, int output) { return 100000 + (juce::int64) channel * 64 + output; }

    /** The monitor tracks of a surround master (SessionMonitorRouting). */
    void rebuildMonitorRouting();

private:
    Session& session;
    SessionMonitorRouting& monitorRoutingPart;
    InsertTracks& insertTracks;
    std::map<int, RouteState> laneRoutes, channelRoutes;
    Counts counts;

    struct Pass;
    void rebuildLane (Pass&, int laneIndex);
    void rebuildChannel (Pass&, int channel);
    void deleteUnkeptRouteTracks (Pass&);
    bool isLive (const Pass&, const RouteState&) const;
    /** The table's entry for a key; a new one starts from what the own track keeps. */
    RouteState& takeRoute (std::map<int, RouteState>&, int key, engine::AudioTrack& own);
    void storeRoute (const RouteState&, engine::AudioTrack& own);

    void handleAsyncUpdate() override                   { rebuildRouting(); }

    JUCE_DECLARE_NON_COPYABLE (SessionRouting)
};
