#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>

namespace media
{
/** The thumbnail cache behind every waveform overview: JUCE's in-memory cache
    of the last few thumbnails, and a peak file on disk for every finished
    thumbnail, so that a waveform seen once shows at once the next time, also
    after a restart.

    A peak file lies in the peaks folder, named by the source's hash (lower-case
    hexadecimal, a negative hash as its 64-bit two's complement), "-", the
    resolution text and ".tolvapeaks". It holds the bytes "TLPK", the version 1
    (both 32-bit little-endian) and the thumbnail as AudioThumbnail::saveTo
    writes it. A file whose header, resolution or size does not agree with what
    it says it holds is deleted and the thumbnail made again from the audio; it
    is never loaded.

    The first cache made in a run starts one trim of the peaks folder on a
    thread of its own ("cache.peaksLimitGB", least recently used files first).

    loadNewThumb runs on the thread that asks for a thumbnail (the message
    thread), saveNewlyFinishedThumbnail on the thread that finished it; both
    touch only their own file and the two counters. */
class PeakCache : public juce::AudioThumbnailCache
{
public:
    /** Message thread. `thumbnailsInMemory` goes to JUCE's cache; the
        resolution text is the thumbnails' source samples per thumbnail sample. */
    PeakCache (int thumbnailsInMemory, const juce::String& resolution);

    const juce::String& getResolution() const noexcept { return resolution; }

    bool loadNewThumb (juce::AudioThumbnailBase& thumb, juce::int64 hash) override;
    void saveNewlyFinishedThumbnail (const juce::AudioThumbnailBase& thumb, juce::int64 hash) override;

    /** The peaks folder: `folderOverride` when set, else "Peaks" in the cache folder. */
    static juce::File cacheFolder();
    /** This cache's peak file for a hash. */
    juce::File peakFile (juce::int64 hash) const;

    /** Trims the peaks folder to the "cache.peaksLimitGB" setting. */
    static void trim();
    /** Trims a peaks folder: when its peak files add up to more than
        `limitBytes`, the least recently used (by the later of access and
        modification time) are deleted until at most three quarters remain.
        Any thread. */
    static void trim (const juce::File& folder, juce::int64 limitBytes);
    /** The limit in bytes for a setting in GB, clamped to 0.25..100 GB. */
    static juce::int64 limitBytesFor (double gigabytes) noexcept;

    /** Only the tests set this, to keep their files apart. Message thread. */
    static juce::File folderOverride;
    static std::atomic<int> filesLoaded;
    static std::atomic<int> filesSaved;

    static constexpr int formatVersion = 1;

private:
    static void pruneOnce();

    juce::String resolution;
    int samplesPerThumbSample;
};
} // namespace media
