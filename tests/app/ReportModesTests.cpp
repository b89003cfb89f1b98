// The check and report modes that measure sound and playback: the tone
// measurement and the browser's loop stretch on generated tones, the
// stretch check's verdicts (a tone that is off fails), the busiest range of
// the render-cost report, and "--stretch-test", "--perf-report" and
// "--play-test" run as the real program (under the test's own X server, with
// a home of its own), their exit codes and lines checked.

#include "app/ReportModes.h"
#include "app/SelfTest.h"
#include "engine/hosting/ExternalPlugin.h"
#include "session/media/LoopStretch.h"
#include "session/templates/BuiltInTemplates.h"

#include "tests/support/JackServer.h"
#include "tests/support/ProgramHome.h"

#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Shared by the tone generator, the measurements and the WAV files, so a tone and the figures read
// from it agree on time. The literal sample counts below rest on it: 0.5 s is 24000 samples and
// sample 1200 lies at 0.025 s.
constexpr double rate = 48000.0;

// A sine of `hz` at 0.3, silent for `onset` seconds, then sounding for `seconds`.
juce::AudioBuffer<float> tone (double hz, double seconds, double onset = 0.0, int channels = 1, double total = 0.0)
{
    // The buffer is as long as the longer of onset plus tone and `total`, so a small `total` never
    // cuts the tone. For 352 Hz, 2.5 s, onset 0.5 s and total 3.5 s, the tone fills samples 24000
    // to 143999 of 168000, leaving 0.5 s of silence behind it. Rounding, not truncating, keeps a
    // length given as 100.0 / rate at exactly 100 samples.
    const int begin = (int) std::llround (onset * rate), n = (int) std::llround (seconds * rate);
    juce::AudioBuffer<float> b (channels, juce::jmax (begin + n, (int) std::llround (total * rate)));
    // A new AudioBuffer holds undefined samples; the parts before and after the tone are silent
    // only because of this.
    b.clear();
    // The phase counts from the tone's own first sample, not from the buffer's, so every tone
    // starts at a zero crossing whatever its onset, and all channels are identical.
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, begin + i, (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate)));
    return b;
}

TEST (ToneMeasure, FindsTheFrequencyLengthAndOnsetOfGeneratedTones)
{
    struct Case { double hz, seconds, onset; };
    const Case cases[] { { 440.0, 2.0, 0.0 }, { 352.0, 2.5, 0.5 }, { 880.0, 0.5, 1.25 }, { 97.0, 3.0, 0.01 } };
    for (const auto& c : cases)
    {
        double start = -1.0, hz = 0.0, length = 0.0;
        // The half second of silence after the tone makes the measurement find the tone's end
        // itself; the length of the buffer would be a wrong answer here.
        SelfTest::measureOnset (start, tone (c.hz, c.seconds, c.onset, 2, c.onset + c.seconds + 0.5), rate, hz, length);
        EXPECT_NEAR (hz, c.hz, 0.2) << c.hz;
        // The first and last samples above 0.01 lie within a period's fraction of the tone's ends.
        EXPECT_NEAR (start, c.onset, 0.5 / c.hz) << c.hz;
        // Both ends can each lose a fraction of a period, so the length gets a full period where
        // the start gets half of one: about 10 ms at 97 Hz, 1.1 ms at 880 Hz.
        EXPECT_NEAR (length, c.seconds, 1.0 / c.hz) << c.hz;
    }
}

TEST (ToneMeasure, SilenceAndASingleSampleGiveNoFrequency)
{
    juce::AudioBuffer<float> b (1, 4800);
    b.clear();
    // The values are chosen so that a write can be told from no write: hz and length must go from
    // 9 to 0, while start must still be -1 after silence.
    double start = -1.0, hz = 9.0, length = 9.0;
    SelfTest::measureOnset (start, b, rate, hz, length);
    EXPECT_EQ (start, -1.0) << "silence leaves the start as it was";
    EXPECT_EQ (hz, 0.0);
    EXPECT_EQ (length, 0.0);

    // A lone sample is both the first and the last one heard. It therefore gives a start, 1200 /
    // 48000 = 0.025 s, but a length of 0 and no frequency.
    b.setSample (0, 1200, 0.5f);
    SelfTest::measureOnset (start, b, rate, hz, length);
    EXPECT_DOUBLE_EQ (start, 1200 / rate);
    EXPECT_EQ (length, 0.0);
    EXPECT_EQ (hz, 0.0);

    // Only the first channel counts.
    juce::AudioBuffer<float> right (2, 48000);
    right.clear();
    right.copyFrom (1, 0, tone (440.0, 1.0), 0, 0, 48000);
    // The single sample above left 0.025 here; without the reset the last check could not show
    // that a silent first channel leaves the start untouched.
    start = -1.0;
    SelfTest::measureOnset (start, right, rate, hz, length);
    EXPECT_EQ (hz, 0.0);
    EXPECT_EQ (start, -1.0);
}

