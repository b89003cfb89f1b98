// The MP3 and video exports: their argument lists as tables, the picture
// rebuilt from an edited video lane, and real runs of Debian's ffmpeg whose
// outputs are decoded back by ffmpeg and measured (length, rate, channels,
// picture size); a cancelled video leaves no file.

#include "tests/render/RenderTesting.h"

#include "tests/engine/render/FullDisk.h"
#include "render/RenderExports.h"
#include "platform/ffmpeg/FFmpegProcess.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionVideoLane.h"

namespace
{
// Checks the exports at two depths. The first two tests hand made-up items and links to the graph
// and argument builders and compare the text that comes back. The others render a session of
// noise, export it, and read the result back with ffmpeg and ffprobe to measure it. The fixture
// supplies the generated film and the decoder, both working in the scratch folder. Tests that
// cancel steer the job through static fields of CancellingUIBehaviour, set just before the export
// they aim at.
class RenderExportsTest : public RenderTest
{
protected:
    // A skip raised here keeps the test body from running, so the tests that only compare argument
    // lists are skipped too when ffmpeg is absent.
    void SetUp() override
    {
        RenderTest::SetUp();
        if (! FFmpeg::isAvailable())
            GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    }

    /** A test picture of `seconds` (a moving pattern), made by ffmpeg. */
    juce::File makeVideo (double seconds, int width = 320, int height = 240)
    {
        const auto file = scratch.getFile().getChildFile ("film.mov");
        // The pattern source has no end of its own, so -t sets the length. Its 25 frames a second
        // match the video.fps the tests put in the session.
        const auto error = FFmpeg::run ({ "-f", "lavfi", "-i", "testsrc=size=" + juce::String (width) + "x" + juce::String (height) + ":rate=25",
                                          "-t", juce::String (seconds), "-c:v", "mpeg4", "-q:v", "5", file.getFullPathName() });
        // An EXPECT, since gtest's ASSERT macros return without a value and can't be used in a
        // function that returns one.
        EXPECT_TRUE (error.isEmpty()) << error;
        return file;
    }

    /** The sound of a file decoded back by ffmpeg into a float WAV, read by JUCE. */
    juce::AudioBuffer<float> decodeSound (const juce::File& file, double& fileRate)
    {
        // The whole file name goes into the WAV's name, extension included, so Master.mp3 and
        // Master.mov decode to different files.
        const auto wav = scratch.getFile().getChildFile ("decoded-" + file.getFileName() + ".wav");
        // Only the first sound stream is taken, which leaves out a video's picture. No rate or
        // channel count is asked for, so the WAV shows those of the file itself.
        const auto error = FFmpeg::run ({ "-i", file.getFullPathName(), "-map", "0:a:0", "-c:a", "pcm_f32le", wav.getFullPathName() });
        EXPECT_TRUE (error.isEmpty()) << error;
        return read (wav, &fileRate);
    }
};

// Looks at the first occurrence of the key only. A key that is missing, or last in the list, gives
// "(none)", so the comparison fails with a readable text.
juce::String argAfter (const juce::StringArray& a, const juce::String& key)
{
    const int i = a.indexOf (key);
    return i >= 0 && i + 1 < a.size() ? a[i + 1] : juce::String ("(none)");
}
}

