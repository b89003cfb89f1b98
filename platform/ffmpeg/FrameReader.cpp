/*
 * Turns a film into cached pictures: a reader thread runs ffmpeg as a child, cuts its raw output
 * into frames by byte count and numbers them by counting on from the seek position. The owner sets
 * a target through atomics and a notify; run() compares it with the cache and the decoder's
 * position and then reads on, seeks by starting a new child, or sleeps. The watchdog ends a hung
 * read by killing the child: the read comes back short and the thread goes through decoderFailed()
 * to a restart.
 */
#include "platform/ffmpeg/FrameReader.h"

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace FFmpeg
{
namespace
{
double rateOf (const MediaInfo& info)          { return info.fps > 0.0 ? info.fps : 25.0; }

juce::int64 frameCountOf (const MediaInfo& info)
{
    return juce::jmax<juce::int64> (1, (juce::int64) std::floor (info.duration * rateOf (info) + 0.5));
}

int capacityFor (juce::Point<int> size)
{
    // Counted in 64 bits. A 1920 x 1080 picture takes 8294400 bytes, so 268435456 / 8294400 gives
    // 32 pictures; 640 x 360 would give 291 and is held to 48.
    const auto bytes = (juce::int64) size.x * size.y * 4;
    return (int) juce::jlimit<juce::int64> (8, 48, (juce::int64) 268435456 / juce::jmax<juce::int64> (1, bytes));
}

int readAheadFor (double fps, int capacity)
{
    // Six places stay free of read-ahead: the wanted picture, the four kept behind it and one
    // spare. At 60 frames a second half a second is 30, but a capacity of 8 leaves 2.
    return juce::jmin (juce::jmax (2, (int) std::ceil (fps * 0.5)), juce::jmax (capacity - 6, 2));
}

int evenAtLeastTwo (double v)
{
    const auto whole = ((int) v) & ~1;
    return whole <= 2 ? 2 : whole;
}

double nowMs()                                 { return juce::Time::getMillisecondCounterHiRes(); }
} // namespace

juce::Point<int> FrameReader::decodeSize (int w, int h, int maxWidth, int maxHeight)
{
    // The smallest ratio decides, so both sides fit the box. Clearing the lowest bit then makes
    // them even: 853 x 480 in a larger box becomes 852 x 480.
    const auto scale = juce::jmin ((double) maxHeight / juce::jmax (h, 1), (double) maxWidth / juce::jmax (w, 1), 1.0);
    return { evenAtLeastTwo (w * scale), evenAtLeastTwo (h * scale) };
}

FrameReader::FrameReader (const juce::File& film, const MediaInfo& info, int maxWidth, int maxHeight)
    : juce::Thread ("Tolva video"),
      file (film),
      fps (rateOf (info)),
      width (decodeSize (info.width, info.height, maxWidth, maxHeight).x),
      height (decodeSize (info.width, info.height, maxWidth, maxHeight).y),
      frameCount (frameCountOf (info)),
      variableRate (info.variableFrameRate),
      cacheCapacity (capacityFor ({ width, height })),
      readAhead (readAheadFor (fps, cacheCapacity)),
      debug (std::getenv ("TOLVA_VIDEO_DEBUG") != nullptr)
{
    frameBuffer.calloc ((size_t) width * (size_t) height * 4);
    startThread (juce::Thread::Priority::high);
}

FrameReader::~FrameReader()
{
    // The exit flag goes up before the kill: the kill makes a blocked read return, and run() then
    // has to find the flag set instead of starting another decoder.
    signalThreadShouldExit();
    notify();
    {
        const juce::ScopedLock pl (processLock);
        if (decoder != nullptr)
            decoder->kill();
    }
    stopThread (4000);
    decoder.reset();
    const juce::ScopedLock cl (cacheLock);
    cache.clear();
}

void FrameReader::setTarget (juce::int64 frameIndex, bool isPlaying)
{
    frameIndex = juce::jlimit<juce::int64> (0, frameCount - 1, frameIndex);
    const auto oldTarget = target.exchange (frameIndex);
    const auto oldPlaying = playing.exchange (isPlaying);
    if (oldTarget != frameIndex || oldPlaying != isPlaying)
        notify();
}

juce::Image FrameReader::frameAtOrBefore (juce::int64 frameIndex, juce::int64* gotIndex) const
{
    const juce::ScopedLock cl (cacheLock);
    auto after = cache.upper_bound (frameIndex);
    if (after == cache.begin())
        return {};
    --after;
    if (gotIndex != nullptr)
        *gotIndex = after->first;
    return after->second;
}

juce::String FrameReader::getError() const
{
    const juce::ScopedLock cl (cacheLock);
    return error;
}

void FrameReader::setError (const juce::String& text)
{
    const juce::ScopedLock cl (cacheLock);
    error = text;
}

void FrameReader::checkStalled()
{
    if (! reading.load())
        return;
    const auto limit = playing.load() ? 2000.0 : 6000.0;
    if (nowMs() - readStartMs.load() <= limit)
        return;

    // Looked at again under the lock: the read may have finished and the decoder been replaced
    // since the first test, and startDecoder() cannot swap the pointer while the lock is held.
    const juce::ScopedLock pl (processLock);
    if (decoder == nullptr || ! reading.load())
        return;
    // Set before the kill so that decoderFailed() does not mark the film unreadable when the
    // killed decoder had delivered nothing.
    killedByWatchdog = true;
    decoder->kill();
    setError ("FFmpeg stopped answering at "
              + juce::Time::getCurrentTime().toString (false, true, true, false) + ", restarted it");
}

juce::StringArray FrameReader::decoderArguments (juce::int64 frame) const
{
    // Frame 100 at 25 frames a second seeks to 99.75 / 25 = 3.99 s, just before its own time of
    // 4.00 s; frame 0 would come out negative and is held at 0.
    const auto seconds = juce::jmax (((double) frame - 0.25) / fps, 0.0);
    juce::String filter;
    // A variable-rate film is decoded at the constant rate the indices assume.
    if (variableRate)
        filter << "fps=" << juce::String (fps, 6) << ",";
    filter << "scale=" << width << ":" << height << ":flags=fast_bilinear";

    // A few decoding threads and one filter thread: a seek's first picture
    // comes sooner than with one thread per core (each to be started and
    // filled before anything comes out), and four decode a 1080p film many
    // times faster than it plays.
    return { findTool ("ffmpeg").getFullPathName(), "-nostdin", "-v", "error", "-filter_threads", "1",
             "-threads", "4", "-ss", juce::String (seconds, 6), "-i", file.getFullPathName(),
             "-map", "0:v:0", "-an", "-sn", "-dn", "-vf", filter,
             "-pix_fmt", "bgra", "-fps_mode", "passthrough", "-f", "rawvideo", "pipe:1" };
}

void FrameReader::startDecoder (juce::int64 frame)
{
    // Starting a quarter frame early makes the first picture delivered frame
    // `frame` itself, whatever rounding the container's times carry.
    auto started = std::make_unique<Process>();
    const auto arguments = decoderArguments (frame);
    const bool ok = arguments[0].isNotEmpty() && started->start (arguments);
    if (! ok)
        started.reset();

    // Destroying a Process may wait for its child, so the old one is moved out and goes after the
    // lock is released; checkStalled() on the owner's thread is not held up by it.
    std::unique_ptr<Process> old;
    {
        const juce::ScopedLock pl (processLock);
        if (decoder != nullptr)
            decoder->kill();
        old = std::move (decoder);
        decoder = std::move (started);
        killedByWatchdog = false;
    }
    old.reset();

    atEnd = false;
    nextFrame = frame;
    decoderStart = frame;
    deliveredSinceStart = 0;
    ++restarts;

    {
        const juce::ScopedLock cl (cacheLock);
        for (auto i = cache.begin(); i != cache.end() && i->first < frame - 4;)
            i = cache.erase (i);
        if (! ok)
            error = "Could not start FFmpeg";
    }
}

bool FrameReader::readFrame (bool keep)
{
    const auto bytes = width * height * 4;
    // The start time is stored before the flag, so that checkStalled() never pairs a running read
    // with the start of the previous one.
    readStartMs = nowMs();
    reading = true;
    const auto got = decoder->read (frameBuffer.get(), bytes);
    reading = false;
    if (got < bytes)
        return false;

    // Raw video carries no frame numbers: the index is only the count from the seek, so a picture
    // that is not kept must still be read whole and counted.
    const auto index = nextFrame++;
    ++deliveredSinceStart;
    if (! keep)
        return true;

    juce::Image picture (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    {
        // JUCE keeps ARGB as B, G, R, A bytes on this machine: the rows are copied as they came.
        const juce::Image::BitmapData data (picture, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
            memcpy (data.getLinePointer (y), frameBuffer.get() + (size_t) y * (size_t) width * 4, (size_t) width * 4);
    }

    const juce::ScopedLock cl (cacheLock);
    cache[index] = std::move (picture);
    const auto behind = target.load() - 4;
    for (auto i = cache.begin(); i != cache.end() && i->first < behind;)
        i = cache.erase (i);
    while ((int) cache.size() > cacheCapacity)
        cache.erase (std::prev (cache.end()));
    return true;
}

void FrameReader::decoderFailed()
{
    atEnd = true;
    // The end of its output comes a moment before its end: give it that moment,
    // so that an early end is seen as one.
    if (decoder != nullptr)
        decoder->waitForExit (250);
    const juce::ScopedLock pl (processLock);
    // An end with nextFrame at the last frame or beyond counts as normal: with 300 frames, output
    // that stops after frame 298 leaves nextFrame at 299 and is accepted.
    if (decoder == nullptr || decoder->isRunning() || nextFrame >= frameCount - 1)
        return;

    // It ended early. One that gave nothing at all from its start (and was not
    // ended by the watchdog) cannot read that part of the film: starting it
    // there again would only start it again and again.
    if (deliveredSinceStart == 0 && ! killedByWatchdog)
    {
        // Starts that fail at 500 and later at 320 leave 320 here, and run() then starts no
        // decoder for frame 320 or above.
        unreadableFrom = unreadableFrom < 0 ? decoderStart : juce::jmin (unreadableFrom, decoderStart);
        setError ("FFmpeg could not read the film from frame " + juce::String (decoderStart));
    }
    decoder.reset();
}

void FrameReader::run()
{
    while (! threadShouldExit())
    {
        const auto t = target.load();
        const auto p = playing.load();
        bool cached;
        {
            const juce::ScopedLock cl (cacheLock);
            cached = cache.count (t) > 0;
        }

        const juce::int64 span = p ? (juce::int64) std::ceil (fps) : 40;
        // With nextFrame at 100 and the transport paused, targets 99 to 140 are reached by reading
        // on; 98 or 141 needs a seek.
        const bool wanted = ! cached
                         && (decoder == nullptr || t < nextFrame - 1 || t > nextFrame + span
                             || (atEnd && t < frameCount - 1));
        const bool readable = unreadableFrom < 0 || t < unreadableFrom;
        if (wanted && readable)
        {
            juce::int64 lead = 0;
            if (p && decoder != nullptr && nextFrame < t)
            {
                lead = (juce::int64) std::ceil (fps * 0.2);
                dropped += (int) lead;
            }
            if (debug)
                std::cerr << "restart: target " << t << " next " << nextFrame << " atEnd " << (atEnd ? 1 : 0)
                          << " proc " << (decoder != nullptr ? 1 : 0) << " playing " << (p ? 1 : 0) << std::endl;
            startDecoder (juce::jmin (t + lead, frameCount - 1));
        }

        int waitMs = 100;
        if (decoder != nullptr)
        {
            const auto limit = t + (p ? readAhead : 0);
            if (atEnd || nextFrame > limit)
            {
                waitMs = p ? 3 : 40;
            }
            else
            {
                bool keep = true;
                // The target is read afresh, as it may have moved since the top of the loop. With
                // a target of 50, frames up to 48 are dropped and 49 is the first kept.
                if (p && nextFrame < target.load() - 1)
                {
                    ++dropped;
                    keep = false;
                }
                if (! readFrame (keep))
                    decoderFailed();
                continue;
            }
        }
        wait (waitMs);
    }
}

} // namespace FFmpeg
