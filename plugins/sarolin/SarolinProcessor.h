#pragma once

// Sarolin, dialogue replacement by voice conversion. On its Learn page it keeps
// the speech of an actor's clean dialogue the host plays and sends it to the
// Tolva Engine as training clips for a named voice, and asks the engine to
// train that voice. On its Convert page it captures one line from the host's
// playback, has the engine convert it into the chosen voice, and plays the
// converted line back in place whenever the host's play head passes over it,
// sample-aligned with the timeline.
//
// Threads. The audio thread captures, feeds the Learn ring and mixes the
// converted line in; it reads atomics, writes the lock-free ring and the capture
// store (plugins/common/CaptureStore.h) and takes the converted line through a
// mailbox at the start of a block, whole: it never waits, allocates or frees.
// It never wakes the worker (waking takes a lock): the
// worker looks at its flags at least every 100 ms. The worker thread "Sarolin
// engine link" (the engine clients' worker part,
// plugins/common/EngineClientWorker.h) runs every request to the engine, one at
// a time, and reads and writes the kept files. The message thread runs the editor's
// commands and the saved state. Locks, always taken in this order (never by
// the audio thread): bufferLock (the store's chunks against being freed under a
// reader, the converted line for readers, the posts to the mailbox, one sender
// at a time), the worker part's statusLock (texts, the voices list, the
// training bookkeeping).
//
// The capture is stored in chunks allocated as it grows (the kit's store)
// and freed when the region is released; the converted line is shared by the
// owner's side and the mailbox's letter, and freed by the last of them to let
// it go, on its own thread. The Learn ring is drained inside the
// conversion job's poll loop too, so a long job loses no speech. A saved
// session id is taken only when it is twelve hexadecimal digits (it names the
// kept files), and kept files at another rate than the host's are resampled.

#include "plugins/common/CaptureStore.h"
#include "plugins/common/CaptureTake.h"
#include "plugins/common/EngineClientWorker.h"
#include "plugins/common/HandedAudio.h"
#include "dsp/ParameterSmoother.h"
#include "plugins/common/KitProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace sarolin
{
/** One voice of the engine's list. */
struct VoiceInfo
{
    juce::String name;
    bool ready = false;
    float minutes = 0.0f;
    int epochs = 0;
    juce::String trained;
    std::vector<int> snapshots;
    juce::String trainingId, trainingState, trainingMessage;
    float trainingProgress = 0.0f;
    int trainingEpoch = 0, trainingTotal = 0;

    bool isTraining() const { return trainingState == "queued" || trainingState == "running"; }
};

/** Letters and digits of ASCII, space, '-' and '_'; trimmed; at most 40 characters. */
juce::String sanitiseVoiceName (const juce::String&);

/** True for exactly twelve hexadecimal digits: the only session ids that may
    name kept files. */
bool isValidSessionId (const juce::String&);

/** The first 12 characters of a fresh random UUID in lower-case hexadecimal. */
juce::String makeSessionId();
} // namespace sarolin

class SarolinProcessor : public tolva::KitProcessor, public tolva::EngineClientWorker, private tolva::CaptureTake
{
public:
    /** The version of the state Sarolin saves (the kit's rules: tolva::KitProcessor), with
        what changed at each:
        1: first: the parameters and the kept take: its session, region, snapshot,
           training epochs, converted key and voice. */
    static constexpr int stateVersion = 1;

    enum Mode
    {
        learn = 0,
        convert = 1
    };

    enum CaptureState
    {
        idle = 0,
        armed = 1,
        capturing = 2,
        captured = 3,
        converting = 4,
        converted = 5,
        failed = 6
    };

    struct Options : tolva::EngineClientWorker::Options
    {
        juce::File keptFolder; // empty: getStandardKeptFolder()
    };

    static constexpr int learnRingSize = 1 << 21;
    static constexpr double captureSeconds = 300.0;
    static constexpr double captureHeadStartSeconds = 30.0; // allocated ahead of a running capture

    SarolinProcessor();
    explicit SarolinProcessor (Options);
    ~SarolinProcessor() override;

    // Host side: the kit's processor (buses, bypass, state chunk, blocks).
    juce::AudioProcessorEditor* createEditor() override;

    // Editor commands (message thread); none waits for the engine.
    void armCapture();
    void clearRegion();
    void setLearn (bool on);
    void selectVoice (const juce::String& name);
    sarolin::VoiceInfo getCurrentVoice() const;
    std::vector<sarolin::VoiceInfo> getVoices() const;
    juce::String makeSettingsKey() const;
    bool settingsChanged() const;
    juce::String getStatus() const { return getStatusText(); }
    juce::String getVoice() const;
    juce::String getSession() const;
    juce::String getVoiceProblem() const;
    /** The training speed bookkeeping: id, first epoch seen, time first seen (s). */
    void getTrainingWatch (juce::String& id, int& epoch, double& start) const;
    /** The rate as last prepared (48000 before the host prepares). */
    double getHostRate() const noexcept { return currentRate.load(); }

