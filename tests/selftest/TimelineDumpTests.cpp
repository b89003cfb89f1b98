// The lines the timeline dump prints: the header fields as the reader gave
// them, clip and cut lines in timecode at the timeline's own rate, at most 40
// of each under counts of all, the media found or what is missing, and the
// reader's warnings; an EDL from the interchange tests read end to end.

#include "selftest/modes/TimelineDump.h"

#include "interchange/Interchange.h"
#include "selftest/SelfTestConsole.h"
#include "platform/ffmpeg/FFmpegProcess.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace SelfTest;

// Checks the text the timeline dump makes of a timeline, and the folder it writes media into. The
// first tests build a timeline by hand and give it to the two functions that return lines, so the
// expected text can be worked out on paper. The later ones run the whole dump on real files, with
// TMPDIR pointing into a scratch folder. There the scratch folder is declared before the TMPDIR
// guard, so the variable is put back before the folder is deleted. Modes and links are read with
// lstat, which looks at a link itself and not at its target.
Interchange::Timeline twoTracks()
{
    Interchange::Timeline t;
    t.file = juce::File ("/nowhere/reel.edl");
    t.format = "CMX 3600 EDL";
    t.title = "Reel 1";
    t.fps = 25.0;
    // Times are in seconds, so 3600 is 01:00:00:00.
    t.start = 3600.0;
    t.trackCount = 2;
    // The empty second name brings out the fallback name A2.
    t.trackNames = { "Dialogue", "" };
    return t;
}

// Tracks count from 0 here and from 1 in the printed lines. The media file is left unset, so such
// a clip is listed as missing until a test fills it in.
Interchange::Clip clip (int track, double start, double end, const juce::String& name)
{
    Interchange::Clip c;
    c.track = track;
    c.start = start;
    c.end = end;
    c.name = name;
    c.sourceFile = name + ".wav";
    return c;
}

/** A folder of this test's own (mode 0700), removed with what it holds. */
struct Scratch
{
    // Stays an empty File if the folder could not be made; the tests assert on that before they
    // use it.
    juce::File folder;
    Scratch()
    {
        // mkdtemp writes the name it chose over the six X's, so this must be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/tolva-dump-test-XXXXXX";
        if (::mkdtemp (name) != nullptr)
            folder = juce::File (name);
    }
    ~Scratch()
    {
        // With an empty File there is nothing to remove. The false keeps the deletion from
        // following links, so a link planted by a test goes and its target stays.
        if (folder != juce::File())
            folder.deleteRecursively (false);
    }
};

// Gives the permission bits together with set-id and sticky bits, or -1 if nothing has that name.
// For a link these are the link's own bits, which lets a test see that a refused link was left
// alone.
int modeOf (const juce::File& f)
{
    struct stat info {};
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}

// A link to nothing counts as well, since the target is never looked at.
bool isLink (const juce::File& f)
{
    struct stat info {};
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
}

