#include "plugins/patrel/PatrelProcessor.h"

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
    auto raw = [this] (const char* name)
    {
        auto* v = parameters.getRawParameterValue (name);
        jassert (v != nullptr);
        return v;
    };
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
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    blockSize = std::max (1, samplesPerBlock);
    work.setSize (2, blockSize, false, true, false);
    alignedDry.setSize (2, blockSize, false, true, false);
    dryInput.setSize (2, blockSize, false, true, false);

    noise.prepare (sampleRate);
    wobble.prepare (sampleRate);
    drive.prepare (sampleRate, blockSize);
    tape.prepare (sampleRate);
    digital.prepare (sampleRate);
    space.prepare (sampleRate);
    device.prepare (sampleRate);

    const int latency = drive.getLatencySamples() + wobble.baseDelay;
    for (auto& ring : chainDryRings)
        ring.assign ((size_t) latency + 1, 0.0f);
    chainDryPosition = 0;

    lowCut.prepare (sampleRate, true, 21.0f);
    highCut.prepare (sampleRate, false, 19900.0f);

    auto resetSmoother = [this] (auto& smoother, float start)
    {
        smoother.reset (sampleRate, 0.03);
        smoother.setCurrentAndTargetValue (start);
    };
    resetSmoother (inputGain, gainFromDecibels (value (values.input)));
    resetSmoother (outputGain, gainFromDecibels (value (values.output)));
    resetSmoother (mixAmount, value (values.mix) / 100.0f);
    resetSmoother (widthAmount, value (values.width) / 100.0f);

    chainLatency.store (latency);
    return { latency, latency };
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

    ensureSize (work, n);
    const float m = value (values.magnitude) / 100.0f;
    inputGain.setTargetValue (gainFromDecibels (value (values.input)));
    outputGain.setTargetValue (gainFromDecibels (value (values.output)));
    mixAmount.setTargetValue (value (values.mix) / 100.0f);
    widthAmount.setTargetValue (value (values.width) / 100.0f);

    lowCut.setCorner (value (values.lowCut));
    highCut.setCorner (value (values.highCut));

    // Input stage: both work channels from the input, a mono input on both.
    float* workL = work.getWritePointer (0);
    float* workR = work.getWritePointer (1);
    const float* inL = ins > 0 ? buffer.getReadPointer (0) : nullptr;
    const float* inR = ins > 1 ? buffer.getReadPointer (1) : inL;
    float inPeak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float g = inputGain.getNextValue();
        float l = inL != nullptr ? inL[i] : 0.0f;
        float r = inR != nullptr ? inR[i] : 0.0f;
        // One non-finite input sample would stay in every filter and delay
        // line and silence the output for good: it enters as silence.
        if (! std::isfinite (l) || ! std::isfinite (r))
            l = r = 0.0f;
        inPeak = std::max ({ inPeak, std::abs (l), std::abs (r) });
        workL[i] = l * g;
        workR[i] = r * g;
    }

    // The dry the mix control blends against: the gained input delayed by the
    // whole latency.
    ensureSize (alignedDry, n);
    {
        const int size = (int) chainDryRings[0].size();
        int pos = chainDryPosition;
        float* dryL = alignedDry.getWritePointer (0);
        float* dryR = alignedDry.getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            chainDryRings[0][(size_t) pos] = workL[i];
            chainDryRings[1][(size_t) pos] = workR[i];
            pos = pos + 1 == size ? 0 : pos + 1;
            dryL[i] = chainDryRings[0][(size_t) pos];
            dryR[i] = chainDryRings[1][(size_t) pos];
        }
        chainDryPosition = pos;
    }

    // Drive, in sub-blocks the oversampler was prepared for.
    {
        const bool on = value (values.driveOn) > 0.5f;
        const int type = (int) value (values.driveType);
        const float amount = value (values.driveAmount) / 100.0f * m;
        const float toneAmount = value (values.driveTone) / 100.0f;
        const float mixDrive = value (values.driveMix) / 100.0f;
        juce::dsp::AudioBlock<float> whole (work);
        for (int start = 0; start < n; start += blockSize)
        {
            const int h = std::min (blockSize, n - start);
            drive.process (whole.getSubBlock ((size_t) start, (size_t) h), type, amount, toneAmount, mixDrive, on);
        }
    }

    const bool deviceOn = value (values.deviceOn) > 0.5f;
    const bool spaceOn = value (values.spaceOn) > 0.5f;
    const bool noiseOn = value (values.noiseOn) > 0.5f;
    const bool digitalOn = value (values.digitalOn) > 0.5f;
    const bool tapeOn = value (values.tapeOn) > 0.5f;
    const bool wobbleOn = value (values.wobbleOn) > 0.5f;
    if (deviceOn)
        device.setType ((int) value (values.deviceType), value (values.deviceTone) / 100.0f);
    if (spaceOn)
        space.setType ((int) value (values.spaceType), value (values.spaceDecay));
    if (noiseOn)
        noise.setType ((int) value (values.noiseType), value (values.noiseTone) / 100.0f);

    const float digitalAmount = value (values.digitalAmount) / 100.0f * m;
    const float bits = value (values.digitalBits);
    const float rate = value (values.digitalRate);
    const float tapeAmount = value (values.tapeAmount) / 100.0f * m;
    const float dropouts = value (values.tapeDropouts) / 100.0f;
    const float bump = value (values.tapeBump) / 100.0f;
    const float wobbleAmount = wobbleOn ? value (values.wobbleAmount) / 100.0f * m : 0.0f;
    const float balance = value (values.wobbleBalance) / 100.0f;
    const float wobbleRate = value (values.wobbleRate) / 100.0f;
    const float deviceAmount = value (values.deviceAmount) / 100.0f * m;
    const float breakup = value (values.deviceBreakup) / 100.0f;
    const float spaceAmount = value (values.spaceAmount) / 100.0f * m;
    const float predelay = value (values.spacePredelay);
    const float noiseAmount = value (values.noiseAmount) / 100.0f * m;
    const float noiseLevel = noiseAmount > 0.0f ? std::pow (10.0f, (54.0f * noiseAmount - 72.0f) / 20.0f) : 0.0f;
    const float noiseFollow = value (values.noiseFollow) / 100.0f;

    const float* dryL = alignedDry.getReadPointer (0);
    const float* dryR = alignedDry.getReadPointer (1);
    float* out0 = buffer.getWritePointer (0);
    float* out1 = outs > 1 ? buffer.getWritePointer (1) : nullptr;
    float outPeak = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        float l = workL[i], r = workR[i];
        if (digitalOn)
            digital.process (l, r, digitalAmount, bits, rate);
        if (tapeOn)
            tape.process (l, r, tapeAmount, dropouts, bump);
        wobble.process (l, r, wobbleAmount, balance, wobbleRate);
        if (deviceOn)
            device.process (l, r, deviceAmount, breakup);
        if (spaceOn)
            space.process (l, r, spaceAmount, predelay);
        if (noiseOn)
            noise.process (l, r, noiseLevel, noiseFollow, (std::abs (l) + std::abs (r)) * 0.5f);

        lowCut.process (l, r);
        highCut.process (l, r);

        const float mid = (l + r) * 0.5f;
        const float side = (l - r) * 0.5f * widthAmount.getNextValue();
        l = mid + side;
        r = mid - side;

        const float mixNow = mixAmount.getNextValue();
        const float gainNow = outputGain.getNextValue();
        l = ((l - dryL[i]) * mixNow + dryL[i]) * gainNow;
        r = ((r - dryR[i]) * mixNow + dryR[i]) * gainNow;

        if (! std::isfinite (l) || ! std::isfinite (r))
            l = r = 0.0f;
        outPeak = std::max ({ outPeak, std::abs (l), std::abs (r) });

        if (out1 != nullptr)
        {
            out0[i] = l;
            out1[i] = r;
        }
        else
        {
            out0[i] = (l + r) * 0.5f;
        }
    }

    auto raise = [] (std::atomic<float>& peak, float blockPeak)
    { peak.exchange (std::max (peak.load(), blockPeak)); };
    raise (inputPeak, inPeak);
    raise (outputPeak, outPeak);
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
    for (const auto& setting : list[(size_t) index].settings)
        if (auto* p = parameters.getParameter (setting.id))
            p->setValueNotifyingHost (p->convertTo0to1 (setting.value));

    ++sceneChangeCount;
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
    loadedScene = (int) juce::jlimit (0.0, (double) (getNumPrograms() - 1), std::floor (scene));
}

void PatrelProcessor::stateLoaded()
{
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