//==============================================================================
TEST_F (RenderExportsTest, AnEditedLaneIsRebuiltWithBlackFadesAndCrossfades)
{
    const juce::File film ("/media/film.mov");
    // The first item starts at 2 s: black first, then the item joined by a concat.
    auto pg = RenderExports::pictureGraph ({ { 2.0, 10.0, 3.0, 0.0, 0.0 } }, film, 0.0, 5.0, 1.0, 321, 240, 25.0);
    EXPECT_EQ (pg.videoInputs, 1);
    // The item plays 3 s from 10 s into the film. Half a second more than that is read, and the
    // trim in the graph cuts it back to 3 s.
    EXPECT_EQ (pg.inputs, (juce::StringArray { "-ss", "10.000000", "-t", "3.500000", "-i", "/media/film.mov" }));
    // The width of 321 asked for becomes 320: yuv420p stores colour at half the width and height,
    // so both must be even.
    EXPECT_TRUE (pg.graph.startsWith ("color=c=black:s=320x240:r=25.000000:d=2.000000,setsar=1,format=yuv420p,settb=AVTB[b0];")) << pg.graph;
    // The item gets the same size, pixel format, frame rate and time base as the black before it,
    // because concat joins only streams that match.
    EXPECT_TRUE (pg.graph.contains ("[0:v]trim=duration=3.000000,setpts=(PTS-STARTPTS)/1.000000000,fps=25.000000,scale=320:240,"
                                    "setsar=1,format=yuv420p,settb=AVTB[v1];[b0][v1]concat=n=2:v=1:a=0[s2];")) << pg.graph;
    EXPECT_TRUE (pg.graph.endsWith ("[s2]trim=start=0.000000,setpts=PTS-STARTPTS[vout]")) << pg.graph;

    // Two items overlapping by half a second crossfade; fades are black; the range end adds black.
    pg = RenderExports::pictureGraph ({ { 0.0, 0.0, 2.0, 0.25, 0.0 }, { 1.5, 4.0, 2.0, 0.0, 0.5 } }, film, 0.0, 4.0, 1.0, 320, 240, 25.0);
    EXPECT_EQ (pg.videoInputs, 2);
    EXPECT_TRUE (pg.graph.contains (",fade=t=in:st=0:d=0.250000:color=black[v0];")) << pg.graph;
    // The first item runs from 0 to 2 s and the second starts at 1.5 s, so the crossfade begins at
    // 1.5 s and lasts the 0.5 s they share.
    EXPECT_TRUE (pg.graph.contains ("[v0][v1]xfade=transition=fade:duration=0.500000:offset=1.500000[s2];")) << pg.graph;
    // Fade times count from the item's own start: 2.0 s long less a fade of 0.5 s gives 1.5,
    // wherever the item lies in the range.
    EXPECT_TRUE (pg.graph.contains (",fade=t=out:st=1.500000:d=0.500000:color=black[v1];")) << pg.graph;
    // The second item ends at 1.5 + 2.0 = 3.5 s and the range at 4.0 s, which leaves 0.5 s of
    // black to append.
    EXPECT_TRUE (pg.graph.contains ("d=0.500000,setsar=1,format=yuv420p,settb=AVTB[b3];[s2][b3]concat=n=2:v=1:a=0[s4];")) << pg.graph;
}

