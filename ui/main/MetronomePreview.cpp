/*
 * Builds a short buffer with the chosen metronome sound, scales it to the metronome's level and
 * hands it to a sound player that joins the device manager on the first play. The player then
 * stays attached until destruction, so later calls only prepare a new buffer.
 */
#include "ui/main/MetronomePreview.h"

#include "platform/Mpg123AudioFormat.h"

#include "session/Session.h"
#include "session/ops/SessionMetronome.h"
#include "engine/graph/ClickNode.h"

#include <cmath>

MetronomePreview::MetronomePreview (juce::AudioDeviceManager& dm) : deviceManager (dm) {}

MetronomePreview::~MetronomePreview()
{
    // Before the player goes: the device's thread must not call it again.
    if (attached)
        deviceManager.removeAudioCallback (&player);
}

bool MetronomePreview::play (Session& session)
{
    if (! attached)
    {
        deviceManager.addAudioCallback (&player);
        attached = true;
    }

    const auto dB = session.getMetronomeDb();
    // The second test also catches a NaN level, which fails every comparison and so becomes
    // silence. A level of -6 dB gives a gain of about 0.5.
    const double gain = dB <= -59.9f || ! (dB > -100.0f) ? 0.0 : std::pow (10.0, dB / 20.0);
    if (gain <= 0.0)
        return false;

    const auto sound = SessionMetronome::getMetronomeSound();
    std::unique_ptr<juce::AudioBuffer<float>> buffer;

    // Sounds 1 to 5 come from files and negative numbers from the user's own file; the rest use
    // the engine's click.
    if (sound == 0 || sound > 5)
    {
        auto* device = deviceManager.getCurrentAudioDevice();
        const auto rate = device != nullptr && device->getCurrentSampleRate() > 0 ? device->getCurrentSampleRate() : 48000.0;
        buffer = std::make_unique<juce::AudioBuffer<float>> (engine::graph::ClickNode::createDefaultClick (false, rate));
    }
    else
    {
        const auto file = sound < 0 ? SessionMetronome::getMetronomeOwnFile() : SessionMetronome::getMetronomeSoundFiles (sound).first;
        juce::AudioFormatManager formats;
        platform::registerReadFormats (formats);
        std::unique_ptr<juce::AudioFormatReader> reader (file.existsAsFile() ? formats.createReaderFor (file) : nullptr);
        if (reader == nullptr || reader->sampleRate <= 0.0)
            return false;

        // At most two seconds are read, 88200 frames at 44100 Hz, however long the file is.
        const auto frames = (int) std::min<juce::int64> (reader->lengthInSamples, (juce::int64) (2.0 * reader->sampleRate));
        buffer = std::make_unique<juce::AudioBuffer<float>> (std::max (1, (int) reader->numChannels), std::max (frames, 0));
        buffer->clear();
        reader->read (buffer.get(), 0, frames, 0, true, true);
    }

    if (buffer->getNumSamples() <= 0)
        return false;

    buffer->applyGain ((float) gain);
    // The player takes ownership and deletes the buffer when it has finished; the last argument
    // sends it to all output channels.
    player.play (buffer.release(), true, true);
    return true;
}
