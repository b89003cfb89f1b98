#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

class Session;

/** The video's own sound, made audible with the project: its first audio
    stream is extracted once, in the background, to a FLAC file (a 24-bit WAV
    when FLAC fails) in the user's cache folder, and handed to the Session as
    the video's sound file, which plays it on the video's own audio channel
    under the picture, following the video's offset and pull.

    The cache file's name holds a hash of the video's path, size and
    modification time, so a film opened again finds its sound at once without
    running ffmpeg, and a changed, moved or rewritten film is extracted again.
    Old cache files are left where they are.

    Owned by the video panel; message thread, except where a member says. */
class VideoSound
{
public:
    explicit VideoSound (Session&);
    /** Stops an extraction that is running (ffmpeg is killed), waiting up to 8 s. */
    ~VideoSound();

    /** For a film that has sound (and ffmpeg is there): hands its cached
        sound to the Session, or starts extracting it when there is none yet.
        Another film's extraction still running is stopped first. */
    void prepare (const juce::File& video, bool hasAudio);

    /** An extraction has been started and not finished (it may have failed). */
    bool isGetting() const;

    /** Called on the message thread after a new sound was handed to the Session. */
    std::function<void()> onSoundReady;

    // --- the cache, for the panel and the tests (any thread) -----------------------
    /** "Video sound" in "Tolva/TolvaDAW" under $XDG_CACHE_HOME (or ~/.cache). */
    static juce::File cacheFolder();
    /** The file's name without extension, legal and cut to 60 characters, "-",
        and the key's hash in lower-case hexadecimal. */
    static juce::String cacheName (const juce::File& video);
    /** The cached sound of the film (FLAC first, then WAV); none when not made yet. */
    static juce::File findCached (const juce::File& video);
    /** hash x 101 + each code point, from 0, in 64-bit wrapping arithmetic. */
    static juce::uint64 textHash (const juce::String&);

    /** Extracts the first audio stream into `flac` through a part file beside
        it; after a FLAC failure into the same name with ".wav". The file made,
        or none (nothing left behind) when both failed or `shouldStop` said so.
        Blocks the calling thread (any thread). */
    static juce::File extract (const juce::File& video, const juce::File& flac, std::function<bool()> shouldStop);

private:
    class Getter;
    Session& session;
    std::unique_ptr<Getter> getter;

    void soundArrived (const juce::File& video, const juce::File& sound);

    JUCE_DECLARE_WEAK_REFERENCEABLE (VideoSound)
    JUCE_DECLARE_NON_COPYABLE (VideoSound)
};
