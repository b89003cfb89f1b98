/*
 * Runs each wrapped device's open and close as jobs on one worker thread, while the message thread
 * works from copied state. OffThreadDeviceType has the inner type make a device and wraps it;
 * OffThreadDevice::open() records the request and posts a job, whose Result comes back through the
 * message queue to opened(), which starts the inner device if a callback is waiting. A ticket ties
 * each answer to its open, so a late one is dropped. The inner device sits in a shared Core that
 * jobs hold too, so it can outlive its wrapper until they have run.
 */
#include "engine/devices/DeviceOpening.h"

namespace engine
{

//==============================================================================
DeviceThread::DeviceThread() : juce::Thread ("Tolva audio device")
{
    startThread();
}

DeviceThread::~DeviceThread()
{
    {
        const std::lock_guard<std::mutex> l (lock);
        // run() never looks at threadShouldExit(), so this flag and the notify are what end it;
        // stopThread (-1) then waits without a time limit.
        quitting = true;
    }
    wake.notify_all();
    // The jobs still queued close devices: they run before the thread ends.
    stopThread (-1);
}

void DeviceThread::post (std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> l (lock);
        jobs.push_back (std::move (job));
    }
    wake.notify_all();
}

void DeviceThread::waitUntilIdle()
{
    std::unique_lock<std::mutex> l (lock);
    idle.wait (l, [this] { return jobs.empty() && ! running; });
}

void DeviceThread::run()
{
    for (;;)
    {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> l (lock);
            wake.wait (l, [this] { return quitting || ! jobs.empty(); });
            // An empty queue here means quitting: the wait ends for nothing else. With quitting
            // set but jobs left, the loop goes on until the queue is drained.
            if (jobs.empty())
                return;
            job = std::move (jobs.front());
            jobs.pop_front();
            // Set under the same lock as the pop, so waitUntilIdle() can't find the queue empty
            // while the job taken from it has yet to run.
            running = true;
        }

        job();
        job = nullptr;      // what the job held (a device) goes here, not under the lock

        {
            const std::lock_guard<std::mutex> l (lock);
            running = false;
        }
        idle.notify_all();
    }
}

//==============================================================================
OffThreadDeviceType::OffThreadDeviceType (std::unique_ptr<juce::AudioIODeviceType> t, std::shared_ptr<DeviceThread> th, ChannelNamer namer)
    : juce::AudioIODeviceType (t->getTypeName()), inner (std::move (t)), thread (std::move (th)), channelNamer (std::move (namer))
{
    // Passes the inner type's list changes on to this type's own listeners, through
    // audioDeviceListChanged().
    inner->addListener (this);
}

OffThreadDeviceType::~OffThreadDeviceType()
{
    inner->removeListener (this);
}

void OffThreadDeviceType::scanForDevices()                               { inner->scanForDevices(); }
juce::StringArray OffThreadDeviceType::getDeviceNames (bool input) const  { return inner->getDeviceNames (input); }
int OffThreadDeviceType::getDefaultDeviceIndex (bool input) const         { return inner->getDefaultDeviceIndex (input); }
bool OffThreadDeviceType::hasSeparateInputsAndOutputs() const             { return inner->hasSeparateInputsAndOutputs(); }
void OffThreadDeviceType::audioDeviceListChanged()                        { callDeviceChangeListeners(); }

int OffThreadDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    // The inner type knows only the devices it made, so the wrapper is taken off first. Null or
    // another type's device gives -1.
    if (auto* d = dynamic_cast<OffThreadDevice*> (device))
        return inner->getIndexOfDevice (d->getInner(), asInput);
    return -1;
}

juce::AudioIODevice* OffThreadDeviceType::createDevice (const juce::String& outputName, const juce::String& inputName)
{
    std::unique_ptr<juce::AudioIODevice> device (inner->createDevice (outputName, inputName));
    if (device == nullptr)
        return nullptr;

    auto outs = device->getOutputChannelNames();
    auto ins = device->getInputChannelNames();
    // An empty answer keeps the device's own list. The length matters as well as the names: open()
    // cuts the channel masks to it.
    if (channelNamer != nullptr)
    {
        if (auto named = channelNamer (getTypeName(), outputName, false, outs); ! named.isEmpty())
            outs = named;
        if (auto named = channelNamer (getTypeName(), inputName, true, ins); ! named.isEmpty())
            ins = named;
    }
    return new OffThreadDevice (std::move (device), thread, outs, ins);
}

//==============================================================================
OffThreadDevice::OffThreadDevice (std::unique_ptr<juce::AudioIODevice> d, std::shared_ptr<DeviceThread> th,
                                  juce::StringArray outs, juce::StringArray ins)
    : juce::AudioIODevice (d->getName(), d->getTypeName()),
      core (std::make_shared<Core>()),
      thread (std::move (th)),
      outputNames (std::move (outs)),
      inputNames (std::move (ins)),
      sampleRates (d->getAvailableSampleRates()),
      bufferSizes (d->getAvailableBufferSizes()),
      defaultBufferSize (d->getDefaultBufferSize())
{
    // A device that could not even be read (its PCM would not open) says so
    // before anyone opens it, as JUCE's own types do.
    error = d->getLastError();
    // Moved last: the names, rates, sizes and error above are read through d.
    core->device = std::move (d);
}