TEST (LoopStretch, KeepsThePitchAndMakesTheLengthAskedFor)
{
    struct Case { double hz, seconds, ratio; int channels; };
    // Longer, shorter, unchanged and doubled, with one mono loop among the stereo ones. The first
    // case turns 96000 samples into 120000, or 2.5 s.
    const Case cases[] { { 440.0, 2.0, 1.25, 2 }, { 440.0, 2.0, 0.8, 2 }, { 330.0, 1.5, 1.0, 1 }, { 523.25, 1.0, 2.0, 2 } };
    for (const auto& c : cases)
    {
        const auto in = tone (c.hz, c.seconds, 0.0, c.channels);
        const auto out = LoopStretch::stretchLoop (in, rate, c.ratio);
        EXPECT_EQ (out.getNumChannels(), c.channels) << c.ratio;
        // The sample count must be exact, with a fraction rounded up; only the audible length,
        // measured below, has a tolerance.
        EXPECT_EQ (out.getNumSamples(), (int) std::ceil (in.getNumSamples() * c.ratio)) << c.ratio;
        double start = -1.0, hz = 0.0, length = 0.0;
        SelfTest::measureOnset (start, out, rate, hz, length);
        // Three hertz is far less than the shift that plain resampling would cause: 440 Hz made
        // 1.25 times longer that way would sound at 352 Hz.
        EXPECT_NEAR (hz, c.hz, 3.0) << c.ratio;
        EXPECT_NEAR (length, c.seconds * c.ratio, 0.06) << c.ratio;
        EXPECT_LT (start, 0.03) << "the stretch starts with the loop, " << c.ratio;
        if (c.channels == 2)
        {
            // measureOnset reads the first channel only, so the second one is copied into a mono
            // buffer to be measured at all.
            juce::AudioBuffer<float> second (1, out.getNumSamples());
            second.copyFrom (0, 0, out, 1, 0, out.getNumSamples());
            double s2 = -1.0, hz2 = 0.0, l2 = 0.0;
            SelfTest::measureOnset (s2, second, rate, hz2, l2);
            EXPECT_NEAR (hz2, c.hz, 3.0) << "the second channel is stretched too, " << c.ratio;
        }
    }
}

TEST (LoopStretch, WhatCannotBeStretchedComesBackAsItIs)
{
    const auto shortLoop = tone (440.0, 100.0 / rate);
    // The ratio also picks the input. 1.25 is a usable ratio and goes with a loop of only 100
    // samples, too short to stretch; the others are unusable ratios and go with a half-second
    // tone. NaN compares unequal to 1.25, so it takes the long tone as well.
    for (const double ratio : { 1.25, 0.0, -1.0, std::nan ("") })
    {
        const auto out = LoopStretch::stretchLoop (ratio == 1.25 ? shortLoop : tone (440.0, 0.5), rate, ratio);
        const int expected = ratio == 1.25 ? shortLoop.getNumSamples() : 24000;
        ASSERT_EQ (out.getNumSamples(), expected) << ratio;
        EXPECT_EQ (out.getSample (0, expected / 2), (ratio == 1.25 ? shortLoop : tone (440.0, 0.5)).getSample (0, expected / 2));
    }
    // Here the loop and the ratio are both usable, so only the rate of 0 can be the reason for the
    // unchanged length.
    const auto out = LoopStretch::stretchLoop (tone (440.0, 0.5), 0.0, 1.25);
    EXPECT_EQ (out.getNumSamples(), 24000) << "no rate: as it is";
}