TEST_F (RenderExportsTest, TheVideoArgumentsFollowThePictureAndTheContainer)
{
    VideoLink video;
    video.file = "/media/film.mov";
    video.fps = 25.0;
    video.offset = 1.0;
    video.startTimecode = 3600.0;
    const juce::File sound ("/r/Master.wav");
    juce::String error;

    // The range starts at 0.5 s and the video at 1.0 s, so the picture has to come in 0.5 s late.
    auto a = RenderExports::muxArguments (video, false, {}, sound, 0.5, 4.5, juce::File ("/r/Master.mov"), RenderChoices::Picture::asItIs, {}, error);
    EXPECT_EQ (argAfter (a, "-itsoffset"), "0.500000") << "the video starts after the range: an offset instead of a seek";
    EXPECT_FALSE (a.contains ("-ss"));
    EXPECT_EQ (argAfter (a, "-c:v"), "copy");
    EXPECT_EQ (argAfter (a, "-c:a"), "pcm_s24le");
    // The range starts half a second after the hour. At 25 frames a second that is 12.5 frames,
    // written as the whole frame 12.
    EXPECT_EQ (argAfter (a, "-timecode"), "01:00:00:12");
    EXPECT_EQ (argAfter (a, "-t"), "4.000000");
    EXPECT_EQ (a[a.size() - 1], "/r/Master.mov");

    a = RenderExports::muxArguments (video, false, {}, sound, 3.0, 4.0, juce::File ("/r/Master.mp4"), RenderChoices::Picture::asItIs, {}, error);
    // Now the range starts after the video does: 3.0 less the offset of 1.0 is 2.0 s into the
    // film, so it takes a seek and no delay.
    EXPECT_EQ (argAfter (a, "-ss"), "2.000000");
    EXPECT_EQ (argAfter (a, "-c:a"), "aac");
    // Puts the MP4's index at the front of the file, so a player can start before it has the whole
    // of it.
    EXPECT_EQ (argAfter (a, "-movflags"), "+faststart");

    // A refusal is an empty argument list with the reason in error, so a caller has to look at the
    // list before running ffmpeg with it.
    EXPECT_TRUE (RenderExports::muxArguments (video, false, {}, sound, 0.0, 1.0, juce::File ("/r/Master.mp4"), RenderChoices::Picture::proRes, {}, error).isEmpty());
    EXPECT_EQ (error, "ProRes goes in a MOV");
    // The extension in capitals still counts as a MOV.
    a = RenderExports::muxArguments (video, false, {}, sound, 0.0, 1.0, juce::File ("/r/Master.MOV"), RenderChoices::Picture::proRes, {}, error);
    EXPECT_EQ (argAfter (a, "-profile:v"), "3");
    EXPECT_EQ (argAfter (a, "-pix_fmt"), "yuv422p10le");

    video.pull = 1;
    a = RenderExports::muxArguments (video, false, {}, sound, 2.0, 3.0, juce::File ("/r/Master.mov"), RenderChoices::Picture::asItIs, {}, error);
    // The pull scales the film's times by 1000/1001. One second into the video on the session's
    // clock (2.0 less the offset of 1.0) is therefore 1.001 s in the file, which is the seek
    // expected next.
    EXPECT_EQ (argAfter (a, "-itsscale"), "0.999000999");
    EXPECT_EQ (argAfter (a, "-ss"), "1.001000");

    // A rebuilt picture needs the film's size, so a failed probe stops the export, and its error
    // is passed on behind a prefix.
    RenderExports::PictureSize unreadable;
    unreadable.error = "no picture";
    EXPECT_TRUE (RenderExports::muxArguments (video, true, {}, sound, 0.0, 1.0, juce::File ("/r/M.mov"), RenderChoices::Picture::asItIs, unreadable, error).isEmpty());
    EXPECT_EQ (error, "can't read the video: no picture");
}

