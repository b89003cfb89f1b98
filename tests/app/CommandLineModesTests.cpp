// The command-line modes: how options and their arguments are read, and every
// mode run as the real program (under the test's own X server, with a home of
// its own) with its exit code and its line checked. A mode this build cannot
// run says so and exits with 1, never 0.

#include "app/CommandLineModes.h"
#include "selftest/checks/FeatureTestTable.h"

#include "tests/support/ProgramHome.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
using namespace CommandLineModes;

// An option counts where it stands as a word between spaces or line ends. The three refused cases
// each break a different edge: a letter before it and a slash after, a slash before it and a
// hyphen after, and a longer word that merely begins like it. Without that rule, opening a project
// from an oddly named folder would start a test mode.
TEST (CommandLineOptions, AreWordsOfTheirOwnNotPiecesOfAPath)
{
    EXPECT_TRUE (hasOption ("--rpp-report a.rpp", "--rpp-report"));
    EXPECT_TRUE (hasOption ("x --undo-test", "--undo-test"));
    EXPECT_FALSE (hasOption ("/home/me/x--undo-test/song.tlv", "--undo-test"));
    EXPECT_FALSE (hasOption ("/home/me/--undo-test-old/song.tlv", "--undo-test"));
    EXPECT_FALSE (hasOption ("--video-uix", "--video-ui"));
    EXPECT_EQ (findMode ("/music/mix--cpu-test/song.tlv"), juce::String()) << "a project path starts no mode";
}

// The order of the mode table decides, not the order on the command line. In the first line
// "--roundtrip-test" is written first, yet "--tolva-test" is the answer. An option that is no
// mode, such as "--demo", gives an empty string, which callers can read as a normal start.
TEST (CommandLineOptions, TheFirstModeOfTheTableWinsWhereverItStands)
{
    EXPECT_EQ (findMode ("--roundtrip-test --tolva-test"), "--tolva-test");
    EXPECT_EQ (findMode ("--stretch-test --rpp-report a.rpp"), "--stretch-test");
    EXPECT_EQ (findMode ("--stacked-test --undo-test"), "--undo-test") << "the runner's options in their own order";
    EXPECT_EQ (findMode ("--demo"), juce::String());
}

