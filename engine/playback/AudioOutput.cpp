#include "engine/graph/AudioOutput.h"
#include "engine/graph/EditPlaybackContext.h"
#include "engine/InputDeviceInstance.h"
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
    const juce::ScopedLock sl (contextLock);
    contexts.removeFirstMatchingValue (&c);
}

void AudioOutput::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    sampleRate = device->getCurrentSampleRate();
    blockSize = device->getCurrentBufferSizeSamples();
    numOutputs = std::max (1, device->getActiveOutputChannels().countNumberOfSetBits());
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

    if (! sl.isLocked() || numSamples > mix.getNumSamples())
        return;

    auto chans = std::min (numOutputChannels, mix.getNumChannels());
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
            block.jumped = std::abs (block.startSeconds - nextSyncSeconds) > 1.5 / rate;
            block.tempo = &c->edit.getTempoSequence();
            block.timecodeOffsetSeconds = timecodeOffset.load();
            block.framesPerSecond = framesPerSecond.load();
            nextSyncSeconds = block.startSeconds + block.lengthSeconds;
            devices->generateMidiSync (block);
        }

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
            timecode.stopTimer();
            output.removeContext (*this);
            AudioOutput::releaseForEngineIfUnused (edit.engine);
        }

        AudioOutput& output;

        /** Keeps the output's copy of the Edit's timecode settings (the tree is the
            message thread's) for the MIDI timecode it sends. */
        struct TimecodeFollower : public juce::Timer
        {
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

//==============================================================================
namespace
{
    /** The graph's output plus tracks sent to their own output channels. */
    class NamedDeviceOutputNode final : public Node
    {
    public:
        NamedDeviceOutputNode (std::vector<NodeInput> ins, std::vector<std::pair<int, int>> pairs, int numOutputs)
            : Node ("device outputs", std::move (ins), numOutputs), channelPairs (std::move (pairs)) {}

        void process (const ProcessContext& pc) override
        {
            auto& main = inputs[0].node->getAudioOutput (inputs[0].port);
            audio.clear (0, pc.numSamples);

            for (int ch = 0; ch < std::min (numChannels, main.getNumChannels()); ++ch)
                audio.copyFrom (ch, 0, main, ch, 0, pc.numSamples);

            copyInputMidi (inputs[0].node->getMidiOutput(), false);

            for (size_t i = 1; i < inputs.size(); ++i)
            {
                auto& in = inputs[i].node->getAudioOutput (inputs[i].port);
                auto [left, right] = channelPairs[i - 1];

                if (in.getNumChannels() == 0)
                    continue;

                if (left < numChannels)
                    audio.addFrom (left, 0, in, 0, 0, pc.numSamples);

                // A mono track reaches both sides; a mono device takes the left side.
                if (right >= 0 && right < numChannels)
                    audio.addFrom (right, 0, in, std::min (1, in.getNumChannels() - 1), 0, pc.numSamples);
            }
        }

    private:
        std::vector<std::pair<int, int>> channelPairs;
    };
}

std::optional<DeviceRoutedTrack> findNamedDeviceRoute (Edit& edit, Track& track, NodeInput trackOutput)
{
    auto* audioTrack = dynamic_cast<AudioTrack*> (&track);

    if (audioTrack == nullptr)
        return {};

    auto& out = audioTrack->getOutput();

    if (out.usesDefaultAudioOut() || out.outputsToNone() || out.getDestinationTrackID().isValid())
        return {};

    auto& devices = edit.engine.getDeviceManager();
    auto* device = devices.findWaveOutputDevice (out.getOutputName());

    if (device == nullptr || device == devices.getDefaultWaveOutputDevice())
        return {};

    return DeviceRoutedTrack { trackOutput, device->leftChannel, device->rightChannel };
}

Node* addNamedDeviceOutputs (PlaybackGraph& graph, Node* root, const std::vector<DeviceRoutedTrack>& routed)
{
    if (routed.empty() || root == nullptr)
        return root;

    std::vector<NodeInput> ins { { root, 0 } };
    std::vector<std::pair<int, int>> pairs;

    for (auto& r : routed)
    {
        ins.push_back (r.output);
        pairs.push_back ({ r.leftChannel, r.rightChannel });
    }

    // Everything leaves the device together.
    ins = alignLatencies (graph, std::move (ins));

    return graph.add<NamedDeviceOutputNode> (std::move (ins), std::move (pairs), root->getNumChannels());
}

void installPlaybackEngine()
{
    TransportControl::setPlaybackDriverFactory ([] (TransportControl& t) -> std::unique_ptr<TransportControl::PlaybackDriver>
    {
        return std::make_unique<OutputPlayedContext> (t.edit);
    });
}

} // namespace engine::graph
