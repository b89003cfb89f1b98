/*
 * Carries MIDI between the system's ports and the engine. An incoming message passes the enabled
 * check, the velocity mapping and time stamping, then reaches the keyboard state, the level meter,
 * the listeners and lastly the consumers, all on the thread that delivered it. Machine control is
 * the exception, being posted to the message thread as well. The velocity settings are atomics
 * shared by all the inputs, while the listener lock guards one device's two lists.
 */
#include "engine/MidiInputDevice.h"
#include "engine/DeviceManager.h"
#include "engine/MidiMessageArray.h"
#include <cmath>

namespace engine
{

//==============================================================================
namespace
{
    std::atomic<float> velocityExponent { 1.0f };
    std::atomic<int> fixedVelocity { 0 }, lastRaw { 0 }, lastMapped { 0 };
}

// Zero, negative, infinite and NaN exponents become 1, which leaves velocities unchanged.
void MidiVelocityMapping::setExponent (float e) noexcept        { velocityExponent.exchange (std::isfinite (e) && e > 0.0f ? e : 1.0f); }
void MidiVelocityMapping::setFixedVelocity (int v) noexcept     { fixedVelocity.exchange (v <= 0 ? 0 : std::min (v, 127)); }
float MidiVelocityMapping::getExponent() noexcept               { return velocityExponent.load(); }
int MidiVelocityMapping::getFixedVelocity() noexcept            { return fixedVelocity.load(); }
int MidiVelocityMapping::getLastRawVelocity() noexcept          { return lastRaw.load(); }
int MidiVelocityMapping::getLastMappedVelocity() noexcept       { return lastMapped.load(); }

int MidiVelocityMapping::map (int v) noexcept
{
    if (auto fixed = fixedVelocity.load(); fixed > 0)
        return fixed;

    // With exponent 2, velocity 64 gives 127 * (64 / 127)^2 = 32.25, so 32. Velocity 1 gives
    // 0.008, which rounds to 0 and is lifted to 1, because a note-on of velocity 0 means note-off
    // in MIDI.
    auto curved = 127.0 * std::pow (juce::jlimit (1, 127, v) / 127.0, (double) velocityExponent.load());
    return juce::jlimit (1, 127, (int) std::round (curved));     // std::round: halves away from zero
}

juce::MidiMessage MidiVelocityMapping::apply (const juce::MidiMessage& m) noexcept
{
    // Passing false leaves out note-ons of velocity 0, so these note-offs are neither mapped nor
    // recorded.
    if (! m.isNoteOn (false))
        return m;

    auto raw = (int) m.getVelocity();
    auto mapped = map (raw);
    lastRaw.exchange (raw);
    lastMapped.exchange (mapped);

    if (mapped == raw)
        return m;

    juce::MidiMessage changed (m);
    // setVelocity takes 0..1 and scales by 127, so dividing here gives back exactly the mapped
    // value.
    changed.setVelocity ((float) mapped / 127.0f);
    return changed;
}

//==============================================================================
MidiInputDevice::MidiInputDevice (DeviceManager& dm, const juce::String& n, const juce::String& id)
    : InputDevice (dm, Type::midi, n), identifier (id), mpeSourceID (createUniqueMPESourceID())
{
    monitorMode = MonitorMode::on;
}

MidiInputDevice::~MidiInputDevice()
{
    // Waits for a delivery in progress on another thread to leave the lists before they are
    // emptied.
    const juce::ScopedLock sl (listenerLock);
    listeners.clear();
    consumers.clear();
}

void MidiInputDevice::handleIncomingMidiMessage (const juce::MidiMessage& incoming, int sourceID)
{
    // A disabled device drops the message before the mapping, so the last recorded velocities do
    // not change either.
    if (! isEnabled())
        return;

    // The velocity curve comes before anything else hears the note.
    auto m = MidiVelocityMapping::apply (incoming);

    if (m.getTimeStamp() <= 0.0)
        m.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);

