/*
 * Writes small sound files to a temporary folder, decodes them with decodeSamplerSound and checks
 * the sound and the message that come back. The options argument holds two flags, reverse first
 * and normalise second; an optional last argument is a callback that can stop the decoding. A null
 * sound stands for either a failure or a stop, and only the message tells them apart: it has text
 * for a failure and is empty for a stop. A message can also come with a usable sound, as a note on
 * what was changed or left out.
 */
#include "builtin/instruments/sampler/SamplerSound.h"
#include "tests/builtin/instruments/sampler/SamplerTestFiles.h"

#include <gtest/gtest.h>

#include <limits>

using namespace builtin::sampler;
using namespace samplertest;

namespace
{
    struct SamplerSoundTest : public ::testing::Test
    {
        SamplerSoundTest()      { formats.registerBasicFormats(); }

        juce::File file (const juce::String& name) const   { return folder.getChildFile (name); }

        juce::TemporaryFile temp { "sampler-sounds" };
        // Members are built in the order they are declared, so temp must stay above folder, whose
        // initialiser turns temp's path into a directory. GoogleTest builds a new fixture for each
        // test, so files of the same name in two tests don't meet.
        juce::File folder { [this] { temp.getFile().createDirectory(); return temp.getFile(); }() };
        juce::AudioFormatManager formats;
    };
}

TEST_F (SamplerSoundTest, DecodesTheFileWithItsRateChannelsAndLength)
{
    // channels is what the file holds, loadedChannels what the buffer should keep: 6 in the file
    // become 2.
    struct Case { double rate; int channels; double seconds; int loadedChannels; };

    for (auto c : { Case { 44100.0, 1, 0.5, 1 }, Case { 48000.0, 2, 0.25, 2 }, Case { 96000.0, 2, 0.1, 2 }, Case { 22050.0, 6, 0.2, 2 } })
    {
        SCOPED_TRACE (c.rate);
        const auto audio = tone (440.0, c.rate, c.seconds, c.channels);
        // Each pass overwrites the same a.wav.
        auto result = decodeSamplerSound (writeWav (file ("a.wav"), audio, { c.rate, c.channels }), formats, {});
        ASSERT_NE (result.sound, nullptr) << result.message;

        const auto& s = *result.sound;
        EXPECT_EQ (s.sampleRate, c.rate);
        EXPECT_EQ (s.fileSampleRate, c.rate);
        EXPECT_EQ (s.fileChannels, c.channels);
        EXPECT_EQ (s.bitsPerSample, 16);
        EXPECT_EQ (s.buffer.getNumChannels(), c.loadedChannels);
        ASSERT_EQ (s.buffer.getNumSamples(), audio.getNumSamples());
        EXPECT_DOUBLE_EQ (s.lengthSeconds, audio.getNumSamples() / c.rate);

        // Rounding to 16 bits moves a sample by up to half a step of 1 / 32767, which the
        // tolerance of one step covers. tone gives each channel its own level, so swapped channels
        // would fail here.
        for (int ch = 0; ch < c.loadedChannels; ++ch)
            for (int i = 0; i < audio.getNumSamples(); i += 97)
                EXPECT_NEAR (s.buffer.getSample (ch, i), audio.getSample (ch, i), 1.0 / 32767.0) << ch << " " << i;

        // More than two channels play the first two, and say so.
        EXPECT_EQ (result.message.contains ("first two"), c.channels > 2) << result.message;
    }
}

TEST_F (SamplerSoundTest, ReversesAndNormalisesWhenAsked)
{
    juce::AudioBuffer<float> audio (2, 1000);

    for (int i = 0; i < 1000; ++i)
    {
        audio.setSample (0, i, 0.25f * (float) i / 999.0f);      // a ramp up to 0.25
        audio.setSample (1, i, -0.125f);
    }

    const auto f = writeWav (file ("ramp.wav"), audio, { 48000.0, 2 });

    auto reversed = decodeSamplerSound (f, formats, { true, false });
    ASSERT_NE (reversed.sound, nullptr);
    EXPECT_NEAR (reversed.sound->buffer.getSample (0, 0), 0.25f, 1.0e-4f);
    EXPECT_NEAR (reversed.sound->buffer.getSample (0, 999), 0.0f, 1.0e-4f);

    auto normalised = decodeSamplerSound (f, formats, { false, true });
    ASSERT_NE (normalised.sound, nullptr);
    // One gain serves both channels, taken from the louder one: 1 / 0.25 = 4, so the other goes
    // from -0.125 to -0.5. A gain for each channel would give -1 and lose the balance between
    // them.
    EXPECT_NEAR (normalised.sound->buffer.getSample (0, 999), 1.0f, 1.0e-6f);
    EXPECT_NEAR (normalised.sound->buffer.getSample (1, 0), -0.5f, 1.0e-3f);

    // A file whose peak is at most 0.0001 is left as it is.
    juce::AudioBuffer<float> quiet (1, 1000);
    quiet.clear();
    // Three 16-bit steps are about 0.0000916, just under the limit; four would be about 0.000122
    // and over it.
    quiet.setSample (0, 500, 3.0f / 32767.0f);
    auto unchanged = decodeSamplerSound (writeWav (file ("quiet.wav"), quiet), formats, { false, true });
    ASSERT_NE (unchanged.sound, nullptr);
    EXPECT_NEAR (unchanged.sound->buffer.getSample (0, 500), 3.0f / 32767.0f, 1.0e-7f);
}

