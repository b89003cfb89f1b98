/*
 * Decodes a sound file into memory as one or two channels, or returns a message saying why it
 * cannot. The checks run from cheap to costly: file, format, rate, channels and length come before
 * the buffer is allocated, and the announced size before the bulk of the reading. The samples are
 * then cleaned of non-finite values, reversed and normalised as the options ask. Whatever was cut
 * or replaced is gathered in a note that accompanies the sound.
 */
#include "builtin/instruments/sampler/SamplerSound.h"

#include <cmath>
#include <new>

namespace builtin::sampler
{

namespace
{
    juce::String quoted (const juce::File& file)     { return "\"" + file.getFileName() + "\""; }

    DecodeResult failure (const juce::String& message)  { return { nullptr, message }; }

    // Whether the reader takes its samples straight from the stream, frame after
    // frame, so that the bytes the header announces can be held against the
    // bytes there are.
    bool readsPlainFrames (const juce::AudioFormatReader& reader)
    {
        const auto& name = reader.getFormatName();
        return name.startsWithIgnoreCase ("WAV") || name.startsWithIgnoreCase ("AIFF");
    }
}

DecodeResult decodeSamplerSound (const juce::File& file, juce::AudioFormatManager& formats, DecodeOptions options,
                                 const std::function<bool()>& shouldStop)
{
    // Without a callback the decoding runs to its end.
    auto stopped = [&] { return shouldStop != nullptr && shouldStop(); };

    if (file == juce::File())
        return failure ("No sample file is chosen.");

    if (! file.existsAsFile())
        return failure ("The sample file " + quoted (file) + " does not exist (" + file.getFullPathName() + ").");

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return failure ("The sample file " + quoted (file) + " is not audio the sampler can read.");

    // A rate of zero, below zero or NaN falls back to 44,100 Hz; an infinite one passes this line
    // and is refused by the next check.
    const double fileRate = reader->sampleRate > 0.0 ? reader->sampleRate : 44100.0;

    if (! std::isfinite (fileRate) || fileRate < SoundLimits::lowestRate || fileRate > SoundLimits::highestRate)
        return failure ("The sample file " + quoted (file) + " gives a sample rate of "
                        + (std::isfinite (reader->sampleRate) ? juce::String ((juce::int64) std::llround (reader->sampleRate)) : juce::String ("no"))
                        + " Hz; the sampler plays 1,000 Hz to 768,000 Hz.");

    const int fileChannels = (int) reader->numChannels;

    if (fileChannels < 1 || fileChannels > SoundLimits::mostChannels)
        return failure ("The sample file " + quoted (file) + " gives " + juce::String (fileChannels)
                        + " channels; the sampler reads files of 1 to 64.");

    const int channels = juce::jlimit (1, 2, fileChannels);
    // The limit is in seconds, so the number of samples kept grows with the file's rate. The rate
    // was bounded above, which keeps this product, and the later casts of length to int, in range.
    const auto mostSamples = (juce::int64) (fileRate * SoundLimits::longestSeconds);
    const auto fileLength = reader->lengthInSamples;
    const auto length = juce::jmin (fileLength, mostSamples);

    // This also catches a header that announces a negative length.
    if (length < 2)
        return failure ("The sample file " + quoted (file) + " holds no sound (fewer than two samples).");

    juce::String note;

    if (fileChannels > 2)
        note << "The sample file " << quoted (file) << " has " << fileChannels << " channels; the sampler plays the first two.";

    if (fileLength > mostSamples)
        note << (note.isEmpty() ? "" : " ") << "The sample file " << quoted (file)
             << " is longer than ten minutes; the sampler plays its first ten.";

    auto sound = std::make_shared<SamplerSound>();

    try
    {
        sound->buffer.setSize (channels, (int) length);
    }
    catch (const std::bad_alloc&)
    {
        return failure ("The sample file " + quoted (file) + " is too long to hold in memory.");
    }

    // setSize leaves the memory uninitialised.
    sound->buffer.clear();

    // Read the first frame alone: the stream then stands right after it, which
    // tells where the frames begin, and so where the last must end.
    const bool useRight = channels == 2;
    reader->read (&sound->buffer, 0, 1, 0, true, useRight);

    // In other formats the stream position says nothing about where a frame lies, so they skip
    // this check and depend on the reads below.
    if (readsPlainFrames (*reader) && reader->input != nullptr)
    {
        // For 16-bit stereo a frame is 4 bytes. If the stream stands at 48 after the first frame,
        // the frames start at 44, and 44,100 of them end at 176,444. A stream of 88,244 bytes then
        // holds 22,050 frames, reported as 0.50 of 1.00 seconds.
        const auto bytesPerFrame = (juce::int64) fileChannels * (juce::int64) (reader->bitsPerSample / 8);
        const auto framesStart = reader->input->getPosition() - bytesPerFrame;
        const auto framesEnd = framesStart + bytesPerFrame * fileLength;
        const auto total = reader->input->getTotalLength();

        // The first test avoids a division by zero for samples under 8 bits, the second skips
        // streams that do not know their length.
        if (bytesPerFrame > 0 && total >= 0 && framesEnd > total)
        {
            const auto held = juce::jmax ((juce::int64) 0, (total - framesStart) / bytesPerFrame);
            return failure ("The sample file " + quoted (file) + " is cut short: it holds "
                            + juce::String ((double) held / fileRate, 2) + " of the "
                            + juce::String ((double) fileLength / fileRate, 2) + " seconds its header announces.");
        }
    }

    constexpr int chunk = 1 << 16;

    // Frame 0 is already in the buffer, so reading goes on at 1. A length of 100,000 takes two
    // chunks: 65,536 frames from 1, then 34,463 from 65,537.
    for (juce::int64 start = 1; start < length; start += chunk)
    {
        if (stopped())
            return {};

        const auto count = (int) juce::jmin ((juce::int64) chunk, length - start);

        if (! reader->read (&sound->buffer, (int) start, count, start, true, useRight))
            return failure ("The sample file " + quoted (file) + " could not be read to its end.");
    }

    sound->sampleRate = fileRate;
    sound->fileSampleRate = fileRate;
    // This is the length kept after the cut, while fileChannels below is the file's own count and
    // may exceed the buffer's.
    sound->lengthSeconds = (double) length / fileRate;
    sound->fileChannels = fileChannels;
    sound->bitsPerSample = (int) reader->bitsPerSample;

    // A float file may hold values that are no numbers; one of them would stay in
    // the filter's state and silence everything after it.
    int bad = 0;

    for (int ch = 0; ch < sound->buffer.getNumChannels(); ++ch)
    {
        auto* p = sound->buffer.getWritePointer (ch);

        // Infinities are replaced too. This has to come before normalising, where an infinite peak
        // would give a gain of 0 and silence the whole sound. The count is per channel, so a frame
        // bad on both sides adds two.
        for (int i = 0; i < sound->buffer.getNumSamples(); ++i)
            if (! std::isfinite (p[i]))
            {
                p[i] = 0.0f;
                ++bad;
            }
    }

    if (bad > 0)
        note << (note.isEmpty() ? "" : " ") << "The sample file " << quoted (file) << " holds " << bad
             << (bad == 1 ? " value that is" : " values that are") << " not a number; they play as silence.";

    if (options.reverse)
        sound->buffer.reverse (0, sound->buffer.getNumSamples());

    if (options.normalize)
    {
        float peak = 0.0f;

        // One peak over both channels gives one gain, which keeps the stereo balance: with peaks
        // of 0.25 and 0.1 both are multiplied by 4.
        for (int ch = 0; ch < sound->buffer.getNumChannels(); ++ch)
            peak = juce::jmax (peak, sound->buffer.getMagnitude (ch, 0, sound->buffer.getNumSamples()));

        // A silent or nearly silent sound stays as it is, which avoids dividing by zero and limits
        // the gain to below about 10,000.
        if (peak > 0.0001f)
            sound->buffer.applyGain (1.0f / peak);
    }

    return { std::move (sound), note };
}

} // namespace builtin::sampler
