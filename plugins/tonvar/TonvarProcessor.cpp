#include "plugins/tonvar/TonvarProcessor.h"

#include "plugins/tonvar/TonvarParameters.h"
#include "plugins/tonvar/dsp/TonvarFir.h"
#include "plugins/tonvar/editor/TonvarEditor.h"

#include <mutex>

namespace
{
// Keeps a running maximum that the editor takes by exchanging it with 0; a
// compare-exchange so a reset between our read and our write is never undone.
void raisePeak (std::atomic<float>& peak, float value)
{
    auto current = peak.load();
    while (value > current && ! peak.compare_exchange_weak (current, value)) {}
}

// The inverse FFT's scale for each order, measured once in the process: every
// instance prepares with it, and a render prepares every instance again.
float inverseFftScaleFor (int order)
{
    static std::array<std::atomic<float>, 32> scales {};
    if (order < 0 || order >= (int) scales.size())
        return tonvar::measureInverseFftScale (order);
    auto scale = scales[(size_t) order].load();
    if (scale == 0.0f)
    {
        scale = tonvar::measureInverseFftScale (order);
        scales[(size_t) order].store (scale);
    }
    return scale;
}

// The last FIR any instance in the process designed and what it was designed
// for: a project's instances mostly share their settings (every new one its
// defaults, all of them a new rate), so the others take its taps rather than
// design the same again. The FIR threads alone use it.
struct SharedDesign
{
    std::mutex lock;
    std::vector<double> key;
    juce::AudioBuffer<float> taps;
};

SharedDesign& sharedDesign()
{
    static SharedDesign design;
    return design;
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
            wait (-1); // until woken: a parameter moved, or the plug-in was prepared again or is going
        }
    }

private:
    TonvarProcessor& owner;
};

TonvarProcessor::TonvarProcessor()
    : tolva::KitProcessor ("Tonvar", stereoBuses(), "STATE", stateVersion, tonvar::createParameterLayout())
{
    auto& tree = getTree();
    for (int band = 1; band <= tonvar::numBands; ++band)
    {
        auto& p = bandParams[(size_t) band - 1];
        p.on = tree.getRawParameterValue (tonvar::bandId (band, "on"));
        p.type = tree.getRawParameterValue (tonvar::bandId (band, "type"));
        p.freq = tree.getRawParameterValue (tonvar::bandId (band, "freq"));
        p.gain = tree.getRawParameterValue (tonvar::bandId (band, "gain"));
        p.q = tree.getRawParameterValue (tonvar::bandId (band, "q"));
        p.slope = tree.getRawParameterValue (tonvar::bandId (band, "slope"));
    }
    outputParam = tree.getRawParameterValue (tonvar::ids::output);
    autogainParam = tree.getRawParameterValue (tonvar::ids::autogain);
    phaseParam = tree.getRawParameterValue (tonvar::ids::phase);
    scaleParam = tree.getRawParameterValue (tonvar::ids::scale);

    ensureRangeProperty();

    firThread = std::make_unique<FirThread> (*this);
    firThread->startThread (juce::Thread::Priority::low);
    latencyPoll = std::make_unique<tolva::ChangePoll> (latencyChange, [this] { reportLatency(); });
}

TonvarProcessor::~TonvarProcessor()
{
    // Ask first, then wait for a design under way to finish: a design is
    // finite, and on a loaded machine it can take longer than any timeout,
    // while a thread killed in the middle of one leaves its lock held and
    // the process to crash on the way out.
    firThread->signalThreadShouldExit();
    firThread->notify();
    firThread->stopThread (-1);
    latencyPoll.reset();      // the FIR thread, which raises its flag, has ended
    dropPendingFir();
    collectRetiredFirs();
    for (auto* f : unretired)
        delete f;
}

