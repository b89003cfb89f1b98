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
    running = running && ok;
}

juce::String verdictLine (const juce::String& modeName, bool passed)
{
    const juce::String word (passed ? "PASS" : "FAIL");
    return modeName.isEmpty() ? word : modeName.toUpperCase() + " " + word;
}

void finish (bool passed)
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->setApplicationReturnValue (passed ? 0 : 1);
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
