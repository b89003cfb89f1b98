#pragma once

// Tonvar: a five-band equaliser that runs either with zero latency through
// state-variable filters, or as one linear-phase FIR filter that a background
// thread designs and a convolution engine applies.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

class TonvarProcessor : public juce::AudioProcessor,
                        public juce::AudioProcessorValueTreeState::Listener
{
public:
    static constexpr int numBands = 5;
    static constexpr int ringSize = 16384;

    enum BandType { lowCut = 0, lowShelf, bell, notch, highShelf, highCut };

    /** One band as read from the parameters. */
    struct BandSettings
    {
        int type = bell;
        double frequency = 1000.0;
        double gain = 0.0; // dB
        double q = 1.0;
        int slopeIndex = 0; // 12, 24, 48 dB/oct
        bool on = true;

        /** True for the shapes whose gain counts (shelves and bell). */
        static bool usesGain (int type) { return type == lowShelf || type == bell || type == highShelf; }
        /** True for the cut shapes, whose slope counts. */
        static bool isCut (int type) { return type == lowCut || type == highCut; }

        /** The Q of each second-order stage (Butterworth poles for the cuts);
            returns the number of stages (1, 2 or 4). */
        int getStageQs (double* qs) const;

        struct SvfStage { double a1 = 1, a2 = 0, a3 = 0, m0 = 1, m1 = 0, m2 = 0; };
        /** Designs the trapezoidal state-variable stages; returns their number. */
        int designSvf (double sampleRate, double gainFactor, SvfStage* stages) const;
    };

    /** A biquad's coefficients, already divided by a0. */
    struct Biquad { double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0; };

    /** The Audio EQ Cookbook's filters (evaluated, never run). */
    static Biquad designBiquad (int type, double sampleRate, double frequency, double gainDb, double q);
    /** |H|^2 of a biquad at angular frequency w (radians per sample). */
    static double powerResponse (const Biquad&, double w);
    /** The biquads of every band that is on, gains times the scale. */
    static std::vector<Biquad> bandBiquads (const std::array<BandSettings, numBands>&, double sampleRate, double gainScale);
    /** The average power gain in dB of the bands over 64 log-spaced points
        between about 42 Hz and 15 kHz. */
    static double computeAutoGain (const std::array<BandSettings, numBands>&, double sampleRate, double gainScale);
    /** The inverse-FFT factor that makes a flat unit spectrum a unit impulse. */
    static float measureInverseFftScale (int fftOrder);
    /** The linear-phase FIR (N - 1 taps, centre at tap N / 2 - 1) with the
        bands' magnitude response, by frequency sampling and a Hann window. */
    static juce::AudioBuffer<float> designFir (const std::array<BandSettings, numBands>&, double sampleRate,
                                               double gainScale, int firLength, float inverseFftScale);
    /** The FIR length for a sample rate: 4096, 8192 above 75 kHz, 16384 above 150 kHz. */
    static int firLengthFor (double sampleRate);

    TonvarProcessor();
    ~TonvarProcessor() override;

    const juce::String getName() const override { return "Tonvar"; }
    bool isBusesLayoutSupported (const BusesLayout&) const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool supportsDoublePrecisionProcessing() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParam; }

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** One band's current settings, read from the parameters' atomic values. */
    BandSettings getBand (int index) const;
    std::array<BandSettings, numBands> getBands() const;

    /** One design step of the linear-phase FIR (the FIR thread calls it every
        25 ms); does nothing when the settings did not change. */
    void updateFir();

    juce::AudioProcessorValueTreeState& getTree() noexcept { return tree; }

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

    struct BandState
    {
        juce::SmoothedValue<double, juce::ValueSmoothingTypes::Multiplicative> frequency, q;
        juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> gain; // effective dB
        int type = bell, slope = 0;
        double mix = 1.0;
        bool onTarget = true;
        int pendingType = -1, pendingSlope = -1;
        int settle = 0;
        std::array<BandSettings::SvfStage, 4> stages {};
        int numStages = 1;
        double state[2][4][2] {};

        BandState();
        void clearStates() { std::fill (&state[0][0][0], &state[0][0][0] + 16, 0.0); }
        void redesign (double sampleRate);
        double run (int channel, double x) noexcept;
    };

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
    void updateBandTargets (bool reset);
    void processZeroLatency (float* const* channels, int numChannels, int numSamples);
    void processLinearPhase (juce::AudioBuffer<float>&, int numChannels, int numSamples);
    void ensureRangeProperty();
    void takeNewFir();
    void collectRetiredFirs();
    void dropPendingFir();

    juce::AudioProcessorValueTreeState tree;
    std::unique_ptr<FirThread> firThread;
    std::array<BandState, numBands> bands;

    double sampleRate = 48000.0;
    int largestBlock = 512, processedChannels = 2;
    std::atomic<double> sampleRateForEditor { 48000.0 };
    std::atomic<int> firLength { 4096 };
    double mixIncrement = 1.0 / (0.02 * 48000.0);
    int settleLength = (int) (0.04 * 48000.0);

    juce::dsp::Convolution convolution { juce::dsp::Convolution::Latency { 0 } };
    // JUCE's convolution takes a new impulse response without any locking, so
    // only the audio thread may hand it one. The FIR thread posts each design
    // here; the audio thread takes it at the start of a block and leaves the
    // emptied buffer object in a retired slot for the FIR thread to delete.
    std::atomic<juce::AudioBuffer<float>*> pendingFir { nullptr };
    std::array<std::atomic<juce::AudioBuffer<float>*>, 4> retiredFirs {};
    juce::CriticalSection designLock;
    std::vector<double> designKey;
    float inverseFftScale = 1.0f;
    std::atomic<int> firDesigns { 0 };

    std::vector<std::vector<float>> dryDelay;
    int dryWriteIndex = 0;
    bool linearPhase = false;

    juce::SmoothedValue<float> outputGain, bypassAmount;
    std::array<double, 40> autoGainSnapshot {};
    float autoGainDb = 0.0f;
    std::atomic<float> autoGainForEditor { 0.0f };
    juce::AudioBuffer<float> dryBuffer;

    struct BandParams { std::atomic<float>* on, * type, * freq, * gain, * q, * slope; };
    std::array<BandParams, numBands> bandParams {};
    std::atomic<float>* outputParam = nullptr, * autogainParam = nullptr, * bypassValue = nullptr,
                      * phaseParam = nullptr, * scaleParam = nullptr;
    juce::AudioProcessorParameter* bypassParam = nullptr;

    std::array<std::atomic<float>, ringSize> preRing {}, postRing {};
    std::atomic<int> ringWriteIndex { 0 };
    std::atomic<float> inputPeak { 0.0f }, outputPeak { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TonvarProcessor)
};
