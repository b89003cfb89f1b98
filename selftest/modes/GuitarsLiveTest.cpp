// The live guitars run: the phrase goes through the device manager's virtual
// input as if a keyboard had sent it, so everything between the port and the
// instrument (the input, the live routing to the selected channel, the audio
// thread) is what a player uses.

#include "selftest/modes/GuitarsLiveTest.h"

#include "selftest/SelfTestConsole.h"

#include "builtin/instruments/guitars/GuitarParameters.h"
#include "builtin/instruments/guitars/TolvaGuitarsPlugin.h"
#include "engine/devices/DeviceManager.h"
#include "engine/devices/MidiInputDevice.h"
#include "engine/model/Engine.h"
#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionRecordingMidi.h"

#include <juce_events/juce_events.h>

#include <vector>

namespace SelfTest
{
namespace
{
const juce::String testKeys ("Tolva test keys");

struct TimedMessage
{
    int ms;
    juce::MidiMessage message;
};

// Times from the moment the phrase is scheduled: a pick, a note overlapping it
// (hammer-on), one 45 ms after the last ended (slide) and one after a pause (pick).
std::vector<TimedMessage> phrase()
{
    return { { 500, juce::MidiMessage::noteOn (1, 52, (juce::uint8) 100) },
             { 900, juce::MidiMessage::noteOn (1, 54, (juce::uint8) 100) },
             { 930, juce::MidiMessage::noteOff (1, 52) },
             { 1300, juce::MidiMessage::noteOff (1, 54) },
             { 1345, juce::MidiMessage::noteOn (1, 59, (juce::uint8) 100) },
             { 1700, juce::MidiMessage::noteOff (1, 59) },
             { 2400, juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100) },
             { 2700, juce::MidiMessage::noteOff (1, 57) } };
}

std::shared_ptr<engine::MidiInputDevice> findTestKeys (engine::DeviceManager& devices)
{
    std::shared_ptr<engine::MidiInputDevice> found;
    for (int i = 0; i < devices.getNumMidiInDevices(); ++i)
        if (auto d = devices.getMidiInDevice (i); d != nullptr && d->getName() == testKeys)
            found = d;
    return found;
}

// The run's instrument: the guitars of the channel step 1 made, while it is there.
TolvaGuitarsPlugin* guitarsOn (Session* session, int channel)
{
    return session != nullptr && juce::isPositiveAndBelow (channel, (int) session->getModel().channels.size())
               ? dynamic_cast<TolvaGuitarsPlugin*> (session->getGuitarsPlugin (channel))
               : nullptr;
}

void end (engine::Engine& engine, bool passed)
{
    auto& devices = engine.getDeviceManager();
    for (int i = devices.getNumMidiInDevices(); --i >= 0;)
        if (auto d = devices.getMidiInDevice (i); d != nullptr && d->getName() == testKeys)
            devices.deleteVirtualMidiDevice (testKeys);
    printLine ("virtual keyboard removed; closing");
    finish (passed);
}

void fail (engine::Engine& engine, const juce::String& line)
{
    printLine (line);
    end (engine, false);
}

// Step 3: the starts logged since `first`, note-starts only.
void readResult (engine::Engine& engine, SessionSource source, int channel, int first)
{
    auto* session = source();
    auto* guitars = guitarsOn (session, channel);
    if (guitars == nullptr)
        return fail (engine, "GUITARS LIVE FAIL: no session");

    std::vector<int> starts;
    juce::String text;
    for (int i = first; i < guitars->getNoteLogCount(); ++i)
    {
        const auto e = guitars->getRecentNote (i);
        if (e.kind == 6)
            continue;
        starts.push_back (e.kind);
        text << e.note << ":" << e.kind << "@" << e.string << " ";
    }
    printLine ("starts (note:kind@string; 0 pick 1 hammer 2 slide): " + text);
    const bool passed = guitarsLiveStartsPass (starts);
    printLine (passed ? "GUITARS LIVE PASS" : "GUITARS LIVE FAIL");
    end (engine, passed);
}

// Step 2: the virtual input attached to the selected channel and the phrase sent.
void openTestKeys (engine::Engine& engine, SessionSource source, int channel)
{
    auto* session = source();
    auto device = findTestKeys (engine.getDeviceManager());
    if (device == nullptr)
        return fail (engine, "GUITARS LIVE FAIL: no virtual device");
    auto* guitars = guitarsOn (session, channel);
    if (guitars == nullptr)
        return fail (engine, "GUITARS LIVE FAIL: no session");

    device->setEnabled (true);
    session->getMidiRecording().rebuildLiveMidiInputs();
    const int first = guitars->getNoteLogCount();

    std::weak_ptr<engine::MidiInputDevice> weak (device);
    for (const auto& m : phrase())
        juce::Timer::callAfterDelay (std::max (1, m.ms), [weak, message = m.message]
        {
            if (auto d = weak.lock())
            {
                auto stamped = message;
                stamped.setTimeStamp (0.0); // now, by the live clock
                d->handleIncomingMidiMessage (stamped);
            }
        });

    juce::Timer::callAfterDelay (3200, [&engine, source, channel, first] { readResult (engine, source, channel, first); });
}
} // namespace

bool guitarsLiveStartsPass (const std::vector<int>& starts)
{
    return starts == std::vector<int> { 0, 1, 2, 0 };
}

void guitarsLiveTest (engine::Engine& engine, SessionSource source)
{
    auto* session = source();
    if (session == nullptr)
    {
        printLine ("GUITARS LIVE FAIL: no session");
        return finish (false);
    }

    session->getChannels().addGuitarsChannel (1);
    const int channel = (int) session->getModel().channels.size() - 1;
    auto* guitars = guitarsOn (session, channel);
    session->getChannels().selectChannel (channel);
    if (guitars != nullptr)
        guitars->setParameter (builtin::guitars::legatoRow, (float) builtin::guitars::legatoAuto);

    const auto error = engine.getDeviceManager().createVirtualMidiDevice (testKeys);
    printLine ("virtual device: " + (error.isEmpty() ? juce::String ("ok") : error));
    juce::Timer::callAfterDelay (2500, [&engine, source, channel] { openTestKeys (engine, source, channel); });
}
} // namespace SelfTest
