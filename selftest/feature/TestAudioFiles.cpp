/*
 * Synthesises known test signals sample by sample, writes them as WAV files, and reads files back
 * for measurement. A generator picks a formula, fill turns it into a float buffer, framesOf sets
 * the length, and writePlain or writeDescribed hands the buffer to writeWith, where the file is
 * actually made. No state is kept between calls. The writers drop the success flag of writeWith,
 * so a caller learns of a failure from the file itself or through the readers.
 */
#include "selftest/feature/TestAudioFiles.h"
#include "platform/Mpg123AudioFormat.h"

#include <cmath>
#include <functional>

namespace FeatureTests
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// Every writer: a WAV writer on a 32768-byte file stream, quality option 0.
// An existing file is replaced (its stream truncated), the safe reading of
// "opens the path for writing". JUCE's WAV writer stores 32-bit samples as
// floating point, which is how the float files are made.
bool writeWith (const juce::File& file, double rate, int channels, int bits, const juce::StringPairArray& metadata,
                const juce::AudioBuffer<float>& samples)
{
    // The stream is a raw pointer because its ownership moves: until a writer exists it must be
    // deleted here, and from then on the writer deletes it.
    auto* stream = new juce::FileOutputStream (file, 32768);
    if (! stream->openedOk())
    {
        delete stream;
        return false;
    }
    // JUCE opens an existing file positioned at its end, and truncate cuts at the current
    // position. Without the move to 0 first, the old contents would stay in front of the new WAV
    // header.
    stream->setPosition (0);
    stream->truncate();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, rate, (unsigned int) channels, bits, metadata, 0));
    // A null writer means the format refused the rate, depth or channel count. It has not taken
    // the stream, so the stream is freed here.
    if (writer == nullptr)
    {
        delete stream;
        return false;
    }
    // The writer is destroyed on return, which completes the header and closes the stream, so the
    // file can be read as soon as this function is back.
    return writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
}

bool writePlain (const juce::File& file, double rate, int channels, int bits, const juce::AudioBuffer<float>& samples)
{
    return writeWith (file, rate, channels, bits, {}, samples);
}

bool writeDescribed (const juce::File& file, double rate, int channels, int bits, bool isFloat,
                     const juce::StringPairArray& metadata, const juce::AudioBuffer<float>& samples)
{
    // A float file takes 32 bits whatever depth was passed; otherwise the depth goes through
    // unchanged.
    return writeWith (file, rate, channels, isFloat ? 32 : bits, metadata, samples);
}

juce::AudioBuffer<float> fill (int channels, int frames, const std::function<float (int channel, int frame)>& sample)
{
    // At least one channel and no negative length: 0 channels gives a mono buffer, and 0 frames
    // gives a buffer for which the formula is never called.
    juce::AudioBuffer<float> b (std::max (1, channels), std::max (0, frames));
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int j = 0; j < b.getNumSamples(); ++j)
            b.setSample (c, j, sample (c, j));
    return b;
}

// Cuts toward zero, so a part frame is dropped: 0.00001 s at 48000 Hz is 0.48 and gives 0 frames.
// Negative times give 0 as well.
int framesOf (double seconds, double rate) { return std::max (0, (int) (seconds * rate)); }
} // namespace

juce::File temporaryFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory);
}

void writeTwoToneWav (double rate, const juce::File& file, int channels, double seconds)
{
    const auto b = fill (channels, framesOf (seconds, rate), [rate] (int c, int j)
    {
        // The phase is worked out in double and narrowed only at the end, which keeps long files
        // closer to the true pitch.
        const float phase440 = (float) (twoPi * 440.0 * j / rate);
        const float phase660 = (float) (twoPi * 660.0 * j / rate);
        return c == 0 ? 0.4f * std::sin (phase440) : 0.2f * std::sin (phase660);
    });
    writeDescribed (file, rate, channels, 32, true, {}, b);
}

juce::File writeTempWav (const juce::String& name, const juce::AudioBuffer<float>& buffer)
{
    const auto file = temporaryFolder().getChildFile (name);
    // Deleted before writing, so that a failed write leaves no file rather than an older one that
    // a test could take for the new sound.
    file.deleteFile();
    writeDescribed (file, 48000.0, buffer.getNumChannels(), 32, true, {}, buffer);
    return file;
}

juce::File writeHighToneWav (const juce::String& name, double seconds)
{
    const auto file = temporaryFolder().getChildFile (name);
    file.deleteFile();
    // The step is about 1.9635 radians a frame, so one cycle lasts 48000 / 15000 = 3.2 frames.
    const auto b = fill (2, framesOf (seconds, 48000.0), [] (int, int j) { return (float) (0.5 * std::sin (j * 94247.7796076938 / 48000.0)); });
    writeDescribed (file, 48000.0, 2, 24, false, {}, b);
    return file;
}

void writeQuietSineWav (const juce::File& file, double seconds)
{
    // A step of 0.05 radians is about 125.7 frames a cycle, near 382 Hz at 48000 Hz. The silent
    // second channel lets a test tell the two sides apart.
    const auto b = fill (2, framesOf (seconds, 48000.0), [] (int c, int j) { return c == 0 ? 0.1f * std::sin (0.05f * (float) j) : 0.0f; });
    writePlain (file, 48000.0, 2, 24, b);
}

juce::AudioBuffer<float> makeSine (double frequencyHz, float amplitude, double seconds)
{
    return fill (1, framesOf (seconds, 48000.0), [=] (int, int i) { return (float) (amplitude * std::sin (twoPi * frequencyHz * i / 48000.0)); });
}

