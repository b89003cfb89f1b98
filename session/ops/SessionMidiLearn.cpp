// Controller input, MIDI learn, driving linked parameters and the feedback to
// motorised faders.

#include "session/ops/SessionMidiLearn.h"
#include "session/Session.h"
#include "session/ops/SessionAutomation.h"
#include "session/ops/SessionParameterTargets.h"
#include "session/SessionWriteAccess.h"
#include "session/ops/SessionVcas.h"

#include "engine/devices/DeviceManager.h"
#include "engine/hosting/AutomatableParameter.h"
#include "engine/model/Engine.h"

#include <cmath>
#include <set>

namespace
{
    // Bank select, data entry, the (N)RPN controllers and channel mode
    // messages belong to other protocols; a knob never sends them.
    bool neverLearned (int controller)
    {
        // Asked only while learning. A link that already names one of these controllers is still
        // driven by handleControllerMessage.
        return controller == 0 || controller == 6 || controller == 32 || controller == 38
            || (controller >= 96 && controller <= 101) || controller >= 120;
    }

    // What an endless encoder sends: small steps up (1..15) or down (65..79 and 113..127).
    bool isRelativeValue (int v)
    {
        return (v >= 1 && v <= 15) || (v >= 65 && v <= 79) || (v >= 113 && v <= 127);
    }

    // Both ways of coding a step down end at the same numbers: 65 and 127 give -1, 79 and 113 give
    // -15. The value must have passed isRelativeValue, as anything else falls through to the last
    // line, where 0 would give -128.
    int relativeStep (int v)
    {
        if (v >= 1 && v <= 15)   return v;
        if (v >= 65 && v <= 79)  return 64 - v;
        return v - 128;
    }
}

//==============================================================================
SessionMidiLearn::ControllerInput::ControllerInput (SessionMidiLearn& o) : owner (o)
{
    // receive never queues more than this number, and deliverPending only swaps the two vectors
    // and clears one. Their storage therefore never has to grow on a MIDI thread.
    queue.reserve ((size_t) maxQueuedMessages);
    taken.reserve ((size_t) maxQueuedMessages);
    startTimer (30);
}

SessionMidiLearn::ControllerInput::~ControllerInput()
{
    // The order matters: listeners are removed before their forwarders are destroyed, and the
    // pending update is cancelled last, because a MIDI thread can trigger a new one until the last
    // listener is gone.
    stopTimer();
    // Removing a listener takes the device's listener lock, so no MIDI thread
    // is inside a forwarder once this returns.
    for (auto& a : attached)
        a.device->removeListener (a.forwarder.get());
    attached.clear();
    cancelPendingUpdate();
}

bool SessionMidiLearn::ControllerInput::isAttached (const engine::MidiInputDevice& device) const
{
    return std::any_of (attached.begin(), attached.end(), [&device] (const Attached& a) { return a.device.get() == &device; });
}

void SessionMidiLearn::ControllerInput::attach (const std::shared_ptr<engine::MidiInputDevice>& device)
{
    if (device == nullptr || isAttached (*device))
        return;
    // The forwarder lives on the heap, so the pointer the device holds stays valid when this
    // vector grows. Holding the device by shared pointer keeps it alive for the removeListener
    // call in the destructor.
    attached.push_back ({ device, std::make_unique<Forwarder> (*this, device->getName()) });
    device->addListener (attached.back().forwarder.get());
}

void SessionMidiLearn::ControllerInput::receive (const juce::MidiMessage& m, const juce::String& deviceName) noexcept
{
    // Runs before the filter below, so that notes and pressure count as activity although only
    // controllers and pitch bend are queued.
    owner.noteMidiInputActivity (m);

    if (! (m.isController() || m.isPitchWheel()))
        return;

    bool queued = false;
    {
        const juce::SpinLock::ScopedLockType sl (queueLock);
        // When the queue is full the new message is dropped and the older ones stay.
        if (queue.size() < (size_t) maxQueuedMessages)
        {
            queue.emplace_back (m, deviceName);
            queued = true;
        }
    }
    // Triggered after the spin lock is released, so that posting the update does not lengthen the
    // time another thread spins on it.
    if (queued)
        triggerAsyncUpdate();
}

void SessionMidiLearn::ControllerInput::deliverPending()
{
    {
        // The lock covers only the swap. Handling the messages can change parameters and the
        // model, and a MIDI thread must not spin for that long.
        const juce::SpinLock::ScopedLockType sl (queueLock);
        std::swap (queue, taken);
    }
    for (const auto& [message, device] : taken)
        owner.handleControllerMessage (message, device);
    taken.clear();
}

