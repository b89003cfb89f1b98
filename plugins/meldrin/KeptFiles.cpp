#include "plugins/meldrin/KeptFiles.h"
#include "platform/Mpg123AudioFormat.h"
#include "plugins/common/SafeWav.h"

namespace meldrin::keptfiles
{
juce::File standardFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Tolva").getChildFile ("Meldrin");
}

bool isSessionName (const juce::String& s)
{
    return s.length() == 12 && s.containsOnly ("0123456789abcdef");
}

juce::String newSessionName()
{
    return juce::Uuid().toString().toLowerCase().substring (0, 12);
}

juce::File originalFile (const juce::File& folder, const juce::String& session)
{
    return folder.getChildFile (session + "_original.wav");
}

juce::File restoredFile (const juce::File& folder, const juce::String& session)
{
    return folder.getChildFile (session + "_restored.wav");
}

bool writeWav (const juce::File& file, double sampleRate, int frames,
               const std::function<void (int, int, juce::AudioBuffer<float>&)>& readFrames)
{
    return tolva::writeWavSafely (file, sampleRate, 2, 32, frames, readFrames);
}

std::optional<Audio> readWav (const juce::File& file, double maxSeconds)
{
    if (! file.existsAsFile())
        return std::nullopt;
    juce::AudioFormatManager formats;
    platform::registerReadFormats (formats);   // the header screens and our own FLAC reader
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->lengthInSamples <= 0 || reader->numChannels < 1)
        return std::nullopt;
    const auto limit = (juce::int64) (reader->sampleRate * maxSeconds);
    const int frames = (int) juce::jmin (reader->lengthInSamples, limit, (juce::int64) std::numeric_limits<int>::max());
    Audio audio;
    audio.sampleRate = reader->sampleRate;
    audio.samples.setSize (2, frames);
    audio.samples.clear();
    if (! reader->read (&audio.samples, 0, frames, 0, true, true))
        return std::nullopt;
    if (reader->numChannels == 1)
        audio.samples.copyFrom (1, 0, audio.samples, 0, 0, frames);
    return audio;
}
} // namespace meldrin::keptfiles
