/*
 * Keeps a parameter's value in step between the threads that set it, the state property it may be
 * attached to and the listeners. setParameter and changes in the state tree end in storeAndNotify,
 * which stores into the atomics at once. On the message thread it goes on to the state and the
 * listeners directly; elsewhere it sets pending flags and posts the parameter to the dispatcher,
 * whose timer later runs deliverPendingChange. Values from playback touch neither the state nor
 * the unmodulated value. Gestures travel separately, as posted calls that hold a reference.
 */
#include "engine/hosting/AutomatableParameter.h"
#include "engine/util/MessageThreadCalls.h"
#include "engine/hosting/Plugin.h"

namespace engine
{

// Without a lock: the audio thread asks too.
static bool isMessageThread()                  { return MessageThreadCalls::isMessageThread(); }

AutomatableParameter::AutomatableParameter (const juce::String& pid, const juce::String& name,
                                            Plugin& owner, juce::NormalisableRange<float> range)
    : paramID (pid), paramName (name), plugin (&owner), valueRange (range)
{
    currentValue = valueRange.start;
    unmodulatedValue = valueRange.start;
    lastNotifiedValue = valueRange.start;
    curve.setOwner (owner.state, paramID);
}

AutomatableParameter::~AutomatableParameter()
{
    ownerDeleted();
}

// Runs when the plug-in goes and again from the destructor. The exchange hands the pointer out
// once, so the second run finds null and leaves the dispatcher alone.
void AutomatableParameter::ownerDeleted()
{
    detachFromCurrentValue();

    if (auto* p = plugin.exchange (nullptr))
        p->host.getParameterChangeDispatcher().forget (*this);
}

EditItemID AutomatableParameter::getOwnerID() const
{
    auto* p = getPlugin();
    return p != nullptr ? p->itemID : EditItemID();
}

float AutomatableParameter::limitToRange (float v) const
{
    // NaN and infinities are replaced before snapping; the default goes through the snap as well,
    // so it too ends up legal.
    if (! std::isfinite (v))
        v = defaultValue.value_or (valueRange.start);

    return valueRange.snapToLegalValue (v);
}

//==============================================================================
void AutomatableParameter::setParameter (float value, juce::NotificationType nt)
{
    storeAndNotify (limitToRange (value), nt, true);
}

void AutomatableParameter::setNormalisedParameter (float normalised, juce::NotificationType nt)
{
    // Out-of-range input is clamped first: on a linear range of -12 to 12, 0.75 gives 6 and 1.3
    // gives 12.
    setParameter (valueRange.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)), nt);
}

void AutomatableParameter::storeAndNotify (float v, juce::NotificationType nt, bool writeState)
{
    auto old = currentValue.exchange (v);
    unmodulatedValue.store (v, std::memory_order_relaxed);

    if (! isMessageThread())
    {
        // The tree and the listeners belong to the message thread: hand over.
        if (old != v || pendingWrite.load())
            queueForMessageThread (writeState, nt != juce::dontSendNotification);

        return;
    }

    // Comes before the equality test because playback moves currentValue without writing the
    // state. If the state holds 0.2 and automation has reached 0.5, setting 0.5 changes nothing in
    // the atomic but must still be saved.
    if (writeState)
        writeAttachedValue (v);

    if (old == v)
        return;

    parameterChangedByHost (v);

    switch (nt)
    {
        case juce::sendNotification:
        case juce::sendNotificationSync:    notifyValueChanged(); break;
        // The state is already written here, so the later delivery has just the listeners to tell.
        case juce::sendNotificationAsync:   queueForMessageThread (false, true); break;
        // Recorded as if notified, so a notification still waiting in the queue does not report
        // this value.
        case juce::dontSendNotification:    lastNotifiedValue = v; break;
    }
}

// Leaves unmodulatedValue as it was, and asks for a notification without a state write, so playing
// automation does not alter the saved value.
void AutomatableParameter::setCurrentValueFromAudioThread (float v)
{
    if (currentValue.exchange (v) != v)
        queueForMessageThread (false, true);
}

void AutomatableParameter::queueForMessageThread (bool write, bool notify)
{
    auto* p = getPlugin();

    if (p == nullptr)
        return;

    // Automation sets a new value every few milliseconds: while one is already
    // waiting for the message thread, the flags are only read (a locked write each
    // time would cost the audio thread more than the rest of setting the value).
    if (write && ! pendingWrite.load())   pendingWrite = true;
    if (notify && ! pendingNotify.load()) pendingNotify = true;
    // Posted after the flags are set, so the delivery that takes the parameter off the stack finds
    // them.
    p->host.getParameterChangeDispatcher().post (*this);
}

