/*
 * Keeps the monitor tracks and one aux send in the master's plug-in list in agreement with the
 * model. The setters write the model first and then reach rebuildMonitorRouting(), directly for a
 * device choice and through the mixer formats for a mode. The rebuild works out one device name
 * per further channel pair and compares that with what it made before and what the Edit holds. On
 * a difference it deletes its own tracks and sends and makes them afresh, rather than patching
 * them.
 */
#include "session/ops/SessionMonitorRouting.h"

#include "session/BuiltInPlugins.h"
#include "session/Session.h"
#include "session/ops/SessionRouting.h"
#include "session/SessionWriteAccess.h"

#include "engine/devices/DeviceManager.h"
#include "engine/hosting/AuxPlugins.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/model/Engine.h"
#include "engine/model/Track.h"

#include <set>

namespace
{
    constexpr const char* stripType = "tolvaStrip";
    constexpr const char* channelsType = "tolvaChannels";
    const juce::Colour monitorColour { 0xffe8b84a };

    /** A channel-mode plug-in's state with its settings. */
    juce::ValueTree channelsState (engine::Edit& edit, std::initializer_list<std::pair<const char*, int>> settings)
    {
        auto state = BuiltInPlugins::makeState (edit, channelsType);
        for (const auto& [name, value] : settings)
            state.setProperty (name, value, nullptr);
        return state;
    }
}

//==============================================================================
void SessionMonitorRouting::setMonitorMode (int mode)
{
    auto& model = session.editModel();
    if (model.monitorMode == mode)
        return;

    session.applyEdit ({}, [&] (SessionModel&)
    {
        // The mode is stored first because the rebuild below reads it from the model.
        model.monitorMode = mode;
        insertTracks.rebuildMixerFormats();
    });
}

void SessionMonitorRouting::setMonitorDevice (int output, const juce::String& deviceName)
{
    auto& devices = session.editModel().monitorDevices;
    // A number past the stored list is refused as well, since set() would append there instead of
    // replacing an entry.
    if (output < 1 || output > maxOutputs || output > devices.size() || devices[output - 1] == deviceName)
        return;

    devices.set (output - 1, deviceName);
    rebuildMonitorRouting();
    session.applyChange (Session::UndoRule::noStep);
}

juce::StringArray SessionMonitorRouting::getOutputDeviceNames() const
{
    juce::StringArray names;
    auto& devices = session.engine.getDeviceManager();
    for (int i = 0; i < devices.getNumWaveOutputDevices(); ++i)
        if (auto* d = devices.getWaveOutputDevice (i))
            names.add (d->name);
    return names;
}

juce::String SessionMonitorRouting::getMonitorDevice (int output) const
{
    const auto& stored = session.getModel().monitorDevices;
    if (output < 1 || output > maxOutputs)
        return {};

    const auto chosen = stored[output - 1];
    if (chosen == noDevice)
        return {};
    if (chosen.isNotEmpty())
        return chosen;

    // The output-th pair after the main one, which the default output plays on.
    const auto names = getOutputDeviceNames();
    auto* main = session.engine.getDeviceManager().getDefaultWaveOutputDevice();
    int e = -1;
    // With outputs A, B, C, D and B as the main one, e is 1: monitor output 1 gets C, output 2
    // gets D and output 3 would need index 4, so it gets an empty name. Without a main device e
    // stays -1 and the name is empty too.
    for (int i = 0; main != nullptr && i < names.size(); ++i)
        if (names[i] == main->name)
            e = i;
    return e >= 0 && e + output < names.size() ? names[e + output] : juce::String();
}

juce::Array<engine::AudioTrack*> SessionMonitorRouting::getMonitorTracks() const
{
    // A record's own track is never one, whatever its name or marks.
    const auto& model = session.getModel();
    // A record without a track adds only a null pointer here, which matches no track of the Edit.
    std::set<const engine::AudioTrack*> owned;
    for (const auto& c : model.channels)        owned.insert (c.track);
    for (const auto& i : model.inserts)         owned.insert (i.track);
    for (const auto& a : model.audioChannels)   owned.insert (a.track);
    for (const auto& l : model.lanes)           owned.insert (l.bus);
    for (const auto& v : model.vcas)            owned.insert (v.bus);

    juce::Array<engine::AudioTrack*> tracks;
    for (auto* track : session.getEdit().getAudioTracks())
        if (SessionRouting::isMadeTrack (*track, monitorTrackMark) && owned.count (track) == 0)
            tracks.add (track);
    return tracks;
}

