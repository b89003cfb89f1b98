// The harness's rules as tables: which option wins and in what order, how an
// argument is cut and unquoted, when a hook is set, the check-line forms and
// the refusal line of a mode this build lacks.

#include "selftest/SelfTestConsole.h"
#include "selftest/SelfTestOptions.h"

#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>

namespace
{
using namespace SelfTest;
using testsupport::ScopedVariable;

// Checks option parsing, environment hooks and console lines against tables of inputs and expected
// results. Command lines go in as plain strings, and modes, arguments or tokens come out; hooks
// are read from environment variables the tests set. The console tests replace the shared console
// function while a Listening object lives, collect the printed lines and compare them whole. The
// helper here turns the null pointer of a line without a mode into an empty string, so a table can
// hold that case too.
juce::String modeOf (const juce::String& line)
{
    const auto* m = findExclusiveMode (line);
    return m != nullptr ? juce::String (m->option) : juce::String();
}

TEST (SelfTestOptions, TheFirstModeOfTheTableWinsWhereverItStands)
{
    struct Case { const char* line; const char* mode; };
    const Case cases[] {
        { "--stretch-test --cpu-test /a.tlv", "--cpu-test" },            // row 6 before row 9
        { "--roundtrip-test x --tolva-test", "--tolva-test" },           // row 1 wins anywhere
        { "--midicontrol-test --undo-test", "--undo-test" },             // the feature tests' row 29 before row 30
        { "--stacked-test --loudness-test", "--loudness-test" },         // among them, the recognition order
        { "--interchange-test /f --vca-test", "--vca-test" },
        { "/music/mix--cpu-test/song.tlv", "" },                         // a path holding an option is no option
        { "--cpu-testing", "" },
        { "--CPU-TEST", "" },                                            // case matters
        { "--demo --welcome-test", "" },                                 // late items are not modes
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (modeOf (c.line), juce::String (c.mode)) << c.line;
}

TEST (SelfTestOptions, TheTableHoldsEveryModeOnceInItsRows)
{
    const auto& modes = exclusiveModes();
    // 59 entries in all. Option names must not repeat, while row numbers may; they only must not
    // fall from one entry to the next.
    EXPECT_EQ (modes.size(), 32u + 27u) << "32 rows of one option each and the 27 feature-test options";
    juce::StringArray seen;
    int lastRow = 0;
    for (const auto& m : modes)
    {
        EXPECT_FALSE (seen.contains (m.option)) << m.option;
        seen.add (m.option);
        EXPECT_GE (m.row, lastRow) << m.option << ": rows in order";
        lastRow = m.row;
    }
    EXPECT_EQ (featureTestOptions().size(), 27);
    for (const auto* returning : { "--video-test", "--kontakt-layout-test", "--surround-fx-test", "--multiout-test",
                                   "--midicontrol-test", "--routing-test", "--roundtrip-test" })
    {
        const auto* m = findExclusiveMode (returning);
        ASSERT_NE (m, nullptr) << returning;
        EXPECT_TRUE (m->returnsVerdict) << returning << ": the caller sets its exit code";
    }
    EXPECT_EQ (findExclusiveMode ("--video-test v.mp4")->launch, Launch::backgroundThread);
}

TEST (SelfTestOptions, ArgumentsAreTheRestTrimmedCutAndUnquoted)
{
    struct Case { const char* line; const char* option; bool cut; const char* expected; };
    // With cut set, the argument ends before the next option, so "/x.tlv --jack" gives "/x.tlv";
    // without it the rest of the line is kept. A quote at either end is taken off even when its
    // partner differs or is absent. The second --midiimport-test is joined to the x and therefore
    // stays part of the argument.
    const Case cases[] {
        { "--rpp-report   /a/b c.rpp  ", "--rpp-report", false, "/a/b c.rpp" },
        { "--cpu-test \"/my song.tlv\" --jack", "--cpu-test", true, "/my song.tlv" },
        { "--jack --cpu-test '/my song.tlv' --seq", "--cpu-test", true, "/my song.tlv" },
        { "--cpu-test /x.tlv --jack", "--cpu-test", true, "/x.tlv" },
        { "--cpu-test /x.tlv --jack", "--cpu-test", false, "/x.tlv --jack" },
        { "--perf-report 'a.rpp'", "--perf-report", false, "a.rpp" },
        { "--perf-report 'a.rpp\"", "--perf-report", false, "a.rpp" },
        { "--perf-report \"a.rpp", "--perf-report", false, "a.rpp" },
        { "--widgets-png", "--widgets-png", false, "" },
        { "--midiimport-test x--midiimport-test", "--midiimport-test", false, "x--midiimport-test" },
        { "nothing here", "--cpu-test", false, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (optionArgument (c.line, c.option, c.cut), juce::String (c.expected)) << c.line;
}

TEST (SelfTestOptions, TokensKeepQuotedWordsWholeAndDropEmptyOnes)
{
    EXPECT_EQ (optionTokens ("--template-tracks \"/t/My Template.tlv\"  8   '/out/a b.tlv'", "--template-tracks"),
               juce::StringArray ({ "/t/My Template.tlv", "8", "/out/a b.tlv" }));
    // The empty quoted word is dropped, not kept as a blank, so 3 moves to the first place; code
    // that counts positions has to allow for that.
    EXPECT_EQ (optionTokens ("--template-tracks \"\" 3", "--template-tracks"), juce::StringArray ({ "3" }));
    EXPECT_EQ (tokenAfter ("--jack --companion-serve \"/v/clip one.mp4\" --jack", "--companion-serve"), "/v/clip one.mp4");
    EXPECT_EQ (tokenAfter ("--companion-serve", "--companion-serve"), "");
}

TEST (SelfTestOptions, AHookIsSetOnlyByANonEmptyValue)
{
    struct Case { const char* value; bool set; };
    // A single blank counts as a value, so the text is not trimmed before the decision; only the
    // empty string leaves the hook unset.
    const Case cases[] { { "1", true }, { "stopped", true }, { " ", true }, { "", false } };
    for (const auto& c : cases)
    {
        ScopedVariable hook ("TOLVA_AUTOPLAY", c.value);
        EXPECT_EQ (isHookSet ("TOLVA_AUTOPLAY"), c.set) << "\"" << c.value << "\"";
        EXPECT_EQ (hookValue ("TOLVA_AUTOPLAY"), juce::String (c.value));
    }
    ScopedVariable unset ("TOLVA_AUTOPLAY", {});
    // Removes the name from the environment altogether, a different case from the empty value in
    // the table.
    unsetenv ("TOLVA_AUTOPLAY");
    EXPECT_FALSE (isHookSet ("TOLVA_AUTOPLAY"));
}

TEST (SelfTestOptions, LateItemsAreScheduledInTheirOrderAndTogether)
{
    ScopedVariable welcome ("TOLVA_NO_WELCOME", {});
    ScopedVariable freeze ("TOLVA_FREEZE_TEST", "1");
    ScopedVariable empty ("TOLVA_ADD_FX", "");
    ScopedVariable page ("TOLVA_SETTINGS_PAGE", "Audio");
    juce::StringArray names;
    for (const auto& item : presentLateItems ("--about-test --png /a.png --welcome-test"))
        names.add (item.name);
    // The command line names --about-test first, but the result puts --welcome-test before it, and
    // hooks and options share one sequence. TOLVA_ADD_FX does not appear because its value is
    // empty.
    EXPECT_EQ (names, juce::StringArray ({ "TOLVA_FREEZE_TEST", "--welcome-test", "--about-test", "TOLVA_SETTINGS_PAGE" }));

    struct Delay { const char* name; int ms; bool quits; };
    const Delay delays[] { { "TOLVA_FREEZE_TEST", 6000, false }, { "TOLVA_AUTOPLAY", 4000, false },
                           { "TOLVA_IMPORT_RPP", 1200, false }, { "--companion-serve", 1200, false },
                           { "--welcome-test", 1500, true }, { "TOLVA_JACK", 0, false }, { "--demo", -1, false } };
    for (const auto& d : delays)
    {
        const auto& items = lateItems();
        // Names are compared as text through juce::String. The assertion that follows ends the
        // test before a missing name could lead to dereferencing end().
        const auto found = std::find_if (items.begin(), items.end(), [&d] (const LateItem& i) { return juce::String (i.name) == d.name; });
        ASSERT_NE (found, items.end()) << d.name;
        EXPECT_EQ (found->delayMs, d.ms) << d.name;
        EXPECT_EQ (found->quitsWithVerdict, d.quits) << d.name;
    }
}

//==============================================================================
struct Listening
{
    juce::StringArray lines;
    // Initialised before the constructor body runs, so it holds the earlier console function; the
    // destructor puts that back, also when an ASSERT leaves the test early.
    decltype (SelfTest::console) saved = SelfTest::console;
    // The installed function keeps this object's address, so the object must stay in place for as
    // long as the function is installed.
    Listening() { SelfTest::console = [this] (const juce::String& l) { lines.add (l); }; }
    ~Listening() { SelfTest::console = saved; }
};

TEST (SelfTestConsole, TheReportFormHasAnEightCharacterColumnAndCountsFailures)
{
    Listening out;
    int failures = 0;
    report (failures, true, "first");
    report (failures, false, "second");
    report (failures, false, "third");
    // The first report passed and left the counter alone; the two failed ones raised it from 0 to
    // 2.
    EXPECT_EQ (failures, 2);
    EXPECT_EQ (out.lines, juce::StringArray ({ "  ok    first", "  FAIL  second", "  FAIL  third" }));
    EXPECT_EQ (juce::String ("  ok    ").length(), 8);
    EXPECT_EQ (juce::String ("  FAIL  ").length(), 8);
}

TEST (SelfTestConsole, TheLabelFormAndsEveryOutcome)
{
    Listening out;
    bool running = true;
    checkLine (running, "one", true);
    EXPECT_TRUE (running);
    checkLine (running, "two", false);
    checkLine (running, "three", true);
    // The third check passed and prints its own ok, but true combined with the earlier false stays
    // false.
    EXPECT_FALSE (running) << "one WRONG keeps the flag down";
    EXPECT_EQ (out.lines, juce::StringArray ({ "one: ok", "two: WRONG", "three: ok" }));
}

TEST (SelfTestConsole, VerdictAndRefusalLines)
{
    EXPECT_EQ (verdictLine ("device guard", true), "DEVICE GUARD PASS");
    EXPECT_EQ (verdictLine ("Companion", false), "COMPANION FAIL");
    // Without a label the verdict stands alone, with no blank in front of it.
    EXPECT_EQ (verdictLine ({}, true), "PASS");
    EXPECT_EQ (verdictLine ({}, false), "FAIL");
    EXPECT_EQ (notAvailableLine ("--routing-test"), "--routing-test: not available in this build");
}
} // namespace