tonvar::BandSettings TonvarProcessor::getBand (int index) const
{
    tonvar::BandSettings b;
    if (index < 0 || index >= tonvar::numBands)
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

tonvar::Bands TonvarProcessor::getBands() const
{
    tonvar::Bands result;
    for (int i = 0; i < tonvar::numBands; ++i)
        result[(size_t) i] = getBand (i);
    return result;
}

double TonvarProcessor::gainScale() const noexcept
{
    return scaleParam->load() / 100.0;
}

tolva::KitProcessor::Latency TonvarProcessor::prepareProcessing (double newSampleRate, int maximumBlockSize)
{
    const juce::ScopedLock sl (designLock);

    sampleRate = newSampleRate;
    sampleRateForEditor = newSampleRate;
    largestBlock = maximumBlockSize < 2 ? 1 : maximumBlockSize;
    processedChannels = juce::jlimit (1, 2, getTotalNumOutputChannels());

    const auto N = tonvar::firLengthFor (sampleRate);
    firLength = N;
    bands.prepare (sampleRate, getBands(), gainScale());

    outputGain.setRampLength ((int) std::floor (0.05 * sampleRate));
    autoGainSnapshot.fill (-1.0e9);
    outputTotalDb = std::numeric_limits<float>::quiet_NaN();
    const auto out = outputParam->load();
    outputGain.reset (out <= -100.0f ? 0.0f : juce::Decibels::decibelsToGain (out, -1000.0f));

    inverseFftScale = inverseFftScaleFor (juce::roundToInt (std::log2 (N)));
    designKey.clear();
    dropPendingFir(); // designed for the old rate or length

    // The convolver (its buffers and partitions' spectra) only for the linear
    // phase: until the first design comes, the input delayed by the latency.
    // In zero latency it is made when the linear phase is chosen.
    linearPhase = phaseParam->load() > 0.5f;
    if (linearPhase)
        convolver.prepare (sampleRate, largestBlock, N - 1, linearPhaseLatency());
    else
        convolver.unprepare();
    convolverReady.store (linearPhase, std::memory_order_release);
    prepared = true;
    wakeDesigner();

    return { linearPhase ? linearPhaseLatency() : 0, linearPhaseLatency() };
}

void TonvarProcessor::reportLatency()
{
    // The latency of the path the audio thread takes at its next block: the
    // linear phase's once its convolver is ready (the FIR thread makes it, and
    // raises the flag again when it is).
    const bool linear = phaseParam->load() > 0.5f;
    if (linear && ! convolverReady.load (std::memory_order_acquire))
        wakeDesigner();
    setLatencySamples (linear && convolverReady.load (std::memory_order_acquire) ? linearPhaseLatency() : 0);
}

void TonvarProcessor::wakeDesigner()
{
    if (firThread != nullptr)
        firThread->notify();
}

void TonvarProcessor::beginBlock (int)
{
    // A switch of processing takes effect at a block's start, with the dry
    // path's delay following the latency.
    // One to the linear phase waits, on the old path, until its convolver is
    // ready (the FIR thread makes it: see updateFir).
    const bool wantLinear = phaseParam->load() > 0.5f && convolverReady.load (std::memory_order_acquire);
    if (wantLinear == linearPhase)
        return;
    bands.clear();
    convolver.reset();
    getDryPath().setLatency (wantLinear ? linearPhaseLatency() : 0);
    linearPhase = wantLinear;
}

void TonvarProcessor::processAudio (juce::AudioBuffer<float>& buffer, int n)
{
    const auto c = juce::jmin (getTotalNumInputChannels(), processedChannels, buffer.getNumChannels());
    processedThisBlock = juce::jmax (0, c);
    if (! buffer.hasBeenCleared())
        for (int ch = processedThisBlock; ch < buffer.getNumChannels(); ++ch)
            buffer.clear (ch, 0, n);
    if (n <= 0 || c <= 0)
        return;

    // The input meter, like the analyser, is the editor's alone.
    if (meterWatch.isWatched (*this))
    {
        float blockInPeak = 0.0f;
        if (! buffer.hasBeenCleared())
            for (int ch = 0; ch < c; ++ch)
                blockInPeak = juce::jmax (blockInPeak, buffer.getMagnitude (ch, 0, n));
        raisePeak (inputPeak, blockInPeak);
    }

    const auto current = getBands();
    bands.setTargets (current, gainScale());
    // In both modes once the convolver is there, so that a switch to the
    // linear phase finds a current filter.
    if (convolverReady.load (std::memory_order_acquire))
        takeNewFir();

    // Auto gain: recomputed only when a setting that shapes it changed. (The
    // snapshot is filled whole, not cleared first: at short blocks this is
    // among the block's own costs.)
    std::array<double, 32> snapshot;
    for (int i = 0; i < tonvar::numBands; ++i)
    {
        const auto& b = current[(size_t) i];
        const double values[] = { b.on ? 1.0 : 0.0, (double) b.type, b.frequency, b.gain, b.q, (double) b.slopeIndex };
        std::copy (std::begin (values), std::end (values), snapshot.begin() + i * 6);
    }
    const auto scale = gainScale();
    snapshot[30] = scale;
    snapshot[31] = sampleRate;
    if (snapshot != autoGainSnapshot)
    {
        autoGainDb = (float) -tonvar::computeAutoGain (current, sampleRate, scale);
        autoGainForEditor = autoGainDb;
        autoGainSnapshot = snapshot;
    }

    const auto a = autogainParam->load() > 0.5f ? juce::jlimit (-24.0f, 24.0f, autoGainDb) : 0.0f;
    const auto totalDb = outputParam->load() + a;
    // The gain's power only when the level asked for changed.
    if (totalDb != outputTotalDb)
    {
        outputTotalDb = totalDb;
        outputTarget = totalDb <= -100.0f ? 0.0f : std::pow (10.0f, totalDb / 20.0f);
    }
    outputGain.setTarget (outputTarget);
    // A steady output gain comes with the zero-latency bands' conversion back
    // to float, not in a pass of its own.
    const bool steady = ! outputGain.isSmoothing();
    if (linearPhase)
    {
        bands.skip (n);
        processLinearPhase (buffer, c, n);
    }
    else
    {
        bands.process (buffer.getArrayOfWritePointers(), c, n, steady ? outputGain.getTargetValue() : 1.0f);
        if (steady)
            return;
    }

    auto* const* data = buffer.getArrayOfWritePointers();
    if (! outputGain.isSmoothing())
    {
        const auto g = outputGain.getTargetValue();
        if (g != 1.0f)
            for (int ch = 0; ch < c; ++ch)
                juce::FloatVectorOperations::multiply (data[ch], g, n);
        return;
    }
    for (int j = 0; j < n; ++j)
    {
        const auto g = outputGain.getNextValue();
        for (int ch = 0; ch < c; ++ch)
            data[ch][j] *= g;
    }
}

void TonvarProcessor::endBlock (const juce::AudioBuffer<float>& output, int n)
{
    const auto c = processedThisBlock;
    // The analyser and the output meter are the editor's alone.
    if (n <= 0 || c <= 0 || ! meterWatch.isWatched (*this))
        return;

    // The analyser's rings: the input as it reaches the output (delayed like the
    // sound) and the output, each the mean of the channels.
    const auto& dry = getDryPath().getDry();
    const auto dryChannels = juce::jmin (c, getDryPath().getDryChannels());
    float blockOutPeak = 0.0f;
    for (int ch = 0; ch < c; ++ch)
        blockOutPeak = juce::jmax (blockOutPeak, output.getMagnitude (ch, 0, n));

    static_assert ((ringSize & (ringSize - 1)) == 0, "the rings wrap by a mask");
    const auto start = ringWriteIndex.load (std::memory_order_relaxed);
    const auto invC = 1.0f / (float) c;
    const auto* out0 = output.getReadPointer (0);
    const auto* out1 = c > 1 ? output.getReadPointer (1) : nullptr;
    const auto* dry0 = dryChannels > 0 ? dry.getReadPointer (0) : nullptr;
    const auto* dry1 = dryChannels > 1 ? dry.getReadPointer (1) : nullptr;
    for (int j = 0; j < n; ++j)
    {
        const auto slot = (size_t) ((start + j) & (ringSize - 1));
        const auto drySum = (dry0 != nullptr ? dry0[j] : 0.0f) + (dry1 != nullptr ? dry1[j] : 0.0f);
        const auto outSum = out0[j] + (out1 != nullptr ? out1[j] : 0.0f);
        preRing[slot].store (drySum * invC, std::memory_order_relaxed);
        postRing[slot].store (outSum * invC, std::memory_order_relaxed);
    }
    ringWriteIndex.store ((start + n) & (ringSize - 1), std::memory_order_release);
    raisePeak (outputPeak, blockOutPeak);
}

void TonvarProcessor::processLinearPhase (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    // The convolver takes blocks of any length, longer than prepared too.
    convolver.process (buffer.getArrayOfWritePointers(), numChannels, numSamples);
    retireFilters();
}

std::vector<double> TonvarProcessor::designKeyFor (const tonvar::Bands& bandList, double scale) const
{
    std::vector<double> key { sampleRate, (double) firLength.load(), scale };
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
    return key;
}

juce::AudioBuffer<float> TonvarProcessor::designFor (const std::vector<double>& key, const tonvar::Bands& bandList, double scale)
{
    juce::AudioBuffer<float> taps;
    auto& shared = sharedDesign();
    {
        const std::lock_guard<std::mutex> hold (shared.lock);
        if (shared.key == key)
        {
            taps.makeCopyOf (shared.taps);
            return taps;
        }
    }
    // Designed outside the lock, so that instances with other settings
    // design theirs at the same time. The key holds the rate and length,
    // from which the scale follows.
    taps = tonvar::designFir (bandList, sampleRate, scale, firLength.load(), inverseFftScale);
    const std::lock_guard<std::mutex> hold (shared.lock);
    shared.taps.makeCopyOf (taps);
    shared.key = key;
    return taps;
}

void TonvarProcessor::updateFir()
{
    const juce::ScopedLock sl (designLock);

    // Without a convolver (zero latency, never switched) there is nothing to
    // design for. Once the linear phase is chosen the convolver is made here,
    // as a preparation in that mode makes it (the input delayed by the
    // latency), and the design follows with the usual crossfade; the audio
    // thread keeps the old path until both are there.
    const bool making = ! convolverReady.load (std::memory_order_acquire);
    if (making)
    {
        if (! prepared || phaseParam->load() <= 0.5f)
            return;
        convolver.prepare (sampleRate, largestBlock, firLength.load() - 1, linearPhaseLatency());
        designKey.clear();
    }

    const auto bandList = getBands();
    const auto scale = gainScale();
    auto key = designKeyFor (bandList, scale);
    if (key != designKey)
    {
        collectRetiredFirs();
        const auto taps = designFor (key, bandList, scale);
        auto* fresh = convolver.makeFilter (taps.getReadPointer (0), taps.getNumSamples()).release();
        delete pendingFir.exchange (fresh); // a design the audio thread never took
        designKey = std::move (key);
        ++firDesigns;
    }

    if (making)
    {
        convolverReady.store (true, std::memory_order_release);
        latencyChange.raise(); // the message thread tells the host
    }
}

void TonvarProcessor::takeNewFir()
{
    if (auto* filter = pendingFir.exchange (nullptr))
        convolver.setFilter (filter); // wait-free: the filter comes transformed
    retireFilters();
}

void TonvarProcessor::retireFilters()
{
    // The FIR thread empties the bin before each new design, so it never
    // fills in practice; the audio thread never frees a filter.
    for (auto*& held : unretired)
        if (held != nullptr && retiredFirs.retire (held))
            held = nullptr;
    while (auto* done = convolver.takeReleased())
    {
        if (retiredFirs.retire (done))
            continue;
        const auto room = std::find (unretired.begin(), unretired.end(), nullptr);
        // Sixteen filters waiting for a thread that frees them before each
        // design: should that thread have stalled that long, the filter is
        // left unfreed rather than freed here.
        jassert (room != unretired.end());
        if (room != unretired.end())
            *room = done;
    }
}

void TonvarProcessor::collectRetiredFirs()
{
    retiredFirs.freeRetired();
}

void TonvarProcessor::dropPendingFir()
{
    delete pendingFir.exchange (nullptr);
}

void TonvarProcessor::ensureRangeProperty()
{
    if (! getTree().state.hasProperty ("range"))
        getTree().state.setProperty ("range", 18, nullptr);
}

void TonvarProcessor::stateLoaded()
{
    ensureRangeProperty();
}

juce::AudioProcessorEditor* TonvarProcessor::createEditor()
{
    return new TonvarEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TonvarProcessor();
}
