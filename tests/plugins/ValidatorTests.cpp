// The validator must pass a correct plug-in and flag each fault of the faulty
// fixtures: a check that cannot fail protects nothing.

#include "tests/plugins/PluginValidator.h"

#include <gtest/gtest.h>

namespace
{
// Only builds the path and never checks that the bundle exists, which ReportsAMissingBundle relies
// on to get a path with nothing behind it.
juce::File fixture (const juce::String& product)
{
    return juce::File (TOLVA_TEST_PLUGINS_DIR).getChildFile (product + ".vst3");
}

// Shared by all three tests. Blocks of 7 meet a 512-sample boundary only every 3584 samples, so
// splits fall at places the power-of-two sizes never reach.
validation::Options quickOptions()
{
    validation::Options options;
    options.blockSizes = { 1, 7, 512, 4096 };
    options.secondsPerConfiguration = 0.05;
    return options;
}

// Entries in `failed` start with the check's name and a colon. Matching the colon too keeps
// "state" from being satisfied by a "state-while-playing: ..." entry; an empty list gives false.
bool failedCheck (const validation::Report& report, const juce::String& check)
{
    for (const auto& f : report.failed)
        if (f.startsWith (check + ":"))
            return true;
    return false;
}
} // namespace

// `ok()` alone would not show that a check was skipped, so each name must also appear in `passed`,
// there without the colon.
TEST (PluginValidator, PassesTheCorrectFixture)
{
    const auto report = validation::validateBundle (fixture ("Tolva Gain Fixture"), quickOptions());
    EXPECT_TRUE (report.ok()) << report.summary();
    for (auto check : { "load", "layouts", "parameters", "state", "automation", "silence",
                        "rates-and-blocks", "prepare-again", "state-while-playing", "clicks", "latency", "bypass", "editor" })
        EXPECT_TRUE (report.passed.contains (check)) << check;
}

// Each fixture must fail at least the check paired with it; further failures are tolerated and
// appear in the printed summary.
TEST (PluginValidator, FlagsEachFaultOfTheFaultyFixtures)
{
    struct Case { const char* product; const char* check; };
    for (auto c : { Case { "Tolva Gain Fixture Latency", "latency" },
                    Case { "Tolva Gain Fixture NaN", "automation" },
                    Case { "Tolva Gain Fixture State", "state" },
                    Case { "Tolva Gain Fixture Steps", "clicks" },
                    Case { "Tolva Gain Fixture History", "prepare-again" },
                    Case { "Tolva Gain Fixture Blocks", "rates-and-blocks" },
                    Case { "Tolva Gain Fixture Late", "state-while-playing" } })
    {
        const auto report = validation::validateBundle (fixture (c.product), quickOptions());
        EXPECT_FALSE (report.ok()) << c.product;
        EXPECT_TRUE (failedCheck (report, c.check)) << c.product << " should fail " << c.check
                                                    << ", failures: " << report.summary();
    }
}

// A bundle that isn't there must come back as an ordinary report with a "load" failure.
TEST (PluginValidator, ReportsAMissingBundle)
{
    const auto report = validation::validateBundle (fixture ("No Such Plugin"), quickOptions());
    EXPECT_FALSE (report.ok());
    EXPECT_TRUE (failedCheck (report, "load"));
}
