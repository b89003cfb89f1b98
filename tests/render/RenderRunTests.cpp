// The render run behind the window's button: names from the pattern, the
// overwrite-or-number question, the kept choices, the footer's summary and
// outcome lines, and runs of the master and stems through the render job.

#include "tests/render/RenderTesting.h"

#include "render/RenderRun.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionSends.h"

namespace
{
// Feeds RenderChoices to the naming, planning, settings and summary functions, then to whole runs
// whose files are read back from the folder out(). The same choices drive the plan, the footer
// text and the run, so the tests change one field at a time and compare exact names and strings.
// Runs take a suffix and a set of exports; most get empty exports, and the last test supplies a
// stub for the video step. The two cancel tests set static fields of CancellingUIBehaviour before
// the run, since those decide which job is stopped.
class RenderRunTest : public RenderTest
{
protected:
    // Keeps the order of the files, so comparisons with it also check the order in which they are
    // planned.
    static juce::StringArray names (const juce::Array<juce::File>& files)
    {
        juce::StringArray n;
        for (const auto& f : files)
            n.add (f.getFileName());
        return n;
    }

    // Only the file's existence matters to the search for a free number, so one character is
    // enough.
    void touch (const juce::String& name)   { out().getChildFile (name).replaceWithText ("x"); }
};
}

//==============================================================================
TEST_F (RenderRunTest, FileNamesComeFromThePatternAndAreMadeLegal)
{
    auto s = makeSession (1, 1);
    // $project is the file's name without its extension. The file itself is never written here.
    s->setProjectFile (scratch.getFile().getChildFile ("Show v2.tlv"));
    const auto day = juce::Time (2026, 2, 7, 12, 0);   // 7 March 2026 (months from 0)
    struct Case { const char* pattern; const char* part; const char* suffix; const char* name; };
    // Characters that a file name can't hold are dropped, not replaced: "Master: take/1?" becomes
    // "Master take1". Tokens are case-sensitive, so $PART stays as typed, and a token may occur
    // twice. An empty pattern falls back to $project_$part, and the suffix goes after the finished
    // name.
    const Case cases[] = {
        { "$project_$part", "Master", "", "Show v2_Master" },
        { "$date $part", "3 Drums", "", "2026-03-07 3 Drums" },
        { "$part: take/1?", "Master", "", "Master take1" },
        { "", "Master", "", "Show v2_Master" },
        { "$project_$part", "Master", "_2", "Show v2_Master_2" },
        { "$PART $part$part", "Bass", "", "$PART BassBass" },
    };
    for (const auto& k : cases)
        EXPECT_EQ (RenderRun::makeFileName (k.pattern, *s, k.part, k.suffix, day), juce::String (k.name)) << k.pattern;

    // A session without a project file still needs a name for $project, which is then "Untitled".
    s->setProjectFile ({});
    EXPECT_EQ (RenderRun::makeFileName ("$project_$part", *s, "Master", "", day), "Untitled_Master");
    EXPECT_EQ (RenderRun::makeFileName (juce::String::repeatedString ("a", 200), *s, "Master", "", day).length(), 128);
}

