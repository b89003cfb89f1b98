#include "selftest/FeatureTestRunner.h"

#include "selftest/SelfTestConsole.h"
#include "selftest/SelfTestOptions.h"

namespace SelfTest
{
const std::vector<FeatureTest>& featureTests()
{
    // Each test's function goes into its row when its part of the program is
    // built; until then the row stands empty and the runner refuses it.
    static const std::vector<FeatureTest> tests {
        { "--loudness-test" },
        { "--surround-test" },
        { "--vca-test" },
        { "--undo-test" },
        { "--resampling-test" },
        { "--itemfx-test" },
        { "--actions-test" },
        { "--instvolume-test" },
        { "--stacked-test" },
        { "--midiimport-test", nullptr, nullptr, true },
        { "--zoom-test" },
        { "--saveas-test" },
        { "--keys-test" },
        { "--orchestra-test" },
        { "--drums-test" },
        { "--pads-test" },
        { "--stress-test" },
        { "--peaks-test" },
        { "--systemsound-test" },
        { "--mono-item-test" },
        { "--settings-test" },
        { "--guitars-test" },
        { "--media-test" },
        { "--consolidate-test" },
        { "--render-video-test" },
        { "--cuts-test" },
        { "--interchange-test", nullptr, nullptr, true },
    };
    return tests;
}

bool runFeatureTestTable (engine::Engine& engine, const juce::String& commandLine, const std::vector<FeatureTest>& tests)
{
    bool last = false;
    for (const auto& test : tests)
    {
        if (! hasOption (commandLine, test.option))
            continue;
        if (test.takesFile && test.withFile != nullptr)
        {
            const auto argument = optionArgument (commandLine, test.option);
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
    return last;
}

void runFeatureTests (engine::Engine& engine, const juce::String& commandLine)
{
    finish (runFeatureTestTable (engine, commandLine, featureTests()));
}
} // namespace SelfTest
