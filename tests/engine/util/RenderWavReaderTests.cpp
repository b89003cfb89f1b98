// An offline render reads 16- and 24-bit WAV files with a converter of its own:
// for files written by outside writers (sox, FFmpeg), of one to six channels,
// with the extended format header, a fact or a LIST chunk before the samples,
// and a data chunk that claims more than the file holds, it must take the file
// on and give every sample JUCE's reader gives, to the bit, and silence past
// the end; read straight into floats (as a render's clips read), the same floats.

#include "engine/util/AudioFileFormatManager.h"
#include "engine/util/RenderWavReader.h"

#include <gtest/gtest.h>

namespace
{
juce::String run (const juce::StringArray& args)
{
    juce::ChildProcess p;
    if (! p.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return "could not start " + args[0];
    auto out = p.readAllProcessOutput();
    return p.getExitCode() == 0 ? juce::String() : out;
}

/** Every frame of both readers (and some past the end), as the render reads them: floats. */
void expectSameSamples (juce::AudioFormatReader& expected, juce::AudioFormatReader& actual, const juce::String& what)
{
    ASSERT_EQ (expected.lengthInSamples, actual.lengthInSamples) << what;
    ASSERT_EQ (expected.numChannels, actual.numChannels) << what;
    const auto channels = (int) expected.numChannels;
    // Reads of odd sizes from odd places, as a clip's read-ahead makes them.
    const int piece = 3001;
    juce::AudioBuffer<float> a (channels, piece), b (channels, piece), c (channels, piece);
    int differing = 0, differingStraight = 0;

    for (juce::int64 start = 0; start < expected.lengthInSamples + piece; start += piece)
    {
        a.clear();
        b.clear();
        expected.read (&a, 0, piece, start, true, true);
        actual.read (&b, 0, piece, start, true, true);

        for (int ch = 0; ch < channels; ++ch)
            differing += std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) piece) != 0 ? 1 : 0;

        // The render's clips read their floats straight from the bytes (within the file).
        if (const auto inside = (int) std::min<juce::int64> (piece, expected.lengthInSamples - start); inside > 0)
        {
            c.clear();
            EXPECT_TRUE (engine::readFasterWavFloats (actual, c, 0, start, inside)) << what;

            for (int ch = 0; ch < channels; ++ch)
                differingStraight += std::memcmp (a.getReadPointer (ch), c.getReadPointer (ch), sizeof (float) * (size_t) inside) != 0 ? 1 : 0;
        }
    }

    EXPECT_EQ (differing, 0) << what;
    EXPECT_EQ (differingStraight, 0) << what << ", read straight into floats";
}
} // namespace

TEST (RenderWavReader, ReadsOutsideWritersFilesAsJucesReaderDoes)
{
    struct Case
    {
        const char* what;
        int bits, channels;
        bool byFfmpeg;          // with a title: a LIST chunk before the samples (sox: a fact chunk)
        int cutBytes;           // bytes cut off the end: the data chunk claims more
    };
    const Case cases[] = {
        { "24-bit stereo", 24, 2, false, 0 },
        { "16-bit stereo", 16, 2, false, 0 },
        { "24-bit mono", 24, 1, false, 0 },
        { "16-bit mono", 16, 1, false, 0 },
        { "24-bit, six channels (extended header)", 24, 6, false, 0 },
        { "24-bit stereo with a LIST chunk", 24, 2, true, 0 },
        { "16-bit mono with a LIST chunk", 16, 1, true, 0 },
        { "24-bit stereo cut short mid-frame", 24, 2, false, 1000 },
        { "16-bit mono cut short mid-sample", 16, 1, false, 333 },
    };

    auto folder = juce::File::createTempFile ("render-wav-reader");
    folder.createDirectory();
    engine::AudioFileFormatManager formats;
    int number = 0;

    for (const auto& k : cases)
    {
        auto file = folder.getChildFile ("case" + juce::String (++number) + ".wav");
        // Noise (with sox, over a sweep and clipping): every bit pattern, both signs.
        const juce::StringArray args = k.byFfmpeg
            ? juce::StringArray { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                                  "-i", "anoisesrc=d=1.3:c=white:a=0.9:r=44100", "-ac", juce::String (k.channels),
                                  "-c:a", "pcm_s" + juce::String (k.bits) + "le", "-metadata", "title=take 3", file.getFullPathName() }
            : juce::StringArray { "sox", "-R", "-n", "-b", juce::String (k.bits), "-c", juce::String (k.channels), "-r", "44100",
                                  file.getFullPathName(), "synth", "1.3", "whitenoise", "synth", "1.3", "sine", "amod", "20-20000",
                                  "gain", "6" };
        ASSERT_EQ (run (args), juce::String()) << k.what;

        if (k.cutBytes > 0)
        {
            juce::MemoryBlock data;
            ASSERT_TRUE (file.loadFileAsData (data));
            data.setSize (data.getSize() - (size_t) k.cutBytes);
            ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
        }

        auto juceReader = formats.createReaderFor (file);
        auto renderReader = formats.createReaderForRendering (file);
        ASSERT_NE (juceReader, nullptr) << k.what;
        ASSERT_NE (renderReader, nullptr) << k.what;
        EXPECT_TRUE (engine::isFasterWavReader (*renderReader)) << k.what;
        expectSameSamples (*juceReader, *renderReader, k.what);
    }

    folder.deleteRecursively();
}
