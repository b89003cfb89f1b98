/*
 * Connects the host to Patrel's signal chain: it translates parameters into the chain's settings,
 * runs each block, keeps a matching dry signal and handles scenes and saved state. The constructor
 * looks up the parameters' atomics once, and currentSettings reads them afresh whenever the chain
 * is prepared or processes a block. Choosing a scene writes parameters, while loading a state
 * restores only the scene's number beside them. Loading takes two steps, takeFromState and then
 * stateLoaded, with loadedScene carrying the number between.
 */
#include "plugins/patrel/PatrelProcessor.h"

#include "plugins/common/HostProgram.h"
#include "plugins/common/StateChunk.h"
#include "plugins/patrel/editor/PatrelEditor.h"

#include <cmath>

namespace
{
const juce::Identifier stateType ("PATREL");
const juce::Identifier sceneProperty ("scene");

float gainFromDecibels (float db) { return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f; }

/** Grows a scratch buffer to the block; contents are not kept. */
void ensureSize (juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (buffer.getNumSamples() < numSamples)
        buffer.setSize (2, numSamples, false, false, true);
}
} // namespace

PatrelProcessor::PatrelProcessor()
    : tolva::KitProcessor ("Patrel", stereoBuses(), stateType, stateVersion, patrel::createParameterLayout())
{
    namespace id = patrel::ids;
    // The pointers stay valid as long as the tree does. An unknown id gives null, which the
    // assertion catches in debug builds.
    auto raw = [this] (const char* name)
    {
        auto* v = parameters.getRawParameterValue (name);
        jassert (v != nullptr);
        return v;
    };
    // The order must follow the declarations in Values exactly: the members all have one type, so
    // a swapped pair would compile and feed the wrong controls.
    values = { raw (id::magnitude), raw (id::input), raw (id::output), raw (id::mix), raw (id::lowCut), raw (id::highCut),
               raw (id::width), raw (id::noiseOn), raw (id::noiseAmount), raw (id::noiseType), raw (id::noiseTone),
               raw (id::noiseFollow), raw (id::wobbleOn), raw (id::wobbleAmount), raw (id::wobbleBalance),
               raw (id::wobbleRate), raw (id::driveOn), raw (id::driveAmount), raw (id::driveType), raw (id::driveTone),
               raw (id::driveMix), raw (id::tapeOn), raw (id::tapeAmount), raw (id::tapeDropouts), raw (id::tapeBump),
               raw (id::digitalOn), raw (id::digitalAmount), raw (id::digitalBits), raw (id::digitalRate),
               raw (id::spaceOn), raw (id::spaceAmount), raw (id::spaceType), raw (id::spaceDecay),
               raw (id::spacePredelay), raw (id::deviceOn), raw (id::deviceAmount), raw (id::deviceType),
               raw (id::deviceBreakup), raw (id::deviceTone) };

    // Hosts may ask for the latency (or process) before preparing: start
    // prepared for the default rate and block.
    prepareToPlay (sampleRate, blockSize);
}

PatrelProcessor::~PatrelProcessor() = default;

bool PatrelProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    auto monoOrStereo = [] (const juce::AudioChannelSet& set)
    { return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo(); };
    return monoOrStereo (layouts.getMainOutputChannelSet()) && monoOrStereo (layouts.getMainInputChannelSet());
}

tolva::KitProcessor::Latency PatrelProcessor::prepareProcessing (double newSampleRate, int samplesPerBlock)
{
    // A rate of zero or less falls back to 48000 Hz and a block size below 1 becomes 1, as the
    // chain's buffers and ramps are sized from them.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    blockSize = std::max (1, samplesPerBlock);
    dryInput.setSize (2, blockSize, false, true, false);

    // The current settings go in so that the chain's ramps start at them instead of gliding there.
    // The latency is known only after this call.
    chain.prepare ({ sampleRate, blockSize, 2 }, currentSettings());
    const int latency = chain.getLatencySamples();
    chainLatency.store (latency);
    return { latency, latency };
}

