// Any bytes as a peak file in the peaks folder, found when a waveform is
// asked for: the cache loads a whole thumbnail or deletes the file; a loaded
// thumbnail answers its length and levels and draws. The first byte says
// whether the cache's own header ("TLPK", version 1) goes in front of the
// rest, so that most inputs reach the thumbnail's own reading.

#include "media/PeakCache.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace
{
void check (bool condition)
{
    if (! condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static media::PeakCache* const cache = [] {
        auto* folder = new juce::File (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                           .getChildFile ("tolva-peaks-fuzz-" + juce::String ((int) getpid())));
        folder->createDirectory();
        static const juce::File* kept = folder;
        std::atexit ([] { kept->deleteRecursively(); });
        media::PeakCache::folderOverride = *folder;
        return new media::PeakCache (4, "256");
    }();
    static juce::AudioFormatManager formats;

    if (size == 0)
        return 0;

    constexpr juce::int64 hash = 0x1234abcd;
    juce::MemoryOutputStream file;
    if ((data[0] & 1) != 0)
    {
        file.writeInt (0x4b504c54);
        file.writeInt (media::PeakCache::formatVersion);
    }
    file.write (data + 1, size - 1);
    check (cache->peakFile (hash).replaceWithData (file.getData(), file.getDataSize()));

    juce::AudioThumbnail thumb (256, formats, *cache);
    if (! cache->loadNewThumb (thumb, hash))
    {
        check (! cache->peakFile (hash).existsAsFile());
        return 0;
    }

    const auto length = thumb.getTotalLength();
    check (std::isfinite (length) && length > 0.0);
    const int channels = thumb.getNumChannels();
    check (channels > 0);
    float low = 0.0f, high = 0.0f;
    thumb.getApproximateMinMax (0.0, length, 0, low, high);
    thumb.getApproximatePeak();

    juce::Image image (juce::Image::ARGB, 64, 32, true);
    juce::Graphics g (image);
    thumb.drawChannels (g, image.getBounds(), 0.0, length, 1.0f);
    thumb.drawChannel (g, image.getBounds(), length * 0.25, length * 0.75, channels - 1, 1.0f);
    return 0;
}
