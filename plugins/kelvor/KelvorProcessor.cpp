#include "plugins/kelvor/KelvorProcessor.h"
#include "plugins/kelvor/editor/KelvorEditor.h"

#include "plugins/common/KitText.h"
#include "plugins/common/StateChunk.h"

#include <cmath>

namespace
{
juce::String signedWhole (float value, const char* unit)
{
    return (value > 0.0f ? "+" : "") + juce::String (juce::roundToInt (value)) + unit;
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    using Float = juce::AudioParameterFloat;
    using Attributes = juce::AudioParameterFloatAttributes;
    using Range = juce::NormalisableRange<float>;
    auto id = [] (const char* name) { return juce::ParameterID { name, 1 }; };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<Float> (id ("pitch"), "Pitch", Range (-24.0f, 24.0f, 1.0f), 0.0f,
                                         Attributes().withLabel ("st").withStringFromValueFunction (
                                             [] (float v, int) { return signedWhole (v, " st"); })));
    layout.add (std::make_unique<Float> (id ("fine"), "Fine", Range (-100.0f, 100.0f, 1.0f), 0.0f,
                                         Attributes().withLabel ("ct").withStringFromValueFunction (
                                             [] (float v, int) { return signedWhole (v, " ct"); })));
    layout.add (std::make_unique<Float> (id ("formant"), "Formant", Range (-12.0f, 12.0f, 0.1f), 0.0f,
                                         Attributes().withLabel ("st").withStringFromValueFunction (
                                             [] (float v, int length) { return tolva::semitonesToText (v, length); })));
    layout.add (std::make_unique<Float> (id ("mix"), "Mix", Range (0.0f, 100.0f, 1.0f), 100.0f,
                                         Attributes().withLabel ("%").withStringFromValueFunction (
                                             [] (float v, int) { return juce::String (juce::roundToInt (v)) + " %"; })));
    layout.add (std::make_unique<Float> (id ("glide"), "Glide", Range (0.0f, 500.0f, 5.0f), 0.0f,
                                         Attributes().withLabel ("ms")));
    layout.add (std::make_unique<Float> (id ("output"), "Output Gain", Range (-12.0f, 12.0f, 0.1f), 0.0f,
                                         Attributes().withLabel ("dB")));
    layout.add (std::make_unique<juce::AudioParameterChoice> (id ("mode"), "Mode",
                                                              juce::StringArray { "Music", "Sound design" }, 0));
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        id ("srcMusic"), "Source (Music)", juce::StringArray { "Voice", "Instrument", "Bass", "Full mix" }, 0));
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        id ("srcSD"), "Source (Sound design)", juce::StringArray { "Voice", "Foley", "Ambience" }, 0));
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        id ("quality"), "Quality", juce::StringArray { "Low latency", "Balanced", "High quality" }, 1));
    layout.add (std::make_unique<juce::AudioParameterBool> (id ("preserve"), "Preserve Formants", true));
    layout.add (std::make_unique<juce::AudioParameterBool> (id ("transients"), "Keep Transients", true));
    layout.add (std::make_unique<Float> (id ("spread"), "Stereo Spread", Range (0.0f, 30.0f, 1.0f), 0.0f,
                                         Attributes().withLabel ("ct")));
    layout.add (std::make_unique<juce::AudioParameterBool> (id ("bypass"), "Bypass", false));
    return layout;
}

float outputGainFor (float db) noexcept
{
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}
} // namespace

KelvorProcessor::KelvorProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "STATE", createLayout())
{
    for (auto& ring : history)
        for (auto& v : ring)
            v.store (0.0f, std::memory_order_relaxed);

    raw = { parameters.getRawParameterValue ("pitch"),      parameters.getRawParameterValue ("fine"),
            parameters.getRawParameterValue ("formant"),    parameters.getRawParameterValue ("mix"),
            parameters.getRawParameterValue ("glide"),      parameters.getRawParameterValue ("output"),
            parameters.getRawParameterValue ("mode"),       parameters.getRawParameterValue ("srcMusic"),
            parameters.getRawParameterValue ("srcSD"),      parameters.getRawParameterValue ("quality"),
            parameters.getRawParameterValue ("preserve"),   parameters.getRawParameterValue ("transients"),
            parameters.getRawParameterValue ("spread"),     parameters.getRawParameterValue ("bypass") };
    bypassParameter = parameters.getParameter ("bypass");
}

