#pragma once

namespace engine { class AudioTrack; }

/** What the parts that make tracks, sends, VCAs and channels ask of the
    routing: to point a track somewhere, or to bring the routing up to date
    after they changed what it is made from. SessionRouting answers it; a part
    that needs no more of the routing is given this instead, so that editing
    the routing's own header (its route states, counts, instrument outputs)
    rebuilds only the files that use those. Message thread. */
struct TrackRouting
{
    virtual ~TrackRouting() = default;

    /** Points a track at insert n, the default output (0) or nothing (-1). */
    virtual void routeTrackToInsert (engine::AudioTrack& track, int insert) = 0;
    /** Takes fader and meter off a track that only carries audio to a bus. */
    virtual void makeTrackLean (engine::AudioTrack& track) = 0;
    /** The whole routing now; cheap when nothing changed. */
    virtual void rebuildRouting() = 0;
    /** Points each audio channel's track at its insert or its lane's bus. */
    virtual void routeAudioChannels() = 0;
    /** Names and routes the VCAs' bus tracks and points their members into them. */
    virtual void rebuildVcaBuses() = 0;
    /** Routes each MIDI-control channel's track into the instrument it controls. */
    virtual void updateMidiControlRouting() = 0;
};
