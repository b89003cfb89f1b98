/*
 * Makes the MP3 and video files of a render. For a video, muxVideo collects the link, the lane's
 * items and the probed picture size, muxArguments turns them into an FFmpeg command line (with a
 * filter graph from pictureGraph when there is a video lane), and the run writes a part file that
 * replaces the output once whole. MP3s go through the ordinary audio render with an encoder format
 * plugged in. Errors travel as text, an empty one meaning success, and make() hands both exports
 * to the render run as callbacks.
 */
#include "render/RenderExports.h"

#include "engine/model/UIBehaviour.h"
#include "engine/render/Mp3Format.h"
#include "platform/SafeFileWriter.h"
#include "session/Session.h"
#include "session/ops/SessionVideoLane.h"
#include "session/ops/SessionTransport.h"
#include "video/encoders/EncoderQueries.h"
#include "platform/ffmpeg/FFmpegProcess.h"
#include "platform/ffmpeg/MediaProbe.h"
#include "engine/model/Edit.h"

#include <thread>

namespace
{
    // A set number of decimals keeps exponents such as "1e-05" out of the arguments and the filter
    // graph.
    juce::String fixed (double v, int decimals)     { return juce::String (v, decimals); }

    /** The export's FFmpeg run as an engine job, so the program's progress
        window (with its "Cancel") shows it: ffmpeg runs on a thread of the
        job's own, and each step waits a little for it. FFmpeg writes the part
        file; once it has ended well, that thread renames it over the output,
        and on any other end deletes it, so the file is only ever touched off
        the message thread. A cancelled job's last step (on the window's
        thread) stops ffmpeg and waits for that. */
    struct MuxJob : engine::ThreadPoolJobWithProgress
    {
        // The floor of 0.1 s keeps the progress division away from zero.
        MuxJob (juce::StringArray a, double seconds, juce::File partFile, juce::File outputFile)
            : engine::ThreadPoolJobWithProgress ("Making the video..."), arguments (std::move (a)),
              duration (std::max (0.1, seconds)), part (std::move (partFile)), output (std::move (outputFile)) {}

        ~MuxJob() override
        {
            // The worker uses this object's members, and destroying a std::thread that is still
            // joinable ends the program, so it is told to stop and joined first.
            stop = true;
            if (worker.joinable())
                worker.join();
        }

        float getCurrentTaskProgress() override     { return progress.load(); }

        JobStatus runJob() override
        {
            // Cancelled before or between steps: waiting here means no worker is left running once
            // the job reports itself finished.
            if (shouldExit())
            {
                finish (true);
                return jobHasFinished;
            }
            // The thread starts on the first step alone: it stays joinable after its work has
            // ended, until someone joins it, so later steps skip this.
            if (! worker.joinable())
                worker = std::thread ([this]
                {
                    auto text = FFmpeg::runWithProgress (arguments,
                                                         [this] (double s) { progress = (float) juce::jlimit (0.0, 1.0, s / duration); },
                                                         [this] { return stop.load() || shouldExit(); });
                    // Asked again after FFmpeg has returned, so a cancel that comes just as it
                    // finishes still counts: the part file is then deleted and the old output
                    // stays.
                    const bool stopped = stop.load() || shouldExit() || text == "Cancelled.";
                    if (! stopped && text.isEmpty() && ! (part.existsAsFile() && platform::SafeFileWriter::replace (part, output)))
                        text = "the video could not be moved into place: " + output.getFullPathName();
                    // After a successful replace there is nothing left under this name; in the
                    // other cases this removes the incomplete or unplaced file.
                    part.deleteFile();
                    result = text;
                    cancelled = stopped;
                    // Has to come last: result is a plain string, and this atomic store is what
                    // lets a thread that sees done read it.
                    done = true;
                });
            // Waits at most about 100 ms (10 x 10 ms) and then returns, so the job's runner gets
            // control back regularly; it leaves early once the worker is done.
            for (int i = 0; i < 10 && ! done; ++i)
                juce::Thread::sleep (10);
            return done ? jobHasFinished : jobNeedsRunningAgain;
        }

