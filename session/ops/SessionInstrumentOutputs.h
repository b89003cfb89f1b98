#pragma once

#include "session/ops/InsertTracks.h"
#include "engine/hosting/EditItemID.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <vector>

class Session;
class SessionRouting;

/** The output buses of the Sequencer channels' instruments: recording which
    bus goes to which mixer insert (the channel's `outputChannels`), making
    inserts for all buses in one step, re-reading the buses when an outside
    instrument changes them, and the watch the main window's timer runs so
    that the routing follows them. The aux sends and route tracks themselves
    are made by the routing rebuild (SessionRouting) from `outputChannels`;
    which instrument of a channel has such buses is the routing's to say
    (SessionRouting::getMultiOutInstrument), as its rebuild needs it too.

    Holds only what the watch remembers (in memory, not saved). Reached as
    Session::getInstrumentOutputs(). Message thread. */
class SessionInstrumentOutputs
{
public:
    SessionInstrumentOutputs (Session& s, InsertTracks& i, SessionRouting& routing)
        : session (s), routingPart (routing), insertTracks (i) {}

    /** Sends the bus whose first channel is `firstChannel` (1...) to an insert
        (-1 the channel's own insert, 0 the default output, n insert n), or
        back into the main output without one; then rebuilds the routing and
        marks the project modified. No undo step. Nothing for an index out of
        range or a first channel below 1. */
    void setChannelOutputInsert (int channel, int firstChannel, std::optional<int> insert);

    /** One output as createInsertsForOutputs takes it. */
    struct NamedOutput
    {
        int firstChannel = 0;
        juce::String name;
    };

    /** Routes each output (the main one first) to an insert of its own, from
        the channel's insert (or 1) on, making inserts as needed (at most 256
        in all), and names default-named inserts after the outputs. One undo
        step. Returns the number of outputs routed; 0 for an index out of range
        or an empty list. */
    int createInsertsForOutputs (int channel, const std::vector<NamedOutput>& outputs);

    /** Reads the instrument's buses again; with `reload` the outside plug-in
        is reloaded first (its window put back) and entries for buses that went
        are dropped. Returns the number of buses now (0 without a multi-output
        instrument). */
    int refreshInstrumentOutputs (int channel, bool reload);

    /** The watch the main window's timer calls (30 times a second): rebuilds
        the routing for each instrument whose outputs changed since the last
        call and returns how many did. The first sight of an instrument is only
        remembered. Also writes the level diagnostics of routed instruments for
        a short while after playback starts. */
    int checkInstrumentOutputs();

private:
    Session& session;
    SessionRouting& routingPart;
    InsertTracks& insertTracks;

    /** The output text last seen per instrument plug-in. */
    std::map<engine::EditItemID, juce::String> lastOutputs;
    bool wasPlaying = false;
    int passesSincePlay = 0;
    int ticks = 0;

    JUCE_DECLARE_NON_COPYABLE (SessionInstrumentOutputs)
};
