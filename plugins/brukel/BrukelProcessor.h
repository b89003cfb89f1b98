#pragma once

// The compressor plug-in: main stereo (or mono) bus compressed in place, and an
// optional "Sidechain" input bus for an outside key.

#include "plugins/brukel/dsp/BrukelCompressor.h"
#include "plugins/common/EditorWatch.h"
#include "plugins/common/KitProcessor.h"

class BrukelProcessor : public tolva::KitProcessor
{
public:
    /** The version of the state Brukel saves (the kit's rules: tolva::KitProcessor), with
        what changed at each:
        1: first: the parameters. */
    static constexpr int stateVersion = 1;

    BrukelProcessor();

    static float transferCurve (float inputDb, float thresholdDb, float ratio, float kneeDb, int character)
    {
        return BrukelCompressor::transferCurve (inputDb, thresholdDb, ratio, kneeDb, character);
    }

    /** The main bus matched mono or stereo; the key bus off, mono or stereo. */
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    juce::AudioProcessorEditor* createEditor() override;

    /** Meters, key status and history for the editor (atomics, no locks). */
    BrukelCompressor::Readings& getReadings() noexcept { return compressor.getReadings(); }

    /** The editors that show the meters and the history: only while one
        does (and the host plays in real time) are they worked out. */
    tolva::WatchCount& getReadingsWatch() noexcept { return readingsWatch; }

    /** The settings as the next block will read them. Any thread. */
    BrukelCompressor::Settings currentSettings() const noexcept;

private:
    Latency prepareProcessing (double sampleRate, int maximumBlockSize) override;
    void processAudio (juce::AudioBuffer<float>&, int numSamples) override;

    BrukelCompressor compressor;
    tolva::WatchCount readingsWatch;

    struct Raw
    {
        std::atomic<float>* character;
        std::atomic<float>* threshold;
        std::atomic<float>* ratio;
        std::atomic<float>* attack;
        std::atomic<float>* release;
        std::atomic<float>* knee;
        std::atomic<float>* makeup;
        std::atomic<float>* automakeup;
        std::atomic<float>* mix;
        std::atomic<float>* detect;
        std::atomic<float>* scSource;
        std::atomic<float>* scHpf;
        std::atomic<float>* scListen;
    } raw;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrukelProcessor)
};
