#include "selftest/modes/VideoTest.h"

#include "selftest/SelfTestConsole.h"
#include "video/cuts/FindCuts.h"
#include "platform/ffmpeg/FrameReader.h"
#include "platform/ffmpeg/MediaProbe.h"
#include "video/grab/FrameGrab.h"

#include <cmath>

namespace SelfTest
{
namespace
{
double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

juce::String millis (double since)
{
    return juce::String ((juce::int64) std::llround (now() - since));
}

// One film, one reader, and the verdict that every seek and playback ANDs into.
struct VideoRun
{
    FFmpeg::FrameReader& reader;
    double fps;
    juce::int64 frames;
    bool passed = true;

    // Asks for one frame with the transport stopped, as a click on the
    // timeline does, and waits for exactly that frame.
    void seek (juce::int64 target)
    {
        reader.setTarget (target, false);
        const auto start = now();
        juce::int64 got = -1;
        while (now() - start < 8000.0)
        {
            reader.checkStalled();
            juce::int64 index = -1;
            if (reader.frameAtOrBefore (target, &index).isValid())
            {
                got = index;
                if (index == target)
                    break;
            }
            juce::Thread::sleep (5);
        }
        const bool ok = got == target;
        passed = passed && ok;
        printLine ("seek to " + juce::String (target) + ": " + (ok ? juce::String ("ok") : "WRONG (got " + juce::String (got) + ")")
                   + " in " + millis (start) + " ms");
    }