void writeDecayingSinesWav (const juce::File& file, double seconds, double rate, int channels)
{
    const int n = framesOf (seconds, rate);
    const auto b = fill (channels, n, [n] (int c, int j)
    {
        // The fade is linear: 0.3 at frame 0, 0.15 at n / 2, and just above zero at the last
        // frame, n - 1. Each channel has its own pitch, 0.03 radians a frame for c = 0 and 0.06
        // for c = 1. With n = 0 the formula is not called, so nothing is divided by zero.
        return 0.3f * std::sin (0.03f * (float) (c + 1) * (float) j) * (1.0f - (float) j / (float) n);
    });
    writePlain (file, rate, channels, 24, b);
}

void writeToneWav (const juce::File& file, double frequencyHz, double seconds, float amplitude, bool decays, int channels)
{
    // The output stream does not create missing folders; without this a path in a new folder would
    // fail to open.
    file.getParentDirectory().createDirectory();
    const int n = framesOf (seconds, 44100.0);
    const auto b = fill (channels, n, [=] (int, int i)
    {
        // The decay follows the length of the file, not the clock: the factor is 1 at the start,
        // about 0.22 halfway and about 0.05 at the end, however long the tone is.
        const double envelope = decays ? std::exp (-3.0 * i / std::max (n, 1)) : 1.0;
        return (float) (std::sin (twoPi * frequencyHz * i / 44100.0) * amplitude * envelope);
    });
    writePlain (file, 44100.0, channels, 24, b);
}

void writeLongSineWav (const juce::File& file, float amplitude)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    // 1440000 frames are 30 x 48000. The phase climbs to about 72000 radians, where neighbouring
    // float values lie about 0.008 apart, so it is kept in double.
    const auto b = fill (2, 1440000, [amplitude] (int, int j) { return (float) (amplitude * std::sin (0.05 * j)); });
    writePlain (file, 48000.0, 2, 24, b);
}

void writeBwfTestWav (const juce::File& file, double rate, double seconds, int bits, juce::int64 timeReference)
{
    file.deleteFile();
    const auto b = fill (2, framesOf (seconds, rate), [rate] (int, int j) { return (float) (0.5 * std::sin (j * 6283.185307179586 / rate)); });
    juce::StringPairArray metadata;
    // A negative reference leaves the metadata empty and gives a plain WAV, while 0 is a real
    // position and is written. The reference counts samples, so one hour at 48000 Hz is 172800000.
    // The current time goes in too, so two runs can differ in bytes while their samples agree.
    if (timeReference >= 0)
        metadata = juce::WavAudioFormat::createBWAVMetadata ("test", "Tolva", {}, juce::Time::getCurrentTime(), timeReference, {});
    writeDescribed (file, rate, 2, bits, false, metadata, b);
}

juce::File writeImpulseWav (const juce::String& name, double rate)
{
    const auto file = temporaryFolder().getChildFile (name);
    file.deleteFile();
    // The spike's frame is fixed before filling: 22050 at 44100 Hz, 24000 at 48000 Hz.
    const int at = (int) (rate * 0.5);
    const auto b = fill (1, (int) rate, [at] (int, int j) { return j == at ? 0.9f : 0.0f; });
    writeDescribed (file, rate, 1, 24, false, {}, b);
    return file;
}

void writeStereoToneWav (const juce::File& file, double seconds, double frequencyHz)
{
    const auto b = fill (2, framesOf (seconds, 48000.0), [frequencyHz] (int, int i) { return (float) (0.2 * std::sin (twoPi * frequencyHz * i / 48000.0)); });
    writePlain (file, 48000.0, 2, 24, b);
}

juce::File writeTone (const juce::String& name, int channels, double seconds, float amplitude)
{
    const auto file = temporaryFolder().getChildFile (name);
    file.deleteFile();
    const auto b = fill (channels, framesOf (seconds, 48000.0), [amplitude] (int, int i)
    {
        // One cycle is exactly 48 frames, with its peak at frame 12, so over whole cycles the RMS
        // is the amplitude / sqrt(2).
        return (float) std::sin (i * 6283.185307179586 / 48000.0) * amplitude;
    });
    writePlain (file, 48000.0, channels, 24, b);
    return file;
}

juce::AudioBuffer<float> readAudioFile (const juce::File& file, double& sampleRate)
{
    // Cleared first and set only after the read, so each early return leaves the rate at 0.
    sampleRate = 0.0;
    juce::AudioFormatManager formats;
    platform::registerReadFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (file.existsAsFile() ? formats.createReaderFor (file) : nullptr);
    // A buffer counts its samples in int, so a longer file is treated like an unreadable one
    // instead of having its length cut by the cast.
    if (reader == nullptr || reader->lengthInSamples > std::numeric_limits<int>::max())
        return {};
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    sampleRate = reader->sampleRate;
    return buffer;
}

float fileRmsAt (const juce::File& file, double startSeconds, double lengthSeconds)
{
    juce::AudioFormatManager formats;
    platform::registerReadFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (file.existsAsFile() ? formats.createReaderFor (file) : nullptr);
    if (reader == nullptr)
        return -1.0f;
    const int n = std::max (0, (int) (lengthSeconds * reader->sampleRate));
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, n);
    // JUCE fills the part of a request beyond the file's end with zeros, so such a window counts
    // silence: a steady tone covering half of it reads about 0.707 of its level.
    reader->read (&buffer, 0, n, (juce::int64) (startSeconds * reader->sampleRate), true, true);
    // An empty window gives 0, apart from the -1 of an unreadable file. As an example, one 0.9
    // spike in a second at 48000 Hz gives 0.9 / sqrt(48000), about 0.0041.
    return n > 0 ? buffer.getRMSLevel (0, 0, n) : 0.0f;
}
} // namespace FeatureTests
