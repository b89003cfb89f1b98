/*
 * Pairs a real output device with a recording of what a sound server output plays, offered as the
 * inputs. A capture thread writes interleaved frames into a FIFO; the inner device's callback has
 * pullBlock() move them to a staging buffer, resample them to the device's rate and pass them to
 * the user's callback with the inner device's outputs. The two sides run on separate clocks, so
 * the FIFO is kept near a target fill. open() starts the inner device's open, then the capture,
 * then sizes the buffers; start() makes this object the inner device's callback.
 */
#include "engine/devices/LoopbackDevice.h"

#include <cmath>

namespace engine
{

//==============================================================================
LoopbackType::LoopbackType (std::unique_ptr<juce::AudioIODeviceType> inner)
    : juce::AudioIODeviceType (typeName),
      innerType (inner != nullptr ? std::move (inner) : std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_ALSA()))
{
    // The ALSA type is null where JUCE has no ALSA. Outputs are then still listed, but
    // createDevice() returns null.
    if (innerType != nullptr)
        innerType->addListener (this);
}

LoopbackType::~LoopbackType()
{
    if (innerType != nullptr)
        innerType->removeListener (this);
}

void LoopbackType::listOutputs()
{
    // names and ids run in parallel: an index found in names picks the id in ids.
    LoopbackStream::listOutputs (names, ids);

    if (names.isEmpty())
        problem = LoopbackStream::isServerRunning() ? juce::String ("The sound server has no output to record from")
                                                    : juce::String (LoopbackStream::noServerText);
    else
        problem.clear();
}

void LoopbackType::scanForDevices()
{
    if (innerType != nullptr)
        innerType->scanForDevices();

    listOutputs();
}

juce::StringArray LoopbackType::getDeviceNames (bool) const
{
    return names;
}

int LoopbackType::getDefaultDeviceIndex (bool) const
{
    return 0;
}

int LoopbackType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    // The device goes by two names from the same list: the output it records as an input, its own
    // name as an output.
    auto* loopback = dynamic_cast<LoopbackDevice*> (device);
    if (loopback == nullptr)
        return -1;

    return names.indexOf (asInput ? loopback->getSourceName() : loopback->getName());
}

juce::AudioIODevice* LoopbackType::createDevice (const juce::String& outputName, const juce::String& inputName)
{
    if (innerType == nullptr)
        return nullptr;

    // Output "A" with no input plays to A and records A; output "A" with a listed input "B" plays
    // to A and records B. An input that is not listed falls back to the device name.
    const auto deviceName = outputName.isNotEmpty() ? outputName : inputName;
    const auto source = (inputName.isNotEmpty() && names.contains (inputName)) ? inputName : deviceName;
    const auto index = names.indexOf (source);
    if (index < 0)
        return nullptr;

    // The inner type's outputs have names of their own (the sound card's, not the
    // server's): one with the same name plays, else its default output.
    const auto innerNames = innerType->getDeviceNames (false);
    // jmax turns a default index of -1 into the first name; with no names at all the lookup gives
    // an empty string.
    auto innerName = innerNames.contains (deviceName) ? deviceName
                                                      : innerNames[juce::jmax (0, innerType->getDefaultDeviceIndex (false))];
    std::unique_ptr<juce::AudioIODevice> innerDevice (innerType->createDevice (innerName, {}));
    if (innerDevice == nullptr)
        return nullptr;

    int channels = 0;
    double rate = 0;
    // Asked now so that the input channels can be named before the device is opened. The rate is
    // not kept: open() takes it from the capture.
    LoopbackStream::queryFormat (ids[index], channels, rate);

    return new LoopbackDevice (deviceName, std::move (innerDevice), source, ids[index], juce::jmax (0, channels));
}

void LoopbackType::audioDeviceListChanged()
{
    // Listed again first, so that listeners asking for the names see the new ones.
    listOutputs();
    callDeviceChangeListeners();
}

//==============================================================================
/** Reads the monitor into the FIFO on its own thread, polling every 2 ms. */
class LoopbackDevice::Capture : public juce::Thread
{
public:
    explicit Capture (const juce::String& id) : juce::Thread ("Tolva loopback"), sourceId (id) {}
    ~Capture() override     { stopThread (3000); }

