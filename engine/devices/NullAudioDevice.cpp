/*
 * Plays the part of a sound card with a thread that calls the audio callback block by block.
 * open() sizes the buffers and start() publishes the callback and launches run(), which waits for
 * permission, fills the inputs, calls back, stores the output for the recording, the capture and
 * the loop-back ring, then counts the block and sleeps until the next is due. Other threads meet
 * it at stepLock, which guards the block allowance and the running flag, and at two spin locks
 * that it merely tries. The buffers are resized in open(), after close() has stopped the thread.
 */
#include "engine/devices/NullAudioDevice.h"
#include <cerrno>
#include <ctime>

namespace engine::graph
{

static std::atomic<int> defaultInputLatency { 0 }, defaultOutputLatency { 0 };
static std::atomic<bool> defaultStepped { false };
static std::atomic<int> defaultNumOutputs { 8 };

void NullAudioDevice::setDefaultNumOutputs (int n) noexcept    { defaultNumOutputs = juce::jlimit (1, 256, n); }
int NullAudioDevice::getDefaultNumOutputs() noexcept            { return defaultNumOutputs.load(); }

void NullAudioDevice::setDefaultStepped (bool shouldStep) noexcept
{
    defaultStepped = shouldStep;
}

void NullAudioDevice::setDefaultLatencies (int in, int out) noexcept
{
    defaultInputLatency = std::max (0, in);
    defaultOutputLatency = std::max (0, out);
}

// The defaults are read once, here, so changing them later leaves existing devices as they are.
NullAudioDevice::NullAudioDevice (const juce::String& name, int outs, int ins)
    : juce::AudioIODevice (name, typeName), juce::Thread ("Tolva null audio device"),
      numOutputs (juce::jlimit (1, 256, outs)), numInputs (juce::jlimit (0, 64, ins)),
      inputLatency (defaultInputLatency.load()), outputLatency (defaultOutputLatency.load()),
      stepped (defaultStepped.load())
{
}

void NullAudioDevice::captureOutput (int numSamples)
{
    // Allocated before the lock is taken; the capture swapped out is freed after it is released,
    // since b outlives sl. The spin lock thus covers no heap work.
    auto b = std::make_unique<juce::AudioBuffer<float>> (std::max (1, buffer.getNumChannels()), std::max (0, numSamples));
    b->clear();
    const juce::SpinLock::ScopedLockType sl (captureLock);
    std::swap (capture, b);
    captured = 0;
}

bool NullAudioDevice::isCaptureComplete() const noexcept
{
    const juce::SpinLock::ScopedLockType sl (captureLock);
    return capture != nullptr && captured >= capture->getNumSamples();
}

juce::AudioBuffer<float> NullAudioDevice::getCapturedOutput() const
{
    const juce::SpinLock::ScopedLockType sl (captureLock);
    // A copy made under the lock, so the device thread can go on writing. Before completion its
    // tail is still the silence from captureOutput(); with no capture requested it is empty.
    return capture != nullptr ? juce::AudioBuffer<float> (*capture) : juce::AudioBuffer<float>();
}

NullAudioDevice::~NullAudioDevice()
{
    close();
}

juce::StringArray NullAudioDevice::getOutputChannelNames()
{
    juce::StringArray names;

    for (int i = 0; i < numOutputs; ++i)
        names.add ("Output " + juce::String (i + 1));

    return names;
}

juce::StringArray NullAudioDevice::getInputChannelNames()
{
    juce::StringArray names;

    for (int i = 0; i < numInputs; ++i)
        names.add ("Input " + juce::String (i + 1));

    return names;
}

// Clears the bits for channels the device lacks: with channels 0 to 9 requested and 8 present, the
// highest bit is 9, so 2 bits from bit 8 on are cleared. A mask that already fits gives a count of
// 0.
static juce::BigInteger limitTo (juce::BigInteger bits, int numChannels)
{
    bits.setRange (numChannels, std::max (0, bits.getHighestBit() + 1 - numChannels), false);
    return bits;
}

juce::String NullAudioDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                    double rate, int bufferSizeSamples)
{
    close();
    sampleRate = rate > 0 ? rate : 44100.0;
    bufferSize = bufferSizeSamples > 0 ? bufferSizeSamples : 512;
    activeOutputs = limitTo (outputChannels, numOutputs);
    activeInputs = limitTo (inputChannels, numInputs);

    // No valid output requested still gives the first two (or the only one), so buffer has at
    // least one channel. Inputs may stay empty.
    if (activeOutputs.isZero())
        activeOutputs.setRange (0, std::min (2, numOutputs), true);

    // Sized by the highest active bit, not the number of active ones, so a buffer index equals a
    // device channel: outputs 0 and 3 alone give four channels.
    buffer.setSize (activeOutputs.getHighestBit() + 1, bufferSize);
    inputBuffer.setSize (std::max (1, activeInputs.getHighestBit() + 1), bufferSize);
    inputBuffer.clear();
    // A power of two lets sample positions wrap with a bit mask. With 512-sample blocks and
    // latencies of 256 each, 1024 + 512 + 1 rounds up to 2048.
    loopRing.setSize (buffer.getNumChannels(), juce::nextPowerOfTwo (bufferSize * 2 + inputLatency + outputLatency + 1));
    loopRing.clear();
    samplesDone = 0;
    lastError = {};
    opened = true;
    return {};
}

