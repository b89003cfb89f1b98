#pragma once

// Audio files written for the media tests, the peaks computed straight from
// their samples, and the count of the process's open files.

#include "media/PeakCache.h"
#include "media/ThumbnailSet.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace mediatest
{
/** A folder of the test's own that is deleted afterwards, with the peak
    cache's folder pointed into it. */
struct ScratchFolder
{
    ScratchFolder();
    ~ScratchFolder();

    juce::File peaks() const { return folder.getChildFile ("Peaks"); }
    juce::File folder;
};

/** A deterministic signal whose level changes from block to block, so that
    every thumbnail sample has its own minimum and maximum. */
juce::AudioBuffer<float> signal (int channels, int length, juce::uint32 seed);

/** Writes the samples as a 32-bit float WAV file. */
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double rate);

struct Peak
{
    float min, max;
};

/** The minimum and maximum of each `step` samples of a channel (the last
    step holding what is left). */
std::vector<Peak> directPeaks (const juce::AudioBuffer<float>& samples, int channel, int step);

/** The thumbnail's own minimum and maximum at one of its samples. */
Peak thumbPeak (const juce::AudioThumbnail& thumb, int channel, int index, double rate, int step);

/** Pumps the message loop until every thumbnail of the set is done. */
bool waitUntilMade (const media::ThumbnailSet& set);

/** The number of files the process has open. */
int openFiles();
} // namespace mediatest
