#pragma once

// Ties a knob or fader to one of the engine's parameters: the slider takes the
// parameter's range, default and texts; a move of the slider sets the
// parameter, and a change of the parameter (automation playing, a hosted
// plug-in's own editor, undo) moves the slider without echoing back.
//
// Each slider gesture (a drag, a wheel turn, the animated double-click reset)
// is one change gesture of the parameter and one transaction of its plug-in's
// undo manager, so that one undo takes back one drag whatever number of values
// it passed through. A change without a gesture (a key, a typed value, a paste)
// is a transaction of its own.
//
// The project's own routing of targets (automation lanes, controller links)
// stays with the target text and the menu hooks; this binding knows only the
// parameter. Message thread.

#include "engine/hosting/AutomatableParameter.h"
#include "ui/kit/ParamSlider.h"

class ParameterBinding : private engine::AutomatableParameter::Listener
{
public:
    /** Takes over the slider's onDragStart, onDragEnd and onValueChange and its
        text functions until the binding goes; the slider must outlive it. */
    ParameterBinding (ParamSlider&, engine::AutomatableParameter&);
    /** Ends a gesture the slider left open and hands the slider's callbacks back. */
    ~ParameterBinding() override;

    engine::AutomatableParameter& getParameter() const noexcept    { return *parameter; }

private:
    ParamSlider& slider;
    engine::AutomatableParameter::Ptr parameter;
    bool gestureOpen = false, updatingSlider = false;

    void beginGesture();
    void endGesture();
    void sliderMoved();
    void newUndoTransaction();

    void parameterChanged (engine::AutomatableParameter&, float) override;

    JUCE_DECLARE_NON_COPYABLE (ParameterBinding)
};
