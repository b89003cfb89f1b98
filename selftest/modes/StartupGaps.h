#pragma once

// "TOLVA_STARTUP_GAPS": the longest stretch the message thread went without
// answering, as the program's own watchdog reads it, in each step of a
// user's start: from the main window's making until the welcome screen shows
// and the program is quiet, from a click on its Empty tile until the empty
// project is up and quiet, and from the opening of the project the hook
// names until it is up and quiet. Each step prints "GAP <step>: <ms> ms" and
// the run ends with "GAPS DONE" (exit 0), or "GAPS FAILED: <why>" (exit 1)
// when a step never came about. "TOLVA_STARTUP_GAPS=make:<file>" instead
// writes a project of six instrument channels there and ends ("GAPS MADE"):
// made in a run of its own, so that nothing it reads (the instruments'
// libraries) is in memory when the measured run opens it. The figures are
// the bench's to judge (bench/app). Before the steps it prints "START <ms>":
// how long the process ran before its message loop did (the engine's start
// behind the loading card, before the watchdog). Message thread; it waits by
// a timer, never by a nested loop.

#include <juce_core/juce_core.h>

#include <functional>

class ProjectLife;
class WelcomeStart;
namespace engine { class Engine; }

namespace SelfTest
{
struct StartupGapsHost
{
    ProjectLife& life;
    WelcomeStart& welcome;
    // The watchdog's reading: the longest gap since the last reading.
    std::function<juce::uint32()> takeLongestGapMs;
    // Opens a project as a file handed to the running program does.
    std::function<void (const juce::File&)> openProject;
};

/** Starts the run that opens `project`; `finish` gets the verdict once it has ended. */
void startupGaps (const StartupGapsHost&, const juce::File& project, std::function<void (bool)> finish);

/** Writes the project of six instrument channels; empty, else why not. */
juce::String makeStartupGapsProject (engine::Engine&, const juce::File&);
} // namespace SelfTest