void NullAudioDevice::close()
{
    stop();
    opened = false;
}

void NullAudioDevice::start (juce::AudioIODeviceCallback* cb)
{
    if (! opened || cb == nullptr)
        return;

    // Ends a previous run first, so its callback gets audioDeviceStopped() before the new one is
    // prepared. A null callback has already returned above and leaves a running device alone.
    stop();
    cb->audioDeviceAboutToStart (this);
    callback = cb;

    {
        // Blocks allowed before a restart are not carried over it.
        const std::lock_guard<std::mutex> sl (stepLock);
        // blocks keeps counting across restarts, so an allowance equal to it means no blocks yet.
        // deviceRunning is set before the thread exists so that a runBlocks() call right after
        // start() waits instead of returning false.
        allowedBlocks = blocks.load();
        deviceRunning = true;
    }

    // Like a sound card's thread: real-time scheduling where the rights allow it.
    if (! startRealtimeThread (juce::Thread::RealtimeOptions { 8 }))
        startThread (juce::Thread::Priority::highest);
}

void NullAudioDevice::stop()
{
    // The callback doubles as the "started" flag, so a second stop(), or the one in close(), does
    // nothing. The thread is stopped before audioDeviceStopped(), so that call does not overlap a
    // block.
    if (auto* cb = callback.load())
    {
        stopRunning();
        callback = nullptr;
        cb->audioDeviceStopped();
    }
}

void NullAudioDevice::stopRunning()
{
    // A stepped thread waiting for its next block, and anyone waiting for blocks,
    // must hear of it.
    signalThreadShouldExit();

    {
        // Taking the lock between raising the exit flag and notifying closes a gap: a waiter that
        // has just tested its condition is either asleep by now, and gets the notification, or
        // tests again and sees the change.
        const std::lock_guard<std::mutex> sl (stepLock);
        deviceRunning = false;
    }

    stepChanged.notify_all();
    stopThread (2000);
}

void NullAudioDevice::simulateDropOut()
{
    if (auto* cb = callback.load())
    {
        stopRunning();
        callback = nullptr;
        // Set before the callback hears of it, so getLastError() already answers inside
        // audioDeviceError(). The device stays open and can be started again; open() clears the
        // error.
        lastError = "The device went away";
        cb->audioDeviceError (lastError);
        cb->audioDeviceStopped();
    }
}

//==============================================================================
void NullAudioDevice::setStepped (bool shouldStep)
{
    {
        const std::lock_guard<std::mutex> sl (stepLock);
        // Drops any unused allowance, so a device switched to stepping halts after the block in
        // progress. Switching it off wakes a waiting thread through the notification below.
        allowedBlocks = blocks.load();
        stepped = shouldStep;
    }

    stepChanged.notify_all();
}

void NullAudioDevice::allowBlocks (int numBlocks)
{
    {
        const std::lock_guard<std::mutex> sl (stepLock);
        // Counts from whichever is further on. With 10 allowed and 7 done, 5 more gives 15; a
        // device that ran freely to 40 with an old allowance of 0 gets 45, not 5, which would
        // already be spent.
        allowedBlocks = std::max (allowedBlocks, blocks.load()) + std::max (0, numBlocks);
    }

    stepChanged.notify_all();
}

bool NullAudioDevice::runBlocks (int numBlocks, int timeoutMs)
{
    // The device's own thread would wait for itself.
    jassert (juce::Thread::getCurrentThreadId() != getThreadId());

    std::unique_lock<std::mutex> sl (stepLock);

    if (! deviceRunning)
        return false;

    allowedBlocks = std::max (allowedBlocks, blocks.load()) + std::max (0, numBlocks);
    // A fixed target, so blocks allowed later by other threads do not lengthen this wait. After a
    // time-out the allowance stays, and the blocks may still run.
    auto target = allowedBlocks;
    stepChanged.notify_all();

    // Raised before the condition is first tested: either blockDone() sees the waiter and
    // notifies, or the test sees the new block count. wait_for releases stepLock while asleep,
    // which lets blockDone() take it.
    ++waiters;
    auto done = stepChanged.wait_for (sl, std::chrono::milliseconds (std::max (0, timeoutMs)),
                                      [&] { return blocks.load() >= target || ! deviceRunning; });
    --waiters;
    // The wait also ends when the device stops, so the count is checked again to tell that from
    // success.
    return done && blocks.load() >= target;
}