    /** Reads the captured line's peaks for the region view under bufferLock:
        column k of n covers its share of the first `frames` frames, every
        s-th frame read (at most about 64 per column). Message thread. */
    void readColumnPeaks (int columns, std::vector<float>& original, std::vector<float>& convertedPeaks) const;

    /** The first `frames` frames of the capture or of the converted line (test and kept files). */
    juce::AudioBuffer<float> copyCapture (int frames) const;
    juce::AudioBuffer<float> copyConverted (int frames) const;
    std::size_t getCaptureBytes() const noexcept { return captureBuffer.getAllocatedBytes(); }
    std::size_t getConvertedBytes() const;

    juce::File getKeptFolder() const;
    static juce::File getStandardKeptFolder();

    /** Puts a converted line in place for the audio thread (through the
        mailbox) and the readers, as a finished conversion does (null: none).
        Not the audio thread. */
    void handOverConverted (std::shared_ptr<const juce::AudioBuffer<float>>);

    // Shared with the worker and the editor.
    using tolva::CaptureTake::captureState;
    using tolva::CaptureTake::capturedSamples;
    using tolva::CaptureTake::regionLength;
    using tolva::CaptureTake::regionStartSample;
    using tolva::CaptureTake::hostPosition;
    using tolva::EngineClientWorker::cancelRequested;
    using tolva::EngineClientWorker::engineWanted;
    using tolva::EngineClientWorker::engineOnline;
    using tolva::EngineClientWorker::engineState;
    using tolva::EngineClientWorker::jobProgress;
    std::atomic<int> mode { learn };
    std::atomic<bool> hasConverted { false }, playingConverted { false };
    std::atomic<bool> learnActive { false }, hearingSpeech { false };
    std::atomic<bool> convertRequested { false }, loadKeptRequested { false },
        voicesRefreshRequested { true }, trainRequested { false }, cancelTrainingRequested { false },
        clearClipsRequested { false };
    std::atomic<bool> voiceAvailable { false };
    std::atomic<int> snapshot { 0 }, trainEpochs { 300 };
    std::atomic<double> pendingSeconds { 0.0 }, passSeconds { 0.0 };
    std::atomic<int> voicesVersion { 0 }; // counts voice list reads, for the editor

    // Worker thread (or a test standing in for it).
    void runWorkerPass() override;
    std::optional<tolva::engineclient::HttpReply> sendRequest (const juce::String& path, const juce::String& method,
                                                                const std::vector<float>* body, int timeoutMs);
    bool runVoiceJob();
    void fetchVoices();
    void uploadClip();
    void pumpLearn (bool flush);
    void loadKeptAudio();
    void saveKeptAudio();
    std::size_t getPendingClipSize() const noexcept { return pendingClip.size(); }

private:
    void renderBlock (juce::AudioBuffer<float>&);
    void detectSpeech (float sample);
    void topUpCapture();
    void workerWaited() override { topUpCapture(); }
    void workerFinishing() override { pumpLearn (true); }
    void engineStatusRead (const tolva::EngineLink::Status&, bool wasOnline) override;
    void releaseBuffers (bool keepConverted);
    juce::String makeSettingsKeyFor (const juce::String& voiceName) const;

    juce::File keptFolder;

    juce::AudioProcessorValueTreeState& parameters = getTree();
    std::atomic<float>* pitchValue = nullptr;
    std::atomic<float>* indexRateValue = nullptr;
    std::atomic<float>* protectValue = nullptr;
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* outputValue = nullptr;
    std::atomic<float>* compareValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;

    std::atomic<double> currentRate { 48000.0 };
    std::atomic<bool> prepared { false };

    mutable juce::CriticalSection bufferLock;
    tolva::CaptureStore captureBuffer;
    // The converted line: the owner's side keeps it for the readers (under
    // bufferLock), the audio thread takes it from the mailbox.
    tolva::HandedAudio convertedAudio;

    juce::String voice, learnVoice, session, processedKey, voiceProblem; // statusLock
    std::vector<sarolin::VoiceInfo> voices;
    juce::String trainingWatchId;
    int trainingWatchEpoch = -1;
    double trainingWatchStart = 0.0;

    // The Learn ring: the audio thread writes, the worker reads.
    juce::AbstractFifo learnFifo { learnRingSize };
    std::vector<float> learnRing;

    // Worker only.
    std::vector<float> pendingClip, window, drained;
    int windowFill = 0, hangover = 0;
    juce::int64 silenceCount = 0;
    int passesSinceVoices = 0;
    bool firstPass = true;

    tolva::dsp::BasicParameterSmoother<float> mixGain, outputGain, wetGain;
    // What a loaded state keeps beside the parameters, between takeFromState
    // and stateLoaded (message thread).
    struct SavedLine
    {
        juce::String session, key, voice;
        juce::int64 start = 0;
        int length = 0;
    } loaded;

    Latency prepareProcessing (double sampleRate, int maximumBlockSize) override; // message thread
    void processAudio (juce::AudioBuffer<float>& buffer, int) override { renderBlock (buffer); }
    void addToState (juce::ValueTree&) override;
    void takeFromState (juce::ValueTree&, int version) override;
    void stateLoaded() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SarolinProcessor)
};
