#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class Session;
struct InsertTracks;
struct TrackRouting;
class SessionVcas;

namespace engine
{
    class Plugin;
    class PluginList;
}

/** The effect slots of the mixer's effect targets: the master (target 0 and
    below), an insert (1..999) and a VCA (SessionModel::vcaEffectTargetBase +
    v, whose effects play on the VCA's bus track). An effect is an outside
    plug-in of the target's list; its index counts only those, in list order.

    New effects go before the first fader, meter or send of the list, so they
    run ahead of them; a target holds at most maxEffects. A VCA's bus track is
    made with its first effect and goes with its last, its members then
    feeding the bus's output directly again.

    Every change is one undo step and one change message; a request that is
    refused or would change nothing takes no step and sends nothing. Moves keep
    the plug-in object itself, so its state, parameters and the order of the
    other effects stay as they were. Holds no state of its own. Reached as
    Session::getEffectChains(). Message thread. */
class SessionEffectChains
{
public:
    SessionEffectChains (Session& s, InsertTracks& inserts, TrackRouting& routing, SessionVcas& vcas)
        : session (s), insertsPart (inserts), routingPart (routing), vcasPart (vcas) {}

    static constexpr int maxEffects = 8;

    /** Loads the described outside plug-in into the target; an empty text on
        success, else why not ("No such mixer track", "No such VCA", "All FX
        slots are in use", "Could not load <name>[: <reason>]", "Could not
        create the VCA's bus"). */
    juce::String addEffect (int target, const juce::PluginDescription&);

    /** Moves effect `index` of `from` to before effect `toIndex` of `to` (past
        the last, or below 0 between targets: to the new-effect place; below 0
        within a target: first). Between targets neither may be a VCA. True
        when something moved. */
    bool moveEffect (int from, int index, int to, int toIndex);

    /** Deletes the effect, keeping its state for undo. */
    void removeEffect (int target, int index);

    /** Switches the effect off (bypassed) or on. */
    void setEffectBypassed (int target, int index, bool bypassed);
    /** Switches any plug-in of the project off or on: an effect of the master,
        an insert or a VCA as setEffectBypassed (one undo step); one elsewhere
        (an instrument, an item's effect) is switched with the project marked
        modified and one change message, but no undo step yet. */
    void setPluginBypassed (engine::Plugin&, bool bypassed);

    /** An outside plug-in's wet share 0..1 (wet = mix, dry = 1 - mix), with no
        undo step: the parameters' own undo takes the moves. */
    void setPluginMix (engine::Plugin*, float mix);

    /** The target whose effects hold the plug-in: the master and inserts
        first, then the VCAs; -1 when none. */
    int getEffectTargetForPlugin (const engine::Plugin*) const;

    /** Where a new effect goes in a list: before the first fader, level meter
        or aux send, else at the end (an index among its plug-ins). */
    static int getNewEffectPosition (const engine::PluginList&);

private:
    Session& session;
    InsertTracks& insertsPart;
    TrackRouting& routingPart;
    SessionVcas& vcasPart;

    bool isVcaTarget (int target) const noexcept;

    JUCE_DECLARE_NON_COPYABLE (SessionEffectChains)
};
