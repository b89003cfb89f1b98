// The performance monitor: a message thread stalled inside a labelled task is
// logged once it answers, with the label and where it was stuck (sampled from
// the watchdog thread); the log's lines and its trimming; the freeze report's
// grouping of stacks.

#include "ui/main/PerformanceMonitor.h"

#include <gtest/gtest.h>

// Exported and kept out of line so that the sampler finds it by name.
extern "C" __attribute__ ((noinline, visibility ("default"))) void tolvaTestStallTheMessageThread (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (5);
}

namespace
{
struct ScopedLog
{
    juce::TemporaryFile file { ".txt" };
    ScopedLog() { PerfMonitor::setLogFileForTesting (file.getFile()); }
    ~ScopedLog() { PerfMonitor::setLogFileForTesting ({}); }
    juce::String text() const { return file.getFile().loadFileAsString(); }
};

void pumpFor (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
} // namespace

TEST (PerfMonitor, AStalledMessageThreadIsLoggedWithItsTaskAndWhereItWas)
{
    ScopedLog log;
    {
        PerfMonitor monitor (nullptr, {});
        pumpFor (300);
        {
            const PerfMonitor::Activity task ("saving the project");
            tolvaTestStallTheMessageThread (1500);
        }
        // The watchdog sees the heartbeat again within a round or two.
        for (int i = 0; i < 100 && ! log.text().contains ("FREEZE"); ++i)
            pumpFor (50);
    }

    const auto text = log.text();
    ASSERT_TRUE (text.contains ("FREEZE: the UI didn't answer for ")) << text;
    EXPECT_TRUE (text.contains (" s, during: saving the project")) << text;
    EXPECT_TRUE (text.contains ("  where the UI thread was:\r\n    stack seen ")) << text;
    EXPECT_TRUE (text.contains ("tolvaTestStallTheMessageThread")) << text;

    // One freeze, about as long as the stall.
    const auto after = text.fromFirstOccurrenceOf ("answer for ", false, false);
    const auto seconds = after.upToFirstOccurrenceOf (" s", false, false).getDoubleValue();
    EXPECT_GE (seconds, 1.0);
    EXPECT_EQ (text.indexOf ("FREEZE"), text.lastIndexOf ("FREEZE"));
}

TEST (PerfMonitor, AMessageThreadThatAnswersIsNeverLogged)
{
    ScopedLog log;
    {
        PerfMonitor monitor (nullptr, {});
        pumpFor (1200);
    }
    EXPECT_TRUE (log.text().contains ("---- Tolva DAW started ("));
    EXPECT_FALSE (log.text().contains ("FREEZE"));
}

// The longest gap is the longest stall since the last reading: a later,
// shorter one does not replace it, one still open when read counts, and the
// reading after starts afresh.
TEST (PerfMonitor, TheLongestGapIsTheLongestStallSinceTheLastReading)
{
    ScopedLog log;
    PerfMonitor monitor (nullptr, {});
    pumpFor (200);
    monitor.takeLongestGapMs();

    tolvaTestStallTheMessageThread (700);
    pumpFor (200);
    tolvaTestStallTheMessageThread (150);
    pumpFor (200);
    const auto first = monitor.takeLongestGapMs();
    EXPECT_GE (first, 700u);
    EXPECT_LT (first, 700u + 1000u);

    pumpFor (300);
    EXPECT_LT (monitor.takeLongestGapMs(), 700u) << "counted afresh after a reading";

    pumpFor (100);
    tolvaTestStallTheMessageThread (400);
    EXPECT_GE (monitor.takeLongestGapMs(), 400u) << "a stall read before the next heartbeat";
}

TEST (PerfMonitor, ActivitiesNest)
{
    EXPECT_EQ (PerfMonitor::currentActivity(), juce::String());
    {
        const PerfMonitor::Activity outer ("opening a project");
        {
            const PerfMonitor::Activity inner ("undo snapshot");
            EXPECT_EQ (PerfMonitor::currentActivity(), "undo snapshot");
        }
        EXPECT_EQ (PerfMonitor::currentActivity(), "opening a project");
    }
    EXPECT_EQ (PerfMonitor::currentActivity(), juce::String());
}

TEST (PerfMonitor, LinesAreStampedEndWithCrLfAndABigLogKeepsItsNewerHalf)
{
    ScopedLog log;
    PerfMonitor::log ("first\nsecond");
    const auto text = log.text();
    ASSERT_TRUE (text.endsWith ("  first\r\nsecond\r\n")) << text;
    const auto stamp = text.substring (0, 19);
    EXPECT_TRUE (juce::Time::fromISO8601 (stamp.replaceCharacter (' ', 'T')).toMilliseconds() > 0) << stamp;

    // 2.5 MB of numbered lines: what stays starts with a whole line after the middle.
    juce::MemoryOutputStream lines;
    for (int i = 0; lines.getDataSize() < 2500000; ++i)
        lines << "line " << juce::String (i).paddedLeft ('0', 7) << " ............................................\r\n";
    const auto big = lines.toString();
    log.file.getFile().replaceWithText (big);
    PerfMonitor::log ("after the cut");

    const auto cut = log.text();
    EXPECT_LT (cut.length(), big.length() / 2 + 200);
    EXPECT_TRUE (cut.startsWith ("line ")) << cut.substring (0, 40);
    EXPECT_TRUE (cut.endsWith ("  after the cut\r\n"));
    EXPECT_TRUE (big.contains (cut.upToFirstOccurrenceOf ("\r\n", true, false)));
}

TEST (PerfMonitor, StacksThatDifferOnlyInOffsetsAreOnePlace)
{
    const juce::StringArray samples {
        "wait (+0x10)\nsave (+0x20)", "wait (+0x14)\nsave (+0x20)", "paint\nrepaint", "wait (+0x18)\nsave (+0x24)" };
    const auto text = PerfMonitor::formatFreeze (1.5, {}, samples);
    EXPECT_TRUE (text.startsWith ("FREEZE: the UI didn't answer for 1.50 s (not inside a labelled task: a plugin window, a dialog, painting...)"));
    EXPECT_TRUE (text.contains ("\n    stack seen 3 of 4 times:\n        wait (+0x10)\n        save (+0x20)"));
    EXPECT_TRUE (text.contains ("\n    stack seen 1 of 4 times:\n        paint\n        repaint"));
    EXPECT_LT (text.indexOf ("seen 3"), text.indexOf ("seen 1"));
}
