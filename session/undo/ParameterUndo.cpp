// Parameter moves as undo steps of their own (see ParameterUndo.h).

#include "session/undo/ParameterUndo.h"

#include "session/FaderRecords.h"

#include "engine/hosting/Plugin.h"
#include "engine/model/Track.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/model/Edit.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    // Asks for the message manager without creating one; if there is none, the answer is no.
    bool onMessageThread()
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm != nullptr && mm->isThisTheMessageThread();
    }

    bool mouseHeldNow()
    {
        if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
            return true;
        // Without a window nobody can be dragging (and no desktop need be made).
        return juce::TopLevelWindow::getNumTopLevelWindows() > 0
            && juce::Desktop::getInstance().getMainMouseSource().isDragging();
    }
}

//==============================================================================
Session::ParamUndo::ParamUndo (Session& s)
    : isMouseHeld (mouseHeldNow), session (s)
{
    // Listening starts before the timer, so the first tick already has a parameter set hash to
    // compare with. Without an Edit nothing is attached, and ticks do nothing.
    attachListeners();
    startTimer (250);
}

Session::ParamUndo::~ParamUndo()
{
    stopTimer();
    // The counted references in lastValues keep each parameter alive up to here, even when its
    // plug-in has gone, so removing the listener is valid.
    for (auto& [p, watched] : lastValues)
        p->removeListener (this);
    // Callbacks still waiting in the message queue hold weak references; from here on they find
    // null and do nothing.
    masterReference.clear();
}

// Pending changes and undo entries name a parameter by this text instead of by pointer, so a step
// can find it again after its object was made anew. Changing the format would orphan the keys in
// existing entries.
juce::String Session::ParamUndo::keyOf (const engine::AutomatableParameter& p)
{
    return p.getOwnerID().toString() + "/" + p.paramID;
}

juce::int64 Session::ParamUndo::computeParamSetHash() const
{
    if (session.edit == nullptr)
        return 0;

    juce::uint64 h = 0;
    // The factor 31 makes the order of plug-ins count, and overflow simply wraps. Raw IDs 5 and 7
    // with 3 and 2 parameters give 8, then 31 * 8 + 9 = 257; four tracks make it 261.
    for (auto* plugin : engine::getAllPlugins (*session.edit, true))
        h = 31u * h + (juce::uint64) plugin->itemID.getRawID() + (juce::uint64) plugin->getNumAutomatableParameters();
    return (juce::int64) (h + (juce::uint64) session.edit->getAllTracks().size());
}

// Safe to call repeatedly: it reconciles the watched set with the Edit, adding and removing
// listeners only for what changed.
void Session::ParamUndo::attachListeners()
{
    if (session.edit == nullptr)
        return;

    paramSetHash = computeParamSetHash();
    // These raw pointers stay valid because lastValues, refilled in the same call, holds a counted
    // reference to each of them.
    paramsByKey.clear();

    std::map<engine::AutomatableParameter*, Watched> values;
    for (auto* p : session.edit->getAllAutomatableParams (true))
    {
        if (auto known = lastValues.find (p); known != lastValues.end())
        {
            // A parameter already watched keeps its last value, so a move under way is still
            // measured from where it was, and the listener is not added twice. Erasing it leaves
            // only the departed ones in lastValues.
            values[p] = std::move (known->second);
            lastValues.erase (known);
        }
        else
        {
            p->addListener (this);
            values[p] = { p, p->getCurrentValue() };
        }
        paramsByKey[keyOf (*p)] = p;
    }

    // What is left belongs to plug-ins that went.
    for (auto& [p, watched] : lastValues)
        p->removeListener (this);
    lastValues = std::move (values);
    // An open gesture of a departed parameter would never end, and tick commits nothing while any
    // gesture is open.
    for (auto i = openGestures.begin(); i != openGestures.end();)
        i = lastValues.count (*i) == 0 ? openGestures.erase (i) : std::next (i);
}

engine::AutomatableParameter* Session::ParamUndo::findParameter (const juce::String& key)
{
    // A miss may only mean that plug-ins changed since the last attach, so the map is rebuilt and
    // searched once more. Null means the Edit has no such parameter.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (auto found = paramsByKey.find (key); found != paramsByKey.end())
            return found->second;
        attachListeners();
    }
    return nullptr;
}

void Session::ParamUndo::setLastValue (engine::AutomatableParameter& p, float v)
{
    if (auto found = lastValues.find (&p); found != lastValues.end())
        found->second.lastValue = v;
}

