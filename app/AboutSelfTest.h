#pragma once

// "--about-test": checks the notices built into the program and the About
// window, prints one line per check and "ABOUT PASS" or "ABOUT FAIL", and ends
// the program with exit code 0 or 1. Armed by start-up 1500 ms after the main
// window is up.

#include <juce_core/juce_core.h>

class TolvaDAWApplication;

namespace AboutSelfTest
{
// The names the notices of this build must contain (exact case).
const juce::StringArray& expectedNames();

// Names of what this build is not made of, beside SoundTouch (which the
// stretching no longer uses): the notices must not contain them (any case).
const juce::StringArray& absentNames();

void run (TolvaDAWApplication& app, const juce::String& commandLine);
} // namespace AboutSelfTest