TEST_F (RenderExportsTest, AnMp3DecodesBackWithTheRightLengthRateAndChannels)
{
    if (! RenderExports::hasMp3Encoder())
        GTEST_SKIP() << "this ffmpeg has no libmp3lame";
    auto s = makeSession (1);
    addItem (*s, writeWav ("a", noise (2, 2.0, 0.2f, 1)), 0, 0.0);

    // One rate that MP3 can hold and one above its limit of 48 kHz, which has to come out at 48
    // kHz.
    for (double rate : { 44100.0, 96000.0 })
    {
        auto o = options (*s, 0.0, 2.0);
        o.sampleRate = rate;
        // The second pass has no artist, to show that an empty one writes no tag at all.
        o.artist = rate < 48000.0 ? "Tony Iommi" : "";
        const auto mp3 = out().getChildFile ("Master " + juce::String ((int) rate) + ".mp3");
        juce::String error;
        EXPECT_EQ (RenderExports::encodeMp3 (*s, -1, mp3, o, error), RenderJob::Ending::written) << error;
        // The sound goes through a working WAV beside the MP3, and that must be gone once the
        // export returns.
        EXPECT_FALSE (mp3.getSiblingFile (mp3.getFileNameWithoutExtension() + ".tmp-render.wav").exists());
        double decodedRate = 0.0;
        const auto decoded = decodeSound (mp3, decodedRate);
        EXPECT_EQ (decodedRate, std::min (rate, 48000.0));
        EXPECT_EQ (decoded.getNumChannels(), 2);
        // The 0.03 s is 1440 samples at 48 kHz, a little over one MP3 frame of 1152.
        EXPECT_NEAR (decoded.getNumSamples() / decodedRate, 2.0, 0.03) << rate;

        // It carries the render's tags, as the sound it encodes does.
        juce::ChildProcess probe;
        ASSERT_TRUE (probe.start ({ "ffprobe", "-v", "warning", "-show_entries", "format_tags=title,artist,album,date",
                                    "-of", "default=nw=1", mp3.getFullPathName() }));
        juce::StringArray tags;
        tags.addLines (probe.readAllProcessOutput().trim());
        // Both lists are sorted, so the order in which ffprobe prints the tags doesn't matter.
        tags.sort (true);
        auto expected = juce::StringArray { "TAG:album=Untitled", "TAG:title=Master",
                                            "TAG:date=" + juce::Time::getCurrentTime().formatted ("%Y-%m-%d") };
        if (o.artist.isNotEmpty())
            expected.add ("TAG:artist=Tony Iommi");
        expected.sort (true);
        EXPECT_EQ (tags, expected) << tags.joinIntoString ("\n");
    }

    // Through the render run, with the exports wired.
    RenderChoices c;
    c.format = RenderChoices::mp3;
    c.pattern = "$part";
    c.tailOn = false;
    const auto outcome = RenderRun::run (*s, c, out(), "", false, RenderExports::make());
    EXPECT_TRUE (outcome.succeeded) << outcome.status;
    EXPECT_TRUE (out().getChildFile ("Master.mp3").existsAsFile());

    // A 5.1 master is refused before anything renders, unless folded to mono.
    s->getInserts().setInsertFormat (0, 6);
    ASSERT_EQ (s->getModel().getInsertFormat (0), 6);
    juce::String error;
    const auto surround = out().getChildFile ("Surround.mp3");
    // Six channels don't fit in an MP3. The refusal comes back as failed, with a reason and no
    // file at the target.
    EXPECT_EQ (RenderExports::encodeMp3 (*s, -1, surround, options (*s, 0.0, 1.0), error), RenderJob::Ending::failed);
    EXPECT_EQ (error, "MP3 is stereo: render 5.1 / 7.1 as WAV, AIFF, FLAC or Ogg");
    EXPECT_FALSE (surround.exists());
    auto folded = options (*s, 0.0, 1.0);
    // The same session passes once folded, since what counts is the number of channels that go
    // out, here one.
    folded.foldDownToMono = true;
    EXPECT_EQ (RenderExports::encodeMp3 (*s, -1, surround, folded, error), RenderJob::Ending::written) << error;
    double decodedRate = 0.0;
    EXPECT_EQ (decodeSound (surround, decodedRate).getNumChannels(), 1);
}