// A true result means f was posted and the caller must return at once. The listener callbacks post
// a call to themselves, which then finds itself on the message thread and gets false; they capture
// a counted pointer so that the parameter outlives the wait.
bool Session::ParamUndo::handOverToMessageThread (std::function<void (ParamUndo&)> f)
{
    if (onMessageThread())
        return false;

    juce::MessageManager::callAsync ([weak = juce::WeakReference<ParamUndo> (this), f = std::move (f)]
    {
        if (auto* self = weak.get())
            f (*self);
    });
    return true;
}

//==============================================================================
void Session::ParamUndo::parameterChanged (engine::AutomatableParameter& p, float v)
{
    if (handOverToMessageThread ([ptr = engine::AutomatableParameter::Ptr (&p), v] (ParamUndo& self)
                                 { self.parameterChanged (*ptr, v); }))
        return;

    // A fader moved on its plug-in (a controller, the remote) is taken into the
    // model's records, which hold the faders; automation playing moves only the
    // current value and leaves them alone.
    const bool isFader = dynamic_cast<engine::VolumeAndPanPlugin*> (p.getPlugin()) != nullptr;

    // A parameter not attached yet has no earlier value to undo to, so its change makes no step.
    auto known = lastValues.find (&p);
    if (known == lastValues.end())
    {
        if (isFader)
            faderRecordsFollowPlugins (session);
        return;
    }

    // What playback sets (automation, modifiers) moves the current value but not
    // the one the user set, which is what an undo step holds.
    v = p.getUnmodulatedValue();
    const float oldValue = known->second.lastValue;
    // Stored even while undo is suspended; otherwise the next move by the user would be measured
    // from an outdated value.
    known->second.lastValue = v;
    if (isFader && oldValue != v)
        faderRecordsFollowPlugins (session);
    if (session.getUndo().isSuspended() || std::abs (oldValue - v) < minimumChange)
        return;

    const auto key = keyOf (p);
    // With no snapshot to absorb into, the change falls through and becomes a pending step of its
    // own.
    if (auto newest = session.getUndo().getNewestSnapshot(); absorbing && newest.isValid())
    {
        recordParamChange (newest, key, oldValue, v);
        return;
    }

    // Only the new value is replaced, so a drag from 0.2 over 0.5 to 0.8 stays one change from 0.2
    // to 0.8.
    if (auto open = pending.find (key); open != pending.end())
        open->second.newValue = v;
    else
        pending[key] = { oldValue, v };
    lastChangeMs = juce::Time::getMillisecondCounter();
}

void Session::ParamUndo::parameterChangeGestureBegin (engine::AutomatableParameter& p)
{
    if (handOverToMessageThread ([ptr = engine::AutomatableParameter::Ptr (&p)] (ParamUndo& self)
                                 { self.parameterChangeGestureBegin (*ptr); }))
        return;

    if (lastValues.count (&p) != 0 && ! session.getUndo().isSuspended())
        openGestures.insert (&p);
}

void Session::ParamUndo::parameterChangeGestureEnd (engine::AutomatableParameter& p)
{
    if (handOverToMessageThread ([ptr = engine::AutomatableParameter::Ptr (&p)] (ParamUndo& self)
                                 { self.parameterChangeGestureEnd (*ptr); }))
        return;

    // A gesture reported from another thread reaches here through the message
    // queue, perhaps ahead of its last values: take those in first, so that
    // the gesture is committed whole.
    session.engine.getParameterChangeDispatcher().dispatchPending();

    openGestures.erase (&p);
    // When gestures overlap, as with two parameters dragged together, the step waits for the last
    // one to end and holds them all.
    if (openGestures.empty() && ! pending.empty())
        flush();
}

void Session::ParamUndo::tick (juce::uint32 nowMs)
{
    if (session.edit == nullptr)
        return;

    if (computeParamSetHash() != paramSetHash)
        attachListeners();

    // The unsigned difference survives the counter's wrap: a change at 4294967000 and a tick at
    // 500 give 796 ms. As ticks come about every 250 ms, a change at 1000 with ticks at 1500 and
    // 1750 is committed at the second.
    if (! pending.empty() && openGestures.empty()
        && (juce::uint32) (nowMs - lastChangeMs) > quietTimeMs
        && ! (isMouseHeld != nullptr && isMouseHeld()))
        flush();
}

//==============================================================================
void Session::ParamUndo::flush()
{
    if (pending.empty())
        return;

    juce::ValueTree group ("PARAMS");
    juce::StringArray names;
    // The changes are moved out before anything else is called, so a change reported meanwhile
    // starts a new pending set. The clear() is needed because a moved-from map is not guaranteed
    // to be empty.
    const auto changes = std::move (pending);
    pending.clear();

    for (const auto& [key, change] : changes)
    {
        // A knob moved from 0.5 to 0.7 and back leaves nothing to undo.
        if (std::abs (change.oldValue - change.newValue) < minimumChange)
            continue;
        recordParamChange (group, key, change.oldValue, change.newValue);
        // The change is recorded even when its parameter cannot be found; only its name is missing
        // from the label.
        if (auto* p = findParameter (key))
            names.addIfNotAlreadyThere (session.getParameterUndoName (*p));
    }

    if (! names.isEmpty())
    {
        // The map is sorted by key, so the first name is the lowest key's, not the first one
        // moved. Three distinct names read as the first " + 2 more".
        auto label = names[0];
        if (names.size() > 1)
            label << " + " << (names.size() - 1) << " more";
        group.setProperty ("label", label, nullptr);
    }

    if (group.getNumChildren() > 0)
        session.getUndo().pushEntry (group);
}

