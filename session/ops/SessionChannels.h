#pragma once

#include "session/ops/PartPeers.h"

#include "session/ops/SessionChannelClips.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_graphics/juce_graphics.h>

#include <set>
#include <vector>

class Session;
class SessionTempo;
class SessionAutomation;
class SessionInserts;
struct TrackRouting;

namespace engine
{
    class AudioTrack;
    class Plugin;
    class VolumeAndPanPlugin;
}

/** The Session's Sequencer channels: adding channels of every kind, deleting
    and ordering them, switching them on and off (also as a solo), their MIDI
    input channel, colour and sample, the current channel, the plug-ins every
    channel track holds (the arpeggiator first, then the sound source) and the
    channel faders. The channels are records of the Session's model; what is
    built from their notes lives in the clips part it owns (getClips()).
    Reached as Session::getChannels(). Message thread.

    Every setter checks the channel index it is given: one that names no
    channel changes nothing and takes no undo step, whoever calls. Adding and
    deleting channels renumber records wholesale, so they clear the undo
    history instead of taking a step. */
class SessionChannels
{
public:
    SessionChannels (Session& s, ChannelTrackFollowers& f, SessionAutomation& automation, SessionInserts& inserts,
                     TrackRouting& routing, SessionTempo& tempo)
        : session (s), automationPart (automation), insertsPart (inserts), routingPart (routing), trackFollowers (f),
          clips (s, automation, *this, tempo) {}

    // --- adding (empty on success, else the reason; the undo history is cleared)
    /** A synth channel; a factory preset of that name is applied when the synth knows one. */
    juce::String addSynthChannel (const juce::String& presetName);
    juce::String addKeysChannel (int piano);
    juce::String addOrchestraChannel (int section);
    juce::String addDrumsChannel (int kit);
    juce::String addGuitarsChannel (int guitar);
    /** A pad-sampler channel, from the kit file or else the sound library's first bank. */
    juce::String addSamplerChannel (const juce::File& kitFile);
    /** A channel playing one sample; an empty name takes the file's. The selection stays. */
    juce::String addSampleChannel (const juce::File& sample, const juce::String& name);
    /** A channel hosting an outside instrument ("tolvaVST"). */
    juce::String addPluginChannel (const juce::PluginDescription&);

    /** The display name and type of each built-in instrument kind, by the add call's order. */
    struct BuiltInKind { const char* name; const char* type; const char* firstParameter; int maxValue; };
    static const std::vector<BuiltInKind>& getBuiltInKinds();

    /** Empty while the channel's instrument plays; otherwise why it is silent
        (a built-in type this build does not have, or an outside plug-in that
        did not load). Empty for a sample or MIDI-control channel. */
    juce::String getMissingInstrument (int channel) const;

    // --- deleting and ordering --------------------------------------------------
    /** Removes the channel and its track. Whatever named channels by number
        (parameter targets of links, automation clips and lanes, the selection)
        keeps naming the same channels; what named the deleted one goes with it.
        False for an index that names no channel. */
    bool deleteChannel (int channel);
    /** The channels shown at the channel's level, in display order. */
    std::vector<int> getLinkedChannels (int channel) const;
    /** One place up (direction < 0) or down among its display siblings; one undo step. */
    bool moveChannel (int channel, int direction);
    /** Several places as one undo step; true when the first place was moved. */
    bool moveChannelBy (int channel, int count);
    /** The sort key of a new channel: the largest key rounded down, plus one. */
    double nextRackKey() const;

    // --- on, off and solo (one undo step each) --------------------------------------
    void setChannelEnabled (int channel, bool on);
    void soloChannel (int channel);
    bool isChannelSoloed (int channel) const;
    /** The channels that sound together: a MIDI-control channel with the
        instrument it plays and the other channels that play that instrument. */
    std::set<int> getControlGroup (int channel) const;

    /** Puts each channel track's colour, mute and plug-ins in step with its
        record, where they differ (after undo put the records back). */
    void followChannelRecords();

    // --- other settings ------------------------------------------------------------
    /** 0 (any) .. 16; no undo step. */
    void setChannelMidiIn (int channel, int midiChannel);
    /** The current channel (and the last MIDI-control one); no modified flag. */
    void selectChannel (int channel);
    void setChannelColour (int channel, juce::Colour);
    /** The name trimmed at both ends, on the record and its track; a name of
        blanks, or the name it has, changes nothing. */
    void setChannelName (int channel, const juce::String& name);
    /** Chooses a program of the channel's outside instrument (0-based); one
        undo step. False when the channel plays no outside plug-in. */
    bool setInstrumentProgram (int channel, int program);
    /** Sample channels only; renames the channel after the file. No undo step. */
    void setChannelSample (int channel, const juce::File&);
    /** The channel's fader and pan: parameter moves (the parameter undo makes
        their steps) that mark the project modified and send one change
        message; nothing for a channel without a fader. They write the
        channel's record (Channel::volumeDb, pan), which its volume plug-in
        follows, as the inserts' faders do. */
    void setChannelVolumeDb (int channel, float dB);
    void setChannelPan (int channel, float pan);
    /** The channel's volume plug-in (its fader), or null. */
    engine::VolumeAndPanPlugin* getChannelFaderPlugin (int channel) const;
    /** Takes into the channels' records the level and pan their volume
        plug-ins were last set to (see SessionInserts::takeFadersFromPlugins). */
    void takeFadersFromPlugins();

    // --- the plug-ins of a channel track ------------------------------------------
    /** Puts an arpeggiator first on the track unless it holds one. */
    void ensureArpPlugin (engine::AudioTrack&);
    /** Puts a one-sample sampler playing the file first on the track. */
    void addSamplerPlugin (engine::AudioTrack&, const juce::File& sample);
    /** Writes the track's colour only when it differs (SessionInserts::setTrackColour). */
    void setTrackColour (engine::AudioTrack&, juce::Colour);
    /** The channel's arpeggiator, or null. */
    engine::Plugin* getArpPlugin (int channel) const;
    /** A setting kept in the state of the channel's sampler or arpeggiator
        (a property of the plug-in's tree): set when it differs, the project
        marked modified with one change message, no undo step (as the
        instrument's other settings). False when nothing changed. */
    bool setSamplerProperty (int channel, const juce::Identifier&, const juce::var&);
    bool setArpProperty (int channel, const juce::Identifier&, const juce::var&);
    /** Moves a parameter of the channel's sampler: the parameter's own undo
        makes the move a step. False without the sampler or the parameter. */
    bool setSamplerParameter (int channel, const juce::String& paramID, float value);

    // --- clips (SessionChannelClips) --------------------------------------------
    SessionChannelClips& getClips() noexcept                { return clips; }
    const SessionChannelClips& getClips() const noexcept    { return clips; }
    void rebuildChannelClips (int channel)                  { clips.rebuildChannelClips (channel); }
    /** Rebuilds the channel's clips and the playback range; one change message. */
    void refreshChannel (int channel);
    /** Rebuilds every channel's clips and the playback range; one change message. */
    void refreshAllChannels();

private:
    Session& session;
    SessionAutomation& automationPart;
    SessionInserts& insertsPart;
    TrackRouting& routingPart;
    ChannelTrackFollowers& trackFollowers;
    SessionChannelClips clips;

    juce::String addBuiltInChannel (int kind, int value, const juce::String& presetName, const juce::File& kitFile);
    void appendChannel (SessionRecords::Channel, bool select);
    void switchChannel (int channel, bool on);
    bool isChannel (int channel) const;
    bool stepAmongSiblings (int channel, int direction);

    JUCE_DECLARE_NON_COPYABLE (SessionChannels)
};
