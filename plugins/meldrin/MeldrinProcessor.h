#pragma once

// Meldrin, dialogue restoration. The user arms a capture and plays the damaged
// passage; the plug-in stores the host's input for that stretch of the
// timeline with the position where it began, hands the region to the Tolva
// Engine's restore task, and from then on, whenever the host plays over that
// stretch, replaces its input with the restored audio, sample-aligned to the
// timeline, with a mix, a compare switch ("Hear original") and an output trim.
// The captured and restored audio are kept as WAV files (KeptFiles.h) and come
// back with the host's saved state.
//
// Threads. The audio thread captures and plays back; it reads parameters and
// atomics, writes the capture store without a lock (plugins/common/CaptureStore.h)
// and takes the restored audio through a mailbox at the start of each block: it
// never waits, allocates, frees or wakes the worker, and plays a restoration
// only once it is whole. The worker thread "Meldrin engine link" (the engine
// clients' worker part, plugins/common/EngineClientWorker.h) runs the restore
// jobs, the kept files, the "/status" polls and the growth of the capture store
// while a capture runs. The message thread runs the editor and
// its three buttons. Locks, in this order when more than one is held (never
// the audio thread): `bufferLock` (the store's chunks against being freed under
// a reader, and the posts to the mailbox, one sender at a time), and
// the worker part's `statusLock` (the texts).
//
// Memory. The captured region lives in chunks that are added as the capture
// grows (the worker keeps 30 seconds of room ahead of it) and released when
// the region is dropped or re-armed; the restored audio is exactly as long as
// the region, shared by the owner's side and the mailbox's letter, so the last
// of them to let it go frees it on its own thread.

#include "plugins/common/CaptureStore.h"
#include "plugins/common/CaptureTake.h"
#include "plugins/common/EngineClientWorker.h"
#include "plugins/common/HandedAudio.h"
#include "plugins/common/KitProcessor.h"
#include "plugins/meldrin/dsp/LinearRamp.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <optional>

class MeldrinProcessor : public tolva::KitProcessor, public tolva::EngineClientWorker, private tolva::CaptureTake
{
public:
    /** The version of the state Meldrin saves (the kit's rules: tolva::KitProcessor), with
        what changed at each:
        1: first: the parameters and the kept capture: its session, region and the
           key of its restored version. */
    static constexpr int stateVersion = 1;

    enum CaptureState
    {
        idle = 0,
        armed = 1,
        capturing = 2,
        captured = 3,
        restoring = 4,
        restored = 5,
        failed = 6
    };

    static constexpr double regionSeconds = 300.0;
    static constexpr double headroomSeconds = 30.0;

    struct Options : tolva::EngineClientWorker::Options
    {
        juce::File keptFolder; // empty: keptfiles::standardFolder()
    };

    MeldrinProcessor();
    explicit MeldrinProcessor (Options);
    ~MeldrinProcessor() override;

    // Host side: the kit's processor (buses, bypass, state chunk, blocks).
    juce::AudioProcessorEditor* createEditor() override;

    // Editor side (message thread). What the editor reads:
    int getCaptureState() const noexcept { return captureState.load(); }
    int getCapturedSamples() const noexcept { return capturedSamples.load(); }
    int getRegionLength() const noexcept { return regionLength.load(); }
    juce::int64 getRegionStart() const noexcept { return regionStartSample.load(); }
    juce::int64 getHostPosition() const noexcept { return hostPosition.load(); }
    double getCurrentSampleRate() const noexcept { return currentRate.load(); }
    bool hasRestoredAudio() const noexcept { return hasRestored.load(); }
    bool isPlayingRestored() const noexcept { return playingRestored.load(); }
    float getJobProgress() const noexcept { return jobProgress.load(); }
    juce::String getSession() const;
    bool settingsChanged() const;
    juce::String makeSettingsKey() const;

    /** Frames the capture store holds (captured or room ahead). Any thread. */
    int getCaptureCapacity() const noexcept { return (int) (store.getAllocatedBytes() / (2 * sizeof (float))); }
    int getRestoredCapacity() const;

    /** The waveform display's reading of the two buffers, under `bufferLock`:
        calls `read` with the capture store and the restored audio (empty
        when there is none). Message thread. */
    void readRegion (const std::function<void (const tolva::CaptureStore& original, const juce::AudioBuffer<float>& restoredAudio)>& read) const;

    // The editor's three buttons.
    void captureButtonClicked();
    void processButtonClicked();
    void clearButtonClicked() { clearRegion(); }

    void armCapture();
    void clearRegion();

    juce::File getKeptFolder() const;

    // Worker thread (or a test standing in for it).
    void runWorkerPass() override;
    bool runRestoreJob();
    void saveKeptAudio();
    void loadKeptAudio();

    /** Puts restored audio in place for the audio thread (through the
        mailbox) and the display, as a finished restore job does (null: none).
        Not the audio thread. */
    void handOverRestored (std::shared_ptr<const juce::AudioBuffer<float>>);

private:
    Latency prepareProcessing (double sampleRate, int maximumBlockSize) override; // message thread
    void processAudio (juce::AudioBuffer<float>& buffer, int) override { renderBlock (buffer); }
    void addToState (juce::ValueTree&) override;
    void takeFromState (juce::ValueTree&, int version) override;
    void stateLoaded() override;

    void renderBlock (juce::AudioBuffer<float>&); // audio thread
    bool jobShouldStop() const;
    void growCaptureStore();
    void trimCaptureStore();
    /** Drops the region's audio: every capture chunk and the restored audio,
        freed after the locks are let go. Not the audio thread. */
    void releaseBuffers();
    int regionFrameLimit() const noexcept { return (int) (currentRate.load() * regionSeconds); }

    juce::File keptFolder;

    juce::AudioProcessorValueTreeState& parameters = getTree();
    std::atomic<float>* characterValue = nullptr;
    std::atomic<float>* qualityValue = nullptr;
    std::atomic<float>* denoiseValue = nullptr;
    std::atomic<float>* modeValue = nullptr;
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* outputValue = nullptr;
    std::atomic<float>* compareValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;

    std::atomic<double> currentRate { 48000.0 };
    std::atomic<bool> prepared { false };

    std::atomic<bool> hasRestored { false }, playingRestored { false };
    std::atomic<bool> restoreRequested { false }, loadKeptRequested { false };

    tolva::CaptureStore store;
    // The restored audio: the owner's side keeps it for the display and the
    // kept files (under bufferLock), the audio thread takes it from the mailbox.
    tolva::HandedAudio restoredAudio;
    mutable juce::CriticalSection bufferLock;
    juce::String processedKey, session; // statusLock

    meldrin::LinearRamp mixGain, outputGain, wetGain;
    // What a loaded state keeps beside the parameters, between takeFromState
    // and stateLoaded (message thread).
    struct SavedRegion
    {
        juce::String session, key;
        juce::int64 start = 0;
        int length = 0;
    } loaded;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeldrinProcessor)
};
