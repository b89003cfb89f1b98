#pragma once

#include "session/Session.h"

#include "engine/hosting/AutomatableParameter.h"

#include <map>
#include <set>

/** Parameter moves (faders, pans, plug-in knobs) become undo steps of their
    own, without a snapshot of the model: a PARAMS entry that holds, per
    parameter, the value before and after.

    A change gesture (a drag) is one step; changes without a gesture that
    follow each other quickly are one step too, committed once 600 ms pass with
    no change and no mouse button held. Right after an edit took a snapshot,
    the parameter changes that edit makes land in that snapshot instead, so
    that undoing the edit puts them back with it.

    The engine hands parameter changes made on other threads (a hosted plug-in
    reporting from its own thread) to the message thread before listeners hear
    of them; a callback that still arrives elsewhere is passed over to the
    message thread here, so all state below is touched there only. */
class Session::ParamUndo : private engine::AutomatableParameter::Listener,
                           private juce::Timer
{
public:
    explicit ParamUndo (Session&);
    ~ParamUndo() override;

    /** Commits the pending changes as one PARAMS entry (nothing when they all
        returned to where they started). */
    void flush();
    /** Until the message loop runs again, changes go into the newest snapshot. */
    void absorbFor();
    /** Listens to every automatable parameter of the Edit. */
    void attachListeners();
    /** Changes whenever plug-ins, their parameter counts or tracks come or go. */
    juce::int64 computeParamSetHash() const;

    juce::int64 getParamSetHash() const noexcept { return paramSetHash; }
    bool hasPending() const noexcept            { return ! pending.empty(); }
    void dropPending()                          { pending.clear(); }
    engine::AutomatableParameter* findParameter (const juce::String& key);
    void setLastValue (engine::AutomatableParameter&, float);

    /** One timer tick at the given millisecond counter (the timer passes now). */
    void tick (juce::uint32 nowMs);

    /** Whether a mouse button is held or a drag is going on; replaceable so
        that tests need no display. */
    std::function<bool()> isMouseHeld;

    static juce::String keyOf (const engine::AutomatableParameter&);

    static constexpr float minimumChange = 0.00001f;
    static constexpr juce::uint32 quietTimeMs = 600;

private:
    struct Change
    {
        float oldValue = 0.0f, newValue = 0.0f;
    };

    struct Watched
    {
        // Held so that no other parameter can take its address while it is in the map.
        engine::AutomatableParameter::Ptr parameter;
        float lastValue = 0.0f;
    };

    Session& session;
    std::map<engine::AutomatableParameter*, Watched> lastValues;
    std::map<juce::String, engine::AutomatableParameter*> paramsByKey;
    std::set<engine::AutomatableParameter*> openGestures;
    std::map<juce::String, Change> pending;
    juce::uint32 lastChangeMs = 0;
    juce::int64 paramSetHash = 0;
    bool absorbing = false;

    void parameterChanged (engine::AutomatableParameter&, float newValue) override;
    void parameterChangeGestureBegin (engine::AutomatableParameter&) override;
    void parameterChangeGestureEnd (engine::AutomatableParameter&) override;
    void timerCallback() override               { tick (juce::Time::getMillisecondCounter()); }

    /** Runs f on the message thread: now when called there, else posted. */
    bool handOverToMessageThread (std::function<void (ParamUndo&)> f);

    JUCE_DECLARE_WEAK_REFERENCEABLE (ParamUndo)
    JUCE_DECLARE_NON_COPYABLE (ParamUndo)
};
