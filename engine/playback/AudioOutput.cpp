/*
 * Mixes the playback contexts of one engine into its audio device and sends MIDI sync from the
 * same callback. A context joins the output in its constructor and leaves in its destructor; the
 * first one brings the output into being and the last one removes it. Contexts already listed when
 * the device starts are given its format then, while later ones get it as they are added.
 */
#include "engine/playback/AudioOutput.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/model/InputDeviceInstance.h"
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
    // Waits for a block in progress to finish, so once this returns the device thread no longer
    // touches the context and it may be destroyed.
    const juce::ScopedLock sl (contextLock);
    contexts.removeFirstMatchingValue (&c);
}

void AudioOutput::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    sampleRate = device->getCurrentSampleRate();
    blockSize = device->getCurrentBufferSizeSamples();
    numOutputs = std::max (1, device->getActiveOutputChannels().countNumberOfSetBits());
    // Blocks larger than the device announced still play, up to 8192 samples: with 512 announced,
    // a callback of 1024 fits the mix and is not dropped.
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

void AudioOutput::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputChannels,
                                                    int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    for (int ch = 0; ch < numOutputChannels; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);

    const juce::ScopedTryLock sl (contextLock);

    // The outputs are already cleared, so leaving here gives silence; growing the mix instead
    // would allocate on the device thread.
    if (! sl.isLocked() || numSamples > mix.getNumSamples())
        return;

    auto chans = std::min (numOutputChannels, mix.getNumChannels());
    // Read once before the graphs run, so the time they take does not shift the MIDI clock.
    auto callbackMs = juce::Time::getMillisecondCounterHiRes();
    bool syncSent = false;

    for (auto* c : contexts)
    {
        // Live inputs reach the graph in the block they arrive in; recordings take
        // what the block heard once the graph has said where the timeline is.
        auto& editInputs = c->edit.getEditInputDevices();
        editInputs.audioBlockStarting (inputs, numInputs, numSamples);

        c->process (mix.getArrayOfWritePointers(), chans, numSamples);

        auto playing = c->isPlaying();
        // When playing, the timeline has already moved past this block: an end of 48512 after 512
        // samples means it began at 48000.
        auto timelineEnd = c->getTimelineSample();
        editInputs.audioBlockFinished (inputs, numInputs, numSamples, playing ? timelineEnd - numSamples : timelineEnd,
                                       playing, c->getLatencySamples(), c->getSampleRate());

        // The first Edit playing drives the MIDI outputs' clock and timecode.
        if (! syncSent && devices != nullptr)
        {
            syncSent = true;
            auto rate = c->getSampleRate();
            MidiSyncBlock block;
            block.startSeconds = (double) ((playing ? timelineEnd - numSamples : timelineEnd) - c->getLatencySamples()) / rate;
            block.lengthSeconds = numSamples / rate;
            block.startClockMs = callbackMs + devices->getRunningOutputLatency() * 1000.0 / rate;
            block.playing = playing;
            // A start within 1.5 samples of where the last block ended counts as continuous, which
            // absorbs rounding; a seek or loop wrap farther than that is a jump. The initial -1.0
            // makes a first block at 0 a jump.
            block.jumped = std::abs (block.startSeconds - nextSyncSeconds) > 1.5 / rate;
            syncTempo.map = &c->getTempoMapOnAudioThread();
            block.tempo = &syncTempo;
            block.timecodeOffsetSeconds = timecodeOffset.load();
            block.framesPerSecond = framesPerSecond.load();
            nextSyncSeconds = block.startSeconds + block.lengthSeconds;
            devices->generateMidiSync (block);
            syncTempo.map = nullptr;        // the graph's, read only within its own block
        }

        for (int ch = 0; ch < chans; ++ch)
            if (outputs[ch] != nullptr)
                juce::FloatVectorOperations::add (outputs[ch], mix.getReadPointer (ch), numSamples);
    }
}

// The map is set just while generateMidiSync runs and is not checked here, so neither conversion
// may be called outside it.
double AudioOutput::SyncTempo::toBeats (double seconds) const  { return map->toBeats (seconds); }
double AudioOutput::SyncTempo::toTime (double beats) const     { return map->toTime (beats); }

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
        // Scoped apart from the erase below, because the lock lives in the object being erased.
        const juce::ScopedLock sl (it->second->contextLock);

        if (! it->second->contexts.isEmpty())
            return;
    }

    engine.getDeviceManager().removeEngineCallback (it->second.get());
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
        // Set before registering, since callbacks may begin from then on and read it.
        o->devices = &engine.getDeviceManager();
        engine.getDeviceManager().addEngineCallback (o.get());
    }

    return *o;
}

namespace
{
    /** The transport's driver: a playback context played by the engine's output. */
    struct OutputPlayedContext : public EditPlaybackContext
    {
        explicit OutputPlayedContext (Edit& e) : EditPlaybackContext (e), output (AudioOutput::forEngine (e.engine)), timecode (*this)
        {
            output.addContext (*this);
        }

        ~OutputPlayedContext() override
        {
            // The order matters: the timer uses the output, the output must let go before the base
            // class frees its graphs, and the release works only once this context is off the
            // list.
            timecode.stopTimer();
            output.removeContext (*this);
            AudioOutput::releaseForEngineIfUnused (edit.engine);
        }

        AudioOutput& output;

        /** Keeps the output's copy of the Edit's timecode settings (the tree is the
            message thread's) for the MIDI timecode it sends. */
        struct TimecodeFollower : public juce::Timer
        {
            // Copies the settings at once instead of after the first 100 ms. This goes through the
            // context's output, so that member has to be declared before the timecode one.
            explicit TimecodeFollower (OutputPlayedContext& c) : context (c)   { timerCallback(); startTimer (100); }
            void timerCallback() override
            {
                context.output.setTimecode (context.edit.getTimecodeOffset(), (int) context.edit.getTimecodeFormat());
            }
            OutputPlayedContext& context;
        };

        TimecodeFollower timecode;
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
