/*
 * Slider moves reach the parameter through the slider's callbacks, and parameter changes come back
 * through the listener callback. The updatingSlider flag keeps the second path from feeding the
 * first. The gestureOpen flag pairs each begin with a single end, and tells a move whether it
 * belongs to an open undo transaction or needs its own.
 */
#include "ui/kit/ParameterBinding.h"

#include "engine/hosting/Plugin.h"

ParameterBinding::ParameterBinding (ParamSlider& s, engine::AutomatableParameter& p) : slider (s), parameter (&p)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto& r = p.getValueRange();
    juce::NormalisableRange<double> range ((double) r.start, (double) r.end, (double) r.interval, (double) r.skew,
                                           r.symmetricSkew);
    slider.setNormalisableRange (range);

    if (const auto d = p.getDefaultValue())
        slider.setDoubleClickReturnValue (true, (double) *d, juce::ModifierKeys::altModifier);

    slider.textFromValueFunction = [param = parameter] (double v) { return param->valueToString ((float) v); };
    slider.valueFromTextFunction = [param = parameter] (const juce::String& t) { return (double) param->stringToValue (t); };
    // The range is already set, so the value is not clamped to the slider's old limits. The
    // callbacks come after it, so taking the initial value writes nothing to the parameter.
    slider.setValue ((double) p.getCurrentValue(), juce::dontSendNotification);

    slider.onDragStart = [this] { beginGesture(); };
    slider.onDragEnd = [this] { endGesture(); };
    slider.onValueChange = [this] { sliderMoved(); };
    p.addListener (this);
}

ParameterBinding::~ParameterBinding()
{
    parameter->removeListener (this);

    // A slider deleted half-way through a reset or drag never says the gesture
    // ended; the parameter must not stay in a gesture (its watchers would think
    // the user still holds it) for the rest of the session.
    if (gestureOpen)
        endGesture();

    slider.onDragStart = nullptr;
    slider.onDragEnd = nullptr;
    slider.onValueChange = nullptr;
    slider.textFromValueFunction = nullptr;
    slider.valueFromTextFunction = nullptr;
}

void ParameterBinding::newUndoTransaction()
{
    if (auto* plugin = parameter->getPlugin())
        if (auto* um = plugin->getUndoManager())
            um->beginNewTransaction (parameter->getParameterName());
}

void ParameterBinding::beginGesture()
{
    if (gestureOpen)
        return;

    gestureOpen = true;
    // The transaction opens before any value of the gesture is written, so a drag through 50
    // values lands in this one step.
    newUndoTransaction();
    parameter->parameterChangeGestureBegin();
}

void ParameterBinding::endGesture()
{
    if (! gestureOpen)
        return;

    gestureOpen = false;
    parameter->parameterChangeGestureEnd();
    // Whatever changes next does not join this gesture's undo step.
    newUndoTransaction();
}

void ParameterBinding::sliderMoved()
{
    if (updatingSlider)
        return;

    // Without a gesture no transaction was opened for this move, so it would otherwise join the
    // previous undo step.
    if (! gestureOpen)
        newUndoTransaction();

    parameter->setParameter ((float) slider.getValue(), juce::sendNotificationSync);
}

void ParameterBinding::parameterChanged (engine::AutomatableParameter&, float newValue)
{
    const juce::ScopedValueSetter<bool> svs (updatingSlider, true);
    slider.setValue ((double) newValue, juce::dontSendNotification);
}
