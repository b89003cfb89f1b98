#pragma once

#include "session/ops/InsertTracks.h"

#include <juce_core/juce_core.h>

// What one part of the Session tells or asks of the others without knowing
// them: each part is given the interface it needs when it is built, and the
// Session (which owns every part) answers it. They live apart from the parts'
// own headers so that the Session's header, which implements them, needs none
// of those.

/** What follows the channels' tracks and which of them is selected (the live
    MIDI inputs, which play the selected channel's track), told by the
    channels part without it knowing the MIDI recording part. Message thread. */
struct ChannelTrackFollowers
{
    virtual ~ChannelTrackFollowers() = default;
    /** A channel was added, deleted or moved, or another one selected. */
    virtual void channelTracksChanged() = 0;
};

/** What follows the order of the inserts (the VCA followers, whose members
    were sorted again, and the automation curves, whose targets were
    renumbered), told by the inserts part without it knowing those parts.
    Message thread. */
struct InsertFollowers
{
    virtual ~InsertFollowers() = default;
    /** The inserts were moved: every stored insert number is renumbered, the
        routing and the formats are rebuilt already. */
    virtual void insertsRenumbered() = 0;
};

/** The inserts' faders as the VCAs move them (a VCA's level moved into its
    members' faders, a linked member's move carried to the others), answered
    by the inserts part without the VCAs knowing it. A parameter move: no undo
    step, no change message. Message thread. */
struct InsertFaders
{
    virtual ~InsertFaders() = default;
    /** 0 and below set the master's volume. */
    virtual void setInsertVolumeDb (int insert, float dB) = 0;
};

/** What depends on the VCA records (their buses, the mixer's formats, the
    automation curves, the controller links), told by the VCAs part without it
    knowing those parts. Message thread. */
struct VcaDependents
{
    virtual ~VcaDependents() = default;
    /** The VCAs or their members changed: the buses are named and routed
        again, the formats and the automation curves follow. */
    virtual void vcasChanged() = 0;
    /** VCA `vca` is being deleted (its automation clips are gone already):
        what still names it forgets it, and what names a later VCA follows it
        down. */
    virtual void vcaDeleted (int vca) = 0;
};

/** What keeps its place on the beats when the tempo map or the bar length
    changes (the channels' note clips, the automation curves, the audio items
    that follow the tempo), told by the tempo part without it knowing those
    parts. Message thread. */
struct TempoFollowers
{
    virtual ~TempoFollowers() = default;
    /** The map or the bar length changed: rebuild what is placed in beats. */
    virtual void tempoMapChanged() = 0;
    /** The records of audio items that follow the tempo were moved onto their
        beats in the new map: the items are built again. */
    virtual void tempoItemsMoved() = 0;
};

/** Where a value set by hand is echoed back to the controllers (motorised
    faders, lit knobs): the MIDI-learn part, which the targets reach through
    this alone. Message thread. */
struct ControllerFeedback
{
    virtual ~ControllerFeedback() = default;
    /** Sends feedback for the target at the next tick. */
    virtual void feedbackDueFor (const juce::String& target) = 0;
};
