// The companion's video services on the real FFmpeg programs: the encoder
// list and the probe read from their output, and a proxy made by ffmpeg from
// a film it made first.

#include "companion/CompanionFFmpeg.h"
#include "companion/CompanionServerParts.h"

#include "video/ffmpeg/FFmpegProcess.h"

#include <gtest/gtest.h>

TEST (CompanionFFmpeg, TheEncoderListIsTheSecondWordOfEachFlaggedLine)
{
    const auto names = parseEncoderList ("Encoders:\n"
                                         " V..... = Video\n"
                                         " ------\n"
                                         " V....D libx264              libx264 H.264\n"
                                         " V....D libvpx-vp9           libvpx VP9\n"
                                         " A....D aac                  AAC\n"
                                         "  bad line\n"
                                         " V.... short flags\n");
    EXPECT_EQ (names.joinIntoString (","), "=,libx264,libvpx-vp9,aac");
}

TEST (CompanionFFmpeg, TheProbeReadsSizeRateAndDurationAndRefusesWhatIsNoVideo)
{
    auto info = parseProbe (R"({"streams":[{"codec_type":"audio"},{"codec_type":"video","width":1920,"height":1080,
                               "avg_frame_rate":"30000/1001","duration":"12.5"}],"format":{"duration":"13.0"}})");
    EXPECT_TRUE (info.ok);
    EXPECT_EQ (info.width, 1920);
    EXPECT_EQ (info.height, 1080);
    EXPECT_NEAR (info.frameRate, 29.97, 0.001);
    EXPECT_DOUBLE_EQ (info.duration, 12.5);

    info = parseProbe (R"({"streams":[{"codec_type":"video","width":1920,"height":1080,"avg_frame_rate":"0/0",
                          "side_data_list":[{"rotation":-90}]}],"format":{"duration":"7.25"}})");
    EXPECT_TRUE (info.ok);
    EXPECT_EQ (info.width, 1080) << "turned on its side";
    EXPECT_EQ (info.height, 1920);
    EXPECT_DOUBLE_EQ (info.frameRate, 25.0) << "no rate given";
    EXPECT_DOUBLE_EQ (info.duration, 7.25) << "the container's duration";

    EXPECT_FALSE (parseProbe (R"({"streams":[{"codec_type":"audio"}]})").ok);
    EXPECT_EQ (parseProbe (R"({"streams":[]})").error, "no picture in this file");
    EXPECT_EQ (parseProbe ("not json {").error, "not a video file FFmpeg can read");
    EXPECT_FALSE (parseProbe (juce::String::repeatedString ("[", 5000)).ok) << "nesting past the reader's bound";
}

TEST (CompanionFFmpeg, FfmpegMakesAProxyOfAFilmThatTheProbeReadsBack)
{
    if (! FFmpeg::isAvailable())
        GTEST_SKIP() << "ffmpeg and ffprobe are not installed";

    juce::TemporaryFile folderHolder;
    const auto folder = folderHolder.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto film = folder.getChildFile ("test film.mp4");

    const auto made = FFmpeg::run ({ "-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25:duration=2", "-pix_fmt", "yuv420p",
                                     film.getFullPathName() }, {}, 120.0);
    ASSERT_EQ (made, "");

    auto services = makeFFmpegVideoServices();
    ASSERT_TRUE (services.available());
    const auto info = services.probe (film);
    ASSERT_TRUE (info.ok) << info.error;
    EXPECT_EQ (info.width, 1280);
    EXPECT_NEAR (info.duration, 2.0, 0.1);
    EXPECT_TRUE (services.hasEncoder ("libx264") || services.hasEncoder ("libvpx-vp9") || services.hasEncoder ("libvpx"));

    CompanionServer::Proxy proxy (services, film, 25.0, folder.getChildFile ("proxies"));
    for (int i = 0; i < 24000 && proxy.state.load() == CompanionServer::Proxy::Working; ++i)
        juce::Thread::sleep (5);
    ASSERT_EQ (proxy.state.load(), CompanionServer::Proxy::Ready);

    const auto made2 = services.probe (proxy.getFile());
    ASSERT_TRUE (made2.ok);
    EXPECT_EQ (made2.width, 960) << "at most 960 x 540, proportions kept";
    EXPECT_EQ (made2.height, 540);
    EXPECT_NEAR (made2.duration, 2.0, 0.1);
    EXPECT_NEAR (proxy.aspect.load(), 16.0 / 9.0, 1e-9);
    EXPECT_GT (proxy.progress.load(), 0.5) << "ffmpeg reported its progress";
}