TEST (StretchCheck, AToneThatIsOffFailsItsCase)
{
    // Each case passes a tone of its own figures, and fails one whose pitch
    // or length is off by twice the tolerance: the check can fail.
    for (const auto& c : ReportModes::stretchCases())
    {
        double start = -1.0, hz = 0.0, length = 0.0;
        // The tone sits at 0.5 s in a 4 s buffer, with silence on both sides, so its length comes
        // from its own ends and not from the buffer's.
        SelfTest::measureOnset (start, tone (c.hz, c.seconds, 0.5, 1, 4.0), rate, hz, length);
        EXPECT_TRUE (c.passes (hz, length)) << c.label << " " << hz << " Hz " << length << " s";

        // Twice the tolerance leaves a whole tolerance between the tone and the limit, so the
        // small error of the measurement cannot bring it back into range. The length stays right,
        // so only the pitch can fail the case.
        SelfTest::measureOnset (start, tone (c.hz + 2.0 * c.hzTolerance, c.seconds, 0.5, 1, 4.0), rate, hz, length);
        EXPECT_FALSE (c.passes (hz, length)) << c.label << " " << hz << " Hz";

        // The reverse of the step above: the pitch is right and only the length is off.
        SelfTest::measureOnset (start, tone (c.hz, c.seconds + 2.0 * c.secondsTolerance, 0.5, 1, 4.0), rate, hz, length);
        EXPECT_FALSE (c.passes (hz, length)) << c.label << " " << length << " s";
    }

    // The tone at 450 Hz for the unchanged case, as the program would print it.
    const auto& asItIs = ReportModes::stretchCases().front();
    double start = -1.0, hz = 0.0, length = 0.0;
    SelfTest::measureOnset (start, tone (450.0, 2.0, 0.5, 1, 4.0), rate, hz, length);
    EXPECT_FALSE (asItIs.passes (hz, length));
    EXPECT_EQ (asItIs.line (hz, length), "as it is: 450.0 Hz, 2.000 s");
    // Pitch is printed with one decimal, so 440.04 shows as 440.0, and length with three. This
    // case adds its expected figures in brackets; the unchanged case above prints none.
    EXPECT_EQ (ReportModes::stretchCases()[1].line (440.04, 2.5), "Keep pitch at 80 %: 440.0 Hz, 2.500 s (440 Hz, 2.5 s)");

    // The tone is due at 0.5 s: 4.9 ms late still passes and 11 ms late does not. The -1 is the
    // start value that a measurement of silence leaves in place.
    EXPECT_TRUE (ReportModes::startsOnTime (0.5049));
    EXPECT_FALSE (ReportModes::startsOnTime (0.511));
    EXPECT_FALSE (ReportModes::startsOnTime (-1.0)) << "nothing sounded";
}

