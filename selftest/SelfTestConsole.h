#pragma once

// Where a self-test mode's results go and how it ends: one line at a time to
// standard output, each flushed the moment it is written so that a script
// reading the pipe sees it while the mode runs; the two check-line forms; and
// the exit code, set before the application is asked to quit. On Linux the
// standard output is already the terminal, file or pipe the program was
// started with, so nothing is attached or reopened. Message thread.

#include <juce_core/juce_core.h>

#include <functional>

namespace SelfTest
{
/** Writes one line and flushes; replaceable, so an in-process test can listen. */
extern std::function<void (const juce::String& line)> console;

/** The console's default: the line, a newline, and a flush of the stream and of stdio. */
void writeToStandardOutput (const juce::String& line);

/** One line through the console. */
void printLine (const juce::String& line);

/** The report form: "  ok    " or "  FAIL  " (eight characters) and the text;
    a failed check adds one to `failures`. */
void report (int& failures, bool ok, const juce::String& text);

/** The label form: the label, ": " and "ok" or "WRONG"; `running` becomes
    running AND ok. */
void checkLine (bool& running, const juce::String& label, bool ok);

/** The verdict line of a mode: its name in capitals and " PASS" or " FAIL",
    or just "PASS" / "FAIL" when the name is empty. */
juce::String verdictLine (const juce::String& modeName, bool passed);

/** A group of checks that could not run here: prints "<what>: skipped
    (<why>)" and keeps it for the run's verdict (skippedVerdict). */
void skipped (const juce::String& what, const juce::String& why);
/** The groups skipped so far in this process, each "<what> (<why>)". */
const juce::StringArray& skippedGroups();
/** Forgets the skipped groups (a run that starts anew in the same process). */
void clearSkipped();
/** The closing lines of a run that skipped something: how many groups and
    which, then the verdict with that count ("PASS, 2 CHECK GROUPS SKIPPED");
    empty when nothing was skipped, so a run's own verdict stands alone. */
juce::StringArray skippedVerdict (bool passed);

/** Sets the application's return value (0 passed, 1 not) and asks it to quit;
    shutdown runs and the process returns the value. */
void finish (bool passed);

/** The line of a mode that a part of the program not in this build would run. */
juce::String notAvailableLine (const juce::String& option);

/** Prints that line and finishes with exit code 1, so the mode never passes unbuilt. */
void refuse (const juce::String& option);
} // namespace SelfTest
