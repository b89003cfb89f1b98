#include "builtin/instruments/pads/PadSample.h"

#include <cmath>
#include <new>

namespace builtin::pads
{

namespace
{
    std::atomic<std::int64_t> bytesHeld { 0 };

    std::int64_t bytesOf (const juce::AudioBuffer<float>& b) noexcept
    {
        return (std::int64_t) b.getNumChannels() * b.getNumSamples() * (std::int64_t) sizeof (float);
    }

    juce::String quoted (const juce::File& f)   { return "\"" + f.getFileName() + "\""; }

    PadLoadResult refused (const juce::String& why)     { return { nullptr, why }; }
}

PadSample::PadSample() = default;

PadSample::~PadSample()
{
    bytesHeld.fetch_sub (bytesOf (buffer));
}

PadLoadResult loadPadSample (const juce::File& file, juce::AudioFormatManager& formats,
                             const std::function<bool()>& shouldStop)
{
    if (file == juce::File())
        return refused ("No sound file was given.");

    if (file.isDirectory())
        return refused (quoted (file) + " is a folder, not a sound file.");

    if (! file.existsAsFile())
        return refused ("The sound file " + quoted (file) + " can't be found (" + file.getFullPathName() + ").");

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return refused ("The file " + quoted (file) + " isn't a sound the Sampler can read "
                        "(WAV, AIFF, FLAC, Ogg Vorbis or MP3), or its header is damaged.");

    const auto rate = reader->sampleRate;

    if (! std::isfinite (rate) || rate < 1000.0 || rate > 768000.0)
        return refused ("The sound file " + quoted (file) + " gives no usable sample rate.");

    const int channels = (int) reader->numChannels;

    if (channels < 1 || channels > PadLoadLimits::mostChannels)
        return refused ("The sound file " + quoted (file) + " gives " + juce::String (channels)
                        + " channels; the Sampler reads 1 to " + juce::String (PadLoadLimits::mostChannels) + ".");

    const auto fileFrames = reader->lengthInSamples;

    if (fileFrames <= 0)
        return refused ("The sound file " + quoted (file) + " holds no sound (no frames).");

    if (fileFrames < 2)
        return refused ("The sound file " + quoted (file) + " holds a single frame, too short to play.");

    const auto most = (juce::int64) (rate * PadLoadLimits::longestSeconds);
    const auto frames = (int) juce::jmin (fileFrames, most);
    const auto bytes = (std::int64_t) 2 * (frames + PadSample::guardFrames) * (std::int64_t) sizeof (float);

    if (bytesHeld.load() + bytes > PadLoadLimits::mostBytesHeld)
        return refused ("The sound file " + quoted (file) + " is too large: the Sampler's sounds would take more than "
                        + juce::String (PadLoadLimits::mostBytesHeld >> 30) + " GB of memory.");

    auto sound = std::make_shared<PadSample>();

    try
    {
        sound->buffer.setSize (2, frames + PadSample::guardFrames);
    }
    catch (const std::bad_alloc&)
    {
        return refused ("The sound file " + quoted (file) + " is too long to hold in memory.");
    }

    bytesHeld.fetch_add (bytesOf (sound->buffer));
    sound->buffer.clear();

    constexpr int chunk = 1 << 16;
    const bool stereo = channels > 1;

    for (int start = 0; start < frames; start += chunk)
    {
        if (shouldStop != nullptr && shouldStop())
            return {};

        const int count = juce::jmin (chunk, frames - start);

        // A file that vanishes or is cut while it is read stops giving frames.
        if (! file.existsAsFile() || ! reader->read (&sound->buffer, start, count, start, true, stereo))
            return refused ("The sound file " + quoted (file) + " couldn't be read to its end.");
    }

    if (! stereo)
        sound->buffer.copyFrom (1, 0, sound->buffer, 0, 0, frames);

    // A float file may hold values that are no numbers: they would ring through
    // the interpolator and the meters, so they play as silence.
    for (int c = 0; c < 2; ++c)
    {
        auto* p = sound->buffer.getWritePointer (c);
        for (int i = 0; i < frames; ++i)
            if (! std::isfinite (p[i]))
                p[i] = 0.0f;
    }

    sound->length = frames;
    sound->sampleRate = rate;
    sound->file = file;

    juce::String note;
    if (fileFrames > most)
        note = "The sound file " + quoted (file) + " is longer than ten minutes; the pad plays its first ten.";

    return { std::move (sound), note };
}

} // namespace builtin::pads
