/*
 * Makes both sides of a peak comparison: a repeatable signal is written as a WAV file, its minima
 * and maxima are computed straight from the samples, and the same steps are read from a thumbnail.
 * The scratch folder redirects the peak cache through a static setting, so it must exist before a
 * cache is used and outlive it, one at a time. Thumbnails finish through the message loop, which a
 * test has to run before it compares.
 */
#include "MediaTesting.h"

#include <juce_events/juce_events.h>

#include <dirent.h>

namespace mediatest
{
ScratchFolder::ScratchFolder()
{
    folder = juce::File::createTempFile ("tolva-media");
    // The folder must be set before peaks() is called, as that path is derived from it.
    folder.createDirectory();
    media::PeakCache::folderOverride = peaks();
}

ScratchFolder::~ScratchFolder()
{
    media::PeakCache::folderOverride = juce::File();
    folder.deleteRecursively();
}

juce::AudioBuffer<float> signal (int channels, int length, juce::uint32 seed)
{
    juce::AudioBuffer<float> b (channels, length);
    juce::Random random ((juce::int64) seed);
    for (int c = 0; c < channels; ++c)
    {
        float level = 0.5f;
        float offset = 0.0f;
        for (int i = 0; i < length; ++i)
        {
            // 97 doesn't divide 128, so the level changes fall at shifting places within the
            // thumbnail steps. The offset is at most (1 - level) / 2, which keeps the sum inside
            // -1..1.
            if (i % 97 == 0)
            {
                level = 0.05f + 0.9f * random.nextFloat();
                offset = (random.nextFloat() - 0.5f) * (1.0f - level);
            }
            b.setSample (c, i, juce::jlimit (-1.0f, 1.0f, offset + level * (random.nextFloat() * 2.0f - 1.0f)));
        }
    }
    return b;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double rate)
{
    // FileOutputStream appends to an existing file, so an old one has to go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) samples.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return;
    // The writer owns the stream only once it has been created; released earlier, the stream would
    // leak on failure.
    stream.release();
    writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
}

std::vector<Peak> directPeaks (const juce::AudioBuffer<float>& samples, int channel, int step)
{
    std::vector<Peak> peaks;
    for (int start = 0; start < samples.getNumSamples(); start += step)
    {
        const auto n = juce::jmin (step, samples.getNumSamples() - start);
        const auto r = juce::FloatVectorOperations::findMinAndMax (samples.getReadPointer (channel, start), n);
        peaks.push_back ({ r.getStart(), r.getEnd() });
    }
    return peaks;
}

Peak thumbPeak (const juce::AudioThumbnail& thumb, int channel, int index, double rate, int step)
{
    // Half a sample into the thumbnail sample: JUCE reads the thumbnail
    // samples from the start's to the end's, both included.
    const auto t = ((double) index * step + 0.5) / rate;
    Peak p {};
    thumb.getApproximateMinMax (t, t, channel, p.min, p.max);
    return p;
}

bool waitUntilMade (const media::ThumbnailSet& set)
{
    // Gives up after about two minutes. The turn after the loop delivers messages still queued
    // when the last thumbnail finished.
    for (int i = 0; i < 60000 && set.pending() > 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    return set.pending() == 0;
}

int openFiles()
{
    // Every entry but "." and ".." is an open descriptor (files, pipes and
    // sockets alike), less the one this listing holds itself.
    auto* dir = opendir ("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    int n = 0;
    while (auto* e = readdir (dir))
        if (e->d_name[0] != '.')
            ++n;
    closedir (dir);
    return n - 1;
}
} // namespace mediatest
