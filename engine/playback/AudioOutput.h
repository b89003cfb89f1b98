#pragma once

#include "engine/model/Engine.h"
#include "engine/graph/PlaybackGraph.h"
#include <juce_audio_devices/juce_audio_devices.h>


namespace engine::graph
{

class EditPlaybackContext;

/** The device callback that plays every Edit's playback context: each block it
    asks every context for its output and mixes them into the device's outputs.

    Contexts are added and removed on the message thread; the device thread only
    ever try-locks, so it never waits (a block that finds the list being changed
    plays silence). */
class AudioOutput : public juce::AudioIODeviceCallback
{
public:
    AudioOutput();
    ~AudioOutput() override;

    void addContext (EditPlaybackContext&);
    void removeContext (EditPlaybackContext&);

    double getSampleRate() const noexcept       { return sampleRate; }
    int getBlockSize() const noexcept           { return blockSize; }
    int getNumOutputChannels() const noexcept   { return numOutputs; }
    bool isRunning() const noexcept             { return running; }

    /** The output of the engine's device manager, made the first time it is asked for. */
    static AudioOutput& forEngine (Engine&);
    /** Removes the engine's output from its device manager when no context uses it. */
    static void releaseForEngineIfUnused (Engine&);

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                           float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override;

private:
    juce::CriticalSection contextLock;
    juce::Array<EditPlaybackContext*> contexts;
    double sampleRate = 44100.0;
    int blockSize = 512, numOutputs = 2;
    bool running = false;
    juce::AudioBuffer<float> mix;

    // MIDI sync (audio thread, except the two settings the message thread copies in).
    DeviceManager* devices = nullptr;
    /** The playing Edit's tempo map as the MIDI outputs' clock reads it: the copy
        its current graph holds, never the Edit's tempo sequence. */
    struct SyncTempo final : public MidiSyncBlock::Tempo
    {
        const TempoMap* map = nullptr;
        double toBeats (double seconds) const override;
        double toTime (double beats) const override;
    };
    SyncTempo syncTempo;
    double nextSyncSeconds = -1.0;
    std::atomic<double> timecodeOffset { 0.0 };
    std::atomic<int> framesPerSecond { 25 };

public:
    /** Copies the playing Edit's timecode settings for the MIDI outputs (message thread). */
    void setTimecode (double offsetSeconds, int fps) noexcept   { timecodeOffset = offsetSeconds; framesPerSecond = fps; }
};

/** Makes every Edit's transport play through the engine's audio output: from then
    on TransportControl::ensureContextAllocated (and play) make an
    EditPlaybackContext for the Edit. Call once at start-up. */
void installPlaybackEngine();

} // namespace engine::graph
