#pragma once

// The algorithmic reverb: input filters and lines with a pre-delay, image-source
// early reflections of the shoebox room (62 taps per input, three order buses
// with their surfaces' tilt, decorrelated per output), and a 16-line modulated
// feedback delay network whose band gains follow the decay times. Up to five
// inputs and outputs, numbered 0 L, 1 R, 2 C, 3 Ls, 4 Rs.
//
// prepare() sizes every line (message thread, audio stopped); process() and
// setSettings() run on the audio thread and never allocate.

#include "dsp/Biquad.h"
#include "plugins/halvex/dsp/RoomModel.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace halvex
{
namespace kernels
{
struct CubicRun;
}

/** A power-of-two ring buffer; delay 0 is the sample written last. With a
    guard, the ring's first `guard` samples are kept again after its end (by
    every write), so that a run of up to `guard` samples starting
    anywhere in it reads straight on. */
struct DelayLine
{
    std::vector<float> storage;
    int mask = 0, writeIndex = 0, guard = 0;
    int offset = 0; // where the ring starts in storage

    /** With placeAt (a multiple of 16 below 4096), the ring starts that many
        bytes into a 4 KB page: rings that are written side by side, a chunk
        at a time at the same index, go to different sets of the cache. */
    void resize (int minimumLength, int guardLength = 0, int placeAt = -1);
    void clear() noexcept;
    float* data() noexcept { return storage.data() + offset; }
    const float* data() const noexcept { return storage.data() + offset; }
    void write (float x) noexcept
    {
        float* ring = data();
        ring[writeIndex] = x;
        if (writeIndex < guard)
            ring[writeIndex + mask + 1] = x;
        writeIndex = (writeIndex + 1) & mask;
    }
    float at (int delay) const noexcept { return data()[(writeIndex - 1 - delay) & mask]; }
    float linear (double delay) const noexcept
    {
        const int i = (int) std::floor (delay);
        const float f = (float) (delay - i);
        return at (i) + (at (i + 1) - at (i)) * f;
    }
    /** Catmull-Rom between the neighbours; needs delay >= 1. */
    float cubic (double delay) const noexcept
    {
        const int i = (int) std::floor (delay);
        const float t = (float) (delay - i);
        const float y0 = at (i - 1), y1 = at (i), y2 = at (i + 1), y3 = at (i + 2);
        return y1 + 0.5f * t * (y2 - y0 + t * (2.0f * y0 - 5.0f * y1 + 4.0f * y2 - y3 + t * (3.0f * (y1 - y2) + y3 - y0)));
    }
    int size() const noexcept { return mask + 1; }
};

/** The trapezoidal state-variable filter, 12 dB per octave. */
struct InputFilter
{
    float a1 = 0, a2 = 0, a3 = 0, k = 1.41421356f, ic1 = 0, ic2 = 0;
    bool highPass = false;
    void setCutoff (double cutoff, double sampleRate) noexcept;
    float process (float x) noexcept
    {
        const float h3 = x - ic2;
        const float h1 = a1 * ic1 + a2 * h3;
        const float h2 = ic2 + a2 * ic1 + a3 * h3;
        ic1 = 2.0f * h1 - ic1;
        ic2 = 2.0f * h2 - ic2;
        return highPass ? x - k * h1 - h2 : h2;
    }
};

/** An output EQ section: in doubles (in floats a low shelf's rounding comes
    within 80-95 dB of the reverb), and gliding along a chunk to a new design
    (one that jumps with each block steps the sound while its band is
    automated). */
using EqSection = tolva::dsp::GlidingBiquad;

struct EarlyTap
{
    double currentDelay = 0, targetDelay = 0, newDelay = 0;
    std::array<float, 5> currentGains {}, targetGains {}, newGains {};
    int order = 1;
    bool active = false;
    // The glide rate at which the last glide moved nothing (0: it moved, or
    // the tap was set anew): a glide at that rate or slower moves nothing
    // either, so it is skipped (idle) until the tap is set anew.
    double settledAt = 0.0;
    bool idle = false;
};

class ReverbCore
{
public:
    static constexpr int maxChannels = 5;
    static constexpr int tapsPerInput = 62;
    static constexpr int chunkSize = 32;
    // The network's longest pass: two chunks of the grid, where rendering
    // them in one pass gives what two passes would (see canPairChunks).
    static constexpr int spanSize = 2 * chunkSize;
    static constexpr int diffuserStretch = 32; // the input diffusers' stretch at a time (no longer than their shortest)
    static constexpr int lineCount = 16;

    ReverbCore();

    /** Message thread, audio stopped: sizes the lines and resets. */
    void prepare (double sampleRate, int inputCount, bool surround);

    /** Audio thread: takes the record when it differs from the current one. */
    void setSettings (const ReverbSettings&) noexcept;

    /** Audio thread: n wet samples on each used output from the used inputs. */
    void process (const float* const* inputs, float* const* outputs, int n) noexcept;

    void reset() noexcept;
    void clear() noexcept;

    /** For the tests: false renders every sample on its own, which the chunk
        paths (on by default) must match to within rounding. */
    void setChunkPaths (bool on) noexcept { chunkPaths = on; }
    /** For the tests: the chunk paths' vectors eight floats wide (where the
        processor has AVX2, the default) or four (as elsewhere). */
    void setWideVectors (bool on) noexcept { wideVectors = on; }

    /** For the tests: the passes of the network that rendered two chunks
        of the grid at once. */
    int getPairedPasses() const noexcept { return pairedPasses; }

    bool isSilent() const noexcept { return silent; }
    int getOutputCount() const noexcept { return outputCount; }
    const ReverbSettings& getSettings() const noexcept { return settings; }

    /** For the tests and views: the taps of input j (after the first chunk). */
    const EarlyTap& getTap (int input, int index) const noexcept { return taps[(std::size_t) input][(std::size_t) index]; }
    /** The per-line band gains and lengths the network aims at. */
    double getLineTargetLength (int line) const noexcept { return lineTarget[(std::size_t) line]; }
    int getLoopAllPassLength (int line) const noexcept { return loopLength[(std::size_t) line]; }
    std::array<double, 3> getLineTargetGains (int line) const noexcept { return lineGainTarget[(std::size_t) line]; }

private:
    void updateControls (int c) noexcept;
    /** updateControls' glides and rebuilds, all but the modulators, in
        these steps (audio thread, each once a chunk of c samples, A the
        controls' glide rate for it). */
    void glideControls (int c) noexcept;
    /** The EQ's gains, its sections designed anew while they move. */
    void glideEq (int c) noexcept;
    /** The pre-delay and the early taps (glide or cross-fade); true when
        they were at rest and skipped. */
    bool glideTaps (double A, int c) noexcept;
    void endTapCrossfade() noexcept;
    /** Whether a tap's delay or the pre-delay moves (so the set cross-fades). */
    bool tapsGoFar() noexcept;
    void startTapCrossfade() noexcept;
    void glideEachTap (double A, int c) noexcept;
    /** Each tap that changed: whether it is heard (active). */
    void noteActiveTaps() noexcept;
    void glideOrderTilts (double A) noexcept;
    /** The late input's onset: its cross-fade ended or started. */
    void moveOnset() noexcept;
    struct LinesGlide
    {
        bool atRest, lengthsMoved;
    };
    /** The lines' lengths and band gains. */
    LinesGlide glideLines (double A, int c) noexcept;
    /** The output taps after their lines; true when they stood still. */
    bool glideOutputTaps (int c, bool lengthsMoved) noexcept;
    /** The levels the chunk ramps from, the reverb gain and the early blend. */
    void glideOutputLevels (double A) noexcept;
    /** The diffusers' lengths and the all-passes' gains. */
    void glideDiffusers (double A) noexcept;
    /** The early and late levels and the channel gains. */
    void glideLevelTargets (double A) noexcept;
    void glideFreeze (int c) noexcept;
    /** updateControls' modulators: their line over the chunk. */
    void moveModulators (int c) noexcept;
    // The controls' glides as one record: a pass that leaves it as it found
    // it (and moves nothing else) is at rest.
    struct Glides
    {
        std::array<double, 3> eq;
        std::array<float, 3> lowRatio, highRatio;
        double reverbGain, earlyBlend, earlyLevel, lateLevel, earlyLevelFrom, lateLevelFrom, diffuserGain, diffuserGainFrom,
            loopGain, loopGainFrom, freezeGain, predelay;
        std::array<float, maxChannels> channelGains, outputLevelFrom;
    };
    Glides glides() const noexcept;
    // The chunk length at which the last pass of the controls found them at
    // rest (-1: it did not): the passes that follow at that length are
    // skipped until the settings change or the controls jump.
    int controlsRestFor = -1;
    bool eqMoved = true;
    void buildEarlyReflections() noexcept;
    void buildLateReverb() noexcept;
    void filterInputs (const float* const* inputs, int start, int c) noexcept;
    void renderEarly (int c) noexcept;
    void renderRestingTaps() noexcept;
    void renderRestingTapsWide() noexcept;
    template <typename V> void sumRestingTaps() noexcept;
    /** The late input of c samples into diffused, from sample `at` on. */
    void renderLateInput (int c, int at = 0) noexcept;
    bool networkFitsChunk (int c) const noexcept;
    /** What a chunk of the grid heard of the inputs (the silence counters);
        true when any input sounded. */
    bool noteHeard (const float* const* inputs, int start, int c) noexcept;
    /** Whether the next two chunks of the grid may go through the network in
        one pass: remaining samples from a chunk's start on. */
    bool canPairChunks (int remaining) const noexcept;
    /** Whether a pair's inputs' filters and late input may go in one piece
        of both chunks, as that renders what a piece of each would (asked
        before either chunk's inputs are filtered; the second's start at
        secondStart). */
    bool lateInputSpansPair (const float* const* inputs, int secondStart) const noexcept;
    /** Two chunks of the grid from start on, their network in one pass. */
    void renderChunkPair (const float* const* inputs, float* const* outputs, int start) noexcept;
    /** The network over c samples (a chunk, or two of a pair); largest[0]
        (and [1]) rise to the peak of each chunk of the grid in it. */
    void renderNetworkChunk (int c, bool earlyOn, float* const* outputs, int start, float* largest) noexcept;
    // renderNetworkChunk's steps, in order, on the chunk's own scratch
    // (audio thread).
    struct NetworkChunk;
    struct LineReadEnds;
    /** The modulators' line over one chunk of the grid. */
    struct ModulatorStretch
    {
        const std::array<float, 8>& start;
        const std::array<float, 8>& step;
    };
    /** Where each line's read of a chunk of c samples starts and ends, the
        chunk `ahead` samples past the ring's write index. */
    void findLineReadEnds (int c, int ahead, ModulatorStretch, LineReadEnds* ends) const noexcept;
    /** A chunk's modulated reads straight from the rings gathered as runs
        (into columns from `ahead` on), the others read at once. */
    void gatherLineRuns (int c, int ahead, ModulatorStretch, NetworkChunk&, kernels::CubicRun* runs, int& runCount) const noexcept;
    /** The lines' modulated reads (by line) and the loop all-passes' reads. */
    void readLines (int c, NetworkChunk&) const noexcept;
    /** The lines' band filters, sample by sample (by sample). */
    void filterBands (int c, NetworkChunk&) noexcept;
    /** The loop all-passes, the butterflies and the inputs (by line). */
    void mixNetwork (int c, NetworkChunk&) noexcept;
    void mixNetworkRamped (int c, NetworkChunk&, float loopGainFrom, float loopGainStep) const noexcept;
    /** The chunk written into the lines and all-passes; the output taps read. */
    void writeLinesAndReadTaps (int c, NetworkChunk&) noexcept;
    /** The early buses through their orders' tilts. */
    void tiltEarly (int c, NetworkChunk&) noexcept;
    void decorrelateEarly (int c, bool earlyOn, NetworkChunk&) noexcept;
    void sumLateOutputs (int c, NetworkChunk&) const noexcept;
    /** The levels, the EQ, the outputs written and their peak. */
    void finishOutputs (int c, const NetworkChunk&, float* const* outputs, int start, float* largest) noexcept;
    void renderNetworkSamples (int c, bool earlyOn, float* const* outputs, int start, float& largest) noexcept;

    double sampleRate = 48000.0;
    int inputCount = 2, outputCount = 2;
    bool surround = false, jump = true, settingsChanged = true, silent = false, chunkPaths = true, wideVectors = true;
    int silentRun = 0;
    // The silence is judged a whole chunk of the modulators' grid at a time:
    // whether each input was heard in the chunk under way, the grid's samples
    // since each last was, and the loudest output of the chunk so far.
    std::array<bool, maxChannels> heardInGridChunk {};
    std::array<int, maxChannels> gridSilence {};
    float gridChunkLargest = 0.0f;
    void judgeGridChunk() noexcept;
    /** Silent output for n samples from start while the reverb rests. */
    void restInSilence (float* const* outputs, int start, int n) noexcept;
    ReverbSettings settings;
    RoomAcoustics room;

    std::array<DelayLine, maxChannels> inputLines;
    std::array<InputFilter, maxChannels> lowCut, highCut;
    // One or two inputs' cuts as filterInputs steps them two samples at a
    // time, four lanes each (the low cuts', then the high cuts'): worked out
    // from the filters' coefficients again whenever the cuts are set.
    float pairedCuts[14][4] {};
    bool pairedCutsValid = false;
    std::array<int, maxChannels> silenceCounter {};

    // Early reflections.
    std::array<std::array<EarlyTap, tapsPerInput>, maxChannels> taps;
    bool crossfading = false, tapsMayBeFar = true;
    bool tapsMoved = true; // this chunk's controls moved or set anew a tap (or cross-fade)
    double restingRate = 0; // the glide rate of the last chunk
    // The early taps at rest as the chunk path sums them: per order and input,
    // each active tap's whole delay (the pre-delay's with it) and its gain per
    // output (a last row of zeros for an odd output count). Valid while no tap
    // moves, for the pre-delay and the inputs rendered it was made with.
    struct RestingTaps
    {
        int count[3][maxChannels] {};
        int delay[3][maxChannels][tapsPerInput] {};
        float gains[3][maxChannels][maxChannels + 1][tapsPerInput] {};
    };
    RestingTaps resting;
    bool restingValid = false;
    double restingPredelay = 0;
    int restingInputs = 0; // the inputs it renders, one bit each
    double crossfadePosition = 1.0, crossfadeStep = 0.0;
    float buses[3][maxChannels][chunkSize] {};
    bool busesZero = false; // (while the early reflections are off, cleared once)
    float tapScratch[maxChannels * tapsPerInput][chunkSize] {}; // taps read between samples (audio thread)
    std::array<double, 3> lowRatioTarget {}, highRatioTarget {};
    std::array<float, 3> lowRatio {}, highRatio {};
    float tiltLo = 0, tiltHi = 0;
    // Per output: the surfaces' low tilt's two poles, then the high tilt's. The
    // tilts are linear and share their corners, so one pair of each filters
    // the three orders' buses, each weighted by its own ratios, at once.
    float tiltState[maxChannels][4] {};
    std::array<std::array<DelayLine, 2>, maxChannels> decorrelators;
    std::array<std::array<double, 2>, maxChannels> decorrelatorLength {};
    double earlyBlend = 0, earlyBlendTarget = 0;
    int earlyRing = 0;
    double earlyScale = 0;
    int earlySpan = 0;

    // Late network.
    std::array<DelayLine, lineCount> lines, loopAllPasses;
    // Each line's length at the chunk's last sample, and its glide's step per
    // sample over the chunk (sample k of c reads at lengthAt).
    std::array<double, lineCount> lineLength {}, lineStep {}, lineTarget {};
    double lengthAt (int line, int k, int c) const noexcept
    {
        return lineLength[(std::size_t) line] - (c - 1 - k) * lineStep[(std::size_t) line];
    }
    std::array<int, lineCount> loopLength {};
    // The rates (controls, band gains) at which the lines' last glide moved
    // nothing (-1: it moved, or the targets were set anew), and the chunk
    // length at which the output taps' last pass did the same.
    std::array<double, 2> linesRestRate { -1.0, -1.0 };
    int outputTapsRestLength = -1;
    // For networkFitsChunk: the longest chunk the loop all-passes and
    // decorrelators allow, the lines' shortest length over the chunk (and
    // the chunk length it is for), the modulators' widest swing.
    int fitsUpTo = 0, shortestLineFor = -1;
    double shortestLine = 0.0;
    float widestModulation = 0.0f;
    // The output taps (0-7 on the even lines, 8-15 on the odd): where each
    // stands at the chunk's last sample and its first; sample k of c reads
    // at outputTapAt (after the chunk's writes, so c - 1 - k further back).
    std::array<double, 16> outputTap {}, outputTapFrom {};
    bool outputTapsSettled = false;
    static int outputTapLine (int q) noexcept { return q < 8 ? 2 * q : 2 * (q - 8) + 1; }
    double outputTapAt (int q, int k, int c) const noexcept
    {
        return outputTapFrom[(size_t) q] + (outputTap[(size_t) q] - outputTapFrom[(size_t) q]) * (k + 1) / c;
    }
    std::array<std::array<double, 3>, lineCount> lineGainTarget {};
    std::array<std::array<float, 3>, lineCount> lineGain {};
    std::array<std::array<float, 3>, lineCount> lineGainFrom {}; // the band gains at the chunk's start (they ramp along it)
    // The band filters' four states, each a row of all the lines.
    std::array<std::array<float, lineCount>, 4> bandState {};
    // The band filters' gain rows as the network derives them, kept while
    // the lines' gains rest (valid while bandGainsKept).
    float keptBandGains[3][lineCount] {};
    bool bandGainsKept = false;
    double loopGain = 0.5, loopGainFrom = 0.5, loopGainTarget = 0.5; // (the gains at the chunk's end, start, and aimed at)
    float crossLow = 0.1f, crossHigh = 0.5f;
    std::array<std::array<DelayLine, 4>, maxChannels> diffusers;
    std::array<std::array<double, 4>, maxChannels> diffuserLength {}, diffuserTarget {};
    std::array<std::array<double, 4>, maxChannels> diffuserFrom {}; // the lengths at the chunk's start
    bool diffusersMove = false, diffusersSettled = false; // (settled: at their targets since the settings last changed)
    double diffuserGain = 0.6, diffuserGainFrom = 0.6, diffuserGainTarget = 0.6;
    float diffused[maxChannels][spanSize] {};
    double onset = 0, onsetTarget = 0, freezeGain = 1.0;
    float inputGain = 0.35f;
    double reverbGain = 1, reverbGainTarget = 1;
    // Each modulator's phase and what a grid chunk turns it by, as cosines
    // and sines, each a row of all eight (so that the turns run side by side).
    struct ModulatorPhases
    {
        std::array<double, 8> cos {}, sin {};
    };
    ModulatorPhases modPlace, modTurn;
    // The depth the modulation setting asks for at this rate (worked out when
    // the settings or the rate change, not at each grid chunk).
    double depthAim = 0;
    void aimDepth() noexcept;
    std::array<double, 3> glideRate {}; // a whole chunk's glide steps (controls, band gains, freeze)
    double depth = 0;
    // The modulators' line over the grid chunk under way (its start and step a
    // sample), how far into that chunk the audio stands, and the stretch of the
    // line the chunk being rendered reads.
    std::array<double, 8> modLineStart {}, modLineStep {};
    int modulatorPhase = 0;
    /** At a grid chunk's start: the depth's glide and each modulator's line over the chunk. */
    void startModulatorChunk() noexcept;
    /** Moves the grid on by n samples of silence, as rendering them would. */
    void skipModulators (int n) noexcept;
    std::array<float, 8> modStart {}, modStep {};
    // A pair's first chunk's modulators (modStart and modStep hold the second's).
    std::array<float, 8> pairModStart {}, pairModStep {};
    int pairedPasses = 0; // (counted for the tests)

    double predelay = 0, predelayTarget = 0;
    double predelayNew = 0; // the pre-delay the taps' cross-fade goes to
    // The late input's onset cross-fading to onsetNew (its position 0 .. 1 at the chunk's start).
    double onsetNew = 0, onsetFadePosition = 1.0;
    bool onsetFading = false;
    double earlyLevel = 0, lateLevel = 0;
    double earlyLevelFrom = 0, lateLevelFrom = 0;       // the levels at the start of the chunk
    std::array<float, maxChannels> outputLevelFrom {};  // each output's gain at the start of the chunk
    std::array<float, maxChannels> channelGains {};
    std::array<std::array<EqSection, 3>, maxChannels> eq;
    double eqGains[3] {}; // the low, mid and high gains in dB as they glide
    void designEq() noexcept;
    bool eqAtRest = false; // every used section off and empty since it was last designed
    void noteEqRest() noexcept;
};
} // namespace halvex
