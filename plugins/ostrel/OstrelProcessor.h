#pragma once

// The limiter plug-in: input gain, look-ahead limiting to the ceiling, a loudness
// and true-peak meter on the output and a 20-s level history for the editor.

#include "plugins/common/KitProcessor.h"
#include "plugins/ostrel/dsp/OstrelLimiter.h"

#include "dsp/ParameterSmoother.h"
#include "dsp/LoudnessMeter.h"

#include <array>
#include <atomic>

class OstrelProcessor : public tolva::KitProcessor
{
public:
    /** The version of the state Ostrel saves (the kit's rules: tolva::KitProcessor), with
        what changed at each:
        1: first: the parameters. */
    static constexpr int stateVersion = 1;

    static constexpr int historySize = 2048;

    struct HistoryPoint
    {
        std::atomic<float> inputDb { -100.0f };
        std::atomic<float> outputDb { -100.0f };
        std::atomic<float> shortTermLufs { -100.0f };
    };

    /** A loudness reading of nothing measured yet (or of silence). */
    static constexpr float noReading = -100.0f;

    OstrelProcessor();

    juce::AudioProcessorEditor* createEditor() override;

    // Published readings: written on the audio thread, read by the editor.
    std::array<std::atomic<float>, 2> inputPeak {};     // linear; the editor exchanges them with 0
    std::array<std::atomic<float>, 2> outputPeak {};
    std::atomic<float> gainReductionDb { 0.0f };
    std::atomic<float> momentaryLufs { noReading };
    std::atomic<float> shortTermLufs { noReading };
    std::atomic<float> integratedLufs { noReading };
    std::atomic<float> loudnessRangeLu { 0.0f };
    std::atomic<float> truePeakDb { -100.0f };
    std::atomic<bool> meterResetRequest { false };
    std::array<HistoryPoint, historySize> history;
    std::atomic<int> historyWritePos { 0 };
    // The meters and the history run from prepareToPlay on, with or without an
    // editor and offline too: a user who played or rendered the song opens the
    // editor afterwards to match the target.

private:
    Latency prepareProcessing (double sampleRate, int maximumBlockSize) override;
    void processAudio (juce::AudioBuffer<float>&, int numSamples) override;
    void writeHistoryPoint();
    void meterUpTo (const float* const* outs, int& measured, int end) noexcept;

    std::atomic<float>* gainValue = nullptr;
    std::atomic<float>* ceilingValue = nullptr;
    std::atomic<float>* modeValue = nullptr;
    std::atomic<float>* releaseValue = nullptr;
    std::atomic<float>* truePeakValue = nullptr;
    std::atomic<float>* targetValue = nullptr;

    double sampleRate = 48000.0;
    OstrelLimiter limiter;
    // The output's loudness and true peak, for the editor: fed, updated and
    // read on the audio thread, which publishes its readings below.
    LoudnessMeter meter;
    float publishedPeak = -1.0f; // the meter's peak truePeakDb was last given
    tolva::dsp::BasicParameterSmoother<float> inputGain;
    // The last gain and ceiling settings (dB) and their linear values.
    float gainDb = 0.0f, gainLinear = 1.0f, ceilingDb = 0.0f, ceilingLinear = 1.0f;

    // One step of processAudio (audio thread).
    static constexpr int blockLength = 64;
    std::array<float, blockLength> gained0 {}, gained1 {}, spare {};
    // What the meter hears on the second channel of a mono output.
    const std::array<float, blockLength> silence {};
    static_assert (blockLength <= OstrelLimiter::blockLength, "a step fits the limiter's rows");

    int samplesPerHistoryPoint = 480;
    int historyCounter = 0;
    float historyInputPeak = 0.0f;
    float historyOutputPeak = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelProcessor)
};
