#pragma once

#include "builtin/common/BuiltInPlugin.h"
#include "dsp/LoudnessMeter.h"
#include "engine/hosting/VolumeAndPanPlugin.h"

#include <atomic>
#include <vector>

/** The loudness meter in the playback graph ("tolvaLoudness"): one on the master
    plug-in list and one on the dialogue anchor's insert. It never changes the
    audio and saves nothing of its own.

    It measures only while the transport plays and never a render (renders are
    measured by the render itself). On the master list it sits before the
    master fader; with `applyMasterFader` set it measures the audio as the fader
    will leave it.

    Message thread, but for applyToBuffer (audio thread). The meter's update and
    reset belong to the message thread (the loudness panel's timer and its
    Reset button); this plug-in is its only producer. */
class TolvaLoudnessPlugin : public builtin::BuiltInPlugin
{
public:
    explicit TolvaLoudnessPlugin (const engine::PluginCreationInfo&);
    ~TolvaLoudnessPlugin() override;

    static const char* xmlTypeName;

    juce::String getName() const override                   { return "Loudness"; }
    juce::String getSelectableDescription() override        { return "Tolva Loudness"; }
    juce::String getPluginType() override                   { return xmlTypeName; }
    juce::String getShortName (int) override                { return "LUFS"; }

    bool takesAudioInput() override                         { return true; }
    bool takesMidiInput() override                          { return false; }
    bool isSynth() override                                 { return false; }
    bool producesAudioWhenNoAudioInput() override           { return false; }
    int getNumOutputChannelsGivenInputs (int numInputs) override { return numInputs; }
    void getChannelNames (juce::StringArray* ins, juce::StringArray* outs) override;

    void initialise (const engine::PluginInitialisationInfo&) override;
    void applyToBuffer (const engine::PluginRenderContext&) override;

    /** Nothing of its own is saved. */
    void restorePluginStateFromValueTree (const juce::ValueTree&) override {}

    /** Set by the Session on the master list's meter (message thread; read once
        per block). */
    std::atomic<bool> applyMasterFader { false };

    /** Message thread: the fader applyMasterFader follows. initialise takes the
        Edit's master volume when the plug-in lives in an Edit; a host without one
        (or a test) may name it here. */
    void setMasterVolume (engine::VolumeAndPanPlugin*);

    LoudnessMeter meter;

private:
    static constexpr int scratchChannels = LoudnessMeter::maxChannels;

    double sampleRate = 48000.0;
    int preparedChannels = 0;
    juce::AudioBuffer<float> scratch;
    std::array<const float*, scratchChannels> channelPointers {};

    // The master fader: owned here on the message thread, read by the audio
    // thread through a plain pointer. A replaced fader stays alive until this
    // plug-in goes, so a block still reading it never reads freed memory.
    engine::VolumeAndPanPlugin::Ptr masterVolume;
    std::vector<engine::VolumeAndPanPlugin::Ptr> formerMasterVolumes;
    std::atomic<engine::VolumeAndPanPlugin*> masterVolumeForAudio { nullptr };

    JUCE_DECLARE_NON_COPYABLE (TolvaLoudnessPlugin)
};