        /** Stops ffmpeg when asked and waits for its thread (at once when the
            job has had its last step). */
        void finish (bool cancel)
        {
            // Only ever raises the flag: finish (false) after an earlier cancel does not take that
            // back.
            stop = stop || cancel;
            if (worker.joinable())
                worker.join();
        }

        juce::StringArray arguments;
        double duration;
        const juce::File part, output;
        std::thread worker;
        // stop is the request and cancelled the outcome: a stop raised after the worker has made
        // its last check leaves cancelled false and the finished video in place.
        std::atomic<bool> stop { false }, done { false }, cancelled { false };
        std::atomic<float> progress { 0.0f };
        juce::String result;    // written by the worker before `done`
    };
}

//==============================================================================
// The installed ffmpeg's encoders, asked once for the whole workstation.
bool RenderExports::hasEncoder (const juce::String& name)
{
    return FFmpeg::hasEncoder (name);
}

// An empty name means that no H.264 encoder was found; muxArguments tests for that before asking
// for quality arguments.
juce::String RenderExports::chooseH264Encoder()
{
    return FFmpeg::chooseH264Encoder();
}

juce::StringArray RenderExports::h264QualityArgs (const juce::String& encoder)
{
    return FFmpeg::h264QualityArgs (encoder);
}

juce::StringArray RenderExports::proResArgs()
{
    // Profile 3 is ProRes 422 HQ, with 10-bit 4:2:2 pixels to match. The fallback to "prores" is
    // not itself checked, so a build without either encoder fails when FFmpeg runs.
    return { "-c:v", hasEncoder ("prores_ks") ? "prores_ks" : "prores", "-profile:v", "3", "-pix_fmt", "yuv422p10le" };
}

RenderExports::PictureSize RenderExports::probe (const juce::File& file)
{
    PictureSize p;
    if (! FFmpeg::isAvailable())
    {
        p.error = FFmpeg::notFoundMessage();
        return p;
    }
    const auto info = FFmpeg::probe (file);
    p.ok = info.ok;
    // The file's name is added on failure because the text is shown without other context, for
    // instance after "can't read the video: ".
    p.error = info.ok ? juce::String() : info.error + ": " + file.getFileName();
    p.width = info.width;
    p.height = info.height;
    p.fps = info.fps;
    return p;
}

//==============================================================================
RenderRun::Exports::Mp3Result RenderExports::encodeMp3 (Session& session, int insert, const juce::File& mp3,
                                                        const RenderJob::Options& options, juce::String& error)
{
    // A negative insert stands for the whole mix, whose channel count is that of insert 0.
    const int channels = insert < 0 ? session.getModel().getInsertFormat (0) : session.getMixer().getInsertEffectiveFormat (insert);
    // Refused before any rendering is done. A fold-down to mono lifts the limit, since the encoder
    // then gets a single channel.
    if (channels >= 3 && ! options.foldDownToMono)
    {
        error = "MP3 is stereo: render 5.1 / 7.1 as WAV, AIFF, FLAC or Ogg";
        return RenderJob::Ending::failed;
    }

    // The encoder takes the render's floats as they come and writes the MP3
    // beside it, which the renderer moves into place once whole: the render
    // needs the room of the MP3 alone, and a failed one keeps the old file.
    engine::Mp3Format format;
    // The caller's options stay as they are. The copy points at the local format object, so it
    // must not be used after this function returns.
    auto mp3Options = options;
    mp3Options.format = &format;
    mp3Options.bitDepth = 32;
    mp3Options.dither = false;
    // One MP3 holds all the channels, so a split choice carried over from toOptions() is dropped
    // here.
    mp3Options.splitMono = false;

    juce::String renderError;
    RenderJob::Ending ending {};
    const auto rendered = RenderJob::renderAudio (session, insert, mp3, mp3Options, renderError, ending);
    // Tested before the empty result, so that a cancel is not reported as a failure; error is left
    // untouched.
    if (ending == RenderJob::Ending::cancelled)
        return RenderJob::Ending::cancelled;
    if (rendered.isEmpty())
    {
        error = renderError;
        return RenderJob::Ending::failed;
    }
    return mp3.existsAsFile() ? RenderJob::Ending::written : RenderJob::Ending::failed;
}

