// Sequencer channels: adding them and the plug-ins every channel track holds.

#include "session/Session.h"
#include "session/BuiltInPlugins.h"

#include "engine/model/Track.h"

#include <cmath>

juce::String Session::addSampleChannel (const juce::File& sample, const juce::String& name)
{
    auto track = edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*edit), nullptr, true);
    if (track == nullptr)
        return "Could not create a track";

    Channel channel;
    channel.name = name.isNotEmpty() ? name : sample.getFileNameWithoutExtension();
    channel.sample = sample == juce::File() ? juce::String() : sample.getFullPathName();
    channel.rootNote = 60;
    channel.colour = getChannelHueColour ((int) channels.size());
    channel.rackKey = (double) channels.size();
    channel.track = track.get();
    track->setName (channel.name);
    track->setColour (channel.colour);

    insertSamplerPlugin (*track, sample);
    ensureArpPlugin (*track);
    routeTrackToInsert (*track, 0);

    channels.push_back (std::move (channel));
    for (auto& s : sequences)
        s.notes.resize (channels.size());

    clearUndoHistory();
    modified = true;
    sendChangeMessage();
    return {};
}

void Session::ensureArpPlugin (engine::AudioTrack& track)
{
    if (! BuiltInPlugins::holds (track.pluginList, "tolvaArp"))
        BuiltInPlugins::insert (track.pluginList, BuiltInPlugins::makeState (*edit, "tolvaArp"), 0);
}

void Session::insertSamplerPlugin (engine::AudioTrack& track, const juce::File& sample)
{
    auto state = BuiltInPlugins::makeState (*edit, "tolvaSampler");
    state.setProperty ("source", sample == juce::File() ? juce::String() : sample.getFullPathName(), nullptr);
    BuiltInPlugins::insert (track.pluginList, state, 0);
}

void Session::rebuildChannelClips (int)
{
    // The channel's MIDI clips are made from its notes by the Sequencer work.
}

void Session::refreshAllChannels()
{
    for (int c = 0; c < (int) channels.size(); ++c)
        rebuildChannelClips (c);
    updatePlaybackRange();
    modified = true;
    sendChangeMessage();
}

void Session::updatePlaybackRange()
{
    auto& transport = edit->getTransport();
    if (playMode == 0)
    {
        const auto bars = std::max (1.0, std::ceil (getSequenceLength (currentSequence) / beatsPerBar - 1e-9));
        transport.setLoopRange ({ 0.0, beatsToTime (bars * beatsPerBar) });
    }
    else if (loopRangeSet)
    {
        transport.setLoopRange ({ beatsToTime (loopRangeStart), beatsToTime (loopRangeEnd) });
    }
    else
    {
        transport.setLoopRange ({ 0.0, std::max (beatsToTime (beatsPerBar), getProjectLength()) });
    }
}

void Session::setLoopEnabled (bool on)
{
    loopEnabled = on;
    edit->getTransport().looping = playMode == 0 || on;
    sendChangeMessage();
}

void Session::rebuildAllAudioItems()
{
    // The clips of each audio channel are made from its items with these fades
    // by the audio-item work.
    const auto fades = computeItemFades();
    juce::ignoreUnused (fades);
    modified = true;
    sendChangeMessage();
}
