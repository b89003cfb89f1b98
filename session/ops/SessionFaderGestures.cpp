// A hand on a fader: one parameter gesture around the moves of a drag.

#include "session/ops/SessionFaderGestures.h"

#include "session/ops/SessionChannels.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionVcas.h"
#include "session/ops/SessionVideoLane.h"

#include "engine/hosting/VolumeAndPanPlugin.h"

SessionFaderGestures::SessionFaderGestures (SessionInserts& inserts, SessionChannels& channels, SessionVcas& vcas,
                                            SessionVideoLane& videoLane)
    : insertsPart (inserts), channelsPart (channels), vcasPart (vcas), videoLanePart (videoLane)
{
}

SessionFaderGestures::~SessionFaderGestures() = default;

// Gives null for a control that has nothing to hold: a plug-in that cannot be found, or a pan
// asked of the video sound, which has a level only.
engine::AutomatableParameter* SessionFaderGestures::parameterOf (FaderControl c) const
{
    if (c.strip == FaderControl::Strip::video)
    {
        auto* v = videoLanePart.getSoundFaderPlugin();
        return v != nullptr && c.knob == FaderControl::Knob::level ? v->volParam.get() : nullptr;
    }
    auto* v = c.strip == FaderControl::Strip::insert ? insertsPart.getFaderPlugin (c.index)
                                                     : channelsPart.getChannelFaderPlugin (c.index);
    if (v == nullptr)
        return nullptr;
    return (c.knob == FaderControl::Knob::level ? v->volParam : v->panParam).get();
}

void SessionFaderGestures::begin (FaderControl c)
{
    if (isHeld (c))
        return;
    if (auto* p = parameterOf (c))
    {
        // Recorded before the gesture opens, so that a listener calling begin() again for this
        // control finds it held and opens no second one.
        held[c] = p;
        p->parameterChangeGestureBegin();
    }
}

// Does not look at what is held, so it works with or without begin(). `alone` counts only for an
// insert's level: it picks the insert's own setter over the VCAs' one, which carries linked
// members along. A pan sent to the video sound is dropped.
void SessionFaderGestures::move (FaderControl c, float value, bool alone)
{
    const bool level = c.knob == FaderControl::Knob::level;
    if (c.strip == FaderControl::Strip::video)
    {
        if (level)
            videoLanePart.setVideoSoundVolumeDb (value);
    }
    else if (c.strip == FaderControl::Strip::channel)
    {
        if (level)
            channelsPart.setChannelVolumeDb (c.index, value);
        else
            channelsPart.setChannelPan (c.index, value);
    }
    else if (! level)
        insertsPart.setInsertPan (c.index, value);
    else if (alone)
        insertsPart.setInsertVolumeDb (c.index, value);
    else
        vcasPart.setInsertFaderDb (c.index, value);
}

void SessionFaderGestures::end (FaderControl c)
{
    auto found = held.find (c);
    if (found == held.end())
        return;
    // Copied before the erase, whose entry may hold the last reference to the parameter. The entry
    // goes first, so that isHeld() is already false for listeners of the gesture's end.
    const auto parameter = found->second;
    held.erase (found);
    parameter->parameterChangeGestureEnd();
}
