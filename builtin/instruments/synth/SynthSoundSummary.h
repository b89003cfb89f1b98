#pragma once

// A sound described in twelve short lines, one per part of the synth ("Osc 1",
// "Filter", "FX" ...), written in the parameters' own value texts: what the
// preset browser shows of the selected sound, and, written out as
// "label: text" lines, a plain description of a factory sound that the
// workstation's self-tests compare. Pure functions of the seventy values; any
// thread.

#include "builtin/instruments/synth/SynthPresets.h"

#include <vector>

namespace builtin::synth
{

struct SummaryLine
{
    juce::String label, text;
};

/** The twelve lines, always in the same order. */
std::vector<SummaryLine> summariseSound (const SoundValues&);

/** The factory sound of exactly that name summarised, one "label: text" line
    each, joined by line feeds (none at the end); empty for a name no factory
    sound has ("Init" included). */
juce::String describeFactoryPreset (const juce::String& name);

} // namespace builtin::synth
