#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace engine::graph
{

/** An output device with no hardware: a thread calls the callback at the pace a
    sound card would (or as fast as it can), so that headless machines and tests
    can play. It counts blocks whose processing overran their time. */
class NullAudioDevice : public juce::AudioIODevice,
                        private juce::Thread
{
public:
    static constexpr const char* typeName = "Null";

    explicit NullAudioDevice (const juce::String& name = "Null output", int numOutputs = 2);
    ~NullAudioDevice() override;

    /** False: blocks follow each other without waiting (for tests). */
    void setRealTime (bool shouldWait) noexcept     { realTime = shouldWait; }

    juce::int64 getNumBlocksProcessed() const noexcept  { return blocks.load(); }
    juce::int64 getNumMissedDeadlines() const noexcept  { return missed.load(); }

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override       { return {}; }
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
    juce::String getLastError() override                    { return {}; }

    int getCurrentBufferSizeSamples() override              { return bufferSize; }
    double getCurrentSampleRate() override                  { return sampleRate; }
    int getCurrentBitDepth() override                       { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override  { return {}; }
    int getOutputLatencyInSamples() override                { return 0; }
    int getInputLatencyInSamples() override                 { return 0; }

    /** When set, every output block is also appended here (tests listen to it). Set
        before start(); read after stop(). */
    juce::AudioBuffer<float>* recording = nullptr;
    int recordedSamples = 0;

private:
    int numOutputs;
    bool opened = false, realTime = true;
    double sampleRate = 44100.0;
    int bufferSize = 512;
    juce::BigInteger activeOutputs;
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::atomic<juce::int64> blocks { 0 }, missed { 0 };
    juce::AudioBuffer<float> buffer;

    void run() override;
};

/** The device type that offers the null device to juce::AudioDeviceManager. */
class NullAudioDeviceType : public juce::AudioIODeviceType
{
public:
    NullAudioDeviceType() : juce::AudioIODeviceType (NullAudioDevice::typeName) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override   { return wantInputNames ? juce::StringArray() : juce::StringArray ("Null output"); }
    int getDefaultDeviceIndex (bool) const override                         { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const override { return d != nullptr && ! asInput ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override                       { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        return new NullAudioDevice (outputName.isNotEmpty() ? outputName : "Null output");
    }
};

} // namespace engine::graph