void AutomatableParameter::deliverPendingChange()
{
    auto v = getCurrentValue();

    if (pendingWrite.exchange (false))
    {
        writeAttachedValue (v);
        parameterChangedByHost (v);
    }

    // Compares with the last value listeners heard, not with each step between: a move from 0.2 to
    // 0.5 and back to 0.2 before the timer fires notifies nobody.
    if (pendingNotify.exchange (false) && v != lastNotifiedValue)
        notifyValueChanged();
}

void AutomatableParameter::notifyValueChanged()
{
    auto v = getCurrentValue();
    // Set before the callbacks: a listener may set the parameter again, and the newer value
    // recorded by that nested call must not be overwritten afterwards.
    lastNotifiedValue = v;
    listeners.call ([this, v] (Listener& l) { l.parameterChanged (*this, v); });
    listeners.call ([this] (Listener& l) { l.currentValueChanged (*this); });
}

//==============================================================================
void AutomatableParameter::setTextFunctions (std::function<juce::String (float)> toText,
                                             std::function<float (const juce::String&)> fromText)
{
    valueToTextFunction = std::move (toText);
    textToValueFunction = std::move (fromText);
}

juce::String AutomatableParameter::withUnit (const juce::String& text, const juce::String& label)
{
    const auto unit = label.trim();
    // A blank label adds nothing. "-6.0" with "dB" becomes "-6.0 dB".
    if (unit.isEmpty() || text.trimEnd().endsWith (unit))
        return text;
    return text + " " + unit;
}

juce::String AutomatableParameter::valueToString (float v)
{
    if (valueToTextFunction)
        return valueToTextFunction (v);

    return juce::String (v, 2);
}

float AutomatableParameter::stringToValue (const juce::String& s)
{
    if (textToValueFunction)
        return textToValueFunction (s);

    // Drops units and other text before parsing: "-6 dB" is read as -6, and text without digits
    // such as "Off" gives 0.
    return s.retainCharacters ("-+.0123456789eE").getFloatValue();
}

//==============================================================================
void AutomatableParameter::parameterChangeGestureBegin()
{
    if (! isMessageThread())
    {
        postGestureToMessageThread (true);
        return;
    }

    // Gestures nest, and listeners hear the outermost pair: begin, begin, end, end makes one begin
    // and one end. The depth is a plain int, touched on the message thread alone.
    if (gestureDepth++ == 0)
        listeners.call ([this] (Listener& l) { l.parameterChangeGestureBegin (*this); });
}

void AutomatableParameter::parameterChangeGestureEnd()
{
    if (! isMessageThread())
    {
        postGestureToMessageThread (false);
        return;
    }

    // An end without a begin is ignored, so the depth cannot drop below zero.
    if (gestureDepth == 0)
        return;

    if (--gestureDepth == 0)
        listeners.call ([this] (Listener& l) { l.parameterChangeGestureEnd (*this); });
}

void AutomatableParameter::postGestureToMessageThread (bool begins)
{
    // Any thread, the audio thread too: the call holds a reference until it runs.
    auto* p = getPlugin();

    if (p == nullptr)
        return;

    MessageThreadCalls::Call call;
    call.run = [] (void* target, std::int64_t starts)
    {
        auto* param = static_cast<AutomatableParameter*> (target);

        if (starts != 0)
            param->parameterChangeGestureBegin();
        else
            param->parameterChangeGestureEnd();

        // Comes last, since giving up the reference may delete the parameter.
        param->decReferenceCount();
    };
    call.drop = [] (void* target, std::int64_t) { static_cast<AutomatableParameter*> (target)->decReferenceCount(); };
    call.target = this;
    call.value = begins ? 1 : 0;
    call.owner = static_cast<const PluginHost*> (&p->host);

    // Taken before posting, because the call may run and release its reference before post
    // returns.
    incReferenceCount();

    if (! p->host.getMessageThreadCalls().post (call))
        decReferenceCountWithoutDeleting();   // full: the gesture is lost, the caller still holds us
}

//==============================================================================
void AutomatableParameter::attachToCurrentValue (juce::CachedValue<float>& cv)
{
    // The old tree must lose its listener before attachedTree is replaced. The new value is then
    // loaded without telling listeners. The CachedValue is kept by pointer, so it has to stay
    // alive until the parameter is detached.
    detachFromCurrentValue();
    attachedValue = &cv;
    attachedTree = cv.getValueTree();
    defaultValue = cv.getDefault();
    auto v = limitToRange (cv.get());
    currentValue = v;
    unmodulatedValue = v;
    lastNotifiedValue = v;
    attachedTree.addListener (this);
}

