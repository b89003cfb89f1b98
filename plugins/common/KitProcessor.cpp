#include "plugins/common/KitProcessor.h"

#include "plugins/common/StateChunk.h"

namespace tolva
{
KitProcessor::KitProcessor (const juce::String& pluginName, const BusesProperties& buses, const juce::Identifier& stateType,
                            juce::AudioProcessorValueTreeState::ParameterLayout layout)
    : juce::AudioProcessor (buses),
      name (pluginName),
      parameters (*this, nullptr, stateType, std::move (layout))
{
    bypassValue = parameters.getRawParameterValue ("bypass");
    bypassParameter = parameters.getParameter ("bypass");
    jassert (bypassValue != nullptr && bypassParameter != nullptr);
}

KitProcessor::~KitProcessor() = default;

juce::AudioProcessor::BusesProperties KitProcessor::stereoBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

bool KitProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return isMatchedMonoOrStereo (layouts);
}

void KitProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    const auto latency = prepareProcessing (sampleRate, maximumBlockSize);
    setLatencySamples (latency.samples);
    dryPath.prepare (sampleRate, maximumBlockSize, std::max (getTotalNumInputChannels(), getTotalNumOutputChannels()),
                     latency.samples, latency.longest);
    // Prepared while bypassed, the output starts dry rather than ramping there.
    dryPath.jumpTo (bypassValue->load() > 0.5f);
}

void KitProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    beginBlock (numSamples);
    dryPath.push (buffer, getMainBusNumInputChannels(), numSamples);
    processAudio (buffer, numSamples);
    dryPath.crossfade (buffer, getMainBusNumOutputChannels(), numSamples, bypassValue->load() > 0.5f);
    endBlock (buffer, numSamples);
}

void KitProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processBlock (buffer, midi);
}

void KitProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    writeStateChunk (parameters, destination);
}

void KitProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    readStateChunk (parameters, data, sizeInBytes);
    stateLoaded();
}
} // namespace tolva
