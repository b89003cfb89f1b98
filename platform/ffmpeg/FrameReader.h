#pragma once

#include "platform/ffmpeg/FFmpegProcess.h"
#include "platform/ffmpeg/MediaProbe.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <map>
#include <memory>

namespace FFmpeg
{

/** The pictures of one film, scaled down to a size the viewer asked for, for
    a viewer that moves through it: the video panel, the companion server's
    frame stream and the self-tests.

    The viewer says which frame it wants and whether the transport plays; the
    reader's own thread ("Tolva video") keeps one ffmpeg decoder positioned so
    that the wanted frame, and while playing about half a second more, is
    decoded ahead into a small cache. The viewer takes the newest cached
    picture at or before the frame it wants, so it never waits on the pipe:
    the cache lock is held only to look up or insert a picture, never while
    the decoder is read.

    The decoder is restarted with a seek when the wanted frame lies behind it
    or too far ahead to decode through (one second while playing, 40 frames
    while paused), and when it ended early; while playing it skips frames to
    catch up. A decoder that stops answering is killed by checkStalled(), which
    the owner calls regularly from its own timer or thread; one that ends early
    without delivering any picture (a truncated or damaged film) marks the rest
    of the film as unreadable instead of being started again and again.

    Thread contracts: the constructor, the destructor, setTarget(),
    frameAtOrBefore(), getError() and checkStalled() are the owner's (any one
    thread); the public counters may be read from any thread. */
class FrameReader : private juce::Thread
{
public:
    /** Starts the reader thread for the film (as the probe described it),
        decoding at most maxWidth x maxHeight with the film's shape kept. */
    FrameReader (const juce::File& film, const MediaInfo& info, int maxWidth, int maxHeight);
    ~FrameReader() override;

    /** The wanted frame (kept within 0..frameCount - 1) and whether the
        transport plays; wakes the reader when either changed. */
    void setTarget (juce::int64 frameIndex, bool isPlaying);

    /** The cached picture with the greatest index not above frameIndex (its
        index into *gotIndex), or a null image (gotIndex untouched) when none is. */
    juce::Image frameAtOrBefore (juce::int64 frameIndex, juce::int64* gotIndex = nullptr) const;

    /** The last problem (empty when none); never cleared. */
    juce::String getError() const;

    /** The watchdog: kills a decoder that has kept a read waiting for more than
        2000 ms while playing (6000 ms while paused); it is then restarted at
        the wanted frame. */
    void checkStalled();

    /** The size a film of w x h decodes at for a box of maxWidth x maxHeight:
        scaled down (never up) with its shape kept, each side even and at least 2. */
    static juce::Point<int> decodeSize (int w, int h, int maxWidth, int maxHeight);

    /** The decoder's command line for a start at frame f (the program first). */
    juce::StringArray decoderArguments (juce::int64 frame) const;

    const juce::File file;
    const double fps;                   // the probe's rate, or 25
    const int width, height;            // decoded picture size
    const juce::int64 frameCount;       // at least 1
    const bool variableRate;
    const int cacheCapacity;            // pictures kept, 8..48 (about 256 MiB at most)
    const int readAhead;                // frames decoded beyond the wanted one while playing

    std::atomic<int> restarts { 0 };    // decoder starts so far
    std::atomic<int> dropped { 0 };     // frames skipped or not kept to catch up while playing

private:
    std::atomic<juce::int64> target { 0 };
    std::atomic<bool> playing { false };
    std::atomic<bool> reading { false };
    std::atomic<double> readStartMs { 0.0 };
    std::atomic<bool> killedByWatchdog { false };

    juce::CriticalSection cacheLock;    // the cache and the error text
    juce::CriticalSection processLock;  // the decoder pointer (taken before cacheLock, never after)
    std::map<juce::int64, juce::Image> cache;
    juce::String error;

    // The reader thread's own.
    std::unique_ptr<Process> decoder;
    juce::int64 nextFrame = 0;
    juce::int64 decoderStart = 0;
    juce::int64 deliveredSinceStart = 0;
    juce::int64 unreadableFrom = -1;    // a decoder started here ended at once: nothing to read from here on
    bool atEnd = false;
    juce::HeapBlock<juce::uint8> frameBuffer;
    const bool debug;

    void run() override;
    void startDecoder (juce::int64 frame);
    bool readFrame (bool keep);
    void decoderFailed();
    void setError (const juce::String&);

    JUCE_DECLARE_NON_COPYABLE (FrameReader)
};

} // namespace FFmpeg
