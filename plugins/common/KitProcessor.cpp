#include "plugins/common/KitProcessor.h"

#include "plugins/common/StateChunk.h"

#if JUCE_INTEL
 #include <xmmintrin.h>
#endif

namespace tolva
{
namespace
{
/** Denormals flushed for the block, as juce::ScopedNoDenormals does; on x86
    the control register is written only when the host has not already set
    both flags, as hosts do on their audio threads. Reading it is cheap;
    writing it (twice a block, to set and to restore) waits on the pipeline
    and cost as much at 64-sample blocks as the rest of the kit's own
    bookkeeping. */
class BlockDenormals
{
public:
#if JUCE_INTEL
    BlockDenormals() noexcept : saved (_mm_getcsr())
    {
        if ((saved & flushBits) != flushBits)
            _mm_setcsr (saved | flushBits);
    }
    ~BlockDenormals()
    {
        if ((saved & flushBits) != flushBits)
            _mm_setcsr (saved);
    }
    BlockDenormals (const BlockDenormals&) = delete;
    BlockDenormals& operator= (const BlockDenormals&) = delete;

private:
    static constexpr unsigned int flushBits = 0x8040; // flush to zero, denormals are zero
    unsigned int saved;
#else
private:
    juce::ScopedNoDenormals noDenormals;
#endif
};
} // namespace

KitProcessor::KitProcessor (const juce::String& pluginName, const BusesProperties& buses, const juce::Identifier& stateType,
                            int version, juce::AudioProcessorValueTreeState::ParameterLayout layout)
    : juce::AudioProcessor (buses),
      name (pluginName),
      stampedVersion (version),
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
    maximumBlockSize = std::max (1, maximumBlockSize);
    largestBlock = maximumBlockSize;
    const auto latency = prepareProcessing (sampleRate, maximumBlockSize);
    setLatencySamples (latency.samples);
    dryPath.prepare (sampleRate, maximumBlockSize, std::max (getTotalNumInputChannels(), getTotalNumOutputChannels()),
                     latency.samples, latency.longest);
    // Prepared while bypassed, the output starts dry rather than ramping there.
    dryPath.jumpTo (bypassValue->load() > 0.5f);
}

void KitProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const BlockDenormals noDenormals;
    const int total = buffer.getNumSamples();
    pieceStart = 0;
    if (total <= largestBlock || largestBlock <= 0)
    {
        processPiece (buffer, total);
        return;
    }
    // A host that announced shorter blocks gets this one processed as several,
    // each a view of the host's own channels (a view of up to 32 channels
    // allocates nothing).
    const int channels = buffer.getNumChannels();
    for (int start = 0; start < total; start += largestBlock)
    {
        const int length = std::min (largestBlock, total - start);
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), channels, start, length);
        pieceStart = start;
        processPiece (piece, length);
    }
    pieceStart = 0;
}

void KitProcessor::processPiece (juce::AudioBuffer<float>& buffer, int numSamples)
{
    // Read once: the dry path keeps the input only when the crossfade will use it.
    const bool bypassOn = bypassValue->load() > 0.5f;
    beginBlock (numSamples);
    dryPath.expectBypass (bypassOn);
    keepDryInput (buffer, numSamples);
    processAudio (buffer, numSamples);
    dryPath.crossfade (buffer, getMainBusNumOutputChannels(), numSamples, bypassOn);
    endBlock (buffer, numSamples);
}

void KitProcessor::keepDryInput (juce::AudioBuffer<float>& buffer, int numSamples)
{
    dryPath.push (buffer, getMainBusNumInputChannels(), numSamples);
}

void KitProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processBlock (buffer, midi);
}

// A Linux host without a run loop gives the plug-in a message thread of its own,
// where the parameter tree's timer writes the parameters into the tree and calls
// its listeners, while the host asks for or hands over a state from its thread.
// The tree is read and replaced with that thread held, so the two never walk its
// listener lists at once (on the message thread itself the lock is free).
void KitProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    const juce::MessageManagerLock holdMessageThread;
    writeStateChunk (parameters, destination, stampedVersion, [this] (juce::ValueTree& state) { addToState (state); });
}

void KitProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const juce::MessageManagerLock holdMessageThread;
    int savedVersion = 0;
    const bool loaded = readStateChunk (parameters, data, sizeInBytes, [this, &savedVersion] (juce::ValueTree& state, int version) {
        savedVersion = version;
        takeFromState (state, version);
    });
    if (! loaded)
    {
        lastStateLoad = StateLoad::refused;
        return;
    }
    lastStateLoad = savedVersion > stampedVersion ? StateLoad::newer : StateLoad::loaded;
    stateLoaded();
}
} // namespace tolva