TEST_F (RenderExportsTest, AnMp3NeedsTheRoomOfItsResultAndAFailedOneKeepsTheOldFile)
{
    if (! RenderExports::hasMp3Encoder())
        GTEST_SKIP() << "this ffmpeg has no libmp3lame";
    auto s = makeSession (1);
    addItem (*s, writeWav ("a", noise (2, 4.0, 0.2f, 1)), 0, 0.0);

    // Four seconds of stereo at 48 kHz: an MP3 of 160 KB, a 24-bit WAV of 1.1 MB.
    // A cancel comes after the first step of a long render, on a disk with room.
    enum class End { written, fullDisk, cancelled };
    // A size of 0 kilobytes stands for an ordinary folder; any other size mounts a small file
    // system of that size.
    struct Case { const char* what; int kilobytes; End end; };
    // 512 KB lies between the two sizes above, so this case passes only if no full WAV is written
    // to the target's disk. 96 KB is too small even for the MP3.
    const Case cases[] = { { "room for the MP3, not for a WAV of it", 512, End::written },
                           { "no room for the MP3", 96, End::fullDisk },
                           { "cancelled", 0, End::cancelled } };
    for (const auto& k : cases)
    {
        const auto folder = scratch.getFile().getChildFile (k.kilobytes > 0 ? "Small disk" : "Disk");
        // Declared inside the loop, so each case's disk is released before the next one is made on
        // the same folder.
        std::unique_ptr<fulldisk::SmallFileSystem> disk;
        if (k.kilobytes > 0)
        {
            disk = std::make_unique<fulldisk::SmallFileSystem> (folder, k.kilobytes);
            if (! disk->mounted)
                GTEST_SKIP() << disk->reasonUnavailable;
        }
        folder.createDirectory();

        const auto mp3 = folder.getChildFile ("Master.mp3");
        ASSERT_TRUE (mp3.replaceWithText ("the old take")) << k.what;
        // These fields are static and keep their values from one export to the next, so both are
        // set for every case. A cancelJob of 1 picks the first job and -1 picks none.
        CancellingUIBehaviour::jobs = 0;
        CancellingUIBehaviour::cancelJob = k.end == End::cancelled ? 1 : -1;
        juce::String error;
        // The cancelled case asks for 900 s, far beyond the 4 s item, so that the job is still
        // running when the cancel arrives.
        const auto result = RenderExports::encodeMp3 (*s, -1, mp3, options (*s, 0.0, k.end == End::cancelled ? 900.0 : 4.0), error);
        // Checked before the endings part ways, because written, failed and cancelled must all
        // leave the folder with the MP3 alone.
        EXPECT_EQ (fulldisk::filesIn (folder), juce::StringArray ("Master.mp3")) << k.what << ": no working file is left";

        if (k.end != End::written)
        {
            EXPECT_EQ (result, k.end == End::cancelled ? RenderJob::Ending::cancelled : RenderJob::Ending::failed) << k.what;
            if (k.end == End::fullDisk)
            {
                EXPECT_TRUE (error.contains ("No space left on device")) << k.what << ": " << error;
            }
            // The old text is still there, so an export may replace the target only once the new
            // file is complete.
            EXPECT_EQ (mp3.loadFileAsString(), "the old take") << k.what;
            continue;
        }

        ASSERT_EQ (result, RenderJob::Ending::written) << k.what << ": " << error;
        juce::ChildProcess probe;
        ASSERT_TRUE (probe.start ({ "ffprobe", "-v", "warning", "-show_entries", "format=duration:stream=sample_rate,channels",
                                    "-of", "default=nw=1", mp3.getFullPathName() }));
        juce::StringArray lines;
        lines.addLines (probe.readAllProcessOutput().trim());
        // Sorting puts channels, duration and sample_rate in that order, which the indexes below
        // rely on.
        lines.sort (true);
        ASSERT_EQ (lines.size(), 3) << lines.joinIntoString ("\n");
        EXPECT_EQ (lines[0], "channels=2");
        // ffprobe counts whole frames of 1152 samples (the encoder's delay and padding in them).
        EXPECT_NEAR (lines[1].fromFirstOccurrenceOf ("duration=", false, false).getDoubleValue(), 4.0, 1.5 * 1152.0 / rate) << lines[1];
        EXPECT_EQ (lines[2], "sample_rate=48000");
        double decodedRate = 0.0;
        const auto decoded = decodeSound (mp3, decodedRate);
        EXPECT_NEAR (decoded.getNumSamples(), 4.0 * rate, 2.0) << "the decoder takes the delay and padding off";
        // Noise spread evenly between -0.2 and 0.2 has an RMS of 0.2 / sqrt (3), about 0.115.
        EXPECT_NEAR (decoded.getRMSLevel (0, 0, decoded.getNumSamples()), 0.2f / std::sqrt (3.0f), 0.01f) << "the noise's level";
    }
}

