/*
 * Checks the conversion between timecode texts and seconds, the search for the start of an hour,
 * and two helpers that work on a Timeline's cuts and clips. The timecode tests run tables of
 * hand-computed frame counts through parseTimecode and formatTimecode, with the frame rate and the
 * drop-frame flag passed to every call. The Timeline tests fill in only the members that the
 * helper under test needs.
 */
#include "interchange/Timeline.h"

#include <gtest/gtest.h>

using namespace Interchange;

namespace
{
    // The seconds are frames divided by the rate. For 01:23:45;12 that is 30 * 5025 + 12 = 150762
    // numbers counted, less two for each of the 75 minutes among 83 that aren't a tenth minute, so
    // 150612 frames.
    struct RoundTrip { const char* text; double fps; bool drop; double seconds; };

    // Every rate the import window offers, with and without drop-frame where it
    // exists; the seconds worked out by hand from frame counts.
    const RoundTrip roundTrips[] = {
        { "01:00:10:12", 25.0, false, 3610.48 },
        { "00:00:00:00", 25.0, false, 0.0 },
        { "01:00:00:00", 24000.0 / 1001.0, false, 86400.0 / (24000.0 / 1001.0) },
        { "00:10:00:23", 24.0, false, 600.0 + 23.0 / 24.0 },
        { "01:00:00:00", 30000.0 / 1001.0, false, 108000.0 / (30000.0 / 1001.0) },
        { "01:00:00;00", 30000.0 / 1001.0, true, 107892.0 / (30000.0 / 1001.0) },
        { "01:23:45;12", 30000.0 / 1001.0, true, (30.0 * (83 * 60 + 45) + 12 - (83 - 8) * 2) / (30000.0 / 1001.0) },
        { "00:10:00;00", 30000.0 / 1001.0, true, 17982.0 / (30000.0 / 1001.0) },
        { "02:00:00:29", 30.0, false, 7200.0 + 29.0 / 30.0 },
        { "00:00:01:49", 50.0, false, 1.0 + 49.0 / 50.0 },
        { "01:00:00;00", 60000.0 / 1001.0, true, (216000.0 - 54 * 4) / (60000.0 / 1001.0) },
        { "00:01:00;04", 60000.0 / 1001.0, true, (3600.0 + 4 - 4) / (60000.0 / 1001.0) },
        { "00:00:59:59", 60.0, false, 59.0 + 59.0 / 60.0 },
    };
}

TEST (TimecodeTest, ParsesAndFormatsBackAtEveryRate)
{
    for (const auto& c : roundTrips)
    {
        SCOPED_TRACE (c.text);
        EXPECT_NEAR (parseTimecode (c.text, c.fps, c.drop), c.seconds, 1e-9);
        // Formats the table's seconds and not the parsed result, so that opposite errors in the
        // two functions can't cancel out. The text must match exactly: 3610.48 s at 25 fps is
        // frame 90262, and landing one frame lower would show as :11.
        EXPECT_EQ (formatTimecode (c.seconds, c.fps, c.drop), c.text);
    }
}

TEST (TimecodeTest, DropFrameSkipsTheFirstFrameNumbersOfMostMinutes)
{
    const double ntsc = 30000.0 / 1001.0;
    EXPECT_EQ (parseTimecode ("01:00:00;00", ntsc, true) * ntsc, 107892.0);
    // 3600 s is 107892.1 frames, just past the first frame of the hour.
    EXPECT_EQ (formatTimecode (3600.0, ntsc, true), "01:00:00;00");
    // 60 s is 1798.2 frames, so the frame shown is 1798, which is 59 * 30 + 28.
    EXPECT_EQ (formatTimecode (60.0, ntsc, true), "00:00:59;28");
    // The frame after 00:00:59;29 is 00:01:00;02.
    const double last = parseTimecode ("00:00:59;29", ntsc, true);
    // Frame 1800 is shown as number 1802, as ;00 and ;01 don't exist in this minute.
    EXPECT_EQ (formatTimecode (last + 1.0 / ntsc, ntsc, true), "00:01:00;02");
    // Every tenth minute keeps its first frames.
    const double nine = parseTimecode ("00:09:59;29", ntsc, true);
    // Nine minutes have dropped 18 numbers by now: 17999 - 18 = 17981, and the next frame, 17982,
    // is 00:10:00;00.
    EXPECT_EQ (formatTimecode (nine + 1.0 / ntsc, ntsc, true), "00:10:00;00");
    // At 59.94 four numbers are dropped.
    const double hd = 60000.0 / 1001.0;
    const double end = parseTimecode ("00:00:59;59", hd, true);
    EXPECT_EQ (formatTimecode (end + 1.0 / hd, hd, true), "00:01:00;04");
}