    juce::String start (int& channels, double& rate)
    {
        // The FIFO and store are resized below without a lock, so the thread must have ended.
        // LoopbackDevice::open() has also stopped the audio callback that reads them.
        stopThread (3000);

        int probedChannels = 0;
        double probedRate = 0;
        if (! LoopbackStream::queryFormat (sourceId, probedChannels, probedRate))
            return unreadableText;

        expectedChannels = probedChannels;
        // Counted in frames: two seconds, at least 8192. At 48000 Hz that is 96000 frames, or
        // 192000 floats for two channels.
        const int size = juce::jmax (8192, 2 * (int) probedRate);
        fifo.setTotalSize (size);
        store.assign ((size_t) size * (size_t) probedChannels, 0.0f);
        fifo.reset();

        error.clear();
        failed = false;
        started = false;
        // The event stays signalled until reset; without this, a second start would return on the
        // first one's signal.
        startEvent.reset();
        startThread (juce::Thread::Priority::highest);

        // Blocks the caller for up to 3 seconds until run() reports. A failed open and a timeout
        // both end in the text below.
        if (startEvent.wait (3000) && ! failed.load() && started.load())
        {
            channels = expectedChannels;
            rate = probedRate;
            return {};
        }

        auto text = error.isNotEmpty() ? error : juce::String (didntStartText);
        stopThread (3000);
        return text;
    }

    void run() override
    {
        juce::String text;
        int channels = 0;
        double rate = 0;
        auto stream = LoopbackStream::openDevice (sourceId, text, channels, rate, 200);

        // The store was sized for the probed channel count, and write() copies by it, so a stream
        // with another count is refused.
        if (stream != nullptr && channels == expectedChannels)
        {
            started = true;
            startEvent.signal();

            while (! threadShouldExit())
            {
                // A read error ends the thread. The FIFO then runs dry and pullBlock() delivers
                // silence.
                if (stream->read (&Capture::write, this) < 0)
                    break;

                wait (2);
            }

            return;
        }

        // Written before the signal, so start() finds the text once its wait returns. A stream
        // that did open can only be here for its channel count.
        error = stream != nullptr ? juce::String (formatChangedText) : text;
        failed = true;
        startEvent.signal();
    }

    /** Capture thread: what does not fit is dropped. */
    static void write (void* context, const float* data, std::uint32_t frames, std::uint64_t)
    {
        auto& self = *static_cast<Capture*> (context);
        const auto ch = (size_t) self.expectedChannels;
        int start1, size1, start2, size2;
        // Positions are frames, and a write may wrap. In a store of 96000 with room, 480 frames
        // from 95900 go as 100 at 95900 and 380 at 0; each start is multiplied by the channel
        // count to index the floats.
        self.fifo.prepareToWrite ((int) frames, start1, size1, start2, size2);

        if (size1 > 0)
            std::copy (data, data + (size_t) size1 * ch, self.store.begin() + (std::ptrdiff_t) ((size_t) start1 * ch));
        if (size2 > 0)
            std::copy (data + (size_t) size1 * ch, data + (size_t) (size1 + size2) * ch,
                       self.store.begin() + (std::ptrdiff_t) ((size_t) start2 * ch));

        // Only now can the reader see the frames, after they have been copied.
        self.fifo.finishedWrite (size1 + size2);
    }

    const juce::String sourceId;
    // Also the stride of the interleaved store, for pullBlock() as well as write().
    int expectedChannels = 0;
    // One writer, the capture thread, and one reader, the inner device's callback: AbstractFifo
    // needs no lock for just that.
    juce::AbstractFifo fifo { 8192 };
    std::vector<float> store;
    juce::WaitableEvent startEvent { true };
    juce::String error;
    std::atomic<bool> failed { false }, started { false };
};

//==============================================================================
LoopbackDevice::LoopbackDevice (const juce::String& name, std::unique_ptr<juce::AudioIODevice> innerDevice,
                                const juce::String& source, const juce::String& id, int channels)
    : juce::AudioIODevice (name, LoopbackType::typeName),
      sourceName (source), sourceId (id), inner (std::move (innerDevice)),
      capture (std::make_unique<Capture> (id)), formatChannels (channels)
{
}

LoopbackDevice::~LoopbackDevice()
{
    // Comes first because the audio callback reads the capture's FIFO and must have ended before
    // the capture is deleted.
    stop();
    close();
    capture->stopThread (3000);
    capture.reset();
    inner.reset();
}

juce::StringArray LoopbackDevice::getInputChannelNames()
{
    if (formatChannels == 2)
        return { "Loopback L", "Loopback R" };

    juce::StringArray result;
    for (int i = 0; i < formatChannels; ++i)
        result.add ("Loopback " + juce::String (i + 1));
    return result;
}

