#pragma once

// The vocal pitch corrector's signal path, apart from the plug-in around it.
//
// A YIN-style detector runs once per hop on a low-passed, decimated mono copy
// of the voice; the correction law turns each detected pitch into a pitch ratio
// (towards the nearest allowed note, at the retune speed, with the singer's
// vibrato kept, scaled or added to) and a formant ratio; a pitch-synchronous
// overlap-add shifter places analysis marks on the waveform's peaks one period
// apart and adds Hann-windowed grains around them at synthesis marks spaced by
// the period over the ratio. The output is read `latency` samples behind the
// input, so a voice that needs no correction comes out as it went in.
//
// Every ring is sized by prepare (message thread) and indexed by masks: process
// allocates nothing, takes no lock and calls nothing that might.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "dsp/Biquad.h"

/** One detection, read by the grain shifter. */
struct PitchFrame
{
    std::int64_t time = 0; // sample position at the centre of the analysed span
    double period = 0.0;   // full-rate samples; 0 when unvoiced
    float pitchRatio = 1.0f;
    float formantRatio = 1.0f;
    bool voiced = false;
};

/** One record of the pitch history the editor draws. The fields are relaxed
    atomics: a record the audio thread reuses while the editor copies it is read
    with each field either old or new, never torn. */
struct PitchHistoryEntry
{
    std::atomic<float> sung { -1.0f };  // MIDI note with fraction, -1 when unvoiced
    std::atomic<float> tuned { -1.0f }; // -1 when unvoiced
    std::atomic<std::int32_t> target { -1 };
    std::atomic<float> confidence { 0.0f };
};

/** A plain copy of a history record. */
struct PitchRecord
{
    float sung = -1.0f, tuned = -1.0f;
    int target = -1;
    float confidence = 0.0f;
};

struct AnalysisMark
{
    std::int64_t position = 0;
    double period = 0.0;
    bool voiced = false;
};

class PitchCorrector
{
public:
    static constexpr int historySize = 4096;
    static constexpr int frameRingSize = 512;
    static constexpr int markRingSize = 1024;

    /** What the processor hands over before each block (audio thread). */
    struct Settings
    {
        std::uint32_t noteMask = 0xfff;
        double retuneMs = 25.0;
        double humanize = 0.0;     // 0..1
        double vibrato = 1.0;      // 0..2, the share of the singer's own vibrato kept
        double addDepthCents = 0.0;
        double addRateHz = 5.5;
        double formantSemitones = 0.0;
        bool keepFormants = true;
        double referenceHz = 440.0;
        double amount = 1.0;
    };

    PitchCorrector();

    /** Sizes every ring and resets. A rate not above 1000 Hz counts as 48000.
        Message thread (never while process runs). */
    void prepare (double sampleRate, int channelCount);

    /** Clears the counters, rings, filter states and tracking state; the
        history records keep their values. Message thread. */
    void reset() noexcept;

    /** Audio thread. */
    void setSettings (const Settings& s) noexcept { settings = s; }
    const Settings& getSettings() const noexcept { return settings; }

    /** Consumes and overwrites the channels in place (at most two), one sample at
        a time. Audio thread. */
    void process (float* const* channels, int channelCount, int numSamples) noexcept;

    /** The input of engine channel 0 or 1 that entered at `position` (0 before
        the first sample). Audio thread. */
    float storedInput (int channel, std::int64_t position) const noexcept
    {
        if (position < 0 || input[0].empty())
            return 0.0f;
        return input[(size_t) std::clamp (channel, 0, 1)][(size_t) (position & mask)];
    }

    // Sizes and counters. The ones the editor reads are atomics (any thread).
    int getLatency() const noexcept { return latency.load (std::memory_order_relaxed); }
    int getHop() const noexcept { return hop.load (std::memory_order_relaxed); }
    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    int getChannelCount() const noexcept { return channels; }
    int getDecimation() const noexcept { return dec; }
    int getMaxLag() const noexcept { return maxLag; }
    int getMinLag() const noexcept { return minLag; }
    int getWindow() const noexcept { return window; }
    int getMaxPeriod() const noexcept { return maxPeriod; }
    int getRingSize() const noexcept { return ringSize; }
    std::int64_t getSamplesWritten() const noexcept { return written; }
    std::int64_t getFramesWritten() const noexcept { return framesWritten; }

    /** Frame `index` counted from the first after reset (the last 512 are kept).
        Audio thread, or a test between blocks. */
    const PitchFrame& getFrame (std::int64_t index) const noexcept;
    const AnalysisMark& getMark (std::int64_t index) const noexcept;

    /** The number of history records written since prepare (acquire: every
        record below it is complete). Any thread. */
    std::uint32_t getHistoryCounter() const noexcept { return historyCounter.load (std::memory_order_acquire); }

    /** Record `index` AND 4095. Any thread, without a lock. */
    PitchRecord readHistory (std::uint32_t index) const noexcept;

    /** The detector's difference function: out[tau] = the sum over k < count of
        (x[k] - x[k + tau])^2 for tau = 1..maxLag (x holds count + maxLag
        values), term k added into running sum k mod 8 (those after the last
        whole eight into sum 0) and the eight added pairwise. Any thread. */
    static void differenceFunction (const double* x, int count, int maxLag, double* out) noexcept;

    /** The lag refinement's sum: (a[n] - b[n])^2 over n < count, term n into
        running sum n mod 8 and the eight added pairwise. Any thread. */
    static double squaredDifferences (const double* a, const double* b, int count) noexcept;

    /** The correction law on its own, for one detected frame: what a detection at
        `time` with `period` (0 = unvoiced) and `confidence` gives. Audio thread
        (process calls it once per hop). */
    void updateCorrection (std::int64_t time, double period, double confidence) noexcept;

private:
    void detectPitch() noexcept;
    void placeAnalysisMarks() noexcept;
    void scheduleGrains() noexcept;
    void addGrain (double synthesisCentre, double analysisCentre, double radius, double rate) noexcept;
    const PitchFrame& frameNearest (double t) const noexcept;

    Settings settings;

    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<int> hop { 128 }, latency { 1536 };
    double sr = 48000.0;
    int hopSize = 128, dec = 4, maxLag = 160, minLag = 11, window = 192, maxPeriod = 640;
    double unvoicedSpacing = 288.0;
    int latencySamples = 1536;
    int ringSize = 8192, mask = 8191, decRingSize = 4096, decMask = 4095, channels = 2;

    std::int64_t written = 0, decWritten = 0, framesWritten = 0, marksWritten = 0;
    std::int64_t marksDoneAtFrame = -1; // frames written when mark placement last ran out of frames

    std::array<std::vector<float>, 2> input, accum;
    std::vector<float> windowSum, mono, lowPassed, decimated;
    std::vector<double> frame, diff, norm, evenPhase, oddPhase;
    tolva::dsp::Biquad lp1, lp2;

    bool detectorVoiced = false;
    bool previousVoiced = false;
    double p1 = -1.0, p2 = -1.0; // the last two detected pitches, as detected
    double s1 = 0.0, centre = 0.0;
    int direction = 1;
    double runTime = 0.0;
    int held = -1;
    std::int64_t framesOnNote = 0;
    double smoothed = 0.0;
    double vibratoPhase = 0.0;

    std::vector<PitchFrame> frames;
    PitchFrame defaultFrame;
    std::vector<AnalysisMark> marks;

    std::int64_t markIndex = 0;
    double synthesisTime = 0.0;
    bool started = false;
    bool lastGrainVoiced = false;

    std::array<PitchHistoryEntry, historySize> history;
    std::atomic<std::uint32_t> historyCounter { 0 };
};
