/*
 * Creates MIDI-control channels and edits their settings, which live in the channel's record, in
 * the plug-in on its track, or in both. Adding a channel makes the track and plug-in first and
 * appends the record last, so the early failure returns leave the channel list as it was. The
 * setters check the index, write the setting, bring clips or routing in line where these depend on
 * it, and end with applyChange. The text functions only read, and work from the same records and
 * plug-in.
 */
#include "session/ops/SessionMidiControl.h"

#include "builtin/midi/control/TolvaMidiControlPlugin.h"
#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/InsertTracks.h"
#include "session/ops/TrackRouting.h"
#include "session/SessionWriteAccess.h"
#include "engine/model/Edit.h"

namespace
{
const juce::String middleDot (juce::CharPointer_UTF8 ("\xc2\xb7"));
}

bool SessionMidiControl::isMidiControlChannel (int channel) const
{
    const auto& channels = session.getModel().channels;
    return juce::isPositiveAndBelow (channel, (int) channels.size()) && channels[(size_t) channel].control;
}

TolvaMidiControlPlugin* SessionMidiControl::getPlugin (int channel) const
{
    if (! juce::isPositiveAndBelow (channel, (int) session.editModel().channels.size()))
        return nullptr;

    // The cast also gives null when the plug-in found is of another type. setMidiControlChannel
    // relies on that difference and then writes to the plug-in's state directly.
    return dynamic_cast<TolvaMidiControlPlugin*> (session.findMidiControlPlugin (channel));
}

juce::String SessionMidiControl::addMidiControlChannel (int port, int midiChannel)
{
    port = juce::jlimit (1, 16, port);
    midiChannel = juce::jlimit (1, 16, midiChannel);

    auto& model = session.editModel();
    // The number in the name is a count plus one: with two control channels present the new one is
    // "MIDI control 3". It is a label, not an identifier.
    int existing = 0;
    for (const auto& c : model.channels)
        existing += c.control ? 1 : 0;

    const auto name = "MIDI control " + juce::String (existing + 1);

    // The colour of the instrument it will play, else a new channel's.
    auto colour = SessionModel::getChannelHueColour ((int) model.channels.size());
    // The first match in index order wins, the same order that decides which instrument a port
    // plays. Without a match, the hue of the index the new channel is about to get stays.
    for (const auto& c : model.channels)
        if (! c.control && c.midiIn == port && c.track != nullptr)
        {
            colour = c.colour;
            break;
        }

    auto* track = insertTracks.addTrack (name, colour);
    if (track == nullptr)
        return "Could not create a track";

    auto plugin = session.getEdit().getPluginCache().createNewPlugin (TolvaMidiControlPlugin::xmlTypeName, {});
    if (plugin == nullptr)
    {
        // The track already exists here, so it has to go again or a failed call would leave an
        // empty one behind.
        session.getEdit().deleteTrack (track);
        return "Could not create the MIDI control";
    }

    track->pluginList.insertPlugin (plugin, 0);
    channelsPart.ensureArpPlugin (*track);

    if (auto* control = dynamic_cast<TolvaMidiControlPlugin*> (plugin.get()))
    {
        for (int i = 0; i < TolvaMidiControlPlugin::numControls; ++i)
            control->getControlParameter (i).setParameter (TolvaMidiControlPlugin::defaultControlValue (i),
                                                           juce::sendNotificationSync);
        control->setControlMidiChannel (midiChannel);
    }

    SessionRecords::Channel channel;
    channel.name = name;
    channel.instrument = true;
    channel.control = true;
    channel.port = port;
    channel.controlChannel = midiChannel;
    channel.colour = colour;
    channel.track = track;
    channel.rackKey = channelsPart.nextRackKey();
    // This may move the channels in memory, so no reference to an element may be kept across it.
    // The new channel's index is the old size.
    model.channels.push_back (std::move (channel));

    // Each sequence holds one notes entry per channel. With four channels growing to five, a
    // sequence with four entries gets an empty fifth; a longer list is never shortened.
    for (auto& s : model.sequences)
        if (s.notes.size() < model.channels.size())
            s.notes.resize (model.channels.size());

    // Needs the new record in the model, since the port that decides the routing is stored there.
    routingPart.updateMidiControlRouting();
    session.applyChange (Session::UndoRule::clearsHistory);
    return {};
}

juce::String SessionMidiControl::getControlTargetText (int channel) const
{
    const auto& model = session.getModel();
    if (! juce::isPositiveAndBelow (channel, (int) model.channels.size()))
        return {};

    const auto& c = model.channels[(size_t) channel];
    // A channel that is no MIDI-control channel gets -1 and so ends in the same "No channel has
    // MIDI IN" text, with its own port.
    const int x = c.control ? model.findControlledChannel (channel) : -1;

    if (x < 0)
        return "No channel has MIDI IN " + juce::String (c.port);

    const auto& target = model.channels[(size_t) x];
    auto text = target.name;
    juce::String source;

    // An instrument channel whose plug-in is not found leaves the source empty, and the text then
    // shows the channel's name without brackets. A name equal to the source is shown once, not as
    // "Bass (Bass)".
    if (auto* instrument = session.findInstrumentPlugin (x))
        source = instrument->getName();
    else if (! target.instrument)
        source = "Tolva Sampler";

    if (source.isNotEmpty() && source != target.name)
        text << " (" << source << ")";

    return text + "  " + middleDot + "  MIDI channel " + juce::String (c.controlChannel);
}

