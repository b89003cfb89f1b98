/*
 * Turns submitted pictures into JPEG on one thread and serves the newest over HTTP, either one per
 * request or as an endless multipart stream. The encoder publishes a block and its number together
 * under the owner's stateMutex and then wakes the waiting connections. Blocks are shared and
 * constant, so a connection can send one without the lock while a newer one takes its place. A
 * connection tells new from old by comparing the number with the last one it had.
 */
#include "companion/CompanionServerParts.h"

#include <turbojpeg.h>

// JPEG through libjpeg-turbo: a 640 x 360 picture takes about 0.45 ms, under
// half of what JUCE's own writer takes (bench/companion measures both), which
// keeps one encoder thread far ahead of a film's frame rate.

CompanionServer::Encoder::Encoder (CompanionServer& o)
    : juce::Thread ("Companion JPEG"), owner (o)
{
}

CompanionServer::Encoder::~Encoder()
{
    // Waited for, never killed: its waits last at most 500 ms and one
    // picture's encoding takes about a millisecond.
    signalThreadShouldExit();
    wakeEvent.signal();
    stopThread (-1);
}

void CompanionServer::Encoder::submit (const juce::Image& picture)
{
    // Holds the replaced picture until the lock has been left, so that freeing its pixels does not
    // keep the encoder thread waiting.
    juce::Image old;
    {
        const juce::ScopedLock sl (lock);
        old = std::exchange (pendingImage, picture);
    }
    wakeEvent.signal();
}

juce::MemoryBlock CompanionServer::Encoder::encodeJpeg (const juce::Image& picture, float quality)
{
    if (! picture.isValid())
        return {};

    // JUCE's pixels lie in memory as B, G, R (and A): hand them over as they are.
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
    int format = -1;

    switch (picture.getFormat())
    {
        case juce::Image::ARGB:         format = TJPF_BGRA; break;
        // JUCE's RGB images may use three or four bytes a pixel, so the stride decides which
        // layout is named.
        case juce::Image::RGB:          format = pixels.pixelStride == 4 ? TJPF_BGRX : TJPF_BGR; break;
        case juce::Image::SingleChannel:format = TJPF_GRAY; break;
        case juce::Image::UnknownFormat:
        default:                        return {};
    }

    auto handle = tjInitCompress();
    if (handle == nullptr)
        return {};

    // Starting from null lets TurboJPEG allocate the output itself, which is why tjFree has to
    // release it, after a failure too.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int q = juce::jlimit (1, 100, juce::roundToInt (quality * 100.0f));
    const int failed = tjCompress2 (handle, pixels.data, picture.getWidth(), pixels.lineStride, picture.getHeight(), format,
                                    &jpeg, &size, format == TJPF_GRAY ? TJSAMP_GRAY : TJSAMP_420, q, TJFLAG_FASTDCT);

    juce::MemoryBlock result;
    if (failed == 0 && jpeg != nullptr && size > 0)
        result.append (jpeg, (size_t) size);

    tjFree (jpeg);
    tjDestroy (handle);
    return result;
}

void CompanionServer::Encoder::run()
{
    while (! threadShouldExit())
    {
        wakeEvent.wait (500);

        juce::Image picture;
        {
            const juce::ScopedLock sl (lock);
            // Taking the picture out leaves an empty one, so a wait that merely timed out encodes
            // nothing. Pictures submitted during an encoding replace one another, and just the
            // last is encoded next.
            picture = std::exchange (pendingImage, juce::Image());
        }

        if (! picture.isValid() || threadShouldExit())
            continue;

        auto jpeg = encodeJpeg (picture, 0.72f);
        if (jpeg.isEmpty())
            continue;

        {
            // Locked after the encoding, so connections are not held up by it. Block and number
            // change under one lock, so a reader cannot pair a picture with another's number.
            std::lock_guard<std::mutex> l (owner.stateMutex);
            owner.latestFrame = std::make_shared<const juce::MemoryBlock> (std::move (jpeg));
            ++owner.frameNumber;
        }
        owner.stateChanged.notify_all();
    }
}

