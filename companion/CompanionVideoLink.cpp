/*
 * Sends the companion's viewers still pictures that follow the session's transport. Each call of
 * updateVideo checks the linked file, keeps one FrameHolder for it, and, once a background probe
 * has led to a frame reader, turns the play position into a frame number and submits a matching
 * picture to the encoder. The probe's answer comes back through the message thread, so the code
 * here touches frameHolder on that thread only.
 */
#include "companion/CompanionServerParts.h"

#include "session/Session.h"
#include "session/ops/SessionTransport.h"
#include "session/ops/SessionVideoLane.h"
#include "platform/DetachedThread.h"
#include "engine/model/Edit.h"

void CompanionServer::updateVideo (Session& session)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto& link = session.getModel().video;
    const juce::File v = link.file.isNotEmpty() && juce::File::isAbsolutePath (link.file) ? juce::File (link.file) : juce::File();

    if (! video.available() || v == juce::File() || ! v.existsAsFile())
    {
        frameHolder.reset();
        return;
    }

    if (frameHolder == nullptr || frameHolder->file != v)
    {
        frameHolder = std::make_unique<FrameHolder>();
        frameHolder->file = v;

        // The probe runs on a thread of its own; its result is dropped when the
        // server or this holder went meanwhile.
        std::weak_ptr<bool> server = aliveFlag, holder = frameHolder->alive;
        // Copied so that the detached thread calls its own copy and reads no member.
        auto probe = video.probe;
        platform::launchDetached ([this, server, holder, probe, v]
        {
            auto info = probe ? probe (v) : CompanionVideo::MediaInfo();
            juce::MessageManager::callAsync ([this, server, holder, info]
            {
                // `server` has to be tested first: until it is known to be alive, `this` may
                // dangle and frameHolder can't be read.
                if (server.expired() || holder.expired() || frameHolder == nullptr)
                    return;

                frameHolder->probing = false;
                frameHolder->info = info;
                if (info.ok && video.makeFrameReader)
                    frameHolder->reader = video.makeFrameReader (frameHolder->file, info, frameBoxWidth, frameBoxHeight);
            });
        });
    }

    auto* reader = frameHolder->reader.get();
    if (reader == nullptr)
        return;

    reader->checkStalled();
    auto& transport = session.getEdit().getTransport();
    const double p = transport.getPosition();
    const bool playing = transport.isPlaying();

    SessionVideoLane::VideoSourceInfo base, overlay;
    const double b = session.getVideoLane().getVideoSourceAt (p, base, overlay) && base.sourceTime >= 0.0
                         ? base.sourceTime
                         : link.fromVideoTime (p);
    // The small addend keeps rounding errors from flooring to the frame before: 28.9999999 gives
    // frame 29, not 28.
    const int n = (int) std::floor (b * reader->getFrameRate() + 0.000001);

    if (b >= 0.0 && n < reader->getFrameCount())
    {
        reader->setTarget (n, playing);
        int m = -1;
        auto picture = reader->frameAtOrBefore (n, m);

        // While playing, a picture up to a second old will do: at 25 fps, target 100 accepts frame
        // 75 and later. Paused, only the exact frame is sent.
        const bool closeEnough = playing ? (n - m) <= (int) std::ceil (reader->getFrameRate()) : m == n;
        if (picture.isValid() && m != frameHolder->lastSentFrame && encoder != nullptr && closeEnough)
        {
            // juce::Image is a shared handle; the deep copy keeps the encoder's pixels apart from
            // the reader's.
            encoder->submit (picture.createCopy());
            frameHolder->lastSentFrame = m;
        }
        return;
    }

    // Outside the video one black frame goes out; -1 marks it as sent, so later calls stay quiet.
    if (frameHolder->lastSentFrame != -1 && encoder != nullptr)
    {
        juce::Image black (juce::Image::RGB, std::max (16, reader->getWidth()), std::max (9, reader->getHeight()), true);
        encoder->submit (black);
        frameHolder->lastSentFrame = -1;
    }
}