// Magnitude scales the seven modules' amounts but not their other controls: drive at 30 with
// magnitude at 50 gives 0.3 * 0.5 = 0.15, while breakup, dropouts and the tones keep their full
// settings.
patrel::Chain::Settings PatrelProcessor::currentSettings() const noexcept
{
    const float m = value (values.magnitude) / 100.0f;
    patrel::Chain::Settings s;
    s.inputGain = gainFromDecibels (value (values.input));
    s.outputGain = gainFromDecibels (value (values.output));
    s.mix = value (values.mix) / 100.0f;
    s.width = value (values.width) / 100.0f;
    s.lowCutHz = value (values.lowCut);
    s.highCutHz = value (values.highCut);

    s.driveOn = value (values.driveOn) > 0.5f;
    s.driveType = (int) value (values.driveType);
    s.driveAmount = value (values.driveAmount) / 100.0f * m;
    s.driveTone = value (values.driveTone) / 100.0f;
    s.driveMix = value (values.driveMix) / 100.0f;

    s.deviceOn = value (values.deviceOn) > 0.5f;
    s.spaceOn = value (values.spaceOn) > 0.5f;
    s.noiseOn = value (values.noiseOn) > 0.5f;
    s.digitalOn = value (values.digitalOn) > 0.5f;
    s.tapeOn = value (values.tapeOn) > 0.5f;
    s.wobbleOn = value (values.wobbleOn) > 0.5f;

    s.digitalAmount = value (values.digitalAmount) / 100.0f * m;
    s.digitalBits = value (values.digitalBits);
    s.digitalRate = value (values.digitalRate);
    s.tapeAmount = value (values.tapeAmount) / 100.0f * m;
    s.tapeDropouts = value (values.tapeDropouts) / 100.0f;
    s.tapeBump = value (values.tapeBump) / 100.0f;
    s.wobbleAmount = value (values.wobbleAmount) / 100.0f * m;
    s.wobbleBalance = value (values.wobbleBalance) / 100.0f;
    s.wobbleRate = value (values.wobbleRate) / 100.0f;
    s.deviceType = (int) value (values.deviceType);
    s.deviceTone = value (values.deviceTone) / 100.0f;
    s.deviceAmount = value (values.deviceAmount) / 100.0f * m;
    s.deviceBreakup = value (values.deviceBreakup) / 100.0f;
    s.spaceType = (int) value (values.spaceType);
    s.spaceDecay = value (values.spaceDecay);
    s.spaceAmount = value (values.spaceAmount) / 100.0f * m;
    s.spacePredelayMs = value (values.spacePredelay);
    s.noiseType = (int) value (values.noiseType);
    s.noiseTone = value (values.noiseTone) / 100.0f;
    const float noiseAmount = value (values.noiseAmount) / 100.0f * m;
    // The amount maps to -72 dB just above zero and -18 dB at full: 0.3 gives 16.2 - 72 = -55.8
    // dB, a gain of about 0.0016. Zero is a separate case, since the formula alone would leave
    // noise at -72 dB.
    s.noiseLevel = noiseAmount > 0.0f ? std::pow (10.0f, (54.0f * noiseAmount - 72.0f) / 20.0f) : 0.0f;
    s.noiseFollow = value (values.noiseFollow) / 100.0f;
    return s;
}

void PatrelProcessor::keepDryInput (juce::AudioBuffer<float>& buffer, int numSamples)
{
    auto& dryPath = getDryPath();
    const int ins = std::min (getMainBusNumInputChannels(), buffer.getNumChannels());
    const int outs = getMainBusNumOutputChannels();
    if (ins <= 0 || numSamples <= 0)
    {
        dryPath.push (buffer, 0, numSamples);
        return;
    }

    // The chain feeds a mono input to both sides at full level and folds a
    // stereo input to a mono output as (L + R) / 2; the dry signal takes the
    // same shape, so bypass never changes the level.
    if (ins == 1 && outs >= 2)
    {
        ensureSize (dryInput, numSamples);
        dryInput.copyFrom (0, 0, buffer, 0, 0, numSamples);
        dryInput.copyFrom (1, 0, buffer, 0, 0, numSamples);
        dryPath.push (dryInput, 2, numSamples);
    }
    else if (ins >= 2 && outs == 1)
    {
        // The fold is written to the scratch buffer so the block's own samples stay as they are;
        // 1.0 left and 0.0 right give 0.5.
        ensureSize (dryInput, numSamples);
        const float* l = buffer.getReadPointer (0);
        const float* r = buffer.getReadPointer (1);
        float* m = dryInput.getWritePointer (0);
        for (int i = 0; i < numSamples; ++i)
            m[i] = (l[i] + r[i]) * 0.5f;
        dryPath.push (dryInput, 1, numSamples);
    }
    else
    {
        dryPath.push (buffer, ins, numSamples);
    }
}

