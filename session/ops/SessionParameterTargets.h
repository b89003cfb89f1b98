#pragma once

#include "session/ops/PartPeers.h"

#include <juce_core/juce_core.h>

#include <vector>

class Session;
class SessionItems;

namespace engine
{
    class AutomatableParameter;
    class Plugin;
}

/** Parameter targets: the short texts by which controller links, automation
    clips, parameter lanes, menus and key bindings name one automatable
    parameter of the project without holding a pointer to it, so that they can
    be saved and outlive any rebuild of the Edit.

        omni:<id>              the parameter <id> of the MIDI-control plug-in on the omni channel
        vca:<v>:vol            VCA v's level (the "vca" parameter of its first member's strip)
        mix:<n>:vol | :pan     insert n's fader or pan (n below 1: the master's)
        mix:<n>:px | :py       insert n's strip surround position (n below 1: the master's)
        ch:<c>:vol | :pan      channel c's fader or pan
        ch:<c>:p:<id>          the parameter <id> of channel c's instrument, sampler or MIDI-control plug-in
        fx:<t>:<plugin>:<id>   the parameter <id> of the effect whose item id is <plugin>, in effect target t
        item:<plugin>:<id>     the parameter <id> of an audio item's own effect

    A parameter id may itself hold ":". Targets ending in ":vol" (and holding no
    ":p:") are volumes, whose amounts are dB; all others work on the 0..1 value.

    Nothing is cached: every call reads the Session's present channels,
    inserts, VCAs and the Edit's plug-ins, and a pointer handed out is good only
    until the next structural edit. Reached as Session::getTargets(). Message thread. */
class SessionParameterTargets
{
public:
    SessionParameterTargets (Session& s, ControllerFeedback& f, SessionItems& items)
        : session (s), itemsPart (items), feedback (f) {}

    /** One linkable parameter as a chooser lists it. */
    struct ParameterInfo
    {
        juce::String target, name, group;
        bool operator== (const ParameterInfo&) const = default;
    };

    /** The parameter a target names now, or null. Item effects are found (their
        envelopes and the undo of their parameters need them), but controller
        learn and automation clips refuse "item:" targets: see isItemTarget(). */
    engine::AutomatableParameter* resolveParameterTarget (const juce::String& target) const;

    /** Every linkable parameter: per effect target (master, then each insert)
        its fader, pan and effects' parameters; per channel its fader, pan and
        its plug-in's parameters. VCA levels, surround positions, omni and item
        targets are not listed. */
    std::vector<ParameterInfo> getParameterTargets() const;

    /** The target that names this parameter of this plug-in ("ch:", else "fx:",
        else "item:"); empty when the plug-in belongs to none of them. */
    juce::String getParameterTarget (const engine::Plugin&, const juce::String& paramID) const;

    enum Action { raise = 0, lower = 1, set = 2, reset = 3, toggle = 4 };

    /** Raises, lowers, sets, resets or toggles (any other action) the parameter:
        volumes by `amount` dB between -100 dB and the top of the parameter's
        range (+6 dB for a fader, +12 dB for a VCA), others by `amount` percent
        of their 0..1 range. Asks for controller feedback at the next tick, sets
        the modified flag and sends a change message; nothing for a target that
        names nothing. */
    void applyParameterAction (const juce::String& target, int action, double amount);

    /** "omni:<id>" for "ch:<c>:p:<id>" when channel c has a MIDI-control plug-in; else empty. */
    juce::String toOmniTarget (const juce::String& target) const;

    /** The channel "omni:" targets play on: the selected channel when it is a
        MIDI-control channel, else the last one selected that still is, else
        the first MIDI-control channel; -1 when there is none. */
    int getOmniChannel() const;

    static bool isVolumeTarget (const juce::String& target);
    static bool isItemTarget (const juce::String& target)     { return target.startsWith ("item:"); }

    /** The fader law: dB to a fader position (0 at or below -100 dB) and back. */
    static double dbToFaderPosition (double db);
    static double faderPositionToDb (double position);

private:
    Session& session;
    SessionItems& itemsPart;
    ControllerFeedback& feedback;

    engine::Plugin* channelPlugin (int channel) const;

    JUCE_DECLARE_NON_COPYABLE (SessionParameterTargets)
};
