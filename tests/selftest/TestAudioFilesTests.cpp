// The test sounds as files: read back and compared with their definitions,
// sample for sample where the format keeps them (float) and within 24-bit
// quantisation where it does not.

#include "selftest/feature/TestAudioFiles.h"
#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
using namespace FeatureTests;
// Reads back the WAV files that the test-sound writers make and compares rate, channel count,
// length and samples with formulas worked out again here. The fixture gives a test its own folder
// and points TMPDIR at it, so a writer that takes a bare name and one that takes a full path both
// end up there. Files are opened again mostly through the fixture's read, which also hands back
// the sample rate. Float files are compared for equality, files that were quantised within a step
// or two.
constexpr double twoPi = 6.283185307179586;

struct Files : ::testing::Test
{
    juce::TemporaryFile folderFile;
    juce::File folder;
    // The writers that take a bare name write into the temporary folder: this
    // test's own, not the /tmp that every other test run writes the same names into.
    std::unique_ptr<testsupport::ScopedVariable> tmp;
    // The folder has to exist before TMPDIR names it. If it cannot be made, the fatal assertion
    // keeps the test body from running, but TearDown still runs, with tmp empty.
    void SetUp() override
    {
        folder = folderFile.getFile();
        ASSERT_TRUE (folder.createDirectory());
        tmp = std::make_unique<testsupport::ScopedVariable> ("TMPDIR", folder.getFullPathName());
    }
    void TearDown() override
    {
        // The variable object goes first, while the folder it names still exists.
        tmp.reset();
        // TemporaryFile would delete a plain file or an empty folder, but not a folder with files
        // in it, so the contents are removed here.
        folder.deleteRecursively();
    }

    static juce::AudioBuffer<float> read (const juce::File& f, double& rate) { return readAudioFile (f, rate); }
    // Full scale is 2^23 = 8388608 steps on either side of zero, so a step is about 1.2e-7.
    static constexpr float quantum = 1.0f / 8388608.0f; // one 24-bit step
};

TEST_F (Files, TheCheckToneHasItsLengthAndTheSameSineOnEveryChannel)
{
    // The frame counts are seconds times 48000: 1.5 s gives 72000 and 0.3 s gives 14400. Zero
    // seconds must still give a readable file with its channel and no frames.
    struct Case { const char* name; int channels; double seconds; int frames; };
    for (const auto& c : { Case { "tolva_selftest_tone_a.wav", 2, 1.5, 72000 }, Case { "tolva_selftest_tone_b.wav", 3, 0.3, 14400 },
                           Case { "tolva_selftest_tone_c.wav", 1, 0.0, 0 } })
    {
        const auto file = writeTone (c.name, c.channels, c.seconds, 0.25f);
        EXPECT_EQ (file.getParentDirectory(), folder) << "the temporary folder the environment names";
        double rate = 0.0;
        const auto b = read (file, rate);
        EXPECT_EQ (rate, 48000.0) << c.name;
        EXPECT_EQ (b.getNumChannels(), c.channels) << c.name;
        EXPECT_EQ (b.getNumSamples(), c.frames) << c.name;
        // The sample count is part of the condition because the zero-second file has a channel but
        // no sample 0 to read.
        for (int ch = 0; ch < b.getNumChannels() && b.getNumSamples() > 0; ++ch)
        {
            EXPECT_EQ (b.getSample (ch, 0), 0.0f);
            // A 1 kHz tone at 48 kHz repeats after 48 samples. 997 shares no factor with 48, so
            // the probes land on phases 0, 37, 26, 15 and so on, not on the same point of the
            // wave.
            for (int i = 0; i < b.getNumSamples(); i += 997)
            {
                const float expected = (float) std::sin (i * twoPi * 1000.0 / 48000.0) * 0.25f;
                EXPECT_NEAR (b.getSample (ch, i), expected, 2.0f * quantum) << c.name << " " << ch << " " << i;
                // Equality is right here although the file is quantised: the same sine on two
                // channels is rounded to the same step.
                EXPECT_EQ (b.getSample (ch, i), b.getSample (0, i));
            }
            // The crest falls exactly on a sample, number 12 of the 48 in a cycle, so the peak is
            // the full 0.25.
            EXPECT_NEAR (b.getMagnitude (ch, 0, b.getNumSamples()), 0.25f, 1e-4f);
        }
        file.deleteFile();
    }
}

