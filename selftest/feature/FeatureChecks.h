#pragma once

// How a feature test reports a check, and the measures that turn a rendered
// take into the numbers its checks compare. Plain functions without state,
// called on the message thread by the test that owns the data.
//
// Times are seconds; a time t is the sample index trunc(t x rate). A window
// [t0, t1) covers index(t0) up to min(index(t1), length) unless a measure says
// otherwise. Sums of squares and correlations are taken in double precision.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace FeatureTests
{
/** One channel of a take. */
using Samples = std::vector<float>;

/** Prints the label, " (detail)" when there is a detail, ": " and "ok" or
    "WRONG", flushed; the pass flag becomes pass AND ok. Returns ok. */
bool check (bool& pass, const juce::String& label, bool ok, const juce::String& detail = {});

/** A check of a time the feature must keep (a drawing, a rebuild). Judged as
    `check` is, except where TOLVA_SELFTEST_TIMES_NOT_JUDGED is set (the test
    runner sets it: a shared machine's load, not the feature, decides a time
    there, and speed is measured by the benchmarks): a time over its limit
    then passes with "not judged here" added to the detail. */
bool checkTime (bool& pass, const juce::String& label, bool inTime, const juce::String& detail);

double sumOfSquares (double sampleRate, const Samples&, double t0, double t1);
/** Mean square of a stereo window as dB (10 log10), floored at 1e-20 (-200 dB). */
double levelDb (double sampleRate, const Samples& left, const Samples& right, double t0, double t1);
/** RMS of a window in dB, -200 for silence or an empty window. */
float rmsDb (double sampleRate, const Samples&, double t0, double t1);
/** The same on channel 0 of a buffer (a buffer flagged clear is silence). */
float bufferRmsDb (double sampleRate, const juce::AudioBuffer<float>&, double t0, double t1);
/** The louder RMS (dB) of output pair N (channels 2N and 2N+1) over the whole buffer. */
float pairRmsDb (const juce::AudioBuffer<float>&, int pair);

bool allFinite (const Samples&);
/** Finite and no magnitude above 8. */
bool allFiniteAndBounded (const Samples&);
float peakOfRange (const Samples&, size_t first, size_t end);
/** Upward zero crossings per second in the window (a plain tone's frequency). */
double crossingsPerSecond (double sampleRate, const Samples&, double t0, double t1);
/** Sign changes on channel 0 in the window (clamped to the buffer). */
int signChanges (double sampleRate, const juce::AudioBuffer<float>&, double t0, double t1);

/** Normalised autocorrelation with a parabola through the best lag; Hz. */
double detectPitch (double sampleRate, const Samples&, double t0, double t1, double lowestHz, double highestHz);
/** The first strong autocorrelation peak (plucked strings); 0 when none. */
double detectPitchFirstPeak (double sampleRate, const Samples&, double t0, double t1);

/** The time of the last sample of either channel above 1 % of the take's peak; 0 when silent. */
double tailEndSeconds (double sampleRate, const Samples& left, const Samples& right);
/** Energy share of the second difference over 10..150 ms. */
double attackRoughness (double sampleRate, const Samples&);
/** Peak over RMS of 50..800 ms, the mean taken over the first 800 ms' count. */
double crestFactor (double sampleRate, const Samples&);

/** Largest |A - B| on channel 0. */
float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);
/** Largest |A[a][sa+k] - gain x B[b][sb+k]| over count samples; a position
    outside either buffer sets the running value to 1. */
float maxScaledDifference (const juce::AudioBuffer<float>& a, int channelA, int startA,
                           const juce::AudioBuffer<float>& b, int channelB, int startB, int count, float gain);

int popCount (std::uint64_t word);
/** A beat position on a whole quarter of a beat. */
bool onSixteenthGrid (double beats);
} // namespace FeatureTests
