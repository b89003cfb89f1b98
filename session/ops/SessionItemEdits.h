#pragma once

#include "session/model/SessionRecords.h"

#include <juce_core/juce_core.h>

#include <functional>

class Session;
class SessionItems;
struct TrackRouting;
class SessionTempo;

/** Edits of single audio items beyond setting a field: splitting (with an
    optional crossfade), speed, another file, an audio channel of its own,
    choosing a take, the channel mode and tempo following. Each takes one undo
    step (or clears the history when it adds a track), rebuilds what it
    changed, marks the Session modified and broadcasts; an index that names no
    item changes nothing. Reached as Session::getItems().getEdits(). Message
    thread. */
class SessionItemEdits
{
public:
    SessionItemEdits (Session& s, SessionItems& items, TrackRouting& routing, SessionTempo& tempo)
        : session (s), itemsPart (items), routingPart (routing), tempoPart (tempo) {}

    static constexpr double minSpeed = 0.25, maxSpeed = 4.0;

    /** Splits at a timeline time more than 10 ms inside the item; with the
        crossfade flag the parts overlap by "edit.splitCrossfadeMs" (at most
        0.5 s) and the rebuild crossfades them. */
    void splitItem (int item, double time, bool crossfade);
    /** Keeps the sound where it was: the length and fades follow the speed. */
    void setItemSpeed (int item, double speed);
    /** Empty text, or why the file was not taken. */
    juce::String replaceItemFile (int item, const juce::File&);
    /** The item's audio channel afterwards (a new one when it shared it); -1 for a bad index. */
    int makeItemUnique (int item);
    /** Unmutes the item and mutes the other items of its lane that overlap it. */
    void chooseTake (int item);
    void setItemChannelMode (int item, int channelMode);
    void setItemFollowTempo (int item, bool follow);
    /** Sets fields of the item's own record (gain, pan, pitch, fades, cuts...)
        through `set`, then rebuilds its clips; one undo step, and quick
        repeats of one non-empty tag on one item (a knob turned) merge. During
        a gesture of the Session (a handle dragged) it takes no step: the
        gesture's is the one. */
    void editItem (int item, const juce::String& tag, const std::function<void (SessionRecords::AudioItem&)>& set);

private:
    Session& session;
    SessionItems& itemsPart;
    TrackRouting& routingPart;
    SessionTempo& tempoPart;

    bool isValidItem (int item) const;

    JUCE_DECLARE_NON_COPYABLE (SessionItemEdits)
};
