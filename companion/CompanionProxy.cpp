/*
 * Makes a reduced, silent copy of the film on a low-priority thread and keeps it in a folder under
 * a name derived from the source. The thread first looks for a finished copy, and otherwise tries
 * the available encoders in turn until one yields a file. updateProxy() creates, replaces or drops
 * the Proxy to follow the session's video link, then copies the finished file and its type into
 * the server's state under stateMutex. Destroying a Proxy waits for its thread, so a replacement
 * starts after the old run has ended.
 */
#include "companion/CompanionServerParts.h"

#include "session/Session.h"

// A rate of 1 or less becomes 25 both in `fps` and in the key. updateProxy() uses the same rule,
// so its comparison of rates does not rebuild the proxy at each call.
CompanionServer::Proxy::Proxy (const CompanionVideo& v, const juce::File& src, double rate, const juce::File& f)
    : juce::Thread ("Companion proxy"),
      source (src),
      fps (rate > 1.0 ? rate : 25.0),
      key (makeKey (src, rate > 1.0 ? rate : 25.0)),
      folder (f != juce::File() ? f : defaultFolder()),
      video (v)
{
    startThread (juce::Thread::Priority::low);
}

CompanionServer::Proxy::~Proxy()
{
    // Waited for, never killed: FFmpeg's run asks threadShouldExit() as it
    // goes and ends its child, and a probe has its own time limit.
    signalThreadShouldExit();
    stopThread (-1);
}

juce::File CompanionServer::Proxy::defaultFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Tolva/TolvaDAW/Companion");
}

juce::String CompanionServer::Proxy::makeKey (const juce::File& src, double rate)
{
    // Size and modification time are part of the text, so an edited film gets a new name and is
    // converted again. Changing the fixed ending renames the copies of every source, and those
    // made before are no longer found.
    const auto text = src.getFullPathName() + "|" + juce::String (src.getSize()) + "|"
                      + juce::String (src.getLastModificationTime().toMilliseconds()) + "|"
                      + juce::String (rate, 4) + "|p2";
    return juce::String::toHexString ((juce::int64) textHash (text)).paddedLeft ('0', 16);
}

int CompanionServer::Proxy::gopFor (double rate)
{
    // Halves go to the even neighbour (12.5 gives 12), as FFmpeg's own
    // rounding of a keyframe interval would.
    const double half = rate * 0.5;
    // A rate of 29.97 gives 14.985 and so 15 frames, about half a second between keyframes. A rate
    // of 1 gives 0.5, which rounds to 0 and is raised to 1.
    const double r = std::nearbyint (half);     // default rounding mode: to nearest, ties to even
    return std::max (1, (int) r);
}