TEST_F (RenderRunTest, EveryPlannedFileLiesInTheRenderFolderWhateverThePatternOrTheProjectsName)
{
    // JUCE takes a name starting with "~" for a home folder, so for an
    // absolute path: "~Desktopmix.wav" lay in the working folder, and
    // "~root..." in that user's home.
    auto s = makeSession (2, 2);
    // The two items go to inserts 1 and 2, so that the stems planned below are not an empty list.
    addItem (*s, writeWav ("a", noise (2, 0.5, 0.2f, 1)), 0, 0.0, 1);
    addItem (*s, writeWav ("b", noise (2, 0.5, 0.2f, 2)), 1, 0.0, 2);
    const auto day = juce::Time (2026, 2, 7, 12, 0);
    struct Case { const char* pattern; const char* project; const char* name; };
    // A pattern with nothing usable left becomes the default one, and the result is stripped
    // again. With "~" in a project called "~", the pattern falls back to $project_$part, gives
    // "~_Master" and ends as "_Master". Only a leading "~" matters, so " ~blank" keeps its own
    // behind the space.
    const Case cases[] = {
        { "~/Desktop/mix", "Show", "Desktopmix" },
        { "~root", "Show", "root" },
        { "~~~", "Show", "Show_Master" },
        { "~", "~", "_Master" },
        { "$project_$part", "~root", "root_Master" },
        { "$project", "~", "_Master" },
        { "/etc/passwd", "Show", "etcpasswd" },
        { "..", "Show", "Show_Master" },
        { "../../up", "Show", "....up" },
        { " ~blank", "Show", " ~blank" },
        // The cut at 128 characters does not leave only "~"s.
        { "<~<~", "Show", "Show_Master" },
        { "$project", "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~x",
          "x" },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.pattern) + " in " + k.project);
        // The project's name is input too: through $project it can bring in a leading "~" that the
        // pattern doesn't have.
        s->setProjectFile (scratch.getFile().getChildFile (juce::String (k.project) + ".tlv"));
        EXPECT_EQ (RenderRun::makeFileName (k.pattern, *s, "Master", "", day), juce::String (k.name));

        RenderChoices c;
        c.pattern = k.pattern;
        // With video on, and the last argument of plannedFiles true, the master's plan holds a
        // video file as well, and its path is checked with the others.
        c.videoOn = true;
        for (int what : { (int) RenderChoices::master, (int) RenderChoices::stems })
            for (int channels : { (int) RenderChoices::asInMixer, (int) RenderChoices::splitMono })
            {
                c.what = what;
                c.channels = channels;
                const auto planned = RenderRun::plannedFiles (c, *s, out(), "_2", true);
                // An empty plan would pass the loop below without checking anything.
                ASSERT_FALSE (planned.isEmpty());
                for (const auto& f : planned)
                {
                    EXPECT_EQ (f.getParentDirectory(), out()) << f.getFullPathName();
                    // The question's "_n" names lie beside them.
                    EXPECT_EQ (f.getSiblingFile (f.getFileNameWithoutExtension() + "_3" + f.getFileExtension()).getParentDirectory(),
                               out()) << f.getFullPathName();
                }
            }
    }

    // A run with such a pattern writes into the folder and nowhere else.
    RenderChoices c;
    c.pattern = "~/Desktop/mix";
    c.tailOn = false;
    const auto outcome = RenderRun::run (*s, c, out(), "", false, {});
    EXPECT_TRUE (outcome.succeeded) << outcome.status;
    EXPECT_EQ (namesIn (out()), juce::StringArray { "Desktopmix.wav" });
    // namesIn sees only the render folder, so a file that landed in the working folder needs a
    // check of its own.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("~Desktopmix.wav").exists());
}

