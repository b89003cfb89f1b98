// MP3 encoded as the render runs: the encoder's arguments (hostile tags and
// names reach it as single arguments), a render that fits a disk with room for
// the MP3 alone and one that does not (the reason, the old file kept), read
// back by ffprobe and ffmpeg.

#include "FreezeTestSupport.h"
#include "FullDisk.h"

#include "engine/render/Mp3Format.h"
#include "platform/ffmpeg/FFmpegProcess.h"

using namespace engine;
using namespace freezetest;

namespace
{
struct Mp3RenderFixture : public EditFixture
{
    static constexpr double seconds = 3.0;     // 1 MB of 32-bit floats, 780 KB at 24 bits, 120 KB of MP3

    void SetUp() override
    {
        if (! FFmpeg::isAvailable())
            GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
        auto* t = addTrack ("Sine");
        juce::AudioBuffer<float> sine (2, (int) (seconds * rate));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < sine.getNumSamples(); ++i)
                sine.setSample (ch, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate));
        addClip (*t, writeWav ("sine", sine), 0.0, seconds);
    }

    Renderer::Parameters parametersFor (const juce::File& target)
    {
        Renderer::Parameters p (*edit);
        p.destFile = target;
        p.time = { 0.0, seconds };
        p.sampleRateForAudio = rate;
        p.bitDepth = 32;
        p.numWorkerThreads = 0;
        p.audioFormat = &mp3;
        p.tags = { "Mix", "Project", "2026-12-30", "Tolva DAW" };
        return p;
    }

    /** ffprobe's "key=value" lines for `entries`, sorted. */
    static juce::StringArray probe (const juce::File& file, const juce::String& entries)
    {
        juce::ChildProcess p;
        EXPECT_TRUE (p.start ({ FFmpeg::findTool ("ffprobe").getFullPathName(), "-v", "warning", "-show_entries", entries,
                                "-of", "default=nw=1", file.getFullPathName() }));
        juce::StringArray lines;
        lines.addLines (p.readAllProcessOutput().trim());
        lines.sort (true);
        return lines;
    }

    /** The file decoded by ffmpeg to floats at its own rate. */
    juce::AudioBuffer<float> decode (const juce::File& file)
    {
        const auto wav = folder.getChildFile ("decoded.wav");
        const auto error = FFmpeg::run ({ "-i", file.getFullPathName(), "-c:a", "pcm_f32le", wav.getFullPathName() });
        EXPECT_EQ (error, "");
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&b, 0, b.getNumSamples(), 0, true, true);
        return b;
    }

    Mp3Format mp3;
};
} // namespace

TEST (Mp3Format, TheEncodersArgumentsAreOneEachAsGiven)
{
    struct Case { double rate; int channels; RenderTags tags; const char* file; juce::StringArray expected; };
    const Case cases[] = {
        { 44100.0, 2, {}, "/r/Master.mp3",
          { "-f", "f32le", "-ar", "44100", "-ac", "2", "-i", "pipe:0", "-codec:a", "libmp3lame", "-b:a", "320k", "-ar", "44100",
            "-f", "mp3", "file:/r/Master.mp3" } },
        // Above 48 kHz the file is at 48 kHz, the highest MP3 holds.
        { 96000.0, 1, { "Vox", "", "", "" }, "/r/-y out put.mp3",
          { "-f", "f32le", "-ar", "96000", "-ac", "1", "-i", "pipe:0", "-codec:a", "libmp3lame", "-b:a", "320k", "-ar", "48000",
            "-metadata", "title=Vox", "-f", "mp3", "file:/r/-y out put.mp3" } },
        // What a user typed stays one argument, whatever it holds.
        { 48000.0, 2, { "a=b; rm -rf \"$HOME\" `x`", "-i /etc/passwd", "2026-12-30", "Tolva DAW" }, "/r/http:x|y.mp3",
          { "-f", "f32le", "-ar", "48000", "-ac", "2", "-i", "pipe:0", "-codec:a", "libmp3lame", "-b:a", "320k", "-ar", "48000",
            "-metadata", "title=a=b; rm -rf \"$HOME\" `x`", "-metadata", "album=-i /etc/passwd", "-metadata", "date=2026-12-30",
            "-metadata", "encoded_by=Tolva DAW", "-f", "mp3", "file:/r/http:x|y.mp3" } },
    };
    for (const auto& k : cases)
        EXPECT_EQ (Mp3Format::arguments (juce::File (k.file), k.rate, k.channels, k.tags), k.expected) << k.file;
}

