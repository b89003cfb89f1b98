#pragma once

// The main window's small reports: the CPU line the performance monitor adds
// to each audio dropout it logs, and the check line its self-tests print.
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace engine { class Edit; }

namespace CpuReport
{
/** One plug-in as the report counts it. */
struct Load
{
    juce::String name;      // with " (<track>)" when it sits on a track
    float load = 0.0f;      // share of a buffer's time, 0..1
};

/** The report's text for plug-in loads and an audio thread count:
    "plugins: <n> together <sum> % of a buffer, <threads> audio threads"
    and, when some load exceeds 5 %, "; busiest: " with the six busiest. */
juce::String text (const std::vector<Load>&, int audioThreads);

/** The loads of every plug-in of the Edit (the master volume left out), as
    the audio threads last measured them. */
std::vector<Load> loadsOf (const engine::Edit&);
} // namespace CpuReport

namespace MainTestAids
{
/** A self-test's check line: "<check>: ok" or "<check>: WRONG", with
    "  (<detail>)" when wrong and a detail is given. */
juce::String checkLineText (const juce::String& check, bool passed, const juce::String& detail);
} // namespace MainTestAids