//==============================================================================
SessionMidiLearn::SessionMidiLearn (Session& s, SessionAutomation& automation,
                                    SessionParameterTargets& targets)
    : session (s), automationPart (automation), targetsPart (targets) {}

SessionMidiLearn::~SessionMidiLearn() = default;

void SessionMidiLearn::attachControllerInput()
{
    // Can be called repeatedly: the input is made once and attach skips devices it already has, so
    // a later call only picks up inputs that have appeared since.
    if (input == nullptr)
        input = std::make_unique<ControllerInput> (*this);

    auto& devices = session.engine.getDeviceManager();
    for (int i = 0; i < devices.getNumMidiInDevices(); ++i)
    {
        auto device = devices.getMidiInDevice (i);
        // The device for all inputs repeats what the others deliver. Listening to it as well would
        // handle each message twice, and an endless encoder would move two steps for one.
        if (device == nullptr || device.get() == devices.getAllMidiInsDevice())
            continue;
        if (dynamic_cast<engine::PhysicalMidiInputDevice*> (device.get()) != nullptr
             || dynamic_cast<engine::VirtualMidiInputDevice*> (device.get()) != nullptr)
            input->attach (device);
    }
}

void SessionMidiLearn::deliverPendingMessages()
{
    // Handles what is queued at once instead of waiting for the asynchronous update. Before the
    // first attachControllerInput there is nothing to deliver.
    if (input != nullptr)
        input->deliverPending();
}

void SessionMidiLearn::noteMidiInputActivity (const juce::MidiMessage& m) noexcept
{
    // Below zero means that the message leaves the shown level and its time alone, as a note-off
    // does.
    float level = -1.0f;
    // JUCE counts a note-on with velocity 0 as a note-off, so such a message reaches the branch
    // that releases the key. There is one flag per note number, shared by all channels and inputs.
    if (m.isNoteOn())
    {
        heldNotes[(size_t) m.getNoteNumber()].store (true);
        level = (float) m.getVelocity() / 127.0f;
    }
    else if (m.isNoteOff())
    {
        heldNotes[(size_t) m.getNoteNumber()].store (false);
    }
    else if (m.isAllNotesOff() || m.isAllSoundOff())
    {
        for (auto& held : heldNotes)
            held.store (false);
    }
    else if (m.isController())
    {
        // The floor makes a controller that arrives at 0 visible as well.
        level = std::max ((float) m.getControllerValue() / 127.0f, 0.25f);
    }
    else if (m.isPitchWheel() || m.isChannelPressure() || m.isAftertouch() || m.isProgramChange())
    {
        level = 0.5f;
    }

    if (level >= 0.0f)
    {
        // A note of velocity 1 is about 0.008 and would hardly show, so it is raised to 0.15. The
        // level is stored before the time, and the reader loads them the other way round: whoever
        // sees the new time also sees a level at least as new.
        activityLevel.store (std::max (level, 0.15f));
        activityTime.store (juce::Time::getMillisecondCounterHiRes());
    }
}

float SessionMidiLearn::fadedActivityLevel (bool anyHeld, float level, double elapsedMs) noexcept
{
    if (anyHeld)
        return level;
    // The level falls to about 37 % after 250 ms. At 1500 ms only about 0.25 % is left, so the cut
    // to zero there is no visible jump.
    return elapsedMs > 1500.0 ? 0.0f : level * (float) std::exp (-elapsedMs / 250.0);
}

float SessionMidiLearn::getShownActivityLevel() const noexcept
{
    const auto lastTime = activityTime.load();
    // Zero means that no message has set a level yet.
    if (lastTime <= 0.0)
        return 0.0f;
    const bool anyHeld = std::any_of (heldNotes.begin(), heldNotes.end(), [] (const std::atomic<bool>& h) { return h.load(); });
    return fadedActivityLevel (anyHeld, activityLevel.load(), juce::Time::getMillisecondCounterHiRes() - lastTime);
}

