/*
 * Measures the loudness of the signal passing through during playback and leaves the signal itself
 * unchanged. initialise sets the rate, sizes the scratch buffer and looks up the master volume;
 * applyToBuffer prepares the meter for the channel count it meets and feeds it each block, scaled
 * by the master fader if asked. setMasterVolume hands the volume plug-in to the audio thread
 * through an atomic pointer.
 */
#include "builtin/effects/loudness/TolvaLoudnessPlugin.h"

#include "engine/model/Edit.h"

#include <cmath>

const char* TolvaLoudnessPlugin::xmlTypeName = "tolvaLoudness";

TolvaLoudnessPlugin::TolvaLoudnessPlugin (const engine::PluginCreationInfo& info) : BuiltInPlugin (info)
{
}

TolvaLoudnessPlugin::~TolvaLoudnessPlugin()
{
}

void TolvaLoudnessPlugin::getChannelNames (juce::StringArray* ins, juce::StringArray* outs)
{
    // Both sets empty: the plug-in takes whatever layout its track has.
    if (ins != nullptr)  ins->clear();
    if (outs != nullptr) outs->clear();
}

void TolvaLoudnessPlugin::setMasterVolume (engine::VolumeAndPanPlugin* volume)
{
    if (volume == masterVolume.get())
        return;

    // applyToBuffer may still be using the pointer it loaded, so the replaced one is kept in the
    // list and not dropped here.
    if (masterVolume != nullptr)
        formerMasterVolumes.push_back (masterVolume);

    masterVolume = volume;
    // The release store pairs with the acquire load in applyToBuffer. Null is allowed and means a
    // gain of 1.
    masterVolumeForAudio.store (volume, std::memory_order_release);
}

void TolvaLoudnessPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate > 0.0 ? info.sampleRate : 48000.0;
    preparedChannels = 0; // the meter is prepared by the next block

    // At least 4096 samples, to leave room for blocks longer than announced.
    const int length = std::max (info.blockSizeSamples, 4096);
    if (scratch.getNumChannels() != scratchChannels || scratch.getNumSamples() != length)
        scratch.setSize (scratchChannels, length);

    if (auto* edit = dynamic_cast<engine::Edit*> (&host))
        setMasterVolume (edit->getMasterVolumePlugin());
}

void TolvaLoudnessPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    const int numSamples = rc.getNumSamples();
    if (rc.destBuffer == nullptr || ! rc.isPlaying || rc.isRendering || numSamples <= 0)
        return;

    auto& buffer = *rc.destBuffer;
    const int channels = std::min (buffer.getNumChannels(), (int) LoudnessMeter::maxChannels);
    if (channels <= 0)
        return;

    // Zero from initialise never equals a real count, so the first block after it prepares the
    // meter at the new rate.
    if (channels != preparedChannels || channels != meter.getPreparedChannels())
    {
        meter.prepare (sampleRate, channels);
        preparedChannels = channels;
    }

    float gain = 1.0f;
    if (applyMasterFader.load (std::memory_order_relaxed))
        if (auto* volume = masterVolumeForAudio.load (std::memory_order_acquire))
        {
            const float dB = volume->getVolumeDb();
            // -6 dB gives about 0.501.
            gain = dB <= -100.0f ? 0.0f : std::pow (10.0f, dB / 20.0f);
        }

    if (std::abs (gain - 1.0f) > 1.0e-6f)
    {
        // A block too long for scratch is not measured when it needs scaling; at a gain of 1 no
        // copy is made and this limit does not apply.
        if (scratch.getNumSamples() < numSamples)
            return;

        for (int c = 0; c < channels; ++c)
        {
            // Scaling a copy keeps the fader out of the audio that passes on.
            auto* copy = scratch.getWritePointer (c);
            const auto* source = buffer.getReadPointer (c, rc.bufferStartSample);
            for (int i = 0; i < numSamples; ++i)
                copy[i] = source[i] * gain;
            channelPointers[(size_t) c] = copy;
        }
    }
    else
    {
        // These point into the block's own buffer, so they hold only for the process call below.
        for (int c = 0; c < channels; ++c)
            channelPointers[(size_t) c] = buffer.getReadPointer (c, rc.bufferStartSample);
    }

    meter.process (channelPointers.data(), channels, numSamples);
}
