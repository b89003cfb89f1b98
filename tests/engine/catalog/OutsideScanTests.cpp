// An outside plug-in read in the background: the message thread keeps
// running while the scanner process loads a slow plug-in, the result comes
// back on the message thread and is recorded as the one-call scan records it,
// and a scan dropped half-way stops its scanner and records nothing.

#include "tests/engine/catalog/MakerPluginsTestSupport.h"

#include "engine/catalog/OutsidePluginScan.h"
#include "tests/support/MessagePulse.h"

#include <optional>

using namespace makerplugins;

namespace
{
/** Runs the message loop until `done` or the limit. */
template <typename Done>
bool pumpUntil (Done done, int limitMs = 60000)
{
    // The limit keeps a callback that never comes from hanging the test run; the caller sees false
    // instead.
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
    // Short slices of 5 ms let timers and posted callbacks run, and let the condition be looked at
    // again soon after each.
    while (! done() && juce::Time::getMillisecondCounter() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    // Asked once more, so a result that arrives in the very last slice still counts.
    return done();
}

// Keeps what the scan's callback delivers. The callback holds a pointer to this fixture, so a scan
// must not outlive it; the tests hold theirs in local variables, which end before the fixture
// does.
struct OutsideScan : public MakerPluginsFixture
{
    // Empty until the callback has run. Tests that start a second scan reset it first, or the old
    // result would end the wait at once.
    std::optional<TolvaPlugins::ScanOutcome> result;
    bool onMessageThread = false;

    std::unique_ptr<TolvaPlugins::OutsidePluginScan> start (const juce::File& file)
    {
        return std::make_unique<TolvaPlugins::OutsidePluginScan> (*engine, file, [this] (const TolvaPlugins::ScanOutcome& o)
        {
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            result = o;
        });
    }
};

TEST_F (OutsideScan, TheMessageThreadRunsWhileASlowPluginIsRead)
{
    // Sleeper never finishes loading; the scanner is stopped at the allowance.
    TolvaPlugins::setScanTimeoutMs (1500);
    const auto sleeper = faultyBundle ("Sleeper");

    // Created before the scan starts, so a stall inside the starting call would be measured too.
    MessagePulse pulse;
    const auto began = juce::Time::getMillisecondCounterHiRes();
    auto scan = start (sleeper);
    const auto startTook = juce::Time::getMillisecondCounterHiRes() - began;
    EXPECT_LT (startTook, 500.0) << "starting the scan does not wait for the scanner";
    // A caller may rely on this order: it has the scan object in hand before the callback can run.
    EXPECT_FALSE (result.has_value()) << "the result never comes back inside the call";

    ASSERT_TRUE (pumpUntil ([&] { return result.has_value(); }));
    const auto took = juce::Time::getMillisecondCounterHiRes() - began;

    // The allowance is 1500 ms; the 100 ms below it leave room for timer inaccuracy.
    EXPECT_GE (took, 1400.0) << "the scanner had its full allowance";
    EXPECT_GT (pulse.ticks, 30) << "timers ran all through the scan";
    EXPECT_LT (pulse.longestGapMs, 400.0) << "no message-thread stall while the scanner ran";
    EXPECT_TRUE (onMessageThread);
    EXPECT_TRUE (scan->isFinished());
    EXPECT_TRUE (result->failure.contains ("did not finish")) << result->failure;
    // Running out of time counts against the file, which the second scan below depends on.
    EXPECT_TRUE (known().getBlacklistedFiles().contains (sleeper.getFullPathName()));

    // The file failed and has not changed: answered without a scanner, but still later.
    result.reset();
    // The first scan object is still alive here, finished, while the second one starts.
    auto again = start (sleeper);
    EXPECT_FALSE (result.has_value());
    ASSERT_TRUE (pumpUntil ([&] { return result.has_value(); }, 5000));
    EXPECT_TRUE (result->failure.contains ("did not finish")) << result->failure;
}

TEST_F (OutsideScan, WhatIsFoundIsRecordedAsTheOneCallScanRecordsIt)
{
    // Lies apart from the fixture's Plugins folder, so the copy is read as an outside plug-in.
    TempFolder outside ("outside-async");
    const auto copy = outside.folder.getChildFile ("Tonvar.vst3");
    ASSERT_TRUE (builtBundle ("Tonvar").copyDirectoryTo (copy));

    auto scan = start (copy);
    ASSERT_TRUE (pumpUntil ([&] { return result.has_value(); }));
    EXPECT_TRUE (result->succeeded()) << result->failure;
    ASSERT_FALSE (result->types.empty());
    EXPECT_EQ (result->types[0].name, "Tonvar");

    const auto types = known().getTypes();
    // Looks for the full path, since the name alone would not show that this very copy was
    // recorded.
    EXPECT_TRUE (std::any_of (types.begin(), types.end(), [&] (const auto& t) { return t.fileOrIdentifier == copy.getFullPathName(); }));

    // A crash is held against the file, a missing file is refused.
    for (const auto& [file, blacklisted] : { std::pair { faultyBundle ("Crasher"), true },
                                             std::pair { outside.folder.getChildFile ("Missing.vst3"), false } })
    {
        result.reset();
        auto other = start (file);
        ASSERT_TRUE (pumpUntil ([&] { return result.has_value(); })) << file.getFullPathName();
        EXPECT_FALSE (result->succeeded()) << file.getFullPathName();
        // Both files fail, but only the crash puts one on the blacklist; a missing file may turn
        // up later and is not held to have failed.
        EXPECT_EQ (known().getBlacklistedFiles().contains (file.getFullPathName()), blacklisted) << file.getFullPathName();
    }
}

TEST_F (OutsideScan, WithoutAScannerTheFileIsReadHereAfterTheCall)
{
    // Nothing exists at this path, which makes the scan fall back to reading the file in this
    // process.
    TolvaPlugins::setScannerProgram (root.folder.getChildFile ("no-scanner"));
    TempFolder outside ("outside-here");
    const auto copy = outside.folder.getChildFile ("Tonvar.vst3");
    ASSERT_TRUE (builtBundle ("Tonvar").copyDirectoryTo (copy));

    auto scan = start (copy);
    // The fallback keeps the same promise as the scanner: no result before start has returned.
    EXPECT_FALSE (result.has_value());
    ASSERT_TRUE (pumpUntil ([&] { return result.has_value(); }));
    EXPECT_TRUE (result->succeeded()) << result->failure;
    EXPECT_FALSE (result->types.empty());
}

TEST_F (OutsideScan, AScanDroppedHalfWayStopsItsScannerAndRecordsNothing)
{
    // Far longer than the test runs, so the scan cannot end by itself and be mistaken for a
    // dropped one.
    TolvaPlugins::setScanTimeoutMs (30000);
    const auto sleeper = faultyBundle ("Sleeper");
    // A blacklisted, unchanged file is answered without a scanner, and then there would be nothing
    // to stop.
    known().removeFromBlacklist (sleeper.getFullPathName());

    auto scan = start (sleeper);
    // The condition is never true, so this simply runs the message loop for 300 ms to let the
    // scanner get under way.
    pumpUntil ([] { return false; }, 300);

    const auto began = juce::Time::getMillisecondCounterHiRes();
    // Destroying the object is what drops the scan; there is no separate call to cancel it.
    scan.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - began, 3000.0) << "the scanner is stopped, not waited for";

    // Gives a callback that was already queued the chance to arrive, so that the check after it
    // means something.
    pumpUntil ([] { return false; }, 100);
    EXPECT_FALSE (result.has_value()) << "a dropped scan calls nothing";
    EXPECT_FALSE (known().getBlacklistedFiles().contains (sleeper.getFullPathName())) << "nothing is held against the file";
}
} // namespace