void SessionMonitorRouting::rebuildMonitorRouting()
{
    if (! session.hasEdit())
        return;

    auto& edit = session.getEdit();
    const auto& model = session.getModel();
    const int format = model.masterFormat;

    // One entry for each pair after the first: format 6 gives two, format 8 three. A pair without
    // a device keeps its empty entry, so the position in the list still tells which channels it
    // carries.
    juce::StringArray wanted;
    if (model.monitorMode == 1 && format > 2)
        for (int i = 0; i <= format / 2 - 2; ++i)
            wanted.add (i < maxOutputs ? getMonitorDevice (i + 1) : juce::String());

    const auto existing = getMonitorTracks();
    auto& master = edit.getMasterPluginList();
    engine::AuxSendPlugin* send = nullptr;
    for (auto* p : master)
        if (auto* s = dynamic_cast<engine::AuxSendPlugin*> (p); s != nullptr && s->getBusNumber() == monitorBus)
            send = s;

    // Format 6 on devices B and C gives "6|B,C". The text alone is not enough: the send and the
    // tracks can be gone while it still matches, so their presence and number are compared too.
    // The member starts empty and the new text contains "|", so a first comparison differs.
    const auto newSignature = juce::String (format) + "|" + wanted.joinIntoString (",");
    if (newSignature == signature && wanted.isEmpty() == (send == nullptr) && existing.size() == wanted.size())
        return;

    signature = newSignature;
    for (auto* track : existing)
        edit.deleteTrack (track);
    // Backwards, because each deletion shortens the list.
    for (int i = master.size(); --i >= 0;)
        if (auto* s = dynamic_cast<engine::AuxSendPlugin*> (master[i]); s != nullptr && s->getBusNumber() == monitorBus)
            s->deleteFromParent();

    if (wanted.isEmpty())
        return;

    // The send sits ahead of the master's strip, so the monitors hear every channel before any fold-down.
    int stripIndex = -1;
    for (int i = 0; i < master.size() && stripIndex < 0; ++i)
        if (master[i]->getPluginType() == stripType)
            stripIndex = i;
    if (auto* made = BuiltInPlugins::insert (master, engine::AuxSendPlugin::create (monitorBus), stripIndex))
        if (auto* s = dynamic_cast<engine::AuxSendPlugin*> (made))
            s->setGainDb (0.0f);

    for (int i = 0; i < wanted.size(); ++i)
    {
        const int a = 3 + 2 * i;
        auto* track = insertTracks.addTrack ("Tolva monitor " + juce::String (a) + "-" + juce::String (a + 1), monitorColour);
        // The track count then falls short of wanted, so the next call does not return early and
        // tries again.
        if (track == nullptr)
            continue;
        track->state.setProperty (SessionRouting::madeTrackProperty, juce::String (monitorTrackMark), nullptr);

        // The positions 0 to 2 matter: the channel count is set, the bus comes in, and only then
        // is the pair moved down. For i = 1, a is 5, so channels 5-6 are read from zero-based
        // channel 4 and land on 0.
        auto& list = track->pluginList;
        BuiltInPlugins::insert (list, channelsState (edit, { { "chMode", 0 }, { "chCount", format } }), 0);
        BuiltInPlugins::insert (list, engine::AuxReturnPlugin::create (monitorBus), 1);
        BuiltInPlugins::insert (list, channelsState (edit, { { "chMode", 1 }, { "chSource", a - 1 }, { "chRemapCount", 2 }, { "chDest", 0 } }), 2);

        // The send hears the master after its fader: the master's level
        // reaches the monitor once, with the monitor's own fader at 0 dB.
        if (auto* volume = track->getVolumePlugin())
            volume->setVolumeDb (0.0f);
        // The track is made even without a device, which keeps the track count equal to the number
        // of wanted pairs.
        if (wanted[i].isEmpty())
            track->getOutput().setOutputToNone();
        else
            track->getOutput().setOutputToDeviceID (wanted[i]);
    }
}
