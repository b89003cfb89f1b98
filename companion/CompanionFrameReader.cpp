/*
 * Decodes one film's pictures through an ffmpeg child on a thread of its own and answers requests
 * from a cache. Callers set a target frame and take the nearest cached picture at or before an
 * index, without waiting for the decoder. The thread looks for the first frame missing near the
 * target, starts a child there and reads on until the target moves away, the film ends or the
 * thread must exit. Target, flags and cache are shared under one lock, and the wake event cuts the
 * thread's waits short.
 */
#include "companion/CompanionFrameReader.h"

#include "video/ffmpeg/FFmpegProcess.h"

namespace
{
    int evenAtLeastTwo (double side)
    {
        // Rounds down to an even number: 101.7 gives 101, and clearing the lowest bit gives 100. A
        // result below 2 becomes 2.
        return std::max (2, ((int) std::floor (side)) & ~1);
    }

    double scaleFor (const CompanionVideo::MediaInfo& info, int boxWidth, int boxHeight)
    {
        if (info.width < 1 || info.height < 1)
            return 1.0;
        // A 1280 x 720 film in a 640 x 640 box has the ratios 0.5 and 0.89, so 0.5 wins and the
        // picture is 640 x 360. The 1.0 keeps a small film from being enlarged.
        return std::min ({ (double) boxWidth / info.width, (double) boxHeight / info.height, 1.0 });
    }
}

CompanionFrameReader::CompanionFrameReader (const juce::File& f, const CompanionVideo::MediaInfo& info, int boxWidth, int boxHeight)
    : juce::Thread ("Tolva video"),
      file (f),
      rate (info.frameRate > 0.0 ? info.frameRate : 25.0),
      frameCount (std::max (1, (int) std::floor (info.duration * (info.frameRate > 0.0 ? info.frameRate : 25.0) + 0.5))),
      width (evenAtLeastTwo (std::max (1, info.width) * scaleFor (info, boxWidth, boxHeight))),
      height (evenAtLeastTwo (std::max (1, info.height) * scaleFor (info, boxWidth, boxHeight)))
{
    startThread();
}

CompanionFrameReader::~CompanionFrameReader()
{
    // The flag goes up before the signal, so the thread finds it set when it wakes from a wait. It
    // has to end before the lock and the cache it uses are destroyed.
    signalThreadShouldExit();
    wake.signal();
    stopThread (4000);
}

void CompanionFrameReader::setTarget (int frameIndex, bool isPlaying)
{
    const int clamped = juce::jlimit (0, frameCount - 1, frameIndex);
    bool changed = false;
    {
        std::lock_guard<std::mutex> l (lock);
        changed = clamped != target || isPlaying != playing;
        target = clamped;
        playing = isPlaying;
    }
    if (changed)
        wake.signal();
}

juce::Image CompanionFrameReader::frameAtOrBefore (int frameIndex, int& foundIndex)
{
    std::lock_guard<std::mutex> l (lock);
    // upper_bound gives the first picture after the index, so one step back is the nearest at or
    // before it. With 10, 11 and 14 cached, 13 finds 11, and 9 finds nothing.
    auto it = cache.upper_bound (frameIndex);
    if (it == cache.begin())
    {
        foundIndex = -1;
        return {};
    }
    --it;
    foundIndex = it->first;
    return it->second;
}

void CompanionFrameReader::checkStalled()
{
    std::lock_guard<std::mutex> l (lock);
    // Unsigned subtraction stays right when the millisecond counter wraps round to zero.
    const auto quiet = juce::Time::getMillisecondCounter() - lastFrameTime;
    if (cache.count (target) == 0 && quiet > (playing ? 2000u : 6000u))
    {
        restartWanted = true;
        wake.signal();
    }
}

// Asked before each picture is read. With the decoder at 100 and a read-ahead of 50, a target of
// 150 is reached by reading on and 151 starts anew. A target of 90 does so only if its picture has
// left the cache. A wanted restart is used up by the asking.
bool CompanionFrameReader::wantsRestartAt (int decoding)
{
    std::lock_guard<std::mutex> l (lock);
    if (std::exchange (restartWanted, false))
        return true;

    // Far ahead of the decoder, or behind it and not cached: seek anew.
    return target > decoding + readAheadFrames || (target < decoding && cache.count (target) == 0);
}

