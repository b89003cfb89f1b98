#pragma once

// The one-sample sampler ("tolvaSampler"), the instrument of a sample channel:
// one audio file played at the pitch of MIDI notes by up to 64 voices, with an
// optional volume envelope, a state-variable filter and MIDI controllers.
//
// Loading: the file named by `source` (with `reverse` and `normalize`) is decoded
// on the shared "Tolva sample loader" threads. The newest request wins: a load
// overtaken by a later one installs nothing. An installed sound is held twice,
// for the message thread (getSound, under a mutex the audio thread never takes)
// and for the audio thread through a lock-free hand-over, which lets the old
// sound go only once no voice reads it; the message thread frees it on a timer.
//
// Playing: each block copies the settings into a snapshot and hands it with the
// block to SamplerVoices. The audio thread takes no lock and allocates nothing;
// reset() asks for the silence, which the next block makes.

#include "builtin/common/StereoInstrument.h"
#include "builtin/instruments/sampler/SampleLoaderPool.h"
#include "builtin/instruments/sampler/SamplerVoices.h"
#include "builtin/instruments/sampler/SoundHandOver.h"

#include <atomic>
#include <memory>
#include <mutex>

class TolvaSamplerPlugin : public builtin::StereoInstrument,
                           private juce::AsyncUpdater,
                           private juce::Timer
{
public:
    using Sound = builtin::sampler::SamplerSound;

    static const char* xmlTypeName;

    explicit TolvaSamplerPlugin (const engine::PluginCreationInfo&);
    ~TolvaSamplerPlugin() override;

    //==============================================================================
    // Identity
    juce::String getName() const override                   { return "Tolva Sampler"; }
    juce::String getSelectableDescription() override        { return "Tolva Sampler"; }
    juce::String getPluginType() override                   { return xmlTypeName; }
    juce::String getShortName (int) override                { return "Smplr"; }


    //==============================================================================
    // Processing
    /** Message thread. A graph being rebuilt initialises the plug-in while the
        playing graph may still run it, so this only asks for the rate: the audio
        thread takes it at its next block (and notes ring on when it is the same). */
    void initialise (const engine::PluginInitialisationInfo&) override;
    /** Any thread: the next block begins in silence (every voice stops, the
        filter forgets its state). */
    void reset() override;
    void resetRequestedByPlayback() noexcept override       { resetRequested = true; }
    /** Audio thread. Offline, first waits (up to 30 s) for a load in progress. */
    void applyToBuffer (const engine::PluginRenderContext&) override;

    void restorePluginStateFromValueTree (const juce::ValueTree&) override;

    //==============================================================================
    // Loading (message thread unless said otherwise)
    /** Sets `source` and loads it at once. */
    void setFile (const juce::String& path);

    /** The sound playing now, or null. Any thread but the audio thread. */
    std::shared_ptr<const Sound> getSound() const;

    struct SoundInfo
    {
        double sampleRate = 0.0, lengthSeconds = 0.0;
        int channels = 0, bitsPerSample = 0;
    };
    /** Of the sound playing now; all zero without one. Any thread but the audio thread. */
    SoundInfo getSoundInfo() const;

    /** Why the last load gave no sound (or what it had to leave out); empty when
        the file loaded as it is. Any thread but the audio thread. */
    juce::String getLoadMessage() const;

    /** Waits while loads are pending, up to timeoutMs; true when none is. */
    bool waitUntilLoaded (int timeoutMs);

    /** Incremented each time a new sound (or none) is installed. Any thread. */
    std::atomic<int> soundVersion { 0 };

    //==============================================================================
    // Playing
    /** Any thread: the places of the first eight sounding notes, fractions of the sound. */
    juce::Array<float> getPlayPositions() const;

    /** Any thread: 0 Hermite, 1..3 sinc of 16, 32 or 64 points (offline renders). */
    std::atomic<int> quality { 0 };
    /** Any thread: the selected channel's sampler plays every MIDI channel. */
    std::atomic<bool> liveInput { false };

    /** Message thread: frees the sounds the audio thread let go (its timer does
        this too); returns how many. */
    int freeRetiredSounds()                                 { return handOver.freeRetired(); }
    /** Any thread: sounds held for the audio thread, not yet freed. */
    int getNumSoundsHeldForAudio() const noexcept           { return handOver.getNumHeld(); }

    //==============================================================================
    // Settings (state properties; the audio thread reads their copies)
    juce::CachedValue<juce::String> source;
    builtin::StateValue<int> rootNote, playMode, filterType, maxVoices, midiChannel;
    builtin::StateValue<float> startPos, endPos;
    builtin::StateValue<bool> reverse, normalize, declick, cutItself, envOn;
    builtin::StateValue<float> attackMs, decayMs, sustainDb, releaseMs, velocityAmount;

    enum ParameterIndex { pitchIndex, fineIndex, cutoffIndex, resonanceIndex };
    engine::AutomatableParameter::Ptr pitchParam, fineParam, cutoffParam, resonanceParam;

    /** The parameters' value texts, as their parameters show them. */
    static juce::String pitchText (float semitones);
    static juce::String fineText (float cents);
    static juce::String cutoffText (float hz);
    static juce::String resonanceText (float amount);

private:
    // What a load job may touch of the plug-in: only under the mutex, and only
    // while alive. The plug-in's destruction begins by clearing alive.
    struct Guard
    {
        std::mutex mutex;
        std::atomic<bool> alive { true };
        std::atomic<int> latestSerial { 0 };
        TolvaSamplerPlugin* plugin = nullptr;
    };

    void loadSample();
    void install (const builtin::sampler::DecodeResult&);
    void handleAsyncUpdate() override;
    void timerCallback() override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    builtin::sampler::SamplerSettings snapshot() const noexcept;

    std::shared_ptr<builtin::sampler::SampleLoaderPool> pool;
    std::shared_ptr<Guard> guard;

    mutable std::mutex soundLock;                           // message and loader threads only
    std::shared_ptr<const Sound> currentSound;
    juce::String loadMessage;

    std::atomic<int> pendingLoads { 0 };
    std::atomic<bool> reloadRequested { false };
    bool ready = false;

    builtin::sampler::SoundHandOver handOver;
    builtin::sampler::SamplerVoices voices;
    std::atomic<bool> resetRequested { false };
    std::atomic<double> requestedRate { 0.0 };

    JUCE_DECLARE_NON_COPYABLE (TolvaSamplerPlugin)
};
