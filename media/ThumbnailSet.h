#pragma once

#include "media/PeakCache.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace media
{
/** A finished thumbnail's peaks read out once, so that a waveform's columns
    are found without asking the thumbnail for each (which takes its lock
    and looks its data up again every time): for each of its samples and
    channels the minimum and maximum as it keeps them, in 128ths. Read from
    what AudioThumbnail::saveTo writes. Read out on the message thread; once
    read, any thread may look values up (nothing changes them). */
struct ThumbnailPeaks
{
    /** False, holding nothing, when the thumbnail's data does not read as expected. */
    bool read (const juce::AudioThumbnail& thumb);

    /** What AudioThumbnail::getApproximateMinMax gives for t0 .. t1 seconds of a channel. */
    void getApproximateMinMax (double t0, double t1, int channel, float& minValue, float& maxValue) const noexcept;

    bool isEmpty() const noexcept { return values.empty(); }
    size_t bytes() const noexcept { return values.size(); }

    double rate = 0.0;
    int perSample = 0, channels = 0, count = 0;
    std::vector<juce::int8> values; // minimum at (i * channels + c) * 2, maximum after it
};

/** The waveform thumbnails of one panel, one per file, backed by a PeakCache.

    A thumbnail whose peak file (or JUCE's memory cache) holds it is filled at
    once. Otherwise it is made on this set's own thread ("Tolva peaks"), which
    reads the file in steps and adds each step's peaks to the thumbnail as it
    goes, so the finished part can be drawn while the rest is made; when done
    the thumbnail is saved as a peak file. Only that thread opens files, one at
    a time, and it closes each file when its thumbnail is done: however many
    files a project holds, making thumbnails keeps at most one file open.

    The set keeps at most `maxThumbnails` thumbnails holding at most
    `maxBytes`; past either the least recently asked for is dropped (its
    peaks stay on disk for the next time).
    The files asked for most recently are made first, so that scrolling past
    many files makes the ones in view before those scrolled past.

    The cache and the formats must outlive the set. Message thread, except
    where said. */
class ThumbnailSet : private juce::Thread
{
public:
    struct Options
    {
        int maxThumbnails = 512;
        /** The memory the finished thumbnails may hold together (two bytes a
            thumbnail sample and channel: an hour of stereo at 128 is 5.4 MB). */
        juce::int64 maxBytes = 256 * 1024 * 1024;
        /** How often a file's size and time are looked at again, so that a
            file rewritten while shown gets a new thumbnail (0: every time). */
        juce::uint32 recheckMs = 1000;
        /** Called on the making thread after each step has been added, with
            the samples done so far (tests hold the making there). */
        std::function<void (juce::int64 samplesDone)> afterStep;
    };

    /** `listener` (may be null) is registered with every thumbnail, so that
        a thumbnail that gains peaks triggers its panel's repaint. */
    ThumbnailSet (juce::AudioFormatManager& formats, PeakCache& cache, juce::ChangeListener* listener,
                  Options options);
    ThumbnailSet (juce::AudioFormatManager& formats, PeakCache& cache, juce::ChangeListener* listener = nullptr);
    ~ThumbnailSet() override;

    /** The thumbnail of a file, made on first use. Valid until the next call
        that makes a thumbnail (which may drop the least recently used). */
    juce::AudioThumbnail& get (const juce::File& file);

    /** The hash the file's thumbnail was made under (the PeakSource hash of
        path, size and modification time when first asked for); 0 when unknown. */
    juce::int64 hashOf (const juce::File& file) const;

    /** Whether the file's thumbnail is complete (or can never be: unreadable). */
    bool isDone (const juce::File& file) const;

    int size() const noexcept { return (int) entries.size(); }
    /** The memory held by the finished thumbnails counted so far. */
    juce::int64 bytesHeld() const noexcept { return heldBytes; }
    /** Thumbnails waiting for the making thread or being made. */
    int pending() const;

    /** Replaces the hook the making thread calls after each step (tests
        hold the making there). Only while nothing is pending, so that the
        making thread is not calling the one it replaces. */
    void setAfterStep (std::function<void (juce::int64 samplesDone)> hook)
    {
        jassert (pending() == 0);
        options.afterStep = std::move (hook);
    }

private:
    enum class State { waiting, making, done, failed };

    struct Entry
    {
        juce::File file;
        juce::int64 hash = 0;
        std::unique_ptr<juce::AudioThumbnail> thumb;
        std::atomic<State> state { State::waiting };
        juce::uint32 checkedAt = 0;
        juce::int64 bytes = -1; // counted once finished; -1 until then
        std::list<juce::String>::iterator use;
    };

    void run() override;
    State make (Entry& entry);
    std::shared_ptr<Entry> makeEntry (const juce::File& file, juce::int64 hash);
    bool drop (const juce::String& key);
    void dropLeastRecentlyUsed();
    void count (Entry& entry);
    void keepWithinBounds();

    juce::AudioFormatManager& formats;
    PeakCache& cache;
    juce::ChangeListener* listener;
    Options options;
    int samplesPerThumbSample;

    struct PathHash
    {
        size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hashCode64(); }
    };
    // Hashed: every item drawn asks for its file's entry several times, and
    // a sorted map compares long paths that share their folders over and over.
    std::unordered_map<juce::String, std::shared_ptr<Entry>, PathHash> entries;
    std::list<juce::String> uses; // most recent first
    juce::int64 heldBytes = 0;

    // Shared with the making thread.
    juce::CriticalSection queueLock;
    std::deque<std::weak_ptr<Entry>> queue; // most recently asked for at the front
    juce::WaitableEvent wake;
};
} // namespace media
