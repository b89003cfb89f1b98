/*
 * Checks and runs the text commands of the companion page and passes its MIDI on to the engine. A
 * command is a set of named strings whose `do` entry picks the action: checkCommand tests it
 * against the given limits, postCommand moves it to the message thread, and runCommand tests it
 * again there before changing the session. MIDI skips that queue: text tokens and the system port
 * both deliver on the calling thread to one shared input device. ensureMidiInput finds or requests
 * that device and publishes it under midiLock; until then MIDI is dropped.
 */
#include "companion/CompanionServerParts.h"

#include "builtin/midi/control/TolvaMidiControlPlugin.h"
#include "engine/devices/DeviceManager.h"
#include "engine/devices/MidiInputDevice.h"
#include "engine/hosting/AutomatableParameter.h"
#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionPreview.h"
#include "session/ops/SessionRecording.h"
#include "session/ops/SessionRecordingMidi.h"
#include "session/ops/SessionSolo.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "session/ops/SessionVcas.h"
#include "engine/model/Edit.h"

namespace
{
    // Names both the system port and the engine's virtual device; ensureMidiInput recognises its
    // device by comparing this text, so the two uses must stay equal.
    constexpr const char* inputName = "Tolva Companion";

    // Only values that checkCommand has passed reach these.
    int integerOf (const juce::String& text)    { return CompanionHttp::strictInteger (text).value_or (0); }
    double numberOf (const juce::String& text)  { return CompanionHttp::strictNumber (text).value_or (0.0); }
}

// Returns an empty string for a valid command, else the reason for refusing it. The transport
// commands pass before the project test, so they are accepted with no project open; runCommand
// then drops them if there is no edit.
juce::String CompanionServer::checkCommand (const juce::StringPairArray& command, const CommandLimits& limits)
{
    const auto what = command["do"];

    // Both bounds are inclusive. With no channels the range becomes 0 to -1, so every index is
    // refused.
    auto integer = [&] (const char* name, int low, int high) -> juce::String
    {
        if (! command.containsKey (name))
            return juce::String ("missing ") + name;
        const auto v = CompanionHttp::strictInteger (command[name]);
        if (! v.has_value())
            return juce::String (name) + " is not a whole number";
        if (*v < low || *v > high)
            return juce::String (name) + " names nothing";
        return {};
    };

    auto number = [&] (const char* name) -> juce::String
    {
        if (! command.containsKey (name))
            return juce::String ("missing ") + name;
        return CompanionHttp::strictNumber (command[name]).has_value() ? juce::String() : juce::String (name) + " is not a finite number";
    };

    // All checks in the list have already run when this is called; the earliest failure in list
    // order is the one reported.
    auto first = [] (std::initializer_list<juce::String> errors)
    {
        for (auto& e : errors)
            if (e.isNotEmpty())
                return e;
        return juce::String();
    };

    // For whole numbers that need no range here, because runCommand clamps them or only compares
    // them with zero.
    constexpr int any = 1000000000;

    if (what == "play" || what == "stop" || what == "record")
        return {};

    if (! limits.hasProject)
        return "no project is open";

    if (what == "seek")     return number ("t");
    if (what == "select")   return integer ("c", 0, limits.channels - 1);
    if (what == "scale")    return first ({ integer ("root", -any, any), integer ("type", -any, any) });
    // Insert 0 is the master and the others count from 1, so the upper bound is the count itself,
    // unlike channels and VCAs, which end at count - 1.
    if (what == "vol")      return first ({ integer ("i", 0, limits.inserts), number ("db") });
    if (what == "pan")      return first ({ integer ("i", 0, limits.inserts), number ("v") });
    if (what == "on")       return first ({ integer ("i", 0, limits.inserts), integer ("v", -any, any) });
    if (what == "solo")     return integer ("i", 1, limits.inserts);    // the master has no solo
    if (what == "vca")      return first ({ integer ("g", 0, limits.vcas - 1), number ("db") });
    if (what == "vcamute")  return first ({ integer ("g", 0, limits.vcas - 1), integer ("v", -any, any) });
    if (what == "frame")    return integer ("n", -any, any);

    if (what == "ctl" || what == "touch")
    {
        if (auto e = first ({ integer ("c", 0, limits.channels - 1), integer ("k", 0, TolvaMidiControlPlugin::numControls - 1),
                              what == "ctl" ? number ("v") : integer ("v", -any, any) });
            e.isNotEmpty())
            return e;

        // Reading c is valid only after the range test above. An existing channel may still be of
        // another kind, hence the search in the list.
        const int c = integerOf (command["c"]);
        if (std::find (limits.controlChannels.begin(), limits.controlChannels.end(), c) == limits.controlChannels.end())
            return "c is not a MIDI-control channel";
        return {};
    }

    return what.isEmpty() ? juce::String ("missing do") : "unknown command";
}