TEST_F (RenderRunTest, TheOverwriteQuestionListsWhatExistsAndOffersTheFirstFreeNumber)
{
    // suffix is the number expected for the whole plan, not for a single file.
    struct Case
    {
        const char* what;
        std::vector<const char*> planned, existing;
        int suffix;
    };
    // Numbers start at 2 even when nothing exists. The search looks only at the numbered names, so
    // "_2 and _3 taken" gives 4 although Master.wav itself is absent. A speaker ending such as .L
    // or .R stays last, as in Master_2.R.wav, while .v2 is part of the name and the number follows
    // it: Mix.v2_2.wav.
    const Case cases[] = {
        { "nothing exists", { "Master.wav" }, {}, 2 },
        { "the file exists", { "Master.wav" }, { "Master.wav" }, 2 },
        { "_2 taken", { "Master.wav" }, { "Master.wav", "Master_2.wav" }, 3 },
        { "_2 and _3 taken", { "Master.wav" }, { "Master_2.wav", "Master_3.wav" }, 4 },
        { "split files number before the speaker", { "Master.L.wav", "Master.R.wav" }, { "Master_2.R.wav" }, 3 },
        { "a dot that names no speaker", { "Mix.v2.wav" }, { "Mix.v2_2.wav" }, 3 },
        { "any planned file decides", { "1 Drums.wav", "2 Bass.wav" }, { "2 Bass_2.wav" }, 3 },
        { "another extension is no clash", { "Master.flac" }, { "Master_2.wav" }, 2 },
    };
    for (const auto& k : cases)
    {
        // Files left by the previous case would count as taken numbers.
        out().deleteRecursively();
        out().createDirectory();
        for (auto* e : k.existing)
            touch (e);
        juce::Array<juce::File> planned;
        for (auto* p : k.planned)
            planned.add (out().getChildFile (p));
        // One number has to be free for all planned files: with only Master_2.R.wav present, the
        // left file could use 2, but both get 3 so that the pair stays together.
        EXPECT_EQ (RenderRun::findFreeSuffix (planned), k.suffix) << k.what;
    }

    // The message only words what it is given; the number is passed in and not searched for here.
    const auto one = RenderRun::existingFilesMessage (out(), { "Master.wav" }, 2);
    EXPECT_EQ (one, "This file is already in " + out().getFullPathName() + ":\n    Master.wav\n\nOverwrite, or add _2 to the new names?");
    // At most four names are listed and the rest are counted: five files show a to d and then "and
    // 1 more", so e.wav must not appear.
    const auto five = RenderRun::existingFilesMessage (out(), { "a.wav", "b.wav", "c.wav", "d.wav", "e.wav" }, 3);
    EXPECT_TRUE (five.startsWith ("5 of the files are already in ")) << five;
    EXPECT_TRUE (five.contains ("\n    d.wav\n    and 1 more\n\nOverwrite, or add _3")) << five;
    EXPECT_FALSE (five.contains ("e.wav"));
}

