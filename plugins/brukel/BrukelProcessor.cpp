/*
 * Adapts the host's buses and parameters to the compressor object that does the signal work. The
 * constructor looks up the parameters' atomics once, and each block loads them into a fresh
 * settings value. Preparing has to come before the first block, since it sets the sample rate and
 * clears the compressor's running state.
 */
#include "plugins/brukel/BrukelProcessor.h"

#include "plugins/brukel/BrukelParameters.h"
#include "plugins/brukel/editor/BrukelEditor.h"

BrukelProcessor::BrukelProcessor()
    : tolva::KitProcessor ("Brukel", stereoBuses().withInput ("Sidechain", juce::AudioChannelSet::stereo(), false), "BRUKEL", stateVersion,
                           brukel::createParameterLayout())
{
    auto param = [this] (const char* id) { return getTree().getRawParameterValue (id); };
    // Filled by position, so the order must match Raw's fields: they share one type, and a swapped
    // pair would still compile.
    raw = { param (brukel::ids::character), param (brukel::ids::threshold), param (brukel::ids::ratio),
            param (brukel::ids::attack), param (brukel::ids::release), param (brukel::ids::knee),
            param (brukel::ids::makeup), param (brukel::ids::automakeup), param (brukel::ids::mix),
            param (brukel::ids::detect), param (brukel::ids::scSource), param (brukel::ids::scHpf),
            param (brukel::ids::scListen) };
    // Brukel reads no dry of its own: the input is kept only for the bypass.
    getDryPath().keepOnlyForBypass (true);
}

bool BrukelProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainIn = layouts.getMainInputChannelSet();
    // Compression is in place, so input and output need the same channels.
    if (mainIn != layouts.getMainOutputChannelSet())
        return false;
    if (mainIn != juce::AudioChannelSet::mono() && mainIn != juce::AudioChannelSet::stereo())
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto key = layouts.getChannelSet (true, 1);
        if (! key.isDisabled() && key != juce::AudioChannelSet::mono() && key != juce::AudioChannelSet::stereo())
            return false;
    }
    return true;
}

tolva::KitProcessor::Latency BrukelProcessor::prepareProcessing (double sampleRate, int)
{
    // The mix starts from its present value, while the makeup starts at 0 dB and glides to its
    // target.
    compressor.prepare (sampleRate, raw.mix->load());
    return {};
}

// Each value is loaded on its own, so a change made meanwhile can show in some fields and not
// others. Limits are applied later, in process().
BrukelCompressor::Settings BrukelProcessor::currentSettings() const noexcept
{
    BrukelCompressor::Settings s;
    s.character = (int) raw.character->load();
    s.thresholdDb = raw.threshold->load();
    s.ratio = raw.ratio->load();
    s.kneeDb = raw.knee->load();
    s.attackMs = raw.attack->load();
    s.releaseMs = raw.release->load();
    s.makeupDb = raw.makeup->load();
    s.autoMakeup = raw.automakeup->load() > 0.5f;
    s.mixPercent = raw.mix->load();
    s.rmsDetection = raw.detect->load() > 0.5f;
    s.externalKey = raw.scSource->load() > 0.5f;
    s.keyHighPassHz = raw.scHpf->load();
    s.listen = raw.scListen->load() > 0.5f;
    return s;
}

void BrukelProcessor::processAudio (juce::AudioBuffer<float>& buffer, int numSamples)
{
    // The main bus's channels, compressed in place.
    const int mainChannels = std::min ({ getMainBusNumInputChannels(), getMainBusNumOutputChannels(), buffer.getNumChannels(), 2 });
    float* main[2] = { nullptr, nullptr };
    for (int ch = 0; ch < mainChannels; ++ch)
        main[ch] = buffer.getWritePointer (ch);

    // The key: the sidechain bus's channels, when the host enabled the bus and
    // gives it channels.
    const float* key[2] = { nullptr, nullptr };
    int keyChannels = 0;
    if (getBusCount (true) > 1)
    {
        if (auto* keyBus = getBus (true, 1); keyBus != nullptr && keyBus->isEnabled())
        {
            // The sidechain follows the main channels in the shared buffer: at index 2 after a
            // stereo main, 1 after mono.
            const int first = keyBus->getChannelIndexInProcessBlockBuffer (0);
            // With first at 2, a three-channel buffer leaves one key channel; a shorter one gives
            // a negative difference, raised to 0.
            keyChannels = std::max (0, std::min ({ keyBus->getNumberOfChannels(), 2, buffer.getNumChannels() - first }));
            for (int ch = 0; ch < keyChannels; ++ch)
                key[ch] = buffer.getReadPointer (first + ch);
        }
    }

    // Set before process(), which gathers peaks and history only while this holds.
    compressor.showReadings (readingsWatch.isWatched (*this));
    // A null key tells the compressor there is no sidechain; it then keys from the main signal
    // even if the external source is chosen.
    if (mainChannels > 0)
        compressor.process (main, mainChannels, keyChannels > 0 ? key : nullptr, keyChannels, numSamples, currentSettings());
}

juce::AudioProcessorEditor* BrukelProcessor::createEditor()
{
    return new BrukelEditor (*this);
}

// JUCE's plug-in entry point; the caller takes ownership.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new BrukelProcessor();
}
