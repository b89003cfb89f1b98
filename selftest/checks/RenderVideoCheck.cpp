/*
 * Generates small test films and tones with FFmpeg and JUCE, then checks exports, editing on the
 * Video track and the video's own sound used as a guide. Most expected values are times worked out
 * from where the pieces lie. One session serves the exports and the editing, where each step
 * starts from the layout the step before left behind; the guide part uses a new session. Helpers
 * change the model through applyEdit, after which the caller rebuilds the items or refreshes the
 * sound where the next step depends on it.
 */
#include "selftest/checks/RenderVideoCheck.h"
#include "selftest/SelfTestConsole.h"

#include "engine/model/Clip.h"
#include "engine/model/Track.h"
#include "render/RenderExports.h"
#include "render/RenderJob.h"
#include "selftest/feature/CheckPictures.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/ModelProbes.h"
#include "selftest/feature/ProjectRenders.h"
#include "selftest/feature/TestAudioFiles.h"
#include "selftest/feature/UiDriving.h"
#include "session/ProjectDocument.h"
#include "session/Session.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionItemEdits.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionVideoLane.h"
#include "ui/timeline/TracksPanel.h"
#include "platform/ffmpeg/FFmpegProcess.h"
#include "platform/ffmpeg/MediaProbe.h"

#include <cmath>
#include <iostream>

