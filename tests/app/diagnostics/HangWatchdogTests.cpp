// The hang watchdog: a message thread blocked past the limit is reported once
// it answers again, with how long it was gone, the labelled task and where it
// was stuck (inside dlopen too, where the loader's lock is held); a thread that
// keeps answering is never reported.

#include "app/diagnostics/HangWatchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <thread>

// Exported and kept out of line so the sampler finds it by name.
extern "C" __attribute__ ((noinline, visibility ("default"))) void tolvaTestBlockTheMessageThread (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (5);
}

namespace
{
std::mutex loadingLock;
std::condition_variable loadingChanged;
bool loadingMayFinish = false;
void* waitingLibrary = nullptr;

void letLoadingFinish()
{
    const std::lock_guard<std::mutex> l (loadingLock);
    loadingMayFinish = true;
    loadingChanged.notify_all();
}
} // namespace

// The test library's constructor calls this: the message thread is inside
// dlopen, holding the loader's lock, until the test lets it go on.
extern "C" __attribute__ ((noinline, visibility ("default"))) void tolvaTestWhileLoading()
{
    std::unique_lock<std::mutex> l (loadingLock);
    loadingChanged.wait (l, [] { return loadingMayFinish; });
}

extern "C" __attribute__ ((noinline, visibility ("default"))) void tolvaTestOpenALibraryThatWaits()
{
    waitingLibrary = dlopen (TOLVA_TEST_LOADER_GATE, RTLD_NOW | RTLD_LOCAL);
}

namespace
{
struct Reports
{
    std::mutex lock;
    juce::StringArray texts;

    HangWatchdog::Reporter reporter()
    {
        return [this] (const juce::String& t) { std::lock_guard<std::mutex> g (lock); texts.add (t); };
    }

    juce::StringArray taken()
    {
        std::lock_guard<std::mutex> g (lock);
        return texts;
    }
};

void pumpFor (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
} // namespace

TEST (HangWatchdog, ABlockedMessageThreadIsReportedWithWhereItWas)
{
    Reports reports;
    HangWatchdog watchdog (reports.reporter());
    pumpFor (300);

    {
        HangWatchdog::Activity task ("the freeze test");
        tolvaTestBlockTheMessageThread (1200);
    }
    pumpFor (600);

    const auto texts = reports.taken();
    ASSERT_EQ (texts.size(), 1);
    const auto& report = texts[0];

    EXPECT_TRUE (report.startsWith ("FREEZE: the UI didn't answer for ")) << report;
    const auto seconds = report.fromFirstOccurrenceOf ("for ", false, false).upToFirstOccurrenceOf (" s", false, false);
    EXPECT_GE (seconds.getDoubleValue(), 1.0) << report;
    EXPECT_LT (seconds.getDoubleValue(), 5.0) << report;
    EXPECT_TRUE (report.contains (", during: the freeze test")) << report;
    EXPECT_TRUE (report.contains ("\n  where the UI thread was:\n    stack seen ")) << report;
    EXPECT_TRUE (report.contains ("tolvaTestBlockTheMessageThread")) << report;
}

TEST (HangWatchdog, AMessageThreadStuckInsideDlopenIsSampledAndReported)
{
    Reports reports;
    HangWatchdog watchdog (reports.reporter());
    pumpFor (300);

    // The message thread stays inside dlopen until the watchdog has sampled it
    // twice there; a sampler that waits for the loader never gets that far.
    loadingMayFinish = false;
    std::atomic<bool> sampledWhileInside { false };
    std::thread releaser ([&]
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (watchdog.samplesOfCurrentFreeze() < 2 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        sampledWhileInside = watchdog.samplesOfCurrentFreeze() >= 2;
        letLoadingFinish();
    });

    tolvaTestOpenALibraryThatWaits();
    releaser.join();
    ASSERT_NE (waitingLibrary, nullptr) << dlerror();

    for (int i = 0; i < 100 && reports.taken().isEmpty(); ++i)
        pumpFor (100);
    dlclose (std::exchange (waitingLibrary, nullptr));

    EXPECT_TRUE (sampledWhileInside);
    const auto texts = reports.taken();
    ASSERT_EQ (texts.size(), 1);
    const auto& report = texts[0];
    EXPECT_TRUE (report.startsWith ("FREEZE: the UI didn't answer for ")) << report;
    EXPECT_TRUE (report.contains ("\n        tolvaTestWhileLoading\n")) << report;
    EXPECT_TRUE (report.contains ("\n        tolvaTestOpenALibraryThatWaits\n")) << report;
}

TEST (HangWatchdog, AMessageThreadThatKeepsAnsweringIsNeverReported)
{
    Reports reports;
    {
        HangWatchdog watchdog (reports.reporter());
        for (int i = 0; i < 10; ++i)
        {
            tolvaTestBlockTheMessageThread (150); // short stalls, well under the limit
            pumpFor (60);
        }
    }
    EXPECT_TRUE (reports.taken().isEmpty()) << reports.taken().joinIntoString ("\n");
}

TEST (HangWatchdogReport, GroupsIdenticalStacksAndListsTheThreeMostFrequent)
{
    const juce::StringArray samples { "a\nmain", "b\nmain", "a\nmain", "c\nmain", "d\nmain", "a\nmain", "b\nmain" };
    const auto report = HangWatchdog::formatReport (2.345, {}, samples);

    EXPECT_EQ (report,
               "FREEZE: the UI didn't answer for 2.35 s (not inside a labelled task: a plugin window, a dialog, painting...)"
               "\n  where the UI thread was:"
               "\n    stack seen 3 of 7 times:\n        a\n        main"
               "\n    stack seen 2 of 7 times:\n        b\n        main"
               "\n    stack seen 1 of 7 times:\n        c\n        main");
}

TEST (HangWatchdogReport, NamesEveryLabelledTask)
{
    const auto report = HangWatchdog::formatReport (0.5, { "opening a project", "undo snapshot" }, {});
    EXPECT_EQ (report, "FREEZE: the UI didn't answer for 0.50 s, during: opening a project, undo snapshot\n  where the UI thread was:");
}

TEST (StackSampler, AnInvalidThreadGivesAnEmptySampleAtOnce)
{
    EXPECT_TRUE (platform::StackSampler::sample ({}, 40).isEmpty());
}

TEST (StackSampler, TheSameAddressIsDescribedTheSameWayTwice)
{
    const auto* address = reinterpret_cast<const void*> (&tolvaTestBlockTheMessageThread);
    const auto first = platform::StackSampler::describeAddress (address);
    EXPECT_EQ (first, "tolvaTestBlockTheMessageThread");
    EXPECT_EQ (platform::StackSampler::describeAddress (address), first);
}
