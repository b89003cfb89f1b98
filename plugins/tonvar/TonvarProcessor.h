#pragma once

// Tonvar: a five-band equaliser that runs either with zero latency through
// state-variable filters, or as one linear-phase FIR filter that a background
// thread designs and a convolution engine applies.

#include "plugins/common/KitProcessor.h"
#include "plugins/tonvar/dsp/TonvarFilters.h"
#include "engine/util/RetiredObjectBin.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

class TonvarProcessor : public tolva::KitProcessor,
                        private juce::AudioProcessorValueTreeState::Listener,
                        private juce::Timer
{
public:
    static constexpr int ringSize = 16384;

    TonvarProcessor();
    ~TonvarProcessor() override;

    juce::AudioProcessorEditor* createEditor() override;

    /** One band's current settings, read from the parameters' atomic values. Any thread. */
    tonvar::BandSettings getBand (int index) const;
    tonvar::Bands getBands() const;

    /** One design step of the linear-phase FIR (the FIR thread calls it every
        25 ms); does nothing when the settings did not change. */
    void updateFir();

    // What the editor reads (message thread).
    double getCurrentSampleRate() const noexcept { return sampleRateForEditor.load(); }
    int getFirLength() const noexcept { return firLength.load(); }
    float takeInputPeak() noexcept { return inputPeak.exchange (0.0f); }
    float takeOutputPeak() noexcept { return outputPeak.exchange (0.0f); }
    const std::array<std::atomic<float>, ringSize>& getPreRing() const noexcept { return preRing; }
    const std::array<std::atomic<float>, ringSize>& getPostRing() const noexcept { return postRing; }
    int getRingWriteIndex() const noexcept { return ringWriteIndex.load (std::memory_order_acquire); }
    float getAutoGainDb() const noexcept { return autoGainForEditor.load(); }
    /** How many FIR designs have been loaded into the convolution engine. */
    int getFirDesignCount() const noexcept { return firDesigns.load(); }

private:
    class FirThread;

    Latency prepareProcessing (double sampleRate, int maximumBlockSize) override;
    void beginBlock (int numSamples) override;
    void processAudio (juce::AudioBuffer<float>&, int numSamples) override;
    void endBlock (const juce::AudioBuffer<float>& output, int numSamples) override;
    void stateLoaded() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    double gainScale() const noexcept;
    int linearPhaseLatency() const noexcept { return firLength.load() / 2 - 1; }
    void processLinearPhase (juce::AudioBuffer<float>&, int numChannels, int numSamples);
    void ensureRangeProperty();
    void takeNewFir();
    void retireFirShell (juce::AudioBuffer<float>*);   // audio thread
    void collectRetiredFirs();
    void dropPendingFir();

    // The latency the host is told follows the processing switch. A switch made
    // on another thread (a host's automation on its audio thread) only sets this
    // flag; the message thread's timer tells the host, since telling it locks
    // and calls into the host.
    std::atomic<bool> latencyToReport { false };
    void reportLatency();                   // message thread
    void timerCallback() override;

    std::unique_ptr<FirThread> firThread;
    tonvar::ZeroLatencyBands bands;

    double sampleRate = 48000.0;
    int largestBlock = 512, processedChannels = 2;
    std::atomic<double> sampleRateForEditor { 48000.0 };
    std::atomic<int> firLength { 4096 };

    juce::dsp::Convolution convolution { juce::dsp::Convolution::Latency { 0 } };
    // JUCE's convolution takes a new impulse response without any locking, so
    // only the audio thread may hand it one. The FIR thread posts each design
    // here; the audio thread takes it at the start of a block and leaves the
    // emptied buffer object in the retire bin for the FIR thread to delete
    // (firShellToRetire holds one, on the audio thread, should the bin be full).
    std::atomic<juce::AudioBuffer<float>*> pendingFir { nullptr };
    engine::RetiredObjectBin retiredFirs { 8 };
    juce::AudioBuffer<float>* firShellToRetire = nullptr;
    juce::CriticalSection designLock;
    std::vector<double> designKey;
    float inverseFftScale = 1.0f;
    std::atomic<int> firDesigns { 0 };

    bool linearPhase = false;
    int processedThisBlock = 0; // the channels processAudio filtered

    juce::SmoothedValue<float> outputGain;
    std::array<double, 40> autoGainSnapshot {};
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