TEST_F (Files, TheImpulseSitsHalfWayThroughOneSecond)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        const auto file = writeImpulseWav ("tolva_selftest_impulse.wav", rate);
        double read_rate = 0.0;
        const auto b = read (file, read_rate);
        // One second of sound has as many frames as the rate has hertz.
        ASSERT_EQ (b.getNumSamples(), (int) rate);
        int loudest = -1;
        float peak = 0.0f;
        int nonZero = 0;
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            nonZero += b.getSample (0, i) != 0.0f ? 1 : 0;
            // Strictly greater keeps the first of equal peaks, and loudest stays -1 if the file is
            // silent.
            if (std::abs (b.getSample (0, i)) > peak)
            {
                peak = std::abs (b.getSample (0, i));
                loudest = i;
            }
        }
        // That is frame 22050 at 44.1 kHz and 48000 at 96 kHz.
        EXPECT_EQ (loudest, (int) (rate / 2));
        EXPECT_EQ (nonZero, 1);
        EXPECT_NEAR (peak, 0.9f, quantum);
        file.deleteFile();
    }
}

TEST_F (Files, FloatFilesKeepTheirSamplesExactly)
{
    const auto file = folder.getChildFile ("two.wav");
    writeTwoToneWav (44100.0, file, 3, 0.5);
    double rate = 0.0;
    const auto b = read (file, rate);
    ASSERT_EQ (b.getNumChannels(), 3);
    ASSERT_EQ (b.getNumSamples(), 22050);
    EXPECT_EQ (rate, 44100.0);
    for (int j : { 1, 100, 22049 })
    {
        // The phase is worked out in double, narrowed to float and given to the float sine.
        // Equality holds only if these steps match the writer's; a sine taken in double and
        // rounded later can differ in the last bit.
        EXPECT_EQ (b.getSample (0, j), 0.4f * std::sin ((float) (twoPi * 440.0 * j / 44100.0)));
        EXPECT_EQ (b.getSample (2, j), 0.2f * std::sin ((float) (twoPi * 660.0 * j / 44100.0)));
    }

    // Values such as 1/3000 are no whole number of 24-bit steps, so a writer that quantised would
    // fail the equality below. The opposite signs show up swapped channels.
    juce::AudioBuffer<float> mine (2, 100);
    for (int i = 0; i < 100; ++i)
    {
        mine.setSample (0, i, (float) i / 1000.0f);
        mine.setSample (1, i, -(float) i / 3000.0f);
    }
    const auto written = writeTempWav ("tolva_selftest_buffer.wav", mine);
    const auto back = read (written, rate);
    ASSERT_EQ (back.getNumSamples(), 100);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (back.getSample (1, i), mine.getSample (1, i));
    written.deleteFile();
}

TEST_F (Files, BroadcastWaveMetadataOnlyWithATimeReference)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // A negative reference means none, while 0 is a real one and must still be written. The last
    // is an hour in samples, 48000 * 3600 = 172800000.
    for (juce::int64 reference : { (juce::int64) -1, (juce::int64) 0, (juce::int64) 48000 * 3600 })
    {
        const auto file = folder.getChildFile ("bwf" + juce::String (reference) + ".wav");
        writeBwfTestWav (file, 48000.0, 0.5, 24, reference);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_EQ (reader->lengthInSamples, 24000);
        const auto& meta = reader->metadataValues;
        if (reference < 0)
        {
            EXPECT_FALSE (meta.containsKey (juce::WavAudioFormat::bwavTimeReference)) << "a plain WAV";
        }
        else
        {
            // The metadata map holds text, so the number is compared as a string.
            EXPECT_EQ (meta[juce::WavAudioFormat::bwavTimeReference], juce::String (reference));
            EXPECT_EQ (meta[juce::WavAudioFormat::bwavDescription], "test");
            EXPECT_EQ (meta[juce::WavAudioFormat::bwavOriginator], "Tolva");
        }
    }
}

