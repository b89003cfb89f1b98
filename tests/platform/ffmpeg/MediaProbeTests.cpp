// The media probe: films ffmpeg made are described as they were made, the
// JSON rules hold for texts ffprobe might write, and every failure gives its
// reason without hanging.

#include "tests/platform/ffmpeg/FFmpegTesting.h"
#include "platform/ffmpeg/MediaProbe.h"

namespace
{
using namespace videotest;

// Checks the probe on two levels. Films made by ffmpeg, broken files and a sound file go through
// ffprobe itself, and the description must match how they were made or give a fixed reason.
// Hand-written JSON goes straight to the parser, without a process, to cover fallbacks and odd
// numbers that are hard to put into a real file. A failed description can still hold what was
// learnt, such as the sound of a file without a picture.
class MediaProbeTest : public NoChildrenLeft {};

TEST_F (MediaProbeTest, FilmsAreDescribedAsTheyWereMade)
{
    // The film to make, followed by what the probe must say about it; width and height are those
    // of the upright picture.
    struct Case
    {
        FilmSpec spec;
        double fps;
        int width, height, rotation;
        bool audio;
        const char* timecode;
    };
    // The film turned by 90 is made as 160x90 and expected as 90x160. The timecode with a
    // semicolon must come back with it, since that mark sets drop-frame counting apart.
    const Case cases[] = {
        { { "24000/1001", 1.0 },                                       24000.0 / 1001.0, 160, 90, 0, false, "" },
        { { "25", 1.0, 160, 90, true },                                25.0, 160, 90, 0, true, "" },
        { { "30000/1001", 1.0, 160, 90, false, 0, "01:00:00;00" },     30000.0 / 1001.0, 160, 90, 0, false, "01:00:00;00" },
        { { "60", 1.0, 160, 90, true, 90, "", "mov" },                 60.0, 90, 160, 90, true, "" },
        { { "25", 1.0, 160, 90, false, 0, "10:00:00:12", "mov" },      25.0, 160, 90, 0, false, "10:00:00:12" },
    };
    for (const auto& c : cases)
    {
        const auto file = film (c.spec);
        const auto info = FFmpeg::probe (file);
        SCOPED_TRACE (file.getFileName());
        EXPECT_TRUE (info.ok) << info.error;
        EXPECT_TRUE (info.error.isEmpty());
        // The tolerance is tight enough to tell 30000/1001 from a rounded 29.97, which is about
        // 0.00003 away.
        EXPECT_NEAR (info.fps, c.fps, 1.0e-9);
        EXPECT_EQ (info.width, c.width);
        EXPECT_EQ (info.height, c.height);
        EXPECT_EQ (info.rotation, c.rotation);
        // A film holds whole frames, so its length can miss the asked one slightly: 24 frames at
        // 24000/1001 last 1.001 s.
        EXPECT_NEAR (info.duration, c.spec.seconds, 0.05);
        EXPECT_EQ (info.codec, "h264");
        EXPECT_EQ (info.pixelFormat, "yuv420p");
        EXPECT_FALSE (info.variableFrameRate);
        EXPECT_EQ (info.timecode, juce::String (c.timecode));
        EXPECT_EQ (info.hasAudio, c.audio);
        EXPECT_EQ (info.audioChannels, c.audio ? 2 : 0);
        EXPECT_DOUBLE_EQ (info.audioSampleRate, c.audio ? 48000.0 : 0.0);
        if (c.audio && c.spec.extension == "mov")
        {
            EXPECT_EQ (info.audioBits, 16);
        }
    }
}

TEST_F (MediaProbeTest, FailuresGiveTheirReason)
{
    Scratch scratch;
    auto text = scratch.folder.getChildFile ("notes.mp4");
    text.replaceWithText ("Not a film at all.\n");
    auto truncated = scratch.folder.getChildFile ("truncated.mp4");
    juce::MemoryBlock bytes;
    film ({}).loadFileAsData (bytes);
    // ffmpeg writes an mp4's index at the end unless told otherwise, so the first half has none
    // and cannot be opened.
    truncated.replaceWithData (bytes.getData(), bytes.getSize() / 2);
    auto sound = scratch.folder.getChildFile ("sound only.wav");
    // Half a second of a mono tone in 24-bit samples; these values are checked again below.
    ASSERT_TRUE (FFmpeg::run ({ "-f", "lavfi", "-i", "sine=d=0.5:sample_rate=44100", "-c:a", "pcm_s24le", sound.getFullPathName() }).isEmpty());

    struct Case { juce::File file; const char* error; };
    for (const auto& c : { Case { text, "not a video file FFmpeg can read" },
                           Case { truncated, "not a video file FFmpeg can read" },
                           Case { scratch.folder.getChildFile ("missing.mp4"), "not a video file FFmpeg can read" },
                           Case { sound, "no picture in this file" } })
    {
        const auto info = FFmpeg::probe (c.file);
        EXPECT_FALSE (info.ok) << c.file.getFileName();
        EXPECT_EQ (info.error, juce::String (c.error)) << c.file.getFileName();
    }

    // ok is false for want of a picture, yet the sound fields and the duration are filled in, so a
    // caller can still describe the file.
    const auto soundInfo = FFmpeg::probe (sound);
    EXPECT_TRUE (soundInfo.hasAudio);
    EXPECT_EQ (soundInfo.audioChannels, 1);
    EXPECT_EQ (soundInfo.audioBits, 24);
    EXPECT_DOUBLE_EQ (soundInfo.audioSampleRate, 44100.0);
    EXPECT_NEAR (soundInfo.duration, 0.5, 0.01);
}

TEST_F (MediaProbeTest, WithoutFFprobeNothingIsStarted)
{
    const auto filmFile = film ({});
    // Hidden after the film is made, since making it needs ffmpeg.
    const WithoutFFmpeg without;
    const auto info = FFmpeg::probe (filmFile);
    EXPECT_FALSE (info.ok);
    // A missing program has its own message, so it is not mistaken for a bad file.
    EXPECT_EQ (info.error, "ffprobe not found");
}

// Takes the stream objects already joined by commas, without the brackets, and wraps them as
// ffprobe prints them.
juce::String streamsJson (const juce::String& streams, const juce::String& format = "{}")
{
    return "{\"streams\":[" + streams + "],\"format\":" + format + "}";
}

TEST (MediaProbeParsing, RatesRotationsTimecodesAndCoverPictures)
{
    // It names no frame rate, so rows that add none expect the fallback of 25.
    const juce::String picture = "\"codec_type\":\"video\",\"width\":1920,\"height\":1080,\"codec_name\":\"prores\"";
    struct Case
    {
        juce::String json;
        bool ok;
        double fps;
        bool vfr;
        int rotation, width;
        juce::String timecode;
        bool audio;
        int bits;
    };
    // Rates: an unusable r_frame_rate (0/0 or 90000/1) gives way to the average, while 25/1
    // against an average of 24/1 keeps 25 and marks the rate as variable. Rotations are brought
    // into 0 to 359, so -90 becomes 270 and 450 becomes 90, and a quarter turn makes the width
    // 1080. A cover does not count as a picture, so the width stays 0. For sound, 24 bits per raw
    // sample win over 32 per stored sample.
    const Case cases[] = {
        // rates
        { streamsJson ("{" + picture + ",\"r_frame_rate\":\"0/0\",\"avg_frame_rate\":\"30000/1001\"}"), true, 30000.0 / 1001.0, false, 0, 1920, "", false, 0 },
        { streamsJson ("{" + picture + ",\"r_frame_rate\":\"90000/1\",\"avg_frame_rate\":\"30000/1001\"}"), true, 30000.0 / 1001.0, false, 0, 1920, "", false, 0 },
        { streamsJson ("{" + picture + ",\"r_frame_rate\":\"0/0\",\"avg_frame_rate\":\"0/0\"}"), true, 25.0, false, 0, 1920, "", false, 0 },
        { streamsJson ("{" + picture + ",\"r_frame_rate\":\"25/1\",\"avg_frame_rate\":\"24/1\"}"), true, 25.0, true, 0, 1920, "", false, 0 },
        // rotations
        { streamsJson ("{" + picture + ",\"side_data_list\":[{\"side_data_type\":\"Display Matrix\",\"rotation\":-90}]}"), true, 25.0, false, 270, 1080, "", false, 0 },
        { streamsJson ("{" + picture + ",\"tags\":{\"rotate\":\"450\"}}"), true, 25.0, false, 90, 1080, "", false, 0 },
        { streamsJson ("{" + picture + ",\"tags\":{\"rotate\":\"180\"}}"), true, 25.0, false, 180, 1920, "", false, 0 },
        // timecodes: the picture's own wins over a data stream listed before it; the container's is last
        { streamsJson ("{\"codec_type\":\"data\",\"tags\":{\"timecode\":\"02:00:00:00\"}},{" + picture + ",\"tags\":{\"timecode\":\"01:00:00:00\"}}"), true, 25.0, false, 0, 1920, "01:00:00:00", false, 0 },
        { streamsJson ("{" + picture + "},{\"codec_type\":\"data\",\"tags\":{\"timecode\":\"02:00:00:00\"}}"), true, 25.0, false, 0, 1920, "02:00:00:00", false, 0 },
        { streamsJson ("{" + picture + "}", "{\"tags\":{\"timecode\":\"03:00:00:00\"}}"), true, 25.0, false, 0, 1920, "03:00:00:00", false, 0 },
        // a music file whose only picture is its cover
        { streamsJson ("{\"codec_type\":\"audio\",\"channels\":2,\"sample_rate\":\"44100\",\"bits_per_sample\":16},{" + picture + ",\"disposition\":{\"attached_pic\":1}}"), false, 25.0, false, 0, 0, "", true, 16 },
        { streamsJson ("{\"codec_type\":\"audio\",\"channels\":2,\"sample_rate\":\"48000\",\"bits_per_raw_sample\":\"24\",\"bits_per_sample\":32}"), false, 25.0, false, 0, 0, "", true, 24 },
        // not JSON, not an object
        { "[mov @ 0x0] moov atom not found", false, 25.0, false, 0, 0, "", false, 0 },
        { "[1, 2]", false, 25.0, false, 0, 0, "", false, 0 },
    };
    for (const auto& c : cases)
    {
        const auto info = FFmpeg::parseProbeOutput (c.json);
        SCOPED_TRACE (c.json.toStdString());
        EXPECT_EQ (info.ok, c.ok);
        EXPECT_NEAR (info.fps, c.fps, 1.0e-9);
        EXPECT_EQ (info.variableFrameRate, c.vfr);
        EXPECT_EQ (info.rotation, c.rotation);
        EXPECT_EQ (info.width, c.width);
        EXPECT_EQ (info.timecode, c.timecode);
        EXPECT_EQ (info.hasAudio, c.audio);
        EXPECT_EQ (info.audioBits, c.bits);
    }
    // Valid JSON that is not an object gets the same message as a file that could not be read.
    EXPECT_EQ (FFmpeg::parseProbeOutput ("[1, 2]").error, "not a video file FFmpeg can read");
    // Index 10 is the row with the cover picture; a row added above it moves this number.
    EXPECT_EQ (FFmpeg::parseProbeOutput (cases[10].json).error, "no picture in this file");
}

TEST (MediaProbeParsing, DurationAndStartComeFromTheStreamOrTheContainer)
{
    // The stream's own 4.5 s win over the container's 9 s, while the start time, given by the
    // container alone, is still taken.
    const auto own = FFmpeg::parseProbeOutput (streamsJson ("{\"codec_type\":\"video\",\"width\":2,\"height\":2,\"duration\":\"4.5\"}",
                                                            "{\"duration\":\"9.0\",\"start_time\":\"1.25\"}"));
    EXPECT_DOUBLE_EQ (own.duration, 4.5);
    EXPECT_DOUBLE_EQ (own.startTime, 1.25);
    // A duration that is no number counts as absent, so the container's is used; a start time
    // given nowhere is 0.
    const auto container = FFmpeg::parseProbeOutput (streamsJson ("{\"codec_type\":\"video\",\"width\":2,\"height\":2,\"duration\":\"N/A\"}",
                                                                  "{\"duration\":\"9.0\"}"));
    EXPECT_DOUBLE_EQ (container.duration, 9.0);
    EXPECT_DOUBLE_EQ (container.startTime, 0.0);
}

TEST (MediaProbeParsing, Rationals)
{
    struct Case { const char* text; double value; };
    // 0 stands for no usable rate: a zero or negative denominator, empty text and trailing letters
    // all give it. A number without a slash is taken whole, and decimals are allowed: 2.5/2 is
    // 1.25.
    for (auto c : { Case { "30000/1001", 30000.0 / 1001.0 }, Case { "25", 25.0 }, Case { "25/1", 25.0 },
                    Case { "0/0", 0.0 }, Case { "24/-1", 0.0 }, Case { "", 0.0 }, Case { "2.5/2", 1.25 },
                    // JUCE's reader overflows its exponent on these, and reads words as numbers.
                    Case { "1e4294967297/1", 0.0 }, Case { "25/1e4294967297", 0.0 }, Case { "nan/1", 0.0 }, Case { "25fps", 0.0 } })
        EXPECT_DOUBLE_EQ (FFmpeg::parseRational (c.text), c.value) << c.text;
}

TEST (MediaProbeParsing, NumbersNoFileHasAreNoneAndWholeNumbersStayInRange)
{
    // Real JSON numbers and numbers written as text are both tried: the sizes are bare numbers far
    // beyond int, the others are quoted texts that overflow, are not finite or carry words.
    const auto info = FFmpeg::parseProbeOutput (streamsJson (
        "{\"codec_type\":\"video\",\"width\":1e300,\"height\":-1e300,\"duration\":\"1e4294967297\","
        "\"tags\":{\"rotate\":\"-90\"}},"
        "{\"codec_type\":\"audio\",\"channels\":\"99999999999\",\"sample_rate\":\"nan\",\"bits_per_sample\":\"24 bits\"}",
        "{\"duration\":\"1e400\",\"start_time\":\"-inf\"}"));
    // The height of -1e300 is held at the smallest int and, through the quarter turn, ends up as
    // the width. The smallest int is written as -max - 1.
    EXPECT_EQ (info.width, -std::numeric_limits<int>::max() - 1);
    EXPECT_EQ (info.height, std::numeric_limits<int>::max());   // swapped by the rotation
    EXPECT_EQ (info.rotation, 270);
    // The stream's duration is refused first, then the container's 1e400 as well, which leaves 0.
    EXPECT_EQ (info.duration, 0.0);
    EXPECT_EQ (info.startTime, 0.0);
    // As text, a count beyond int is dropped to 0 and not held at the limit as the sizes are.
    EXPECT_EQ (info.audioChannels, 0);
    EXPECT_EQ (info.audioSampleRate, 0.0);
    EXPECT_EQ (info.audioBits, 0);
}
} // namespace
