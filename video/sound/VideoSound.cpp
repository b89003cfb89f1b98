/*
 * Gets a film's sound from the cache folder or has ffmpeg extract it, then hands the file to the
 * session's video lane. prepare looks in the cache first and starts a Getter thread only on a
 * miss. That thread runs extract, which touches no member, and posts the result to the message
 * thread, where soundArrived checks that the film is still the project's. The cache name ties both
 * routes together, so the file a Getter writes is the one findCached looks for next time.
 */
#include "video/sound/VideoSound.h"

#include "platform/DesktopIntegration.h"
#include "session/Session.h"
#include "session/ops/SessionVideoLane.h"
#include "platform/ffmpeg/FFmpegProcess.h"

//==============================================================================
/** One extraction on its own thread; posts the file it made to the message thread. */
class VideoSound::Getter : public juce::Thread
{
public:
    Getter (VideoSound& owner, const juce::File& v, const juce::File& d)
        : juce::Thread ("Tolva video sound"), sound (&owner), video (v), destination (d) {}

    // stopThread sets the flag that run passes to extract as shouldStop, so the wait is normally
    // short.
    ~Getter() override { stopThread (8000); }

    void run() override
    {
        const auto made = extract (video, destination, [this] { return threadShouldExit(); });
        if (made == juce::File() || threadShouldExit())
            return;
        // Set before posting, so isGetting already answers false when onSoundReady runs.
        finished = true;
        // The lambda holds copies and a weak reference, never this Getter, which may be gone by
        // the time the message is handled.
        juce::MessageManager::callAsync ([target = sound, v = video, made]
        {
            if (auto* owner = target.get())
                owner->soundArrived (v, made);
        });
    }

    std::atomic<bool> finished { false };

private:
    juce::WeakReference<VideoSound> sound;
    const juce::File video, destination;
};

//==============================================================================
VideoSound::VideoSound (Session& s) : session (s) {}

VideoSound::~VideoSound()
{
    // The thread ends first; clearing the weak references then turns a message it has already
    // posted into a no-op.
    getter.reset();
    masterReference.clear();
}

juce::uint64 VideoSound::textHash (const juce::String& text)
{
    // "ab" gives 97, then 97 x 101 + 98 = 9895.
    juce::uint64 hash = 0;
    for (auto c : text)
        hash = hash * 101u + (juce::uint64) c;
    return hash;
}

juce::File VideoSound::cacheFolder()
{
    return platform::DesktopIntegration::cacheHome().getChildFile ("Tolva").getChildFile ("TolvaDAW").getChildFile ("Video sound");
}

juce::String VideoSound::cacheName (const juce::File& video)
{
    // Films of the same name in different folders differ in this key, so they don't share a cache
    // file.
    const auto key = video.getFullPathName() + "|" + juce::String (video.getSize()) + "|"
                   + juce::String (video.getLastModificationTime().toMilliseconds());
    // Without the "~"s at the start of the film's name, which JUCE takes for a
    // home folder (the copy would land outside the cache folder).
    const auto name = juce::File::createLegalFileName (video.getFileNameWithoutExtension()).trimCharactersAtStart ("~").substring (0, 60);
    return name + "-" + juce::String::toHexString (textHash (key)).toLowerCase();
}

juce::File VideoSound::findCached (const juce::File& video)
{
    for (auto* extension : { ".flac", ".wav" })
    {
        const auto f = cacheFolder().getChildFile (cacheName (video) + extension);
        if (f.existsAsFile())
            return f;
    }
    return {};
}

juce::File VideoSound::extract (const juce::File& video, const juce::File& flac, std::function<bool()> shouldStop)
{
    // An empty shouldStop means the extraction can't be stopped; calling an empty std::function
    // would throw.
    auto stopped = [&] { return shouldStop && shouldStop(); };
    auto destination = flac;
    // "<name>.part.flac": the extension still tells ffmpeg nothing (the format
    // is given), but a half-written file is never taken for a finished one.
    auto part = destination.getSiblingFile (destination.getFileNameWithoutExtension() + ".part" + destination.getFileExtension());
    // Clears what an interrupted run may have left under this name.
    part.deleteFile();

    auto error = FFmpeg::run ({ "-i", video.getFullPathName(), "-map", "0:a:0", "-vn", "-sn", "-dn",
                                "-c:a", "flac", "-f", "flac", part.getFullPathName() }, shouldStop, 3600.0);
    // A stop can also end the first run with an error, and must not set off the WAV attempt.
    if (error.isNotEmpty() && ! stopped())
    {
        part.deleteFile();
        destination = destination.withFileExtension (".wav");
        part = part.withFileExtension (".wav");
        error = FFmpeg::run ({ "-i", video.getFullPathName(), "-map", "0:a:0", "-vn", "-sn", "-dn",
                               "-c:a", "pcm_s24le", "-f", "wav", part.getFullPathName() }, shouldStop, 3600.0);
    }

    // A run without an error that left no file counts as a failure too.
    if (stopped() || error.isNotEmpty() || ! part.existsAsFile())
    {
        part.deleteFile();
        return {};
    }
    // An earlier file of this name is kept until its replacement is complete.
    destination.deleteFile();
    if (! part.moveFileTo (destination))
    {
        part.deleteFile();
        return {};
    }
    return destination;
}

//==============================================================================
void VideoSound::prepare (const juce::File& video, bool hasAudio)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! hasAudio || ! video.existsAsFile() || ! FFmpeg::isAvailable())
        return;

    cacheFolder().createDirectory();
    if (const auto cached = findCached (video); cached != juce::File())
    {
        const auto& model = session.getModel();
        // The file is also set again when its channel index is out of range: with 3 audio
        // channels, 0 to 2 are valid, -1 and 3 are not.
        if (cached.getFullPathName() != model.video.soundFile
            || ! juce::isPositiveAndBelow (model.video.soundChannel, (int) model.audioChannels.size()))
            session.getVideoLane().setVideoSoundFile (cached);
        else
            session.getVideoLane().refreshVideoSound();
        return;
    }

    // Asking again for the same film while its sound is still being made also stops that run and
    // starts over.
    getter.reset();
    getter = std::make_unique<Getter> (*this, video, cacheFolder().getChildFile (cacheName (video) + ".flac"));
    getter->startThread (juce::Thread::Priority::low);
}

bool VideoSound::isGetting() const
{
    return getter != nullptr && ! getter->finished;
}

void VideoSound::soundArrived (const juce::File& video, const juce::File& sound)
{
    // A film opened since, or a sound file that went, is not the project's sound.
    if (juce::File (session.getModel().video.file) != video || ! sound.existsAsFile())
        return;
    session.getVideoLane().setVideoSoundFile (sound);
    if (onSoundReady)
        onSoundReady();
}