//==============================================================================
std::vector<RenderExports::LaneItem> RenderExports::laneItems (Session& session)
{
    std::vector<LaneItem> items;
    const auto& records = session.getModel().audioItems;
    // Indices outside the audio items are skipped. The order is kept as given, and pictureGraph
    // relies on it being by start time.
    for (auto index : session.getVideoLane().getVideoEditItems())
        if (juce::isPositiveAndBelow (index, (int) records.size()))
        {
            const auto& r = records[(size_t) index];
            items.push_back ({ r.start, r.offset, r.length, r.fadeIn, r.fadeOut });
        }
    return items;
}

// Builds the picture from project time 0 to end as one growing chain of segments, and cuts off
// what lies before start at the very end. Items have to be sorted by start, as the loop stops at
// the first one beginning at or after end. With items at 0 to 10 s and 8 to 14 s and an end of 20,
// the second joins with a 2 s crossfade at offset 8, the chain is then 14 s long, and 6 s of black
// complete it.
RenderExports::PictureGraph RenderExports::pictureGraph (const std::vector<LaneItem>& items, const juce::File& video,
                                                         double start, double end, double speed, int width, int height, double fps)
{
    PictureGraph pg;
    // 4:2:0 pixels share their colour between two columns and two rows, so both sides must be
    // even: 1921 becomes 1920.
    width -= width % 2;
    height -= height % 2;
    const auto sizeX = juce::String (width) + "x" + juce::String (height);
    const auto sizeColon = juce::String (width) + ":" + juce::String (height);
    // Ends each item's filter chain. xfade and concat need inputs of one size, rate, pixel format
    // and time base, so the black segments are given the same ones.
    const auto tail = ",fps=" + fixed (fps, 6) + ",scale=" + sizeColon + ",setsar=1,format=yuv420p,settb=AVTB";
    int label = 0;
    juce::String chain;
    double chainLength = 0.0;

    auto join = [&] (const juce::String& segment, double t, double overlap)
    {
        // The first segment has nothing to join, so its label simply becomes the chain.
        if (chain.isEmpty())
        {
            chain = segment;
            chainLength = t;
            return;
        }
        const auto next = "s" + juce::String (label++);
        pg.graph << "[" << chain << "][" << segment << "]";
        if (overlap > 0.0)
        {
            pg.graph << "xfade=transition=fade:duration=" << fixed (overlap, 6) << ":offset=" << fixed (std::max (chainLength - overlap, 0.0), 6);
            // A crossfade plays both segments at once, so the chain grows by the new length less
            // the overlap: 10 + 6 - 2 = 14.
            chainLength += t - overlap;
        }
        else
        {
            pg.graph << "concat=n=2:v=1:a=0";
            chainLength += t;
        }
        pg.graph << "[" << next << "];";
        chain = next;
    };
    auto black = [&] (double t)
    {
        const auto name = "b" + juce::String (label++);
        pg.graph << "color=c=black:s=" << sizeX << ":r=" << fixed (fps, 6) << ":d=" << fixed (t, 6)
                 << ",setsar=1,format=yuv420p,settb=AVTB[" << name << "];";
        join (name, t, 0.0);
    };

    // g is how far the chain reaches, black included; e is where the latest item ends, from which
    // overlaps are measured.
    double g = 0.0, e = 0.0;
    for (const auto& item : items)
    {
        if (item.start >= end)
            break;
        const auto m = std::min (end, item.start + item.length);
        const auto d = m - item.start;
        // Slivers of up to a millisecond are dropped; the same tolerance below keeps rounding from
        // making tiny black segments.
        if (d <= 0.001)
            continue;
        if (item.start > g + 0.001)
        {
            black (item.start - g);
            g = item.start;
        }
        // Each item opens the video anew as an input of its own. Half a second more than needed is
        // read, and trim then cuts to the exact length: 10 s at speed 1.04 reads 10.9 s, keeps
        // 10.4 and is squeezed back to 10 by setpts.
        pg.inputs.addArray ({ "-ss", fixed (item.offset, 6), "-t", fixed (d * speed + 0.5, 6), "-i", video.getFullPathName() });
        const auto name = "v" + juce::String (label++);
        pg.graph << "[" << pg.videoInputs++ << ":v]trim=duration=" << fixed (d * speed, 6)
                 << ",setpts=(PTS-STARTPTS)/" << fixed (speed, 9) << tail;
        if (item.fadeIn > 0.0)
            pg.graph << ",fade=t=in:st=0:d=" << fixed (std::min (d, item.fadeIn), 6) << ":color=black";
        // An item cut short by the end of the range gets no fade-out, since its own end is never
        // reached.
        if (item.fadeOut > 0.0 && end >= item.start + item.length)
            pg.graph << ",fade=t=out:st=" << fixed (std::max (d - item.fadeOut, 0.0), 6) << ":d="
                     << fixed (std::min (d, item.fadeOut), 6) << ":color=black";
        pg.graph << "[" << name << "];";
        // After a gap the difference is negative and becomes 0, which makes join append the item
        // instead of crossfading it.
        join (name, d, std::max (std::min (m, e) - item.start, 0.0));
        g = std::max (g, m);
        e = std::max (e, m);
    }
    // With no items at all, this black is the whole picture.
    if (end > g + 0.001)
        black (end - g);

    // Trimmed last because joins and gaps are all timed from project 0; the timestamps then
    // restart so that the picture begins together with the sound.
    pg.graph << "[" << chain << "]trim=start=" << fixed (start, 6) << ",setpts=PTS-STARTPTS[vout]";
    return pg;
}

