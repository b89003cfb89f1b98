#pragma once

// Finding and repairing short clicks in recorded audio, in place: the audio item
// effect "De-click" runs it over a whole file on a background thread.
//
// Detection looks at the signal's third difference, which is small for anything
// smooth (it is the error of a quadratic's prediction) and large at a step or a
// spike. A sample whose third difference stands out by the threshold against the
// level of the third difference nearby (windows on both sides, leaving out a gap
// next to the sample so the click does not raise its own level) is a detection;
// detections close together merge into regions. A region is rebuilt by linear
// prediction from the clean signal on both sides (forward from before, backward
// from after, crossfaded across the region), or by a straight line where there is
// too little clean signal around to predict from. Regions longer than 4 ms are
// left alone: they are not clicks.
//
// Any thread; allocates (working memory of about two doubles per sample).

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace builtin::clickrepair
{

/** The threshold for a sensitivity: 14 for 1, 10 for 2, 7 for 3 and above; 0 (off)
    for 0 or less. */
double thresholdForMode (int mode) noexcept;

/** Repairs every channel of the buffer on its own, in place; returns the number
    of regions repaired over all channels. Nothing happens (0) when the mode is 0
    or less or the sample rate is not a positive number. */
int declickBuffer (juce::AudioBuffer<float>& buffer, double sampleRate, int mode);

/** One channel of numSamples samples: the regions repaired (0, and nothing
    changed, for fewer than 64 samples). A sample that is not a finite number is
    always a detection, and counts as silence in the level around it, so one bad
    sample neither hides the clicks after it nor spreads into the repair of others. */
int declickChannel (float* samples, int numSamples, double sampleRate, int mode);

/** declickChannel on a stretch read with context on both sides, for repairing
    a long file a block at a time: repairs as declickChannel does and counts
    only the regions that start in [countFrom, countTo). */
int declickChannelCounting (float* samples, int numSamples, double sampleRate, int mode, int countFrom, int countTo);

/** A stretch of samples taken for a click: [start, end). */
struct ClickRegion
{
    int start = 0, end = 0;
};

/** The regions a repair would look at, in increasing order, found on the signal
    as it is (before any repair); none for fewer than 64 samples, an off mode or
    no rate. declickChannel repairs those of them it can. */
std::vector<ClickRegion> findClicks (const float* samples, int numSamples, double sampleRate, int mode);

/** The prediction filter of order `order` of the samples (Hann window,
    autocorrelation, Levinson-Durbin): order + 1 coefficients, the first 1. */
std::vector<double> lpcCoefficients (const std::vector<double>& samples, int order);

/** `count` samples continuing `history` by the prediction filter. */
std::vector<double> lpcExtrapolate (std::vector<double> history, const std::vector<double>& coefficients, int count);

} // namespace builtin::clickrepair