/** TMPDIR set for the time of a test, so the dump's folder lands in a scratch folder. */
struct TemporaryFolderIs
{
    juce::String before;
    // Tells a variable that was unset from one that was set but empty, so that the destructor puts
    // back the right one of the two.
    bool had = false;
    explicit TemporaryFolderIs (const juce::File& folder)
    {
        if (const char* v = std::getenv ("TMPDIR"))
        {
            had = true;
            // The text is copied now, because the pointer from getenv may no longer be good after
            // setenv.
            before = v;
        }
        ::setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~TemporaryFolderIs()
    {
        if (had)
            ::setenv ("TMPDIR", before.toRawUTF8(), 1);
        else
            ::unsetenv ("TMPDIR");
    }
};

TEST (TimelineDump, TheHeaderShowsTheFieldsInTimecodeAtTheTimelinesRate)
{
    struct Case { double fps; bool drop; const char* fpsLine; const char* startLine; };
    const Case cases[] {
        { 25.0, false, "fps: 25", "start: 01:00:00:00" },
        { 29.97, true, "fps: 29.97 drop", "start: 01:00:00;00" },
        { 24.0, false, "fps: 24", "start: 01:00:00:00" },
    };
    for (const auto& c : cases)
    {
        auto t = twoTracks();
        t.fps = c.fps;
        t.dropFrame = c.drop;
        t.clips.push_back (clip (0, 3601.0, 3602.0, "a"));
        const auto lines = timelineHeaderLines (t);
        ASSERT_EQ (lines.size(), 8);
        EXPECT_EQ (lines[0], "file: /nowhere/reel.edl");
        EXPECT_EQ (lines[1], "format: CMX 3600 EDL");
        EXPECT_EQ (lines[2], "title: Reel 1");
        // The error line is printed even when there is no error, which keeps the lines after it at
        // fixed positions.
        EXPECT_EQ (lines[3], "error: ");
        EXPECT_EQ (lines[4], c.fpsLine);
        // At 29.97 an hour holds about 107892 frames. Drop-frame skips two numbers a minute except
        // in every tenth minute, 108 an hour, and 108000 - 108 = 107892, so the label is again
        // 01:00:00, with a semicolon before the frames.
        EXPECT_EQ (lines[5], c.startLine) << "an hour of drop-frame timecode is an hour";
        EXPECT_EQ (lines[6], "tracks: Dialogue | A2") << "an unnamed track is A and its number";
        EXPECT_EQ (lines[7], "clips: 1");
    }
}

TEST (TimelineDump, ClipLinesGiveTrackTimesSourceFadesGainAndTheMediaOrWhatIsMissing)
{
    const auto media = juce::File::createTempFile (".wav");
    // createTempFile only picks a free name; writing to it makes the file exist.
    media.replaceWithText ("x");
    auto t = twoTracks();
    // The end is 14.5 s past the hour. Half a second at 25 fps is 12.5 frames, printed as frame
    // 12.
    auto found = clip (1, 3610.0, 3614.5, "SC1_DX");
    // Printed with three decimals, as 12.346; the gain below gets one, so -3.04 shows as -3.0.
    found.sourceIn = 12.3456;
    found.fadeIn = 0.5;
    found.fadeOut = 1.25;
    found.gainDb = -3.04f;
    found.file = media;
    auto missing = clip (0, 3620.0, 3622.0, "FX");
    // Without a source file name, the line names the reel as what is missing.
    missing.sourceFile = {};
    missing.reel = "AX";
    // The clip on A2 comes before the one on A1, so the expected lines also show that the dump
    // does not group clips by track.
    t.clips = { found, missing };
    // 4.2 s past the hour is 4 s and 0.2 * 25 = 5 frames, hence 01:00:04:05.
    t.cuts = { { 3600.0, "Shot 1" }, { 3604.2, "Black" } };
    t.warnings = { "two clips overlap", "a gap" };

    const auto lines = timelineMediaLines (t, 1);
    const juce::StringArray expected {
        "with media: 1",
        "  A2  01:00:10:00 - 01:00:14:12  src 12.346  fade 0.50/1.25  gain -3.0  SC1_DX  [" + media.getFullPathName() + "]",
        "  A1  01:00:20:00 - 01:00:22:00  src 0.000  fade 0.00/0.00  gain 0.0  FX  [missing: AX]",
        "picture cuts: 2",
        "  V  01:00:00:00  Shot 1",
        "  V  01:00:04:05  Black",
        "warning: two clips overlap",
        "warning: a gap",
    };
    EXPECT_EQ (lines, expected) << lines.joinIntoString ("\n");
    media.deleteFile();
}

TEST (TimelineDump, AtMostFortyClipsAndFortyCutsAreListedUnderTheWholeCounts)
{
    auto t = twoTracks();
    for (int i = 0; i < 100; ++i)
    {
        t.clips.push_back (clip (0, 3600.0 + i, 3600.5 + i, "c" + juce::String (i)));
        t.cuts.push_back ({ 3600.0 + i, "s" + juce::String (i) });
    }
    EXPECT_EQ (timelineHeaderLines (t)[7], "clips: 100");
    const auto lines = timelineMediaLines (t, 0);
    int clipLines = 0, cutLines = 0;
    for (const auto& line : lines)
    {
        // Track names in these lines start with A and cut lines with V, which is enough to count
        // the two kinds apart.
        clipLines += line.startsWith ("  A") ? 1 : 0;
        cutLines += line.startsWith ("  V  ") ? 1 : 0;
    }
    EXPECT_EQ (clipLines, 40);
    EXPECT_EQ (cutLines, 40);
    EXPECT_TRUE (lines.contains ("picture cuts: 100"));
    EXPECT_TRUE (lines[40].contains ("c39")) << "the first forty, in order";
}

TEST (TimelineDump, AnEdlOfTheInterchangeTestsDumpsItsClipsAndAnUnreadableFileFails)
{
    const juce::File edl (TOLVA_INTERCHANGE_TEST_DATA "/edl/sc1.edl");
    ASSERT_TRUE (edl.existsAsFile());
    const auto t = Interchange::read (edl, 25.0, false);
    const auto header = timelineHeaderLines (t);
    EXPECT_EQ (header[1], "format: CMX 3600 EDL");
    EXPECT_EQ (header[2], "title: SC1 test");
    EXPECT_EQ (header[3], "error: ");
    EXPECT_TRUE (header[7].startsWith ("clips: ")) << header[7];
    // The number is read out of the text, so the test needs some clips but does not fix how many
    // the file holds.
    EXPECT_GT (header[7].fromFirstOccurrenceOf (": ", false, false).getIntValue(), 0);
    const auto lines = timelineMediaLines (t, 0);
    EXPECT_TRUE (lines.joinIntoString ("\n").contains ("  A2  01:00:20:00 - 01:00:22:00  src 1.000  fade 0.00/0.00  gain 0.0  AX  [missing: AX]")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.joinIntoString ("\n").contains ("[missing: ")) << "nothing was looked up";

    EXPECT_FALSE (timelineDump (juce::File ("/nowhere/at/all.aaf"))) << "a file the reader cannot read fails the dump";
}
TEST (TimelineDump, TheMediaFolderIsRefusedUnlessItIsThisUsersOwnAndPrivate)
{
    // The folder has a fixed name in the shared temporary folder, so another
    // user may have made it first, or planted a link there to have the media
    // written somewhere of their choosing.
    Scratch scratch;
    ASSERT_NE (scratch.folder, juce::File());
    // The place the links point to. It has to stay empty to the end, which shows that nothing was
    // written through them.
    const auto elsewhere = scratch.folder.getChildFile ("elsewhere");
    ASSERT_EQ (::mkdir (elsewhere.getFullPathName().toRawUTF8(), 0700), 0);

    using Make = std::function<bool (const juce::File&)>;
    // mkdir's mode is cut down by the process's umask, so chmod sets the exact bits afterwards.
    // The mode is captured by value because the returned function outlives this call.
    auto folderWithMode = [] (int mode)
    {
        return Make ([mode] (const juce::File& f)
        {
            return ::mkdir (f.getFullPathName().toRawUTF8(), 0700) == 0 && ::chmod (f.getFullPathName().toRawUTF8(), (mode_t) mode) == 0;
        });
    };
    // make puts the unfit thing at the given path and says whether it could; why is the end of the
    // expected message, after the path and a space. The message shows the rwx bits alone, so mode
    // 01777 is reported as 777.
    struct Case { const char* what; Make make; const char* why; };
    const Case cases[] {
        { "a link to a folder of this user's", [&] (const juce::File& f)
          { return ::symlink (elsewhere.getFullPathName().toRawUTF8(), f.getFullPathName().toRawUTF8()) == 0; }, "is a link" },
        { "a link to nothing", [] (const juce::File& f)
          { return ::symlink ("/nowhere/at/all", f.getFullPathName().toRawUTF8()) == 0; }, "is a link" },
        { "a file", [] (const juce::File& f) { return f.replaceWithText ("not a folder"); }, "is not a folder" },
        { "a folder the group may enter", folderWithMode (0750), "is open to other users (mode 750)" },
        { "a folder anyone may write in", folderWithMode (01777), "is open to other users (mode 777)" },
        { "a private folder holding a link", [&] (const juce::File& f)
          {
              // The folder itself would pass; the link in it is what counts. Its target does not
              // exist, but writing media under the link's name would create it in the other
              // folder.
              return ::mkdir (f.getFullPathName().toRawUTF8(), 0700) == 0
                  && ::symlink (elsewhere.getChildFile ("x.wav").getFullPathName().toRawUTF8(),
                                f.getChildFile ("Embedded_3.wav").getFullPathName().toRawUTF8()) == 0;
          }, "holds a link (Embedded_3.wav)" },
        { "another user's private folder", [] (const juce::File& f)
          {
              // Only the superuser can give a folder away; as anyone else the case cannot be made.
              return ::geteuid() == 0 && ::mkdir (f.getFullPathName().toRawUTF8(), 0700) == 0
                  && ::chown (f.getFullPathName().toRawUTF8(), 65534, 65534) == 0;
          }, "belongs to another user" },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A name of its own per case, so that no case finds what an earlier one left.
        const auto at = scratch.folder.getChildFile ("case" + juce::String (++n));
        if (! c.make (at))
        {
            // An ordinary user cannot give a folder away, so a case that could not be made is
            // passed over; for the superuser it stops the test.
            ASSERT_NE (::geteuid(), 0u) << "the case could not be made";
            continue;
        }
        // Taken before the call, to show that a refusal does not tighten the mode of something
        // that is not the dump's to change.
        const int modeBefore = modeOf (at);
        EXPECT_EQ (preparePrivateFolder (at), at.getFullPathName() + " " + c.why);
        EXPECT_EQ (modeOf (at), modeBefore) << "a refused folder is left as it was";
    }
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // Fit: made private when absent; this user's private folder, with files in it, as it is.
    const auto fresh = scratch.folder.getChildFile ("fresh");
    // An empty string means the folder is fit for use; a refusal returns the reason as text.
    EXPECT_EQ (preparePrivateFolder (fresh), juce::String());
    EXPECT_TRUE (fresh.isDirectory());
    EXPECT_EQ (modeOf (fresh), 0700);
    ASSERT_TRUE (fresh.getChildFile ("Take_1.wav").replaceWithText ("media"));
    // The second call finds a regular file inside, which is no ground for refusal as a link would
    // be.
    EXPECT_EQ (preparePrivateFolder (fresh), juce::String());
}

TEST (TimelineDump, AnAafsEmbeddedMediaIsWrittenIntoAPrivateFolderAndNotThroughALink)
{
    const juce::File aaf (TOLVA_INTERCHANGE_TEST_DATA "/aaf/main.aaf");
    ASSERT_TRUE (aaf.existsAsFile());
    Scratch scratch;
    ASSERT_NE (scratch.folder, juce::File());
    const TemporaryFolderIs temporary (scratch.folder);
    // The fixed name the dump uses inside the temporary folder.
    const auto folder = scratch.folder.getChildFile ("tolva_timeline_dump");

    // The normal run: the folder made private, the embedded media written into it.
    EXPECT_TRUE (timelineDump (aaf));
    EXPECT_EQ (modeOf (folder), 0700);
    const auto written = folder.findChildFiles (juce::File::findFiles, false);
    EXPECT_GE (written.size(), 3) << "the PCM, WAVE and AIFC media of the file";
    for (const auto& f : written)
        EXPECT_GT (f.getSize(), 44) << f.getFileName();
    // This time the folder is already there and holds the media of the first run.
    EXPECT_TRUE (timelineDump (aaf)) << "run again into the folder it made";

    // A link planted in its place: refused, and nothing written through it.
    const auto elsewhere = scratch.folder.getChildFile ("elsewhere");
    ASSERT_EQ (::mkdir (elsewhere.getFullPathName().toRawUTF8(), 0700), 0);
    // symlink fails if the name is taken, so the real folder has to go before the link can stand
    // in its place.
    ASSERT_TRUE (folder.deleteRecursively (false));
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), folder.getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE (timelineDump (aaf));
    // The link is still there: the dump neither replaced it with a folder nor removed it.
    EXPECT_TRUE (isLink (folder));
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}
TEST (TimelineDump, AnEdlsMxfMediaIsConvertedByFFmpegAndFound)
{
    if (FFmpeg::findTool ("ffmpeg") == juce::File())
        GTEST_SKIP() << "no FFmpeg here: the dump says it isn't installed";

    Scratch scratch;
    ASSERT_NE (scratch.folder, juce::File());
    const TemporaryFolderIs temporary (scratch.folder);

    // The MXF as FFmpeg writes one (a picture first, as the format wants, and
    // one second of a 440 Hz tone), named by the EDL's clip.
    const auto mxf = scratch.folder.getChildFile ("dx.mxf");
    // run returns an empty string on success, so a failure shows its text in the assertion.
    ASSERT_EQ (FFmpeg::run ({ "-f", "lavfi", "-i", "color=black:size=320x240:rate=25:duration=1",
                              "-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=48000",
                              "-c:v", "mpeg2video", "-c:a", "pcm_s24le", "-f", "mxf", mxf.getFullPathName() }), juce::String());
    const auto edl = scratch.folder.getChildFile ("dx.edl");
    // One event of one second, placed at one hour. The clip name comment names the MXF, which lies
    // in the same folder as the EDL.
    ASSERT_TRUE (edl.replaceWithText ("TITLE: dx\nFCM: NON-DROP FRAME\n\n"
                                      "001  DX       A     C        00:00:00:00 00:00:01:00 01:00:00:00 01:00:01:00\n"
                                      "* FROM CLIP NAME: dx.mxf\n"));

    juce::StringArray lines;
    // The console is a function shared by the whole process. It is saved, replaced by one that
    // collects lines, and put back right after the dump, because the replacement refers to the
    // local list and must not outlive it.
    const auto kept = SelfTest::console;
    SelfTest::console = [&lines] (const juce::String& line) { lines.add (line); };
    const bool read = timelineDump (edl);
    SelfTest::console = kept;

    const auto text = lines.joinIntoString ("\n");
    EXPECT_TRUE (read) << text;
    EXPECT_FALSE (text.contains ("[missing: ")) << text;
    EXPECT_FALSE (text.contains ("isn't installed")) << text;
    EXPECT_TRUE (text.contains ("with media: 1")) << text;

    // The conversion holds the tone: a second of it, at its level.
    const auto wav = scratch.folder.getChildFile ("tolva_timeline_dump").getChildFile ("dx.wav");
    juce::WavAudioFormat format;
    // release hands the stream to createReaderFor; true makes it delete the stream if the file
    // cannot be opened, and otherwise the reader owns it.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr) << wav.getFullPathName() << "\n" << text;
    // Length is compared in seconds, so the check does not depend on the rate of the conversion.
    EXPECT_NEAR ((double) reader->lengthInSamples / reader->sampleRate, 1.0, 0.05);
    juce::AudioBuffer<float> audio (1, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, false);
    // A second of silence would pass the length check, so the peak is looked at too.
    EXPECT_GT (audio.getMagnitude (0, 0, audio.getNumSamples()), 0.05f);
}
} // namespace