//==============================================================================
bool CompanionServer::Connection::serveFrame (const juce::StringPairArray& query)
{
    // The millisecond counter can be 0 when it wraps; 1 is stored then, so that 0 is not written
    // here.
    owner.lastFrameRequest = std::max<juce::uint32> (1, juce::Time::getMillisecondCounter());

    const auto afterText = query["after"].trim();
    // The text counts only if it consists of digits and minus signs: "12" gives 12, while "12a" or
    // no text gives 0.
    const juce::int64 after = afterText.isNotEmpty() && afterText.retainCharacters ("-0123456789") == afterText
                                  ? afterText.getLargeIntValue() : 0;

    std::shared_ptr<const juce::MemoryBlock> block;
    juce::int64 number = 0;
    {
        std::unique_lock<std::mutex> l (owner.stateMutex);
        // Waits up to a second for a number that differs from the client's, not for a greater one,
        // so a client holding a higher number from elsewhere gets a picture too. If none comes,
        // the answer is 204 and the client can ask again.
        const auto wake = waitForState (l, std::chrono::steady_clock::now() + std::chrono::seconds (1),
                                        [&] { return owner.latestFrame != nullptr && owner.frameNumber != after; });

        if (wake == Wake::stopping || wake == Wake::gone)
            return false;

        if (owner.latestFrame != nullptr && owner.frameNumber != after)
        {
            block = owner.latestFrame;
            number = owner.frameNumber;
        }
    }

    // Stamped again because the wait may have taken a second, which would make the request look
    // older than it is.
    owner.lastFrameRequest = std::max<juce::uint32> (1, juce::Time::getMillisecondCounter());

    if (block == nullptr)
        return writeText ("HTTP/1.1 204 No Content\r\nCache-Control: no-cache, no-store\r\nConnection: keep-alive\r\n\r\n");

    juce::String h;
    h << "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " << (int) block->getSize()
      << "\r\nX-Frame: " << juce::String (number) << "\r\nCache-Control: no-cache, no-store\r\nConnection: keep-alive\r\n\r\n";

    return writeText (h) && writeAll (block->getData(), block->getSize());
}

void CompanionServer::Connection::serveFrameStream()
{
    writeText ("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=tolvaframe\r\n"
               "Cache-Control: no-cache, no-store\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n--tolvaframe\r\n");

    // Each way out of the loop is a break or the loop's own condition, so the count is lowered
    // once at the end.
    ++owner.frameStreams;
    juce::int64 lastSent = 0;
    int repeats = 0;

    while (! threadShouldExit())
    {
        std::shared_ptr<const juce::MemoryBlock> block;
        {
            std::unique_lock<std::mutex> l (owner.stateMutex);
            // When no new picture comes, the last one is sent again: twice after 150 ms each, then
            // once a second. A new picture sets `repeats` back to 0.
            const auto wake = waitForState (l, std::chrono::steady_clock::now() + std::chrono::milliseconds (repeats < 2 ? 150 : 1000),
                                            [&] { return owner.frameNumber != lastSent; });

            if (wake == Wake::stopping || wake == Wake::gone)
                break;

            const bool byCondition = wake == Wake::condition;

            if (owner.latestFrame == nullptr)
            {
                // The frame source was let go: wait for the next picture
                // rather than for a number that has already changed.
                lastSent = owner.frameNumber;
                continue;
            }

            // Must come before lastSent is updated, since it compares with the number sent last
            // time.
            repeats = (byCondition && owner.frameNumber != lastSent) ? 0 : repeats + 1;
            lastSent = owner.frameNumber;
            block = owner.latestFrame;
        }

        if (threadShouldExit())
            break;

        // The boundary follows its picture at once instead of preceding the next, so the browser
        // knows the part is complete without waiting for another.
        if (! writeText ("Content-Type: image/jpeg\r\nContent-Length: " + juce::String ((int) block->getSize()) + "\r\n\r\n")
            || ! writeAll (block->getData(), block->getSize())
            || ! writeText ("\r\n--tolvaframe\r\n"))
            break;
    }

    --owner.frameStreams;
}
