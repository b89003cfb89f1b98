#pragma once

// The last five seconds of sung pitch against tuned pitch over a piano roll of
// 14 semitones whose allowed notes are lit, with a pill naming the note being
// corrected. update copies new records out of the engine's pitch history
// (without a lock: the engine completes a record before it advances the
// counter); paint draws from the copy only. Message thread.

#include "plugins/notaro/NotaroProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class PitchGraph : public juce::Component
{
public:
    explicit PitchGraph (NotaroProcessor&);

    /** Once per editor tick. */
    void update();
    void paint (juce::Graphics&) override;

    /** The status pill's text as it stands. */
    juce::String statusText() const;

    int getTicksSinceVoiced() const noexcept { return ticksSinceVoiced; }
    int getRecentTarget() const noexcept { return recentTarget; }
    float getCentre() const noexcept { return centre; }
    int getRingSize() const noexcept { return (int) ring.size(); }

private:
    NotaroProcessor& processor;
    std::vector<PitchRecord> ring;
    int writePos = 0;
    std::uint32_t readCounter = 0;
    float centre = -1.0f;
    int ticksSinceVoiced = 100;
    float recentSung = -1.0f, recentTuned = -1.0f;
    int recentTarget = -1;
};