void PatrelProcessor::processAudio (juce::AudioBuffer<float>& buffer, int n)
{
    const int ins = std::min (getMainBusNumInputChannels(), buffer.getNumChannels());
    const int outs = std::min (getMainBusNumOutputChannels(), buffer.getNumChannels());
    if (n <= 0 || outs <= 0)
        return;

    // A mono input serves as both sides, and with no input both pointers are null, which the chain
    // reads as silence.
    const float* inL = ins > 0 ? buffer.getReadPointer (0) : nullptr;
    const float* inR = ins > 1 ? buffer.getReadPointer (1) : inL;
    // Input and output share the buffer's memory. That works because the chain copies the whole
    // input to its own buffer before writing any output.
    const auto peaks = chain.process (inL, inR, buffer.getWritePointer (0), outs > 1 ? buffer.getWritePointer (1) : nullptr, n,
                                      currentSettings());

    auto raise = [] (std::atomic<float>& peak, float blockPeak)
    { peak.exchange (std::max (peak.load(), blockPeak)); };
    raise (inputPeak, peaks.input);
    raise (outputPeak, peaks.output);
}

int PatrelProcessor::getNumPrograms()
{
    return (int) patrel::scenes().size();
}

const juce::String PatrelProcessor::getProgramName (int index)
{
    const auto& list = patrel::scenes();
    return juce::isPositiveAndBelow (index, (int) list.size()) ? list[(size_t) index].name : juce::String();
}

void PatrelProcessor::setCurrentProgram (int index)
{
    const auto& list = patrel::scenes();
    // Out-of-range indices are held to the list: -1 selects the first scene and 40 the last,
    // number 12.
    index = juce::jlimit (0, (int) list.size() - 1, index);
    currentScene.store (index);

    // Every module off and at its defaults, mix, width, cuts and bypass too;
    // the three level controls stay as they are.
    for (auto* p : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;
        const auto& id = ranged->getParameterID();
        if (id == patrel::ids::magnitude || id == patrel::ids::input || id == patrel::ids::output)
            continue;
        ranged->setValueNotifyingHost (ranged->getDefaultValue());
    }
    // This must follow the reset, or the defaults would wipe out the scene. Plain values are
    // normalised through each parameter's own range, so noise_amt 38 is sent as 0.38.
    for (const auto& setting : list[(size_t) index].settings)
        if (auto* p = parameters.getParameter (setting.id))
            p->setValueNotifyingHost (p->convertTo0to1 (setting.value));

    // Moves after the parameters are set, so a reader that sees the new count finds the scene's
    // settings already written.
    ++sceneChangeCount;
    tolva::announceProgram (*this);
}

void PatrelProcessor::addToState (juce::ValueTree& state)
{
    state.setProperty (sceneProperty, currentScene.load(), nullptr);
}

void PatrelProcessor::takeFromState (juce::ValueTree& state, int)
{
    // A saved scene outside the list would reach the host as a program beyond
    // the last one: hold it to the list.
    const double scene = tolva::savedNumber (state.getProperty (sceneProperty), -1.0e300, 1.0e300, 0.0);
    // Clamping happens while the number is still a double, since converting one too large for an
    // int is undefined. A saved 2.7 becomes 2 and 99 becomes 12.
    loadedScene = (int) juce::jlimit (0.0, (double) (getNumPrograms() - 1), std::floor (scene));
}

void PatrelProcessor::stateLoaded()
{
    // Publishes the number only. Applying the scene's settings here would overwrite the parameter
    // values saved with the state.
    currentScene.store (loadedScene);
    ++sceneChangeCount;
}

juce::AudioProcessorEditor* PatrelProcessor::createEditor()
{
    return new PatrelEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PatrelProcessor();
}
