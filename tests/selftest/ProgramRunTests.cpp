// The harness seen from outside: the real program started with no option and
// with an unknown one starts as ever; the feature-test options run in the
// runner's order and a missing test fails the run; the bypass check passes
// with both outside test plug-ins; and a reading pipe sees each line at once.

#include "selftest/feature/TestAudioFiles.h"

#include "tests/support/ProgramHome.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
class ProgramRuns : public testsupport::ProgramHome
{
protected:
    ProgramRuns() : ProgramHome ("tolva-selftest-runs") {}

    struct Run
    {
        juce::String output;
        unsigned exitCode = 99;
        bool ended = false;
    };

    Run runProgram (const juce::StringArray& arguments)
    {
        juce::ChildProcess p;
        juce::StringArray args { TOLVA_DAW_BINARY };
        args.addArray (arguments);
        Run run;
        if (! p.start (args))
            return run;
        run.output = p.readAllProcessOutput();
        run.ended = p.waitForProcessToFinish (120000);
        run.exitCode = run.ended ? p.getExitCode() : 99;
        if (! run.ended)
            p.kill();
        return run;
    }
};

TEST_F (ProgramRuns, WithoutAnOptionOrWithAnUnknownOneTheProgramStartsAsEver)
{
    // The start-up check, armed from the environment so the command line
    // stays as given: it reports once the main window is up and quits.
    remember ("TOLVA_STARTUP_TEST", "1");
    remember ("TOLVA_NO_WELCOME", "1");
    for (const auto& arguments : { juce::StringArray(), juce::StringArray ({ "--no-such-option" }),
                                   juce::StringArray ({ "--undo-testing", "x--vca-test" }) })
    {
        const auto run = runProgram (arguments);
        const auto line = arguments.joinIntoString (" ");
        EXPECT_TRUE (run.ended) << line;
        EXPECT_EQ (run.exitCode, 0u) << line << "\n" << run.output;
        EXPECT_TRUE (run.output.contains ("STARTUP PASS")) << line << ": the main window came up\n" << run.output;
        EXPECT_FALSE (run.output.contains ("not available in this build")) << line << "\n" << run.output;
        EXPECT_FALSE (run.output.contains ("PASS\n") && ! run.output.contains ("STARTUP PASS")) << run.output;
    }
}

TEST_F (ProgramRuns, TheScanCheckEndsTheProgramAndAWindowHookLeavesItRunning)
{
    remember ("TOLVA_NO_WELCOME", "1");
    remember ("TOLVA_SCAN_CHECK", "1");
    auto run = runProgram ({});
    EXPECT_EQ (run.exitCode, 0u) << run.output;
    EXPECT_TRUE (run.output.contains ("SCAN again: 0 new")) << run.output;
    EXPECT_FALSE (run.output.contains ("not available in this build")) << run.output;

    // A window hook prints its window's place and leaves the workstation
    // running: here the start-up check ends it later.
    remember ("TOLVA_SCAN_CHECK", "");
    remember ("TOLVA_SHOW_SYNTH", "1");
    remember ("TOLVA_STARTUP_TEST", "1");
    remember ("TOLVA_STARTUP_TEST_MS", "4000");
    run = runProgram ({});
    EXPECT_EQ (run.exitCode, 0u) << run.output;
    EXPECT_TRUE (run.output.contains ("SYNTH_WINDOW ")) << run.output;
    EXPECT_LT (run.output.indexOf ("SYNTH_WINDOW "), run.output.indexOf ("STARTUP PASS")) << run.output;
}