TEST (PerfReport, TheBusiestRangeIsTheFirstOfTheMostItems)
{
    using Items = std::vector<std::pair<double, double>>;
    // Each item is a pair of start and end in seconds, `seconds` is the length of the range, and
    // `from` and `count` are the expected answer.
    struct Case { Items items; double seconds, from; int count; };
    // The range from 30 to 34 s holds all three items of the second case. From 29 s it would hold
    // two, since an item that only touches the end of the range does not count. Ties go to the
    // earliest start, hence 0 and not 5 in the third case. Starts are whole seconds and stop short
    // of the hour's last one: an item at 3598.5 s is found from 3598, one at 3599.5 s is not, and
    // the answer is then 0 items from 0 s.
    const Case cases[] {
        { {}, 10.0, 0.0, 0 },
        { { { 30.0, 31.0 }, { 31.0, 32.0 }, { 33.0, 34.0 } }, 4.0, 30.0, 3 },
        { { { 5.0, 6.0 } }, 20.0, 0.0, 1 },
        { { { 100.0, 101.0 }, { 200.0, 201.0 } }, 1.0, 100.0, 1 },
        { { { 3598.5, 3599.0 } }, 1.0, 3598.0, 1 },
        { { { 3599.5, 4000.0 } }, 1.0, 0.0, 0 },
        { { { 4000.0, 4001.0 } }, 1.0, 0.0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto [from, count] = ReportModes::busiestRange (c.items, c.seconds);
        EXPECT_EQ (from, c.from) << c.items.size() << " items, " << c.seconds << " s";
        EXPECT_EQ (count, c.count) << c.items.size() << " items, " << c.seconds << " s";
    }
}

//==============================================================================
class ReportPrograms : public testsupport::ProgramHome
{
protected:
    ReportPrograms() : ProgramHome ("tolva-report-modes") {}

    void SetUp() override
    {
        ProgramHome::SetUp();
        // The program's temporary folder is the test's, so what a run leaves there is seen.
        root.getChildFile ("tmp").createDirectory();
        // Started programs inherit this variable, so their temporary files land in the folder that
        // leftInTemporaryFolder lists.
        remember ("TMPDIR", root.getChildFile ("tmp").getFullPathName());
        remember ("TOLVA_NO_WELCOME", "");
    }

    struct Run
    {
        juce::String output;
        // Stays 99 for a program that did not end in time. The tests expect 0 or 1, so such a run
        // also fails their exit code checks.
        unsigned exitCode = 99;
    };

    Run run (const juce::StringArray& arguments, int timeoutMs = 120000)
    {
        juce::ChildProcess p;
        juce::StringArray args { TOLVA_DAW_BINARY };
        args.addArray (arguments);
        Run r;
        // Non-fatal checks only: Google Test's ASSERT macros return without a value and so cannot
        // be used in a function that returns one.
        EXPECT_TRUE (p.start (args)) << args.joinIntoString (" ");
        // The output is read before the wait. The read lasts until the program closes its output
        // and keeps the pipe empty; waiting first could block a program whose long report had
        // filled the pipe. The time limit below therefore counts from the end of the output.
        r.output = p.readAllProcessOutput();
        const bool ended = p.waitForProcessToFinish (timeoutMs);
        EXPECT_TRUE (ended) << arguments.joinIntoString (" ");
        if (! ended)
            p.kill();
        r.exitCode = ended ? p.getExitCode() : 99;
        return r;
    }

    // The figure after `prefix` (and then after `then`, when given) on the
    // line that starts with it, or NaN.
    static double figureAfter (const juce::String& output, const juce::String& prefix, const juce::String& then = {})
    {
        // The first matching line wins, and its indent is ignored.
        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.trimStart().startsWith (prefix))
            {
                // getDoubleValue reads the leading number and ignores what follows. From "ok
                // Keep pitch at 80 %: 440.0 Hz, 2.500 s", the prefix up to the colon and space
                // gives 440, and adding " Hz, " as `then` gives 2.5. If the line is there but
                // `then` is not, the result is 0.
                auto rest = line.trimStart().substring (prefix.length());
                if (then.isNotEmpty())
                    rest = rest.fromFirstOccurrenceOf (then, false, false);
                return rest.getDoubleValue();
            }
        // NaN fails EXPECT_NEAR and EXPECT_GT alike, so a missing line is a failed check and not a
        // figure of 0.
        return std::nan ("");
    }

    // What the program left in its temporary folder under names that begin with `prefix`.
    juce::String leftInTemporaryFolder (const juce::String& prefix) const
    {
        // Returned as one string so that a caller can compare it with "" and a failure names what
        // was left behind.
        juce::StringArray left;
        for (const auto& f : root.getChildFile ("tmp").findChildFiles (juce::File::findFilesAndDirectories, false, prefix + "*"))
            left.add (f.getFileName());
        return left.joinIntoString (" ");
    }

    // A stereo 220 Hz tone of `seconds` in the test's folder; a fatal failure
    // when the file cannot be written (callers wrap it in ASSERT_NO_FATAL_FAILURE).
    void writeWav (const juce::String& name, double seconds, juce::File& file)
    {
        // Handed back through a parameter because the ASSERT macros below need a function that
        // returns void.
        file = root.getChildFile (name);
        juce::WavAudioFormat wav;
        auto out = file.createOutputStream();
        ASSERT_NE (out, nullptr) << "cannot write " << file.getFullPathName();
        // The writer takes over the stream only when it is created. Until that is checked `out`
        // stays the owner, and the release that follows keeps the stream from being deleted twice.
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (out.get(), rate, 2, 24, {}, 0));
        ASSERT_NE (w, nullptr);
        out.release();
        const auto b = tone (220.0, seconds, 0.0, 2);
        // The writer completes the WAV header when it is destroyed at the end of this function, so
        // the file is whole by the time the caller names it in a project.
        ASSERT_TRUE (w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples()));
    }

};

TEST_F (ReportPrograms, TheStretchCheckPassesWithItsFiguresInRange)
{
    const auto r = run ({ "--stretch-test" });
    const auto& out = r.output;
    EXPECT_EQ (r.exitCode, 0u) << out;
    EXPECT_TRUE (out.contains ("STRETCH PASS")) << out;
    EXPECT_FALSE (out.contains ("  FAIL  ")) << out;

    // The figures, read back from the lines, as the cases expect them.
    struct Figure { const char* prefix; double hz, hzTolerance, seconds, secondsTolerance; };
    // The figures follow from a 440 Hz tone of 2 s. Tape speed 80 % lowers the pitch to 440 x 0.8
    // = 352 Hz and lengthens the tone to 2 / 0.8 = 2.5 s; keeping the pitch changes only the
    // length; +12 semitones double the pitch to 880 Hz and leave the length. The prefixes include
    // "ok", so a case with another verdict is not found and fails as NaN.
    const Figure figures[] {
        { "ok    as it is: ", 440.0, 3.0, 2.0, 0.05 },
        { "ok    Keep pitch at 80 %: ", 440.0, 4.0, 2.5, 0.08 },
        { "ok    Pitch +12: ", 880.0, 8.0, 2.0, 0.08 },
        { "ok    tape speed 80 %: ", 352.0, 3.0, 2.5, 0.05 },
        { "ok    Browser In tempo, 1.25x: ", 440.0, 4.0, 2.5, 0.1 },
    };
    for (const auto& f : figures)
    {
        EXPECT_NEAR (figureAfter (out, f.prefix), f.hz, f.hzTolerance) << f.prefix << "\n" << out;
        EXPECT_NEAR (figureAfter (out, f.prefix, " Hz, "), f.seconds, f.secondsTolerance) << f.prefix << "\n" << out;
    }
    EXPECT_NEAR (figureAfter (out, "ok    ...starts on time: "), 0.5, 0.01) << out;

    // The tone and the renders went into a folder of the run's own, removed at the end.
    EXPECT_EQ (leftInTemporaryFolder ("tolva-stretch"), "") << "left in the temporary folder";
}