CompanionServer::SystemMidiPort::SystemMidiPort (CompanionServer& o) : owner (o)
{
    // The result can be null where the platform offers no virtual ports; the object then exists
    // without an open port.
    port = juce::MidiInput::createNewDevice (inputName, this);
    if (port != nullptr)
        port->start();
}

CompanionServer::SystemMidiPort::~SystemMidiPort()
{
    if (port != nullptr)
        port->stop();
}

void CompanionServer::SystemMidiPort::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& m)
{
    std::shared_ptr<engine::MidiInputDevice> device;
    {
        // The lock covers only the copy of the pointer. The copy keeps the device alive during
        // delivery even if ensureMidiInput replaces it meanwhile.
        std::lock_guard<std::mutex> l (owner.midiLock);
        device = owner.midiInput;
    }

    // Only short messages pass, such as the three bytes of a note-on.
    if (device != nullptr && ! m.isSysEx() && m.getRawDataSize() <= 3)
    {
        auto copy = m;
        // Replaces the port's own time stamp, so that both MIDI routes use the engine's live
        // clock.
        copy.setTimeStamp (engine::LiveMidiClock::now());
        device->handleIncomingMidiMessage (copy, owner.midiSourceId);
    }
}

bool CompanionServer::hasSystemMidiPort() const
{
    return systemMidiPort != nullptr && systemMidiPort->port != nullptr;
}

bool CompanionServer::holdsMidiInput() const
{
    std::lock_guard<std::mutex> l (midiLock);
    return midiInput != nullptr;
}

//==============================================================================
void CompanionServer::postCommand (const juce::StringPairArray& command)
{
    // The queued call may run after the server is gone; the expired flag then keeps it from
    // touching `this`.
    std::weak_ptr<bool> weak = aliveFlag;
    juce::MessageManager::callAsync ([this, weak, command]
    {
        if (! weak.expired())
            runCommand (command);
    });
}