TEST_F (RenderRunTest, TheChoicesComeBackFromTheSettingAsFarAsItCanBeRead)
{
    // Every field is moved off its default, so a field that is left out when writing or reading
    // shows up in the comparison.
    RenderChoices changed;
    changed.what = 1; changed.range = 1; changed.format = 2; changed.sampleRateId = 3; changed.bitDepthId = 1;
    changed.resamplingId = 2; changed.ditherId = 2; changed.channels = 1; changed.loudness = 4; changed.tailOn = false;
    changed.tailSeconds = 7.5; changed.pattern = "$date $part"; changed.videoOn = true; changed.container = 1; changed.pictureId = 2;
    const auto text = changed.toSettingsText();
    // The settings text has no field names, so a token's position is its meaning. Changing the
    // order would make stored settings load into the wrong fields.
    EXPECT_EQ (text, "1|1|2|3|1|2|2|1|4|0|7.5|$date $part|1|1|2");

    RenderChoices back;
    // The two flags say whether MP3 and H.264 can be encoded; both are true here so that no choice
    // is replaced on the way in.
    back.readSettingsText (text, true, true);
    EXPECT_EQ (back.toSettingsText(), text);

    struct Case { const char* what; const char* stored; bool mp3, h264; const char* expected; };
    // Fewer than 12 tokens are ignored as a whole, 12 to 14 are read without the video fields, and
    // 15 fill everything. Numbers outside a range go to its nearest end, as 77 does to format 4
    // and a tail of 99 to 30, while text that is no number keeps the default. The tail is rounded
    // to half seconds: 2.2 becomes 2. The exponent 4294967297 is 2^32 + 1, which would wrap to 1
    // in 32 bits and turn 1e4294967297 into 10.
    const Case cases[] = {
        { "11 tokens: nothing taken", "1|1|2|3|1|2|2|1|4|0|7.5", true, true, "0|0|0|2|2|4|1|0|0|1|2|$project_$part|0|0|1" },
        { "12 tokens: the video stays as it was", "1|1|2|3|1|2|2|1|4|0|7.5|x", true, true, "1|1|2|3|1|2|2|1|4|0|7.5|x|0|0|1" },
        { "14 tokens: the same", "1|1|2|3|1|2|2|1|4|0|7.5|x|1|1", true, true, "1|1|2|3|1|2|2|1|4|0|7.5|x|0|0|1" },
        { "MP3 without the encoder is WAV", "0|0|4|2|2|4|1|0|0|1|2|p|0|0|1", false, true, "0|0|0|2|2|4|1|0|0|1|2|p|0|0|1" },
        { "H.264 without an encoder is as it is", "0|0|0|2|2|4|1|0|0|1|2|p|1|1|2", true, false, "0|0|0|2|2|4|1|0|0|1|2|p|1|1|1" },
        { "out of range is clamped", "9|-3|77|0|9|9|9|9|9|yes|99|p|1|5|9", true, true, "1|0|4|1|3|4|2|2|5|0|30|p|1|1|3" },
        { "the tail is stepped by half seconds", "0|0|0|2|2|4|1|0|0|1|2.2|p", true, true, "0|0|0|2|2|4|1|0|0|1|2|p|0|0|1" },
        { "an empty pattern keeps the default", "0|0|0|2|2|4|1|0|0|1|2||0|0|1", true, true, "0|0|0|2|2|4|1|0|0|1|2|$project_$part|0|0|1" },
        // A depth the format is not written at is the one it is.
        { "a float FLAC is the 24 bits it is written at", "0|0|2|2|3|4|1|0|0|1|2|p", true, true, "0|0|2|2|2|4|1|0|0|1|2|p|0|0|1" },
        { "a float AIFF stays float", "0|0|1|2|3|4|1|0|0|1|2|p", true, true, "0|0|1|2|3|4|1|0|0|1|2|p|0|0|1" },
        { "a float WAV stays float", "0|0|0|2|3|4|1|0|0|1|2|p", true, true, "0|0|0|2|3|4|1|0|0|1|2|p|0|0|1" },
        { "Ogg keeps the choice for the next format", "0|0|3|2|3|4|1|0|0|1|2|p", true, true, "0|0|3|2|3|4|1|0|0|1|2|p|0|0|1" },
        // A hand-edited setting: what is no number keeps the default, and a
        // tail is finite, in range and never -0.
        { "a tail of nan is the default", "0|0|0|2|2|4|1|0|0|1|nan|p", true, true, "0|0|0|2|2|4|1|0|0|1|2|p|0|0|1" },
        { "a tail of -inf is the default", "0|0|0|2|2|4|1|0|0|1|-inf|p", true, true, "0|0|0|2|2|4|1|0|0|1|2|p|0|0|1" },
        { "a tail of -0.2 is 0", "0|0|0|2|2|4|1|0|0|1|-0.2|p", true, true, "0|0|0|2|2|4|1|0|0|1|0|p|0|0|1" },
        { "a tail of -0 is 0", "0|0|0|2|2|4|1|0|0|1|-0|p", true, true, "0|0|0|2|2|4|1|0|0|1|0|p|0|0|1" },
        { "the largest double is the longest tail", "0|0|0|2|2|4|1|0|0|1|1.7e308|p", true, true, "0|0|0|2|2|4|1|0|0|1|30|p|0|0|1" },
        { "an exponent past 32 bits is no number", "1e4294967297|0|1e4294967297|2|2|4|1|0|0|1|1e4294967297|p", true, true,
          "0|0|0|2|2|4|1|0|0|1|2|p|0|0|1" },
        { "words and numbers past an int are the defaults", "x|0|3 apples|99999999999|2|4|1|0|-2147483648|1|1|p", true, true,
          "0|0|0|2|2|4|1|0|0|1|1|p|0|0|1" },
    };
    for (const auto& k : cases)
    {
        RenderChoices c;
        c.readSettingsText (k.stored, k.mp3, k.h264);
        EXPECT_EQ (c.toSettingsText(), juce::String (k.expected)) << k.what;
        // -0.0 compares equal to 0.0, so only the sign bit can show that a negative zero got
        // through.
        EXPECT_TRUE (std::isfinite (c.tailSeconds) && ! std::signbit (c.tailSeconds)) << k.what;
        // Reading a corrected setting again must change nothing, or the choices would drift each
        // time they are saved and loaded.
        RenderChoices again;
        again.readSettingsText (c.toSettingsText(), k.mp3, k.h264);
        EXPECT_EQ (again.toSettingsText(), c.toSettingsText()) << k.what;
    }
}