// Returns an empty list with error set when the video can't be made. The order of arguments
// matters: FFmpeg applies input options to the next "-i", and the output comes last.
juce::StringArray RenderExports::muxArguments (const VideoLink& video, bool hasVideoLane, const std::vector<LaneItem>& items,
                                               const juce::File& sound, double start, double end, const juce::File& output,
                                               RenderChoices::Picture picture, const PictureSize& probed, juce::String& error)
{
    const auto length = end - start;
    const auto speed = video.speedFactor();
    const bool isMov = output.getFileExtension().equalsIgnoreCase (".mov");
    const juce::File videoFile (video.file);
    juce::StringArray a;

    if (! hasVideoLane)
    {
        // The place in the video file that belongs to the render's start. At speed 1 with an
        // offset of 4, a start of 10 gives 6 and seeks there; a start of 0 gives -4 and delays the
        // picture by 4 s instead.
        const auto p = (start - video.offset) * speed;
        // Rescales the timestamps on the input side, which also works for a copied picture, where
        // no filter can run.
        if (video.pull == 1 || video.pull == 2)
            a.addArray ({ "-itsscale", fixed (1.0 / speed, 9) });
        if (p >= 0.0)
            a.addArray ({ "-ss", fixed (p, 6) });
        else
            a.addArray ({ "-itsoffset", fixed (-p, 6) });
        // Takes the picture from the video and the sound from the render, so the video's own audio
        // is left out.
        a.addArray ({ "-i", videoFile.getFullPathName(), "-i", sound.getFullPathName(), "-map", "0:v:0", "-map", "1:a:0",
                      "-t", fixed (length, 6) });
        if (picture == RenderChoices::Picture::h264)
        {
            const auto encoder = chooseH264Encoder();
            if (encoder.isEmpty())
            {
                error = "this FFmpeg has no H.264 encoder";
                return {};
            }
            a.addArray (h264QualityArgs (encoder));
        }
        else if (picture == RenderChoices::Picture::proRes)
        {
            if (! isMov)
            {
                error = "ProRes goes in a MOV";
                return {};
            }
            a.addArray (proResArgs());
        }
        else
        {
            a.addArray ({ "-c:v", "copy" });
        }
    }
    else
    {
        // Only the lane's graph needs the size, for scaling and for black; without a lane, probed
        // is not looked at.
        if (! probed.ok || probed.width <= 0)
        {
            error = "can't read the video: " + probed.error;
            return {};
        }
        const auto fps = probed.fps > 0.0 ? probed.fps : video.fps;
        const auto pg = pictureGraph (items, videoFile, start, end, speed, probed.width, probed.height, fps);
        a.addArray (pg.inputs);
        // The sound is opened after the items' inputs, so their count is its index: three items
        // use 0 to 2 and the sound is "3:a:0".
        a.addArray ({ "-i", sound.getFullPathName(), "-filter_complex", pg.graph, "-map", "[vout]",
                      "-map", juce::String (pg.videoInputs) + ":a:0", "-t", fixed (length, 6) });
        // A filtered picture can't be copied, so "as it is" is encoded here too. H.264 serves all
        // but ProRes in a MOV; without an encoder for it, an MP4 falls back to MPEG-4 and a MOV to
        // ProRes.
        if (picture == RenderChoices::Picture::proRes && isMov)
            a.addArray (proResArgs());
        else if (const auto encoder = chooseH264Encoder(); encoder.isNotEmpty())
            a.addArray (h264QualityArgs (encoder));
        else if (! isMov)
            a.addArray ({ "-c:v", "mpeg4", "-q:v", "2" });
        else
            a.addArray (proResArgs());
    }

    if (isMov)
        a.addArray ({ "-c:a", "pcm_s24le", "-timecode", SessionTransport::formatTimecode (start + video.startTimecode, video.fps) });
    else
        a.addArray ({ "-c:a", "aac", "-b:a", "320k", "-movflags", "+faststart" });
    a.add (output.getFullPathName());
    return a;
}