// Returns false just when the thread should exit. waited reports whether the thread really had to
// pause, which run() needs to restart its pacing.
bool NullAudioDevice::waitForPermission (bool& waited)
{
    waited = false;

    if (! stepped.load())
        return ! threadShouldExit();

    std::unique_lock<std::mutex> sl (stepLock);

    // Also tests the exit flag and stepped, so stop() and setStepped (false) can both free a
    // thread that has no blocks left.
    auto mayRun = [this] { return threadShouldExit() || ! stepped.load() || blocks.load() < allowedBlocks; };
    waited = ! mayRun();
    stepChanged.wait (sl, mayRun);
    return ! threadShouldExit();
}

void NullAudioDevice::blockDone()
{
    // Incremented without the lock, so the empty locked scope below is needed: it holds back the
    // notification until a waiter that tested the old count has gone to sleep.
    blocks.fetch_add (1);

    // Only a stepped device, or one somebody waits on, pays for the lock.
    if (stepped.load() || waiters.load() > 0)
    {
        { const std::lock_guard<std::mutex> sl (stepLock); }
        stepChanged.notify_all();
    }
}

//==============================================================================
void NullAudioDevice::setTestInput (const juce::AudioBuffer<float>& signal)
{
    // Copied outside the lock and swapped inside; the old signal is freed after the lock is
    // released, because copy is declared before it.
    juce::AudioBuffer<float> copy (signal);
    const juce::SpinLock::ScopedLockType sl (testInputLock);
    std::swap (testInput, copy);
    testInputPosition = 0;
}

void NullAudioDevice::setTestInputFromOutput (bool shouldLoopBack)
{
    loopBack = shouldLoopBack;
}

void NullAudioDevice::fillInputs()
{
    inputBuffer.clear();

    if (activeInputs.isZero())
        return;

    if (loopBack.load())
    {
        // Input sample n is what output sample n - delay was.
        auto delay = (juce::int64) (inputLatency + outputLatency);
        auto ringSize = (juce::int64) loopRing.getNumSamples();

        // The delay must span a block, or the block would need output not yet produced, and the
        // oldest sample needed must still be in the ring. Otherwise the inputs stay silent. With a
        // delay of 512 and 512-sample blocks, the first block is silent (n from -512 to -1) and
        // the second reads samples 0 to 511.
        if (delay < bufferSize || delay + bufferSize > ringSize)
            return;

        for (int ch = 0; ch < inputBuffer.getNumChannels() && ch < loopRing.getNumChannels(); ++ch)
            for (int i = 0; i < bufferSize; ++i)
                if (auto n = samplesDone + i - delay; n >= 0)
                    inputBuffer.setSample (ch, i, loopRing.getSample (ch, (int) (n & (ringSize - 1))));

        return;
    }

    // Only tried, so the device thread does not wait for setTestInput(); if the signal is being
    // swapped, this block is silent and the position stays put.
    const juce::SpinLock::ScopedTryLockType sl (testInputLock);

    if (! sl.isLocked() || testInput.getNumSamples() == 0 || testInput.getNumChannels() == 0)
        return;

    auto length = (juce::int64) testInput.getNumSamples();

    for (int i = 0; i < bufferSize; ++i)
    {
        auto pos = (int) ((testInputPosition + i) % length);

        for (int ch = 0; ch < inputBuffer.getNumChannels(); ++ch)
            inputBuffer.setSample (ch, i, testInput.getSample (ch % testInput.getNumChannels(), pos));
    }

    // Wrapped to stay within the signal: for 1000 samples and blocks of 512, the position goes 0,
    // 512, 24.
    testInputPosition = (testInputPosition + bufferSize) % length;
}