TEST_F (RenderRunTest, TheSummarySaysWhatWillBeWritten)
{
    // Three channels, but only two items routed to inserts, so the stem cases count two.
    auto s = makeSession (3, 2);
    addItem (*s, writeWav ("a", noise (2, 0.5, 0.2f, 1)), 0, 0.0, 1);
    addItem (*s, writeWav ("b", noise (2, 0.5, 0.2f, 2)), 1, 0.0, 2);
    // The summary uses the real minus sign, U+2212, and not a hyphen; the two look alike but don't
    // compare equal.
    const auto minus = juce::String::charToString ((juce::juce_wchar) 0x2212);

    // set alters a fresh set of defaults, so each case names only what differs from WAV, 24-bit,
    // 48 kHz and a stereo master.
    struct Case { const char* what; std::function<void (RenderChoices&)> set; juce::String summary; };
    // The middle dot is outside ASCII, which JUCE's plain const char* constructor doesn't accept,
    // so the literals are decoded as UTF-8.
    auto u = [] (const char* text) { return juce::String::fromUTF8 (text); };
    // Files are parts times speakers: two stems split to mono make 4 files, while a mono mix-down
    // keeps one for each part. MP3 ignores the split and shows a bit rate alone; Ogg shows both
    // bit rate and sample rate.
    const Case cases[] = {
        { "the defaults", [] (RenderChoices&) {}, u ("1 file · 2 channels · WAV 24-bit 48 kHz") },
        { "EBU", [] (RenderChoices& c) { c.loudness = 2; },
          u ("1 file · 2 channels · WAV 24-bit 48 kHz · normalised to ") + minus + "23 LUFS" },
        { "ATSC", [] (RenderChoices& c) { c.loudness = 3; },
          u ("1 file · 2 channels · WAV 24-bit 48 kHz · normalised to ") + minus + "24 LKFS" },
        { "podcast names the title", [] (RenderChoices& c) { c.loudness = 4; c.sampleRateId = 1; },
          u ("1 file · 2 channels · WAV 24-bit 44.1 kHz · normalised to ") + minus + "16 LUFS" },
        { "peak", [] (RenderChoices& c) { c.loudness = 1; c.format = 2; c.bitDepthId = 1; c.sampleRateId = 3; },
          u ("1 file · 2 channels · FLAC 16-bit 96 kHz · peak to ") + minus + "1 dB" },
        // What is written, not what was chosen: FLAC holds no floats.
        { "a float WAV", [] (RenderChoices& c) { c.bitDepthId = 3; }, u ("1 file · 2 channels · WAV 32-bit float 48 kHz") },
        { "a float AIFF", [] (RenderChoices& c) { c.format = 1; c.bitDepthId = 3; },
          u ("1 file · 2 channels · AIFF 32-bit float 48 kHz") },
        { "float FLAC is 24-bit", [] (RenderChoices& c) { c.format = 2; c.bitDepthId = 3; c.sampleRateId = 3; },
          u ("1 file · 2 channels · FLAC 24-bit 96 kHz") },
        { "split master", [] (RenderChoices& c) { c.channels = 1; }, u ("2 files · 2 channels · WAV 24-bit 48 kHz") },
        { "mono master", [] (RenderChoices& c) { c.channels = 2; c.bitDepthId = 1; }, u ("1 file · mono (L + R) · WAV 16-bit 48 kHz") },
        { "stems", [] (RenderChoices& c) { c.what = 1; }, u ("2 files · 2 stems · WAV 24-bit 48 kHz") },
        { "split stems", [] (RenderChoices& c) { c.what = 1; c.channels = 1; }, u ("4 files · 2 stems · WAV 24-bit 48 kHz") },
        { "mono stems", [] (RenderChoices& c) { c.what = 1; c.channels = 2; }, u ("2 files · 2 stems, mono · WAV 24-bit 48 kHz") },
        { "MP3 never splits", [] (RenderChoices& c) { c.format = 4; c.channels = 1; }, u ("1 file · 2 channels · MP3 320 kbps") },
        { "Ogg has a bit rate, no depth", [] (RenderChoices& c) { c.format = 3; c.sampleRateId = 1; },
          u ("1 file · 2 channels · OGG Vorbis 64 kbps 44.1 kHz") },
    };
    for (const auto& k : cases)
    {
        RenderChoices c;
        k.set (c);
        EXPECT_EQ (c.summaryText (*s, false), k.summary) << k.what;
    }
    // videoOn is still at its default, off, so it is the second argument that adds the video to
    // the text; container 1 gives the MP4.
    RenderChoices video;
    video.container = 1;
    EXPECT_TRUE (video.summaryText (*s, true).endsWith (juce::String::fromUTF8 (" · + video (MP4)")));

    // Seconds are cut, not rounded: 185.9 is 3 minutes and 5.9 seconds, shown as 3:05. A negative
    // time is shown as zero, and minutes run on past an hour.
    EXPECT_EQ (RenderChoices::formatMinutes (185.9), "3:05");
    EXPECT_EQ (RenderChoices::formatMinutes (-4.0), "0:00");
    EXPECT_EQ (RenderChoices::formatMinutes (0.5), "0:00");
    EXPECT_EQ (RenderChoices::formatMinutes (3600.0), "60:00");
}

