/*
 * Checks two ways of getting a video's cuts: finding them in the picture with FFmpeg, and
 * importing them from an editor's EDL into a session's video lane. The film part renders a
 * synthetic film whose changes lie at known times and compares the finder's times and kinds with
 * them. The EDL part writes a small list, reads it back and follows its events through import, a
 * sync offset, saving and reopening. It needs only the film's path and figures, not the film, so
 * it also runs when FFmpeg is absent. Both parts work in one temporary folder, emptied before and
 * removed after.
 */
#include "selftest/checks/CutsTest.h"
#include "selftest/SelfTestConsole.h"

#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/ProjectFixtures.h"

#include "interchange/Interchange.h"
#include "session/Session.h"
#include "session/ops/SessionVideoLane.h"
#include "video/cuts/FindCuts.h"
#include "platform/ffmpeg/FFmpegProcess.h"
#include "platform/ffmpeg/MediaProbe.h"

#include <cmath>

namespace FeatureTests
{
namespace
{
// Eight parts of 18.5 s, each a change the finder must see or must not: a
// colour-only cut, a fast pan, one- and two-frame flashes, a steady
// brightening, a dissolve, a fade through black and two views of one picture.
const char* const filmGraph =
    "testsrc2=s=640x360:r=25:d=4,split[a0][c0];[a0]trim=0:2,setpts=PTS-STARTPTS[A];[c0]trim=2:4,setpts=PTS-STARTPTS,hue=h=120:s=1.4[C];"
    "testsrc2=s=2560x360:r=25:d=2,crop=640:360:x='mod(n*30\\,1920)':y=0[D];"
    "mandelbrot=s=640x360:r=25:maxiter=150,trim=0:3,setpts=PTS-STARTPTS,format=yuv420p,"
    "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='eq(n\\,25)+between(n\\,50\\,51)'[E];"
    "testsrc2=s=640x360:r=25:d=3,eq=brightness='-0.35+0.3*t/3':eval=frame,format=yuv420p[F];"
    "mandelbrot=s=640x360:r=25:maxiter=150:start_x=-0.743643887037158704752191506114774:start_y=-0.131825904205311970493132056385139:"
    "start_scale=0.02,trim=0:3,setpts=PTS-STARTPTS,format=yuv420p,fade=t=out:st=2.5:d=0.5[G];"
    "[F][G]xfade=transition=fade:duration=1:offset=2[FG];color=c=black:s=640x360:r=25:d=0.5,format=yuv420p[K];"
    "testsrc=s=1280x720:r=25:d=2,crop=640:360:0:0,fade=t=in:st=0:d=0.5[H];testsrc=s=1280x720:r=25:d=2,crop=640:360:600:330[I];"
    "[A][C][D][E][FG][K][H][I]concat=n=8:v=1:a=0,format=yuv420p,setsar=1[out]";

struct Found
{
    std::vector<double> times;
    std::vector<int> kinds;

    // A missing kind counts as 0, a hard cut, so kinds may be shorter than times. The other values
    // are 1 for a dissolve, 2 for the start of black and 3 for the picture after it.
    int kindAt (size_t i) const { return i < kinds.size() ? kinds[i] : 0; }

    // Both the time and the kind must match; the distance has to be strictly less than within.
    bool any (double time, double within, int kind) const
    {
        for (size_t i = 0; i < times.size(); ++i)
            if (std::abs (times[i] - time) < within && kindAt (i) == kind)
                return true;
        return false;
    }

    // Both ends are excluded and the kind is ignored, so a false cut of any sort in the stretch is
    // noticed.
    bool noneBetween (double from, double to) const
    {
        return std::none_of (times.begin(), times.end(), [from, to] (double t) { return t > from && t < to; });
    }

