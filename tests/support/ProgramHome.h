#pragma once

// A fixture for tests that run the program itself: each test gets a home,
// configuration, data and runtime folder of its own (so no run meets the
// user's settings or another run's instance channel), and the environment is
// given back afterwards.
//
// juce::ChildProcess::getExitCode gives 0 for a program that died of a
// signal, so a test that checks the exit code alone takes a crash for a pass.
// The program writes a block into its crash log whenever it dies of a fatal
// signal; every test of this fixture fails when that log is there at its end.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace testsupport
{
class ProgramHome : public ::testing::Test
{
protected:
    explicit ProgramHome (const char* folderPrefix) : prefix (folderPrefix) {}

    void SetUp() override
    {
        root = juce::File::createTempFile (prefix);
        for (auto* name : { "home", "runtime" })
            root.getChildFile (name).createDirectory();
        root.getChildFile ("runtime").setExecutePermission (true);
        remember ("HOME", root.getChildFile ("home").getFullPathName());
        remember ("XDG_RUNTIME_DIR", root.getChildFile ("runtime").getFullPathName());
        remember ("XDG_DATA_HOME", root.getChildFile ("home/.local/share").getFullPathName());
        remember ("XDG_CONFIG_HOME", configFolder().getFullPathName());
    }

    void TearDown() override
    {
        EXPECT_EQ (takeCrashLog(), juce::String()) << "the program crashed";
        for (auto& [name, value] : previous)
            setenv (name.toRawUTF8(), value.toRawUTF8(), 1);
        root.deleteRecursively();
    }

    /** Sets a variable for this test, remembering the value it had. */
    void remember (const juce::String& name, const juce::String& value)
    {
        previous.emplace_back (name, juce::SystemStats::getEnvironmentVariable (name, {}));
        setenv (name.toRawUTF8(), value.toRawUTF8(), 1);
    }

    juce::File configFolder() const { return root.getChildFile ("home/.config"); }

    /** The program's own folder of settings and logs. */
    juce::File programData() const { return configFolder().getChildFile ("Tolva/TolvaDAW"); }

    /** The crash log of the runs so far, taken away so that later runs are
        judged alone; empty when none crashed. */
    juce::String takeCrashLog() const
    {
        const auto log = programData().getChildFile ("Tolva crash log.txt");
        if (! log.existsAsFile())
            return {};
        auto text = log.loadFileAsString();
        log.deleteFile();
        return text.isNotEmpty() ? text : juce::String ("(an empty crash log)");
    }

    juce::File root;

private:
    const char* prefix;
    std::vector<std::pair<juce::String, juce::String>> previous;
};
} // namespace testsupport