void NullAudioDevice::run()
{
    auto blockSeconds = bufferSize / sampleRate;
    auto ticksPerSecond = (double) juce::Time::getHighResolutionTicksPerSecond();
    auto next = juce::Time::getHighResolutionTicks();
    juce::AudioIODeviceCallbackContext context;
    juce::Array<const float*> inputs;

    // These pointers are taken once for the whole run, which holds because inputBuffer is not
    // resized while the thread lives.
    for (int ch = 0; ch <= activeInputs.getHighestBit(); ++ch)
        inputs.add (inputBuffer.getReadPointer (ch));

    while (! threadShouldExit())
    {
        bool waited = false;

        if (! waitForPermission (waited))
            break;

        // After a pause the pace starts again from here.
        if (waited)
            next = juce::Time::getHighResolutionTicks();

        auto* cb = callback.load();

        if (cb == nullptr)
            break;

        fillInputs();

        lastBlockStartMs = juce::Time::getMillisecondCounterHiRes();
        auto started = juce::Time::getHighResolutionTicks();
        cb->audioDeviceIOCallbackWithContext (inputs.getRawDataPointer(), inputs.size(), buffer.getArrayOfWritePointers(),
                                              buffer.getNumChannels(), bufferSize, context);
        auto elapsed = (double) (juce::Time::getHighResolutionTicks() - started) / ticksPerSecond;
        lastBlockEndMs = juce::Time::getMillisecondCounterHiRes();

        // A block's time is its own length in sound: 512 samples at 44100 Hz allow about 11.6 ms.
        // Time spent in fillInputs() or waiting for permission does not count.
        if (elapsed > blockSeconds)
            missed.fetch_add (1);

        if (recording != nullptr)
        {
            // Recording stops quietly when the buffer is full: with 100 samples of room, a
            // 512-sample block adds 100 and later ones add none.
            auto room = recording->getNumSamples() - recordedSamples;
            auto n = std::min (room, bufferSize);

            for (int ch = 0; ch < std::min (recording->getNumChannels(), buffer.getNumChannels()) && n > 0; ++ch)
                recording->copyFrom (ch, recordedSamples, buffer, ch, 0, n);

            recordedSamples += std::max (0, n);
        }

        {
            const juce::SpinLock::ScopedTryLockType sl (captureLock);

            if (sl.isLocked() && capture != nullptr && captured < capture->getNumSamples())
            {
                // The last block is cut to fit: a capture of 1000 samples takes 512, then 488.
                auto n = std::min (bufferSize, capture->getNumSamples() - captured);

                for (int ch = 0; ch < std::min (capture->getNumChannels(), buffer.getNumChannels()); ++ch)
                    capture->copyFrom (ch, captured, buffer, ch, 0, n);

                captured += n;
            }
        }

        // samplesDone is still the position of this block's first sample, so it must advance after
        // this copy. fillInputs() reads the ring by the same numbering.
        auto ringMask = loopRing.getNumSamples() - 1;

        for (int ch = 0; ch < loopRing.getNumChannels(); ++ch)
            for (int i = 0; i < bufferSize; ++i)
                loopRing.setSample (ch, (int) ((samplesDone + i) & ringMask), buffer.getSample (ch, i));

        samplesDone += bufferSize;
        // Counted after the recording and the ring are written, so a runBlocks() caller that sees
        // the count also finds this block's output there.
        blockDone();

        if (realTime.load())
        {
            // Advances from the previous deadline, not from now, so callback time does not add up
            // as drift: with 10 ms blocks, a 3 ms callback leaves a sleep of about 7 ms.
            next += (juce::int64) (blockSeconds * ticksPerSecond);
            auto now = juce::Time::getHighResolutionTicks();

            if (next > now)
            {
                // One timed sleep to the block's start (precise at real-time priority),
                // rather than a yield loop that keeps a core busy.
                auto ns = (juce::int64) ((double) (next - now) * 1.0e9 / ticksPerSecond);
                timespec until {};
                clock_gettime (CLOCK_MONOTONIC, &until);
                until.tv_sec += (time_t) (ns / 1000000000);
                until.tv_nsec += (long) (ns % 1000000000);

                // clock_nanosleep rejects a nanosecond part of a full second or more: 0.9 s plus
                // 0.2 s has to become 1 s and 0.1 s.
                if (until.tv_nsec >= 1000000000)
                {
                    until.tv_sec += 1;
                    until.tv_nsec -= 1000000000;
                }

                // The absolute deadline lets a sleep interrupted by a signal resume without
                // growing longer.
                while (clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR && ! threadShouldExit()) {}
            }
            else
            {
                next = now;     // fell behind: carry on from here rather than rush
            }
        }
    }

    {
        // The loop can also end by itself, on a null callback, so runBlocks() callers are released
        // here too.
        const std::lock_guard<std::mutex> sl (stepLock);
        deviceRunning = false;
    }

    stepChanged.notify_all();
}

} // namespace engine::graph
