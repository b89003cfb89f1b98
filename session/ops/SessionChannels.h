#pragma once

#include <juce_graphics/juce_graphics.h>

class Session;

namespace engine
{
    class AudioTrack;
    class Plugin;
}

/** The Session's Sequencer channels: adding a sample channel, the plug-ins
    every channel track holds (arpeggiator, sampler), rebuilding a channel's
    clips and the channel faders. Holds no state of its own; the channels are
    records of the Session's model. Reached as Session::getChannels().
    Message thread. */
class SessionChannels
{
public:
    explicit SessionChannels (Session& s) : session (s) {}

    /** Empty on success, else why no track could be made. */
    juce::String addSampleChannel (const juce::File& sample, const juce::String& name);
    void ensureArpPlugin (engine::AudioTrack& track);
    void insertSamplerPlugin (engine::AudioTrack& track, const juce::File& sample);
    void rebuildChannelClips (int channel);
    /** Rebuilds every channel's clips and the playback range; one change message. */
    void refreshAllChannels();
    void setChannelVolumeDb (int channel, float dB);
    void setChannelPan (int channel, float pan);
    /** The channel's arpeggiator, or null. */
    engine::Plugin* getArpPlugin (int channel) const;

private:
    Session& session;

    JUCE_DECLARE_NON_COPYABLE (SessionChannels)
};
