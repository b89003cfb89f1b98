/*
 * Asks the installed ffmpeg once which encoders it has and answers from that stored listing. The
 * text is gathered from the child process under a time limit and parsed into names, which the
 * lookups then search. Choosing an H.264 encoder and building its arguments are separate steps:
 * the name picked by one is handed to the other.
 */
#include "video/encoders/EncoderQueries.h"

#include "platform/ffmpeg/FFmpegProcess.h"

namespace FFmpeg
{

EncoderListing EncoderListing::parse (const juce::String& listingText)
{
    EncoderListing listing;
    // Set even when the text holds no encoder lines, so it records that a text was parsed, not
    // that names were found.
    listing.listed = true;
    listing.mentionsMp3 = listingText.contains ("libmp3lame");
    for (const auto& line : juce::StringArray::fromLines (listingText))
    {
        // Split at every single space: " V....D libx264  description" gives
        // "V....D", "libx264", "", "description". The legend's lines
        // ("V..... = Video") have the same first column and "=" after it.
        juce::StringArray tokens;
        tokens.addTokens (line.trim(), " ", "");
        // The first column of an encoder line is six flag characters, which sets it apart from
        // headings and separators.
        if (tokens.size() >= 2 && tokens[0].length() == 6 && tokens[1].isNotEmpty() && tokens[1] != "=")
            listing.names.addIfNotAlreadyThere (tokens[1]);
    }
    return listing;
}

EncoderListing EncoderListing::read()
{
    const auto program = findTool ("ffmpeg");
    if (! program.existsAsFile())
        return {};

    Process process;
    if (! process.start ({ program.getFullPathName(), "-hide_banner", "-encoders" }, true))
        return {};

    juce::MemoryOutputStream out;
    char buffer[8192];
    // One deadline of 20 seconds for the whole listing, not for each read.
    const auto until = juce::Time::getMillisecondCounterHiRes() + 20000.0;
    for (;;)
    {
        const auto left = (int) (until - juce::Time::getMillisecondCounterHiRes());
        if (left <= 0)
        {
            process.kill();
            break;
        }
        // Waits in slices of at most 200 ms so the deadline is looked at regularly. A result of 0
        // writes nothing and goes round again; a negative one ends the loop.
        const int n = process.readAvailable (buffer, (int) sizeof (buffer), std::min (left, 200));
        if (n < 0)
            break;
        out.write (buffer, (size_t) n);
    }
    process.waitForExit (5000);
    // After a timeout the part received so far is still parsed.
    return parse (out.toUTF8());
}

// The listing stays for the life of the process, so an ffmpeg installed or replaced later is not
// noticed until a restart. A failed read is kept in the same way.
const EncoderListing& installedEncoders()
{
    // A function-local static: the first caller fills it, others wait for it.
    static const EncoderListing listing = EncoderListing::read();
    return listing;
}

bool hasEncoder (const juce::String& name)
{
    return installedEncoders().has (name);
}

juce::String chooseH264Encoder (const EncoderListing& listing)
{
    // The order is the preference: libx264 wins whenever it is listed, even beside a hardware
    // encoder. The result is an empty string when none of them is there.
    for (auto* name : { "libx264", "libopenh264", "h264_mf", "h264_nvenc", "h264_qsv", "h264_amf", "h264_videotoolbox" })
        if (listing.has (name))
            return name;
    return {};
}

// Each encoder has its own quality option and scale, so the numbers cannot be carried over from
// one to another. A name without a branch of its own, such as libopenh264, gets the plain bit
// rate.
juce::StringArray h264QualityArgs (const juce::String& encoder)
{
    juce::StringArray a { "-c:v", encoder };
    if (encoder == "libx264")
        a.addArray ({ "-preset", "medium", "-crf", "18" });
    else if (encoder == "h264_nvenc")
        a.addArray ({ "-preset", "p5", "-cq", "19" });
    else if (encoder == "h264_qsv")
        a.addArray ({ "-global_quality", "20" });
    else if (encoder == "h264_amf")
        a.addArray ({ "-rc", "cqp", "-qp_i", "18", "-qp_p", "20" });
    else
        a.addArray ({ "-b:v", "12M" });      // a bit rate every encoder understands
    // Added for every encoder, since 4:2:0 with 8 bits is what H.264 players support most widely.
    a.addArray ({ "-pix_fmt", "yuv420p" });
    return a;
}

bool hasMp3Encoder()
{
    return installedEncoders().mentionsMp3;
}

} // namespace FFmpeg
