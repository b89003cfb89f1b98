#pragma once

// The mode that runs the feature tests: every feature-test option on the
// command line, in the runner's fixed order, one after another in this process
// with the application's Engine; the last one's result becomes the exit code.
// A test that this build does not have says "<option>: not available in this
// build" and counts as failed, so it can never pass unbuilt. Message thread.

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

/** The feature tests in the order the runner runs them; an entry without a
    function is a test this build does not have. */
const std::vector<FeatureTest>& featureTests();

/** Runs every test of `tests` whose option is on the command line, in the
    table's order, and returns the last one's result (false when none ran).
    Prints nothing itself beyond the line of a test this build lacks. */
bool runFeatureTestTable (engine::Engine&, const juce::String& commandLine, const std::vector<FeatureTest>& tests);

/** The mode: runs the built-in table, sets the exit code from the last result and quits. */
void runFeatureTests (engine::Engine&, const juce::String& commandLine);
} // namespace SelfTest