namespace FeatureTests
{
namespace
{
using Source = SessionVideoLane::VideoSourceInfo;

bool near (double a, double b, double tolerance)
{
    return std::abs (a - b) < tolerance;
}

// Returns the error text, which callers take as success when it is empty.
juce::String ffmpeg (const juce::StringArray& arguments)
{
    return FFmpeg::run (arguments, {}, 3600.0);
}

// 3 s of sin(0.06 n) x 0.3 on two channels, 48000 Hz, 24 bits.
bool writeGuideTone (const juce::File& file)
{
    // An output stream on an existing file appends to it, so an old file has to go first.
    file.deleteFile();
    constexpr int frames = 144000;
    juce::AudioBuffer<float> tone (2, frames);
    for (int n = 0; n < frames; ++n)
    {
        // The step of 0.06 per sample gives 0.06 x 48000 / 2 pi, about 458 Hz, and 144000 frames
        // at 48000 Hz last 3 s.
        const float v = std::sin (0.06f * (float) n) * 0.3f;
        tone.setSample (0, n, v);
        tone.setSample (1, n, v);
    }
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 48000.0, 2, 24, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream only once it has been created. Releasing earlier would leak the
    // stream when createWriterFor returns null.
    stream.release();
    return writer->writeFromAudioSampleBuffer (tone, 0, frames);
}

// The range from 0.5 to 2.5 s is the one the exports are muxed with, so sound and picture cover
// the same 2 s there.
RenderJob::Options jobOptions()
{
    RenderJob::Options job;
    job.rangeStart = 0.5;
    job.rangeEnd = 2.5;
    job.sampleRate = 48000.0;
    job.bitDepth = 24;
    job.normalise = RenderJob::Options::Normalise::none;
    job.normaliseTarget = -1.0f;
    job.resampling = RenderJob::Options::Resampling::sinc64;
    return job;
}

RenderOptions bufferOptions()
{
    RenderOptions o;
    o.start = 0.5;
    o.end = 2.5;
    o.normaliseTargetDb = -1.0f;
    return o;
}

// Gives the list of files written. Callers test the list before using its first entry, and the
// error text explains an empty one.
juce::Array<juce::File> renderMaster (Session& session, const juce::File& file, juce::String& error)
{
    return RenderJob::renderAudio (session, -1, file, jobOptions(), error);
}

// Changes the model alone. Where the sound has to follow, the caller runs refreshVideoSound
// afterwards.
void setVideo (Session& session, const std::function<void (VideoLink&)>& change)
{
    session.applyEdit ({}, [&change] (SessionModel& m) { change (m.video); });
}

void setItem (Session& session, int item, const std::function<void (SessionRecords::AudioItem&)>& change)
{
    session.applyEdit ({}, [item, &change] (SessionModel& m)
    {
        // An index that no longer exists is ignored, so a failed step shows up in the next check
        // and not as a crash. Callers run rebuildAllAudioItems once their changes are complete.
        if (juce::isPositiveAndBelow (item, (int) m.audioItems.size()))
            change (m.audioItems[(size_t) item]);
    });
}

// What the picture shows at one moment: a base and, in a dissolve, an overlay on top. A negative
// sourceTime means that the layer has nothing to show.
struct Sources
{
    bool found = false;
    Source base, overlay;
};

// The time given is on the timeline, while sourceTime in the answer is a place in the video file.
// The two differ once a piece has been moved.
Sources sourceAt (Session& session, double time)
{
    Sources s;
    s.found = session.getVideoLane().getVideoSourceAt (time, s.base, s.overlay);
    return s;
}

// Null when the sound channel's index lies outside the list of audio channels.
engine::AudioTrack* soundTrack (const Session& session)
{
    const auto& model = session.getModel();
    const int channel = model.video.soundChannel;
    return juce::isPositiveAndBelow (channel, (int) model.audioChannels.size()) ? model.audioChannels[(size_t) channel].track
                                                                                : nullptr;
}

// A missing track counts as not muted, so a check has to see true at least once before false says
// anything.
bool soundMuted (const Session& session)
{
    auto* track = soundTrack (session);
    return track != nullptr && track->isMuted (false);
}

// The -1 for a missing item lies far from the positions expected, so such a check fails by itself.
double itemEnd (const Session& session, int item)
{
    const auto& items = session.getModel().audioItems;
    return juce::isPositiveAndBelow (item, (int) items.size()) ? items[(size_t) item].start + items[(size_t) item].length : -1.0;
}

double itemStart (const Session& session, int item)
{
    const auto& items = session.getModel().audioItems;
    return juce::isPositiveAndBelow (item, (int) items.size()) ? items[(size_t) item].start : -1.0;
}

// Paints the panel into an image without showing a window. A file that cannot be opened is passed
// over, as the picture has no part in the verdict.
void writePanelPicture (TracksPanel& panel)
{
    const auto file = FeatureTests::pictureFile ("video_edit.png");
    file.deleteFile();
    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    {
        // The Graphics object ends with this block, so the drawing is finished before the image is
        // encoded.
        juce::Graphics g (image);
        panel.paintEntireComponent (g, true);
    }
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

// Lines 5 to 12: the picture edited on the Video track, then the late picture.
void editPart (bool& pass, Session& a, const juce::File& work, const juce::File& sound)
{
    auto& video = a.getVideoLane();
    // The length of 4 s matches the generated test picture and is what the single item on the new
    // track must take over.
    setVideo (a, [] (VideoLink& v) { v.offset = 0.0; v.duration = 4.0; });
    const bool added = video.addVideoLane();
    const int lane = video.getVideoLaneIndex();
    auto items = video.getVideoEditItems();
    const auto whole = sourceAt (a, 1.0);
    check (pass, "edit video: a Video track with the whole picture on it, the picture follows it",
           added && lane >= 0 && items.size() == 1
               && near (a.getModel().audioItems[(size_t) items[0]].length, 4.0, 1e-6) && whole.found
               && near (whole.base.sourceTime, 1.0, 1e-6) && near (whole.base.opacity, 1.0, 1e-6)
               && whole.overlay.sourceTime < 0.0);

    // After the cut the first piece covers 0 to 2 s and the second 2 to 4 s, both on the timeline
    // and in the video.
    if (! items.empty())
        a.getItems().getEdits().splitItem (items[0], 2.0, true);
    items = video.getVideoEditItems();
    // Without two pieces this block is skipped. The undo check near the end asks for two, so a
    // failed cut is still reported.
    if (items.size() == 2)
    {
        const int p1 = items[0], p2 = items[1];
        // The second piece now starts at 2.5 s, which leaves a gap from 2.0 to 2.5 s. It still
        // begins at 2 s of the video, so at 3.0 s on the timeline it shows 2 + 0.5 = 2.5 s. The
        // first piece fades from 1.5 to 2.0 s and is half dark at 1.75 s.
        setItem (a, p2, [] (auto& i) { i.start = 2.5; });
        setItem (a, p1, [] (auto& i) { i.fadeOut = 0.5; });
        a.getItems().rebuildAllAudioItems();
        const auto gap = sourceAt (a, 2.2), fading = sourceAt (a, 1.75), next = sourceAt (a, 3.0);
        check (pass, "...cut, moved: a black gap, a fade to black, the next piece from its own place in the video",
               gap.base.sourceTime < 0.0 && near (fading.base.opacity, 0.5, 0.02) && near (fading.base.sourceTime, 1.75, 1e-6)
                   && near (next.base.sourceTime, 2.5, 1e-6),
               juce::String (next.base.sourceTime, 3));

        setItem (a, p1, [] (auto& i) { i.fadeOut = 0.0; });
        // Moved to 1.8 s, the second piece overlaps the first until 2.0 s. At 1.9 s the overlap is
        // half over: the base shows 1.9 s, and the overlay shows 2 + 0.1 = 2.1 s of the video at
        // half opacity.
        setItem (a, p2, [] (auto& i) { i.start = 1.8; });
        a.getItems().rebuildAllAudioItems();
        const auto dissolve = sourceAt (a, 1.9);
        check (pass, "...two pieces overlapping: a dissolve (the later one half in, half way through)",
               near (dissolve.base.sourceTime, 1.9, 1e-6) && near (dissolve.overlay.sourceTime, 2.1, 1e-6)
                   && near (dissolve.overlay.opacity, 0.5, 0.02),
               juce::String (dissolve.base.sourceTime, 3) + " " + juce::String (dissolve.overlay.sourceTime, 3) + " "
                   + juce::String (dissolve.overlay.opacity, 3));

        // The gap from 2.0 to 2.5 s is back for the render, this time with a shorter fade that
        // starts at 1.7 s.
        setItem (a, p2, [] (auto& i) { i.start = 2.5; });
        setItem (a, p1, [] (auto& i) { i.fadeOut = 0.3; });
        a.getItems().rebuildAllAudioItems();
        juce::String error;
        const auto editSound = renderMaster (a, work.getChildFile ("edit.wav"), error);
        const auto editFilm = work.getChildFile ("edit.mp4");
        // Muxing needs a sound file, so a failed render becomes the error text. The picture range
        // here is 0 to 3 s, wider than the sound render's 0.5 to 2.5 s, and the film is expected
        // to last the full 3 s.
        error = editSound.isEmpty() ? juce::String ("no sound")
                                    : RenderExports::muxVideo (a, editSound.getFirst(), 0.0, 3.0, editFilm, RenderChoices::Picture::asItIs, false);
        const auto info = FFmpeg::probe (editFilm);
        // The three frames lie in the first piece before its fade, in the middle of the gap, and
        // in the second piece.
        const double b1 = frameBrightness (editFilm, info, 1.0), b2 = frameBrightness (editFilm, info, 2.25),
                     b3 = frameBrightness (editFilm, info, 2.8);
        // The gap's brightness must be at least 0 as well as below 0.03, so a negative result does
        // not pass for black.
        check (pass, "...rendered as edited: picture, the gap black, picture again (3 s, with sound)",
               error.isEmpty() && info.ok && info.hasAudio && std::abs (info.duration - 3.0) < 0.15 && b1 > 0.2 && b2 >= 0.0
                   && b2 < 0.03 && b3 > 0.2,
               error + " " + juce::String (info.duration, 2) + " brightness " + juce::String (b1, 2) + " / "
                   + juce::String (b2, 3) + " / " + juce::String (b3, 2));

        // A layout for the picture, with a fade at either end and an overlap from 1.7 to 2.0 s.
        setItem (a, p1, [] (auto& i) { i.fadeIn = 0.4; i.fadeOut = 0.0; });
        setItem (a, p2, [] (auto& i) { i.start = 1.7; i.fadeOut = 0.5; });
        a.getItems().rebuildAllAudioItems();
        a.getLanes().setLaneHeight (lane, 90);
        {
            // The panel works on the session and lives in its own block, so it is gone before the
            // lane is deleted below.
            TracksPanel panel (a);
            // The height allows 90 for each lane above the Video track and 300 more, so that this
            // track lies within the panel.
            panel.setSize (1000, lane * 90 + 300);
            panel.setPixelsPerBeat (110.0);
            panel.setScrollBeats (0.0);
            writePanelPicture (panel);

            // The drags start from plain pieces without fades: the first from 0 to 2 s, the second
            // from 3 s on.
            setItem (a, p2, [] (auto& i) { i.start = 3.0; i.fadeIn = i.fadeOut = 0.0; });
            setItem (a, p1, [] (auto& i) { i.fadeIn = i.fadeOut = 0.0; });
            a.getItems().rebuildAllAudioItems();
            panel.toggleMagnet();
            // Dropped 0.03 s past the first piece's end, the second piece must be pulled back to
            // exactly 2.0 s.
            dragItemToTime (panel, p2, 2.03, false);
            const double t1 = itemStart (a, p2);
            // No edge lies near 3.31 s, so the piece must stay there even with the magnet on. A
            // move to the grid would show up here.
            dragItemToTime (panel, p2, 3.31, false);
            const double t2 = itemStart (a, p2);
            setItem (a, p2, [] (auto& i) { i.start = 5.0; });
            // The first piece is 2 s long, so its end would land at 4.97 s. It must stick to the
            // other piece's start at 5.0 s, which proves that the end of a dragged piece is tested
            // as well as its start.
            dragItemToTime (panel, p1, 2.97, false);
            const double t3 = itemEnd (a, p1);
            setItem (a, p1, [] (auto& i) { i.start = 0.0; });
            setItem (a, p2, [] (auto& i) { i.start = 3.0; });
            // The flag makes this a drag of the end edge: the piece stays at 0 and its end moves
            // from 2.0 s to the other piece's start at 3.0 s.
            dragItemToTime (panel, p1, 2.97, true);
            const double t4 = itemEnd (a, p1);
            panel.toggleMagnet();
            // The trim made the piece 3 s long, so its old length is restored. Its end at 2.0 s
            // then lies near the drop at 2.03 s again, now with the magnet off.
            setItem (a, p1, [] (auto& i) { i.length = 2.0; });
            dragItemToTime (panel, p2, 2.03, false);
            const double t5 = itemStart (a, p2);
            // Positions that stick must hit the edge exactly, while free drops are given a
            // tolerance of 0.01 s.
            check (pass, "...Magnet on: a piece sticks to the other piece's edge (start, end, trimmed end), not to the grid; off: stays where dropped",
                   near (t1, 2.0, 1e-6) && near (t2, 3.31, 0.01) && near (t3, 5.0, 1e-6) && near (t4, 3.0, 1e-6)
                       && near (t5, 2.03, 0.01),
                   juce::String (t1, 3) + " " + juce::String (t2, 3) + " " + juce::String (t3, 3) + " " + juce::String (t4, 3)
                       + " " + juce::String (t5, 3));
            // Restores the layout with the gap, as the items stay in the session after this block.
            setItem (a, p2, [] (auto& i) { i.start = 2.5; });
            a.getItems().rebuildAllAudioItems();
        }
    }

    a.getLanes().deleteLane (video.getVideoLaneIndex());
    // Without the track there is no edit to report. Either no source at all or a negative time for
    // the base is accepted.
    const auto afterDelete = sourceAt (a, 1.0);
    check (pass, "...the Video track deleted: back to the sync",
           video.getVideoLaneIndex() < 0 && ! (afterDelete.found && afterDelete.base.sourceTime >= 0.0)
               && video.getVideoEditItems().empty());

    // Deleting the lane must still be the latest edit here, or the undo would take back something
    // else. It has to bring back the track together with both pieces.
    a.undo();
    check (pass, "...undo: editing again", video.getVideoLaneIndex() >= 0 && video.getVideoEditItems().size() == 2);

    setVideo (a, [] (VideoLink& v) { v.offset = 1.0; });
    const auto late = work.getChildFile ("late.mov");
    const auto error = RenderExports::muxVideo (a, sound, 0.5, 2.5, late, RenderChoices::Picture::proRes, false);
    const auto info = FFmpeg::probe (late);
    // The length follows from the range, 2.5 - 0.5 = 2 s, and not from the place where the picture
    // begins.
    check (pass, "...a picture that starts later than the render: it waits, the file is as long as the render",
           error.isEmpty() && info.ok && std::abs (info.duration - 2.0) < 0.2, error + " " + juce::String (info.duration, 3));
}

// Lines 13 to 18: the video's own sound as a guide.
void guidePart (bool& pass, engine::Engine& engine, const juce::File& work, const juce::File& tone)
{
    const auto film = work.getChildFile ("with sound.mp4");
    const auto flac = work.getChildFile ("with sound.flac");
    // The film is 3 s of a test pattern with a 440 Hz tone, and its first audio stream is then
    // copied to a FLAC file. The second command runs only if the first succeeded, so the first
    // error is kept.
    auto error = ffmpeg ({ "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                           "sine=frequency=440:sample_rate=48000", "-t", "3", "-c:v", "mpeg4", "-c:a", "aac", "-shortest",
                           film.getFullPathName() });
    if (error.isEmpty())
        error = ffmpeg ({ "-i", film.getFullPathName(), "-map", "0:a:0", "-vn", "-c:a", "flac", "-f", "flac", flac.getFullPathName() });

    Session b (engine);
    setVideo (b, [&film] (VideoLink& v) { v.file = film.getFullPathName(); v.fps = 25.0; });
    b.getVideoLane().setVideoSoundFile (flac);
    auto clips = videoSoundClips (b);
    // Held as a reference, so a later check that reads soundChannel sees the model as it is by
    // then.
    const auto& video = b.getModel().video;
    // The start must be exact, but the length may be off by 0.1 s, because AAC works in blocks of
    // 1024 samples and pads the sound.
    check (pass, "video sound: copied out, plays with the picture on its own channel (the Video window's controls work on it)",
           error.isEmpty() && b.hasVideoSound() && video.soundChannel == video.audioChannel && clips.size() == 1
               && near (clips[0]->getPosition().getStart(), 0.0, 1e-6) && near (clips[0]->getPosition().getLength(), 3.0, 0.1),
           error + " " + juce::String ((int) clips.size()));

    // The new offset reaches the clip through refreshVideoSound. The list of clips is fetched
    // again afterwards, since the old pointers may no longer be valid.
    setVideo (b, [] (VideoLink& v) { v.offset = 1.0; });
    b.getVideoLane().refreshVideoSound();
    b.markModified();
    clips = videoSoundClips (b);
    check (pass, "...follows the picture's offset (1 s later)",
           clips.size() == 1 && near (clips[0]->getPosition().getStart(), 1.0, 1e-6));

    b.getVideoLane().setVideoSoundMuted (true);
    const bool mutedOn = soundMuted (b);
    b.getVideoLane().setVideoSoundMuted (false);
    // The first half needs a real muted track, so the second half cannot pass merely because no
    // track was found.
    check (pass, "...the mute light mutes it", mutedOn && ! soundMuted (b));

    const int item = b.getItems().getAudio().addAudioItem (tone, 0, 1.0);
    // The tone's channel is entered as the video's audio channel, which is the state after the
    // sound has been imported as a track. A failed add gives -1 and no channel.
    setVideo (b, [&b, item] (VideoLink& v)
    {
        v.audioChannel = item >= 0 ? b.getModel().audioItems[(size_t) item].channel : -1;
    });
    b.getVideoLane().refreshVideoSound();
    b.markModified();
    const bool quiet = videoSoundClips (b).empty() && ! b.hasVideoSound();
    // The channel still exists but has no items left, so the guide has to take over again.
    b.applyEdit ({}, [] (SessionModel& m) { m.audioItems.clear(); });
    b.getItems().rebuildAllAudioItems();
    b.getVideoLane().refreshVideoSound();
    check (pass, "...imported as a track: the hidden sound goes quiet; the track's items deleted: it plays again",
           quiet && videoSoundClips (b).size() == 1 && video.soundChannel == video.audioChannel);

    // The tone gives the Master something to play. Two silent renders would also be equal and
    // prove nothing about the guide.
    b.getItems().getAudio().addAudioItem (tone, 0, 0.0);
    b.getVideoLane().refreshVideoSound();
    // The same range is rendered with the guide on and with it muted. If the guide reached the
    // Master, the two buffers would differ.
    const auto on = renderMasterToBuffer (b, work, bufferOptions(), "guide on.wav");
    b.getVideoLane().setVideoSoundMuted (true);
    const auto off = renderMasterToBuffer (b, work, bufferOptions(), "guide off.wav");
    b.getVideoLane().setVideoSoundMuted (false);
    // Starts at 1 when the lengths differ or nothing was rendered, which fails the check and skips
    // the loops. Otherwise it becomes the largest gap between two samples, and the search stops
    // once it reaches 1.
    float difference = on.getNumSamples() == off.getNumSamples() && on.getNumSamples() > 0 ? 0.0f : 1.0f;
    for (int c = 0; c < std::min (on.getNumChannels(), off.getNumChannels()) && difference < 1.0f; ++c)
        for (int i = 0; i < on.getNumSamples() && difference < 1.0f; ++i)
            difference = std::max (difference, std::abs (on.getSample (c, i) - off.getSample (c, i)));
    const float level = on.getNumSamples() > 0 ? on.getMagnitude (0, on.getNumSamples()) : 0.0f;
    check (pass, "...a Master render leaves it out (it's a guide; import it to mix it)",
           b.hasVideoSound() && level > 0.1f && difference < 1e-6f, juce::String (difference, 6));

    const auto project = work.getChildFile ("sound.tlv");
    ProjectDocument::SaveOptions save;
    save.adopt = true;
    b.getDocument().saveProject (project, save);
    // Opened from the file while the first session still exists, so the sound's path has to come
    // from the saved project.
    Session reopened (engine, project);
    reopened.getVideoLane().refreshVideoSound();
    check (pass, "...saved with the project",
           reopened.hasVideoSound() && juce::File (reopened.getModel().video.soundFile) == flac);
}
} // namespace

bool renderVideo (engine::Engine& engine)
{
    // Nothing here can run without FFmpeg, so the test reports a skip and counts as passed.
    if (! FFmpeg::isAvailable())
    {
        SelfTest::skipped ("render video", "no FFmpeg");
        std::cout << "PASS" << std::endl;
        return true;
    }

    bool pass = true;
    const auto work = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tolva render video test");
    work.deleteRecursively();
    work.createDirectory();

    const auto picture = work.getChildFile ("picture.mp4");
    // The codec is mpeg4 so that the export that keeps the picture as it is can be recognised by
    // the same codec in its output.
    auto error = ffmpeg ({ "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "4", "-c:v", "mpeg4", "-q:v", "4",
                           picture.getFullPathName() });
    check (pass, "render video: a test picture", error.isEmpty() && picture.existsAsFile(), error);

    const auto tone = work.getChildFile ("tone.wav");
    writeGuideTone (tone);
    {
        // The session has its own block and is closed before the guide part begins and before the
        // folder is deleted.
        Session a (engine);
        a.getItems().getAudio().addAudioItem (tone, 0, 0.0);
        setVideo (a, [&picture] (VideoLink& v)
        {
            v.file = picture.getFullPathName();
            v.fps = 25.0;
            // 3600 s is one hour, so the picture starts at 01:00:00:00.
            v.startTimecode = 3600.0;
            v.offset = 0.0;
        });
        juce::String renderError;
        const auto sound = renderMaster (a, work.getChildFile ("mix.wav"), renderError);
        check (pass, "...the sound rendered", sound.size() == 1, renderError);

        // The exports and the editing need this sound. The guide part further down does not, and
        // runs either way.
        if (sound.size() == 1)
        {
            using Picture = RenderChoices::Picture;
            struct Export { Picture format; const char* name; const char* codec; };
            // The first format keeps the picture's codec, while the other two encode it anew, and
            // the codec found in the file tells them apart.
            for (const auto& e : { Export { Picture::asItIs, "copy.mp4", "mpeg4" }, Export { Picture::proRes, "prores.mov", "prores" },
                                   Export { Picture::h264, "h264.mp4", "h264" } })
            {
                // Whether H.264 can be written depends on the FFmpeg in use, so a missing encoder
                // skips this format without failing the test.
                if (e.format == Picture::h264 && RenderExports::chooseH264Encoder().isEmpty())
                {
                    SelfTest::skipped ("...H.264", "no H.264 encoder in this FFmpeg");
                    continue;
                }
                const auto output = work.getChildFile (e.name);
                const auto muxError = RenderExports::muxVideo (a, sound.getFirst(), 0.5, 2.5, output, e.format, false);
                const auto info = FFmpeg::probe (output);
                check (pass, juce::String ("...") + e.name + ": picture + sound, 2 s long",
                       muxError.isEmpty() && info.ok && info.width == 320 && info.hasAudio
                           && std::abs (info.duration - 2.0) < 0.15 && info.codec == e.codec,
                       muxError + " " + info.error + " " + juce::String (info.width) + " " + info.codec + " "
                           + juce::String (info.duration, 3) + (info.hasAudio ? " audio" : " no audio"));
                // 0.5 s at 25 fps is 12.5 frames, and the timecode counts the 12 whole ones.
                if (output.hasFileExtension (".mov"))
                    check (pass, "...the MOV carries the start timecode (01:00:00:12 = 0.5 s in at 25 fps)",
                           info.timecode == "01:00:00:12", info.timecode);
            }
            editPart (pass, a, work, sound.getFirst());
        }
    }

    guidePart (pass, engine, work, tone);

    work.deleteRecursively();
    std::cout << (pass ? "PASS" : "FAIL") << std::endl;
    return pass;
}
} // namespace FeatureTests
