#pragma once

#include "engine/devices/LoopbackStream.h"
#include <juce_audio_devices/juce_audio_devices.h>
#include <atomic>

namespace engine
{

/** An audio device type whose devices play through an ordinary output device of
    an inner type and deliver, as their inputs, what a chosen output of the sound
    server plays (its monitor): so the system's own sound records and monitors on
    lanes through the normal input machinery.

    The names are the sound server's outputs, default first; where no server runs
    the type lists nothing and getProblem() says why. The input choice picks whose
    sound is captured, the output choice where the program plays; an output of the
    inner type with the same name plays, else the inner type's default output.

    Message thread. */
class LoopbackType : public juce::AudioIODeviceType,
                     private juce::AudioIODeviceType::Listener
{
public:
    // The type's name is stored with the audio setup and kept as it was;
    // the interface shows it by what it is on Linux: the sound server's output.
    static constexpr const char* typeName = "Windows Audio (Loopback)";
    static constexpr const char* shownName = "Desktop audio";

    /** The inner type plays the outputs; null takes ALSA's. */
    explicit LoopbackType (std::unique_ptr<juce::AudioIODeviceType> inner = {});
    ~LoopbackType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice*, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override   { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

    /** Empty while a sound server answers; otherwise why the list is empty. */
    juce::String getProblem() const                     { return problem; }

private:
    std::unique_ptr<juce::AudioIODeviceType> innerType;
    juce::StringArray names, ids;
    juce::String problem;

    void listOutputs();
    void audioDeviceListChanged() override;
};

/** One loopback device: an inner output device, and a capture thread ("Tolva
    loopback") that reads an output's monitor into a lock-free FIFO, which the
    audio callback drains through a resampling bridge into the device's inputs.

    The bridge keeps about two blocks (at least 20 ms) of capture buffered; the
    two clocks drift apart only by dropping what overflows or by priming again
    (silent inputs) after running dry. Message thread, but for the callbacks
    (the inner device's audio thread) and the capture thread. */
class LoopbackDevice : public juce::AudioIODevice,
                       private juce::AudioIODeviceCallback
{
public:
    LoopbackDevice (const juce::String& name, std::unique_ptr<juce::AudioIODevice> inner,
                    const juce::String& sourceName, const juce::String& sourceId, int formatChannels);
    ~LoopbackDevice() override;

    const juce::String& getSourceName() const noexcept  { return sourceName; }

    juce::StringArray getOutputChannelNames() override  { return inner->getOutputChannelNames(); }
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override  { return inner->getAvailableSampleRates(); }
    juce::Array<int> getAvailableBufferSizes() override     { return inner->getAvailableBufferSizes(); }
    int getDefaultBufferSize() override                     { return inner->getDefaultBufferSize(); }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override                                  { return openFlag; }
    void start (juce::AudioIODeviceCallback*) override;
    void stop() override;
    bool isPlaying() override;
    juce::String getLastError() override                    { return inner->getLastError(); }
    int getCurrentBufferSizeSamples() override              { return inner->getCurrentBufferSizeSamples(); }
    double getCurrentSampleRate() override                  { return inner->getCurrentSampleRate(); }
    int getCurrentBitDepth() override                       { return inner->getCurrentBitDepth(); }
    juce::BigInteger getActiveOutputChannels() const override { return inner->getActiveOutputChannels(); }
    juce::BigInteger getActiveInputChannels() const override  { return activeInputs; }
    int getOutputLatencyInSamples() override                { return inner->getOutputLatencyInSamples(); }
    int getInputLatencyInSamples() override;
    bool hasControlPanel() const override                   { return false; }
    int getXRunCount() const noexcept override              { return inner->getXRunCount(); }

    static constexpr const char* unreadableText = "Can't record what this device plays";
    static constexpr const char* formatChangedText = "The device changed its format";
    static constexpr const char* didntStartText = "The loopback didn't start";

private:
    class Capture;

    const juce::String sourceName, sourceId;
    std::unique_ptr<juce::AudioIODevice> inner;
    std::unique_ptr<Capture> capture;
    const int formatChannels;
    int usedChannels = 0;
    double captureRate = 48000.0, ratio = 1.0;
    bool openFlag = false, primed = false;
    std::atomic<juce::AudioIODeviceCallback*> userCallback { nullptr };
    juce::BigInteger activeInputs;
    juce::Array<int> activeList;
    int largestBlock = 0, targetFill = 0, stagingCapacity = 0, staged = 0;
    juce::AudioBuffer<float> staging, resampled, inputBuffer;
    std::vector<const float*> inputPointers;
    std::vector<juce::LagrangeInterpolator> interpolators;

    void prepareBridge();
    void pullBlock (int numFrames) noexcept;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String&) override;
};

} // namespace engine