void Session::ParamUndo::absorbFor()
{
    absorbing = true;
    // The posted message cannot run before the current one returns, so every change the edit makes
    // synchronously still finds the flag set.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<ParamUndo> (this)]
    {
        auto* self = weak.get();
        if (self == nullptr)
            return;
        self->absorbing = false;
        // The edit may have added or removed plug-ins; attaching now means their parameters need
        // not wait for the next tick.
        if (self->session.edit != nullptr && self->computeParamSetHash() != self->paramSetHash)
            self->attachListeners();
    });
}

//==============================================================================
void Session::recordParamChange (juce::ValueTree tree, const juce::String& key, float oldValue, float newValue)
{
    // The tree may be a PARAMS group itself, as from flush, or a snapshot, which gets a PARAMS
    // child on its first change. Either way the caller's tree is changed, since the handle shares
    // its data.
    auto target = tree.hasType ("PARAMS") ? tree : tree.getChildWithName ("PARAMS");
    if (! target.isValid())
    {
        target = juce::ValueTree ("PARAMS");
        tree.appendChild (target, nullptr);
    }

    auto existing = target.getChildWithProperty ("key", key);
    if (existing.isValid() && existing.hasType ("P"))
    {
        // The old value stays as first recorded: 0.3 to 0.6 and then 0.4 leaves old 0.3 and new
        // 0.4.
        existing.setProperty ("new", (double) newValue, nullptr);
        return;
    }
    target.appendChild (juce::ValueTree ("P").setProperty ("key", key, nullptr)
                                             .setProperty ("old", (double) oldValue, nullptr)
                                             .setProperty ("new", (double) newValue, nullptr), nullptr);
}

void Session::createParamUndo()
{
    // The old watcher goes first, taking its listeners and timer with it; assigning alone would
    // build the new one while the old still listened.
    paramUndo.reset();
    paramUndo = std::make_unique<ParamUndo> (*this);
}

void Session::flushParameterUndo()
{
    if (paramUndo == nullptr)
        return;
    paramUndo->flush();
    if (paramUndo->computeParamSetHash() != paramUndo->getParamSetHash())
        paramUndo->attachListeners();
}

void Session::applyParamChanges (const juce::ValueTree& params, bool useNewValues)
{
    if (paramUndo == nullptr || ! params.isValid())
        return;

    // setParameter notifies synchronously, so its callbacks arrive while this is in force and are
    // not recorded as new steps.
    const UndoHistory::ScopedSuspend quiet (getUndo());
    for (const auto& change : params)
    {
        auto* p = paramUndo->findParameter (change.getProperty ("key").toString());
        if (p == nullptr)
            continue;   // its plug-in went; the step stays and does nothing for it
        // Stored as a double, which holds each float exactly, so the cast back restores the very
        // same value.
        const auto value = (float) (double) change.getProperty (useNewValues ? "new" : "old");
        // Set before the parameter, so that parameterChanged sees no difference and skips the
        // fader records, which are then brought up to date once after the loop.
        paramUndo->setLastValue (*p, value);
        p->setParameter (value, juce::sendNotificationSync);
    }
    // The step's faders were set on their plug-ins; the records follow them.
    faderRecordsFollowPlugins (*this);
}

juce::String Session::getParameterUndoName (engine::AutomatableParameter& p) const
{
    auto name = p.getParameterName();
    juce::String where;
    if (auto* plugin = p.getPlugin())
    {
        where = plugin->getName();
        // A mixer track's strip and its fader are named after the track.
        for (int i = 0; i <= (int) inserts.size(); ++i)
        {
            engine::Plugin* fader = nullptr;
            if (i == 0)
                fader = edit != nullptr ? edit->getMasterVolumePlugin() : nullptr;
            else if (auto* track = getMixer().getInsertTrack (i))
                fader = track->getVolumePlugin();
            if (getMixer().getInsertStripPlugin (i) == plugin || (fader != nullptr && fader == plugin))
                where = i == 0 ? juce::String ("Master") : inserts[(size_t) i - 1].name;
        }
    }
    return where.isNotEmpty() ? name + " (" + where + ")" : name;
}
