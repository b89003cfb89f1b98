#include "plugins/meldrin/KeptFiles.h"
#include "platform/Mpg123AudioFormat.h"

#include <cstdio>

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
    const auto temporary = file.getSiblingFile (file.getFileName() + ".saving");
    temporary.deleteFile();
    bool written = true;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary, 16384);
        if (! stream->openedOk())
            return false;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 32, {}, 0));
        if (writer == nullptr)
        {
            stream.reset();
            temporary.deleteFile();
            return false;
        }
        stream.release(); // the writer owns it now
        juce::AudioBuffer<float> block (2, 16384);
        for (int start = 0; start < frames && written; start += block.getNumSamples())
        {
            const int n = juce::jmin (block.getNumSamples(), frames - start);
            readFrames (start, n, block);
            written = writer->writeFromAudioSampleBuffer (block, 0, n);
        }
    }
    if (! written || std::rename (temporary.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
    {
        temporary.deleteFile();
        return false;
    }
    return true;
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
