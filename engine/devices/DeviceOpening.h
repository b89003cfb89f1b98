#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace engine
{

/** The thread ("Tolva audio device") on which the audio devices open and close.

    A JUCE device waits in open() until its first block has run (ALSA's through
    a sound server for seconds) and in close() until its own thread has ended:
    on the message thread that froze every window for as long. Jobs run one at
    a time in the order posted, so a device closes before the next open of the
    same hardware begins. Made, posted to and destroyed on the message thread;
    the destructor lets the jobs posted run first. */
class DeviceThread final : private juce::Thread
{
public:
    DeviceThread();
    ~DeviceThread() override;

    void post (std::function<void()> job);

    /** Blocks until every job posted so far has run: for shutdown and tests only. */
    void waitUntilIdle();

    /** Message thread: called after a device has finished opening (well or not)
        and taken on what it opened with. */
    std::function<void()> onOpenEnded;

private:
    void run() override;

    std::mutex lock;
    std::condition_variable wake, idle;
    std::deque<std::function<void()>> jobs;     // guarded by lock
    bool running = false;                       // guarded by lock: a job is out of the queue and running
    bool quitting = false;                      // guarded by lock
};

/** The channels a device of a sound server offers, as the server has them:
    JUCE's ALSA type lists the server's PCM ("default", "pulse") with the 32
    channels its plug-in converts to, whatever the server plays. Empty: the
    device's own list is right. */
using ChannelNamer = std::function<juce::StringArray (const juce::String& typeName, const juce::String& deviceName,
                                                      bool input, const juce::StringArray& offered)>;

/** A device type whose devices open and close on the device thread.

    Its devices are made (and their channels and rates read) as the inner type
    makes them; open() returns at once with the device "opening": it reports
    the setup asked for, plays nothing and is not playing, until the device
    thread has opened it; the message thread then takes on the rate, buffer and
    channels it really opened with, starts it with the callback it was given,
    and tells onOpenEnded. A failed open leaves the device closed with the
    error as its last error. No one reads the inner device while its open or
    close runs: what the message thread reads is the copy the device thread
    handed back. Message thread, but for the audio callback. */
class OffThreadDeviceType final : public juce::AudioIODeviceType,
                                  private juce::AudioIODeviceType::Listener
{
public:
    OffThreadDeviceType (std::unique_ptr<juce::AudioIODeviceType> inner, std::shared_ptr<DeviceThread>, ChannelNamer = {});
    ~OffThreadDeviceType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice*, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override;

private:
    std::unique_ptr<juce::AudioIODeviceType> inner;
    std::shared_ptr<DeviceThread> thread;
    ChannelNamer channelNamer;

    void audioDeviceListChanged() override;
};

/** A device of an OffThreadDeviceType (see there). */
class OffThreadDevice final : public juce::AudioIODevice
{
public:
    OffThreadDevice (std::unique_ptr<juce::AudioIODevice> inner, std::shared_ptr<DeviceThread>,
                     juce::StringArray outputNames, juce::StringArray inputNames);
    ~OffThreadDevice() override;

    /** Between open() and the device thread's answer. */
    bool isOpening() const noexcept                          { return state == State::opening; }
    /** The device JUCE's type made (for its type's lookups; never opened or read here). */
    juce::AudioIODevice* getInner() const noexcept           { return core->device.get(); }

    juce::StringArray getOutputChannelNames() override       { return outputNames; }
    juce::StringArray getInputChannelNames() override        { return inputNames; }
    juce::Array<double> getAvailableSampleRates() override   { return sampleRates; }
    juce::Array<int> getAvailableBufferSizes() override      { return bufferSizes; }
    int getDefaultBufferSize() override                      { return defaultBufferSize; }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate, int bufferSize) override;
    void close() override;
    bool isOpen() override                                   { return state != State::closed; }
    void start (juce::AudioIODeviceCallback*) override;
    void stop() override;
    bool isPlaying() override;
    juce::String getLastError() override                     { return error; }

    int getCurrentBufferSizeSamples() override               { return running.bufferSize; }
    double getCurrentSampleRate() override                   { return running.sampleRate; }
    int getCurrentBitDepth() override                        { return running.bitDepth; }
    juce::BigInteger getActiveOutputChannels() const override { return running.outputs; }
    juce::BigInteger getActiveInputChannels() const override { return running.inputs; }
    int getOutputLatencyInSamples() override                 { return running.outputLatency; }
    int getInputLatencyInSamples() override                  { return running.inputLatency; }
    int getXRunCount() const noexcept override;

    bool hasControlPanel() const override;
    bool showControlPanel() override;

private:
    enum class State { closed, opening, open };

    /** What the device runs with: asked for while it opens, then what it opened with. */
    struct Running
    {
        double sampleRate = 0;
        int bufferSize = 0, bitDepth = 32, inputLatency = 0, outputLatency = 0;
        juce::BigInteger inputs, outputs;
    };

    /** The inner device, shared with the jobs that open and close it. */
    struct Core
    {
        std::unique_ptr<juce::AudioIODevice> device;
    };

    /** Hands the inner device's callbacks on as this device's. */
    struct Forwarder final : public juce::AudioIODeviceCallback
    {
        OffThreadDevice& owner;
        juce::AudioIODeviceCallback* target = nullptr;

        explicit Forwarder (OffThreadDevice& o) : owner (o) {}
        void audioDeviceIOCallbackWithContext (const float* const* ins, int numIns, float* const* outs, int numOuts,
                                               int numSamples, const juce::AudioIODeviceCallbackContext& c) override
        {
            target->audioDeviceIOCallbackWithContext (ins, numIns, outs, numOuts, numSamples, c);
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override    { target->audioDeviceAboutToStart (&owner); }
        void audioDeviceStopped() override                              { target->audioDeviceStopped(); }
        void audioDeviceError (const juce::String& e) override          { target->audioDeviceError (e); }
    };

    struct Result
    {
        juce::String error;
        Running running;
    };

    std::shared_ptr<Core> core;
    std::shared_ptr<DeviceThread> thread;
    const juce::StringArray outputNames, inputNames;
    const juce::Array<double> sampleRates;
    const juce::Array<int> bufferSizes;
    const int defaultBufferSize;

    State state = State::closed;
    juce::uint32 ticket = 0;            // the open the device thread's answer must belong to
    juce::String error;
    Running running;
    juce::AudioIODeviceCallback* callback = nullptr;   // given by start()
    bool innerStarted = false;
    Forwarder forwarder { *this };

    void opened (juce::uint32 ofTicket, const Result&);
    void startInner();

    JUCE_DECLARE_WEAK_REFERENCEABLE (OffThreadDevice)
    JUCE_DECLARE_NON_COPYABLE (OffThreadDevice)
};

} // namespace engine
