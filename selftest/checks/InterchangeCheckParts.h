#pragma once

// The phases of the interchange check and the two helpers they share; each
// phase makes and destroys its own Sessions and prints its check lines.

#include <juce_core/juce_core.h>

class Session;
namespace engine { class Engine; }

namespace FeatureTests
{
/** A one-channel 48000 Hz 24-bit WAV of amplitude x sin(2 pi f n / 48000);
    with a stamp of 0 or more it carries broadcast-wave metadata whose time
    reference is trunc(stamp x 48000). Replaces the file; returns it. */
juce::File writeBwfTone (const juce::File&, double frequencyHz, float amplitude, double seconds, double stampSeconds);

/** The master over [t0, t1) rendered to "tolva_import_peak.wav" in the
    temporary folder: the peak of its first channel; -1 when nothing was written. */
float renderImportPeak (Session&, double t0, double t1);

void checkTimecode (bool& pass);
void checkEdlImport (bool& pass, engine::Engine&, const juce::File& checkFolder);
void checkLargeTimelines (bool& pass, engine::Engine&, const juce::File& checkFolder);
void checkInterchangeFiles (bool& pass, engine::Engine&, const juce::File& given, const juce::File& checkFolder);
} // namespace FeatureTests