TEST_F (RenderRunTest, PlannedFilesFollowWhatChannelsAndVideo)
{
    auto s = makeSession (3, 2);
    s->setProjectFile (scratch.getFile().getChildFile ("Song.tlv"));
    // Insert 2 is the one that does not split: with splitMono on, its stem below is still a single
    // file, while insert 1 gives an L and an R.
    s->getInserts().setInsertFormat (2, 1);
    s->getInserts().setInsertName (1, "Drums");
    s->getInserts().setInsertName (2, "Voice");
    addItem (*s, writeWav ("a", noise (2, 0.5, 0.2f, 1)), 0, 0.0, 1);
    addItem (*s, writeWav ("b", noise (1, 0.5, 0.2f, 2)), 1, 0.0, 2);

    RenderChoices c;
    // Without $project the names consist of the part alone, which keeps the expected lists short.
    c.pattern = "$part";
    EXPECT_EQ (names (RenderRun::plannedFiles (c, *s, out(), "", true)), juce::StringArray { "Master.wav" });
    c.videoOn = true;
    EXPECT_EQ (names (RenderRun::plannedFiles (c, *s, out(), "", true)), (juce::StringArray { "Master.wav", "Master.mov" }));
    // The last argument and videoOn must both be on for a video to be planned; here only the
    // choice is.
    EXPECT_EQ (names (RenderRun::plannedFiles (c, *s, out(), "", false)), juce::StringArray { "Master.wav" });
    c.channels = RenderChoices::splitMono;
    c.container = RenderChoices::mp4;
    // The suffix goes before the speaker, and the video takes the same suffix but is never split.
    EXPECT_EQ (names (RenderRun::plannedFiles (c, *s, out(), "_2", true)),
               (juce::StringArray { "Master_2.L.wav", "Master_2.R.wav", "Master_2.mp4" }));
    c.what = RenderChoices::stems;
    c.format = RenderChoices::aiff;
    // Stems get no video, although videoOn is still set from above. Each name starts with the
    // insert's number, which keeps stems of equal name apart.
    EXPECT_EQ (names (RenderRun::plannedFiles (c, *s, out(), "", true)),
               (juce::StringArray { "1 Drums.L.aiff", "1 Drums.R.aiff", "2 Voice.aiff" }));
    c.format = RenderChoices::mp3;
    // The split is still chosen, but an MP3 holds both channels in one file.
    EXPECT_EQ (names (RenderRun::plannedFiles (c, *s, out(), "", true)), (juce::StringArray { "1 Drums.mp3", "2 Voice.mp3" }));

    // This project has no video in either call, so the first one has two reasons to refuse and
    // names FFmpeg; the missing video is reported only once FFmpeg is there.
    EXPECT_EQ (RenderRun::videoBlockedReason (c, *s, false), "Needs FFmpeg (GET-FFMPEG.bat)");
    EXPECT_EQ (RenderRun::videoBlockedReason (c, *s, true), "No video in this project (open one in the Video window)");
}

