// The AI engine checks of "--tolva-test" against an engine manager of the
// test's own whose python is the local stand-in service (on a free port):
// every line passes on a manager that starts, stops, notices a kill and ends
// with the application; without the engine's scripts nothing is started and
// the run says so instead of failing.

#include "selftest/modes/EngineChecks.h"
#include "selftest/SelfTestConsole.h"

#include "tests/companion/engine/EngineFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using namespace enginetest;

struct Line
{
    bool ok;
    juce::String text;
};

// The port the stand-in started from outside serves (the manager tells its
// own launches; a process started by hand reads the environment).
struct PortInEnvironment
{
    explicit PortInEnvironment (int port)   { ::setenv ("TOLVA_ENGINE_PORT", juce::String (port).toRawUTF8(), 1); }
    ~PortInEnvironment()                    { ::unsetenv ("TOLVA_ENGINE_PORT"); }
};
} // namespace

TEST (EngineChecks, EveryLinePassesOnAManagerThatStartsStopsNoticesAKillAndEndsWithTheApplication)
{
    Folders folders;
    const auto places = folders.places();
    const PortInEnvironment port (places.port);
    auto engine = std::make_unique<TolvaEngine> (places);

    SelfTest::EngineCheckSubject subject;
    subject.engine = engine.get();
    subject.shutdownService = [&engine, &places] { engine.reset(); TolvaEngine::stopService (places.port); };
    subject.python = processtest::standIn().getFullPathName();

    std::vector<Line> lines;
    ASSERT_TRUE (SelfTest::engineChecks (subject, [&lines] (bool ok, const juce::String& text) { lines.push_back ({ ok, text }); }));
    ASSERT_EQ (lines.size(), 14u);
    for (const auto& line : lines)
        EXPECT_TRUE (line.ok) << line.text;
    EXPECT_TRUE (lines[0].text.startsWith ("engine scripts: " + folders.engineFolder.getFullPathName()));
    EXPECT_FALSE (processtest::portAccepts (places.port)) << "nothing left serving";
}

TEST (EngineChecks, WithoutTheEnginesScriptsNothingStartsAndTheRunSaysSo)
{
    Folders folders;
    auto places = folders.places();
    places.engineFolders.clear();
    TolvaEngine engine (places);

    juce::StringArray printed;
    const auto kept = SelfTest::console;
    SelfTest::console = [&printed] (const juce::String& line) { printed.add (line); };
    SelfTest::EngineCheckSubject subject;
    subject.engine = &engine;
    subject.shutdownService = [] { FAIL() << "nothing to shut down"; };
    subject.python = processtest::standIn().getFullPathName();
    int reported = 0;
    const bool ran = SelfTest::engineChecks (subject, [&reported] (bool, const juce::String&) { ++reported; });
    SelfTest::console = kept;

    EXPECT_FALSE (ran);
    EXPECT_EQ (reported, 0);
    EXPECT_FALSE (engine.isProcessRunning());
    ASSERT_EQ (printed.size(), 1);
    EXPECT_TRUE (printed[0].startsWith ("the AI engine checks: skipped (no engine scripts")) << printed[0];
    SelfTest::clearSkipped();
}