TEST_F (SamplerSoundTest, DamagedOrOddFilesGiveNoSoundAndSayWhy)
{
    const auto audio = tone (440.0, 48000.0, 0.1, 2);

    juce::File notAudio = file ("notes.wav");
    notAudio.replaceWithText ("These are not samples at all, only words.");

    // The file exists but has no bytes, so it must be reported as not audio rather than as
    // missing.
    juce::File empty = file ("empty.wav");
    empty.create();

    juce::AudioBuffer<float> one (1, 1);
    one.setSample (0, 0, 0.5f);

    struct Case { juce::String name; juce::File file; juce::String expected; };
    // The cut short file has 4800 frames behind a header that claims 19200.
    const std::vector<Case> cases {
        { "missing", file ("nowhere.wav"), "does not exist" },
        { "no file chosen", juce::File(), "No sample file" },
        { "not audio", notAudio, "is not audio" },
        { "empty", empty, "is not audio" },
        { "cut short", writeWav (file ("short.wav"), audio, { 48000.0, 2, audio.getNumSamples() * 4 }), "is cut short" },
        { "rate too low", writeWav (file ("slow.wav"), audio, { 200.0, 2 }), "sample rate of 200 Hz" },
        { "rate too high", writeWav (file ("fast.wav"), audio, { 4000000.0, 2 }), "sample rate of 4000000 Hz" },
        { "too many channels", writeWav (file ("wide.wav"), audio, { 48000.0, 200 }), "200 channels" },
        { "one sample", writeWav (file ("one.wav"), one), "fewer than two samples" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        auto result = decodeSamplerSound (c.file, formats, {});
        EXPECT_EQ (result.sound, nullptr);
        EXPECT_TRUE (result.message.contains (c.expected)) << result.message;

        // A default File has no name that the message could hold.
        if (c.file != juce::File())
            EXPECT_TRUE (result.message.contains (c.file.getFileName())) << result.message;
    }
}

TEST_F (SamplerSoundTest, StopsEarlyWhenToldTo)
{
    const auto f = writeWav (file ("long.wav"), tone (100.0, 48000.0, 4.0), { 48000.0, 1 });
    int asked = 0;
    // The callback lets the first query pass and stops at the second. A count of exactly 2 also
    // shows that the decoder doesn't ask again once told to stop.
    auto result = decodeSamplerSound (f, formats, {}, [&] { return ++asked >= 2; });

    EXPECT_EQ (result.sound, nullptr);
    EXPECT_TRUE (result.message.isEmpty());
    EXPECT_EQ (asked, 2);
}

// A float file can hold values that are no numbers: they would stay in the
// filter's state and silence the channel from then on.
TEST_F (SamplerSoundTest, ValuesThatAreNoNumbersPlayAsSilence)
{
    juce::AudioBuffer<float> audio (1, 4800);

    for (int i = 0; i < 4800; ++i)
        audio.setSample (0, i, 0.25f);

    // Apart from these two samples the signal is a constant 0.25, so the peak to normalise by is
    // known.
    audio.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    audio.setSample (0, 200, std::numeric_limits<float>::infinity());

    auto f = file ("float.wav");
    {
        // writeWav clips to 16-bit integers and can't hold such values; JUCE's writer stores 32
        // bits as float. The inner scope matters: the writer owns the stream, and its destruction
        // completes the header and closes the file before it is decoded.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::FileOutputStream (f), 48000.0, 1, 32, {}, 0));
        ASSERT_NE (w, nullptr);
        w->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    // With normalising on, the bad values must not count towards the peak: an infinite peak would
    // give a gain of 0, whereas 0.25 gives 4 and brings sample 300 to 1.
    for (bool normalize : { false, true })
    {
        auto result = decodeSamplerSound (f, formats, { false, normalize });
        ASSERT_NE (result.sound, nullptr) << result.message;
        EXPECT_EQ (result.sound->buffer.getSample (0, 100), 0.0f);
        EXPECT_EQ (result.sound->buffer.getSample (0, 200), 0.0f);
        EXPECT_FLOAT_EQ (result.sound->buffer.getSample (0, 300), normalize ? 1.0f : 0.25f);
        EXPECT_TRUE (result.message.contains ("2 values that are not a number")) << result.message;
    }
}