TEST_F (ReportPrograms, TheRenderCostReportCountsFindsTheBusiestRangeAndRendersIt)
{
    // Three items, two tracks: the 4 s from 30 s hold all three.
    juce::File a, b;
    // A fatal failure inside writeWav returns from writeWav only; the wrapper ends this test too,
    // before it uses a file that was never written.
    ASSERT_NO_FATAL_FAILURE (writeWav ("a.wav", 1.0, a));
    ASSERT_NO_FATAL_FAILURE (writeWav ("b.wav", 1.0, b));
    const auto rpp = root.getChildFile ("Small.rpp");
    ASSERT_TRUE (rpp.replaceWithText ("<REAPER_PROJECT 0.1 \"6.80/linux\" 1700000000\n  TEMPO 120 4 4\n"
                                      "  <TRACK {A}\n    NAME One\n"
                                      "    <ITEM\n      POSITION 30\n      LENGTH 1\n      <SOURCE WAVE\n        FILE \"" + a.getFullPathName() + "\"\n      >\n    >\n"
                                      "    <ITEM\n      POSITION 33\n      LENGTH 1\n      <SOURCE WAVE\n        FILE \"" + b.getFullPathName() + "\"\n      >\n    >\n"
                                      "  >\n"
                                      "  <TRACK {B}\n    NAME Two\n"
                                      "    <ITEM\n      POSITION 31\n      LENGTH 1\n      <SOURCE WAVE\n        FILE \"" + b.getFullPathName() + "\"\n      >\n    >\n"
                                      "  >\n>\n"));
    remember ("TOLVA_PERF_SECONDS", "4");
    auto r = run ({ "--perf-report", rpp.getFullPathName() });
    auto out = r.output;
    EXPECT_EQ (r.exitCode, 0u) << out;
    // Items are counted, not files: b.wav is used twice, once on each track.
    EXPECT_TRUE (out.contains ("imported: 2 tracks, 3 items, missing 0\n")) << out;
    EXPECT_TRUE (out.contains (", audio items 3\n")) << out;
    EXPECT_TRUE (out.contains ("lanes ")) << out;
    EXPECT_TRUE (out.contains (" x Volume & Pan Plugin\n")) << out;
    EXPECT_TRUE (out.contains ("busiest 4 s from 30 s: 3 items\n")) << out;
    // A label fills a column of 34 characters after two spaces. Searching with the padding matches
    // the whole label, so "warm-up" must be followed by 27 spaces and a longer label that begins
    // the same does not count.
    for (const auto* label : { "warm-up", "everything", "no plugins (Tolva itself)", "without Level Meter", "without Volume & Pan Plugin" })
        EXPECT_TRUE (out.contains ("  " + juce::String (label).paddedRight (' ', 34))) << label << "\n" << out;
    EXPECT_TRUE (out.contains (" s for 4 s = ")) << out;
    EXPECT_FALSE (out.contains ("ERROR")) << out;
    EXPECT_EQ (leftInTemporaryFolder ("tolva-perf"), "") << "the render is removed with its folder";

    // An outside effect on insert 1: with it, bypassed, without it.
    remember ("TOLVA_PERF_ADD", TOLVA_GAIN_FIXTURE_PATH);
    remember ("TOLVA_PERF_ONCE", "1");
    r = run ({ "--perf-report", rpp.getFullPathName() });
    out = r.output;
    EXPECT_EQ (r.exitCode, 0u) << out;
    for (const auto* label : { "warm-up", "with Tolva Gain Fixture", "Tolva Gain Fixture bypassed", "without it", "once" })
        EXPECT_TRUE (out.contains ("  " + juce::String (label).paddedRight (' ', 34))) << label << "\n" << out;
    EXPECT_TRUE (out.contains ("      -> on ")) << out;
    EXPECT_TRUE (out.contains ("%, bypassed ")) << out;
    EXPECT_FALSE (out.contains ("ERROR")) << out;
    // Emptied so that the runs below measure their projects without the added effect.
    // TOLVA_PERF_ONCE keeps its "1", which the next run needs.
    setenv ("TOLVA_PERF_ADD", "", 1);

    // Once: one render. The tie rule: a project without items reports the
    // range from 0 s.
    const auto project = root.getChildFile ("Empty.tlv");
    ASSERT_TRUE (project.replaceWithText (BuiltInTemplates::templateText ("Sound Editing")));
    remember ("TOLVA_PERF_SECONDS", "10");
    r = run ({ "--perf-report", project.getFullPathName() });
    out = r.output;
    EXPECT_EQ (r.exitCode, 0u) << out;
    EXPECT_TRUE (out.contains ("busiest 10 s from 0 s: 0 items\n")) << out;
    EXPECT_TRUE (out.contains ("  " + juce::String ("once").paddedRight (' ', 34))) << out;
    // With the single render asked for, the table of comparisons must be absent, not just joined
    // by the "once" row.
    EXPECT_FALSE (out.contains ("everything")) << out;

    // A project with an outside plug-in on a track: it is counted by name,
    // switched off for the run without plug-ins and measured on its own.
    {
        // The plug-in goes into the template's own first track. Every lookup is checked first
        // because the next step uses the pointer directly.
        auto project = juce::parseXML (BuiltInTemplates::templateText ("Sound Editing"));
        ASSERT_NE (project, nullptr);
        auto* edit = project->getChildByName ("EDIT");
        ASSERT_NE (edit, nullptr);
        auto* track = edit->getChildByName ("TRACK");
        ASSERT_NE (track, nullptr);
        juce::PluginDescription gain;
        gain.name = "Tolva Gain Fixture";
        gain.manufacturerName = "Tolva";
        gain.pluginFormatName = "VST3";
        gain.fileOrIdentifier = TOLVA_GAIN_FIXTURE_PATH;
        // addChildElement takes ownership of the element, so the unique_ptr has to let go of it;
        // the project then deletes it with its other children.
        track->addChildElement (engine::ExternalPlugin::create (gain).createXml().release());
        const auto withPlugin = root.getChildFile ("Gain.tlv");
        ASSERT_TRUE (project->writeTo (withPlugin));
        // The row for each plug-in belongs to the full table, so the single render is switched off
        // for this run and back on after it.
        setenv ("TOLVA_PERF_ONCE", "", 1);
        r = run ({ "--perf-report", withPlugin.getFullPathName() });
        out = r.output;
        EXPECT_EQ (r.exitCode, 0u) << out;
        EXPECT_TRUE (out.contains ("\n  1 x Tolva Gain Fixture\n")) << out;
        EXPECT_TRUE (out.contains ("  " + juce::String ("1 x Tolva Gain Fixture").paddedRight (' ', 34))) << out;
        EXPECT_TRUE (out.contains (" % of real time for these\n")) << out;
        // The two trailing spaces pick the padded row of the table. The earlier list of plug-ins
        // has the same words but ends the line straight after the name.
        EXPECT_LT (out.indexOf ("no plugins (Tolva itself)"), out.indexOf ("1 x Tolva Gain Fixture  ")) << out;
        setenv ("TOLVA_PERF_ONCE", "1", 1);
    }

    // No file, or one that does not open: said, and exit 1, never a report.
    r = run ({ "--perf-report", root.getChildFile ("gone.tlv").getFullPathName() });
    EXPECT_EQ (r.exitCode, 1u) << r.output;
    EXPECT_TRUE (r.output.contains ("error: no project at")) << r.output;
    const auto broken = root.getChildFile ("Broken.tlv");
    // This file exists but cannot be parsed, a different failure from the missing one above. It
    // too must stop the run before any range is reported.
    ASSERT_TRUE (broken.replaceWithText ("this is no project"));
    r = run ({ "--perf-report", broken.getFullPathName() });
    EXPECT_EQ (r.exitCode, 1u) << r.output;
    EXPECT_TRUE (r.output.contains ("error: ")) << r.output;
    EXPECT_FALSE (r.output.contains ("busiest")) << r.output;
}

