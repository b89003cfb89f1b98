#pragma once

// A fixture for tests that run the program itself: each test gets a home,
// configuration, data, runtime and temporary folder of its own (so no run
// meets the user's settings, another run's files or its instance channel),
// and the environment is given back afterwards.
//
// juce::ChildProcess::getExitCode gives 0 for a program that died of a
// signal, so a test that checks the exit code alone takes a crash for a pass.
// The program writes a block into its crash log whenever it dies of a fatal
// signal; every test of this fixture fails when that log is there at its end.

#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <memory>
#include <sys/stat.h>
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
        for (auto* name : { "home", "runtime", "tmp" })
            ASSERT_TRUE (root.getChildFile (name).createDirectory().wasOk()) << "cannot make " << root.getChildFile (name).getFullPathName();
        // Private to the user, as a login session's runtime folder is.
        chmod (root.getChildFile ("runtime").getFullPathName().toRawUTF8(), 0700);
        remember ("HOME", root.getChildFile ("home").getFullPathName());
        remember ("XDG_RUNTIME_DIR", root.getChildFile ("runtime").getFullPathName());
        remember ("XDG_DATA_HOME", root.getChildFile ("home/.local/share").getFullPathName());
        remember ("XDG_CONFIG_HOME", configFolder().getFullPathName());
        // The program's cache, where its temporary files go: not the one
        // every other run of it shares (each run clears what it made there).
        remember ("XDG_CACHE_HOME", root.getChildFile ("home/.cache").getFullPathName());
        // The program's self-test modes write their files under fixed names
        // into the temporary folder: this test's own, not the /tmp another
        // run of the same mode writes the same names into.
        remember ("TMPDIR", root.getChildFile ("tmp").getFullPathName());
    }

    void TearDown() override
    {
        EXPECT_EQ (takeCrashLog(), juce::String()) << "the program crashed";
        // Latest first, so a variable set twice gets its first value back.
        while (! variables.empty())
            variables.pop_back();
        root.deleteRecursively();
    }

    /** Sets a variable for this test, remembering the value it had (or that it had none). */
    void remember (const juce::String& name, const juce::String& value)
    {
        variables.push_back (std::make_unique<ScopedVariable> (name, value));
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
    std::vector<std::unique_ptr<ScopedVariable>> variables;
};
} // namespace testsupport