TEST (TimecodeTest, AnHourStartsWhereItsTimecodeSaysAtEveryRate)
{
    // Any time within an hour gives the first frame of that hour, counted as
    // the timecode counts: a drop-frame hour is 108 frames short of 108000 at
    // 29.97 (216 at 59.94).
    struct Case { const char* within; double fps; bool drop; const char* hour; juce::int64 frames; };
    const Case cases[] = {
        { "01:00:00;00", 30000.0 / 1001.0, true, "01:00:00;00", 107892 },
        { "01:00:00;01", 30000.0 / 1001.0, true, "01:00:00;00", 107892 },
        { "01:59:59;29", 30000.0 / 1001.0, true, "01:00:00;00", 107892 },
        { "02:00:00;00", 30000.0 / 1001.0, true, "02:00:00;00", 215784 },
        { "00:59:59;29", 30000.0 / 1001.0, true, "00:00:00;00", 0 },
        { "10:00:00;00", 30000.0 / 1001.0, true, "10:00:00;00", 1078920 },
        { "01:00:00;00", 60000.0 / 1001.0, true, "01:00:00;00", 215784 },
        { "01:00:00:00", 30000.0 / 1001.0, false, "01:00:00:00", 108000 },
        { "00:59:59:29", 30000.0 / 1001.0, false, "00:00:00:00", 0 },
        { "01:00:00:00", 25.0, false, "01:00:00:00", 90000 },
        { "01:30:12:07", 25.0, false, "01:00:00:00", 90000 },
        { "01:00:00:00", 24000.0 / 1001.0, false, "01:00:00:00", 86400 },
        { "23:59:59:24", 25.0, false, "23:00:00:00", 23 * 90000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.within) + " at " + juce::String (c.fps));
        // Rounding down to whole multiples of 3600 s would fail here: 01:00:00;00 lies at
        // 3599.9964 s and would fall into hour 0.
        const auto start = startOfTimecodeHour (parseTimecode (c.within, c.fps, c.drop), c.fps, c.drop);
        // Dividing by the rate and multiplying again may miss the whole number slightly, so the
        // product is rounded before it is compared.
        EXPECT_EQ (std::llround (start * c.fps), c.frames);
        EXPECT_EQ (formatTimecode (start, c.fps, c.drop), c.hour);
    }
    // Times before zero belong to hour 0.
    EXPECT_EQ (startOfTimecodeHour (-3.0, 25.0, false), 0.0);
}

TEST (TimecodeTest, EdgesOfTheTexts)
{
    EXPECT_EQ (formatTimecode (-5.0, 25.0, false), "00:00:00:00");
    // Hours run on past 24 and don't wrap to a new day.
    EXPECT_EQ (formatTimecode (90000.0, 25.0, false), "25:00:00:00");
    EXPECT_NEAR (parseTimecode ("1:2:3:4", 25.0, false), 3600 + 120 + 3 + 4.0 / 25.0, 1e-9);
    // Spaces around the text are ignored and dots separate like colons; five frames at 25 fps are
    // 0.2 s.
    EXPECT_NEAR (parseTimecode (" 01.00.00.05 ", 25.0, false), 3600.2, 1e-9);

    // A missing field, letters, an empty last field, an empty text and a fifth field all give -1,
    // which can't be confused with the 0 of 00:00:00:00.
    for (auto* bad : { "01:00:00", "aa:00:00:00", "01:00:00:", "", "1:2:3:4:5" })
        EXPECT_EQ (parseTimecode (bad, 25.0, false), -1.0) << bad;

    // Separators never decide drop-frame; the caller's flag does.
    EXPECT_EQ (parseTimecode ("00:01:00;02", 30.0, false), parseTimecode ("00:01:00:02", 30.0, false));
}

TEST (TimelineTest, TidyCutsMergesWithinHalfAFrameAndTrimsTrailingBlack)
{
    Timeline t;
    t.fps = 25.0;
    // Unsorted on purpose. Half a frame at 25 fps is 0.02 s, so the cuts at 10.0 and 10.01 merge
    // and the later one, B, stays with its own time. The blacks at 20 and 30 have nothing after
    // them and go, while the black at 5 stays because B follows it.
    t.cuts = { { 20.0, "Black" }, { 10.01, "B" }, { 5.0, "Black" }, { 10.0, "A" }, { 30.0, "Black" } };
    tidyCuts (t);
    ASSERT_EQ (t.cuts.size(), 2u);
    EXPECT_EQ (t.cuts[0].time, 5.0);
    EXPECT_EQ (t.cuts[1].time, 10.01);
    EXPECT_EQ (t.cuts[1].name, "B");

    Timeline lone;
    // With nothing but black, the first cut is kept, so trimming doesn't empty the list.
    lone.cuts = { { 3.0, "Black" }, { 4.0, "Black" } };
    tidyCuts (lone);
    ASSERT_EQ (lone.cuts.size(), 1u);
    EXPECT_EQ (lone.cuts[0].time, 3.0);
}

TEST (TimelineTest, EarliestClipStart)
{
    Timeline t;
    // Without clips the answer is 0.
    EXPECT_EQ (earliestClipStart (t), 0.0);
    t.clips.resize (3);
    t.clips[0].start = 12.0;
    // The earliest clip is in the middle, so taking the first or the last one would fail.
    t.clips[1].start = 7.5;
    t.clips[2].start = 9.0;
    EXPECT_EQ (earliestClipStart (t), 7.5);
}