TEST_F (ReportPrograms, ThePlaybackCheckPlaysStopsAndSaysWhere)
{
    const auto r = run ({ "--play-test", "--mute", "--loop" });
    const auto& out = r.output;
    EXPECT_EQ (r.exitCode, 0u) << out;
    EXPECT_TRUE (out.contains ("device: ")) << out;
    EXPECT_FALSE (out.contains ("device: none")) << "the program opens a device, the null one at least\n" << out;
    EXPECT_TRUE (out.contains ("after play: playing=1\n")) << out;
    EXPECT_TRUE (out.contains ("muted every Track (")) << out;
    EXPECT_TRUE (out.contains ("after 3 s: playing=1 position=")) << out;
    EXPECT_TRUE (out.contains ("before stop: playing=1\n")) << out;
    EXPECT_TRUE (out.contains ("stopped at ")) << out;
    EXPECT_TRUE (out.contains ("1.5 s after stop: position ")) << out;
    EXPECT_GT (figureAfter (out, "after 3 s: playing=1 position="), 0.0) << "the playhead moved\n" << out;
}

TEST_F (ReportPrograms, TheCpuCheckReadsFourTimesStoppedAndPlayingAndLeavesTheThreadSettingAlone)
{
    const auto project = root.getChildFile ("Cpu.tlv");
    ASSERT_TRUE (project.replaceWithText (BuiltInTemplates::templateText ("Sound Editing")));
    remember ("TOLVA_THREADS", "3");
    // The quotation marks are part of the argument: ChildProcess starts the program from a list
    // without a shell, so nothing strips them on the way. The run must cope with a quoted path;
    // the failing run below passes a bare one.
    auto r = run ({ "--cpu-test", "\"" + project.getFullPathName() + "\"", "--mute-nothing" });
    const auto& out = r.output;
    EXPECT_EQ (r.exitCode, 0u) << out;
    EXPECT_TRUE (out.contains ("threads 3, buffer ")) << out;
    // "tracks " has to begin a line, either the first of the output or a later one; a plain search
    // would also accept it in the middle of a sentence.
    EXPECT_TRUE (out.startsWith ("tracks ") || out.contains ("\ntracks ")) << out;
    const auto lines = juce::StringArray::fromLines (out);
    int stopped = 0, playing = 0;
    for (const auto& line : lines)
    {
        // Both the start of the line and the part about plug-ins must match, so a reading cut
        // short is not counted towards the four.
        stopped += line.startsWith ("stopped: callback mean ") && line.contains (" % of the buffer; plugins ") ? 1 : 0;
        playing += line.startsWith ("playing: callback mean ") && line.contains (" % of the buffer; plugins ") ? 1 : 0;
    }
    EXPECT_EQ (stopped, 4) << out;
    EXPECT_EQ (playing, 4) << out;
    EXPECT_LT (out.indexOf ("stopped: "), out.indexOf ("playing: ")) << out;

    // The run's thread count was the run's: the user's store has none after it.
    const auto settingsFile = root.getChildFile ("home/.config/TolvaDAW/Settings.xml");
    EXPECT_FALSE (settingsFile.loadFileAsString().contains ("audio.threads")) << settingsFile.loadFileAsString();

    r = run ({ "--cpu-test", root.getChildFile ("gone.tlv").getFullPathName(), "--jack" });
    EXPECT_EQ (r.exitCode, 1u) << r.output;
    EXPECT_TRUE (r.output.contains ("FAIL: no project at \"" + root.getChildFile ("gone.tlv").getFullPathName() + "\"")) << r.output;
}

