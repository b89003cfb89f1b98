#include "plugins/tonvar/TonvarProcessor.h"
#include "plugins/tonvar/editor/TonvarEditor.h"
#include "plugins/common/DryPath.h"
#include "plugins/common/KitText.h"
#include "plugins/common/StateChunk.h"

namespace
{
const juce::StringArray shapeNames { "Low cut", "Low shelf", "Bell", "Notch", "High shelf", "High cut" };
const juce::StringArray slopeNames { "12 dB/oct", "24 dB/oct", "48 dB/oct" };

struct BandDefault { bool on; int type; float frequency; float q; };
constexpr BandDefault bandDefaults[TonvarProcessor::numBands] = {
    { false, TonvarProcessor::lowCut, 30.0f, 0.71f },
    { true, TonvarProcessor::bell, 200.0f, 1.0f },
    { true, TonvarProcessor::bell, 1000.0f, 1.0f },
    { true, TonvarProcessor::bell, 5000.0f, 1.0f },
    { false, TonvarProcessor::highCut, 18000.0f, 0.71f },
};

juce::NormalisableRange<float> logRange (float start, float end, float step)
{
    return { start, end,
             [] (float s, float e, float v) { return s * std::pow (e / s, v); },
             [] (float s, float e, float v) { return std::log (v / s) / std::log (e / s); },
             [step] (float s, float e, float v) { return juce::jlimit (s, e, std::round (v / step) * step); } };
}

juce::String bandId (int band, const char* suffix) { return "b" + juce::String (band) + "_" + suffix; }
juce::String bandName (int band, const char* suffix) { return "Band " + juce::String (band) + " " + suffix; }

// Keeps a running maximum that the editor takes by exchanging it with 0; a
// compare-exchange so a reset between our read and our write is never undone.
void raisePeak (std::atomic<float>& peak, float value)
{
    auto current = peak.load();
    while (value > current && ! peak.compare_exchange_weak (current, value)) {}
}
} // namespace

class TonvarProcessor::FirThread : public juce::Thread
{
public:
    explicit FirThread (TonvarProcessor& p) : juce::Thread ("Tonvar FIR"), owner (p) {}

    void run() override
    {
        while (! threadShouldExit())
        {
            owner.updateFir();
            wait (25);
        }
    }

private:
    TonvarProcessor& owner;
};

juce::AudioProcessorValueTreeState::ParameterLayout TonvarProcessor::createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (int band = 1; band <= numBands; ++band)
    {
        const auto& d = bandDefaults[band - 1];
        auto group = std::make_unique<juce::AudioProcessorParameterGroup> ("band" + juce::String (band),
                                                                           "Band " + juce::String (band), " | ");
        group->addChild (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { bandId (band, "on"), 1 },
                                                                      bandName (band, "On"), d.on));
        group->addChild (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { bandId (band, "type"), 1 },
                                                                        bandName (band, "Shape"), shapeNames, d.type));
        group->addChild (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { bandId (band, "freq"), 1 }, bandName (band, "Frequency"), logRange (20.0f, 20000.0f, 1.0f),
            d.frequency,
            juce::AudioParameterFloatAttributes()
                .withStringFromValueFunction ([] (float v, int n) { return tolva::frequencyToText (v, n); })
                .withValueFromStringFunction ([] (const juce::String& t) { return tolva::textToFrequency (t); })));
        group->addChild (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { bandId (band, "gain"), 1 }, bandName (band, "Gain"),
            juce::NormalisableRange<float> (-24.0f, 24.0f, 0.1f), 0.0f,
            juce::AudioParameterFloatAttributes()
                .withLabel ("dB")
                .withStringFromValueFunction ([] (float v, int) { return (v > 0.0f ? "+" : "") + juce::String (v, 1) + " dB"; })));
        group->addChild (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { bandId (band, "q"), 1 }, bandName (band, "Q"), logRange (0.1f, 18.0f, 0.01f), d.q,
            juce::AudioParameterFloatAttributes().withStringFromValueFunction ([] (float v, int) { return juce::String (v, 2); })));
        group->addChild (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { bandId (band, "slope"), 1 },
                                                                        bandName (band, "Slope"), slopeNames, 0));
        layout.add (std::move (group));
    }

    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "output", 1 }, "Output Gain",
                                                             juce::NormalisableRange<float> (-12.0f, 12.0f, 0.1f), 0.0f,
                                                             juce::AudioParameterFloatAttributes().withLabel ("dB")),
                std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "autogain", 1 }, "Auto Gain", true),
                std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "phase", 1 }, "Processing",
                                                              juce::StringArray { "Zero latency", "Linear phase" }, 0),
                std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "scale", 1 }, "Gain Scale",
                                                             juce::NormalisableRange<float> (0.0f, 200.0f, 1.0f), 100.0f,
                                                             juce::AudioParameterFloatAttributes().withLabel ("%")),
                std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "analyser", 1 }, "Analyser",
                                                              juce::StringArray { "Pre", "Post", "Off" }, 1),
                std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false));
    return layout;
}

