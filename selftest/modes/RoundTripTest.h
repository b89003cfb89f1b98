#pragma once

// "--roundtrip-test": one project that uses nearly everything the project
// file keeps, saved and opened again, its one-line description compared
// before and after; then undo and redo, the two play modes and a render of
// the reopened project, and a chain of smaller round trips: the one-sample
// sampler's settings, a crossfade, an item with speed, pitch, loop and
// reverse, a channel's MIDI input, a channel preset, loop tempo and
// stretching, the arpeggiator, and a project with a time signature and a
// tempo change. Message thread, with no main window; leaves the demo flag set.

#include <juce_core/juce_core.h>

class Session;
namespace engine { class Engine; }

namespace SelfTest
{
/** Prints one line a check ("<name>: ok" or "WRONG" and details) and "PASS"
    or "FAIL"; returns the verdict. The early failures print "FAIL..." and
    return false without a verdict line. */
bool roundTripTest (engine::Engine&);

/** One line about the project: counts, routing, the notes and controller
    lanes of sequence 1, the parameter lane, scale, docking, the UI state,
    the automation clips and the audio items, in a fixed order and format. */
juce::String describeProject (const Session&);
} // namespace SelfTest