juce::StringArray CompanionServer::proxyEncoderArgs (const juce::String& e)
{
    if (e == "libx264")
        return { "-c:v", "libx264", "-preset", "veryfast", "-crf", "23" };
    if (e == "h264_nvenc")
        return { "-c:v", "h264_nvenc", "-preset", "p4", "-b:v", "2500k" };
    if (e == "libvpx-vp9")
        return { "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1", "-b:v", "2000k" };
    if (e == "libvpx")
        return { "-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "2500k" };
    // An encoder without a case of its own gets just a bit rate, because options such as -preset
    // and their values differ between encoders.
    return { "-c:v", e, "-b:v", "2500k" };
}

juce::File CompanionServer::Proxy::getFile() const
{
    const juce::ScopedLock sl (lock);
    return file;
}

juce::String CompanionServer::Proxy::getMimeType() const
{
    const juce::ScopedLock sl (lock);
    return mimeType;
}

void CompanionServer::Proxy::publish (const juce::File& f, const juce::String& type)
{
    {
        const juce::ScopedLock sl (lock);
        file = f;
        mimeType = type;
    }
    // Set last: updateProxy() reads file and type once it sees Ready, so both must be in place by
    // then.
    state = Ready;
}

void CompanionServer::Proxy::run()
{
    // A proxy made before for the same key text is taken as it is.
    for (auto* extension : { ".mp4", ".webm" })
    {
        auto existing = folder.getChildFile (key + extension);
        if (existing.existsAsFile() && existing.getSize() > 0)
        {
            const auto info = video.probe ? video.probe (existing) : CompanionVideo::MediaInfo();
            aspect = info.ok && info.height > 0 ? (double) info.width / info.height : 0.0;
            duration = info.ok ? info.duration : 0.0;
            // The clean-up at the end of run() sorts by this time, so touching the file makes it
            // count as recently used.
            existing.setLastModificationTime (juce::Time::getCurrentTime());
            publish (existing, juce::String (extension) == ".mp4" ? "video/mp4" : "video/webm");
            return;
        }
    }

    folder.createDirectory();

    const auto info = video.probe ? video.probe (source) : CompanionVideo::MediaInfo();
    if (! info.ok)
    {
        state = Failed;
        return;
    }

    aspect = info.height < 1 ? 0.0 : (double) info.width / info.height;
    duration = info.duration;
    const int gop = gopFor (fps);

    juce::StringArray encoders;
    // In order of preference, H.264 before VP9 and VP8. An encoder that ffmpeg lists may still
    // fail to run, for example without its hardware, so all those found are kept and tried in
    // turn.
    for (auto* e : { "libx264", "libopenh264", "h264_mf", "h264_nvenc", "h264_qsv", "h264_amf", "h264_videotoolbox", "libvpx-vp9", "libvpx" })
        if (video.hasEncoder && video.hasEncoder (e))
            encoders.add (e);

    if (encoders.isEmpty() || ! video.runWithProgress)
    {
        state = Failed;
        return;
    }

    for (auto& e : encoders)
    {
        if (threadShouldExit())
            return;

        const bool webm = e.startsWith ("libvpx");
        const auto finalFile = folder.getChildFile (key + (webm ? ".webm" : ".mp4"));
        // The name ends in neither .mp4 nor .webm, so an interrupted run is not taken for a
        // finished copy at the next start. It also tells ffmpeg nothing about the container, hence
        // the explicit -f below.
        const auto part = folder.getChildFile (key + ".part");
        part.deleteFile();

        // The picture fits in 960 x 540 without being enlarged: 1440 x 1080 becomes 720 x 540, and
        // 640 x 480 stays. The inner quotes keep the commas of min() from ending the filter.
        const auto filter = "fps=" + juce::String (fps, 6)
                            + ",scale=w='min(960,iw)':h='min(540,ih)':force_original_aspect_ratio=decrease:force_divisible_by=2,format=yuv420p";

        juce::StringArray args { "-i", source.getFullPathName(), "-an", "-sn", "-dn", "-vf", filter };
        args.addArray (proxyEncoderArgs (e));
        args.addArray ({ "-g", juce::String (gop), "-keyint_min", juce::String (gop), "-threads", "2" });
        if (webm)
            args.addArray ({ "-f", "webm" });
        else
            args.addArray ({ "-movflags", "+faststart", "-f", "mp4" });
        args.add (part.getFullPathName());

        progress = 0.0;
        // At least 0.1 s, so an unknown duration of 0 does not lead to a division by zero. With a
        // length of 10 s, 4 s done gives 0.4.
        const double length = std::max (duration.load(), 0.1);
        const auto error = video.runWithProgress (args,
                                                  [this, length] (double seconds) { progress = juce::jlimit (0.0, 1.0, seconds / length); },
                                                  [this] { return threadShouldExit(); },
                                                  14400.0);

        // Checked before the result, so a stopped run is neither published nor followed by the
        // next encoder.
        if (threadShouldExit())
        {
            part.deleteFile();
            return;
        }

        // The move comes last, so a file gets its final name only after a run without error that
        // left some content. If any of these fails, the part is deleted and the next encoder has
        // its turn.
        if (error.isEmpty() && part.existsAsFile() && part.getSize() > 0 && part.moveFileTo (finalFile))
        {
            publish (finalFile, webm ? "video/webm" : "video/mp4");

            // Keep the four most recently used proxies of every project.
            auto kept = folder.findChildFiles (juce::File::findFiles, false, "*.mp4;*.webm");
            // Newest first, so indices 0 to 3 stay; of six files the two oldest go.
            std::sort (kept.begin(), kept.end(), [] (const juce::File& a, const juce::File& b)
                       { return a.getLastModificationTime() > b.getLastModificationTime(); });
            for (int i = 4; i < kept.size(); ++i)
                kept.getReference (i).deleteFile();
            return;
        }

        part.deleteFile();
    }

    state = Failed;
}

//==============================================================================
void CompanionServer::updateProxy (Session& session)
{
    const auto& link = session.getModel().video;
    const juce::File v = link.file.isNotEmpty() && juce::File::isAbsolutePath (link.file) ? juce::File (link.file) : juce::File();
    const double rate = link.fps > 1.0 ? link.fps : 25.0;
    const bool exists = v != juce::File() && v.existsAsFile();

    // A proxy is begun only while an event stream is open. When the last one closes, an existing
    // proxy for the same film is kept, and its run goes on.
    if (eventStreams.load() > 0 && video.available() && exists)
    {
        if (proxy == nullptr || proxy->source != v || std::abs (proxy->fps - rate) > 0.000001)
        {
            // Reset before the new one is made: the destructor waits for the old thread, whereas a
            // plain assignment would start the new thread first and have both running.
            proxy.reset();
            proxy = std::make_unique<Proxy> (video, v, rate);
        }
    }
    else if (proxy != nullptr && proxy->source != v)
    {
        proxy.reset();
    }

    // Both stay empty unless the proxy is Ready, which also clears the file of a film that has
    // been replaced.
    juce::File file;
    juce::String type;
    if (proxy != nullptr && proxy->state.load() == Proxy::Ready)
    {
        file = proxy->getFile();
        type = proxy->getMimeType();
    }

    std::lock_guard<std::mutex> l (stateMutex);
    proxyFile = file;
    proxyMimeType = type;
}
