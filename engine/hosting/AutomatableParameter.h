#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include "engine/hosting/AutomationCurve.h"
#include "engine/hosting/EditItemID.h"
#include <atomic>
#include <optional>

namespace engine
{

class Plugin;
class ParameterChangeDispatcher;

/** One automatable value of a plug-in: an id, a name, a range, the current value
    (an atomic the audio thread reads) and its automation curve.

    Listeners are always called on the message thread. A change made on any other
    thread (a hosted plug-in reporting from its audio thread, say) is stored at once
    and delivered to listeners shortly after on the message thread; changes made on
    the message thread are delivered synchronously unless an async notification is
    asked for. Setting the value it already has notifies nobody. */
class AutomatableParameter : public juce::ReferenceCountedObject,
                             private juce::ValueTree::Listener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AutomatableParameter>;
    using Array = juce::ReferenceCountedArray<AutomatableParameter>;

    AutomatableParameter (const juce::String& paramID, const juce::String& name,
                          Plugin& owner, juce::NormalisableRange<float> range);
    ~AutomatableParameter() override;

    //==============================================================================
    const juce::String paramID;
    const juce::String paramName;

    /** Null once its plug-in has been deleted (the parameter may outlive it while held). */
    Plugin* getPlugin() const noexcept                      { return plugin.load(); }
    /** Called by the plug-in as it goes. */
    void ownerDeleted();
    EditItemID getOwnerID() const;

    juce::String getParameterName() const                   { return paramName; }
    virtual juce::String getLabel()                         { return label; }
    void setLabel (const juce::String& l)                   { label = l; }

    //==============================================================================
    const juce::NormalisableRange<float>& getValueRange() const noexcept   { return valueRange; }

    float getCurrentValue() const noexcept                  { return currentValue.load (std::memory_order_relaxed); }
    /** Any thread: the value last set (by the user, a restore, the plug-in), which
        is what is saved; while modifiers move the parameter the current value is
        this plus their offsets (automation, where it plays, replaces it as the base). */
    float getUnmodulatedValue() const noexcept              { return unmodulatedValue.load (std::memory_order_relaxed); }
    float getCurrentNormalisedValue() const                 { return valueRange.convertTo0to1 (getCurrentValue()); }

    /** Limits to the range and snaps to its interval, stores it, writes the attached
        state property (with the host's undo manager) and notifies as asked. */
    void setParameter (float value, juce::NotificationType);
    void setNormalisedParameter (float normalisedValue, juce::NotificationType);

    std::optional<float> getDefaultValue() const            { return defaultValue; }
    void setDefaultValue (float v)                          { defaultValue = v; }

    //==============================================================================
    void setTextFunctions (std::function<juce::String (float)> valueToText,
                           std::function<float (const juce::String&)> textToValue);
    virtual juce::String valueToString (float value);
    /** A plug-in's value text with its unit label after it, unless the text
        already ends in that unit (many plug-ins write "2.40 s" and label "s"). */
    static juce::String withUnit (const juce::String& text, const juce::String& label);
    virtual float stringToValue (const juce::String&);
    juce::String getCurrentValueAsString()                  { return valueToString (getCurrentValue()); }

    //==============================================================================
    /** One user gesture; undo treats it as one unit. */
    void parameterChangeGestureBegin();
    void parameterChangeGestureEnd();
    bool isGestureActive() const noexcept                   { return gestureDepth > 0; }

    //==============================================================================
    /** Binds the parameter to a state property: the two stay in step both ways. */
    void attachToCurrentValue (juce::CachedValue<float>&);
    void detachFromCurrentValue();
    /** Re-reads the attached property (after a restore). */
    void updateFromAttachedValue();
    bool isAttached() const noexcept                        { return attachedValue != nullptr; }
    /** The property of the plug-in's state that holds the value (null when not attached). */
    const juce::Identifier* getAttachedPropertyID() const noexcept
    {
        return attachedValue != nullptr ? &attachedValue->getPropertyID() : nullptr;
    }

    //==============================================================================
    AutomationCurve& getCurve() noexcept                    { return curve; }
    bool hasAutomationPoints() const                        { return curve.getNumPoints() > 0; }
    /** True while the value is driven by its curve (whenever the curve has points). */
    bool isAutomationActive() const                         { return hasAutomationPoints(); }

    /** For playback: stores a value without writing the state or locking. */
    void setCurrentValueFromAudioThread (float);

    //==============================================================================
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void curveHasChanged (AutomatableParameter&) {}
        virtual void currentValueChanged (AutomatableParameter&) {}
        virtual void parameterChanged (AutomatableParameter&, float /*newValue*/) {}
        virtual void parameterChangeGestureBegin (AutomatableParameter&) {}
        virtual void parameterChangeGestureEnd (AutomatableParameter&) {}
    };

    void addListener (Listener*);
    void removeListener (Listener*);

    /** Tells listeners that the curve changed. */
    void curveChanged();

protected:
    /** Called on the message thread after the value changed through setParameter;
        a hosted plug-in's parameter passes it on to the instance. */
    virtual void parameterChangedByHost (float /*newValue*/) {}

    std::atomic<Plugin*> plugin;
    juce::NormalisableRange<float> valueRange;

private:
    friend class ParameterChangeDispatcher;

    std::atomic<float> currentValue { 0.0f }, unmodulatedValue { 0.0f };
    std::optional<float> defaultValue;
    juce::String label;
    std::function<juce::String (float)> valueToTextFunction;
    std::function<float (const juce::String&)> textToValueFunction;
    juce::CachedValue<float>* attachedValue = nullptr;
    juce::ValueTree attachedTree;
    bool writingAttachedValue = false;
    int gestureDepth = 0;
    AutomationCurve curve;
    juce::ListenerList<Listener> listeners;

    // Hand-off of changes made off the message thread (see ParameterChangeDispatcher).
    std::atomic<bool> queued { false }, pendingWrite { false }, pendingNotify { false };
    AutomatableParameter* nextQueued = nullptr;
    float lastNotifiedValue = 0.0f;

    float limitToRange (float) const;
    void storeAndNotify (float value, juce::NotificationType, bool writeState);
    void writeAttachedValue (float);
    void notifyValueChanged();
    void deliverPendingChange();     // message thread
    void queueForMessageThread (bool write, bool notify);
    void postGestureToMessageThread (bool begins);     // any thread

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomatableParameter)
};

/** Carries parameter changes made off the message thread over to it. Lock-free for
    the threads that post: each parameter is pushed at most once onto an atomic stack
    that the message thread takes whole every few milliseconds. */
class ParameterChangeDispatcher : private juce::Timer
{
public:
    ParameterChangeDispatcher();
    ~ParameterChangeDispatcher() override;

    void post (AutomatableParameter&);          // any thread
    void forget (AutomatableParameter&);        // message thread, when a parameter goes
    void dispatchPending();                     // message thread

private:
    std::atomic<AutomatableParameter*> head { nullptr };
    void timerCallback() override               { dispatchPending(); }
};

} // namespace engine