TEST_F (Mp3RenderFixture, AnMp3FitsWhereAWavOfItWouldNotAndDecodesWithItsLengthLevelAndTags)
{
    // 512 KB: the MP3 (120 KB) fits, a 24-bit WAV of the same sound does not.
    auto out = folder.getChildFile ("small");
    fulldisk::SmallFileSystem small (out, 512);
    if (! small.mounted)
        GTEST_SKIP() << small.reasonUnavailable;

    const auto target = out.getChildFile ("mix \"$1\" -y.mp3");
    ASSERT_TRUE (target.replaceWithText ("the old take"));
    auto p = parametersFor (target);
    const auto result = Renderer::renderToFile ("Render", p);
    ASSERT_EQ (result, target) << p.failureReason;
    EXPECT_EQ (fulldisk::filesIn (out), juce::StringArray (target.getFileName())) << "no working file is left";

    EXPECT_EQ (probe (target, "format=format_name:stream=sample_rate,channels,bit_rate"),
               (juce::StringArray { "bit_rate=320000", "channels=2", "format_name=mp3", "sample_rate=44100" }));
    const auto duration = probe (target, "format=duration");
    ASSERT_EQ (duration.size(), 1);
    // ffprobe counts whole frames of 1152 samples, with the encoder's delay and
    // padding in them; the decoder takes those off (below).
    EXPECT_NEAR (duration[0].fromFirstOccurrenceOf ("=", false, false).getDoubleValue(), seconds, 1.5 * 1152.0 / rate) << duration[0];
    EXPECT_EQ (probe (target, "format_tags=title,album,date,encoded_by"),
               (juce::StringArray { "TAG:album=Project", "TAG:date=2026-12-30", "TAG:encoded_by=Tolva DAW", "TAG:title=Mix" }));

    // The decoded sound: the sine at its level and the render's length (the
    // encoder's delay taken off by the decoder, as the file's first frame says).
    const auto decoded = decode (target);
    ASSERT_EQ (decoded.getNumChannels(), 2);
    EXPECT_NEAR (decoded.getNumSamples(), seconds * rate, 2.0);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (juce::Decibels::gainToDecibels (decoded.getRMSLevel (ch, 4410, decoded.getNumSamples() - 8820)),
                     juce::Decibels::gainToDecibels (0.5f / std::sqrt (2.0f)), 0.1) << ch;
}

TEST_F (Mp3RenderFixture, AnMp3AtAnotherRateThanTheProjectPlaysAtIsEncodedAtItsOwnRate)
{
    // The project plays at 44.1 kHz; the encoder is handed the converted sound
    // and told its rate, for both ways of converting.
    for (const double fileRate : { 48000.0, 32000.0 })
    {
        SCOPED_TRACE (fileRate);
        const auto target = folder.getChildFile ("converted" + juce::String ((int) fileRate) + ".mp3");
        auto p = parametersFor (target);
        p.sampleRateForAudio = fileRate;
        p.processingRate = rate;
        ASSERT_EQ (Renderer::renderToFile ("Render", p), target) << p.failureReason;
        EXPECT_EQ (probe (target, "stream=sample_rate"), juce::StringArray ("sample_rate=" + juce::String ((int) fileRate)));

        const auto decoded = decode (target);
        ASSERT_EQ (decoded.getNumChannels(), 2);
        EXPECT_NEAR (decoded.getNumSamples(), seconds * fileRate, 2.0);
        const int from = (int) (0.1 * fileRate), to = decoded.getNumSamples() - (int) (0.2 * fileRate);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (decoded.getRMSLevel (0, from, to - from)),
                     juce::Decibels::gainToDecibels (0.5f / std::sqrt (2.0f)), 0.1);
        juce::AudioBuffer<float> left (1, to - from);
        left.copyFrom (0, 0, decoded, 0, from, to - from);
        EXPECT_NEAR (measure::peakFrequency (left, fileRate), 1000.0, 5.0);
    }
}

TEST_F (Mp3RenderFixture, AnMp3ThatDoesNotFitFailsWithTheReasonAndKeepsTheOldFile)
{
    auto out = folder.getChildFile ("small");
    fulldisk::SmallFileSystem small (out, 48);
    if (! small.mounted)
        GTEST_SKIP() << small.reasonUnavailable;

    const auto target = out.getChildFile ("mix.mp3");
    ASSERT_TRUE (target.replaceWithText ("the old take"));
    auto p = parametersFor (target);
    const auto result = Renderer::renderToFile ("Render", p);

    EXPECT_FALSE (result.existsAsFile());
    EXPECT_FALSE (p.cancelled) << "a failure is no cancel";
    EXPECT_TRUE (p.failureReason.contains ("No space left on device")) << p.failureReason;
    EXPECT_TRUE (p.failureReason.contains (out.getFullPathName())) << "names the file: " << p.failureReason;
    EXPECT_EQ (target.loadFileAsString(), "the old take");
    EXPECT_EQ (fulldisk::filesIn (out), juce::StringArray ("mix.mp3")) << "no working file is left";
}
