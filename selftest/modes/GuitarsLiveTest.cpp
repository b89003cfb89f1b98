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
#include "engine/model/Edit.h"
#include "engine/model/Engine.h"
#include "engine/model/InputDeviceInstance.h"
#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionRecordingMidi.h"

#include <juce_events/juce_events.h>

#include <algorithm>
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

// The note-starts logged since `first`.
std::vector<TolvaGuitarsPlugin::NoteLogEntry> startsSince (TolvaGuitarsPlugin& guitars, int first)
{
    std::vector<TolvaGuitarsPlugin::NoteLogEntry> starts;
    for (int i = first; i < guitars.getNoteLogCount(); ++i)
        if (const auto e = guitars.getRecentNote (i); e.kind != 6)
            starts.push_back (e);
    return starts;
}

// Step 4: the starts logged since `first`, once the phrase's four have been
// heard or the phrase has had ten seconds more than its length.
void readResult (engine::Engine& engine, SessionSource source, int channel, int first, int triesLeft)
{
    auto* guitars = guitarsOn (source(), channel);
    if (guitars == nullptr)
        return fail (engine, "GUITARS LIVE FAIL: no session");

    const auto heard = startsSince (*guitars, first);
    const auto played = phrase();
    const auto notes = std::count_if (played.begin(), played.end(), [] (const auto& m) { return m.message.isNoteOn(); });
    if ((std::ptrdiff_t) heard.size() < notes && triesLeft > 0)
    {
        juce::Timer::callAfterDelay (100, [&engine, source, channel, first, triesLeft]
                                     { readResult (engine, source, channel, first, triesLeft - 1); });
        return;
    }

    std::vector<int> starts;
    juce::String text;
    for (const auto& e : heard)
    {
        starts.push_back (e.kind);
        text << e.note << ":" << e.kind << "@" << e.string << " ";
    }
    printLine ("starts (note:kind@string; 0 pick 1 hammer 2 slide): " + text);
    const bool passed = guitarsLiveStartsPass (starts);
    printLine (passed ? "GUITARS LIVE PASS" : "GUITARS LIVE FAIL");
    end (engine, passed);
}

// Step 3: the phrase played. Each message goes to the input a while before its
// time, stamped with that time, as a keyboard's driver stamps what it reads:
// the track's live input holds it until then and places it on its sample, so
// the phrase's overlaps and gaps are the phrase's, however late the message
// loop's timers run. (The input holds a stamp up to a second ahead.)
void playPhrase (engine::Engine& engine, SessionSource source, int channel, int first)
{
    constexpr int sentAhead = 400;
    const auto start = engine::LiveMidiClock::now() + 0.5;
    std::weak_ptr<engine::MidiInputDevice> weak (findTestKeys (engine.getDeviceManager()));

    for (const auto& m : phrase())
        juce::Timer::callAfterDelay (std::max (1, 500 + m.ms - sentAhead), [weak, message = m.message, at = start + m.ms * 0.001]
        {
            if (auto d = weak.lock())
            {
                auto stamped = message;
                stamped.setTimeStamp (at);
                d->handleIncomingMidiMessage (stamped);
            }
        });

    const int phraseEnd = 500 + phrase().back().ms;
    juce::Timer::callAfterDelay (phraseEnd + 500, [&engine, source, channel, first]
                                 { readResult (engine, source, channel, first, 100); });
}

// Whether the test keys play on the channel's track live: the Edit has an
// input for the device and the track is among its targets.
bool testKeysReach (Session& session, int channel)
{
    auto* track = session.getModel().channels[(size_t) channel].track;
    if (track == nullptr)
        return false;
    for (auto* instance : session.getEdit().getEditInputDevices().getAllInputDevices())
        if (instance->getInputDevice().getName() == testKeys && instance->getInputDevice().isEnabled()
            && instance->isTarget (track->itemID))
            return true;
    return false;
}

// Step 2: the virtual input enabled and attached to the selected channel. The
// Edit learns of a new device from the device manager's change message, so the
// attaching is tried again until the keys reach the track and the guitar has
// loaded (or thirty seconds pass).
void openTestKeys (engine::Engine& engine, SessionSource source, int channel, int triesLeft)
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

    const auto load = guitars->getLoadState();
    if (load == builtin::instruments::LoadState::failed)
        return fail (engine, "GUITARS LIVE FAIL: the guitar did not load");

    // A guitar still loading plays nothing (live play never waits for a load).
    if (load != builtin::instruments::LoadState::loaded || ! testKeysReach (*session, channel))
    {
        if (triesLeft <= 0)
            return fail (engine, "GUITARS LIVE FAIL: the guitar never loaded or the test keys never reached the channel");
        juce::Timer::callAfterDelay (100, [&engine, source, channel, triesLeft]
                                     { openTestKeys (engine, source, channel, triesLeft - 1); });
        return;
    }

    playPhrase (engine, source, channel, guitars->getNoteLogCount());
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
    juce::Timer::callAfterDelay (500, [&engine, source, channel] { openTestKeys (engine, source, channel, 300); });
}
} // namespace SelfTest
