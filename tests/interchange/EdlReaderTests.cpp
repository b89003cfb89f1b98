#include "interchange/EdlReader.h"

#include <gtest/gtest.h>

using namespace Interchange;

namespace
{
    juce::String edlText (const char* name)
    {
        return juce::File (TOLVA_INTERCHANGE_TEST_DATA).getChildFile ("edl").getChildFile (name).loadFileAsString();
    }

    struct ExpectedClip
    {
        const char* name;
        const char* reel;
        int track;
        double start, end, sourceIn, fadeIn = 0, fadeOut = 0;
        float gainDb = 0;
        const char* sourceFile = "";
    };

    void expectClips (const Timeline& t, const std::vector<ExpectedClip>& expected)
    {
        ASSERT_EQ (t.clips.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            SCOPED_TRACE ("clip " + std::to_string (i));
            const auto& c = t.clips[i];
            const auto& e = expected[i];
            EXPECT_EQ (c.name, e.name);
            EXPECT_EQ (c.reel, e.reel);
            EXPECT_EQ (c.track, e.track);
            EXPECT_NEAR (c.start, e.start, 1e-9);
            EXPECT_NEAR (c.end, e.end, 1e-9);
            EXPECT_NEAR (c.sourceIn, e.sourceIn, 1e-9);
            EXPECT_NEAR (c.fadeIn, e.fadeIn, 1e-9);
            EXPECT_NEAR (c.fadeOut, e.fadeOut, 1e-9);
            EXPECT_FLOAT_EQ (c.gainDb, e.gainDb);
            EXPECT_EQ (c.sourceFile, e.sourceFile);
            EXPECT_TRUE (c.sourceIsTimecode);
            EXPECT_EQ (c.embeddedStream, -1);
        }
    }
}

TEST (EdlReaderTest, ReadsTheSceneList)
{
    const auto t = readEdl (edlText ("sc1.edl"), 25.0, false);
    EXPECT_TRUE (t.error.isEmpty()) << t.error;
    EXPECT_EQ (t.format, "CMX 3600 EDL");
    EXPECT_EQ (t.title, "SC1 test");
    EXPECT_FALSE (t.dropFrame);
    EXPECT_FALSE (t.fpsFromFile);
    EXPECT_EQ (t.trackCount, 4);
    EXPECT_EQ (t.trackNames, juce::StringArray ({ "A1", "A2", "A3", "A4" }));
    EXPECT_EQ (formatTimecode (t.start, 25.0, false), "01:00:00:00");

    expectClips (t, {
        { "SC1_DX.wav", "SC1DX", 0, 3610, 3615, 36002, 0, 1 },
        { "SC1DX", "SC1DX", 0, 3614, 3617, 36012, 1, 0 },
        { "AX", "AX", 0, 3620, 3622, 1 },
        { "AX", "AX", 1, 3620, 3622, 1 },
        { "SC1_FX.wav", "AX", 1, 3640, 3642, 0 },
        { "SC1_FX.wav", "AX", 2, 3640, 3642, 0 },
        { "SC1_FX.wav", "AX", 3, 3640, 3642, 0 },
        { "NotThere.wav", "MISSING", 0, 3650, 3652, 0 },
    });

    ASSERT_EQ (t.cuts.size(), 1u);
    EXPECT_EQ (t.cuts[0].time, 3630.0);
    EXPECT_EQ (t.cuts[0].name, "AX");
}

TEST (EdlReaderTest, DissolvesWipesCommentsAndChannels)
{
    const auto t = readEdl (edlText ("dissolves_wipes.edl"), 30.0, false);
    EXPECT_TRUE (t.error.isEmpty()) << t.error;
    EXPECT_EQ (t.trackCount, 2);

    expectClips (t, {
        // The timecode form of AUDIO LEVEL AT has the hours in its key and sets nothing.
        { "REELA", "REELA", 0, 3600, 3605, 600, 0, 1, -3.25f, "/media/reel_a.wav" },
        { "reel_b.wav", "REELB", 0, 3604, 3610, 1200, 1, 1 },
        { "REELC", "REELC", 0, 3609, 3611, 1800, 1, 0 },
        { "REELD", "REELD", 1, 3612, 3614, 2400 },      // K: no fade
        { "bl", "bl", 1, 3620, 3621, 0 },               // a black reel on audio is a clip
        { "REELF", "REELF", 0, 3630, 3631, 0 },
        { "REELF", "REELF", 1, 3630, 3631, 0 },
        { "REELG", "REELG", 0, 3640, 3641, 0 },
    });

    ASSERT_EQ (t.cuts.size(), 4u);
    const std::pair<double, const char*> cuts[] = { { 3600, "Black" }, { 3602, "Shot E" }, { 3630, "REELF" }, { 3640, "REELG" } };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (t.cuts[i].time, cuts[i].first);
        EXPECT_EQ (t.cuts[i].name, cuts[i].second);
    }

    EXPECT_EQ (t.warnings, juce::StringArray ("Speed changes (M2) are ignored: those clips play at normal speed."));
    EXPECT_EQ (t.start, 3600.0);
}