void CompanionServer::runCommand (const juce::StringPairArray& command)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* s = sessionGetter();
    if (s == nullptr || ! s->hasEdit())
        return;

    auto& session = *s;

    // The project may have changed since the connection checked the values
    // against what the timer saw: an index that names nothing now changes nothing.
    const auto limits = limitsOf (session);
    if (checkCommand (command, limits).isNotEmpty())
        return;

    const auto what = command["do"];
    const auto& model = session.getModel();
    auto& transport = session.getEdit().getTransport();

    auto seekTo = [&session, &limits] (double seconds)
    {
        // Times before 0 go to 0, and times past the end stop at the end plus the margin. The
        // transport takes beats, so the tempo map converts the seconds.
        const auto t = juce::jlimit (0.0, limits.endSeconds + seekMarginSeconds, seconds);
        session.getTransport().setPlayheadBeats (session.getTempo().timeToBeats (t));
    };

    if (what == "play")
    {
        // Acts as a toggle: only plain playback ends through stopHere, while a stopped or
        // recording transport goes through togglePlayback.
        if (! transport.isPlaying() || transport.isRecording())
            session.getTransport().togglePlayback();
        else
            session.stopHere();
    }
    else if (what == "stop")
    {
        session.getTransport().stop();
    }
    else if (what == "record")
    {
        if (transport.isRecording())
            session.getRecording().stopRecording();
        else
            session.getRecording().record();
    }
    else if (what == "seek")
    {
        seekTo (numberOf (command["t"]));
    }
    else if (what == "select")
    {
        if (const int c = integerOf (command["c"]); c != session.getSelection().selectedChannel)
            session.getChannels().selectChannel (c);
    }
    else if (what == "scale")
    {
        // Out-of-range values are clamped, not refused: root 14 becomes 11 and type -3 becomes 0.
        session.getPreview().setScaleRoot (juce::jlimit (0, 11, integerOf (command["root"])));
        session.getPreview().setScaleType (juce::jlimit (0, SessionPreview::getScaleNames().size() - 1, integerOf (command["type"])));
    }
    else if (what == "vol")
    {
        const int i = integerOf (command["i"]);
        const auto db = (float) juce::jlimit (-100.0, 6.0, numberOf (command["db"]));
        // The master's level is set directly; every other insert goes through the VCA code.
        if (i > 0)
            session.getVcas().setInsertFaderDb (i, db);
        else
            session.getInserts().setInsertVolumeDb (0, db);
    }
    else if (what == "pan")
    {
        session.getInserts().setInsertPan (integerOf (command["i"]),
                                           (float) juce::jlimit (-1.0, 1.0, numberOf (command["v"])));
    }
    else if (what == "on")
    {
        session.getInserts().setInsertOn (integerOf (command["i"]), integerOf (command["v"]) != 0);
    }
    else if (what == "solo")
    {
        session.getSolo().soloInsert (integerOf (command["i"]));
    }
    else if (what == "vca")
    {
        session.getVcas().setVcaLevelDb (integerOf (command["g"]), (float) juce::jlimit (-100.0, 12.0, numberOf (command["db"])));
    }
    else if (what == "vcamute")
    {
        session.getVcas().setVcaMute (integerOf (command["g"]), integerOf (command["v"]) != 0);
    }
    else if (what == "ctl" || what == "touch")
    {
        const int c = integerOf (command["c"]), k = integerOf (command["k"]);
        auto* control = dynamic_cast<TolvaMidiControlPlugin*> (session.findMidiControlPlugin (c));

        if (control == nullptr || ! juce::isPositiveAndBelow (k, TolvaMidiControlPlugin::numControls))
            return;

        auto& parameter = control->getControlParameter (k);

        // A touch with a nonzero v begins a gesture and zero ends it. The plug-in listens for this
        // pair to know that the control is held, so each begin needs its end.
        if (what == "ctl")
            parameter.setParameter ((float) juce::jlimit (0.0, 127.0, numberOf (command["v"])), juce::sendNotification);
        else if (integerOf (command["v"]) != 0)
            parameter.parameterChangeGestureBegin();
        else
            parameter.parameterChangeGestureEnd();
    }
    else if (what == "frame")
    {
        const int n = juce::jlimit (-100, 100, integerOf (command["n"]));
        const auto& link = model.video;
        // A frame rate of 1 or less counts as unset and falls back to 25.
        const double rate = link.fps > 1.0 ? link.fps : 25.0;
        // The small addition keeps rounding from losing a frame: a position computed as 2.9999999
        // frames still counts as frame 3.
        const double f = std::floor (link.fromVideoTime (transport.getPosition()) * rate + 0.000001);
        // Aims a quarter into the target frame, so rounding on the way through beats cannot land
        // in the one before. At 25 fps, one step on from frame 3 gives 4.25 / 25 = 0.17 s, inside
        // frame 4 (0.16 to 0.20 s).
        seekTo (link.toVideoTime ((f + n + 0.25) / rate));
    }
}

