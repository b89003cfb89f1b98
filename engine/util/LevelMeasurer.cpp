/*
 * Passes audio and MIDI levels from the processing side to registered clients, which hold the
 * highest level since they were last read. The processing side takes no lock: it raises
 * activeReaders, walks the client slots and lowers it again. Removal empties the slot first and
 * then waits for that count to reach zero, so a client is not left in use after removeClient
 * returns.
 */
#include "engine/util/LevelMeasurer.h"

namespace engine
{

LevelMeasurer::Client::Client()
{
    reset();
}

void LevelMeasurer::Client::reset()
{
    // -100 dB is also the floor of the decibel conversions below, so silence never raises a level.
    for (auto& l : audioLevels)
        l.store (-100.0f);

    midiLevel = -100.0f;
}

// Raises the stored value to v unless it is already as high. A failed exchange reloads old, so a
// larger value stored meanwhile ends the loop.
static void storeMax (std::atomic<float>& a, float v) noexcept
{
    auto old = a.load (std::memory_order_relaxed);

    while (v > old && ! a.compare_exchange_weak (old, v, std::memory_order_relaxed))
    {}
}

void LevelMeasurer::Client::updateAudioLevel (int channel, float dB) noexcept
{
    if (juce::isPositiveAndBelow (channel, maxNumChannels))
        storeMax (audioLevels[(size_t) channel], dB);
}

void LevelMeasurer::Client::updateMidiLevel (float dB) noexcept
{
    storeMax (midiLevel, dB);
}

float LevelMeasurer::Client::getAndClearAudioLevel (int channel)
{
    if (! juce::isPositiveAndBelow (channel, maxNumChannels))
        return -100.0f;

    // Reads and resets in one step, so a peak arriving in between is not lost. Blocks at -12, -6
    // and -9 dB read as -6, and the next read gives -100 if nothing follows.
    return audioLevels[(size_t) channel].exchange (-100.0f);
}

float LevelMeasurer::Client::getAndClearMidiLevel()
{
    return midiLevel.exchange (-100.0f);
}

//==============================================================================
LevelMeasurer::LevelMeasurer()
{
    for (auto& c : clients)
        c.store (nullptr);
}

LevelMeasurer::~LevelMeasurer()
{
    // Clients still registered are simply forgotten; they are never touched again.
    for (auto& c : clients)
        c.store (nullptr);

    while (activeReaders.load() > 0)
        std::this_thread::yield();
}

void LevelMeasurer::addClient (Client& c)
{
    const juce::SpinLock::ScopedLockType sl (clientLock);

    // Every slot is searched before a free one is taken, as an emptied slot may come before the
    // client's own. Adding a client twice leaves its levels alone.
    for (auto& slot : clients)
        if (slot.load() == &c)
            return;

    for (auto& slot : clients)
    {
        if (slot.load() == nullptr)
        {
            // Reset before the pointer is published, or it could wipe out a level just written by
            // the audio thread.
            c.reset();
            slot.store (&c);
            return;
        }
    }

    jassertfalse;   // too many clients on one measurer
}

int LevelMeasurer::getNumClients() const noexcept
{
    int n = 0;
    for (auto& slot : clients)
        n += slot.load() != nullptr ? 1 : 0;
    return n;
}

void LevelMeasurer::removeClient (Client& c)
{
    {
        const juce::SpinLock::ScopedLockType sl (clientLock);

        for (auto& slot : clients)
            if (slot.load() == &c)
                slot.store (nullptr);
    }

    // An audio thread may be half-way through a block with the old pointer: the
    // client may only go once it has finished.
    while (activeReaders.load() > 0)
        std::this_thread::yield();
}

void LevelMeasurer::processBuffer (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    auto numChannels = std::min (buffer.getNumChannels(), Client::maxNumChannels);

    // Nobody watching (a render, a track whose meter is not shown): the levels
    // would go nowhere. A client added meanwhile has them from the next block.
    if (numSamples <= 0 || numChannels <= 0 || getNumClients() == 0)
        return;

    // Only the first numChannels entries are filled, and only those are read below.
    std::array<float, Client::maxNumChannels> levels;
    auto m = mode.load();

    for (int ch = 0; ch < numChannels; ++ch)
    {
        float level = 0.0f;

        if (m == Mode::RMS)
            level = buffer.getRMSLevel (ch, startSample, numSamples);
        else if (m == Mode::sumDiff && numChannels >= 2 && ch < 2)
        {
            auto* l = buffer.getReadPointer (0, startSample);
            auto* r = buffer.getReadPointer (1, startSample);

            // Channel 0 shows half the sum and channel 1 half the difference: samples 0.8 and 0.2
            // give 0.5 and 0.3. Mono, and channels past the second, show their plain peak.
            for (int i = 0; i < numSamples; ++i)
                level = std::max (level, std::abs (ch == 0 ? (l[i] + r[i]) * 0.5f : (l[i] - r[i]) * 0.5f));
        }
        else
            level = buffer.getMagnitude (ch, startSample, numSamples);

        levels[(size_t) ch] = juce::Decibels::gainToDecibels (level, -100.0f);
    }

    // Must come before the slots are loaded; otherwise removeClient could see zero while a pointer
    // is already held.
    ++activeReaders;

    for (auto& slot : clients)
    {
        if (auto* c = slot.load())
        {
            c->setNumChannelsUsed (numChannels);

            for (int ch = 0; ch < numChannels; ++ch)
                c->updateAudioLevel (ch, levels[(size_t) ch]);
        }
    }

    --activeReaders;
}

void LevelMeasurer::processMidiNoteOn (float velocity) noexcept
{
    if (velocity <= 0.0f)
        return;

    auto dB = juce::Decibels::gainToDecibels (velocity, -100.0f);
    ++activeReaders;

    for (auto& slot : clients)
        if (auto* c = slot.load())
            c->updateMidiLevel (dB);

    --activeReaders;
}

void LevelMeasurer::clear() noexcept
{
    // Resetting touches the clients too, so it is counted like a block being processed.
    ++activeReaders;

    for (auto& slot : clients)
        if (auto* c = slot.load())
            c->reset();

    --activeReaders;
}

} // namespace engine
