// Sequencer channels: adding them and the plug-ins every channel track holds.

#include "session/Session.h"

#include "engine/Track.h"

#include <cmath>

namespace
{
    // Until the built-in plug-in types are registered with the engine, their
    // elements are still written into the track so the document records them;
    // the engine makes the plug-in once it knows the type.
    engine::Plugin* insertBuiltIn (engine::AudioTrack& track, juce::ValueTree state, int index)
    {
        auto& cache = track.edit.getPluginCache();
        if (auto plugin = cache.createNewPlugin (state))
            return track.pluginList.insertPlugin (plugin, index).get();

        track.state.addChild (state, std::min (index, track.state.getNumChildren()), nullptr);
        return nullptr;
    }

    juce::ValueTree builtInState (const juce::String& type, engine::Edit& edit)
    {
        auto state = engine::Plugin::create (type);
        edit.createNewItemID().writeID (state, nullptr);
        return state;
    }

    bool trackHolds (engine::AudioTrack& track, const juce::String& type)
    {
        for (const auto& child : track.state)
            if (child.hasType ("PLUGIN") && child.getProperty ("type").toString() == type)
                return true;
        return false;
    }
}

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
    if (! trackHolds (track, "tolvaArp"))
        insertBuiltIn (track, builtInState ("tolvaArp", *edit), 0);
}

void Session::insertSamplerPlugin (engine::AudioTrack& track, const juce::File& sample)
{
    auto state = builtInState ("tolvaSampler", *edit);
    state.setProperty ("source", sample == juce::File() ? juce::String() : sample.getFullPathName(), nullptr);
    insertBuiltIn (track, state, 0);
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
