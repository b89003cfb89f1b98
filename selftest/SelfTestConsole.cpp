/*
 * Sends result lines through one replaceable function, remembers skipped check groups for the
 * closing verdict, and sets the exit code. The skipped list lives for the whole process, so a run
 * calls clearSkipped before its first check and skippedVerdict after its last.
 */
#include "selftest/SelfTestConsole.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <iostream>

namespace SelfTest
{
void writeToStandardOutput (const juce::String& line)
{
    // std::cout is tied to stdio's stdout; both are flushed so that a pipe,
    // which stdio would otherwise fill block by block, gets the line now.
    std::cout << line.toStdString() << '\n' << std::flush;
    std::fflush (stdout);
}

std::function<void (const juce::String&)> console = writeToStandardOutput;

void printLine (const juce::String& line)
{
    // An emptied std::function would throw when called, so a console set to nothing just drops the
    // line.
    if (console)
        console (line);
}

void report (int& failures, bool ok, const juce::String& text)
{
    printLine ((ok ? "  ok    " : "  FAIL  ") + text);
    failures += ok ? 0 : 1;
}

void checkLine (bool& running, const juce::String& label, bool ok)
{
    printLine (label + ": " + (ok ? "ok" : "WRONG"));
    // Once false, running stays false whatever later checks give, so it must start as true.
    running = running && ok;
}

juce::String verdictLine (const juce::String& modeName, bool passed)
{
    const juce::String word (passed ? "PASS" : "FAIL");
    return modeName.isEmpty() ? word : modeName.toUpperCase() + " " + word;
}

namespace
{
    juce::StringArray& skippedList()
    {
        // Built on the first call and shared by all the functions below; there is no lock around
        // it.
        static juce::StringArray list;
        return list;
    }
}

void skipped (const juce::String& what, const juce::String& why)
{
    printLine (what + ": skipped (" + why + ")");
    skippedList().add (what + " (" + why + ")");
}

const juce::StringArray& skippedGroups()
{
    // This is the live list, not a copy: a reference kept by the caller changes with the next
    // skipped or clearSkipped.
    return skippedList();
}

void clearSkipped()
{
    skippedList().clear();
}

juce::StringArray skippedVerdict (bool passed)
{
    const auto& list = skippedList();
    if (list.isEmpty())
        return {};
    // One entry gives "1 CHECK GROUP", two give "2 CHECK GROUPS".
    const auto count = juce::String (list.size()) + (list.size() == 1 ? " CHECK GROUP" : " CHECK GROUPS");
    juce::StringArray lines;
    lines.add ("skipped " + juce::String (list.size()) + ": " + list.joinIntoString ("; "));
    // Said so in the verdict itself: a run that left parts out did not check them.
    lines.add (juce::String (passed ? "PASS" : "FAIL") + ", " + count + " SKIPPED");
    return lines;
}

void finish (bool passed)
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->setApplicationReturnValue (passed ? 0 : 1);
    // Quitting only asks the message loop to stop, so this returns and the caller's remaining code
    // still runs.
    juce::JUCEApplicationBase::quit();
}

juce::String notAvailableLine (const juce::String& option)
{
    return option + ": not available in this build";
}

void refuse (const juce::String& option)
{
    printLine (notAvailableLine (option));
    finish (false);
}
} // namespace SelfTest
