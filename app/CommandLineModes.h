#pragma once

// The program's command-line modes: the first mode option on the command line
// replaces the normal start (no main window) and ends the process with exit
// code 0 or 1 and a line that says why; on the normal path a few options and
// environment variables arm test hooks that act once the main window is up.
// A mode whose work belongs to a part of the program this build does not
// have says "<option>: not available in this build" and exits with 1, so a
// test run never takes it for a pass. Message thread.

#include <juce_core/juce_core.h>

#include <functional>

class TolvaDAWApplication;
namespace engine { class Engine; }

namespace CommandLineModes
{
/** True when `option` stands on the command line as a word of its own
    (white space or the line's ends around it), so a path that merely holds
    an option's text ("/x--undo-test/a.tlv") starts no mode. */
bool hasOption (const juce::String& commandLine, const juce::String& option);

/** The option's argument: the text after its first occurrence, trimmed;
    with cutAtNextOption, cut before the first " --" (not trimmed again);
    then one enclosing quote removed at the front and, when it is one, at
    the end. */
juce::String argumentOf (const juce::String& commandLine, const juce::String& option, bool cutAtNextOption = false);

/** The mode options in the order they are tried. */
const juce::StringArray& modeOptions();
/** The options of the self-test runner, in the order they are looked for. */
const juce::StringArray& featureTestOptions();
/** The first mode option on the command line, or empty. */
juce::String findMode (const juce::String& commandLine);

/** The refusal line of a mode this build does not have. */
juce::String notAvailableLine (const juce::String& option);

/** Runs the mode the command line asks for; false when there is none. */
bool run (TolvaDAWApplication&, const juce::String& commandLine);

/** Arms the late hooks of the normal path. */
void armLateHooks (TolvaDAWApplication&, const juce::String& commandLine);

/** The REAPER import report of "--rpp-report" for a file, as the lines it prints. */
juce::StringArray rppReport (engine::Engine&, const juce::File& rpp);

/** Where the modes print (standard output unless a test listens). */
extern std::function<void (const juce::String& line)> print;
} // namespace CommandLineModes
