/*
 * Mixes all playback contexts of an engine into one audio device callback. Contexts join and leave
 * under contextLock, while the callback only tries that lock, so a block that collides with a
 * change goes out silent instead of making the device thread wait. The outputs live in a static
 * map keyed by engine: the first context creates and registers its engine's output, and the last
 * one to leave has it unregistered and destroyed.
 */
#include "engine/graph/AudioOutput.h"
#include "engine/graph/EditPlaybackContext.h"
#include <map>

namespace engine::graph
{

AudioOutput::AudioOutput() = default;

AudioOutput::~AudioOutput()
{
    const juce::ScopedLock sl (contextLock);
    contexts.clear();
}

void AudioOutput::addContext (EditPlaybackContext& c)
{
    // Built for the running format before the device thread can see it.
    c.setAudioFormat (sampleRate, blockSize, numOutputs);
    const juce::ScopedLock sl (contextLock);
    contexts.addIfNotAlreadyThere (&c);
}

void AudioOutput::removeContext (EditPlaybackContext& c)
{
    // Waits out a callback in progress, which holds this lock for its whole mix, so once this
    // returns the device thread no longer uses the context and it can be destroyed.
    const juce::ScopedLock sl (contextLock);
    contexts.removeFirstMatchingValue (&c);
}

void AudioOutput::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    sampleRate = device->getCurrentSampleRate();
    blockSize = device->getCurrentBufferSizeSamples();
    numOutputs = std::max (1, device->getActiveOutputChannels().countNumberOfSetBits());
    // With a device block of 512 the buffer still holds 8192 samples, so a callback larger than
    // announced fits; one larger than the buffer is left silent.
    mix.setSize (numOutputs, std::max (blockSize, 8192));

    const juce::ScopedLock sl (contextLock);

    for (auto* c : contexts)
        c->setAudioFormat (sampleRate, blockSize, numOutputs);

    running = true;
}

void AudioOutput::audioDeviceStopped()
{
    running = false;
}

void AudioOutput::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputChannels,
                                                    int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    // Cleared before the lock is tried, so an early return leaves silence, and the contexts can
    // simply be added on top.
    for (int ch = 0; ch < numOutputChannels; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);

    const juce::ScopedTryLock sl (contextLock);

    if (! sl.isLocked() || numSamples > mix.getNumSamples())
        return;

    auto chans = std::min (numOutputChannels, mix.getNumChannels());

    for (auto* c : contexts)
    {
        // The contexts share this buffer and it is not cleared between them, so process must
        // overwrite its channels, not add to them.
        c->process (mix.getArrayOfWritePointers(), chans, numSamples);

        for (int ch = 0; ch < chans; ++ch)
            if (outputs[ch] != nullptr)
                juce::FloatVectorOperations::add (outputs[ch], mix.getReadPointer (ch), numSamples);
    }

    blocksPlayed.fetch_add (1);
}

//==============================================================================
static std::map<Engine*, std::unique_ptr<AudioOutput>>& outputsByEngine()
{
    static std::map<Engine*, std::unique_ptr<AudioOutput>> outputs;
    return outputs;
}

void AudioOutput::releaseForEngineIfUnused (Engine& engine)
{
    auto& outputs = outputsByEngine();
    auto it = outputs.find (&engine);

    if (it == outputs.end())
        return;

    {
        // The inner scope lets go of the lock before the erase below destroys the object that owns
        // it.
        const juce::ScopedLock sl (it->second->contextLock);

        if (! it->second->contexts.isEmpty())
            return;
    }

    // Unregistered first, so the device cannot call into an output that is being destroyed.
    engine.getDeviceManager().deviceManager.removeAudioCallback (it->second.get());
    outputs.erase (it);
}

AudioOutput& AudioOutput::forEngine (Engine& engine)
{
    // One per engine while any Edit of it plays (the last context to go takes it
    // away, so it never outlives its engine).
    auto& o = outputsByEngine()[&engine];

    if (o == nullptr)
    {
        o = std::make_unique<AudioOutput>();
        // When a device is already running, JUCE calls audioDeviceAboutToStart from here, so the
        // format is known before the first context is added.
        engine.getDeviceManager().deviceManager.addAudioCallback (o.get());
    }

    return *o;
}

namespace
{
    /** The transport's driver: a playback context played by the engine's output. */
    struct OutputPlayedContext : public EditPlaybackContext
    {
        explicit OutputPlayedContext (Edit& e) : EditPlaybackContext (e), output (AudioOutput::forEngine (e.engine))
        {
            output.addContext (*this);
        }

        ~OutputPlayedContext() override
        {
            // Must come before the release, which keeps the output while any context is listed;
            // afterwards the output reference may dangle.
            output.removeContext (*this);
            AudioOutput::releaseForEngineIfUnused (edit.engine);
        }

        AudioOutput& output;
    };
}

void installPlaybackEngine()
{
    TransportControl::setPlaybackDriverFactory ([] (TransportControl& t) -> std::unique_ptr<TransportControl::PlaybackDriver>
    {
        return std::make_unique<OutputPlayedContext> (t.edit);
    });
}

} // namespace engine::graph
