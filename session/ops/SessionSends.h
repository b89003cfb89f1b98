#pragma once

#include "session/model/SessionRecords.h"

#include <vector>

class Session;
class SessionInserts;
struct TrackRouting;
class SessionSolo;

namespace engine
{
    class AudioTrack;
    class Plugin;
}

/** The Session's routing edits: the sends of arrangement lanes, the aux sends
    between mixer inserts, where each insert, lane, Sequencer channel and audio
    channel plays to, the switch that makes lanes feed mixer inserts, and which
    insert keys a plug-in's side-chain.

    No edit lets a signal come back to where it started: a lane send into a
    lane that already leads back, an insert send or output into an insert
    that already reaches the sender, or a side-chain key taken from the
    plug-in's own insert or one it feeds, is refused with a message (and
    changes nothing), whichever edit and fields the caller uses. An edit that
    would change nothing takes no undo step.

    Inserts are numbered from 1, 0 is the master (the default output) and -1
    an unplugged output; lanes, sends and channels count from 0.

    Message thread. Reached as Session::getSends(). */
class SessionSends
{
public:
    SessionSends (Session& s, SessionInserts& inserts, TrackRouting& routing, SessionSolo& solo)
        : session (s), insertsPart (inserts), routingPart (routing), soloPart (solo) {}

    /** What a refusable edit did: `refusal` says why nothing was done (empty
        when it was), `index` is the new send of addLaneSend. */
    struct Outcome
    {
        int index = -1;
        juce::String refusal;
        bool wasDone() const noexcept           { return refusal.isEmpty(); }
    };

    // --- lane sends ------------------------------------------------------------
    Outcome addLaneSend (int lane, const SessionRecords::Send&);
    void removeLaneSend (int lane, int send);
    /** Replaces every field of the send; a new destination is checked like a
        new send. */
    Outcome setLaneSend (int lane, int send, const SessionRecords::Send&);
    /** Limited to -100..+12 dB; sets the gain of the lane bus's aux send too. */
    void setLaneSendGain (int lane, int send, float dB);
    void setLaneSendMuted (int lane, int send, bool muted);
    void setLaneParentSend (int lane, bool parentSend);
    /** 1..64 channels. */
    void setLaneChannels (int lane, int channels);
    /** True when a send from lane `from` into lane `to` would close a loop. */
    bool laneSendWouldCycle (int from, int to) const;
    /** The destination's text: the lane's name, "Mixer n  name" or "Master",
        or the output device's name. */
    juce::String describeLaneSendTarget (const SessionRecords::Send&) const;

    // --- insert sends ------------------------------------------------------------
    /** An aux send at 0 dB from insert `from` into insert `to`; done also when
        it is there already. */
    Outcome addInsertSend (int from, int to);
    void removeInsertSend (int from, int to);
    /** No undo step (a gain move); marks the project modified. */
    void setInsertSendGain (int from, int to, float dB);

    // --- outputs -------------------------------------------------------------------
    /** Points insert n at insert m, the master (0) or nothing (-1). */
    Outcome setInsertOutput (int insert, int destination);
    void setLaneInsert (int lane, int insert);
    /** A negative number plays to the default output; MIDI-control channels keep theirs. */
    void setChannelInsert (int channel, int insert);
    /** No undo step. */
    void setAudioChannelInsert (int audioChannel, int insert);
    /** Switching on gives every lane without a valid insert the lowest free
        one (or a new insert, which clears the undo history). */
    void setRouteToMixer (bool on);
    /** The flag alone, without an undo step or giving lanes inserts. */
    void setRouteToMixerFlag (bool on);

    // --- what feeds what -----------------------------------------------------------
    /** The tracks whose audio reaches insert n (0: the master) through track outputs. */
    std::vector<engine::AudioTrack*> getTracksFeedingInsert (int insert) const;
    /** The inserts (ascending) that receive a track other than their own. */
    std::vector<int> getInsertsWithInputs() const;

    // --- side-chain keys -----------------------------------------------------------
    /** The inserts (ascending, each with a track) that may key the plug-in:
        none that lies at or after the plug-in's place in the signal. */
    std::vector<int> getSidechainSources (engine::Plugin&) const;
    /** Keys the plug-in from insert n (below 1, or an insert without track:
        no key). One undo step; a source that would close a loop is refused. */
    Outcome setPluginSidechainInsert (engine::Plugin&, int insert);
    /** Breaks the plug-in's side-chain wires and sets its source to insert n's
        track (none below 1 or beyond the count), wiring it again with a source. */
    void applyPluginSidechain (engine::Plugin&, int insert);

    static constexpr float minSendDb = -100.0f, maxSendDb = 12.0f;

private:
    Session& session;
    SessionInserts& insertsPart;
    TrackRouting& routingPart;
    SessionSolo& soloPart;

    bool isLane (int lane) const;
    bool isSend (int lane, int send) const;
    engine::AudioTrack* insertTrack (int insert) const;
    /** Effect target of the plug-in: 0 the master, 1..n an insert, 1000 + v a VCA bus, -1 none. */
    int effectTargetOf (const engine::Plugin&) const;
    juce::String laneName (int lane) const;
    juce::String insertName (int insert) const;
};
