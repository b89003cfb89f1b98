#pragma once

// A parameter's gestures counted as its listeners hear them, and for each end
// whether the control that held it was still whole: an owner that goes while
// one of its controls holds a gesture must end it once, before the control
// (and what its callbacks read) is taken apart.

#include "engine/hosting/AutomatableParameter.h"
#include "ui/kit/ParamSlider.h"

namespace gesturetest
{
struct GestureCount : engine::AutomatableParameter::Listener
{
    juce::WeakReference<ParamSlider> control; // (null once the control is being taken apart)
    int begun = 0, ended = 0, endedWhole = 0;

    void parameterChangeGestureBegin (engine::AutomatableParameter&) override { ++begun; }
    void parameterChangeGestureEnd (engine::AutomatableParameter&) override
    {
        ++ended;
        endedWhole += control != nullptr ? 1 : 0;
    }
};
} // namespace gesturetest
