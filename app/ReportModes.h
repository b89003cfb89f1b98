#pragma once

// The check and report modes of the command line that measure the program's
// own sound and playback: "--stretch-test" (a tone through the audio items'
// time stretch and pitch shift and through the browser's in-tempo preview,
// each measured), "--perf-report <file>" (what rendering a project's busiest
// range costs, with and without its plug-ins) and "--play-test" (the
// transport around a stop, on the device the program opened). Each prints
// through CommandLineModes::print and ends the process with its exit code.
// Message thread.

#include <juce_core/juce_core.h>

#include <vector>

class TolvaDAWApplication;

namespace ReportModes
{
/** One measured case of "--stretch-test": what the item is set to (mode -1:
    the browser's in-tempo preview at `speed` as its ratio), what it should
    measure and how close. */
struct StretchCase
{
    const char* label;
    const char* expected;   // shown after the figures; empty: nothing
    int mode;
    double speed;
    float pitch;
    double hz, seconds, hzTolerance, secondsTolerance;

    bool passes (double frequency, double length) const;
    /** "<label>: <f> Hz, <d> s" and the expected figures in brackets. */
    juce::String line (double frequency, double length) const;
};

/** The cases in the order they are run; the start-on-time check follows the
    second ("Keep pitch at 80 %"), on that same render. */
const std::vector<StretchCase>& stretchCases();

/** The start-on-time check: within 0.01 s of the item's place, 0.5 s. */
bool startsOnTime (double start);

/** The busiest range of "--perf-report": the first start t of 0, 2, 4 ... below
    3600 s whose range [t, t + seconds) overlaps the most of the given items
    (start, end in seconds), and that count. */
std::pair<double, int> busiestRange (const std::vector<std::pair<double, double>>& items, double seconds);

/** "--stretch-test". */
bool stretchTest (TolvaDAWApplication&);

/** "--perf-report <file>": true when the mode runs (it quits by itself). */
bool perfReport (TolvaDAWApplication&, const juce::String& commandLine);

/** "--cpu-test <project>" and "--jack": the audio callback's and the
    plug-ins' share of the buffer while the project stands and while it plays. */
bool cpuTest (TolvaDAWApplication&, const juce::String& commandLine);

/** "--multiout-cpu <VST3 file>": two channels of the file's instrument, the
    callback's and the plug-ins' share before and after routing each one's
    further outputs (at most 9) to inserts of their own. */
bool multiOutCpuTest (TolvaDAWApplication&, const juce::String& commandLine);

/** "--play-test" and its sub-options; refuses "--instvol" and "--sustain",
    whose instruments this build does not have. */
bool playTest (TolvaDAWApplication&, const juce::String& commandLine);
} // namespace ReportModes