juce::String LoopbackDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                   double sampleRate, int bufferSizeSamples)
{
    close();

    // Opened with no inputs, as those come from the capture. If the capture then fails, the inner
    // device is closed again, so a failed open leaves neither running.
    auto text = inner->open ({}, outputChannels, sampleRate, bufferSizeSamples);
    if (text.isNotEmpty())
        return text;

    int channels = 0;
    double rate = 0;
    text = capture->start (channels, rate);
    if (text.isNotEmpty())
    {
        inner->close();
        return text;
    }

    // The format may have changed since the names were made. With 2 names and 6 captured channels,
    // 2 are used, while the store keeps its stride of 6.
    usedChannels = juce::jmin (formatChannels, channels);
    captureRate = rate;

    activeInputs.clear();
    activeList.clear();
    // activeList maps the callback's inputs to channels: with only bit 1 set, input 0 is channel
    // 1. Bits beyond usedChannels are ignored.
    for (int i = 0; i < usedChannels; ++i)
    {
        if (inputChannels[i])
        {
            activeInputs.setBit (i);
            activeList.add (i);
        }
    }

    prepareBridge();
    openFlag = true;
    return {};
}

void LoopbackDevice::close()
{
    stop();

    if (openFlag)
    {
        capture->stopThread (3000);
        inner->close();
        openFlag = false;
    }
}

void LoopbackDevice::start (juce::AudioIODeviceCallback* callback)
{
    // A second callback is ignored until stop() has removed the first.
    if (! openFlag || callback == nullptr || userCallback.load() != nullptr)
        return;

    // Stored before the inner start, because audioDeviceAboutToStart() passes the call on only if
    // it finds a callback here.
    userCallback = callback;
    inner->start (this);
}

void LoopbackDevice::stop()
{
    if (userCallback.load() == nullptr)
        return;

    // The inner device stops first, so its audioDeviceStopped() still reaches the callback.
    inner->stop();
    userCallback = nullptr;
}

bool LoopbackDevice::isPlaying()
{
    return userCallback.load() != nullptr && inner->isPlaying();
}

int LoopbackDevice::getInputLatencyInSamples()
{
    if (targetFill <= 0 || captureRate <= 0)
        return 0;

    auto deviceRate = inner->getCurrentSampleRate();
    if (deviceRate <= 0)
        deviceRate = captureRate;

    // The target fill, converted from capture frames to device samples: 1116 frames at 48000 Hz
    // are 1025 samples at 44100 Hz.
    return (int) (deviceRate * targetFill / captureRate);
}

void LoopbackDevice::prepareBridge()
{
    // Runs at open() and again before each start, when the inner device's rate or block may
    // differ. All buffers get their size here, so pullBlock() need not allocate.
    const int block = juce::jmax (64, inner->getCurrentBufferSizeSamples());
    auto deviceRate = inner->getCurrentSampleRate();
    if (deviceRate <= 0)
        deviceRate = captureRate;

    largestBlock = juce::jmax (4 * block, 8192);
    // Capture frames used per device sample: about 1.088 for 48000 Hz into 44100 Hz.
    ratio = captureRate / deviceRate;

    // One block or 10 ms of capture, whichever is more. With that ratio and a block of 512, 557.3
    // beats 480, so e is 558 and targetFill 1116.
    const int e = (int) std::ceil (juce::jmax (0.01 * captureRate, block * ratio));
    targetFill = 2 * e;
    stagingCapacity = (int) std::ceil (largestBlock * ratio) + 8 * e + 16;

    const int used = juce::jmax (1, usedChannels);
    staging.setSize (used, stagingCapacity);
    staging.clear();
    staged = 0;
    resampled.setSize (used, largestBlock);
    resampled.clear();
    inputBuffer.setSize (juce::jmax (1, activeList.size()), largestBlock);
    inputBuffer.clear();
    inputPointers.assign ((size_t) activeList.size(), nullptr);

    interpolators.clear();
    interpolators.resize ((size_t) used);
    for (auto& i : interpolators)
        i.reset();

    primed = false;
}