    // Plays from `first` for `seconds` as the display would, one tick per
    // screen refresh, looping over first .. loopEnd - 1 when loopEnd is past
    // first, then stops there as a user does. What is judged is what the user
    // sees, not a share of wall time a loaded machine decides: the picture
    // moved, never went back (but where the loop turned since the picture
    // before), kept up (in the last
    // third of the run it showed a frame within a second of the playhead:
    // frames may be dropped on the way, the picture may not fall behind), and
    // once stopped it shows the frame it stopped at, waited for until it
    // comes (at most 8 s).
    void play (juce::int64 first, double seconds, const juce::String& label, juce::int64 loopEnd = -1)
    {
        const bool looping = loopEnd > first;
        int shown = 0, ticks = 0, blank = 0, late = 0, backwards = 0;
        juce::int64 largest = 0, last = -1, wanted = first;
        // The loop's turns, counted from the playing time: a loaded machine
        // can keep this thread from ticking for a second and more, and a
        // picture of the new turn seen first then may lie anywhere in it.
        juce::int64 turn = 0, turnShown = 0;
        double longestStill = 0.0, lastChange = now();
        bool keptUp = false;
        const auto start = now();
        while (now() - start < seconds * 1000.0)
        {
            const auto played = (juce::int64) std::floor ((now() - start) / 1000.0 * fps);
            turn = looping ? played / (loopEnd - first) : 0;
            wanted = looping ? first + played % (loopEnd - first) : first + played;
            wanted = std::min (wanted, frames - 1);

            reader.setTarget (wanted, true);
            reader.checkStalled();
            juce::int64 got = -1;
            ++ticks;
            if (reader.frameAtOrBefore (wanted, &got).isValid())
            {
                const auto lateness = wanted - got;
                largest = std::max (largest, lateness);
                if (now() - start > seconds * 1000.0 * 2.0 / 3.0 && lateness <= (juce::int64) std::ceil (fps))
                    keptUp = true;
                late += lateness > 2 ? 1 : 0;
                // Back only where the loop turned since the last picture.
                if (last >= 0 && got < last && turn == turnShown)
                    ++backwards;
                turnShown = turn;
                if (got != last)
                {
                    ++shown;
                    longestStill = std::max (longestStill, now() - lastChange);
                    lastChange = now();
                }
                last = got;
            }
            else
            {
                ++blank;
            }
            juce::Thread::sleep (16);
        }

        // Stopped where it played to: that frame comes.
        reader.setTarget (wanted, false);
        const auto stoppedAt = now();
        juce::int64 settled = -1;
        while (now() - stoppedAt < 8000.0)
        {
            reader.checkStalled();
            juce::int64 index = -1;
            if (reader.frameAtOrBefore (wanted, &index).isValid() && (settled = index) == wanted)
                break;
            juce::Thread::sleep (5);
        }

        const auto expected = (juce::int64) std::min ((double) (frames - first), fps * seconds);
        const bool moved = shown >= 2;
        const bool ok = moved && keptUp && backwards == 0 && settled == wanted;
        passed = passed && ok;
        printLine (label + ": " + juce::String (shown) + " frames shown of " + juce::String (expected) + ", ticks "
                   + juce::String (ticks) + ", blank ticks " + juce::String (blank) + ", late>2 ticks " + juce::String (late)
                   + ", max late " + juce::String (largest) + " frames, longest still " + juce::String ((juce::int64) std::llround (longestStill))
                   + " ms, backwards " + juce::String (backwards) + (keptUp ? "" : ", fell behind") + ", stopped at " + juce::String (wanted) + ": shown "
                   + juce::String (settled) + " in " + millis (stoppedAt) + " ms, skipped " + juce::String (reader.dropped.load())
                   + ", restarts " + juce::String (reader.restarts.load()) + (ok ? "  ok" : "  STUCK"));
    }
};
} // namespace

bool videoTest (const juce::String& filmPath)
{
    const juce::File film (filmPath);

    auto start = now();
    const auto info = FFmpeg::probe (film);
    printLine ("probe " + millis (start) + " ms: ok=" + juce::String (info.ok ? 1 : 0) + " " + info.codec + " " + info.profile + " "
               + juce::String (info.width) + "x" + juce::String (info.height) + " " + juce::String (info.fps, 3) + " fps, "
               + juce::String (info.duration, 2) + " s, tc " + info.timecode + ", rotation " + juce::String (info.rotation)
               + ", audio " + juce::String (info.audioChannels) + "ch " + juce::String ((juce::int64) std::llround (info.audioSampleRate))
               + " " + juce::String (info.audioBits) + "-bit" + (info.variableFrameRate ? ", VFR" : ""));
    if (! info.ok)
        return false;

    FFmpeg::FrameReader reader (film, info, 1280, 720);
    VideoRun run { reader, reader.fps, reader.frameCount };
    const auto n = reader.frameCount;
    const auto fps = reader.fps;
    const auto twoSeconds = (juce::int64) (2.0 * fps);

    for (const auto target : { n / 2, (juce::int64) 10, n - 1, (juce::int64) 0, n / 3 })
        run.seek (target);

    run.play (0, 6.0, "play from start");
    run.play (n / 2, 4.0, "jump forward + play");
    run.play (25, 3.0, "jump back + play");
    run.play ((juce::int64) ((double) n * 0.8), 3.0, "jump far + play");
    run.play (100, 8.0, "loop 2 s", 100 + twoSeconds);
    run.play (n - twoSeconds, 4.0, "play past the end");
    run.play (50, 3.0, "play after the end");

    // A hand on the timeline: jumps anywhere, playing and stopped by turns,
    // faster than the decoder can follow; playback afterwards must recover.
    juce::Random random (42);
    for (int round = 0; round < 30; ++round)
    {
        reader.setTarget (random.nextInt ((int) juce::jmin<juce::int64> (n, 0x7fffffff)), round % 2 == 0);
        juce::Thread::sleep (random.nextInt (40));
    }
    run.play (200, 4.0, "play after scrubbing");

    start = now();
    const bool thumbnail = FFmpeg::grabFrame (film, info.duration / 2.0, 192, 108).isValid();
    run.passed = run.passed && thumbnail;
    printLine ("thumbnail: " + juce::String (thumbnail ? "ok" : "FAILED") + " in " + millis (start) + " ms");

    start = now();
    const auto cuts = FFmpeg::findCuts (film, info, {}, {}, 0.32);
    juce::String times;
    for (const auto t : cuts)
        times << juce::String (t, 2) << " ";
    printLine ("cuts (" + millis (start) + " ms): " + times);

    printLine (run.passed ? "VIDEO PASS" : "VIDEO FAIL");
    return run.passed;
}
} // namespace SelfTest