    if (m.isMidiMachineControlMessage() && acceptsMachineControl())
    {
        // The transport belongs to the message thread.
        std::weak_ptr<InputDevice> weakThis (weak_from_this());
        // The command is captured by value and the device weakly: by the time the message thread
        // runs this, the device may be gone, and the command is then dropped.
        auto command = m.getMidiMachineControlCommand();
        juce::MessageManager::callAsync ([weakThis, command]
        {
            if (auto self = weakThis.lock())
                self->deviceManager.handleMachineControl (command);
        });
    }

    keyboardState.processNextMidiEvent (m);

    if (m.isNoteOn())
        levelMeasurer.processMidi ([&] { juce::MidiBuffer b; b.addEvent (m, 0); return b; }());

    // Held through both loops, so a removal from another thread returns only once the current
    // delivery is over, after which the caller may delete the object.
    const juce::ScopedLock sl (listenerLock);

    for (auto* l : listeners)
        l->handleIncomingMidiMessage (m);

    // A source ID of 0 stands for the device's own; an injected message can bring another.
    for (auto* c : consumers)
        c->handleLiveMidi (m, m.getTimeStamp(), sourceID != 0 ? sourceID : mpeSourceID);
}

void MidiInputDevice::addListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.addIfNotAlreadyThere (l);
}

void MidiInputDevice::removeListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.removeAllInstancesOf (l);
}

void MidiInputDevice::addConsumer (Consumer* c)
{
    const juce::ScopedLock sl (listenerLock);
    consumers.addIfNotAlreadyThere (c);
}

void MidiInputDevice::removeConsumer (Consumer* c)
{
    const juce::ScopedLock sl (listenerLock);
    consumers.removeAllInstancesOf (c);
}

//==============================================================================
PhysicalMidiInputDevice::PhysicalMidiInputDevice (DeviceManager& dm, const juce::MidiDeviceInfo& info)
    : MidiInputDevice (dm, info.name, info.identifier)
{
    enabled = false;
}

PhysicalMidiInputDevice::~PhysicalMidiInputDevice()
{
    // Stops the port before the base class is destroyed, since its callback uses the base's lists
    // and lock.
    if (input != nullptr)
        input->stop();
}

void PhysicalMidiInputDevice::setEnabled (bool shouldBeEnabled)
{
    // Enabling an open port again does not reopen it, while a failed opening leaves input null, so
    // the next call tries again.
    if (shouldBeEnabled && input == nullptr)
    {
        input = juce::MidiInput::openDevice (identifier, this);
        openError = input != nullptr ? juce::String() : "The MIDI input \"" + name + "\" could not be opened";

        if (input != nullptr)
            input->start();
    }
    else if (! shouldBeEnabled && input != nullptr)
    {
        input->stop();
        input.reset();
    }

    // The device counts as enabled only if the port really opened, whatever was asked for.
    MidiInputDevice::setEnabled (shouldBeEnabled && input != nullptr);
}

void PhysicalMidiInputDevice::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& m)
{
    MidiInputDevice::handleIncomingMidiMessage (m);
}

//==============================================================================
MidiOutputDevice::MidiOutputDevice (DeviceManager& dm, const juce::MidiDeviceInfo& i) : deviceManager (dm), info (i) {}

MidiOutputDevice::~MidiOutputDevice() = default;

juce::String MidiOutputDevice::setEnabled (bool shouldBeEnabled)
{
    if (shouldBeEnabled == enabled)
        return {};

    if (! shouldBeEnabled)
    {
        output.reset();
        enabled = false;
        return {};
    }

    output = juce::MidiOutput::openDevice (info.identifier);

    // Returns with enabled still false, so a later call is not taken for a repeat and tries the
    // port again.
    if (output == nullptr)
        return "The MIDI output \"" + info.name + "\" could not be opened";

    enabled = true;
    return {};
}

void MidiOutputDevice::sendMessageNow (const juce::MidiMessage& m)
{
    if (output != nullptr)
    {
        output->sendMessageNow (m);
        // Counted only when a port is open; dropped messages do not show.
        messagesSent.fetch_add (1);
    }
}

void MidiOutputDevice::sendMMC (juce::MidiMessage::MidiMachineControlCommand command)
{
    if (sendingMMC)
        sendMessageNow (juce::MidiMessage::midiMachineControlCommand (command));
}

} // namespace engine