TEST_F (RenderExportsTest, MovAndMp4DecodeBackWithThePictureAndTheSound)
{
    auto s = makeSession (1);
    addItem (*s, writeWav ("a", noise (2, 3.0, 0.2f, 1)), 0, 0.0);
    s->editModel().video.file = makeVideo (3.0).getFullPathName();
    s->editModel().video.fps = 25.0;

    juce::String error;
    // One WAV is rendered up front and shared by all the videos below. It covers 2 s of a 3 s
    // film, so the exports must also cut the picture.
    const auto sound = RenderJob::renderAudio (*s, -1, out().getChildFile ("Master.wav"), options (*s, 0.0, 2.0, ".wav", 24), error);
    ASSERT_EQ (sound.size(), 1) << error;

    using Picture = RenderChoices::Picture;
    struct Case { const char* name; Picture picture; };
    const Case cases[] = { { "Master.mov", Picture::asItIs }, { "Master.mp4", Picture::h264 }, { "ProRes.mov", Picture::proRes } };
    for (const auto& k : cases)
    {
        // Without an H.264 encoder only this case is left out; the copied and the ProRes pictures
        // are still tested.
        if (k.picture == Picture::h264 && RenderExports::chooseH264Encoder().isEmpty())
            continue;
        const auto file = out().getChildFile (k.name);
        // An empty string means success; otherwise muxVideo returns the reason.
        EXPECT_EQ (RenderExports::muxVideo (*s, sound[0], 0.0, 2.0, file, k.picture, true), "") << k.name;
        const auto picture = RenderExports::probe (file);
        EXPECT_TRUE (picture.ok) << k.name << ": " << picture.error;
        EXPECT_EQ (picture.width, 320) << k.name;
        EXPECT_EQ (picture.height, 240) << k.name;
        double rate = 0.0;
        const auto decoded = decodeSound (file, rate);
        EXPECT_EQ (rate, 48000.0) << k.name;
        EXPECT_EQ (decoded.getNumChannels(), 2) << k.name;
        // AAC works in frames of 1024 samples, about 21 ms at 48 kHz, so the length in an MP4 may
        // be off by a frame or two.
        EXPECT_NEAR (decoded.getNumSamples() / rate, 2.0, 0.05) << k.name;
    }

    // With the picture edited on a video lane it is rebuilt (black where nothing plays).
    s->editModel().video.duration = 3.0;
    ASSERT_TRUE (s->getVideoLane().addVideoLane());
    // The new lane holds one item, so the export below has an edited picture to build, even though
    // the choice is still asItIs.
    ASSERT_EQ (RenderExports::laneItems (*s).size(), 1u);
    const auto edited = out().getChildFile ("Edited.mp4");
    EXPECT_EQ (RenderExports::muxVideo (*s, sound[0], 0.0, 2.0, edited, RenderChoices::Picture::asItIs, false), "");
    EXPECT_TRUE (RenderExports::probe (edited).ok);
}