void CompanionFrameReader::run()
{
    while (! threadShouldExit())
    {
        int first = -1;
        {
            std::lock_guard<std::mutex> l (lock);
            // The target itself comes first. Once it is cached, a paused reader asks for nothing
            // more, while a playing one looks for the first gap within the read-ahead.
            if (cache.count (target) == 0)
                first = target;
            else if (playing)
                for (int i = target + 1; i <= std::min (frameCount - 1, target + readAheadFrames) && first < 0; ++i)
                    if (cache.count (i) == 0)
                        first = i;
        }

        if (first < 0)
        {
            wake.wait (200);
            continue;
        }

        decodeFrom (first);
        wake.wait (20);     // a film that cannot be read is not tried again at once
    }
}

void CompanionFrameReader::decodeFrom (int first)
{
    {
        std::lock_guard<std::mutex> l (lock);
        // This start answers any restart asked for, and the quiet time begins again, so
        // checkStalled() does not hold the last child's silence against the new one.
        restartWanted = false;
        lastFrameTime = juce::Time::getMillisecondCounter();
    }

    const auto ffmpeg = FFmpeg::findTool ("ffmpeg");
    if (ffmpeg == juce::File())
        return;

    // With -ss before -i ffmpeg seeks in the input: frame 50 at 25 frames a second starts at 2 s.
    // Scaling to the reader's size makes each raw picture in the pipe exactly width x height x 4
    // bytes, which is the sole mark of where one ends.
    const juce::StringArray args { ffmpeg.getFullPathName(), "-nostdin", "-hide_banner", "-v", "error",
                                   "-ss", juce::String (first / rate, 6), "-i", file.getFullPathName(),
                                   "-an", "-sn", "-dn",
                                   "-vf", "scale=" + juce::String (width) + ":" + juce::String (height) + ":flags=bilinear,format=bgra",
                                   "-f", "rawvideo", "-pix_fmt", "bgra", "pipe:1" };

    FFmpeg::Process process;
    if (! process.start (args))
        return;

    const int frameBytes = width * height * 4;
    juce::HeapBlock<juce::uint8> buffer ((size_t) frameBytes);

    for (int index = first; index < frameCount && ! threadShouldExit(); ++index)
    {
        if (wantsRestartAt (index))
            break;

        // A short read means that the film or the child has ended; the partial picture is dropped.
        if (process.read (buffer.get(), frameBytes) < frameBytes)
            break;

        juce::Image picture (juce::Image::ARGB, width, height, false);
        {
            const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < height; ++y)
                std::memcpy (pixels.getLinePointer (y), buffer.get() + (size_t) y * (size_t) width * 4, (size_t) width * 4);
        }

        {
            std::lock_guard<std::mutex> l (lock);
            cache[index] = picture;
            lastFrameTime = juce::Time::getMillisecondCounter();

            // Keep the pictures nearest the target.
            while ((int) cache.size() > cacheFrames)
            {
                // The map is sorted by index, so the picture farthest from the target is at one of
                // its ends. With target 100 and ends 60 and 130, the distances are 40 and 30 and
                // 60 goes; a tie removes the first.
                auto farFirst = cache.begin();
                auto farLast = std::prev (cache.end());
                cache.erase (std::abs (farFirst->first - target) >= std::abs (farLast->first - target) ? farFirst : farLast);
            }
        }

        // No further ahead of the target than the read-ahead.
        for (;;)
        {
            {
                std::lock_guard<std::mutex> l (lock);
                // With target 100, picture 150 is the last one read before waiting here. A wanted
                // restart or a target that is not cached also ends the wait, so that
                // wantsRestartAt() can decide at the top of the loop.
                if (index + 1 <= target + readAheadFrames || restartWanted || cache.count (target) == 0)
                    break;
            }
            if (threadShouldExit())
                break;
            wake.wait (50);
        }
    }

    process.kill();
}