juce::String SessionMidiControl::controllerName (int cc)
{
    static const std::pair<int, const char*> names[] = {
        { 1, "Mod wheel" }, { 2, "Breath" }, { 4, "Foot" }, { 5, "Portamento time" }, { 7, "Channel volume" },
        { 8, "Balance" }, { 10, "Channel pan" }, { 11, "Expression" }, { 64, "Sustain pedal" }, { 65, "Portamento" },
        { 66, "Sostenuto" }, { 67, "Soft pedal" }, { 71, "Resonance" }, { 72, "Release" }, { 73, "Attack" },
        { 74, "Cutoff" }, { 91, "Reverb" }, { 93, "Chorus" },
    };

    for (auto& [number, name] : names)
        if (number == cc)
            return name;

    return {};
}

juce::String SessionMidiControl::describeMidiControl (int channel, int laneId) const
{
    // Tested before the controller numbers, because 128 is below 1000 too and would otherwise read
    // "CC 128".
    if (laneId == 128)
        return "Pitch bend";

    if (auto* plugin = getPlugin (channel); plugin != nullptr && laneId < 1000)
        if (const int k = plugin->findControlByCc (laneId); k >= 0)
            return TolvaMidiControlPlugin::controlName (k) + " " + middleDot + " CC " + juce::String (laneId);

    if (laneId < 1000)
    {
        // Reached only when no control of the plug-in sends the number. Lane 7 then reads "Channel
        // volume" alone, lane 74 has its number added to "Cutoff", and lane 20, which has no
        // common name, is just "CC 20".
        if (laneId == 7 || laneId == 10)
            return controllerName (laneId);

        const auto name = controllerName (laneId);
        return (name.isNotEmpty() ? name + " " + middleDot + " " : juce::String()) + "CC " + juce::String (laneId);
    }

    // A parameter lane: what it drives, by its target text.
    const auto target = channelsPart.getClips().getParameterLaneTarget (channel, laneId);
    return target.isNotEmpty() ? target : juce::String ("Parameter");
}

std::vector<int> SessionMidiControl::getMidiControlCcs (int channel) const
{
    std::vector<int> numbers;

    // A control set to -1 sends nothing and is left out. Two controls on the same number give one
    // entry, at the place of the first.
    if (auto* plugin = getPlugin (channel))
        for (int k = 0; k < TolvaMidiControlPlugin::numControls; ++k)
            if (const int cc = plugin->getControlCc (k); cc >= 0 && std::find (numbers.begin(), numbers.end(), cc) == numbers.end())
                numbers.push_back (cc);

    return numbers;
}

void SessionMidiControl::setMidiControlCc (int channel, int control, int cc)
{
    auto* plugin = getPlugin (channel);
    if (plugin == nullptr || ! juce::isPositiveAndBelow (control, TolvaMidiControlPlugin::numControls))
        return;

    // 119 is the top because MIDI reserves 120 to 127 for channel mode messages. So 127 becomes
    // 119, and -5 becomes -1.
    plugin->setControlCc (control, cc < 0 ? -1 : std::min (cc, 119));
    session.applyChange (Session::UndoRule::noStep);
}

void SessionMidiControl::setMidiControlValue (int channel, int control, float value)
{
    auto* plugin = getPlugin (channel);
    if (plugin == nullptr || ! juce::isPositiveAndBelow (control, TolvaMidiControlPlugin::numControls))
        return;
    plugin->getControlParameter (control).setParameter (juce::jlimit (0.0f, 127.0f, value), juce::sendNotification);
    session.applyChange (Session::UndoRule::noStep);
}

void SessionMidiControl::setMidiControlCurve (int channel, int kind, const TolvaMidiControlPlugin::Curve& curve)
{
    auto* plugin = getPlugin (channel);
    if (plugin == nullptr || (kind != 0 && kind != 1))
        return;
    plugin->setCurve (kind, curve);
    session.applyChange (Session::UndoRule::noStep);
}

void SessionMidiControl::resetMidiControlCurve (int channel, int kind)
{
    auto* plugin = getPlugin (channel);
    if (plugin == nullptr || (kind != 0 && kind != 1))
        return;
    plugin->resetCurveToDefault (kind);
    session.applyChange (Session::UndoRule::noStep);
}

void SessionMidiControl::setMidiControlChannel (int channel, int midiChannel)
{
    if (! isMidiControlChannel (channel))
        return;

    auto& c = session.editModel().channels[(size_t) channel];
    // The plug-in is given the clamped number back from the record, so both hold the same one.
    c.controlChannel = juce::jlimit (1, 16, midiChannel);

    if (auto* plugin = getPlugin (channel))
        plugin->setControlMidiChannel (c.controlChannel);
    else if (auto* other = session.findMidiControlPlugin (channel))
        other->state.setProperty ("controlMidiChannel", c.controlChannel, nullptr);   // a type this build lacks keeps it too

    // Comes after the record and the plug-in have the new number, so that the clips are rebuilt
    // from the current setting.
    channelsPart.rebuildChannelClips (channel);
    session.applyChange (Session::UndoRule::noStep);
}

void SessionMidiControl::setMidiControlPort (int channel, int port)
{
    if (! isMidiControlChannel (channel))
        return;

    // The port is written to the record alone; the routing is derived from it, so the update has
    // to follow.
    session.editModel().channels[(size_t) channel].port = juce::jlimit (1, 16, port);
    routingPart.updateMidiControlRouting();
    session.applyChange (Session::UndoRule::noStep);
}