TonvarProcessor::TonvarProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      tree (*this, nullptr, "STATE", createLayout())
{
    for (int band = 1; band <= numBands; ++band)
    {
        auto& p = bandParams[(size_t) band - 1];
        p.on = tree.getRawParameterValue (bandId (band, "on"));
        p.type = tree.getRawParameterValue (bandId (band, "type"));
        p.freq = tree.getRawParameterValue (bandId (band, "freq"));
        p.gain = tree.getRawParameterValue (bandId (band, "gain"));
        p.q = tree.getRawParameterValue (bandId (band, "q"));
        p.slope = tree.getRawParameterValue (bandId (band, "slope"));
    }
    outputParam = tree.getRawParameterValue ("output");
    autogainParam = tree.getRawParameterValue ("autogain");
    bypassValue = tree.getRawParameterValue ("bypass");
    phaseParam = tree.getRawParameterValue ("phase");
    scaleParam = tree.getRawParameterValue ("scale");
    bypassParam = tree.getParameter ("bypass");

    tree.addParameterListener ("phase", this);
    ensureRangeProperty();

    firThread = std::make_unique<FirThread> (*this);
    firThread->startThread (juce::Thread::Priority::low);
}

TonvarProcessor::~TonvarProcessor()
{
    tree.removeParameterListener ("phase", this);
    // Ask first, so a design under way finishes and releases the lock rather
    // than being killed while holding it.
    firThread->signalThreadShouldExit();
    firThread->notify();
    firThread->stopThread (2000);
    dropPendingFir();
    collectRetiredFirs();
}

bool TonvarProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return tolva::isMatchedMonoOrStereo (layouts);
}

TonvarProcessor::BandSettings TonvarProcessor::getBand (int index) const
{
    BandSettings b;
    if (index < 0 || index >= numBands)
        return b;
    const auto& p = bandParams[(size_t) index];
    b.on = p.on->load() > 0.5f;
    b.type = juce::jlimit (0, 5, (int) p.type->load());
    b.frequency = p.freq->load();
    b.gain = p.gain->load();
    b.q = p.q->load();
    b.slopeIndex = juce::jlimit (0, 2, (int) p.slope->load());
    return b;
}

std::array<TonvarProcessor::BandSettings, TonvarProcessor::numBands> TonvarProcessor::getBands() const
{
    std::array<BandSettings, numBands> result;
    for (int i = 0; i < numBands; ++i)
        result[(size_t) i] = getBand (i);
    return result;
}

int TonvarProcessor::firLengthFor (double sr)
{
    return sr > 150000.0 ? 4096 * 4 : (sr > 75000.0 ? 4096 * 2 : 4096);
}

void TonvarProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    const juce::ScopedLock sl (designLock);

    sampleRate = newSampleRate;
    sampleRateForEditor = newSampleRate;
    const auto oldBlock = largestBlock, oldChannels = processedChannels;
    largestBlock = maximumBlockSize < 2 ? 1 : maximumBlockSize;
    processedChannels = juce::jlimit (1, 2, getTotalNumOutputChannels());

    const auto N = firLengthFor (sampleRate);
    firLength = N;
    mixIncrement = 1.0 / (0.02 * sampleRate);
    settleLength = (int) (0.04 * sampleRate);

    const auto ramp = (int) std::floor (0.05 * sampleRate);
    for (auto& b : bands)
    {
        b.frequency.reset (ramp);
        b.q.reset (ramp);
        b.gain.reset (ramp);
        b.clearStates();
        b.settle = 0;
        b.pendingType = b.pendingSlope = -1;
    }
    updateBandTargets (true);
    for (auto& b : bands)
        b.mix = b.onTarget ? 1.0 : 0.0;

    outputGain.reset (ramp);
    bypassAmount.reset ((int) std::floor (0.02 * sampleRate));
    autoGainSnapshot.fill (-1.0e9);

    const auto out = outputParam->load();
    outputGain.setCurrentAndTargetValue (out <= -100.0f ? 0.0f : juce::Decibels::decibelsToGain (out, -1000.0f));
    bypassAmount.setCurrentAndTargetValue (bypassValue->load() > 0.5f ? 1.0f : 0.0f);

    convolution.reset();
    convolution.prepare ({ sampleRate, (juce::uint32) largestBlock, (juce::uint32) processedChannels });

    inverseFftScale = measureInverseFftScale (juce::roundToInt (std::log2 (N)));
    designKey.clear();
    dropPendingFir(); // designed for the old rate or length

    dryDelay.assign ((size_t) processedChannels, std::vector<float> ((size_t) juce::jmax (1, N / 2 - 1), 0.0f));
    dryWriteIndex = 0;

    if (largestBlock != oldBlock || processedChannels != oldChannels || dryBuffer.getNumSamples() < largestBlock)
        dryBuffer.setSize (processedChannels, largestBlock);

    linearPhase = phaseParam->load() > 0.5f;
    setLatencySamples (linearPhase ? N / 2 - 1 : 0);
}

void TonvarProcessor::parameterChanged (const juce::String& parameterID, float)
{
    if (parameterID == "phase")
        setLatencySamples (phaseParam->load() > 0.5f ? firLength.load() / 2 - 1 : 0);
}

void TonvarProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The host's bypass goes through the same crossfade and keeps the latency.
    processBlock (buffer, midi);
}

void TonvarProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto n = buffer.getNumSamples();
    const auto c = juce::jmin (getTotalNumInputChannels(), processedChannels, buffer.getNumChannels());
    if (! buffer.hasBeenCleared())
        for (int ch = juce::jmax (0, c); ch < buffer.getNumChannels(); ++ch)
            buffer.clear (ch, 0, n);
    if (n <= 0 || c <= 0)
        return;

    if (n > dryBuffer.getNumSamples())
        dryBuffer.setSize (processedChannels, n, false, false, true); // a longer block than announced

    float blockInPeak = 0.0f;
    const bool wasClear = buffer.hasBeenCleared();
    for (int ch = 0; ch < c; ++ch)
    {
        if (wasClear)
        {
            dryBuffer.clear (ch, 0, n);
            continue;
        }
        blockInPeak = juce::jmax (blockInPeak, buffer.getMagnitude (ch, 0, n));
        dryBuffer.copyFrom (ch, 0, buffer, ch, 0, n);
    }
    raisePeak (inputPeak, blockInPeak);

    const bool wantLinear = phaseParam->load() > 0.5f;
    if (wantLinear != linearPhase)
    {
        for (auto& b : bands)
            b.clearStates();
        convolution.reset();
        for (auto& line : dryDelay)
            std::fill (line.begin(), line.end(), 0.0f);
        linearPhase = wantLinear;
    }

    updateBandTargets (false);
    takeNewFir(); // in both modes, so a switch to linear phase finds a current filter

    if (linearPhase)
    {
        for (auto& b : bands)
        {
            b.frequency.skip (n);
            b.q.skip (n);
            b.gain.skip (n);
            b.mix = b.onTarget ? 1.0 : 0.0;
        }
        processLinearPhase (buffer, c, n);

        // The dry copy goes through a delay as long as the filter's latency.
        const auto len = (int) dryDelay[0].size();
        auto w = dryWriteIndex;
        for (int j = 0; j < n; ++j)
        {
            for (int ch = 0; ch < c; ++ch)
            {
                auto& slot = dryDelay[(size_t) ch][(size_t) w];
                auto* d = dryBuffer.getWritePointer (ch) + j;
                std::swap (*d, slot);
            }
            if (++w >= len)
                w = 0;
        }
        dryWriteIndex = w;
    }
    else
    {
        processZeroLatency (buffer.getArrayOfWritePointers(), c, n);
    }

    // Auto gain: recomputed only when a setting that shapes it changed.
    std::array<double, 40> snapshot {};
    for (int i = 0; i < numBands; ++i)
    {
        const auto b = getBand (i);
        const double values[] = { b.on ? 1.0 : 0.0, (double) b.type, b.frequency, b.gain, b.q, (double) b.slopeIndex };
        std::copy (std::begin (values), std::end (values), snapshot.begin() + i * 6);
    }
    const auto scale = scaleParam->load() / 100.0;
    snapshot[30] = scale;
    snapshot[31] = sampleRate;
    if (snapshot != autoGainSnapshot)
    {
        autoGainDb = (float) -computeAutoGain (getBands(), sampleRate, scale);
        autoGainForEditor = autoGainDb;
        autoGainSnapshot = snapshot;
    }

    const auto a = autogainParam->load() > 0.5f ? juce::jlimit (-24.0f, 24.0f, autoGainDb) : 0.0f;
    const auto totalDb = outputParam->load() + a;
    outputGain.setTargetValue (totalDb <= -100.0f ? 0.0f : std::pow (10.0f, totalDb / 20.0f));
    bypassAmount.setTargetValue (bypassValue->load() > 0.5f ? 1.0f : 0.0f);

    float blockOutPeak = 0.0f;
    const auto start = ringWriteIndex.load (std::memory_order_relaxed);
    const auto invC = 1.0f / (float) c;
    for (int j = 0; j < n; ++j)
    {
        const auto g = outputGain.getNextValue();
        const auto m = bypassAmount.getNextValue();
        float drySum = 0.0f, outSum = 0.0f;
        for (int ch = 0; ch < c; ++ch)
        {
            auto* out = buffer.getWritePointer (ch) + j;
            const auto dry = dryBuffer.getSample (ch, j);
            const auto y = g * *out * (1.0f - m) + m * dry;
            *out = y;
            blockOutPeak = juce::jmax (blockOutPeak, std::abs (y));
            drySum += dry;
            outSum += y;
        }
        const auto slot = (size_t) ((start + j) % ringSize);
        preRing[slot].store (drySum * invC, std::memory_order_relaxed);
        postRing[slot].store (outSum * invC, std::memory_order_relaxed);
    }
    ringWriteIndex.store ((start + n) % ringSize, std::memory_order_release);
    raisePeak (outputPeak, blockOutPeak);
}

void TonvarProcessor::processLinearPhase (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    // The convolution engine's buffers are sized to the prepared block, so a
    // longer host block goes through it in pieces.
    for (int start = 0; start < numSamples; start += largestBlock)
    {
        const auto len = juce::jmin (largestBlock, numSamples - start);
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) numChannels, (size_t) start, (size_t) len);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
    }
}

float TonvarProcessor::measureInverseFftScale (int fftOrder)
{
    juce::dsp::FFT fft (fftOrder);
    const auto N = fft.getSize();
    std::vector<float> data ((size_t) (2 * N), 0.0f);
    for (int k = 0; k <= N / 2; ++k)
        data[(size_t) (2 * k)] = 1.0f;
    fft.performRealOnlyInverseTransform (data.data());
    return data[0] != 0.0f ? 1.0f / data[0] : 1.0f;
}

