#pragma once

#include <juce_core/juce_core.h>

#include <vector>

class Session;
class SessionItems;
namespace engine { class VolumeAndPanPlugin; }
struct TrackRouting;
struct VideoLink;

/** The project's video cut like audio: a lane flagged as the video lane holds
    video items (audio-item records marked as video, which never sound), edited
    with the ordinary item edits; the video panel asks which frame of the file
    to show at a project time, with the items' fades and crossfades. The video's
    separate sound file plays on an audio channel of its own ("Video sound"),
    whose mute and level are the video sound's. Picture cuts come from an
    interchange timeline's events.

    Reached as Session::getVideoLane(). Message thread. */
class SessionVideoLane
{
public:
    SessionVideoLane (Session& s, SessionItems& items, TrackRouting& routing)
        : session (s), itemsPart (items), routingPart (routing) {}

    /** Appends the "Video" lane with one item for the whole video (one undo
        step); false when there is one already, or the video file or its length
        is missing. */
    bool addVideoLane();
    /** The first lane flagged as video; -1. */
    int getVideoLaneIndex() const;
    /** The unmuted video items on the video lane, by start. */
    std::vector<int> getVideoEditItems() const;

    /** What the picture shows: a time in the video file (-1: nothing) and how opaque. */
    struct VideoSourceInfo { double sourceTime = -1.0; float opacity = 0.0f; };
    /** The item under `time` (base) and the one crossfading over it (overlay);
        false only without a video lane. */
    bool getVideoSourceAt (double time, VideoSourceInfo& base, VideoSourceInfo& overlay) const;

    /** An interchange timeline's picture events (timeline seconds of timecode, names). */
    struct PictureEvents
    {
        juce::String name, fileName;
        struct Event { double time = 0.0; juce::String name; };
        std::vector<Event> events;
    };
    /** Takes the events inside the video as its cuts and shot names, snapped to
        its frames; the number taken (0: nothing changed). */
    int importVideoCuts (const PictureEvents&, double startTimecode);

    /** The video's separate sound; makes its "Video sound" channel the first time. */
    /** Sets the project's video record as a whole (one undo step, one change
        message), then brings the video's sound up to date. */
    void setVideoLink (const VideoLink& link);

    void setVideoSoundFile (const juce::File&);
    void setVideoSoundMuted (bool);
    /** Kept within -60..12 dB; at -59.9 dB or below the channel is silent.
        The level is a record of the model (VideoLink::volume, saved with the
        project), which the sound channel's volume plug-in follows; no
        snapshot: the parameter undo groups its moves, as for the faders. */
    void setVideoSoundVolumeDb (double dB);
    /** Takes into the record the level of the sound channel's volume plug-in
        when something else moved its parameter (an undo step of parameters, a
        controller, a project whose file lacks the record): what plays and the
        record never differ. No undo step, no change message. */
    void takeVolumeFromPlugin();
    /** The volume plug-in that plays the video's sound, or null: what a fader
        gesture holds (SessionFaderGestures). */
    engine::VolumeAndPanPlugin* getSoundFaderPlugin() const;
    /** Keeps the sound on its channel and in place after anything that moves it. */
    void refreshVideoSound();

    static constexpr juce::uint32 laneColour = 0xff8f6fd8;

private:
    Session& session;
    SessionItems& itemsPart;
    TrackRouting& routingPart;
    juce::String soundSignature;        // not saved

    void applyVolume();
};
