#pragma once

// The runner of the feature tests: every feature-test option on the command
// line, in the table's fixed order, one after another in this process with the
// application's Engine; the last one's result becomes the exit code. The table
// with the checks' functions is selftest/checks' (they stand on the whole
// program). A test that this build does not have says "<option>: not available
// in this build" and counts as failed, so it can never pass unbuilt. Message thread.

#include <juce_core/juce_core.h>

#include <vector>

namespace engine { class Engine; }

namespace SelfTest
{
struct FeatureTest
{
    using Plain = bool (*) (engine::Engine&);
    using WithFile = bool (*) (engine::Engine&, const juce::File&);

    const char* option;
    Plain plain = nullptr;       // set for a test that takes the Engine alone
    WithFile withFile = nullptr; // set for a test given the option's argument as a file
    bool takesFile = false;
};

/** Runs every test of `tests` whose option is on the command line, in the
    table's order, and returns the last one's result (false when none ran).
    Prints nothing itself beyond the line of a test this build lacks. */
bool runFeatureTestTable (engine::Engine&, const juce::String& commandLine, const std::vector<FeatureTest>& tests);
} // namespace SelfTest
