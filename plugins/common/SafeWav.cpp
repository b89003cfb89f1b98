/*
 * Streams audio in blocks into a sibling file, then renames that over the destination. The
 * overload taking a whole buffer runs through the same path, handing over slices of its samples on
 * request.
 */
#include "plugins/common/SafeWav.h"

#include <cstdio>

namespace tolva
{
bool writeWavSafely (const juce::File& file, double sampleRate, int channels, int bitsPerSample, int frames,
                     const std::function<void (int, int, juce::AudioBuffer<float>&)>& readFrames)
{
    const auto temporary = file.getSiblingFile (file.getFileName() + ".saving");
    // JUCE's output stream appends to an existing file, so a leftover would stay ahead of the new
    // header.
    temporary.deleteFile();
    bool written = true;
    {
        // Writer and stream live in this inner scope because the writer's destructor finishes the
        // header and closes the file, which has to happen before the rename.
        auto stream = std::make_unique<juce::FileOutputStream> (temporary, 16384);
        if (! stream->openedOk())
            return false;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, bitsPerSample, {}, 0));
        if (writer == nullptr)
        {
            // Still owned here when no writer was made; closed first, since some platforms refuse
            // to delete an open file.
            stream.reset();
            temporary.deleteFile();
            return false;
        }
        stream.release(); // the writer owns it now
        juce::AudioBuffer<float> block (channels, 16384);
        for (int start = 0; start < frames && written; start += block.getNumSamples())
        {
            // 40000 frames go out as 16384, 16384 and 7232.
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

bool writeWavSafely (const juce::File& file, double sampleRate, int bitsPerSample, const juce::AudioBuffer<float>& audio)
{
    return writeWavSafely (file, sampleRate, audio.getNumChannels(), bitsPerSample, audio.getNumSamples(),
                           [&audio] (int start, int n, juce::AudioBuffer<float>& block) {
                               for (int c = 0; c < audio.getNumChannels(); ++c)
                                   block.copyFrom (c, 0, audio, c, start, n);
                           });
}
} // namespace tolva
