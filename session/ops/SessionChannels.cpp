// Sequencer channels: adding them and the plug-ins every channel track holds.

#include "session/ops/SessionChannels.h"
#include "session/Session.h"
#include "session/BuiltInPlugins.h"

#include "engine/model/Track.h"
#include "engine/hosting/VolumeAndPanPlugin.h"

#include <cmath>

namespace
{
    engine::VolumeAndPanPlugin* volumeOf (engine::AudioTrack* track)
    {
        return track != nullptr ? track->getVolumePlugin() : nullptr;
    }
}

juce::String SessionChannels::addSampleChannel (const juce::File& sample, const juce::String& name)
{
    auto& edit = session.getEdit();
    auto track = edit.insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (edit), nullptr, true);
    if (track == nullptr)
        return "Could not create a track";

    auto& model = session.getModel();
    auto& channels = model.channels;
    SessionRecords::Channel channel;
    channel.name = name.isNotEmpty() ? name : sample.getFileNameWithoutExtension();
    channel.sample = sample == juce::File() ? juce::String() : sample.getFullPathName();
    channel.rootNote = 60;
    channel.colour = SessionModel::getChannelHueColour ((int) channels.size());
    channel.rackKey = (double) channels.size();
    channel.track = track.get();
    track->setName (channel.name);
    track->setColour (channel.colour);

    insertSamplerPlugin (*track, sample);
    ensureArpPlugin (*track);
    session.getRouting().routeTrackToInsert (*track, 0);

    channels.push_back (std::move (channel));
    for (auto& s : model.sequences)
        s.notes.resize (channels.size());

    session.clearUndoHistory();
    session.setModified (true);
    session.sendChangeMessage();
    return {};
}

void SessionChannels::ensureArpPlugin (engine::AudioTrack& track)
{
    if (! BuiltInPlugins::holds (track.pluginList, "tolvaArp"))
        BuiltInPlugins::insert (track.pluginList, BuiltInPlugins::makeState (session.getEdit(), "tolvaArp"), 0);
}

void SessionChannels::insertSamplerPlugin (engine::AudioTrack& track, const juce::File& sample)
{
    auto state = BuiltInPlugins::makeState (session.getEdit(), "tolvaSampler");
    state.setProperty ("source", sample == juce::File() ? juce::String() : sample.getFullPathName(), nullptr);
    BuiltInPlugins::insert (track.pluginList, state, 0);
}

void SessionChannels::rebuildChannelClips (int)
{
    // The channel's MIDI clips are made from its notes by the Sequencer work.
}

void SessionChannels::refreshAllChannels()
{
    for (int c = 0; c < (int) session.getModel().channels.size(); ++c)
        rebuildChannelClips (c);
    session.updatePlaybackRange();
    session.setModified (true);
    session.sendChangeMessage();
}

void SessionChannels::setChannelVolumeDb (int channel, float dB)
{
    if (auto* v = volumeOf (session.getModel().channels[(size_t) channel].track))
        v->setVolumeDb (dB);
    session.setModified (true);
}

void SessionChannels::setChannelPan (int channel, float pan)
{
    if (auto* v = volumeOf (session.getModel().channels[(size_t) channel].track))
        v->setPan (pan);
    session.setModified (true);
}

engine::Plugin* SessionChannels::getArpPlugin (int channel) const
{
    const auto& channels = session.getModel().channels;
    if (! juce::isPositiveAndBelow (channel, (int) channels.size()) || channels[(size_t) channel].track == nullptr)
        return nullptr;
    for (auto* p : channels[(size_t) channel].track->pluginList)
        if (p->getPluginType() == "tolvaArp")
            return p;
    return nullptr;
}
