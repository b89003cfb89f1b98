/*
 * Plays without hardware by calling an audio callback from a thread of its own, block after block.
 * open() fixes the rate, block size and channels that run() works with, so it has to come before
 * start(), which ignores a closed device. The atomic callback pointer links the controlling side
 * to the thread, and doubles as the playing state.
 */
#include "engine/graph/NullAudioDevice.h"
#include <cerrno>
#include <ctime>

namespace engine::graph
{

NullAudioDevice::NullAudioDevice (const juce::String& name, int outs)
    : juce::AudioIODevice (name, typeName), juce::Thread ("Tolva null audio device"), numOutputs (juce::jlimit (1, 64, outs))
{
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

juce::String NullAudioDevice::open (const juce::BigInteger&, const juce::BigInteger& outputChannels,
                                    double rate, int bufferSizeSamples)
{
    close();
    sampleRate = rate > 0 ? rate : 44100.0;
    bufferSize = bufferSizeSamples > 0 ? bufferSizeSamples : 512;
    activeOutputs = outputChannels;
    // Drops requested channels the device lacks: with 2 outputs and bits 0 to 3 set, 2 bits are
    // cleared from bit 2 on, leaving 0 and 1.
    activeOutputs.setRange (numOutputs, std::max (0, activeOutputs.getHighestBit() + 1 - numOutputs), false);

    if (activeOutputs.isZero())
        activeOutputs.setRange (0, std::min (2, numOutputs), true);

    buffer.setSize (activeOutputs.getHighestBit() + 1, bufferSize);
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

    stop();
    cb->audioDeviceAboutToStart (this);
    // Stored before the thread starts, since run() leaves at once on a null callback.
    callback = cb;

    // Like a sound card's thread: real-time scheduling where the rights allow it.
    if (! startRealtimeThread (juce::Thread::RealtimeOptions { 8 }))
        startThread (juce::Thread::Priority::highest);
}

void NullAudioDevice::stop()
{
    if (auto* cb = callback.load())
    {
        // The thread is ended first, so that audioDeviceStopped() follows the last block.
        stopThread (2000);
        callback = nullptr;
        cb->audioDeviceStopped();
    }
}

void NullAudioDevice::run()
{
    auto blockSeconds = bufferSize / sampleRate;
    auto ticksPerSecond = (double) juce::Time::getHighResolutionTicksPerSecond();
    auto next = juce::Time::getHighResolutionTicks();
    juce::AudioIODeviceCallbackContext context;

    while (! threadShouldExit())
    {
        auto* cb = callback.load();

        if (cb == nullptr)
            break;

        auto started = juce::Time::getHighResolutionTicks();
        cb->audioDeviceIOCallbackWithContext (nullptr, 0, buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
                                              bufferSize, context);
        auto elapsed = (double) (juce::Time::getHighResolutionTicks() - started) / ticksPerSecond;

        if (elapsed > blockSeconds)
            missed.fetch_add (1);

        if (recording != nullptr)
        {
            // Once the recording is full, n is 0: playback goes on, but nothing more is copied or
            // counted.
            auto room = recording->getNumSamples() - recordedSamples;
            auto n = std::min (room, bufferSize);

            for (int ch = 0; ch < std::min (recording->getNumChannels(), buffer.getNumChannels()) && n > 0; ++ch)
                recording->copyFrom (ch, recordedSamples, buffer, ch, 0, n);

            recordedSamples += std::max (0, n);
        }

        blocks.fetch_add (1);

        if (realTime)
        {
            // Counted from the last due time, not from now, so the callback's own time doesn't add
            // up as drift: 480 samples at 48000 Hz are due every 10 ms, and a 3 ms callback leaves
            // a sleep of about 7.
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

                // Both parts are below a second, so one carry is enough: 700 ms plus 400 ms
                // becomes 1 s and 100 ms.
                if (until.tv_nsec >= 1000000000)
                {
                    until.tv_sec += 1;
                    until.tv_nsec -= 1000000000;
                }

                // The wake-up time is absolute, so a sleep cut short by a signal resumes without
                // lengthening the wait.
                while (clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR && ! threadShouldExit()) {}
            }
            else
            {
                next = now;     // fell behind: carry on from here rather than rush
            }
        }
    }
}

} // namespace engine::graph