TEST_F (ProgramRuns, FeatureTestsRunInTheRunnersOrder)
{
    // The stacked-blocks check (9th) runs before the mono-item one (20th)
    // whatever the command line's order, and the last one run sets the exit
    // code (a missing check failing the run is the runner's unit test).
    const auto run = runProgram ({ "--mono-item-test", "--stacked-test" });
    EXPECT_EQ (run.exitCode, 0u) << run.output;
    const auto stacked = run.output.indexOf ("exactly stacked blocks become one");
    const auto mono = run.output.indexOf ("plays in both speakers alike");
    EXPECT_GE (stacked, 0) << run.output;
    EXPECT_GT (mono, stacked) << "stacked (9) before mono item (20)\n" << run.output;
}

TEST_F (ProgramRuns, WithoutADisplayTheWorkstationSaysSoAndACommandLineModeStillRuns)
{
    // No X server to reach: the windows cannot open, so the workstation says
    // why and exits 1 (it used to crash at its first window); a mode that
    // renders still runs to its verdict, without a progress window.
    remember ("DISPLAY", "");
    remember ("TOLVA_NO_WELCOME", "1");
    const auto start = runProgram ({});
    EXPECT_TRUE (start.ended);
    EXPECT_EQ (start.exitCode, 1u) << start.output;
    EXPECT_TRUE (start.output.contains ("needs a graphical display")) << start.output;

    const auto mode = runProgram ({ "--mono-item-test" });
    EXPECT_EQ (mode.exitCode, 0u) << mode.output;
    EXPECT_TRUE (mode.output.contains ("saved and opened again: plays in both speakers alike")) << mode.output;
}

TEST_F (ProgramRuns, TheBypassCheckPassesWithBothOutsideTestPluginsAndCatchesABrokenBypass)
{
    remember ("TMPDIR", root.getFullPathName());
    const auto tone = FeatureTests::writeTone ("tolva_selftest_bypass_tone.wav", 2, 1.0, 0.5f);
    remember ("TOLVA_PLUGIN_SIGNAL", tone.getFullPathName());
    struct Case { const char* file; const char* latency; };
    for (const auto& c : { Case { TOLVA_TEST_EFFECT_FILE, "latency 0," }, Case { TOLVA_TEST_LATENCY_FILE, "latency 256," } })
    {
        remember ("TOLVA_PLUGIN_IN", c.file);
        const auto run = runProgram ({ "--plugin-bypass-check" });
        EXPECT_EQ (run.exitCode, 0u) << c.file << "\n" << run.output;
        EXPECT_TRUE (run.output.contains (c.latency)) << run.output;
        EXPECT_TRUE (run.output.contains ("bypassed vs original")) << run.output;
    }

    // A bypass that goes on processing is caught: the gain at 75 % (+3 dB)
    // is still applied with the bypass on.
    remember ("TOLVA_PLUGIN_IN", TOLVA_TEST_BROKEN_BYPASS_FILE);
    const auto broken = runProgram ({ "--plugin-bypass-check" });
    EXPECT_NE (broken.exitCode, 0u) << broken.output;
    EXPECT_TRUE (broken.output.contains ("WRONG, not bypassed vs original")) << broken.output;
    EXPECT_TRUE (broken.output.contains ("its other parameters at 75 %")) << broken.output;
}

TEST_F (ProgramRuns, AReadingPipeSeesALineWhileTheProgramStillRuns)
{
    juce::ChildProcess probe;
    ASSERT_TRUE (probe.start (TOLVA_CONSOLE_PROBE, juce::ChildProcess::wantStdOut));
    juce::String seen;
    // The probe sleeps for a minute after its line: without a flush the pipe
    // would stay empty until it ends, and this read would return only then.
    // One byte a read: the reading side's stdio would otherwise wait to fill
    // a larger request.
    while (! seen.endsWithChar ('\n'))
    {
        char c = 0;
        if (probe.readProcessOutput (&c, 1) != 1)
            break;
        seen += juce::String::charToString ((juce::juce_wchar) (juce::uint8) c);
    }
    EXPECT_TRUE (probe.isRunning()) << "the line came before the program ended";
    EXPECT_EQ (seen, "  ok    the line is out before the program ends\n");
    probe.kill();
}
} // namespace
