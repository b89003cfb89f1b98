/*
 * Plays one sound file at a time through a chain that the device callback pulls. Loading replaces
 * the reader while the transport is stopped, and each way of starting ends in started(). The
 * transport holds only a plain pointer to the reader source, so it must be detached before that
 * source is destroyed.
 */
#include "media/ExplorerPlayer.h"

#include <cmath>

namespace explorer
{
void Player::MonoToStereo::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    source.getNextAudioBlock (info);
    auto* buffer = info.buffer;
    // The copy comes after the pull, once channel 0 holds the block. A buffer flagged as cleared
    // is already silent on both sides, so it is skipped.
    if (channels.load (std::memory_order_relaxed) == 1 && buffer->getNumChannels() > 1 && info.numSamples > 0
        && ! buffer->hasBeenCleared())
        buffer->copyFrom (1, info.startSample, *buffer, 0, info.startSample, info.numSamples);
}

Player::Player (juce::AudioFormatManager& f, juce::AudioDeviceManager& d) : formats (f), devices (d)
{
    player.setSource (&monoToStereo);
    readAheadThread.startThread (juce::Thread::Priority::normal);
    devices.addAudioCallback (&player);
}

Player::~Player()
{
    // The device's thread must not call into what goes below.
    devices.removeAudioCallback (&player);
    // The transport lets go of the reader source before that is destroyed; the thread stops last,
    // as the read-ahead buffer is served by it until detached.
    transport.stop();
    transport.setSource (nullptr);
    player.setSource (nullptr);
    readerSource.reset();
    readAheadThread.stopThread (2000);
}

float Player::gainForDb (float dB) noexcept
{
    // 0 dB gives 1.0 and 12 dB about 3.98; NaN and the infinities give 0.
    return dB <= -59.9f || ! std::isfinite (dB) ? 0.0f : std::pow (10.0f, dB / 20.0f);
}

void Player::setVolumeDb (float dB)
{
    volumeDb = juce::jlimit (-60.0f, 12.0f, dB);
    transport.setGain (gainForDb (volumeDb));
}

void Player::setLooping (bool shouldLoop)
{
    looping = shouldLoop;
    if (readerSource != nullptr)
        readerSource->setLooping (looping);
}

void Player::unload()
{
    transport.setSource (nullptr);
    readerSource.reset();
    loadedFile = juce::File();
    loadedLength = 0.0;
}

bool Player::playFile (const juce::File& file)
{
    transport.stop();
    if (file != loadedFile || readerSource == nullptr)
    {
        unload();
        auto* reader = file.existsAsFile() ? formats.createReaderFor (file) : nullptr;
        if (reader == nullptr)
            return false;
        loadedLength = reader->sampleRate > 0.0 ? (double) reader->lengthInSamples / reader->sampleRate : 0.0;
        monoToStereo.channels = (int) reader->numChannels;
        readerSource = std::make_unique<juce::AudioFormatReaderSource> (reader, true);
        readerSource->setLooping (looping);
        transport.setSource (readerSource.get(), readAheadSamples, &readAheadThread, reader->sampleRate, 2);
        loadedFile = file;
    }
    transport.setPosition (0.0);
    transport.start();
    started();
    return true;
}

void Player::started()
{
    // Stamped before the callback, so that a handler asking for the last start time gets this one.
    lastStartTime = juce::Time::getMillisecondCounter();
    if (onPlaybackStarting)
        onPlaybackStarting();
}

bool Player::togglePlay()
{
    if (transport.isPlaying())
    {
        transport.stop();
        return true;
    }
    if (readerSource == nullptr)
        return false;
    // The last millisecond counts as the end: in a 2 s file, 1.9995 s restarts. Without a sample
    // rate the length is 0, so resuming goes back to the start.
    if (transport.getCurrentPosition() >= loadedLength - 0.001)
        transport.setPosition (0.0);
    transport.start();
    started();
    return true;
}

void Player::pause()
{
    transport.stop();
}

void Player::stop()
{
    transport.stop();
    transport.setPosition (0.0);
}

void Player::rewind()
{
    transport.setPosition (0.0);
}

void Player::seek (double seconds)
{
    if (loadedLength <= 0.0 || readerSource == nullptr)
        return;
    transport.setPosition (juce::jlimit (0.0, loadedLength, seconds));
    if (! transport.isPlaying())
    {
        transport.start();
        started();
    }
}
} // namespace explorer
