#pragma once

// Two small components of Meldrin's window: the region display (the captured
// passage as a waveform of peaks, the restored version over it, the job's
// progress and the host's play head) and a row of mutually exclusive choices
// bound to a parameter. Message thread.

#include "plugins/common/Segmented.h"
#include "plugins/meldrin/MeldrinProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

class RegionView : public juce::Component
{
public:
    explicit RegionView (MeldrinProcessor& p) : processor (p) {}
    void paint (juce::Graphics&) override;

    /** "m:ss.ss" of a timeline position (12:30.25, 0:09.50). */
    static juce::String formatRegionTime (double sampleRate, juce::int64 samples);

    // What the last paint read, for tests.
    const std::vector<float>& getOriginalPeaks() const noexcept { return originalPeaks; }
    const std::vector<float>& getRestoredPeaks() const noexcept { return restoredPeaks; }

private:
    MeldrinProcessor& processor;
    std::vector<float> originalPeaks, restoredPeaks;
};