void AutomatableParameter::detachFromCurrentValue()
{
    if (attachedValue == nullptr)
        return;

    // JUCE registers listeners on the ValueTree object itself, so this has to happen while
    // attachedTree still refers to the old state.
    attachedTree.removeListener (this);
    attachedTree = {};
    attachedValue = nullptr;
}

void AutomatableParameter::updateFromAttachedValue()
{
    if (attachedValue == nullptr)
        return;

    // Read from the tree itself; a missing property means the default. Passing false for
    // writeState keeps a value that came from the state from being written back to it.
    auto v = attachedTree.hasProperty (attachedValue->getPropertyID())
                 ? (float) attachedTree.getProperty (attachedValue->getPropertyID())
                 : attachedValue->getDefault();
    storeAndNotify (limitToRange (v), juce::sendNotification, false);
}

void AutomatableParameter::writeAttachedValue (float v)
{
    if (attachedValue == nullptr)
        return;

    // Written only when it differs, so a restore or a repeated set makes no undo step.
    auto& id = attachedValue->getPropertyID();

    if (attachedTree.hasProperty (id) && (float) attachedTree.getProperty (id) == v)
        return;

    // setProperty calls valueTreePropertyChanged before it returns, and the flag makes that call
    // ignore our own write. Otherwise it would store v again, over a newer value another thread
    // may have set meanwhile.
    const juce::ScopedValueSetter<bool> svs (writingAttachedValue, true);
    auto* p = getPlugin();
    attachedTree.setProperty (id, v, p != nullptr ? p->getUndoManager() : nullptr);
}

void AutomatableParameter::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& prop)
{
    // The state moved under us (undo, a paste): follow it.
    if (writingAttachedValue || attachedValue == nullptr || tree != attachedTree || prop != attachedValue->getPropertyID())
        return;

    auto v = tree.hasProperty (prop) ? (float) tree.getProperty (prop) : attachedValue->getDefault();
    storeAndNotify (limitToRange (v), juce::sendNotification, false);
}

//==============================================================================
void AutomatableParameter::addListener (Listener* l)       { listeners.add (l); }
void AutomatableParameter::removeListener (Listener* l)    { listeners.remove (l); }

void AutomatableParameter::curveChanged()
{
    listeners.call ([this] (Listener& l) { l.curveHasChanged (*this); });
}

//==============================================================================
ParameterChangeDispatcher::ParameterChangeDispatcher()
{
    startTimer (10);
}

ParameterChangeDispatcher::~ParameterChangeDispatcher()
{
    stopTimer();
}

void ParameterChangeDispatcher::post (AutomatableParameter& p)
{
    // The plain load keeps the common case cheap; the exchange then lets one of several competing
    // threads do the push, so nextQueued has a single writer.
    if (p.queued.load() || p.queued.exchange (true))
        return;   // already waiting: it will deliver its latest value

    auto* old = head.load();

    do
    {
        // Set again on each attempt, as a failed compare-exchange loads the current head into old.
        p.nextQueued = old;
    }
    while (! head.compare_exchange_weak (old, &p));
}

void ParameterChangeDispatcher::dispatchPending()
{
    // Takes the whole stack in one step; anything posted from here on starts a new one for a later
    // pass.
    auto* list = head.exchange (nullptr);

    // The stack is newest first; deliver in the order the changes came.
    AutomatableParameter* reversed = nullptr;

    // Posts of A, B, C leave the stack as C, B, A; relinking turns it back into A, B, C.
    while (list != nullptr)
    {
        auto* next = list->nextQueued;
        list->nextQueued = reversed;
        reversed = list;
        list = next;
    }

    // Holds the parameters delivered so far until the loop is done, so a listener that drops the
    // last reference does not delete one in the middle of its own delivery.
    juce::ReferenceCountedArray<AutomatableParameter> keepAlive;

    while (reversed != nullptr)
    {
        auto* p = reversed;
        reversed = p->nextQueued;   // read before clearing the flag: a new post may relink it
        keepAlive.add (p);
        // Cleared before delivering, so that a change arriving during the delivery can queue the
        // parameter again.
        p->queued = false;
        p->deliverPendingChange();
    }
}

void ParameterChangeDispatcher::forget (AutomatableParameter& gone)
{
    // Take the whole stack and put back everything but the parameter that goes.
    auto* list = head.exchange (nullptr);

    while (list != nullptr)
    {
        // Read first, because post overwrites nextQueued.
        auto* next = list->nextQueued;

        if (list != &gone)
        {
            // post turns away a parameter marked as queued, so the mark has to go before it can be
            // put back.
            list->queued = false;
            post (*list);
        }

        list = next;
    }

    gone.queued = false;
}

} // namespace engine
