// The video's sound: extracted once into the cache (ffmpeg's runs counted
// through a wrapper on the PATH), reused when the film is opened again,
// extracted again when it changes, a WAV when FLAC cannot hold it, and played
// by the Session in sync: a click at one second of video is heard at one
// second plus the video's offset on the rendered timeline.

#include "video/sound/VideoSound.h"

#include "tests/session/ops/ItemsTestSession.h"
#include "tests/platform/ffmpeg/FFmpegTesting.h"
#include "session/ops/SessionVideoLane.h"

#include <cstdlib>

namespace
{
using namespace videotest;

/** Puts an "ffmpeg" that counts its runs (and then runs the real one) first
    on the PATH, with $XDG_CACHE_HOME in a folder of the test's own. */
struct CountedFFmpeg
{
    explicit CountedFFmpeg (const juce::File& folder)
        : tools (folder.getChildFile ("tools")), log (folder.getChildFile ("runs.log")),
          oldPath (juce::SystemStats::getEnvironmentVariable ("PATH", {})),
          oldCache (juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {}))
    {
        const auto ffmpeg = FFmpeg::findTool ("ffmpeg"), ffprobe = FFmpeg::findTool ("ffprobe");
        tools.createDirectory();
        auto script = tools.getChildFile ("ffmpeg");
        script.replaceWithText ("#!/bin/sh\necho run >> '" + log.getFullPathName() + "'\nexec '" + ffmpeg.getFullPathName() + "' \"$@\"\n", false, false, "\n");
        script.setExecutePermission (true);
        ffprobe.createSymbolicLink (tools.getChildFile ("ffprobe"), true);
        setenv ("PATH", (tools.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
        setenv ("XDG_CACHE_HOME", folder.getChildFile ("cache").getFullPathName().toRawUTF8(), 1);
        FFmpeg::forgetFoundTools();
    }

    ~CountedFFmpeg()
    {
        setenv ("PATH", oldPath.toRawUTF8(), 1);
        if (oldCache.isEmpty())
            unsetenv ("XDG_CACHE_HOME");
        else
            setenv ("XDG_CACHE_HOME", oldCache.toRawUTF8(), 1);
        FFmpeg::forgetFoundTools();
    }

    int runs() const { return log.existsAsFile() ? juce::StringArray::fromLines (log.loadFileAsString().trim()).size() : 0; }

    juce::File tools, log;
    juce::String oldPath, oldCache;
};

class VideoSoundTest : public ItemsTest
{
protected:
    std::unique_ptr<Session> s;
    std::unique_ptr<CountedFFmpeg> counted;

    void SetUp() override
    {
        ItemsTest::SetUp();
        s = newItemsSession();
    }

    void TearDown() override
    {
        s.reset();
        counted.reset();
        for (int waited = 0; ! childProcesses().empty() && waited < 10000; waited += 10)
            juce::Thread::sleep (10);
        EXPECT_TRUE (childProcesses().empty());
        ItemsTest::TearDown();
    }

    /** A 3-second film whose sound is silent but for a 1 ms click at 1 s. */
    juce::File clickFilm (const juce::String& name, const juce::String& audioCodec = "pcm_s16le", const juce::String& layout = "stereo")
    {
        auto file = scratch.getFile().getChildFile (name);
        const auto error = FFmpeg::run ({ "-f", "lavfi", "-i", "color=c=gray:s=160x90:r=25:d=3",
                                          "-f", "lavfi", "-i", "aevalsrc=exprs='0.8*between(t,1,1.001)':s=48000:d=3:c=" + layout,
                                          "-c:v", "libx264", "-preset", "ultrafast", "-c:a", audioCodec, file.getFullPathName() }, {}, 60.0);
        EXPECT_TRUE (error.isEmpty()) << error;
        return file;
    }

    void link (const juce::File& film, double offset = 0.0)
    {
        auto& video = s->editModel().video;
        video.file = film.getFullPathName();
        video.offset = offset;
        video.fps = 25.0;
    }

    /** Pumps the message loop until the Session has a sound file other than `old`. */
    bool waitForSound (const juce::File& old = {})
    {
        for (int waited = 0; waited < 60000; waited += 10)
        {
            const juce::File now (s->getModel().video.soundFile);
            if (s->getModel().video.soundFile.isNotEmpty() && now != old && now.existsAsFile())
                return true;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
        return false;
    }

    static int onset (const juce::AudioBuffer<float>& b)
    {
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (std::abs (b.getSample (0, i)) > 0.1f)
                return i;
        return -1;
    }
};

//==============================================================================
TEST_F (VideoSoundTest, CacheNamesHoldALegalNameAndTheFilmsVersion)
{
    EXPECT_EQ (VideoSound::textHash (""), 0u);
    EXPECT_EQ (VideoSound::textHash ("ab"), 97u * 101u + 98u);

    auto film = scratch.getFile().getChildFile ("Reel 1: take \"3\".mov");
    film.replaceWithText ("not really a film");
    const auto name = VideoSound::cacheName (film);
    const auto key = film.getFullPathName() + "|" + juce::String (film.getSize()) + "|" + juce::String (film.getLastModificationTime().toMilliseconds());
    EXPECT_EQ (name, juce::File::createLegalFileName ("Reel 1: take \"3\"") + "-" + juce::String::toHexString (VideoSound::textHash (key)).toLowerCase());
    EXPECT_FALSE (name.containsAnyOf (":\"/"));

    auto longName = scratch.getFile().getChildFile (juce::String::repeatedString ("x", 80) + ".mp4");
    longName.replaceWithText ("x");
    EXPECT_TRUE (VideoSound::cacheName (longName).startsWith (juce::String::repeatedString ("x", 60) + "-"));
    EXPECT_FALSE (VideoSound::cacheName (longName).startsWith (juce::String::repeatedString ("x", 61)));

    // A film named as a home folder still has its copy in the cache folder.
    auto home = scratch.getFile().getChildFile ("~root.mov");
    home.replaceWithText ("x");
    EXPECT_TRUE (VideoSound::cacheName (home).startsWith ("root-"));
    EXPECT_EQ (VideoSound::cacheFolder().getChildFile (VideoSound::cacheName (home) + ".wav").getParentDirectory(), VideoSound::cacheFolder());

    // A rewritten film (another size, another time) gets another name.
    film.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (5));
    EXPECT_NE (VideoSound::cacheName (film), name);
}

TEST_F (VideoSoundTest, ExtractedOnceReusedOnTheNextOpeningAndAgainWhenTheFilmChanges)
{
    const auto film = clickFilm ("film.mov");
    counted = std::make_unique<CountedFFmpeg> (scratch.getFile());
    link (film);

    {
        VideoSound sound (*s);
        int ready = 0;
        sound.onSoundReady = [&] { ++ready; };
        sound.prepare (film, true);
        EXPECT_TRUE (sound.isGetting());
        ASSERT_TRUE (waitForSound());
        EXPECT_EQ (ready, 1);
        EXPECT_FALSE (sound.isGetting());
    }
    EXPECT_EQ (counted->runs(), 1);
    const juce::File first (s->getModel().video.soundFile);
    EXPECT_EQ (first.getParentDirectory(), scratch.getFile().getChildFile ("cache/Tolva/TolvaDAW/Video sound"));
    EXPECT_EQ (first.getFileName(), VideoSound::cacheName (film) + ".flac");
    EXPECT_EQ (VideoSound::findCached (film), first);
    EXPECT_TRUE (s->hasVideoSound());
    EXPECT_EQ (first.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.part*").size(), 0);

    // The next opening, in a new project: handed over at once, no ffmpeg.
    s = newItemsSession();
    link (film);
    {
        VideoSound sound (*s);
        sound.prepare (film, true);
        EXPECT_FALSE (sound.isGetting());
        EXPECT_EQ (juce::File (s->getModel().video.soundFile), first);
        EXPECT_TRUE (s->hasVideoSound());
    }
    EXPECT_EQ (counted->runs(), 1);

    // The film is rewritten: its sound is extracted again, into a new file.
    film.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (30));
    {
        VideoSound sound (*s);
        sound.prepare (film, true);
        ASSERT_TRUE (waitForSound (first));
        EXPECT_EQ (juce::File (s->getModel().video.soundFile).getFileName(), VideoSound::cacheName (film) + ".flac");
    }
    EXPECT_EQ (counted->runs(), 2);
    EXPECT_TRUE (first.existsAsFile()) << "old cache files are left alone";
}

TEST_F (VideoSoundTest, ItsFirstSampleIsAtTheVideosStartPlusTheOffset)
{
    const auto film = clickFilm ("click.mov");
    counted = std::make_unique<CountedFFmpeg> (scratch.getFile());

    for (double offset : { 0.0, 0.5, 1.25 })
    {
        link (film, offset);
        VideoSound sound (*s);
        sound.prepare (film, true);
        ASSERT_TRUE (waitForSound());
        s->getVideoLane().refreshVideoSound();
        const auto rendered = render (*s, 4.0);
        const double heard = onset (rendered) / rate;
        EXPECT_NEAR (heard, 1.0 + offset, 0.001) << "offset " << offset;
    }
    EXPECT_EQ (counted->runs(), 1);
}

TEST_F (VideoSoundTest, SoundFLACCannotHoldBecomesAWav)
{
    // Sixteen channels: more than FLAC takes.
    auto film = scratch.getFile().getChildFile ("many.mkv");
    const auto error = FFmpeg::run ({ "-f", "lavfi", "-i", "color=c=gray:s=160x90:r=25:d=1",
                                      "-f", "lavfi", "-i", "anullsrc=cl=hexadecagonal:r=48000", "-t", "1",
                                      "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "pcm_s16le", film.getFullPathName() }, {}, 60.0);
    ASSERT_TRUE (error.isEmpty()) << error;
    counted = std::make_unique<CountedFFmpeg> (scratch.getFile());
    link (film);

    VideoSound sound (*s);
    sound.prepare (film, true);
    ASSERT_TRUE (waitForSound());
    const juce::File made (s->getModel().video.soundFile);
    EXPECT_EQ (made.getFileName(), VideoSound::cacheName (film) + ".wav");
    EXPECT_EQ (counted->runs(), 2);
    EXPECT_EQ (made.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.part*").size(), 0);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (made.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 16u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
}

TEST_F (VideoSoundTest, NothingHappensWithoutSoundAndAStoppedExtractionLeavesNothing)
{
    const auto film = clickFilm ("quiet.mov");
    counted = std::make_unique<CountedFFmpeg> (scratch.getFile());
    link (film);
    {
        VideoSound sound (*s);
        sound.prepare (film, false);
        sound.prepare (scratch.getFile().getChildFile ("missing.mov"), true);
        EXPECT_FALSE (sound.isGetting());
    }
    EXPECT_EQ (counted->runs(), 0);

    // Stopped at once: no sound handed over, no part file, ffmpeg gone (TearDown).
    {
        VideoSound sound (*s);
        sound.prepare (film, true);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (s->getModel().video.soundFile.isEmpty());
    EXPECT_EQ (VideoSound::cacheFolder().findChildFiles (juce::File::findFiles, false, "*.part*").size(), 0);

    // A sound that arrives after another film was linked is dropped.
    {
        VideoSound sound (*s);
        sound.prepare (film, true);
        link (clickFilm ("other.mov"));
        for (int waited = 0; sound.isGetting() && waited < 60000; waited += 10)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_TRUE (s->getModel().video.soundFile.isEmpty());
        EXPECT_TRUE (VideoSound::findCached (film).existsAsFile());
    }
}
} // namespace
