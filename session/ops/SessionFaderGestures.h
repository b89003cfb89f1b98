#pragma once

#include "engine/hosting/AutomatableParameter.h"

#include <juce_core/juce_core.h>

#include <map>
#include <tuple>

class SessionChannels;
class SessionInserts;
class SessionVcas;
class SessionVideoLane;

/** One control of a fader: the level or the pan of an insert (0: the master)
    or of a sequencer channel (its index), or the video sound's level. */
struct FaderControl
{
    enum class Strip { insert, channel, video };
    enum class Knob { level, pan };

    Strip strip = Strip::insert;
    int index = 0;
    Knob knob = Knob::level;

    static FaderControl insertLevel (int insert)   { return { Strip::insert, insert, Knob::level }; }
    static FaderControl insertPan (int insert)     { return { Strip::insert, insert, Knob::pan }; }
    static FaderControl channelLevel (int channel) { return { Strip::channel, channel, Knob::level }; }
    static FaderControl channelPan (int channel)   { return { Strip::channel, channel, Knob::pan }; }
    static FaderControl videoSound()               { return { Strip::video, 0, Knob::level }; }

    bool operator< (const FaderControl& o) const noexcept
    {
        return std::tie (strip, index, knob) < std::tie (o.strip, o.index, o.knob);
    }
};

/** A hand on a fader: what the faders, level knobs and pans of the mixer, the
    lanes, the channel views, the top bar and the video panel do between a
    press and a release. begin() opens the control's change
    gesture on its volume plug-in's parameter, so that the parameter undo takes
    every move until end() as one step (the other members of a linked VCA that
    move with it included); move() sets the control's record through the
    inserts', the VCAs', the channels' or the video lane's own operation,
    which the played gain follows. A move without a gesture is allowed too: the parameter undo then
    groups quick moves by time, as for a controller.

    A control that names nothing (no such insert or channel, one without a
    fader) is passed over. begin() on a control already held and end() on one
    not held do nothing, so the gestures the parameter undo counts always pair.

    Reached as Session::getFaderGestures(). Message thread. */
class SessionFaderGestures
{
public:
    SessionFaderGestures (SessionInserts&, SessionChannels&, SessionVcas&, SessionVideoLane&);
    ~SessionFaderGestures();

    void begin (FaderControl);
    /** A level in dB, a pan in -1..1. An insert's level moves the other members
        of a linked VCA by as much, unless `alone`. */
    void move (FaderControl, float value, bool alone = false);
    void end (FaderControl);

    bool isHeld (FaderControl c) const          { return held.count (c) != 0; }

private:
    SessionInserts& insertsPart;
    SessionChannels& channelsPart;
    SessionVcas& vcasPart;
    SessionVideoLane& videoLanePart;

    // Kept until the gesture ends, so that its end reaches the parameter its
    // begin did even when the control's plug-in went meanwhile.
    std::map<FaderControl, engine::AutomatableParameter::Ptr> held;

    engine::AutomatableParameter* parameterOf (FaderControl) const;

    JUCE_DECLARE_NON_COPYABLE (SessionFaderGestures)
};