TEST_F (Files, TheOtherWritersAndTheReaders)
{
    const auto quiet = folder.getChildFile ("quiet.wav");
    writeQuietSineWav (quiet, 0.2);
    double rate = 0.0;
    auto b = read (quiet, rate);
    ASSERT_EQ (b.getNumSamples(), 9600);
    // Sample 31 is at 1.55 rad, close to the crest at 1.571, where the sine is nearly at its full
    // 0.1.
    EXPECT_NEAR (b.getSample (0, 31), 0.1f * std::sin (0.05f * 31.0f), quantum);
    EXPECT_EQ (b.getMagnitude (1, 0, b.getNumSamples()), 0.0f) << "the right channel is silent";

    const auto fading = folder.getChildFile ("fading.wav");
    writeDecayingSinesWav (fading, 1.0, 22050.0, 2);
    b = read (fading, rate);
    EXPECT_EQ (rate, 22050.0);
    // The fade is a straight line to zero over the second: at sample 500 the factor is 1 -
    // 500/22050, about 0.977. The second channel is read to show that it carries the sound too.
    EXPECT_NEAR (b.getSample (1, 500), 0.3f * std::sin (0.06f * 500.0f) * (1.0f - 500.0f / 22050.0f), quantum);

    // Neither parent folder exists yet, so the writer has to make them.
    const auto tone = folder.getChildFile ("deep/deeper/tone.wav");
    writeToneWav (tone, 100.0, 1.0, 0.5f, true, 1);
    b = read (tone, rate);
    EXPECT_EQ (rate, 44100.0);
    // The first and last tenth of a second are compared, 4410 samples each; a factor of ten is a
    // drop of more than 20 dB.
    EXPECT_GT (b.getRMSLevel (0, 0, 4410), b.getRMSLevel (0, 39690, 4410) * 10.0f) << "it decays";

    const auto stereo = folder.getChildFile ("stereo.wav");
    writeStereoToneWav (stereo, 1.0, 500.0);
    // A sine's RMS is its peak over the square root of two, here about 0.1414.
    EXPECT_NEAR (fileRmsAt (stereo, 0.25, 0.5), 0.2f / std::sqrt (2.0f), 1e-4f);
    // An RMS is never negative, so -1 for a file that is not there cannot be taken for silence,
    // which is 0.
    EXPECT_EQ (fileRmsAt (folder.getChildFile ("none.wav"), 0.0, 1.0), -1.0f);

    const auto high = writeHighToneWav ("tolva_selftest_high.wav", 0.1);
    b = read (high, rate);
    int crossings = 0;
    // A cycle has one rising zero crossing, so 15000 Hz for 0.1 s gives 1500; a crossing may be
    // lost at either end.
    for (int i = 1; i < b.getNumSamples(); ++i)
        crossings += b.getSample (0, i - 1) < 0.0f && b.getSample (0, i) >= 0.0f ? 1 : 0;
    EXPECT_NEAR (crossings, 1500, 2) << "15 kHz for 0.1 s";
    high.deleteFile();

    const auto sine = makeSine (1000.0, 0.5f, 0.01);
    EXPECT_EQ (sine.getNumChannels(), 1);
    EXPECT_EQ (sine.getNumSamples(), 480);
    // Sample 12 is a quarter of the 48-sample cycle, the crest.
    EXPECT_FLOAT_EQ (sine.getSample (0, 12), 0.5f);

    // Starting at 5 shows that the reader sets the rate to 0 itself when it fails.
    double none = 5.0;
    EXPECT_EQ (readAudioFile (folder.getChildFile ("missing.wav"), none).getNumChannels(), 0);
    EXPECT_EQ (none, 0.0);
}
} // namespace
