#pragma once

// Corvane, dialogue room matching. On the production dialogue track it captures
// a line from the host's playback and has the Tolva Engine measure its room
// (reverberation time per octave band, direct-to-reverberant ratio, noise floor,
// long-term spectrum), keeping the answer as a room profile and a room file. On
// the ADR track it loads that room, optionally has the ADR line's spectrum
// measured too, builds an impulse response from the room (dsp/RoomImpulse.h) and
// convolves the track with it, so the ADR line sounds recorded in the
// production room.
//
// Threads. The audio thread captures and convolves; it reads parameters, the
// capture state and the request flags as atomics and never takes a lock, never
// wakes the worker (the worker sees its flags within 100 ms). The worker thread
// "Corvane engine link" (the engine clients' worker part,
// plugins/common/EngineClientWorker.h) runs the room jobs, the "/status" polls
// and the impulse rebuilds, one at a time. The message thread runs the editor's calls, room
// files and the saved state. The profile, the status texts and the impulse
// copy each have a lock held only for copying.
//
// JUCE's convolution takes a new response only from the thread that runs it
// (its loading is wait-free but not safe against a concurrent process call), so
// the worker leaves each built response for the audio thread to hand over.
//
// The capture buffer is written by the audio thread only while capturing, and
// read by the worker only while measuring, under the capture lock. A host may
// prepare again while a take is with the engine: the buffer then keeps its size
// until the next prepare after the job, and the job sends the take at the rate
// it was captured at.

#include "plugins/common/CaptureTake.h"
#include "plugins/common/ChangeFlag.h"
#include "plugins/common/EngineClientWorker.h"
#include "dsp/ParameterSmoother.h"
#include "plugins/common/KitProcessor.h"
#include "plugins/corvane/CorvaneParameters.h"
#include "plugins/corvane/dsp/RoomImpulse.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <mutex>
#include <iterator>
#include <functional>
#include <optional>

class CorvaneProcessor : public tolva::KitProcessor, public tolva::EngineClientWorker, private tolva::CaptureTake
{
public:
    /** The version of the state Corvane saves (the kit's rules: tolva::KitProcessor), with
        what changed at each:
        1: first: the parameters and the measured room's profile ("profile", one JSON line). */
    static constexpr int stateVersion = 1;

    enum CaptureState
    {
        Idle = 0,
        ArmedRoom = 1,
        CapturingRoom = 2,
        ArmedAdr = 3,
        CapturingAdr = 4,
        Measuring = 5
    };

    struct Options : tolva::EngineClientWorker::Options
    {
        juce::File roomsFolder; // empty: roomfiles::standardFolder()
    };

    CorvaneProcessor();
    explicit CorvaneProcessor (Options);
    ~CorvaneProcessor() override;

    // Host side: the kit's processor (buses, bypass, state chunk, blocks).
    double getTailLengthSeconds() const override { return 4.0; }
    juce::AudioProcessorEditor* createEditor() override;

    // Editor side (message thread).
    corvane::RoomProfile getProfile() const;
    void setProfile (const corvane::RoomProfile&);
    int getCaptureState() const noexcept { return captureState.load(); }
    int getCapturedSamples() const noexcept { return capturedSamples.load(); }
    double getCurrentSampleRate() const noexcept { return currentRate.load(); }

    /** A capture button: arms from Idle, stops a take (measuring it when longer
        than one second, else back to Idle), disarms; nothing while measuring. */
    void captureButtonClicked (bool productionLine);

    struct ImpulseCopy
    {
        std::vector<float> samples;
        double sampleRate = 48000.0;
        int earlyEnd = 0;
        std::array<float, corvane::thirdOctaveBands> toneCurve {};
    };
    ImpulseCopy getImpulse() const;
    int getImpulseVersion() const noexcept { return impulseVersion.load(); }
    bool isImpulseLoaded() const noexcept { return impulseLoaded.load(); }
    /** True while a response the worker built waits for the audio thread. */
    bool isResponseWaitingForAudio() const;

    // Room files (message thread, and the worker for a new room).
    juce::File getRoomsFolder() const;
    juce::StringArray listRooms() const;
    bool loadRoom (const juce::String& name);
    bool saveRoom (const juce::String& name);
    bool exportImpulseWav (const juce::File&);