TEST (EdlReaderTest, FrameCodeModeSwitchesOnlyTheLinesAfterIt)
{
    const double ntsc = 30000.0 / 1001.0;
    const auto t = readEdl (edlText ("dropframe.edl"), ntsc, false);
    ASSERT_EQ (t.clips.size(), 3u);
    EXPECT_TRUE (t.dropFrame);
    EXPECT_NEAR (t.clips[0].start * ntsc, 18000.0, 1e-6);
    EXPECT_NEAR (t.clips[1].start * ntsc, 17982.0, 1e-6);
    EXPECT_NEAR (t.clips[2].start * ntsc, 107892.0, 1e-6);    // a ":" timecode read as drop-frame too
    EXPECT_EQ (t.clips[2].track, 2);
    EXPECT_EQ (t.trackNames, juce::StringArray ({ "A1", "A2", "A3" }));
}

TEST (EdlReaderTest, AnOpenTimelineIoListWithADissolveInDropFrameIsReadToTheSample)
{
    // Laid out as OpenTimelineIO's CMX 3600 writer lays a list out: a dissolve
    // as a cut to nothing and the incoming event under the same number, with
    // "FROM CLIP NAME" naming the outgoing clip and "TO CLIP NAME" the
    // incoming one; drop-frame timecode written with ";" and no "FCM:" line.
    // Read as the user left the drop-frame choice: off.
    const double ntsc = 30000.0 / 1001.0;
    const auto t = readEdl (edlText ("otio_dissolve_dropframe.edl"), ntsc, false);
    EXPECT_TRUE (t.error.isEmpty()) << t.error;
    EXPECT_TRUE (t.dropFrame);

    // Frames of drop-frame timecode: 30 a second, less 2 at every minute but
    // each tenth (00:59:58;00 is 107832; 01:00:58;00 109632; 01:02:01;00
    // 111518; 01:02:03;00 111578; 00:10:00;00 17982).
    const auto at = [ntsc] (int frames) { return frames / ntsc; };
    const double fade = 30 / ntsc;
    expectClips (t, {
        { "dx_take_a.wav", "DX_A", 0, at (107832), at (109632) + fade, at (107832), 0, fade },
        { "dx_take_b.wav", "DX_B", 0, at (109632), at (111518), at (17982), fade, 0 },
    });

    ASSERT_EQ (t.cuts.size(), 2u);
    EXPECT_NEAR (t.cuts[0].time, at (111518), 1e-9);
    EXPECT_EQ (t.cuts[0].name, "shot_1");
    EXPECT_NEAR (t.cuts[1].time, at (111578), 1e-9);
    EXPECT_EQ (t.cuts[1].name, "shot_2");

    // To the sample at 48 kHz: the incoming clip's source and place.
    EXPECT_EQ (std::llround (t.clips[1].sourceIn * 48000.0), std::llround (17982 * 1001 * 48000.0 / 30000.0));
    EXPECT_EQ (std::llround (t.clips[1].start * 48000.0), std::llround (109632 * 1001 * 48000.0 / 30000.0));
}