TEST (CommandLineOptions, ArgumentsAreTheRestTrimmedCutAndUnquoted)
{
    // With cut set, the argument ends where the next option begins; without it, the rest of the
    // line is taken, later options included.
    struct Case { const char* line; const char* option; bool cut; const char* expected; };
    // Spaces around the argument go, and so do the quotes at its ends, even when they don't match:
    // 'a.rpp" and 'a.rpp both give a.rpp. With the cut, "/my song.tlv" --jack gives /my song.tlv,
    // its inner space kept; without it "/v.mp4 --play" stays whole. An option with nothing behind
    // it gives an empty string.
    const Case cases[] {
        { "--rpp-report   /a/b c.rpp  ", "--rpp-report", false, "/a/b c.rpp" },
        { "--cpu-test \"/my song.tlv\" --jack", "--cpu-test", true, "/my song.tlv" },
        { "--cpu-test /x.tlv --jack", "--cpu-test", true, "/x.tlv" },
        { "--video-ui /v.mp4 --play", "--video-ui", false, "/v.mp4 --play" },
        { "--perf-report 'a.rpp\"", "--perf-report", false, "a.rpp" },
        { "--perf-report 'a.rpp", "--perf-report", false, "a.rpp" },
        { "--widgets-png", "--widgets-png", false, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (argumentOf (c.line, c.option, c.cut), c.expected) << c.line;
}

//==============================================================================
class ProgramModes : public testsupport::ProgramHome
{
protected:
    ProgramModes() : ProgramHome ("tolva-modes") {}

    void SetUp() override
    {
        // The base prepares its part first; the test's own variable is added after it.
        ProgramHome::SetUp();
        remember ("TOLVA_NO_WELCOME", "");
    }

    struct Run
    {
        juce::String output;
        // 99 is neither the 0 nor the 1 the tests expect, so a run that never ended can't pass for
        // one that did.
        unsigned exitCode = 99;
        bool ended = false;
    };

    // Runs the program on each argument list, a few at a time (each is a
    // process of its own with its own instance channel).
    std::vector<Run> runAll (const std::vector<juce::StringArray>& argumentLists)
    {
        // One slot for each argument list, at the same index, so the results come back in the
        // order of the lists however the processes finish.
        std::vector<Run> runs (argumentLists.size());
        constexpr size_t together = 4;
        // Each batch is started whole and then collected, so its processes run side by side. The
        // min below handles a short last batch: six lists make the batches 0 to 3 and 4 to 5.
        for (size_t first = 0; first < argumentLists.size(); first += together)
        {
            // Held by pointer because a ChildProcess can be neither copied nor moved.
            std::vector<std::unique_ptr<juce::ChildProcess>> batch;
            const auto last = std::min (argumentLists.size(), first + together);
            for (size_t i = first; i < last; ++i)
            {
                // Each run its own runtime folder, so none hands over to another.
                const auto runtime = root.getChildFile ("runtime").getChildFile (juce::String ((int) i));
                runtime.createDirectory();
                // The child takes its copy of the environment when it starts, so this must come
                // before start(). The next round may then overwrite the variable without
                // disturbing the processes already running.
                setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
                auto p = std::make_unique<juce::ChildProcess>();
                // The arguments go as an array, not as one line, so a path with spaces stays a
                // single argument.
                juce::StringArray args { TOLVA_DAW_BINARY };
                args.addArray (argumentLists[i]);
                // A failed start is recorded but doesn't leave the loop: the process is still
                // added, which keeps batch[i - first] in step with runs[i].
                EXPECT_TRUE (p->start (args)) << args.joinIntoString (" ");
                batch.push_back (std::move (p));
            }
            for (size_t i = first; i < last; ++i)
            {
                auto& p = *batch[i - first];
                auto& run = runs[i];
                // The output is read before the wait. A program whose output pipe filled up with
                // nobody reading would block on its next write and never reach its end.
                run.output = p.readAllProcessOutput();
                run.ended = p.waitForProcessToFinish (60000);
                // The exit code has a meaning only after the process has ended; a run that has not
                // is given 99 and is killed below, so it doesn't outlive the test.
                run.exitCode = run.ended ? p.getExitCode() : 99;
                if (! run.ended)
                    p.kill();
            }
        }
        return runs;
    }

};

TEST_F (ProgramModes, EveryModeThisBuildLacksSaysSoAndExitsWithOne)
{
    // The modes expected to work, kept by hand; the feature checks are added from their own table
    // below. A new mode that is in neither place ends up among the refused ones, and the test
    // fails until it is listed here or has its function in the table.
    juce::StringArray runnable { "--tolva-test", "--plugin-bypass-check", "--plugin-png", "--rpp-report", "--playhead-png", "--cursor-png", "--drums-png", "--orchestra-png",
                                       "--pianoroll-ui", "--widgets-png", "--item-ui", "--mixer-ui",
                                       "--multiout-cpu", "--cpu-test", "--stretch-test", "--perf-report", "--play-test",
                                       "--device-guard-test", "--template-tracks", "--multiout-test", "--kontakt-layout-test",
                                       "--timeline-dump", "--controller-test", "--video-test",
                                       "--roundtrip-test", "--routing-test", "--surround-fx-test", "--midicontrol-test",
                                       "--synth-png", "--render-ui", "--import-ui", "--video-ui" };
    // The feature checks this build has are the table's rows with a function.
    for (const auto& test : FeatureTests::table())
        if (test.plain != nullptr || test.withFile != nullptr)
            runnable.add (test.option);
    std::vector<juce::StringArray> lists;
    juce::StringArray options;
    for (const auto& option : modeOptions())
        if (! runnable.contains (option))
        {
            options.add (option);
            // Options and lists grow together, so the same index names the option of a run. The
            // path given with it leads to nothing, in case the mode wants a file.
            lists.push_back ({ option, root.getChildFile ("nothing").getFullPathName() });
        }

    // Every part this build needs is in it: no mode is left to refuse. Should
    // one come back (a mode added before its part), it must say so and fail.
    EXPECT_TRUE (options.isEmpty()) << "modes this build refuses: " << options.joinIntoString (" ");
    // With no refused mode the lists are empty, runAll starts nothing and the loop below has no
    // rounds; the expectation before it is then the whole test.
    const auto runs = runAll (lists);
    for (size_t i = 0; i < runs.size(); ++i)
    {
        EXPECT_TRUE (runs[i].ended) << options[(int) i];
        EXPECT_EQ (runs[i].exitCode, 1u) << options[(int) i] << "\n" << runs[i].output;
        EXPECT_TRUE (runs[i].output.contains (notAvailableLine (options[(int) i]))) << options[(int) i] << "\n" << runs[i].output;
    }
}

TEST_F (ProgramModes, TheReaperReportPrintsTheImportAndEndsWithZero)
{
    const auto rpp = root.getChildFile ("Live.rpp");
    // A small project that reaches several parts of the report: a tempo of 96 in 3/4, one muted
    // track, and one item whose sound file doesn't exist.
    ASSERT_TRUE (rpp.replaceWithText (R"(<REAPER_PROJECT 0.1 "6.80/linux" 1700000000
  TEMPO 96 3 4
  <TRACK {A}
    NAME Vox
    MUTESOLO 1 0 0
    <ITEM
      POSITION 2
      LENGTH 1
      <SOURCE WAVE
        FILE "/nowhere/vox.wav"
      >
    >
  >
>
)"));
    // Both outcomes run in one batch: the project above and a path where no project is.
    const auto runs = runAll ({ { "--rpp-report", rpp.getFullPathName() },
                                { "--rpp-report", root.getChildFile ("gone.rpp").getFullPathName() } });
    ASSERT_EQ (runs.size(), 2u);
    EXPECT_EQ (runs[0].exitCode, 0u) << runs[0].output;
    // The line break straight after the colon means the error text is empty.
    EXPECT_TRUE (runs[0].output.contains ("error: \n")) << runs[0].output;
    // The item whose file can't be found is counted as missing and not as an item, hence items 0
    // and missing 1.
    EXPECT_TRUE (runs[0].output.contains ("tracks 1, items 0, missing 1, envelopes 0, sends 0")) << runs[0].output;
    EXPECT_TRUE (runs[0].output.contains ("bpm 96 3/4, tempo changes ")) << runs[0].output;
    // The closing M goes with the MUTESOLO 1 of the track.
    EXPECT_TRUE (runs[0].output.contains ("  0 Vox  mix 1 -> 0  0.0 dB pan 0.00  items 0 M\n")) << runs[0].output;
    EXPECT_TRUE (runs[0].output.contains ("items 0 M")) << runs[0].output;
    // The report names the file without its folder.
    EXPECT_TRUE (runs[0].output.contains ("  missing: vox.wav\n")) << runs[0].output;

    EXPECT_EQ (runs[1].exitCode, 1u) << runs[1].output;
    EXPECT_TRUE (runs[1].output.contains ("error: no REAPER project at")) << runs[1].output;
}

TEST_F (ProgramModes, ThePlayheadPictureIsWritten)
{
    const auto png = root.getChildFile ("playheads.png");
    const auto runs = runAll ({ { "--playhead-png", png.getFullPathName() } });
    EXPECT_EQ (runs[0].exitCode, 0u) << runs[0].output;
    auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 520);
    EXPECT_EQ (image.getHeight(), 300);
    // Two pixels of the same row, so the difference comes from what is drawn at their x: plain
    // background at 10, something else at 65.
    EXPECT_EQ (image.getPixelAt (10, 150).getARGB(), 0xff0e0e11u) << "the background between grid lines";
    EXPECT_NE (image.getPixelAt (65, 150).getARGB(), 0xff0e0e11u) << "a playhead at x 65";
    // A copy goes to the snapshot folder, to be looked at after the run. Whether the copy works
    // isn't part of the test.
    const auto snapshot = juce::File (TOLVA_SNAPSHOT_DIR).getChildFile ("playheads.png");
    snapshot.getParentDirectory().createDirectory();
    png.copyFileTo (snapshot);
}

TEST_F (ProgramModes, TheCursorPicturesAreWrittenBesideTheFile)
{
    const auto png = root.getChildFile ("cursors.png");
    const auto runs = runAll ({ { "--cursor-png", png.getFullPathName() } });
    EXPECT_EQ (runs[0].exitCode, 0u) << runs[0].output;
    for (auto* name : { "all", "knife", "stretch", "pen", "brush" })
    {
        const auto big = juce::ImageFileFormat::loadFrom (root.getChildFile ("cursors-" + juce::String (name) + "@4x.png"));
        const auto small = juce::ImageFileFormat::loadFrom (root.getChildFile ("cursors-" + juce::String (name) + "@1x.png"));
        ASSERT_TRUE (big.isValid() && small.isValid()) << name;
        EXPECT_EQ (big.getHeight(), 128) << name;
        EXPECT_EQ (small.getHeight(), 32) << name;
        // At four times the size a 32 pixel cursor is 128 high and wide. The "all" picture is 512
        // wide, room for four cursors of 128 in a row.
        EXPECT_EQ (big.getWidth(), juce::String (name) == "all" ? 512 : 128) << name;
    }
}

// Whether the makers' plug-ins pass depends on the machine, so both verdicts are accepted. What
// must hold is that they agree: one verdict and not both, exit code 0 with PASS and 1 with FAIL,
// and a failed check listed exactly when the verdict is FAIL.
TEST_F (ProgramModes, TheMakersPluginCheckEndsWithItsVerdict)
{
    const auto runs = runAll ({ { "--tolva-test" } });
    const auto& out = runs[0].output;
    EXPECT_TRUE (out.contains (" plugins in ")) << out;
    EXPECT_TRUE (out.contains ("  menu: ")) << out;
    ASSERT_TRUE (out.contains ("TOLVA PASS") != out.contains ("TOLVA FAIL")) << out;
    EXPECT_EQ (runs[0].exitCode, out.contains ("TOLVA PASS") ? 0u : 1u) << out;
    EXPECT_EQ (out.contains ("  FAIL  "), out.contains ("TOLVA FAIL")) << "the verdict follows the checks\n" << out;
}

TEST_F (ProgramModes, TheBypassCheckRunsAPluginOverASignalOrSaysItCouldNot)
{
    // A signal with energy everywhere: a chirp-like sum of two tones.
    const auto signal = root.getChildFile ("signal.wav");
    {
        // One second of stereo at 48 kHz. The steps of 0.031 and 0.0071 radians a sample are tones
        // of about 237 and 54 Hz, the first shifted by one radian on the second channel so the
        // channels differ. The peaks add up to at most 0.5, well below full scale.
        juce::AudioBuffer<float> b (2, 48000);
        for (int i = 0; i < b.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, i, (float) (0.3 * std::sin (0.031 * i + ch) + 0.2 * std::sin (0.0071 * i)));
        juce::WavAudioFormat wav;
        auto out = signal.createOutputStream();
        ASSERT_NE (out, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (out.get(), 48000.0, 2, 32, {}, 0));
        ASSERT_NE (w, nullptr);
        // The writer owns the stream from here on, so the unique_ptr must let go of it, but not
        // before the writer is known to exist: when none is made, the stream is still ours to
        // delete. The writer closes the file at the end of this block, before a program reads it.
        out.release();
        ASSERT_TRUE (w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples()));
    }
    remember ("TOLVA_PLUGIN_SIGNAL", signal.getFullPathName());

    // First a path with no plug-in, which must fail with the file's name in the message; then the
    // real one.
    remember ("TOLVA_PLUGIN_IN", root.getChildFile ("nothing.vst3").getFullPathName());
    auto runs = runAll ({ { "--plugin-bypass-check" } });
    EXPECT_EQ (runs[0].exitCode, 1u) << runs[0].output;
    EXPECT_TRUE (runs[0].output.contains ("FAIL: couldn't run nothing.vst3")) << runs[0].output;

    const auto tonvar = juce::File (TOLVA_TEST_PLUGINS_DIR).getChildFile ("Tonvar.vst3");
    // exists() accepts a folder too, which a VST3 bundle is. Without the plug-in the test is
    // skipped here, but the failing case above has been checked by then.
    if (! tonvar.exists())
        GTEST_SKIP() << "Tonvar is not built";
    // The new value replaces the one given to remember above, and the next program started
    // inherits it.
    setenv ("TOLVA_PLUGIN_IN", tonvar.getFullPathName().toRawUTF8(), 1);
    runs = runAll ({ { "--plugin-bypass-check" } });
    EXPECT_EQ (runs[0].exitCode, 0u) << runs[0].output;
    EXPECT_TRUE (runs[0].output.contains ("Tonvar: latency ")) << runs[0].output;
    EXPECT_TRUE (runs[0].output.contains (" ok, not bypassed vs original ")) << runs[0].output;
}

TEST_F (ProgramModes, ThePluginPictureShowsTheEditorAndSaysWhereOrSaysItCouldNot)
{
    remember ("TOLVA_PLUGIN_IN", root.getChildFile ("nothing.vst3").getFullPathName());
    remember ("TOLVA_PLUGIN_WAIT", "300");
    remember ("TOLVA_PLUGIN_HOLD", "100");
    auto runs = runAll ({ { "--plugin-png" } });
    EXPECT_EQ (runs[0].exitCode, 1u) << runs[0].output;
    EXPECT_TRUE (runs[0].output.contains ("FAIL: can't load ")) << runs[0].output;

    const auto tonvar = juce::File (TOLVA_TEST_PLUGINS_DIR).getChildFile ("Tonvar.vst3");
    if (! tonvar.exists())
        GTEST_SKIP() << "Tonvar is not built";
    setenv ("TOLVA_PLUGIN_IN", tonvar.getFullPathName().toRawUTF8(), 1);
    runs = runAll ({ { "--plugin-png" } });
    EXPECT_EQ (runs[0].exitCode, 0u) << runs[0].output;
    // The rest of the READY line is split at spaces. At least five words are needed before the
    // ones at 2, 3 and 4 are read: two positive numbers and the plug-in's name.
    const auto ready = runs[0].output.fromFirstOccurrenceOf ("READY ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    const auto words = juce::StringArray::fromTokens (ready, " ", {});
    ASSERT_GE (words.size(), 5) << runs[0].output;
    EXPECT_GT (words[2].getIntValue(), 0);
    EXPECT_GT (words[3].getIntValue(), 0);
    EXPECT_EQ (words[4], "Tonvar");
}

TEST_F (ProgramModes, TheLateHooksFreezeTheWindowOnceAndPrintTheEnginesLoad)
{
    // Three hooks act on a single start: the freeze, the transport setting and the length of the
    // start-up test. The load line is looked for in the output, the freeze in the performance log.
    remember ("TOLVA_FREEZE_TEST", "1");
    remember ("TOLVA_AUTOPLAY", "stopped");
    remember ("TOLVA_STARTUP_TEST_MS", "9000");
    const auto runs = runAll ({ { "--startup-test" } });
    EXPECT_EQ (runs[0].exitCode, 0u) << runs[0].output;
    EXPECT_TRUE (runs[0].output.contains ("engine cpu ")) << runs[0].output;

    // The log lies under the home this test gives the program, so no log of the user's can satisfy
    // the check.
    const auto log = root.getChildFile ("home/.config/Tolva/TolvaDAW/Tolva performance log.txt");
    ASSERT_TRUE (log.existsAsFile());
    EXPECT_TRUE (log.loadFileAsString().contains ("the freeze test")) << log.loadFileAsString();
}

TEST_F (ProgramModes, TheWelcomeSelfTestGoesThroughEveryStartAndPasses)
{
    const auto runs = runAll ({ { "--welcome-test" } });
    EXPECT_EQ (runs[0].exitCode, 0u) << runs[0].output;
    // Split into lines because contains() on a list compares whole entries: PASS has to be a line
    // of its own, not a piece of a longer one.
    const auto lines = juce::StringArray::fromLines (runs[0].output);
    EXPECT_TRUE (lines.contains ("PASS")) << runs[0].output;
    EXPECT_TRUE (lines.contains ("click Beat Making: the window closes, an untitled project with its 4 samples: ok")) << runs[0].output;
    EXPECT_TRUE (lines.contains ("...Esc closes it, the project stays: ok")) << runs[0].output;
}
} // namespace

// A film ffprobe cannot read ends the video test after its probe line, on the
// message thread's verdict, with 1 and no window.
TEST_F (ProgramModes, TheVideoTestOfAFileThatIsNoFilmEndsAfterItsProbeWithOne)
{
    // The file exists but holds plain text, so it is the probe that has to turn it down, not a
    // check for the file's presence.
    const auto notAFilm = root.getChildFile ("movie.mp4");
    ASSERT_TRUE (notAFilm.replaceWithText ("not really a video"));
    const auto runs = runAll ({ { "--video-test", notAFilm.getFullPathName() } });
    ASSERT_EQ (runs.size(), 1u);
    EXPECT_TRUE (runs[0].ended);
    EXPECT_EQ (runs[0].exitCode, 1u) << runs[0].output;
    EXPECT_TRUE (runs[0].output.contains ("ms: ok=0 ")) << runs[0].output;
    // Neither the window's lines nor a seek may follow: the run ends on the probe's answer.
    EXPECT_FALSE (runs[0].output.contains ("VIDEO ")) << runs[0].output;
    EXPECT_FALSE (runs[0].output.contains ("seek to")) << runs[0].output;
}