TEST_F (ReportPrograms, TheManyOutputsCheckRoutesWhatTheInstrumentHasAndSaysWhenThereIsNone)
{
    // The fixture has two stereo outputs: one beyond the main one is routed
    // per channel, and the run reads before and after.
    const auto r = run ({ "--multiout-cpu", TOLVA_INSTRUMENT_FIXTURE_PATH });
    const auto& out = r.output;
    EXPECT_EQ (r.exitCode, 0u) << out;
    EXPECT_TRUE (out.contains ("two instruments, nothing routed: tracks ")) << out;
    EXPECT_TRUE (out.contains ("9 outputs of each routed: tracks ")) << out;
    EXPECT_TRUE (out.contains (" % of the buffer, plugins ")) << out;
    const auto before = (int) figureAfter (out, "two instruments, nothing routed: tracks ");
    const auto after = (int) figureAfter (out, "9 outputs of each routed: tracks ");
    // The line speaks of 9 outputs whatever the instrument has, and the fixture has fewer, so the
    // check asks for more tracks than before and not for an exact number.
    EXPECT_GT (after, before) << "each further output routed through a track of its own\n" << out;

    const auto none = run ({ "--multiout-cpu", root.getChildFile ("nothing.vst3").getFullPathName() });
    EXPECT_EQ (none.exitCode, 1u) << "nothing measured is no pass\n" << none.output;
    EXPECT_TRUE (none.output.contains ("no plugin\n")) << none.output;
}

