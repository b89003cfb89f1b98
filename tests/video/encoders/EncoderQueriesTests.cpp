// The encoder queries against the installed ffmpeg: what the listing says it
// has is what ffmpeg's own help for each encoder confirms, and the choice of
// H.264 encoder and its arguments follow the listing.

#include "video/encoders/EncoderQueries.h"

#include "tests/platform/ffmpeg/FFmpegTesting.h"

namespace
{
using namespace videotest;

class EncoderQueriesTest : public NoChildrenLeft {};

/** ffmpeg's help for one encoder begins "Encoder <name> [" when it has it. */
bool ffmpegDescribes (const juce::String& encoder)
{
    FFmpeg::Process p;
    if (! p.start ({ FFmpeg::findTool ("ffmpeg").getFullPathName(), "-hide_banner", "-h", "encoder=" + encoder }, true))
        return false;
    juce::MemoryOutputStream out;
    char buffer[4096];
    for (int n; (n = p.readAvailable (buffer, (int) sizeof (buffer), 10000)) > 0;)
        out.write (buffer, (size_t) n);
    p.waitForExit (5000);
    return out.toUTF8().startsWith ("Encoder " + encoder + " [");
}

TEST_F (EncoderQueriesTest, TheListingHoldsWhatFFmpegHasAndNothingElse)
{
    const auto& listing = FFmpeg::installedEncoders();
    ASSERT_TRUE (listing.listed);
    EXPECT_GT (listing.names.size(), 20);
    EXPECT_FALSE (listing.has ("="));

    // Names ffmpeg may or may not have, asked of ffmpeg itself one by one.
    for (const auto* name : { "libx264", "aac", "flac", "pcm_s24le", "libmp3lame", "prores_ks", "h264_nvenc",
                              "h264_mf", "libopenh264", "LIBX264", "x264", "no_such_encoder" })
        EXPECT_EQ (FFmpeg::hasEncoder (name), ffmpegDescribes (name)) << name;

    // Every tenth listed name is one ffmpeg describes.
    for (int i = 0; i < listing.names.size(); i += 10)
        EXPECT_TRUE (ffmpegDescribes (listing.names[i])) << listing.names[i];

    EXPECT_EQ (FFmpeg::hasMp3Encoder(), ffmpegDescribes ("libmp3lame"));
}

TEST_F (EncoderQueriesTest, TheH264ChoiceFollowsTheListing)
{
    const auto chosen = FFmpeg::chooseH264Encoder();
    if (ffmpegDescribes ("libx264"))
        EXPECT_EQ (chosen, "libx264");
    else if (chosen.isNotEmpty())
        EXPECT_TRUE (ffmpegDescribes (chosen)) << chosen;

    // Listings as other builds of ffmpeg write them.
    auto listingOf = [] (juce::StringArray names)
    {
        juce::String text = "Encoders:\n V..... = Video\n A..... = Audio\n ------\n";
        for (auto& n : names)
            text << " V....D " << n << "             Some encoder (codec h264)\n";
        return FFmpeg::EncoderListing::parse (text);
    };
    EXPECT_EQ (FFmpeg::chooseH264Encoder (listingOf ({ "h264_mf" })), "h264_mf");
    EXPECT_EQ (FFmpeg::chooseH264Encoder (listingOf ({ "h264_qsv", "h264_nvenc" })), "h264_nvenc");
    EXPECT_EQ (FFmpeg::chooseH264Encoder (listingOf ({ "libopenh264", "libx264" })), "libx264");
    EXPECT_EQ (FFmpeg::chooseH264Encoder (listingOf ({ "mpeg4", "h263" })), "");
    EXPECT_FALSE (listingOf ({ "h264_mf" }).mentionsMp3);
    EXPECT_TRUE (listingOf ({ "libmp3lame" }).mentionsMp3);
}

TEST (EncoderQueries, QualityArgumentsByEncoder)
{
    struct Case { const char* encoder; juce::StringArray expected; };
    const Case cases[] = {
        { "libx264", { "-c:v", "libx264", "-preset", "medium", "-crf", "18", "-pix_fmt", "yuv420p" } },
        { "h264_nvenc", { "-c:v", "h264_nvenc", "-preset", "p5", "-cq", "19", "-pix_fmt", "yuv420p" } },
        { "h264_qsv", { "-c:v", "h264_qsv", "-global_quality", "20", "-pix_fmt", "yuv420p" } },
        { "h264_amf", { "-c:v", "h264_amf", "-rc", "cqp", "-qp_i", "18", "-qp_p", "20", "-pix_fmt", "yuv420p" } },
        { "h264_mf", { "-c:v", "h264_mf", "-b:v", "12M", "-pix_fmt", "yuv420p" } },
        { "libopenh264", { "-c:v", "libopenh264", "-b:v", "12M", "-pix_fmt", "yuv420p" } },
    };
    for (const auto& k : cases)
        EXPECT_EQ (FFmpeg::h264QualityArgs (k.encoder), k.expected) << k.encoder;
}

TEST_F (EncoderQueriesTest, WithoutFFmpegNothingIsListed)
{
    WithoutFFmpeg absent;
    const auto listing = FFmpeg::EncoderListing::read();
    EXPECT_FALSE (listing.listed);
    EXPECT_TRUE (listing.names.isEmpty());
    EXPECT_EQ (FFmpeg::chooseH264Encoder (listing), "");
}
} // namespace