std::bitset<128> SessionMidiLearn::getKeysHeldOnInputs() const
{
    // The keyboard states are written on the MIDI threads and read here without
    // a lock (each key's channels are one atomic word). An input switched off
    // hears no more note-offs: what it held then is not held now. "All MIDI
    // Ins" only repeats the others, and would keep what an input held as it
    // was switched off.
    std::bitset<128> held;
    auto& devices = session.engine.getDeviceManager();
    const auto* allIns = devices.getAllMidiInsDevice();
    for (int i = 0; i < devices.getNumMidiInDevices(); ++i)
        if (auto device = devices.getMidiInDevice (i); device != nullptr && device.get() != allIns && device->isEnabled())
            for (int note = 0; note < 128; ++note)
                if (device->keyboardState.isNoteOnForChannels (0xffff, note))
                    held.set ((size_t) note);
    return held;
}

//==============================================================================
void SessionMidiLearn::handleControllerMessage (const juce::MidiMessage& m, const juce::String& deviceName)
{
    if (! (m.isController() || m.isPitchWheel()))
        return;

    const auto now = clock();
    const auto channel = m.getChannel();

    // While learning, messages are only collected and no link is driven, so moving a control that
    // is already linked does not change its parameter.
    if (isLearning())
    {
        if (m.isController() && neverLearned (m.getControllerNumber()))
            return;

        const auto kind = m.isPitchWheel() ? 2 : 0;
        const auto number = m.isPitchWheel() ? 0 : m.getControllerNumber();
        // The first usable message decides which control is learned. Until the state is cleared,
        // messages of another kind, channel or number are ignored, so brushing a second control
        // does no harm.
        if (learnedKind == -1)
        {
            learnedKind = kind;
            learnedChannel = channel;
            learnedNumber = number;
            learnedDevice = deviceName;
            learnStart = now;
        }
        if (kind != learnedKind || channel != learnedChannel || number != learnedNumber)
            return;
        if (m.isController())
            capturedValues.push_back (m.getControllerValue());
        return;
    }

    auto& links = session.editModel().controllerLinks;
    // There is no early exit, so one message can drive several links. The device's name is not
    // compared: a link answers to its channel and number from any attached input.
    for (auto& link : links)
    {
        if (link.channel != channel)
            continue;
        const bool matches = link.type == pitchBendFader ? m.isPitchWheel()
                                                         : m.isController() && m.getControllerNumber() == link.number;
        if (! matches)
            continue;

        // A link whose target cannot be found at the moment is passed over but stays in the list.
        auto* parameter = targetsPart.resolveParameterTarget (link.target);
        if (parameter == nullptr)
            continue;

        double value = 0.0;
        if (link.type == pitchBendFader)
        {
            value = m.getPitchWheelValue() / 16383.0;
        }
        else
        {
            const auto v = m.getControllerValue();
            // The correction takes effect for this very message: an "endless" link that receives
            // 40 becomes absolute and sets 40 / 127, about 0.31. Nothing here turns it back into
            // an endless one; that takes a new learn.
            if (link.type == endless && ! isRelativeValue (v))
            {
                // A value no encoder sends: the control turned out to be a plain knob.
                link.type = absolute;
                session.applyChange (Session::UndoRule::noStep, {}, Session::Message::none);
            }

            // Each step is a hundredth of the range, added to the parameter's present position:
            // from 0.50 a value of 3 leads to 0.53 and 127 to 0.49. Other controls set the
            // position outright.
            if (link.type == endless)
                value = juce::jlimit (0.0, 1.0, (double) parameter->getCurrentNormalisedValue() + relativeStep (v) / 100.0);
            else
                value = v / 127.0;
        }

        parameter->setNormalisedParameter ((float) value, juce::sendNotification);
        // sendControllerFeedback reads this time to keep a motorised fader still while it is being
        // moved by hand.
        lastInputTime[link.target] = now;
        session.applyChange (Session::UndoRule::noStep, {}, Session::Message::none);
    }
}

//==============================================================================
void SessionMidiLearn::clearLearnState()
{
    learnedKind = -1;
    learnedChannel = 0;
    learnedNumber = 0;
    learnedDevice = {};
    capturedValues.clear();
    learnStart = 0.0;
}

bool SessionMidiLearn::startControllerLearn (const juce::String& target)
{
    // A refused target returns before any state is touched, so a learn already running goes on
    // undisturbed.
    if (SessionParameterTargets::isItemTarget (target) || targetsPart.resolveParameterTarget (target) == nullptr)
        return false;

    attachControllerInput();
    // requestedTarget keeps what was asked for, while learnTarget is what will be linked and may
    // be switched to the omni form and back.
    learnTarget = requestedTarget = target;
    clearLearnState();
    return true;
}