juce::String RenderExports::muxVideo (Session& session, const juce::File& sound, double start, double end,
                                      const juce::File& output, RenderChoices::Picture picture, bool showProgress)
{
    const auto& video = session.getModel().video;
    const bool hasLane = session.getVideoLane().getVideoLaneIndex() >= 0;
    const auto probed = hasLane ? probe (juce::File (video.file)) : PictureSize {};
    // FFmpeg writes beside the output (same extension, so the same container)
    // and the file is renamed over it once whole: a failed or cancelled mux
    // keeps the video that was there.
    const auto part = output.getSiblingFile (output.getFileNameWithoutExtension() + ".part" + output.getFileExtension());
    juce::String error;
    const auto arguments = muxArguments (video, hasLane, laneItems (session), sound, start, end, part, picture, probed, error);
    if (arguments.isEmpty())
        return error;
    // Clears a part file left by an earlier run, which the existence check afterwards could take
    // for this run's result.
    part.deleteFile();

    // Does for the run without a progress window what MuxJob's worker does for itself; a change to
    // one belongs in the other.
    auto placed = [&part, &output] (juce::String result)
    {
        if (result.isEmpty() && ! (part.existsAsFile() && platform::SafeFileWriter::replace (part, output)))
            result = "the video could not be moved into place: " + output.getFullPathName();
        part.deleteFile();
        return result;
    };

    // Blocks the caller until FFmpeg ends, with no progress reports and no way to cancel.
    if (! showProgress)
        return placed (FFmpeg::runWithProgress (arguments, {}, {}, 14400.0));

    MuxJob job (arguments, end - start, part, output);
    session.getEdit().engine.getUIBehaviour().runTaskWithProgressBar (job);
    // A display that gave the cancelled job no last step: it stops here.
    job.finish (! job.done);
    // Read after finish() has joined the worker, so cancelled and result are final and the job on
    // the stack can go.
    if (job.cancelled)
        return "cancelled";
    return job.result;
}

RenderRun::Exports RenderExports::make()
{
    RenderRun::Exports e;
    // Neither callback captures anything, so the returned struct may outlive its maker; the
    // session arrives with each call.
    e.encodeMp3 = [] (Session& s, int insert, const juce::File& f, const RenderJob::Options& o, juce::String& error)
    {
        return encodeMp3 (s, insert, f, o, error);
    };
    e.muxVideo = [] (Session& s, const juce::File& sound, double start, double end, const juce::File& out, RenderChoices::Picture picture)
    {
        return muxVideo (s, sound, start, end, out, picture, true);
    };
    return e;
}
