#pragma once

// The main window's small reports and its self-tests' aids: the CPU line the
// performance monitor adds to each audio dropout it logs, and the check line,
// snapshot, mouse, test-tone and open-and-wait helpers the window's
// self-tests use. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace engine { class Edit; }
class ProjectLife;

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
/** Prints "<check>: ok" or "<check>: WRONG" (with "  (<detail>)" when wrong
    and a detail is given) to standard output; clears *allPassed when wrong. */
void checkLine (bool* allPassed, const juce::String& check, bool passed, const juce::String& detail = {});
/** The same line as text. */
juce::String checkLineText (const juce::String& check, bool passed, const juce::String& detail);

/** The folder this run's pictures go to: made once per process with mkdtemp
    in the temporary folder (only this user may enter it); empty when it
    could not be made. */
juce::File pictureFolder();

/** Renders the whole component at scale 1 into "anim_<name>.png" of the
    picture folder; the written file, or none. */
juce::File snapshot (juce::Component&, const juce::String& name);

/** A mouse event at (x, y) of the component (left button held or not), passed
    to its peer as the desktop would, then 30 ms of message loop. */
void injectMouse (juce::Component&, int x, int y, bool leftButtonDown);

/** A 48 kHz 24-bit stereo WAV of 0.1 sin (0.05 n) in both channels. */
bool writeTestTone (const juce::File&, double seconds);

/** Opens the project (not as a recovered copy, not as a template) and runs
    the message loop in rounds of 250 ms, at most 60, until it is open; then
    `settleMs` more. True when the project that is open is that file. */
bool openAndWait (ProjectLife&, const juce::File&, int settleMs = 2500);
} // namespace MainTestAids