    void setActive() noexcept { engineWanted = true; }

    // Worker thread (or a test standing in for it).
    void runWorkerPass() override;
    bool runRoomJob (bool adrLine);
    /** `forFirstBlock`: prepareToPlay's build, for the block that follows. */
    void synthesiseImpulse (bool forFirstBlock = false);

private:
    Latency prepareProcessing (double sampleRate, int maximumBlockSize) override; // message thread
    void processAudio (juce::AudioBuffer<float>& buffer, int) override { renderBlock (buffer); }
    void addToState (juce::ValueTree&) override;
    void takeFromState (juce::ValueTree&, int version) override;
    void stateLoaded() override;

    void renderBlock (juce::AudioBuffer<float>&); // audio thread
    bool workerShouldStop() const;
    void mergeRoomResult (const juce::var& data, bool adrLine);

    juce::File roomsFolder;

    juce::AudioProcessorValueTreeState& parameters = getTree();
    std::atomic<float>* applyValue = nullptr;
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* outputValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;

    std::atomic<double> currentRate { 48000.0 };
    int blockSize = 512;

    std::atomic<bool> captureIsAdr { false };
    juce::AudioBuffer<float> captureBuffer;
    juce::CriticalSection captureLock; // worker copying a take, prepare resizing; never the audio thread

    std::atomic<bool> rebuildRequested { true }, captureJobRequested { false };

    mutable juce::CriticalSection profileLock, impulseLock;
    corvane::RoomProfile profile = corvane::RoomProfile::initial();
    ImpulseCopy impulse;
    juce::CriticalSection buildLock; // one impulse build at a time (never the audio thread)
    juce::String builtKey;           // what the last response was built from (buildLock)
    bool builtForFirstBlock = false; // ... and whether prepareToPlay built it (buildLock)
    std::atomic<bool> impulseLoaded { false };
    std::atomic<int> impulseVersion { 0 };

    // JUCE's convolution may be given a new response only on the thread that
    // runs it: the worker leaves the built response here and the audio thread
    // (or prepareToPlay) moves it into the convolution. The audio thread only
    // tries the lock and moves the buffer out, so it frees nothing.
    mutable juce::SpinLock responseLock;
    juce::AudioBuffer<float> pendingResponse;
    double pendingResponseRate = 48000.0;
    bool hasPendingResponse = false;
    void takePendingResponse (bool mayWait);
    bool convolutionRunsHandedResponse() const noexcept; // audio thread
    // The response the audio thread last handed to the convolution: its length,
    // so that the room is faded in only once the convolution really runs it
    // (it installs a response on a thread of its own), and its one sample when
    // there is no room (then the track is scaled, not convolved, and with the
    // direct sound at 0 dB passes untouched).
    int handedLength = 0;
    float singleSample = 1.0f;

    // JUCE's convolution keeps a loader thread that looks for work every 10 ms
    // for as long as it lives, so it is made only once a room is: with no room
    // there is nothing to convolve and the plug-in sleeps while idle. Made (and
    // prepared) off the audio thread before the first room is handed over,
    // then kept; the audio thread reads it through `liveConvolution`.
    std::unique_ptr<juce::dsp::Convolution> convolution; // convolutionLock
    std::atomic<juce::dsp::Convolution*> liveConvolution { nullptr };
    std::mutex convolutionLock; // making and preparing it (never the audio thread)
    juce::dsp::ProcessSpec convolutionSpec { 0.0, 0, 2 }; // convolutionLock; rate 0 until prepared
    void ensureConvolution();
    juce::AudioBuffer<float> work;
    tolva::dsp::BasicParameterSmoother<float> mixGain, outputGain, applyGain;
    juce::String loadedProfile; // a loaded state's room, between takeFromState and stateLoaded

    // The settings the impulse is built from: the listener only raises the
    // worker's flag.
    tolva::ChangeFlag impulseSettingsChange { parameters, juce::StringArray (corvane::impulseSettingIds,
                                                                             (int) std::size (corvane::impulseSettingIds)) };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaneProcessor)
};