juce::AudioBuffer<float> TonvarProcessor::designFir (const std::array<BandSettings, numBands>& bandList, double sr,
                                                    double gainScale, int N, float invScale)
{
    const auto order = juce::roundToInt (std::log2 (N));
    juce::dsp::FFT fft (order);
    std::vector<float> data ((size_t) (2 * N), 0.0f);

    const auto stages = bandBiquads (bandList, sr, gainScale);
    const auto half = N / 2;
    for (int k = 0; k <= half; ++k)
    {
        const auto f = juce::jmax ((double) k * sr / N, 0.5);
        const auto w = 2.0 * juce::MathConstants<double>::pi * f / sr;
        double p = 1.0;
        for (const auto& s : stages)
            p *= powerResponse (s, w);
        data[(size_t) (2 * k)] = (float) std::sqrt (p); // zero phase: real bins only
    }
    fft.performRealOnlyInverseTransform (data.data());

    // Rotate the zero-phase impulse to tap N / 2 - 1 and window it there: the
    // Hann window is symmetric about that tap, so the filter stays linear-phase.
    juce::AudioBuffer<float> ir (1, N - 1);
    auto* taps = ir.getWritePointer (0);
    for (int n = 0; n < N - 1; ++n)
    {
        const auto window = 0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float) (n + 1) / (float) N);
        taps[n] = data[(size_t) ((n + 1 + half) % N)] * invScale * window;
    }
    return ir;
}

void TonvarProcessor::updateFir()
{
    const juce::ScopedLock sl (designLock);

    const auto bandList = getBands();
    const auto scale = scaleParam->load() / 100.0;
    const auto N = firLength.load();

    std::vector<double> key { sampleRate, (double) N, scale };
    key.reserve (33);
    for (const auto& b : bandList)
    {
        key.push_back (b.on ? 1.0 : 0.0);
        key.push_back (b.type);
        key.push_back (b.frequency);
        key.push_back (b.gain);
        key.push_back (b.q);
        key.push_back (b.slopeIndex);
    }
    if (key == designKey)
        return;

    collectRetiredFirs();
    auto* fresh = new juce::AudioBuffer<float> (designFir (bandList, sampleRate, scale, N, inverseFftScale));
    delete pendingFir.exchange (fresh); // a design the audio thread never took
    designKey = std::move (key);
    ++firDesigns;
}

void TonvarProcessor::takeNewFir()
{
    auto* ir = pendingFir.exchange (nullptr);
    if (ir == nullptr)
        return;
    // Wait-free on this thread: the engine builds the new filter on its own
    // background thread and crossfades to it.
    convolution.loadImpulseResponse (std::move (*ir), sampleRate, juce::dsp::Convolution::Stereo::no,
                                     juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    // The FIR thread empties the retired slots before each new design, so at
    // most two shells wait here at a time; the audio thread never frees one.
    for (auto& slot : retiredFirs)
    {
        juce::AudioBuffer<float>* expected = nullptr;
        if (slot.compare_exchange_strong (expected, ir))
            return;
    }
    jassertfalse;
    delete ir; // unreachable while the FIR thread runs: see above
}

void TonvarProcessor::collectRetiredFirs()
{
    for (auto& slot : retiredFirs)
        delete slot.exchange (nullptr);
}

void TonvarProcessor::dropPendingFir()
{
    delete pendingFir.exchange (nullptr);
}

void TonvarProcessor::ensureRangeProperty()
{
    if (! tree.state.hasProperty ("range"))
        tree.state.setProperty ("range", 18, nullptr);
}

void TonvarProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    tolva::writeStateChunk (tree, destination);
}

void TonvarProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    tolva::readStateChunk (tree, data, sizeInBytes);
    ensureRangeProperty();
}

juce::AudioProcessorEditor* TonvarProcessor::createEditor()
{
    return new TonvarEditor (*this);
}