TEST_F (ReportPrograms, ThePlaybackCheckPlaysOnJackWhenAskedTo)
{
    if (const auto why = testsupport::JackServer::unavailableReason(); why.isNotEmpty())
        GTEST_SKIP() << why;

    // A JACK server of this test's own on the dummy driver, started so that it
    // can be asked to end (it then takes its entry out of the system's list).
    const auto name = "tolva-play-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    // JACK clients that name no server use the one in this variable. It steers both the scan in
    // this process and the program started later to this test's server, and the random name keeps
    // it apart from any other server running.
    remember ("JACK_DEFAULT_SERVER", name);
    remember ("JACK_NO_AUDIO_RESERVATION", "1");
    remember ("TOLVA_AUDIO_NO_JACK", "0");     // the program offers JACK, as to the user
    const auto log = root.getChildFile ("jackd.log");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The order matters: descriptor 2 becomes a copy of what descriptor 1 is at that moment, so
    // the log must be opened first for the error messages to land in it.
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);
    // The first -r belongs to the server and turns off realtime scheduling; the one after the
    // driver's name is its sample rate. argv points into these strings, so they must stay
    // unchanged until the server has been started.
    std::vector<std::string> words { "/usr/bin/jackd", "-n", name.toStdString(), "-r", "-d", "dummy", "-r", "48000", "-p", "256" };
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back (w.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back (nullptr);
    pid_t server = 0;
    ASSERT_EQ (posix_spawn (&server, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy (&actions);
    auto stopServer = [&server]
    {
        // Makes a second call harmless. It also matters because kill with a process number of 0
        // would signal the test's own process group.
        if (server > 0)
        {
            ::kill (server, SIGTERM);
            // Waits for the server to finish its own clean-up and collects its exit status, so no
            // zombie process stays behind.
            waitpid (server, nullptr, 0);
            server = 0;
        }
    };
    // With WNOHANG, waitpid gives 0 while the child still runs. Once the child has ended the same
    // call collects it, and its process number must not be used again.
    auto running = [&server] { return server > 0 && waitpid (server, nullptr, WNOHANG) == 0; };

    std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    ASSERT_NE (jack, nullptr);
    bool ready = false, alive = true;
    // Up to 200 tries with 50 ms between them, so at least 10 s for a slow server. The loop ends
    // early when a device shows up or the server has ended.
    for (int i = 0; i < 200 && ! ready && (alive = running()); ++i)
    {
        // JUCE lists device names from its last scan, so each try needs a new one.
        jack->scanForDevices();
        ready = ! jack->getDeviceNames (false).isEmpty();
        if (! ready)
            juce::Thread::sleep (50);
    }
    // running() has already collected the ended server. Clearing the number keeps stopServer from
    // signalling a process that may since have been given it.
    if (! alive)
        server = 0;
    if (! ready)
    {
        // Stopped before the log is read, so the text includes what the server wrote while ending.
        // Both ways out of this block leave the test.
        stopServer();
        const auto said = log.loadFileAsString();
        if (said.contains ("Too many servers"))
            GTEST_SKIP() << "no JACK server can start now: the system's list of servers is full";
        FAIL() << "the JACK server did not come up: " << said;
    }

    const auto r = run ({ "--play-test", "--jack", "--seq" });
    // Comes before the checks, so the server is gone whatever they find.
    stopServer();
    EXPECT_EQ (r.exitCode, 0u) << r.output;
    EXPECT_TRUE (r.output.contains ("device: JACK / ")) << r.output;
    EXPECT_TRUE (r.output.contains ("after play: playing=1\n")) << r.output;
    EXPECT_TRUE (r.output.contains ("1.5 s after stop: position ")) << r.output;
}

TEST_F (ReportPrograms, ThePlaybackCheckPlaysTheOrchestraAtItsVolumeAndTheHeldSynthChord)
{
    // The orchestra's volume comes from the environment, -20 dB without it.
    remember ("TOLVA_INSTVOL_DB", "-6");
    auto r = run ({ "--play-test", "--instvol" });
    EXPECT_EQ (r.exitCode, 0u) << r.output;
    EXPECT_TRUE (r.output.contains ("instrument Volume -6 dB\n")) << r.output;
    EXPECT_TRUE (r.output.contains ("after play: playing=1\n")) << r.output;
    EXPECT_FALSE (r.output.contains ("not available in this build")) << r.output;
    // An empty value counts as none, so the next run falls back to -20 dB.
    remember ("TOLVA_INSTVOL_DB", "");
    r = run ({ "--play-test", "--instvol" });
    EXPECT_TRUE (r.output.contains ("instrument Volume -20 dB\n")) << r.output;

    r = run ({ "--play-test", "--sustain" });
    EXPECT_EQ (r.exitCode, 0u) << r.output;
    EXPECT_TRUE (r.output.contains ("after play: playing=1\n")) << r.output;
    EXPECT_TRUE (r.output.contains ("1.5 s after stop: position ")) << r.output;
}
} // namespace
