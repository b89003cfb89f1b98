#pragma once

// The compressor's signal path, apart from the plug-in around it: key choice and
// high-pass, peak or RMS detection, the static curve, attack and release, the four
// characters' colour, makeup, mix, and the readings the editor shows.
//
// Kept free of the processor so tests can drive it sample-exactly and so the
// editor's curve display uses the very same static curve.

#include <juce_dsp/juce_dsp.h>

#include "dsp/ParameterSmoother.h"

#include <array>
#include <atomic>

class BrukelCompressor
{
public:
    enum Character
    {
        clean = 0,
        opto = 1,
        fet = 2,
        variMu = 3
    };

    /** Everything the signal path reads from the parameters, taken once per block. */
    struct Settings
    {
        int character = clean;
        float thresholdDb = -18.0f;
        float ratio = 4.0f;
        float kneeDb = 6.0f;
        float attackMs = 10.0f;
        float releaseMs = 150.0f;
        float makeupDb = 0.0f;
        bool autoMakeup = true;
        float mixPercent = 100.0f;
        bool rmsDetection = false;
        bool externalKey = false;
        float keyHighPassHz = 20.0f;
        bool listen = false;
    };

    static constexpr int historySize = 2048;

    struct HistoryPoint
    {
        std::atomic<float> inputDb { 0.0f };
        std::atomic<float> gainDb { 0.0f };
    };

    /** Values published for the editor: written on the audio thread, read on the
        message thread, no locks. */
    struct Readings
    {
        std::atomic<float> inputPeakLeft { 0.0f };
        std::atomic<float> inputPeakRight { 0.0f };
        std::atomic<float> keyLevelDb { -100.0f };
        std::atomic<float> makeupDb { 0.0f };
        std::atomic<bool> waitingForKey { true };
        std::atomic<bool> noKeyInput { false };
        std::atomic<bool> keySilent { false };
        std::array<HistoryPoint, historySize> history;
        std::atomic<int> historyWritePos { 0 };
    };

    BrukelCompressor();

    /** Output level in dB of the static curve for an input level in dB. The
        characters share the soft knee except Opto (knee of at least 8 dB) and
        Vari-mu (a ratio that rises over the knee plus 18 dB). */
    static float transferCurve (float inputDb, float thresholdDb, float ratio, float kneeDb, int character);

    /** Clears the detector and gain state; the mix starts at `mixPercent` without a ramp. */
    void prepare (double sampleRate, float mixPercent);

    /** Compresses main channels in place. `key` holds the sidechain bus's channels
        (nullptr / 0 when the host gives none). A block of zero samples is allowed. */
    void process (float* const* main, int numMainChannels,
                  const float* const* key, int numKeyChannels,
                  int numSamples, const Settings& settings);

    /** Whether the clean character's one-loop pass runs eight lanes a step
        (AVX2) or four: eight where the processor has AVX2, unless asked for
        four. Both give the same output to the bit; the tests run both. Returns
        what now holds. Any thread; taken at the next chunk. */
    static bool useWideLanes (bool wide) noexcept;

    /** Whether the meters (the input's peaks, the key's level) and the gain
        history are worked out: only while an editor shows them, never in an
        offline render (the processor asks its WatchCount). The key's status
        and the makeup shown are kept either way. Shown until told otherwise.
        Audio thread, between blocks. */
    void showReadings (bool show) noexcept;

    Readings& getReadings() noexcept { return readings; }
    const Readings& getReadings() const noexcept { return readings; }


private:
    /** FET on its own output, peak detection, no key filter, not listening:
        the whole block a sample at a time with nothing kept in memory between
        one sample's stages and the next. */
    struct Feedback
    {
        float threshold, ratio, knee, attackCoefficient, releaseCoefficient, makeupTarget;
    };
    void processFeedback (float* in0, float* in1, int numSamples, const Feedback& settings,
                          float& peak0, float& peak1, float& keyPeak) noexcept;

    void updateKeyHighPass (float frequencyHz);
    void writeHistoryPoint();

    double sampleRate = 48000.0;

    juce::dsp::IIR::Coefficients<float>::Ptr keyHighPassCoefficients;
    std::array<juce::dsp::IIR::Filter<float>, 4> keyHighPass; // left stage 1, left stage 2, right stage 1, right stage 2
    float lastKeyHighPassHz = -1.0f;

    float gainDb = 0.0f;

    // A one-pole coefficient and the time and rate it was made for.
    struct Coefficient
    {
        float timeMs = -1.0f;
        double sampleRate = 0.0;
        float value = 0.0f;
    };
    Coefficient attack, release, rms;
    // The linear key level under which the clean curve's gain surely rests,
    // and the threshold and half knee it was made for.
    struct QuietLevel
    {
        float threshold = 1.0f, half = -1.0f, level = 0.0f;
    };
    QuietLevel quiet;
    float optoMemory = 0.0f;
    float feedbackLevel = 0.0f;
    float rmsMeanSquare = 0.0f;
    float makeupDbSmoothed = 0.0f;
    float makeupGainDb = 0.0f, makeupGain = 1.0f; // the makeup's gain, for the dB value it was made from
    float lastMakeupTarget = 0.0f;
    bool makeupSteady = false; // the glide has stopped moving towards lastMakeupTarget
    tolva::dsp::BasicParameterSmoother<float> mixSmoothed;

    bool readingsShown = true;
    int samplesPerHistoryPoint = 480;
    int historyCounter = 0;
    float historyInputPeak = 0.0f;
    float historyMinGainDb = 0.0f;

    bool keyHasPlayed = false;
    bool wasExternal = false;
    int silentBlocks = 0;
    // How many silent blocks make about three seconds, from the last block that had
    // samples: a block of zero samples says nothing about the host's block length.
    int silentBlockLimit = 3 * (48000 / 512);

    Readings readings;
};
