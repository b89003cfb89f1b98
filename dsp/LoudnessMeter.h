#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/KWeighting.h"
#include "dsp/TruePeakMeter.h"

/** Programme loudness after ITU-R BS.1770-4, EBU R128 and EBU Tech 3342:
    K-weighted momentary (400 ms), short-term (3 s), gated integrated loudness,
    loudness range, the ungated integrated loudness of BS.1770-1, true peak by
    oversampling and per-channel peak and RMS levels.

    The work is split between two threads. `process` runs where the audio is
    (the audio thread, or a render thread) and only filters, squares and peaks:
    it hands one energy per 100-ms block to `update` through a single-producer,
    single-consumer ring. `update` runs where the readings are used (the message
    thread, or the render thread after `process`) and does the gating, windowing
    and logarithms, so that an arbitrarily long programme costs a fixed pass over
    two histograms with memory fixed at construction.

    A measurement runs from construction or the last `reset`, across `prepare`
    calls, for as long as `process` is fed. -200 in a reading means nothing was
    measured; a reading at -199 or below is shown as empty. */
class LoudnessMeter
{
public:
    static constexpr int maxChannels = 16;
    static constexpr double empty = -200.0;

    struct ChannelLevels
    {
        double peakDb = empty;
        double rmsDb = empty;
        double maxPeakDb = empty;
    };

    // Readings: written by update and reset, read after update on that thread.
    double momentary = empty;          // LUFS, last 400 ms
    double shortTerm = empty;          // LUFS, last 3 s (fewer blocks while fewer exist)
    double integrated = empty;         // LUFS, gated (-70 absolute, -10 LU relative)
    double loudnessRange = 0.0;        // LU
    double integratedUngated = empty;  // LUFS, every block since the last reset
    double maxMomentary = empty;       // LUFS
    double maxShortTerm = empty;       // LUFS, of full 3-s windows only
    double truePeakMax = empty;        // dBTP
    double samplePeakMax = empty;      // dBFS
    double seconds = 0.0;              // measured duration
    std::array<ChannelLevels, maxChannels> channelLevels {};

    /** Starts measuring at 48 kHz on two channels. Allocates (message thread). */
    LoudnessMeter();

    /** Sets the rate (not above 0: 48000) and channel count (clamped to 1..16),
        designs the filters and clears the audio side's running state. Keeps the
        readings and the measurement so far. Allocates nothing, so an owner on the
        audio thread may call it when the channel count changes; it belongs to the
        thread that calls process. */
    void prepare (double sampleRate, int numChannels);

    /** Measures a block; reads the first min(numChannels, prepared count)
        channels and never writes them. Audio thread: no allocation, no lock. */
    void process (const float* const* channels, int numChannels, int numSamples) noexcept;

    /** Takes every finished block and recomputes the readings (message thread,
        the render thread when measuring offline, or the audio thread of an
        owner that shows its readings from there, as Ostrel does: after
        construction neither update nor reset allocates or locks). */
    void update();

    /** Starts a new measurement. The audio side goes on without a glitch: its
        filters, the block in progress and the RMS smoothing are kept. */
    void reset();

    /** Whether process has finished a 100-ms block that update has not yet
        taken (any thread): an owner that reads the meter on the audio thread
        itself updates only then. */
    bool hasFinishedBlocks() const noexcept
    {
        return queueRead.load (std::memory_order_relaxed) != queueWrite.load (std::memory_order_acquire);
    }

    /** The true peak (linear) since prepare or the last reset, as process
        has measured it so far. The thread that calls process. */
    float getRunningTruePeak() const noexcept { return std::max (runningSamplePeak, runningTruePeak); }

    /** The channel count the last prepare stored (any thread), so an owner can see
        whether the meter suits what it is about to feed. */
    int getPreparedChannels() const noexcept { return preparedChannels.load (std::memory_order_acquire); }

    double getSampleRate() const noexcept { return sampleRate; }
    int getOversampling() const noexcept { return truePeak.getOversampling(); }

private:
    static constexpr int queueSize = 8192;
    static constexpr int histogramBins = 8000;

    /** A histogram of loudness values: 0.01-LU bins from -70 to +10 LUFS, each
        holding the energies that fell in it and their count. */
    struct Histogram
    {
        std::vector<double> energy;
        std::vector<std::int32_t> count;

        Histogram();
        void add (double loudness, double blockEnergy) noexcept;
        void clear() noexcept;
        // Kept as the values come in: summing 8000 bins every 100 ms cost a
        // meter read on the audio thread (Ostrel's) as much as its filters.
        std::int64_t total() const noexcept { return totalCount; }
        double totalEnergy() const noexcept { return energyTotal; }

    private:
        std::int64_t totalCount = 0;
        double energyTotal = 0.0;
    };

    void takeBlock (double z);
    void recomputeGatedReadings();
    void refreshLevels();
    bool pushBlock (double z) noexcept;
    bool popBlock (double& z) noexcept;

    // Configuration, set by prepare.
    double sampleRate = 48000.0;
    int numChannels = 2;
    int blockLength = 4800;
    int blockPosition = 0;

    // Audio-thread state (process and prepare only).
    tolva::dsp::KWeighting kWeighting;
    tolva::dsp::TruePeakMeter truePeak;
    std::array<double, maxChannels> blockEnergy {};
    // Fixed sizes, so that prepare allocates nothing.
    std::array<float, maxChannels> weights {};
    float runningTruePeak = 0.0f, runningSamplePeak = 0.0f;
    std::array<double, maxChannels> smoothedMeanSquare {};

    // Shared between the threads.
    std::vector<double> queue;
    std::atomic<int> queueWrite { 0 }, queueRead { 0 };
    std::atomic<float> publishedTruePeak { 0.0f }, publishedSamplePeak { 0.0f };
    std::atomic<int> preparedChannels { 0 };
    std::atomic<bool> resetRequested { false };
    std::array<std::atomic<float>, maxChannels> publishedPeak {};
    std::array<std::atomic<float>, maxChannels> publishedMeanSquare {};

    // Message-thread state (update and reset only).
    std::vector<double> recentBlocks; // oldest first, at most 30
    Histogram momentaryHistogram, shortTermHistogram;
    std::int64_t blocksTaken = 0;
    double energyTotal = 0.0;
};

/** A delivery target the loudness panel judges a mix against. */
struct LoudnessTarget
{
    std::string name;
    std::string unit;            // "LUFS" or "LKFS"
    double targetLoudness = -23.0;
    double tolerance = 0.5;      // LU
    double truePeakMax = -1.0;   // dBTP
    bool dialogueGated = false;  // judged on the dialogue anchor track's gated loudness
    bool gated = true;           // judged on integrated; else on integratedUngated
    std::string description;

    /** The five targets in the order projects store their index in. */
    static const std::vector<LoudnessTarget>& presets();

    /** A stored preset index made safe: clamped to the list (negative: the first). */
    static const LoudnessTarget& preset (int storedIndex);
};
