#pragma once

// Tonvar: a five-band equaliser that runs either with zero latency through
// state-variable filters, or as one linear-phase FIR filter that a background
// thread designs and a partitioned convolution applies.

#include "dsp/ParameterSmoother.h"
#include "plugins/common/ChangeFlag.h"
#include "plugins/common/EditorWatch.h"
#include "plugins/common/KitProcessor.h"
#include "plugins/tonvar/dsp/TonvarConvolver.h"
#include "plugins/tonvar/dsp/TonvarFilters.h"
#include "lockfree/RetiredObjectBin.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <limits>

class TonvarProcessor : public tolva::KitProcessor
{
public:
    /** The version of the state Tonvar saves (the kit's rules: tolva::KitProcessor), with
        what changed at each:
        1: first: the parameters and the display's range ("range"). */
    static constexpr int stateVersion = 1;

    static constexpr int ringSize = 16384;

    TonvarProcessor();
    ~TonvarProcessor() override;

    juce::AudioProcessorEditor* createEditor() override;

    /** One band's current settings, read from the parameters' atomic values. Any thread. */
    tonvar::BandSettings getBand (int index) const;
    tonvar::Bands getBands() const;

    /** One design step of the linear-phase FIR (the FIR thread calls it when
        a parameter or the preparation changed); does nothing when the
        settings did not change. */
    void updateFir();

    // What the editor reads (message thread).
    double getCurrentSampleRate() const noexcept { return sampleRateForEditor.load(); }
    int getFirLength() const noexcept { return firLength.load(); }
    float takeInputPeak() noexcept { return inputPeak.exchange (0.0f); }
    float takeOutputPeak() noexcept { return outputPeak.exchange (0.0f); }
    const std::array<std::atomic<float>, ringSize>& getPreRing() const noexcept { return preRing; }
    const std::array<std::atomic<float>, ringSize>& getPostRing() const noexcept { return postRing; }
    int getRingWriteIndex() const noexcept { return ringWriteIndex.load (std::memory_order_acquire); }
    // The analyser's rings and the output meter are fed only while an editor
    // holds a watch on this.
    tolva::WatchCount meterWatch;
    float getAutoGainDb() const noexcept { return autoGainForEditor.load(); }
    /** How many FIR designs have been handed to the convolution. */
    int getFirDesignCount() const noexcept { return firDesigns.load(); }

private:
    class FirThread;

    Latency prepareProcessing (double sampleRate, int maximumBlockSize) override;
    void beginBlock (int numSamples) override;
    void processAudio (juce::AudioBuffer<float>&, int numSamples) override;
    void endBlock (const juce::AudioBuffer<float>& output, int numSamples) override;
    void stateLoaded() override;

    double gainScale() const noexcept;
    int linearPhaseLatency() const noexcept { return firLength.load() / 2 - 1; }
    void processLinearPhase (juce::AudioBuffer<float>&, int numChannels, int numSamples);
    void ensureRangeProperty();
    void takeNewFir();
    void retireFilters();                   // audio thread
    void collectRetiredFirs();
    void dropPendingFir();
    std::vector<double> designKeyFor (const tonvar::Bands&, double scale) const;
    juce::AudioBuffer<float> designFor (const std::vector<double>& key, const tonvar::Bands&, double scale);

    // The latency the host is told follows the processing switch. A switch made
    // on another thread (a host's automation on its audio thread) only raises
    // this flag; the message thread tells the host once woken, since telling
    // it locks and calls into the host.
    tolva::ChangeFlag latencyChange { getTree(), { "phase" }, [this] { reportLatency(); } };
    // Made last in the constructor and ended first in the destructor: its
    // first look may come on the plug-in's own message thread at once, and
    // reportLatency reads the parameters and the FIR thread made before it.
    std::unique_ptr<tolva::ChangePoll> latencyPoll;
    void reportLatency();                   // message thread

    std::unique_ptr<FirThread> firThread;
    // The FIR thread sleeps until a parameter moves (or a preparation asks for
    // a new design): a move on the message thread wakes it at once, one
    // elsewhere through the message thread.
    tolva::ChangeFlag designChange { getTree(), juce::StringArray(), [this] { wakeDesigner(); } };
    tolva::ChangePoll designPoll { designChange, [this] { wakeDesigner(); } };
    void wakeDesigner();
    tonvar::ZeroLatencyBands bands;

    double sampleRate = 48000.0;
    int largestBlock = 512, processedChannels = 2;
    std::atomic<double> sampleRateForEditor { 48000.0 };
    std::atomic<int> firLength { 4096 };

    tonvar::Convolver convolver;
    // The convolver is prepared only for the linear phase: at a preparation
    // in that mode, or by the FIR thread once the mode is chosen (the audio
    // thread keeps the old path until this is set, and the host is told the
    // new latency then). Cleared only by a preparation.
    std::atomic<bool> convolverReady { false };
    bool prepared = false; // (under designLock)
    // The FIR thread designs each filter and transforms it for the convolver
    // (under designLock, so the layout it reads stays put), then posts it here;
    // the audio thread takes it at the start of a block. Filters the convolver
    // lets go are left in the retire bin for the FIR thread to delete
    // (unretired holds them, on the audio thread, should the bin be full).
    std::atomic<tonvar::Convolver::Filter*> pendingFir { nullptr };
    lockfree::RetiredObjectBin retiredFirs { 8 };
    std::array<tonvar::Convolver::Filter*, 8> unretired {};
    juce::CriticalSection designLock;
    std::vector<double> designKey;
    float inverseFftScale = 1.0f;
    std::atomic<int> firDesigns { 0 };

    bool linearPhase = false;
    int processedThisBlock = 0; // the channels processAudio filtered

    tolva::dsp::BasicParameterSmoother<float> outputGain;
    std::array<double, 32> autoGainSnapshot {};
    // The output level last asked for (NaN: none yet) and its gain.
    float outputTotalDb = std::numeric_limits<float>::quiet_NaN(), outputTarget = 1.0f;
    float autoGainDb = 0.0f;
    std::atomic<float> autoGainForEditor { 0.0f };

    struct BandParams { std::atomic<float>* on, * type, * freq, * gain, * q, * slope; };
    std::array<BandParams, tonvar::numBands> bandParams {};
    std::atomic<float>* outputParam = nullptr, * autogainParam = nullptr, * phaseParam = nullptr, * scaleParam = nullptr;

    std::array<std::atomic<float>, ringSize> preRing {}, postRing {};
    std::atomic<int> ringWriteIndex { 0 };
    std::atomic<float> inputPeak { 0.0f }, outputPeak { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TonvarProcessor)
};
