#pragma once

#include "dsp/LoudnessMeter.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

/** What the loudness panel shows, worked out without painting: which reading
    is judged against the target and how, the texts of numbers, the level
    bars' ballistics and their scale. Message thread. */
namespace LoudnessReadout
{
    /** Readings at -199 or below are empty. */
    bool isEmpty (double value) noexcept;

    enum class Verdict { waiting, onTarget, tooLoud, tooQuiet };

    struct Judgement
    {
        double value = LoudnessMeter::empty;
        Verdict verdict = Verdict::waiting;
        double difference = 0.0;      // value - target, LU
        juce::String label;           // "Dialogue (anchor)", "Integrated", "Integrated, ungated ..."
        juce::Colour colour;
        juce::String status;          // the wide layout's status line
        juce::String shortStatus;     // the narrow layout's
    };

    /** The judged value: the dialogue meter's gated loudness for a dialogue-gated
        target that has one, else the master's gated (or, for an ungated target,
        ungated) integrated loudness. `dialogue` may be null. */
    Judgement judge (const LoudnessTarget&, const LoudnessMeter& master, const LoudnessMeter* dialogue,
                     bool playing, bool wide);

    /** One decimal; "—" when empty. */
    juce::String formatLoudness (double value);
    /** The target without decimals, e.g. "-23". */
    juce::String formatTarget (double target);
    /** One decimal below 1, else none: "0.5", "2". */
    juce::String formatTolerance (double tolerance);
    /** Hours (as many digits as needed), minutes and seconds joined by ":";
        seconds rounded, minutes and seconds two digits: "0:00:07". */
    juce::String formatDuration (double seconds);

    /** Where a level sits on a bar, as the fraction of its height from the top:
        0 dB and above at 0, -60 dB and below at 1, piecewise linear between. */
    float meterFraction (double dB) noexcept;

    /** One channel's bars as the panel draws them. */
    struct Bars
    {
        double rms = -100.0, peak = -100.0, hold = -100.0;
        int holdTicks = 0;
    };

    static constexpr int holdTicks = 45;     // 1.5 s at 30 Hz
    static constexpr double rmsFallDb = 0.7, peakFallDb = 0.9, holdFallDb = 0.6;

    /** One 30-Hz tick: rises at once, falls by its rate; the hold line sits on the
        peak bar whenever the bar reaches it, for 45 ticks, then falls. */
    void advance (Bars&, double newRmsDb, double newPeakDb) noexcept;
}