TEST_F (RenderExportsTest, ARunWithTheVideoMakesItsOwnSoundWhenTheRenderIsCompressedOrSplit)
{
    auto s = makeSession (1);
    addItem (*s, writeWav ("a", noise (2, 2.0, 0.2f, 1)), 0, 0.0);
    s->editModel().video.file = makeVideo (3.0).getFullPathName();
    // The files are listed as namesIn returns them, sorted without regard to case: L, mov, R.
    struct Case { const char* what; int format; int channels; juce::StringArray files; };
    const Case cases[] = {
        { "MP3", RenderChoices::mp3, RenderChoices::asInMixer, { "Master.mov", "Master.mp3" } },
        { "split WAV", RenderChoices::wav, RenderChoices::splitMono, { "Master.L.wav", "Master.mov", "Master.R.wav" } },
        { "plain WAV", RenderChoices::wav, RenderChoices::asInMixer, { "Master.mov", "Master.wav" } },
    };
    for (const auto& k : cases)
    {
        if (k.format == RenderChoices::mp3 && ! RenderExports::hasMp3Encoder())
            continue;
        // Emptied for each case, so the listing below shows the files of this run alone.
        out().deleteRecursively();
        RenderChoices c;
        c.format = k.format;
        c.channels = k.channels;
        c.pattern = "$part";
        c.tailOn = false;
        c.videoOn = true;
        ASSERT_TRUE (RenderRun::videoBlockedReason (c, *s, true).isEmpty());
        const auto outcome = RenderRun::run (*s, c, out(), "", true, RenderExports::make());
        EXPECT_TRUE (outcome.succeeded) << k.what << ": " << outcome.status;
        // The count includes the video but not the sound made just for it: two for the MP3 case,
        // three for the split one.
        EXPECT_EQ (outcome.written, k.files.size()) << k.what;
        EXPECT_EQ (namesIn (out()).joinIntoString (", "), k.files.joinIntoString (", ")) << k.what << ": the video's own sound is gone";
        double rate = 0.0;
        // Two channels even where the render was split into mono files, so the video didn't take
        // one of those as its sound.
        EXPECT_EQ (decodeSound (out().getChildFile ("Master.mov"), rate).getNumChannels(), 2) << k.what;
    }
}

TEST_F (RenderExportsTest, ACancelledVideoLeavesNoFile)
{
    if (RenderExports::chooseH264Encoder().isEmpty())
        GTEST_SKIP() << "no H.264 encoder to keep ffmpeg busy";
    auto s = makeSession (1);
    addItem (*s, writeWav ("a", noise (2, 1.0, 0.2f, 1)), 0, 0.0);
    // Two minutes at 640 by 480 give the encoder enough work to be still busy when it is
    // cancelled.
    s->editModel().video.file = makeVideo (120.0, 640, 480).getFullPathName();
    juce::String error;
    const auto sound = RenderJob::renderAudio (*s, -1, out().getChildFile ("Master.wav"), options (*s, 0.0, 120.0, ".wav", 24), error);
    ASSERT_EQ (sound.size(), 1) << error;

    // Reset after the sound is rendered, so that the encode is job 1 and takes the cancel.
    CancellingUIBehaviour::jobs = 0;
    CancellingUIBehaviour::cancelJob = 1;
    const auto file = out().getChildFile ("Master.mp4");
    EXPECT_EQ (RenderExports::muxVideo (*s, sound[0], 0.0, 120.0, file, RenderChoices::Picture::h264, true), "cancelled");
    // An encode that had already finished would say nothing about cleaning up after a cancel, so
    // the test stops here.
    ASSERT_FALSE (CancellingUIBehaviour::finishedBeforeCancel) << "the encode ended before the cancel";
    EXPECT_FALSE (file.exists());

    // Over the video of an earlier run, which stays as it was. FFmpeg is
    // stopped and its part file gone by the end of the job's last step, on
    // its own thread.
    file.replaceWithText ("the old cut");
    // cancelJob is still 1 from the first run, so resetting the count alone makes the next encode
    // the one that is cancelled.
    CancellingUIBehaviour::jobs = 0;
    juce::StringArray namesThen;
    // Lists the folder from within the job, so a part file removed only after muxVideo returned
    // would show up in namesThen. The same listing is checked again at the end.
    CancellingUIBehaviour::onCancelled = [&] { namesThen = namesIn (out()); };
    EXPECT_EQ (RenderExports::muxVideo (*s, sound[0], 0.0, 120.0, file, RenderChoices::Picture::h264, true), "cancelled");
    ASSERT_FALSE (CancellingUIBehaviour::finishedBeforeCancel) << "the encode ended before the cancel";
    EXPECT_EQ (namesThen, juce::StringArray ({ "Master.mp4", "Master.wav" })) << namesThen.joinIntoString (", ");
    EXPECT_EQ (file.loadFileAsString(), "the old cut");
    EXPECT_EQ (namesIn (out()), juce::StringArray ({ "Master.mp4", "Master.wav" }));
}