TEST (EdlReaderTest, AListThatStartsOnTheHourStartsThereInDropFrameAndNonDrop)
{
    // The same reel laid out at 29.97 drop-frame and at 25 fps, the first
    // event on 01:00:00 of the record side: the list's start is that hour, so
    // the first clip lands at the start of the project, and every other at its
    // distance in frames from it. (01:00:00;00 is frame 107892: an hour of
    // drop-frame holds 108 frames fewer than 30 fps would.) A list in
    // drop-frame says so by its FCM line whatever the caller's choice.
    const double ntsc = 30000.0 / 1001.0;
    struct Case
    {
        const char* file;
        double fps;
        bool callerDrop;
        const char* startText;
        juce::int64 startFrames;
        juce::int64 offsets[4];   // each clip's distance from the start, in frames
    };
    const Case cases[] = {
        { "dropframe_hour.edl", ntsc, true, "01:00:00;00", 107892, { 0, 1650, 1650, 17982 } },
        { "dropframe_hour.edl", ntsc, false, "01:00:00;00", 107892, { 0, 1650, 1650, 17982 } },
        { "nondrop25_hour.edl", 25.0, false, "01:00:00:00", 90000, { 0, 1375, 1375, 15000 } },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.file) + (k.callerDrop ? ", read as drop-frame" : ", read as the list says"));
        const auto t = readEdl (edlText (k.file), k.fps, k.callerDrop);
        EXPECT_TRUE (t.error.isEmpty()) << t.error;
        EXPECT_EQ (t.dropFrame, k.fps != 25.0);
        EXPECT_EQ (formatTimecode (t.start, k.fps, t.dropFrame), k.startText);
        EXPECT_EQ (std::llround (t.start * k.fps), k.startFrames);
        EXPECT_NEAR (earliestClipStart (t) - t.start, 0.0, 1e-9) << "the first clip starts the project";

        ASSERT_EQ (t.clips.size(), 4u);
        const char* names[] = { "DX01_T3.WAV", "AMB02.WAV", "AMB02.WAV", "DX07_T1.WAV" };
        const int tracks[] = { 0, 0, 1, 1 };
        for (size_t i = 0; i < 4; ++i)
        {
            SCOPED_TRACE ("clip " + std::to_string (i));
            EXPECT_EQ (t.clips[i].name, names[i]);
            EXPECT_EQ (t.clips[i].track, tracks[i]);
            EXPECT_EQ (std::llround ((t.clips[i].start - t.start) * k.fps), k.offsets[i]);
        }
        // 01:00:55 to 01:01:00;02 crosses a minute that drops two numbers:
        // 150 frames, not 152.
        EXPECT_EQ (std::llround ((t.clips[1].end - t.clips[1].start) * k.fps), k.fps == 25.0 ? 127 : 150);
        ASSERT_EQ (t.cuts.size(), 1u);
        EXPECT_EQ (std::llround ((t.cuts[0].time - t.start) * k.fps), k.fps == 25.0 ? 100 : 120);
        EXPECT_EQ (t.cuts[0].name, "SHOT04_A");
    }
}

TEST (EdlReaderTest, ListsWithoutAudio)
{
    const auto none = readEdl (edlText ("comments_only.edl"), 25.0, false);
    EXPECT_EQ (none.error, "No audio or picture events in this EDL.");
    EXPECT_EQ (none.start, 0.0);
    EXPECT_EQ (readEdl ({}, 25.0, false).error, "No audio or picture events in this EDL.");

    const auto picture = readEdl (edlText ("picture_only.edl"), 25.0, false);
    EXPECT_TRUE (picture.error.isEmpty());
    EXPECT_EQ (picture.trackCount, 0);
    EXPECT_TRUE (picture.trackNames.isEmpty());
    ASSERT_EQ (picture.cuts.size(), 1u);        // the trailing black goes
    EXPECT_EQ (picture.cuts[0].time, 36005.0);
    EXPECT_EQ (picture.start, 36000.0);
}

TEST (EdlReaderTest, ChannelFieldsAndTimecodeFields)
{
    struct Case { const char* field; std::vector<int> tracks; };
    const Case cases[] = {
        { "A", { 0 } }, { "AA", { 0, 1 } }, { "B", { 0, 1 } }, { "A2", { 1 } }, { "A0", { 0 } },
        { "a1/a1", { 0, 0 } }, { "A/V", { 0 } }, { "V", {} }, { "V2", {} }, { "NONE", {} },
        { "AA/V", { 0, 1 } }, { "A99999999999", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parseChannels (c.field), c.tracks) << c.field;

    EXPECT_TRUE (isTimecode ("01:00:00:00"));
    EXPECT_TRUE (isTimecode ("01:00:00;00"));
    EXPECT_TRUE (isTimecode ("1:2:3:4567890"));
    EXPECT_FALSE (isTimecode ("1:00:00:00"));
    EXPECT_FALSE (isTimecode ("01:00:00:0a"));
    EXPECT_FALSE (isTimecode ("01:00:00:00:00"));
    EXPECT_TRUE (isTimecode ("0100:00:00:00"));     // any four digit fields of the right length
}

TEST (EdlReaderTest, HostileListsEndWithATimeline)
{
    // A channel number past any real track, a huge transition length, an AUD
    // line naming far tracks and a line of a million fields.
    juce::String text = "001 R A99999 D 999999999999 00:00:00:00 00:00:01:00 01:00:00:00 01:00:01:00\n"
                        "002 R A C 00:00:00:00 00:00:01:00 01:00:01:00 01:00:02:00\n"
                        "AUD 0 99999 1025 2\n";
    juce::String longLine;
    for (int i = 0; i < 20000; ++i)
        longLine << "1 ";
    text << longLine << "\n";

    const auto t = readEdl (text, 25.0, false);
    ASSERT_EQ (t.clips.size(), 2u);
    EXPECT_EQ (t.clips[1].track, 1);
    EXPECT_EQ (t.trackCount, 2);
}