void SessionMidiLearn::setControllerLearnOmni (bool omni)
{
    if (! isLearning())
        return;
    // Always derived from requestedTarget, so switching omni off restores the exact target. A
    // target without an omni form keeps its own.
    const auto omniTarget = targetsPart.toOmniTarget (requestedTarget);
    learnTarget = omni && omniTarget.isNotEmpty() ? omniTarget : requestedTarget;
}

void SessionMidiLearn::cancelControllerLearn()
{
    learnTarget = requestedTarget = {};
    clearLearnState();
}

juce::String SessionMidiLearn::getControllerLearnText() const
{
    if (learnedKind == -1)
        return {};
    if (learnedKind == 2)
        return "Fader (pitch bend) ch " + juce::String (learnedChannel);
    return "CC " + juce::String (learnedNumber) + " ch " + juce::String (learnedChannel);
}

bool SessionMidiLearn::completeControllerLearn()
{
    // False means not finished yet, and the learn stays as it was, so the call can be repeated
    // until it succeeds.
    if (! isLearning() || learnedKind == -1)
        return false;

    SessionRecords::ControllerLink link;
    link.target = learnTarget;
    link.channel = learnedChannel;
    link.number = learnedNumber;
    link.device = learnedDevice;

    if (learnedKind == 2)
    {
        link.type = pitchBendFader;
    }
    else
    {
        // A pitch bend is settled by its first message, but a controller needs several values to
        // tell an encoder from a knob. It waits for four of them, or until learnSettleMs after the
        // first.
        const auto n = (int) capturedValues.size();
        if (n < 4 && clock() - learnStart < learnSettleMs)
            return false;

        // An encoder sends small steps, mostly the same one over and over; a
        // knob sends a run of different values.
        const bool allRelative = std::all_of (capturedValues.begin(), capturedValues.end(), isRelativeValue);
        const auto distinct = std::set<int> (capturedValues.begin(), capturedValues.end()).size();
        int repeats = 0;
        for (int i = 1; i < n; ++i)
            repeats += capturedValues[(size_t) i] == capturedValues[(size_t) i - 1] ? 1 : 0;

        // 1, 1, 1, 2 has two distinct values and is endless; 10, 11, 12, 13 lies in the relative
        // range too but never repeats and is absolute. 1, 1, 2, 3, 3 has three distinct values,
        // yet two repeats in four pairs are enough for endless. Fewer than three values always
        // give absolute.
        link.type = n >= 3 && allRelative && (distinct <= 2 || 2 * repeats >= n - 1) ? endless : absolute;
    }

    session.applyEdit ({}, [&] (SessionModel& model)
    {
        // The old link goes first, so the target ends up with one. When the target has none of its
        // own but its omni form has, that omni link is the one replaced.
        removeControllerLink (link.target);

        auto& links = model.controllerLinks;
        // An omni link covers the single targets that map to it, so their own links are dropped.
        if (link.target.startsWith ("omni:"))
            links.erase (std::remove_if (links.begin(), links.end(), [this, &link] (const SessionRecords::ControllerLink& l)
                                         { return targetsPart.toOmniTarget (l.target) == link.target; }),
                         links.end());

        links.push_back (link);
        automationPart.updateControllerTable();

        // Comes last because it clears the learn state; the link holds its own copies of what it
        // needs.
        cancelControllerLearn();
    });
    return true;
}

//==============================================================================
void SessionMidiLearn::removeControllerLink (const juce::String& target)
{
    auto& links = session.editModel().controllerLinks;
    const auto omni = targetsPart.toOmniTarget (target);
    auto hasTarget = [&links] (const juce::String& t)
    {
        return std::any_of (links.begin(), links.end(), [&t] (const SessionRecords::ControllerLink& l) { return l.target == t; });
    };

    // The target's own link is preferred, and the omni link goes only when there is none. If both
    // exist, the omni link therefore remains and still covers the target.
    const auto toRemove = hasTarget (target) ? target : omni;
    if (toRemove.isNotEmpty())
        links.erase (std::remove_if (links.begin(), links.end(), [&toRemove] (const SessionRecords::ControllerLink& l)
                                     { return l.target == toRemove; }),
                     links.end());

    // Forgetting the last value sent lets a new link on this target send its position even if the
    // parameter has not moved.
    lastFeedbackValue.erase (target);
    automationPart.updateControllerTable();
    session.applyChange (Session::UndoRule::noStep, {}, Session::Message::none);
}