TEST_F (RenderRunTest, ARunRendersTheMasterOrEachStemAndSumsUpInTheFooter)
{
    auto s = makeSession (3, 2);
    addItem (*s, writeWav ("a", noise (2, 0.5, 0.2f, 1)), 0, 0.0, 1);
    addItem (*s, writeWav ("b", noise (2, 0.5, 0.2f, 2)), 1, 0.0, 2);
    RenderChoices c;
    c.pattern = "$part";
    // Without a tail the file is as long as the items, 0.5 s.
    c.tailOn = false;

    auto outcome = RenderRun::run (*s, c, out(), "", false, {});
    EXPECT_TRUE (outcome.succeeded);
    EXPECT_EQ (outcome.status, "1 file rendered to " + out().getFullPathName());
    EXPECT_EQ (namesIn (out()), juce::StringArray { "Master.wav" });
    // Half a second at 48 kHz is 24000 samples, give or take one for rounding.
    EXPECT_NEAR (read (out().getChildFile ("Master.wav")).getNumSamples(), 0.5 * rate, 1.0);

    // "Add _2": new names beside the old, the old untouched.
    juce::MemoryBlock before, after;
    // The master's bytes are kept before the second run, because its name alone would not show
    // that it had been written again.
    out().getChildFile ("Master.wav").loadFileAsData (before);
    c.channels = RenderChoices::splitMono;
    outcome = RenderRun::run (*s, c, out(), "_2", false, {});
    // written counts files, not parts: one master split into L and R is 2.
    EXPECT_EQ (outcome.written, 2);
    EXPECT_EQ (namesIn (out()), (juce::StringArray { "Master.wav", "Master_2.L.wav", "Master_2.R.wav" }));
    out().getChildFile ("Master.wav").loadFileAsData (after);
    EXPECT_TRUE (after == before);

    c.what = RenderChoices::stems;
    c.channels = RenderChoices::asInMixer;
    c.format = RenderChoices::ogg;
    outcome = RenderRun::run (*s, c, out(), "", false, {});
    EXPECT_EQ (outcome.status, "2 files rendered to " + out().getFullPathName());
    // The inserts were not renamed here, so the expected names are taken from the model instead of
    // being spelled out.
    EXPECT_TRUE (out().getChildFile ("1 " + s->getModel().getInsertName (1) + ".ogg").existsAsFile());
    EXPECT_TRUE (out().getChildFile ("2 " + s->getModel().getInsertName (2) + ".ogg").existsAsFile());

    // The tail lengthens the range.
    c = {};
    // The reset above also drops the stems and Ogg choices and turns the tail back on, which is
    // its default.
    c.pattern = "tail";
    c.tailSeconds = 1.5;
    RenderRun::run (*s, c, out(), "", false, {});
    // 0.5 s of material and 1.5 s of tail make 2 s, or 96000 samples at 48 kHz.
    EXPECT_NEAR (read (out().getChildFile ("tail.wav")).getNumSamples(), 2.0 * rate, 1.0);
}

TEST_F (RenderRunTest, ARunThatCannotRenderSaysWhyInTheFooter)
{
    auto s = makeSession (2, 1);
    // No insert is given for the item, so nothing reaches a mixer track and the stems run has
    // nothing to render.
    addItem (*s, writeWav ("a", noise (2, 0.5, 0.2f, 1)), 0, 0.0);

    RenderChoices c;
    c.what = RenderChoices::stems;
    auto outcome = RenderRun::run (*s, c, out(), "", false, {});
    EXPECT_FALSE (outcome.succeeded);
    EXPECT_EQ (outcome.status, "Nothing is routed to a mixer track yet, so there are no stems. Route channels to inserts first.");
    // The run gives up before it writes anything, so no empty or partial file is left behind.
    EXPECT_TRUE (namesIn (out()).isEmpty());

    // A plain file stands where the parent folder would have to be, so creating the folder fails
    // whatever rights the user has.
    const auto blocker = scratch.getFile().getChildFile ("a file");
    blocker.replaceWithText ("x");
    c.what = RenderChoices::master;
    outcome = RenderRun::run (*s, c, blocker.getChildFile ("Renders"), "", false, {});
    EXPECT_EQ (outcome.status, "Can't create the folder " + blocker.getChildFile ("Renders").getFullPathName());

    c.format = RenderChoices::mp3;
    outcome = RenderRun::run (*s, c, out(), "", false, {});
    EXPECT_FALSE (outcome.succeeded);
    // The empty exports provide no MP3 encoder. Unlike the two cases above, this counts as a
    // failed file, so the line keeps its usual form and adds the reason in brackets.
    EXPECT_EQ (outcome.status, "0 files rendered to " + out().getFullPathName() + " (1 failed: MP3 needs FFmpeg)");
}