void LoopbackDevice::pullBlock (int n) noexcept
{
    // Cleared first, so each early return below leaves silence in the inputs.
    inputBuffer.clear (0, n);
    if (usedChannels <= 0)
        return;

    auto& fifo = capture->fifo;
    // The frames this block takes, plus 4 spare for the interpolator: 516 for 512 samples at ratio
    // 1.
    const int need = (int) std::ceil (n * ratio) + 4;
    int ready = fifo.getNumReady();

    // Trims what piled up while nothing was read, or because the capture clock runs faster. At
    // ratio 1 and block 512 the limit is 3 * 1024 + 516 = 3588; with 4000 waiting, 2460 are
    // skipped and 1540 remain.
    if (ready + staged > 3 * targetFill + need)
    {
        const int discard = juce::jmin (ready, ready + staged - targetFill - need);
        int s1, z1, s2, z2;
        fifo.prepareToRead (discard, s1, z1, s2, z2);
        fifo.finishedRead (z1 + z2);
        ready = fifo.getNumReady();
    }

    if (! primed)
    {
        // After a start or a dropout, waits for the target fill on top of this block's need (1540
        // in that case), so that late capture reads don't cause a gap at once.
        if (ready + staged < targetFill + need)
            return;
        primed = true;
    }

    if (staged < need)
    {
        // Takes all that is ready and fits, not just this block's need, so later blocks may not
        // touch the FIFO at all.
        const int u = juce::jmin (stagingCapacity - staged, ready);
        int s1, z1, s2, z2;
        fifo.prepareToRead (u, s1, z1, s2, z2);
        const int ch = capture->expectedChannels;
        const auto& store = capture->store;

        auto take = [&] (int start, int count, int at)
        {
            for (int c = 0; c < usedChannels; ++c)
            {
                auto* dst = staging.getWritePointer (c, at);
                for (int i = 0; i < count; ++i)
                    dst[i] = store[(size_t) (start + i) * (size_t) ch + (size_t) c];
            }
        };

        take (s1, z1, staged);
        take (s2, z2, staged + z1);
        fifo.finishedRead (z1 + z2);
        staged += z1 + z2;

        if (staged < need)
        {
            // Ran dry: the staged frames are kept, and silence lasts until the fill is built up
            // again.
            primed = false;
            return;
        }
    }

    int consumed = 0;
    for (int c = 0; c < usedChannels; ++c)
    {
        if (ratio == 1.0)
        {
            resampled.copyFrom (c, 0, staging, c, 0, n);
            consumed = n;
        }
        else
        {
            // Each channel has its own interpolator because it carries history between blocks. All
            // run with the same ratio and counts, so one consumed value serves them all.
            consumed = interpolators[(size_t) c].process (ratio, staging.getReadPointer (c), resampled.getWritePointer (c), n, staged, 0);
        }
    }

    // Keeps the length of the move below from going negative.
    consumed = juce::jlimit (0, staged, consumed);
    for (int c = 0; c < usedChannels; ++c)
    {
        auto* data = staging.getWritePointer (c);
        // Unused frames go to the front, where the next block continues and new frames are
        // appended behind them.
        std::memmove (data, data + consumed, (size_t) (staged - consumed) * sizeof (float));
    }
    staged -= consumed;

    for (int i = 0; i < activeList.size(); ++i)
        inputBuffer.copyFrom (i, 0, resampled, activeList.getUnchecked (i), 0, n);
}

void LoopbackDevice::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                                       int numSamples, const juce::AudioIODeviceCallbackContext& context)
{
    auto* callback = userCallback.load();

    // The buffers hold largestBlock samples. A longer block skips the callback, and the outputs
    // are cleared below, as they are when no callback is set.
    if (callback != nullptr && numSamples <= largestBlock)
    {
        pullBlock (numSamples);
        for (size_t i = 0; i < inputPointers.size(); ++i)
            inputPointers[i] = inputBuffer.getReadPointer ((int) i);

        callback->audioDeviceIOCallbackWithContext (inputPointers.data(), (int) inputPointers.size(), outputs, numOutputs,
                                                    numSamples, context);
        return;
    }

    for (int i = 0; i < numOutputs; ++i)
        if (outputs[i] != nullptr)
            juce::FloatVectorOperations::clear (outputs[i], numSamples);
}

void LoopbackDevice::audioDeviceAboutToStart (juce::AudioIODevice*)
{
    // Done before the callback is told, so the latency it may ask for is current. It is handed
    // this device, not the inner one.
    prepareBridge();
    if (auto* callback = userCallback.load())
        callback->audioDeviceAboutToStart (this);
}

void LoopbackDevice::audioDeviceStopped()
{
    if (auto* callback = userCallback.load())
        callback->audioDeviceStopped();
}

void LoopbackDevice::audioDeviceError (const juce::String& message)
{
    if (auto* callback = userCallback.load())
        callback->audioDeviceError (message);
}

} // namespace engine
