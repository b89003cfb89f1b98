/*
 * Runs the rows whose option is on the command line, hands back the last result, and ends with the
 * skipped groups gathered on the way.
 */
#include "selftest/FeatureTestRunner.h"

#include "selftest/SelfTestConsole.h"
#include "selftest/SelfTestOptions.h"

namespace SelfTest
{
bool runFeatureTestTable (engine::Engine& engine, const juce::String& commandLine, const std::vector<FeatureTest>& tests)
{
    bool last = false;
    // The skipped list belongs to the whole process, so entries of an earlier run would otherwise
    // appear in this verdict.
    clearSkipped();
    for (const auto& test : tests)
    {
        if (! hasOption (commandLine, test.option))
            continue;
        if (test.takesFile && test.withFile != nullptr)
        {
            const auto argument = optionArgument (commandLine, test.option);
            // An empty argument stays an empty File, because getChildFile with empty text would
            // give the working directory itself.
            const auto file = argument.isEmpty() ? juce::File()
                                                 : juce::File::getCurrentWorkingDirectory().getChildFile (argument);
            last = test.withFile (engine, file);
        }
        else if (! test.takesFile && test.plain != nullptr)
        {
            last = test.plain (engine);
        }
        else
        {
            printLine (notAvailableLine (test.option));
            last = false;
        }
    }
    for (const auto& line : skippedVerdict (last))
        printLine (line);
    return last;
}

} // namespace SelfTest