    juce::String text() const
    {
        // Hard cuts get no letter: a list such as "2.00 11.50d 14.00b" reads as a hard cut, a
        // dissolve and the start of black. A kind outside 0 to 3 is shown as a question mark.
        static const char* const letters[] { "", "d", "b", "p" };
        juce::String s;
        for (size_t i = 0; i < times.size(); ++i)
            s << juce::String (times[i], 2) << (juce::isPositiveAndBelow (kindAt (i), 4) ? letters[kindAt (i)] : "?") << " ";
        return s;
    }
};

void filmPart (bool& pass, const juce::File& folder)
{
    // A missing FFmpeg is reported as skipped and leaves pass unchanged.
    if (! FFmpeg::isAvailable())
    {
        SelfTest::skipped ("find cuts: the film part", "no FFmpeg");
        return;
    }

    const auto film = folder.getChildFile ("cuts.mp4");
    const auto error = FFmpeg::run ({ "-filter_complex", filmGraph, "-map", "[out]", "-c:v", "mpeg4", "-q:v", "2", "-g", "250",
                                      film.getFullPathName() },
                                    {}, 3600.0);
    // The parts add up to 18.5 s because the dissolve overlaps two of them: 2 + 2 + 2 + 3 + (3 + 3
    // - 1) + 0.5 + 2 + 2. The probed data is also what the finder is given below.
    const auto info = FFmpeg::probe (film);
    check (pass, "find cuts: a made-up film (18.5 s, every kind of change)",
           error.isEmpty() && info.ok && std::abs (info.duration - 18.5) < 0.1, error + " " + juce::String (info.duration, 2));

    Found found;
    const auto began = juce::Time::getMillisecondCounterHiRes();
    found.times = FFmpeg::findCuts (film, info, {}, {}, 0.32, &found.kinds);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - began;
    const auto text = found.text();

    bool hard = true;
    // 16.52 s is frame 413 at 25 frames a second; 16.5 s would fall between two frames, as the
    // half second of black is 12.5 frames long. The tolerance is one frame, 0.04 s, plus a little
    // for rounding.
    for (double t : { 2.0, 4.0, 6.0, 9.0, 16.52 })
        hard = hard && found.any (t, 0.040001, 0);
    check (pass, "...hard cuts to the frame: a colour-only cut, into a fast pan, out of it, after the flashes, between two views of one picture",
           hard, text);
    // The flashes lie at 7.0 s and 8.0 s, inside the part from 6 to 9 s. Each stretch stops 0.1 s
    // short of its neighbours so that the real cuts at 4, 6 and 9 s, and the dissolve from 11 s,
    // stay outside.
    check (pass, "...no cuts at the flashes (1 and 2 frames), in the fast pan or in the shot getting brighter",
           found.noneBetween (6.1, 8.9) && found.noneBetween (4.1, 5.9) && found.noneBetween (9.1, 10.9), text);
    // The dissolve starts 2 s into the part that begins at 9 s and lasts 1 s, so it runs from 11
    // to 12 s with its middle at 11.5 s.
    check (pass, "...the dissolve found, in its middle (11.5 s)", found.any (11.5, 0.2, 1), text);
    check (pass, "...the fade to black: the black's start and the picture after it", found.any (14.0, 0.1, 2) && found.any (14.55, 0.2, 3),
           text);
    // Five hard cuts, one dissolve and two marks for the fade through black make eight; with those
    // found above, a further entry would be a false one.
    check (pass, "...nothing else (8 cuts)", found.times.size() == 8, text + " in " + juce::String (elapsed) + " ms");

    // The higher threshold may drop cuts but not add or move any, hence the exact comparison of
    // times. The size test is needed as well, because an empty list would count as a subset.
    const auto low = FFmpeg::findCuts (film, info, {}, {}, 0.45);
    const bool subset = std::all_of (low.begin(), low.end(), [&found] (double t)
    {
        return std::find (found.times.begin(), found.times.end(), t) != found.times.end();
    });
    check (pass, "...cut sensitivity Low: the same clear cuts, nothing new", subset && low.size() > 5, juce::String ((int) low.size()));

    // The callback counts its calls in asked. A search that is stopped has to return an empty
    // list, not the cuts found so far, and must have asked at least 21 times.
    int asked = 0;
    const auto stopped = FFmpeg::findCuts (film, info, {}, stopAfter20 (asked), 0.32);
    check (pass, "...stops when asked", stopped.empty() && asked >= 21);
}

SessionVideoLane::PictureEvents pictureEventsOf (const Interchange::Timeline& timeline, double shift)
{
    SessionVideoLane::PictureEvents events;
    events.name = timeline.title;
    events.fileName = timeline.file.getFileName();
    // The shift, in seconds, moves all events together; the last check uses it to push them beyond
    // the picture.
    for (const auto& cut : timeline.cuts)
        events.events.push_back ({ cut.time + shift, cut.name });
    return events;
}

juce::String shotNames (const VideoLink& video)
{
    juce::StringArray names;
    // n cuts divide the picture into n + 1 shots, so the loop includes the index equal to the
    // number of cuts.
    for (int i = 0; i <= (int) video.cuts.size(); ++i)
        names.add (video.shotName (i));
    return names.joinIntoString ("/");
}

bool cutsAre (const VideoLink& video, std::initializer_list<double> expected)
{
    // The sizes must agree first, since the loop below indexes the cuts by the expected list.
    // Order matters; times may differ by up to a microsecond.
    if (video.cuts.size() != expected.size())
        return false;
    size_t i = 0;
    for (double t : expected)
        if (std::abs (video.cuts[i++] - t) > 1e-6)
            return false;
    return true;
}

void edlPart (bool& pass, engine::Engine& engine, const juce::File& folder)
{
    // Event 003 has two lines at the same record time, a zero-length one for the outgoing clip and
    // the dissolve to the incoming one, and must give a single cut named Shot C. BL has no clip
    // name and becomes "Black"; 006 is sound only and adds no cut.
    const juce::StringArray lines {
        "TITLE: CUTS TEST",
        "FCM: NON-DROP FRAME",
        "",
        "001  SHOTA    V     C        00:00:10:00 00:00:12:00 01:00:00:00 01:00:02:00",
        "* FROM CLIP NAME: Shot A",
        "002  SHOTB    AA/V  C        00:00:20:00 00:00:22:00 01:00:02:00 01:00:04:00",
        "* FROM CLIP NAME: Shot B",
        "003  SHOTB    V     C        00:00:22:00 00:00:22:00 01:00:04:00 01:00:04:00",
        "003  SHOTC    V     D    012 00:00:30:00 00:00:32:00 01:00:04:00 01:00:06:00",
        "* FROM CLIP NAME: Shot C",
        "004  BL       V     C        00:00:00:00 00:00:01:00 01:00:06:00 01:00:07:00",
        "005  SHOTD    V     C        00:00:40:00 00:00:42:00 01:00:07:00 01:00:09:00",
        "* FROM CLIP NAME: Shot D",
        "006  AX       A     C        00:00:00:00 00:00:05:00 01:00:00:00 01:00:05:00",
    };
    const auto edl = folder.getChildFile ("cuts.edl");
    edl.replaceWithText (lines.joinIntoString ("\r\n") + "\r\n");
    const auto timeline = Interchange::read (edl, 25.0, false);

    juce::String events;
    for (const auto& cut : timeline.cuts)
        events << Interchange::formatTimecode (cut.time, 25.0, false) << " " << cut.name << " | ";
    // Record times in seconds: 01:00:00:00 is 3600.
    const struct { double time; const char* name; } expected[] {
        { 3600, "Shot A" }, { 3602, "Shot B" }, { 3604, "Shot C" }, { 3606, "Black" }, { 3607, "Shot D" }
    };
    // Starts with the count, so that a list of the wrong length is not indexed.
    bool asListed = timeline.cuts.size() == 5;
    for (size_t i = 0; asListed && i < 5; ++i)
        asListed = std::abs (timeline.cuts[i].time - expected[i].time) < 0.000001 && timeline.cuts[i].name == expected[i].name;
    check (pass, "editor's cuts: the EDL's picture events (V, AA/V, a dissolve's incoming clip, black) with their clip names; its sound too",
           asListed && timeline.clips.size() == 3 && timeline.error.isEmpty(), events);

    const auto projectFile = folder.getChildFile ("cuts.tlv");
    {
        Session project (engine);
        auto& lane = project.getVideoLane();
        // The link's start timecode equals the EDL's first record time. The two old cuts and the
        // unset scanned flag are there to be replaced by the import.
        VideoLink link;
        link.file = folder.getChildFile ("cuts.mp4").getFullPathName();
        link.fps = 25.0;
        link.duration = 18.5;
        link.startTimecode = 3600.0;
        link.cuts = { 1.0, 3.3 };
        link.cutsScanned = false;
        lane.setVideoLink (link);

        const auto picture = pictureEventsOf (timeline, 0.0);
        // Five events are taken but only four cuts result: the one at 3600 s falls on the
        // picture's start and just names the first shot. The others land at 3602 - 3600 = 2 s,
        // then 4, 6 and 7 s.
        const int taken = lane.importVideoCuts (picture, 3600.0);
        const auto& video = project.getModel().video;
        check (pass, "...in the Video window: cuts at 2 / 4 / 6 / 7 s, the clips' names as shot names, the old cuts replaced, not searched again",
               taken == 5 && cutsAre (video, { 2, 4, 6, 7 }) && video.shotName (0) == "Shot A" && video.shotName (1) == "Shot B"
                   && video.shotName (3) == "Black" && video.shotName (4) == "Shot D" && video.cutsScanned && video.cutsFrom == "cuts.edl",
               juce::String (taken) + " " + juce::String ((int) video.cuts.size()) + " " + shotNames (video));

        auto synced = project.getModel().video;
        // With the picture starting 1 s later, the event at 3602 s lies 1 s into it. Shot A's
        // event now comes before the picture's start, yet it still has to name the first shot.
        synced.offset = 1.0;
        lane.setVideoLink (synced);
        lane.importVideoCuts (picture, 3600.0);
        check (pass, "...the picture's sync is followed (offset 1 s: 1 / 3 / 5 / 6 s into the picture; Shot A runs at its start)",
               cutsAre (video, { 1, 3, 5, 6 }) && video.shotName (0) == "Shot A" && video.shotName (1) == "Shot B",
               juce::String ((int) video.cuts.size()) + " " + shotNames (video));

        project.getDocument().saveToFile (projectFile);
        {
            Session reopened (engine, projectFile);
            const auto& again = reopened.getModel().video;
            check (pass, "...saved with the project (cuts, names, where they came from)",
                   again.cuts.size() == 4 && again.shotName (2) == "Shot C" && again.cutsFrom == "cuts.edl" && again.cutsScanned);
        }

        // Shifted by an hour, the events begin 3600 s after the picture's start, far beyond its
        // 18.5 s. The import must take none and leave the four existing cuts alone.
        const int outside = lane.importVideoCuts (pictureEventsOf (timeline, 3600.0), 3600.0);
        check (pass, "...cuts outside the picture aren't used", outside == 0 && video.cuts.size() == 4);
    }
}
} // namespace

bool findCuts (engine::Engine& engine)
{
    bool pass = true;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tolva cuts test");
    folder.deleteRecursively();
    folder.createDirectory();

    filmPart (pass, folder);
    edlPart (pass, engine, folder);

    folder.deleteRecursively();
    std::cout << (pass ? "PASS" : "FAIL") << std::endl;
    return pass;
}
} // namespace FeatureTests
