/*
 * Carries the stored synchronisation and velocity settings over to the engine. The sync pass reads
 * its settings once, then visits each MIDI output and input and sets the matching devices up while
 * switching the others off, so a device chosen earlier is released by the same call. Devices are
 * matched by name, and an empty setting matches none. The velocity part touches no device: it sets
 * a process-wide mapping that also serves single messages.
 */
#include "session/ops/SessionSyncSettings.h"

#include "session/Session.h"
#include "session/templates/SessionEnvironment.h"
#include "engine/devices/DeviceManager.h"
#include "engine/devices/MidiInputDevice.h"
#include "engine/model/Engine.h"

void SessionSyncSettings::applySyncSettings()
{
    // The timecode belongs to a project, while the device settings below apply without one.
    if (session.hasEdit())
        session.applyVideoTimecode();

    const auto& env = SessionEnvironment::current();
    const auto mtcOut = env.get ("sync.mtcOut", juce::String()).toString();
    const auto clockOut = env.get ("sync.clockOut", juce::String()).toString();
    const auto mtcIn = env.get ("sync.mtcIn", juce::String()).toString();
    const bool mmcOut = (bool) env.get ("sync.mmcOut", false);
    const bool mmcIn = (bool) env.get ("sync.mmcIn", true);
    const bool ignoreHours = (bool) env.get ("sync.ignoreHours", false);

    auto& devices = session.engine.getDeviceManager();

    for (int i = 0; i < devices.getNumMidiOutDevices(); ++i)
    {
        auto* out = devices.getMidiOutDevice (i);
        if (out == nullptr)
            continue;

        // One output may carry both timecode and clock, and outputs sharing the chosen name are
        // all switched.
        const bool mtc = mtcOut.isNotEmpty() && out->getName() == mtcOut;
        const bool clock = clockOut.isNotEmpty() && out->getName() == clockOut;

        if ((mtc || clock) && ! out->isEnabled())
            out->setEnabled (true);
        // The call toggles, so it may only run when the state differs; otherwise applying the same
        // settings twice would turn timecode off.
        if (out->isSendingTimecode() != mtc)
            out->flipSendingTimecode();
        if (out->isSendingClock() != clock)
            out->setSendingClock (clock);
        // Machine control goes only to the timecode output, even when another output sends clock.
        out->setSendingMMC (mtc && mmcOut);
    }

    for (int i = 0; i < devices.getNumMidiInDevices(); ++i)
    {
        auto* in = dynamic_cast<engine::PhysicalMidiInputDevice*> (devices.getMidiInDevice (i).get());
        // Inputs that aren't physical MIDI devices fail the cast and keep their state.
        if (in == nullptr)
            continue;

        if (mtcIn.isEmpty() || in->getName() != mtcIn)
        {
            in->setReadingMidiTimecode (false);
            in->setAcceptingMMC (false);
        }
        else
        {
            if (! in->isEnabled())
                in->setEnabled (true);
            in->setReadingMidiTimecode (true);
            in->setAcceptingMMC (mmcIn);
        }

        in->setIgnoringHours (ignoreHours);
    }
}

void SessionSyncSettings::applyMidiVelocitySettings()
{
    const auto& env = SessionEnvironment::current();
    // Clamped because it indexes the four exponents: a stored 7 becomes 3.
    const int curve = juce::jlimit (0, 3, (int) env.get ("midi.velocityCurve", 1));
    static constexpr float exponents[] = { 0.6f, 1.0f, 1.7f, 1.0f };

    engine::MidiVelocityMapping::setExponent (exponents[curve]);
    // Curves 0 to 2 pass 0, which replaces a fixed velocity left from an earlier choice.
    engine::MidiVelocityMapping::setFixedVelocity (curve == 3 ? juce::jlimit (1, 127, (int) env.get ("midi.fixedVelocity", 100)) : 0);
}

juce::MidiMessage SessionSyncSettings::applyVelocityCurve (const juce::MidiMessage& m)
{
    return engine::MidiVelocityMapping::apply (m);
}
