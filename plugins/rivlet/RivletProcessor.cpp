/*
 * Connects the host to the stereo delay. The constructor fetches pointers to the parameter values;
 * each block reads them into one settings struct, takes the host's tempo if there is one, runs the
 * delay in place on the host's buffer and publishes peaks and ducking for the editor through
 * atomics. The delay has to be prepared before the first block.
 */
#include "plugins/rivlet/RivletProcessor.h"

#include "plugins/rivlet/RivletParameters.h"
#include "plugins/rivlet/dsp/RivletDucking.h"
#include "plugins/rivlet/editor/RivletEditor.h"

namespace
{
constexpr float monoToStereo = 0.70710677f; // the dry path's law for one channel spread over two

// Zero and negative values return the floor directly, so log10 never gets them.
float decibels (float linear) { return linear > 0.0f ? std::max (20.0f * std::log10 (linear), -100.0f) : -100.0f; }

void raiseTo (std::atomic<float>& published, float value)
{
    // Holds the highest peak over all the blocks that pass until the editor takes it.
    const float stored = published.load();
    if (value > stored)
        published.store (value);
}
} // namespace

RivletProcessor::RivletProcessor()
    : tolva::KitProcessor ("Rivlet", stereoBuses(), "RIVLET", stateVersion, rivlet::createParameterLayout())
{
    auto& tree = getTree();
    // The lookup goes by string, so it is done once here and the audio thread only loads through
    // the pointers.
    timeValue = tree.getRawParameterValue (rivlet::ids::time);
    divisionValue = tree.getRawParameterValue (rivlet::ids::division);
    syncValue = tree.getRawParameterValue (rivlet::ids::sync);
    feedbackValue = tree.getRawParameterValue (rivlet::ids::feedback);
    mixValue = tree.getRawParameterValue (rivlet::ids::mix);
    duckValue = tree.getRawParameterValue (rivlet::ids::duck);
    duckReleaseValue = tree.getRawParameterValue (rivlet::ids::duckRelease);
    outputValue = tree.getRawParameterValue (rivlet::ids::output);
    pingPongValue = tree.getRawParameterValue (rivlet::ids::pingPong);
    lowCutValue = tree.getRawParameterValue (rivlet::ids::lowCut);
    highCutValue = tree.getRawParameterValue (rivlet::ids::highCut);
    widthValue = tree.getRawParameterValue (rivlet::ids::width);
}

juce::AudioProcessorEditor* RivletProcessor::createEditor() { return new RivletEditor (*this); }

bool RivletProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto monoOrStereo = [] (const juce::AudioChannelSet& set) {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    };
    return monoOrStereo (layouts.getMainInputChannelSet()) && monoOrStereo (layouts.getMainOutputChannelSet());
}

double RivletProcessor::getDelayMs() const noexcept
{
    if (syncValue->load() > 0.5f)
        return rivlet::syncedDelayMs ((int) divisionValue->load(), tempoBpm.load());
    return timeValue->load();
}

rivlet::StereoDelay::Settings RivletProcessor::currentSettings() const noexcept
{
    // The values are loaded one by one, so a change arriving in between may show in some fields
    // and not yet in others.
    rivlet::StereoDelay::Settings s;
    s.delayMs = getDelayMs();
    s.feedbackPercent = feedbackValue->load();
    s.mixPercent = mixValue->load();
    s.outputDb = outputValue->load();
    s.widthPercent = widthValue->load();
    s.duckPercent = duckValue->load();
    s.duckReleaseMs = duckReleaseValue->load();
    s.lowCutHz = lowCutValue->load();
    s.highCutHz = highCutValue->load();
    // Decided from the frequency just loaded, so that the flag and the frequency agree.
    s.lowCutOn = rivlet::lowCutActive (s.lowCutHz);
    s.highCutOn = rivlet::highCutActive (s.highCutHz);
    s.pingPong = pingPongValue->load() > 0.5f;
    return s;
}

tolva::KitProcessor::Latency RivletProcessor::prepareProcessing (double newSampleRate, int maximumBlockSize)
{
    delay.prepare ({ newSampleRate, maximumBlockSize, 2 }, currentSettings());
    // NaN equals nothing, so the next block publishes its ducking whatever the gain.
    shownDuckGain = std::numeric_limits<float>::quiet_NaN();
    return { 0, 0 };
}

void RivletProcessor::processAudio (juce::AudioBuffer<float>& buffer, int numSamples)
{
    const int totalIn = getTotalNumInputChannels();
    const int totalOut = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());
    // Output channels without an input may arrive with leftover data.
    for (int c = totalIn; c < totalOut; ++c)
        buffer.clear (c, 0, numSamples);
    if (totalIn <= 0 || totalOut <= 0 || numSamples <= 0)
        return;

    // If the host gives no position or no tempo, the last known tempo stays, 120 at first.
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm())
                tempoBpm.exchange (juce::jlimit (20.0, 400.0, *bpm));

    // A null right output makes the delay fold its two sides into one channel.
    float* outR = totalOut >= 2 ? buffer.getWritePointer (1) : nullptr;
    // One input spread over two outputs keeps the level the bypass gives it.
    const float inputScale = (totalIn < 2 && outR != nullptr) ? monoToStereo : 1.0f;
    // Inputs and outputs are the same memory, so the delay must read an input sample before it
    // writes that position.
    const auto result = delay.process (buffer.getReadPointer (0), totalIn >= 2 ? buffer.getReadPointer (1) : buffer.getReadPointer (0),
                                       buffer.getWritePointer (0), outR, numSamples, inputScale, currentSettings());

    raiseTo (inputPeak, result.inputPeak);
    raiseTo (outputPeak, result.outputPeak);
    const float duckGain = result.duckGain;
    // Skips the logarithm while the gain holds still.
    if (! (duckGain == shownDuckGain))
    {
        shownDuckGain = duckGain;
        // A gain of 0.5 shows as about -6 dB, and 0 as -60.
        duckingDb.store (std::max (decibels (duckGain), -60.0f));
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new RivletProcessor(); }