TEST_F (RenderRunTest, CancellingTheThirdOfFiveStemsStopsTheRunAndSaysWhatIsFinished)
{
    auto s = makeSession (5, 5);
    // Each item has a channel and an insert of its own, which gives five stems and so five render
    // jobs in a known order.
    for (int n = 0; n < 5; ++n)
        addItem (*s, writeWav ("s" + juce::String (n), noise (2, 1.0, 0.1f, n + 1)), n, 0.0, n + 1);
    // With fewer inserts in use the third job would not be followed by two more, and the check
    // that nothing rendered afterwards would be weaker.
    ASSERT_EQ (s->getSends().getInsertsWithInputs().size(), 5u);

    RenderChoices c;
    c.what = RenderChoices::stems;
    c.pattern = "$part";
    // Jobs are counted from 1, so the first two stems finish and the third is stopped.
    CancellingUIBehaviour::cancelJob = 3;
    CancellingUIBehaviour::cancelAtStep = 0;
    const auto outcome = RenderRun::run (*s, c, out(), "", false, {});
    // If the job ended before the cancel reached it, the checks below would say nothing about
    // cancelling, so the test stops here.
    ASSERT_FALSE (CancellingUIBehaviour::finishedBeforeCancel);
    EXPECT_TRUE (outcome.cancelled);
    EXPECT_FALSE (outcome.succeeded);
    // The count includes the cancelled job itself; a 4 or 5 would mean that the run went on to the
    // next stem.
    EXPECT_EQ (CancellingUIBehaviour::jobs, 3) << "nothing rendered after the cancel";
    EXPECT_EQ (outcome.status, "Render cancelled (2 files finished before it are in " + out().getFullPathName() + ")");
    // Two files, not three: the stem that was being written when the cancel came must not stay in
    // the folder.
    EXPECT_EQ (namesIn (out()).size(), 2) << namesIn (out()).joinIntoString (", ").toStdString();
}

TEST_F (RenderRunTest, ACancelWhileTheVideosSoundRendersKeepsTheVideoOfAnEarlierRun)
{
    auto s = makeSession (1);
    addItem (*s, writeWav ("a", noise (2, 2.0, 0.1f, 1)), 0, 0.0);
    // This is the very name the run plans for its video: the pattern gives Master and the default
    // container gives .mov.
    const auto oldVideo = out().getChildFile ("Master.mov");
    ASSERT_TRUE (oldVideo.replaceWithText ("the old cut"));

    RenderChoices c;
    c.format = RenderChoices::ogg;     // a compressed master: the picture gets a sound of its own
    c.pattern = "$part";
    c.videoOn = true;
    RenderRun::Exports exports;
    int muxed = 0;
    // The stub writes nothing and only counts its calls, so any change to the old video could come
    // only from the run itself.
    exports.muxVideo = [&muxed] (Session&, const juce::File&, double, double, const juce::File&, RenderChoices::Picture)
    {
        ++muxed;
        return juce::String();
    };
    // Job 1 is the Ogg master, so the cancel comes after a finished file but before the picture
    // and sound are joined.
    CancellingUIBehaviour::cancelJob = 2;     // the video's sound, after the master
    CancellingUIBehaviour::cancelAtStep = 0;
    const auto outcome = RenderRun::run (*s, c, out(), "", true, exports);
    ASSERT_FALSE (CancellingUIBehaviour::finishedBeforeCancel);
    EXPECT_TRUE (outcome.cancelled);
    // A cancelled sound must never reach the video step.
    EXPECT_EQ (muxed, 0);
    // The run may not delete or empty the old video ahead of time; it has to stay whole until
    // there is a new one to take its place.
    EXPECT_EQ (oldVideo.loadFileAsString(), "the old cut");
}