OffThreadDevice::~OffThreadDevice()
{
    stop();
    // Closed and deleted where it opens, after any open still running.
    thread->post ([c = std::move (core)]() mutable { c.reset(); });
}

juce::String OffThreadDevice::open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate, int size)
{
    // Retires an open still under way and queues the inner close ahead of the open posted below.
    close();

    auto fit = [] (juce::BigInteger chans, int count)
    {
        // Clears the bits at and above count. With 2 names and bits 0 to 31 set, 30 bits are
        // cleared from bit 2; an empty mask has highest bit -1, so the length is held at 0.
        chans.setRange (count, juce::jmax (0, chans.getHighestBit() + 1 - count), false);
        return chans;
    };

    state = State::opening;
    error.clear();
    running = {};
    running.sampleRate = rate > 0 ? rate : (sampleRates.isEmpty() ? 44100.0 : sampleRates[0]);
    running.bufferSize = size > 0 ? size : defaultBufferSize;
    running.inputs = fit (inputs, inputNames.size());
    running.outputs = fit (outputs, outputNames.size());

    // The first open gets 1; opening again closes (2) and asks with 3, so an answer carrying 1 no
    // longer matches.
    const auto asked = ++ticket;
    const auto ins = running.inputs, outs = running.outputs;
    const auto askedRate = running.sampleRate;
    const auto askedSize = running.bufferSize;
    juce::WeakReference<OffThreadDevice> self (this);

    // The job works on its own copies and the Core, never on this object, which may be deleted
    // meanwhile. The weak reference is only resolved back on the message thread.
    thread->post ([c = core, self, asked, ins, outs, askedRate, askedSize]
    {
        Result r;
        auto& d = *c->device;
        r.error = d.open (ins, outs, askedRate, askedSize);
        if (r.error.isEmpty() && ! d.isOpen())
            r.error = "The audio device \"" + d.getName() + "\" did not open";
        if (r.error.isEmpty())
        {
            r.running.sampleRate = d.getCurrentSampleRate();
            r.running.bufferSize = d.getCurrentBufferSizeSamples();
            r.running.bitDepth = d.getCurrentBitDepth();
            r.running.inputs = d.getActiveInputChannels();
            r.running.outputs = d.getActiveOutputChannels();
            r.running.inputLatency = d.getInputLatencyInSamples();
            r.running.outputLatency = d.getOutputLatencyInSamples();
        }
        else
        {
            // opened() marks a failed device closed without posting a close, so whatever the
            // attempt left open is released here.
            d.close();
        }

        juce::MessageManager::callAsync ([self, asked, r]
        {
            if (auto* device = self.get())
                device->opened (asked, r);
        });
    });
    // Empty means only that the open was queued; a failure shows up later in getLastError().
    return {};
}

void OffThreadDevice::opened (juce::uint32 ofTicket, const Result& r)
{
    if (ofTicket != ticket || state != State::opening)
        return;     // closed or opened again since: that open's answer counts

    error = r.error;
    if (error.isNotEmpty())
    {
        state = State::closed;
    }
    else
    {
        // Set before startInner(), which does nothing in any other state. A callback given to
        // start() while opening has been waiting for this.
        state = State::open;
        running = r.running;
        startInner();
    }

    // What is told may close this device (one that failed goes): nothing of it
    // is touched after the call.
    const auto deviceThread = thread;
    if (deviceThread->onOpenEnded != nullptr)
        deviceThread->onOpenEnded();
}

void OffThreadDevice::close()
{
    // Runs even when already closed, to forget a callback left waiting by start().
    stop();
    if (state == State::closed)
        return;

    state = State::closed;
    ++ticket;
    thread->post ([c = core] { c->device->close(); });
}

void OffThreadDevice::start (juce::AudioIODeviceCallback* cb)
{
    if (cb == nullptr)
        return stop();
    if (callback == cb && innerStarted)
        return;

    // stop() clears callback, so the new one is stored after it.
    stop();
    callback = cb;
    startInner();
}

void OffThreadDevice::startInner()
{
    // The inner device is only touched here once the device thread is done with
    // its open; its start() prepares the callback on this thread, as JUCE's do.
    if (state != State::open || callback == nullptr || innerStarted)
        return;

    // The forwarder uses target unchecked, so it is set before the inner device can call back.
    forwarder.target = callback;
    innerStarted = true;
    core->device->start (&forwarder);
}

void OffThreadDevice::stop()
{
    // innerStarted is true only while the state is open, so this never touches the inner device
    // during its open or close. The forwarder keeps its target, so the inner device's last calls
    // still arrive.
    if (innerStarted)
    {
        innerStarted = false;
        core->device->stop();
    }
    callback = nullptr;
}

bool OffThreadDevice::isPlaying()
{
    // The state is tested first here and in the queries below: unless it is open, the inner device
    // may be in use on the device thread.
    return state == State::open && innerStarted && core->device->isPlaying();
}

int OffThreadDevice::getXRunCount() const noexcept
{
    return state == State::open ? core->device->getXRunCount() : 0;
}

bool OffThreadDevice::hasControlPanel() const
{
    return state == State::open && core->device->hasControlPanel();
}

bool OffThreadDevice::showControlPanel()
{
    return state == State::open && core->device->showControlPanel();
}

} // namespace engine
