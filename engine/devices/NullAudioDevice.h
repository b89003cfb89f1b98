#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <condition_variable>
#include <mutex>

namespace engine::graph
{

/** A duplex device with no hardware: a thread calls the callback at the pace a
    sound card would (or as fast as it can), so that headless machines and tests
    can play and record. It counts blocks whose processing overran their time.

    Its inputs deliver a test signal that can be set at any time: a looped buffer,
    or the device's own output fed back as a cable would, arriving the device's
    output latency plus its input latency later.

    Stepped, it runs only the blocks it is allowed and waits between them: a test
    then decides how far the device's clock goes, and reads positions and state
    while nothing moves, however fast or slow the machine schedules its threads. */
class NullAudioDevice : public juce::AudioIODevice,
                        private juce::Thread
{
public:
    static constexpr const char* typeName = "Null";
    static constexpr const char* defaultName = "Null output";

    explicit NullAudioDevice (const juce::String& name = defaultName, int numOutputs = 2, int numInputs = 2);
    ~NullAudioDevice() override;

    /** False: blocks follow each other without waiting (for tests). */
    void setRealTime (bool shouldWait) noexcept     { realTime = shouldWait; }

    //==============================================================================
    /** Stepped: the device runs a block only when allowed (runBlocks, allowBlocks);
        real-time, it still keeps a sound card's pace over the blocks it runs, so the
        streaming threads have the time they would have. Any thread; set before
        start() to hold back the first block too. */
    void setStepped (bool shouldStep);
    bool isStepped() const noexcept                 { return stepped.load(); }
    /** Whether devices made from now on are stepped (tests set it before the device
        manager opens one). */
    static void setDefaultStepped (bool shouldStep) noexcept;

    /** Any thread: a stepped device may run numBlocks more blocks; returns at once. */
    void allowBlocks (int numBlocks);
    /** Any thread but the device's: lets numBlocks more blocks run (after any still
        allowed) and waits until they have. False if the device stopped, or the
        time-out (a safety net, not a pace) passed first. */
    bool runBlocks (int numBlocks, int timeoutMs = 60000);

    /** The clock of Time::getMillisecondCounterHiRes() just before the last block's
        callback began and just after it returned: what a driver stamps the input of
        that block with. Any thread. */
    double getLastBlockStartMs() const noexcept     { return lastBlockStartMs.load(); }
    double getLastBlockEndMs() const noexcept       { return lastBlockEndMs.load(); }

    juce::int64 getNumBlocksProcessed() const noexcept  { return blocks.load(); }
    juce::int64 getNumMissedDeadlines() const noexcept  { return missed.load(); }

    /** The inputs play this signal in a loop (channel i of the inputs reads channel
        i modulo the buffer's channels); an empty buffer gives silence. Any thread. */
    void setTestInput (const juce::AudioBuffer<float>& signal);
    /** The inputs hear the outputs (output i into input i), delayed by the output
        plus the input latency, which must be at least one block. Any thread. */
    void setTestInputFromOutput (bool shouldLoopBack);

    /** The latencies devices made from now on start with (tests set them before
        the device manager opens one). */
    static void setDefaultLatencies (int inputSamples, int outputSamples) noexcept;
    /** How many outputs the devices the type makes from now on have (8 unless set;
        up to 256: tests of wide devices set it before the device manager opens one). */
    static void setDefaultNumOutputs (int numOutputs) noexcept;
    static int getDefaultNumOutputs() noexcept;

    /** Keeps the next numSamples of output (any thread); read them with
        getCapturedOutput() once isCaptureComplete(). */
    void captureOutput (int numSamples);
    bool isCaptureComplete() const noexcept;
    juce::AudioBuffer<float> getCapturedOutput() const;

    /** Stops calling back and reports an error, as a driver that went away would. */
    void simulateDropOut();

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override  { return { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override     { return { 16, 32, 64, 128, 256, 512, 1024, 2048, 4096 }; }
    int getDefaultBufferSize() override                     { return 512; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override                                  { return opened; }
    void start (juce::AudioIODeviceCallback*) override;
    void stop() override;
    bool isPlaying() override                               { return callback.load() != nullptr; }
    juce::String getLastError() override                    { return lastError; }

    int getCurrentBufferSizeSamples() override              { return bufferSize; }
    double getCurrentSampleRate() override                  { return sampleRate; }
    int getCurrentBitDepth() override                       { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override  { return activeInputs; }
    int getOutputLatencyInSamples() override                { return outputLatency; }
    int getInputLatencyInSamples() override                 { return inputLatency; }

    /** When set, every output block is also appended here (tests listen to it). Set
        before start(); read after stop(), or when runBlocks() has returned. */
    juce::AudioBuffer<float>* recording = nullptr;
    int recordedSamples = 0;

private:
    int numOutputs, numInputs;
    bool opened = false;
    std::atomic<bool> realTime { true };
    double sampleRate = 44100.0;
    int bufferSize = 512;
    int inputLatency = 0, outputLatency = 0;
    juce::String lastError;
    juce::BigInteger activeOutputs, activeInputs;
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::atomic<juce::int64> blocks { 0 }, missed { 0 };
    std::atomic<double> lastBlockStartMs { 0.0 }, lastBlockEndMs { 0.0 };

    // Stepping: the device thread waits for blocks < allowedBlocks; runBlocks waits
    // for blocks to reach what it allowed. Both wait on stepChanged, outside the callback.
    std::atomic<bool> stepped { false };
    std::mutex stepLock;
    std::condition_variable stepChanged;
    juce::int64 allowedBlocks = 0;          // under stepLock
    bool deviceRunning = false;             // under stepLock: the thread calls back
    std::atomic<int> waiters { 0 };         // callers inside runBlocks
    juce::AudioBuffer<float> buffer, inputBuffer;

    juce::SpinLock testInputLock;
    juce::AudioBuffer<float> testInput;
    juce::int64 testInputPosition = 0;
    std::atomic<bool> loopBack { false };
    juce::AudioBuffer<float> loopRing;          // past outputs, for the loop-back input
    mutable juce::SpinLock captureLock;
    std::unique_ptr<juce::AudioBuffer<float>> capture;
    int captured = 0;
    juce::int64 samplesDone = 0;

    void fillInputs();
    void stopRunning();
    bool waitForPermission (bool& waited);
    void blockDone();
    void run() override;
};

/** The device type that offers the null device (eight inputs, eight outputs) to
    juce::AudioDeviceManager. */
class NullAudioDeviceType : public juce::AudioIODeviceType
{
public:
    NullAudioDeviceType() : juce::AudioIODeviceType (NullAudioDevice::typeName) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override                  { return juce::StringArray (NullAudioDevice::defaultName); }
    int getDefaultDeviceIndex (bool) const override                         { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool) const override      { return d != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override                       { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        auto name = outputName.isNotEmpty() ? outputName : inputName;
        return new NullAudioDevice (name.isNotEmpty() ? name : juce::String (NullAudioDevice::defaultName), NullAudioDevice::getDefaultNumOutputs(), 8);
    }
};

} // namespace engine::graph