KelvorProcessor::~KelvorProcessor()
{
    stopTimer();
}

juce::AudioProcessorEditor* KelvorProcessor::createEditor()
{
    return new kelvor::KelvorEditor (*this);
}

bool KelvorProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    const auto in = layouts.getMainInputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return in == out || (in == juce::AudioChannelSet::mono() && out == juce::AudioChannelSet::stereo());
}

//==============================================================================
double KelvorProcessor::getShiftSemitones() const noexcept
{
    return (double) raw.pitch->load() + (double) raw.fine->load() / 100.0;
}

int KelvorProcessor::getSourceProfile() const noexcept
{
    if (raw.mode->load() > 0.5f)
    {
        const int index = (int) raw.srcSD->load();
        return index <= 0 ? 0 : (index == 1 ? 4 : 5);
    }
    return juce::jlimit (0, 3, (int) raw.srcMusic->load());
}

KelvorProcessor::FrameChoice KelvorProcessor::chooseFrame (float qualityRaw, int profile, double rate) noexcept
{
    const int q = (int) qualityRaw;
    int n = q <= 0 ? 512 : (q == 1 ? 1024 : 2048);
    const int overlap = q >= 2 ? 8 : 4;
    if (profile == 2 || profile == 5)
        n *= 2;
    if (rate > 150000.0)
        n *= 4;
    else if (rate > 75000.0)
        n *= 2;
    return { n, overlap };
}

std::unique_ptr<KelvorProcessor::ShiftEngine> KelvorProcessor::makeEngine() const
{
    const double rate = sampleRate.load();
    const auto choice = chooseFrame (raw.quality->load(), getSourceProfile(), rate);
    return std::make_unique<ShiftEngine> (choice.frameSize, choice.overlap, rate);
}

void KelvorProcessor::setSmootherTargets (bool immediately)
{
    const float a = raw.mix->load() / 100.0f * 1.5707964f;
    const float targets[] = { std::cos (a), std::sin (a), outputGainFor (raw.output->load()),
                              raw.bypass->load() > 0.5f ? 1.0f : 0.0f };
    juce::SmoothedValue<float>* smoothers[] = { &dryGain, &wetGain, &outputGain, &bypassAmount };
    for (int i = 0; i < 4; ++i)
    {
        if (immediately)
            smoothers[i]->setCurrentAndTargetValue (targets[i]);
        else
            smoothers[i]->setTargetValue (targets[i]);
    }
}

void KelvorProcessor::prepareToPlay (double newSampleRate, int)
{
    sampleRate.store (newSampleRate);
    auto engine = makeEngine();
    posted = { engine->getFrameSize(), engine->getOverlap() };
    setLatencySamples (engine->getLatency());
    engines.install (std::move (engine));

    const int ramp = (int) std::floor (0.03 * newSampleRate);
    for (auto* s : { &dryGain, &wetGain, &outputGain, &bypassAmount })
        s->reset (ramp);
    setSmootherTargets (true);
}

void KelvorProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    engines.take();

    const int numSamples = buffer.getNumSamples();
    const int inputs = juce::jmin (buffer.getNumChannels(), getTotalNumInputChannels());
    const int outputs = juce::jmin (buffer.getNumChannels(), getTotalNumOutputChannels());
    if (numSamples == 0 || outputs == 0)
        return;

    auto* engine = engines.get();
    if (engine == nullptr)
    {
        if (! buffer.hasBeenCleared())
            buffer.clear();
        return;
    }

    const double shift = getShiftSemitones();
    const double halfSpread = raw.spread->load() * 0.5 / 100.0;
    const double formantRatio = std::pow (2.0, raw.formant->load() / 12.0);
    const bool preserve = raw.preserve->load() > 0.5f;
    const bool transients = raw.transients->load() > 0.5f;
    const int profile = getSourceProfile();
    const double glide = raw.glide->load();
    engine->shifters[0].setTargets (std::pow (2.0, (shift + halfSpread) / 12.0), formantRatio, preserve,
                                    transients, profile, glide);
    engine->shifters[1].setTargets (std::pow (2.0, (shift - halfSpread) / 12.0), formantRatio, preserve,
                                    transients, profile, glide);
    setSmootherTargets (false);

    if (inputs == 0)
        buffer.clear(); // nothing feeds the outputs: the shifter hears silence
    const float* inLeft = buffer.getReadPointer (0);
    const float* inRight = buffer.getReadPointer (inputs >= 2 ? 1 : 0);
    float* outLeft = buffer.getWritePointer (0);
    float* outRight = outputs >= 2 ? buffer.getWritePointer (1) : nullptr;
    const bool runRight = outRight != nullptr || inputs >= 2;

    float blockInPeak = 0.0f, blockOutPeak = 0.0f;
    const int writeStart = historyWrite.load (std::memory_order_relaxed);
    auto& shifterLeft = engine->shifters[0];
    auto& shifterRight = engine->shifters[1];

    for (int n = 0; n < numSamples; ++n)
    {
        const float x0 = inLeft[n];
        const float x1 = inRight[n];
        blockInPeak = juce::jmax (blockInPeak, std::abs (x0), std::abs (x1));

        const float y0 = shifterLeft.processSample (x0);
        const float y1 = runRight ? shifterRight.processSample (x1) : y0;

        float d0 = x0, d1 = x1;
        engine->delayDry (d0, d1);

        const float gd = dryGain.getNextValue();
        const float gw = wetGain.getNextValue();
        const float go = outputGain.getNextValue();
        const float b = bypassAmount.getNextValue();

        const float out0 = (gd * d0 + gw * y0) * go * (1.0f - b) + b * d0;
        const float out1 = (gd * d1 + gw * y1) * go * (1.0f - b) + b * d1;
        if (outRight != nullptr)
        {
            outLeft[n] = out0;
            outRight[n] = out1;
        }
        else
        {
            outLeft[n] = (out0 + out1) * 0.5f;
        }
        blockOutPeak = juce::jmax (blockOutPeak, std::abs (out0), std::abs (out1));

        const auto p = (size_t) ((writeStart + n) & (historyLength - 1));
        history[0][p].store ((x0 + x1) * 0.5f, std::memory_order_relaxed);
        history[1][p].store ((y0 + y1) * 0.5f * (1.0f - b) + (d0 + d1) * 0.5f * b, std::memory_order_relaxed);
    }
    historyWrite.store ((writeStart + numSamples) & (historyLength - 1), std::memory_order_release);

    for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    inputPeak.exchange (juce::jmax (inputPeak.load(), blockInPeak));
    outputPeak.exchange (juce::jmax (outputPeak.load(), blockOutPeak));
}

//==============================================================================
void KelvorProcessor::handleAsyncUpdate()
{
    engines.collect();
    if (posted.frameSize == 0)
        return; // not prepared yet: prepareToPlay makes the first engine

    const auto choice = chooseFrame (raw.quality->load(), getSourceProfile(), sampleRate.load());
    if (choice.frameSize == posted.frameSize && choice.overlap == posted.overlap)
        return;

    if (engines.isPending())
    {
        startTimer (100);
        return;
    }

    auto fresh = makeEngine();
    posted = choice;
    setLatencySamples (fresh->getLatency());
    engines.post (std::move (fresh));
    startTimer (100);
}

void KelvorProcessor::timerCallback()
{
    engines.collect();
    if (engines.isPending())
        return;
    stopTimer();
    frameChange.raise();
}

void KelvorProcessor::copyHistory (int ring, float* destination, int count) const noexcept
{
    const auto& source = history[(size_t) juce::jlimit (0, 1, ring)];
    count = juce::jlimit (0, historyLength, count);
    const int end = historyWrite.load (std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        destination[i] = source[(size_t) ((end - count + i) & (historyLength - 1))].load (std::memory_order_relaxed);
}

//==============================================================================
void KelvorProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    tolva::writeStateChunk (parameters, destination);
}

void KelvorProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (tolva::readStateChunk (parameters, data, sizeInBytes))
        frameChange.raise();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KelvorProcessor();
}
