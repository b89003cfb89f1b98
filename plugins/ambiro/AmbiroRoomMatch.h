#pragma once

// Room matching from a clip: the clip's own decay, heard in its pauses, and
// the library's rooms scored by how near their decay is to it. The clip is
// read and measured on a short-lived background thread (never the audio
// thread); the score is worked out wherever the list is made.

#include "plugins/ambiro/dsp/AmbiroAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace ambiro
{
struct ClipMeasure
{
    bool ok = false;
    double decaySeconds = 0.0;
    int pauses = 0;
    juce::String message;
};

struct LineFit { double slope = 0.0, intercept = 0.0, error = 0.0; };
LineFit fitLine (const std::vector<double>& levels, int first, int last);

/** The decay slopes (dB per second, ascending) of the pauses in x. */
std::vector<double> findPauseDecays (const Samples& x, double rate, double window, double tolerance,
                                     int& count, juce::String& message);

ClipMeasure measureClip (const juce::AudioBuffer<float>& clip, double rate);
ClipMeasure readClip (const juce::File& file);

/** How far a library room's decay lies from a clip's (0 for the same; the
    list shows the lowest first): the room's surveyed decay weighs 0.6 and the
    decay its index gives 0.4, each as the size of its log ratio to the
    target. A decay that could not be measured (NaN, or under 0.03 s) counts
    as 0.03 s, the shortest. */
double matchScore (double surveySeconds, double indexSeconds, double targetSeconds);
} // namespace ambiro