//==============================================================================
std::vector<juce::MidiMessage> CompanionServer::decodeMidiTokens (const juce::String& e)
{
    std::vector<juce::MidiMessage> messages;

    // Bounded like every other query value: a phone sends a handful of
    // messages a request.
    int tokens = 0;

    for (auto& token : juce::StringArray::fromTokens (e, ".", {}))
    {
        // Skipped tokens count towards the 256 as well.
        if (++tokens > 256)
            break;

        // Other characters are dropped before the length is tested, so "90-3c-64" reads as 903c64:
        // note 60 on, velocity 100.
        const auto digits = token.retainCharacters ("0123456789abcdefABCDEF");
        const int count = digits.length();

        if (count != 2 && count != 4 && count != 6)
            continue;

        juce::uint8 bytes[3] {};
        for (int i = 0; i < count / 2; ++i)
            bytes[i] = (juce::uint8) digits.substring (i * 2, i * 2 + 2).getHexValue32();

        const int status = bytes[0];
        // Keeps channel messages only: a first byte below 0x80 is data without a status, and 0xf0
        // and above are system messages.
        if (status < 0x80 || status >= 0xf0)
            continue;

        // Program change and channel pressure carry one data byte, the rest two. So "c005" is
        // complete, "903c" is skipped, and a third byte after c0 is ignored.
        const int length = (status >= 0xc0 && status <= 0xdf) ? 2 : 3;
        if (count / 2 < length)
            continue;

        // Data bytes above 127 would be read as a new status by the engine.
        if (bytes[1] > 0x7f || (length == 3 && bytes[2] > 0x7f))
            continue;

        messages.push_back (length == 2 ? juce::MidiMessage (bytes[0], bytes[1]) : juce::MidiMessage (bytes[0], bytes[1], bytes[2]));
    }

    return messages;
}

// False means only that there is no input device; text without a single valid message still
// returns true.
bool CompanionServer::decodeMidi (const juce::String& e)
{
    std::shared_ptr<engine::MidiInputDevice> device;
    {
        std::lock_guard<std::mutex> l (midiLock);
        device = midiInput;
    }

    if (device == nullptr)
        return false;

    for (auto& m : decodeMidiTokens (e))
    {
        m.setTimeStamp (engine::LiveMidiClock::now());
        device->handleIncomingMidiMessage (m, midiSourceId);
    }

    return true;
}

// Built to be called repeatedly: one call may only request the device, and a later one finds,
// enables and publishes it.
void CompanionServer::ensureMidiInput (Session& session)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto last = lastMidiUse.load();
    // Zero means no MIDI use so far. After a minute without use nothing is created or looked up,
    // and a device already published stays in place.
    if (last == 0 || juce::Time::getMillisecondCounter() - last > 60000)
        return;

    auto& devices = session.engine.getDeviceManager();
    std::shared_ptr<engine::MidiInputDevice> found;

    for (int i = 0; i < devices.getNumMidiInDevices(); ++i)
        if (auto d = devices.getMidiInDevice (i); d != nullptr && d->getName() == inputName)
            found = d;

    if (found == nullptr)
    {
        // The flag stops repeated calls from requesting a second device while the first is not yet
        // listed.
        if (! midiInputRequested)
        {
            midiInputRequested = true;
            devices.createVirtualMidiDevice (inputName);
        }
    }
    else if (! found->isEnabled())
    {
        found->setEnabled (true);
    }

    // The system's port is opened once the program's input exists; where
    // there is no ALSA sequencer it stays closed and the page plays as before.
    if (found != nullptr && systemMidiPort == nullptr)
        systemMidiPort = std::make_unique<SystemMidiPort> (*this);

    std::shared_ptr<engine::MidiInputDevice> previous;
    {
        std::lock_guard<std::mutex> l (midiLock);
        // A null result is published too, so decodeMidi reports false once the device has
        // disappeared. `previous` holds the old device past the end of the lock, so it is never
        // destroyed while midiLock is held.
        previous = std::exchange (midiInput, found);
    }

    // Rebuilds only when the device or the session has changed, so repeated calls leave the live
    // inputs alone.
    if (found != nullptr && (found != previous || &session != midiInputSession))
    {
        midiInputSession = &session;
        session.getMidiRecording().rebuildLiveMidiInputs();
    }
}