void SessionMidiLearn::renumberVcaTargets (int deletedVca)
{
    // Links of the deleted VCA would otherwise drive the VCA that takes its
    // number; they go, and the later VCAs' links follow their VCA down.
    auto& links = session.editModel().controllerLinks;
    for (auto it = links.begin(); it != links.end();)
    {
        bool namesDeleted = false;
        auto renamed = SessionVcas::renumberVcaTarget (it->target, deletedVca, namesDeleted);
        if (namesDeleted)
        {
            // erase returns the following link, so this branch must not advance the iterator
            // again.
            it = links.erase (it);
            continue;
        }
        it->target = renamed;
        ++it;
    }

    // Both targets are worked out before either is changed. If one of them names the deleted VCA
    // the learn has lost its target and is cancelled.
    bool learnDeleted = false, requestDeleted = false;
    const auto learnRenamed = SessionVcas::renumberVcaTarget (learnTarget, deletedVca, learnDeleted);
    const auto requestRenamed = SessionVcas::renumberVcaTarget (requestedTarget, deletedVca, requestDeleted);
    if (learnDeleted || requestDeleted)
    {
        cancelControllerLearn();
    }
    else
    {
        learnTarget = learnRenamed;
        requestedTarget = requestRenamed;
    }

    // What input and feedback remember by target text is of VCAs that changed their numbers.
    for (auto i = lastInputTime.begin(); i != lastInputTime.end();)
        i = i->first.startsWith ("vca:") ? lastInputTime.erase (i) : std::next (i);
    // Without a remembered value the next feedback round sends the position again, which a fader
    // needs once its VCA has a new number.
    for (auto i = lastFeedbackValue.begin(); i != lastFeedbackValue.end();)
        i = i->first.startsWith ("vca:") ? lastFeedbackValue.erase (i) : std::next (i);

    automationPart.updateControllerTable();
}

juce::String SessionMidiLearn::getControllerLinkText (const juce::String& target) const
{
    for (const auto& link : session.editModel().controllerLinks)
    {
        if (link.target != target)
            continue;
        if (link.type == pitchBendFader)
            return "fader ch " + juce::String (link.channel);
        return "CC " + juce::String (link.number) + " ch " + juce::String (link.channel)
             + (link.type == endless ? " (endless)" : "");
    }

    // Only asked when the target has no link of its own, giving for example "CC 74 ch 1 (endless),
    // omni".
    const auto omni = targetsPart.toOmniTarget (target);
    if (omni.isNotEmpty())
        if (const auto text = getControllerLinkText (omni); text.isNotEmpty())
            return text + ", omni";
    return {};
}

//==============================================================================
void SessionMidiLearn::feedbackDueFor (const juce::String& target)
{
    // A time of zero counts as long ago, so the hold-off no longer blocks this target once the
    // clock itself is past feedbackHoldOffMs. An unchanged value is still not sent again.
    lastInputTime[target] = 0.0;
}

void SessionMidiLearn::sendControllerFeedback()
{
    const auto now = clock();
    auto& devices = session.engine.getDeviceManager();

    for (const auto& link : session.editModel().controllerLinks)
    {
        if (link.type != pitchBendFader)
            continue;

        auto* parameter = targetsPart.resolveParameterTarget (link.target);
        if (parameter == nullptr)
            continue;

        // The fader is in the user's hand.
        if (auto t = lastInputTime.find (link.target); t != lastInputTime.end() && now - t->second < feedbackHoldOffMs)
            continue;

        // Compared as the 14-bit number that is sent, so changes smaller than one step of the
        // fader cause no message. A position of 0.5 gives 8192.
        const auto value = (int) std::nearbyint (parameter->getCurrentNormalisedValue() * 16383.0);
        if (auto last = lastFeedbackValue.find (link.target); last != lastFeedbackValue.end() && last->second == value)
            continue;
        lastFeedbackValue[link.target] = value;

        // Only the output of the learned input's own name is the fader's; other
        // devices of the same make (or any "USB ..." port) would take the pitch
        // bend as playing.
        if (link.device.isEmpty())
            continue;
        // JUCE expects a channel from 1 to 16 here, so the stored one is limited before it is
        // used.
        const auto message = juce::MidiMessage::pitchWheel (juce::jlimit (1, 16, link.channel), value);
        for (int i = 0; i < devices.getNumMidiOutDevices(); ++i)
            if (auto* out = devices.getMidiOutDevice (i); out != nullptr && out->isEnabled() && out->getName() == link.device)
                out->sendMessageNow (message);
    }
}
