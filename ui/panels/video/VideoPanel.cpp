/*
 * Runs the video panel: it opens a film, keeps its picture in step with the session's transport,
 * and draws the picture, overlays and controls. openFile clears the old film and probes the new
 * one on another thread; probeFinished then stores the result in the session's video link and
 * starts the reader, filmstrip, cut search and sound. updateFrame runs with the screen's refresh
 * and repaints what changed, while a slower timer follows state that is set elsewhere. Edits to
 * the link made here go through changeVideo, apart from editor cut lists, which the video lane
 * imports itself. The geometry methods work from the panel's size and flags, so layout, painting
 * and mouse hits agree.
 */
#include "ui/panels/video/VideoPanel.h"

#include "ui/panels/video/VideoCutFinder.h"
#include "ui/panels/video/VideoFilmstrip.h"
#include "ui/panels/video/VideoMuteLight.h"

#include "session/Session.h"
#include "session/ops/SessionTransport.h"
#include "session/ops/SessionFaderGestures.h"
#include "session/ops/SessionVideoLane.h"
#include "interchange/Interchange.h"
#include "session/import/MediaImport.h"
#include "settings/Settings.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"
#include "platform/DetachedThread.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>

namespace
{
constexpr int topBarHeight = 44;

const juce::Colour panelBackground { 0xff0b0b0d };
const juce::Colour pictureBackground { 0xff050506 };
const juce::Colour pictureOutline { 0xff222228 };
const juce::Colour buttonFace { 0xff070708 };

juce::Path svg (const char* data)                   { return juce::Drawable::parseSVGPath (data); }
juce::Path pausePath()                              { return svg ("M2 2h3v10H2zM9 2h3v10H9z"); }

void styleTopButton (IconButton& b)
{
    // Both toggle states get the same colours, so a toggle does not change the button's look.
    b.iconColour = b.onIconColour = Theme::accent;
    b.backgroundColour = b.onBackgroundColour = Theme::accentDark;
}

void stylePlayButton (IconButton& b)
{
    b.iconColour = b.onIconColour = Theme::bg;
    b.backgroundColour = b.onBackgroundColour = Theme::accent;
}

double nowMs()                                      { return juce::Time::getMillisecondCounterHiRes(); }
} // namespace

VideoPanel::VideoPanel (Session& s)
    : session (s),
      ffmpegAvailable (FFmpeg::isAvailable()),
      debug (std::getenv ("TOLVA_VIDEO_DEBUG") != nullptr),
      videoSound (s),
      openButton ("Open", Icons::folder(), false),
      fullScreenButton ("Full screen", svg ("M1 5V1h4M11 1h4v4M15 11v4h-4M5 15H1v-4"), false),
      sidePanelButton ("Side panel", svg ("M1 1.5h14v11H1zM10.5 1.5v11"), false),
      filmstripButton ("Filmstrip", svg ("M1 1.5h14v13H1zM1 10.5h14M4.5 10.5v4M8 10.5v4M11.5 10.5v4"), false),
      previousCutButton ("Previous cut", svg ("M2 1v10M12 1 5 6l7 5z"), false),
      backButton ("Back one frame", svg ("M8 2 4 6l4 4"), false),
      stopButton ("Stop", svg ("M2 2h8v8H2z"), false),
      playButton ("Play", Icons::play(), true),
      forwardButton ("Forward one frame", svg ("m4 2 4 4-4 4"), false),
      nextCutButton ("Next cut", svg ("M12 1v10M2 1l7 5-7 5z"), false)
{
    setWantsKeyboardFocus (true);
    // Made before anything that can lay the panel out: openFile and resized both use the filmstrip
    // without a null test.
    filmstrip = std::make_unique<Filmstrip> (*this);
    addAndMakeVisible (*filmstrip);

    openButton.setTooltip ("Open a video file");
    fullScreenButton.setTooltip ("Full screen (F, Esc to leave)");
    previousCutButton.setTooltip ("Previous cut (Up)");
    backButton.setTooltip ("Back one frame (Left)");
    stopButton.setTooltip ("Stop");
    playButton.setTooltip ("Play / Stop (Space)");
    forwardButton.setTooltip ("Forward one frame (Right)");
    nextCutButton.setTooltip ("Next cut (Down)");
    styleTopButton (openButton);
    styleTopButton (fullScreenButton);
    stylePlayButton (playButton);

    openButton.onClick = [this] { chooseFile(); };
    sidePanelButton.setTooltip ("Hide / show the side panel (hidden automatically in full screen)");
    styleTopButton (sidePanelButton);
    sidePanelButton.onClick = [this] { setSidePanelShown (! sidePanelShown); };
    filmstripButton.onClick = [this] { setFilmstripShown (! filmstripShown); };
    filmstripShown = settings::getBool ("video.filmstrip", true);
    styleFilmstripButton();
    fullScreenButton.onClick = [this] { fullScreenAsked(); };
    stopButton.onClick = [this] { session.getTransport().stop(); };
    playButton.onClick = [this] { session.getTransport().togglePlayback(); };
    backButton.onClick = [this] { stepFrames (-1); };
    forwardButton.onClick = [this] { stepFrames (1); };
    previousCutButton.onClick = [this] { jumpToCut (-1); };
    nextCutButton.onClick = [this] { jumpToCut (1); };

    for (auto* b : { &openButton, &fullScreenButton, &sidePanelButton, &filmstripButton, &previousCutButton, &backButton, &stopButton,
                     &playButton, &forwardButton, &nextCutButton })
    {
        // Keyboard focus stays with the panel, so that after a click on a button the arrow keys
        // and Space still reach keyPressed.
        b->setWantsKeyboardFocus (false);
        addAndMakeVisible (*b);
    }

    createSidePanelControls();
    // Called when the film's sound has been prepared, which can change what the side panel's
    // controls should show.
    videoSound.onSoundReady = [this] { refreshControls(); };
    refreshControls();

    // A session that already has a film linked opens it straight away. A link whose file is
    // missing is left in the model, and getInfoLine still shows its name.
    const juce::File linked (session.getModel().video.file);
    if (session.getModel().video.file.isNotEmpty() && linked.existsAsFile())
        openFile (linked);

    // The picture follows the screen's refresh; the timer, about 30 times a second, does the work
    // that need not be that exact.
    vblank = std::make_unique<juce::VBlankAttachment> (this, [this] { updateFrame(); });
    startTimer (33);
    // Comes last, because it calls resized, which places all the children made above.
    setSize (1280, 736);
}

VideoPanel::~VideoPanel()
{
    // A reset running now lands and ends its gesture while the panel is whole.
    ParamSlider::finishResetsIn (*this, ParamSlider::ResetEnding::land);
    // A drag under way ends now too, through its callbacks, where it was left.
    ParamSlider::finishDragsIn (*this);
    // And the level's fader is let go of whatever still holds it (its
    // parameter undo would wait for it for good); ending a gesture not held
    // does nothing.
    session.getFaderGestures().end (FaderControl::videoSound());
    if (fullScreen)
        juce::Desktop::getInstance().setKioskModeComponent (nullptr);
    // The timer and the refresh callback stop first, since both use the cut finder and the
    // pictures released below.
    stopTimer();
    vblank.reset();
    cutFinder.reset();
    pictures.clear();
}

// --- opening ----------------------------------------------------------------------

void VideoPanel::chooseFile()
{
    const juce::File current (session.getModel().video.file);
    // Held in a member because launchAsync returns at once and the chooser has to live until the
    // user answers.
    chooser = std::make_unique<juce::FileChooser> ("Open a video", current.getParentDirectory(),
                                                   "*.mov;*.mp4;*.m4v;*.avi;*.mkv;*.mxf;*.webm;*.mpg;*.mts");
    juce::Component::SafePointer<VideoPanel> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe] (const juce::FileChooser& fc)
    {
        if (auto* panel = safe.getComponent(); panel != nullptr && fc.getResult().existsAsFile())
            panel->bringFile (fc.getResult());
    });
}

void VideoPanel::bringFile (const juce::File& chosen)
{
    juce::Component::SafePointer<VideoPanel> safe (this);
    // The import may offer another file than the one chosen, so the panel opens the first usable
    // file it reports, and nothing when there is none.
    MediaImport::bring (session, { chosen }, MediaImport::Kind::video, [safe] (const MediaImport::Brought& brought)
    {
        const auto usable = brought.usable();
        if (auto* p = safe.getComponent(); p != nullptr && ! usable.isEmpty())
            p->openFile (usable.getFirst());
    });
}

void VideoPanel::openFile (const juce::File& film)
{
    // Everything that belongs to the old film goes before the probe starts, so nothing of it is
    // drawn or searched while the new one is being opened.
    cutFinder.reset();
    filmstrip->setFilm ({}, {});
    pictures.clear();
    info = {};
    file = juce::File();
    pan = {};

    if (ffmpegAvailable)
    {
        opening = true;
        status = "Opening " + film.getFileName() + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
        // Numbers this opening. If film A is opened as 1 and film B as 2 before A's probe answers,
        // A's answer still carries 1 and probeFinished drops it.
        const auto thisGeneration = ++generation;
        juce::WeakReference<VideoPanel> weak (this);
        platform::launchDetached ([weak, film, thisGeneration]
        {
            // The probe runs off the message thread so that a slow disk does not freeze the
            // window. The weak reference is looked at back on the message thread, where the panel
            // may be gone by then.
            auto result = FFmpeg::probe (film);
            juce::MessageManager::callAsync ([weak, film, result, thisGeneration]
            {
                if (auto* panel = weak.get())
                    panel->probeFinished (film, result, thisGeneration);
            });
        });
    }
    else
    {
        // No system player stands in on this platform: the reason is shown instead.
        status = "Could not open " + film.getFileName() + ": " + FFmpeg::notFoundMessage();
    }
    // Also switches the cut buttons on or off, as resized sets them from whether a reader is
    // there.
    resized();
    repaint();
}

void VideoPanel::changeVideo (const std::function<void (VideoLink&)>& change)
{
    // Works on a copy and hands it over whole, so several fields changed together reach the
    // session as one change. The callback has returned before this method does, so callers may
    // capture locals by reference.
    auto video = session.getModel().video;
    change (video);
    session.getVideoLane().setVideoLink (video);
}

void VideoPanel::probeFinished (const juce::File& film, const FFmpeg::MediaInfo& result, int resultGeneration)
{
    if (resultGeneration != generation)
        return;
    opening = false;

    if (result.ok && result.width > 0)
    {
        // Compared before the link is overwritten below. Opening the film that is already linked
        // keeps its cuts, names, rate and start timecode; another film gets fresh ones.
        const bool changed = film.getFullPathName() != session.getModel().video.file;
        info = result;
        file = film;
        status = {};
        pictures.setFilm (film, result);

        changeVideo ([&] (VideoLink& video)
        {
            video.duration = result.duration;
            video.file = film.getFullPathName();
            if (! changed)
                return;
            // The rate is set before the start timecode is parsed, because the parser counts the
            // timecode's frames at it.
            video.fps = PictureSync::nearestStandardRate (result.fps);
            video.cuts.clear();
            video.shotNames.clear();
            video.cutsScanned = false;
            video.cutsFrom = {};
            video.audioChannel = -1;
            // The order is the one paintOverlays reads by index: 0 timecode, 1 shot label, 2 safe
            // areas, 3 streamers.
            video.overlays = { settings::getBool ("video.overlay.timecode", true),
                               settings::getBool ("video.overlay.shots", true),
                               settings::getBool ("video.overlay.safe", false),
                               settings::getBool ("video.overlay.streamers", false) };
            if (result.timecode.isNotEmpty())
            {
                // Drop-frame timecodes are read as if their ";" were a ":".
                const auto start = SessionTransport::parseTimecode (result.timecode.replace (";", ":"), video.fps);
                // A negative result leaves the start timecode as it was.
                if (start >= 0.0)
                    video.startTimecode = start;
            }
        });
        if (changed)
            session.applyVideoTimecode();
        // From here on the order matters: file and info are already set, which updateReaderSize
        // and findCuts need in order to do anything.
        updateReaderSize();
        filmstrip->setFilm (film, result);
        // A film is searched on opening until a search has completed for it, unless the setting
        // turns that off.
        if (! session.getModel().video.cutsScanned && settings::getBool ("video.autoCuts", true))
            findCuts (false);
        videoSound.prepare (film, result.hasAudio);
        refreshControls();
    }
    else
    {
        // A file that probes well but has no picture, such as a sound file, ends up here too and
        // gets its own wording.
        status = "FFmpeg could not open " + film.getFileName() + ": " + (result.ok ? juce::String ("no picture in the file") : result.error);
    }
    resized();
    repaint();
}

// --- picture sync ----------------------------------------------------------------

double VideoPanel::frameRate() const
{
    const auto* reader = pictures.getReader();
    // Offers three rates: the reader's (0 when there is no reader), the probed one and the
    // session's.
    return PictureSync::referenceRate (reader != nullptr ? reader->fps : 0.0, info.fps, session.getModel().video.fps);
}

double VideoPanel::displayTime()
{
    const auto& transport = session.getTransport();
    // The time to draw rather than the bare transport position: the playing state, the present
    // time and the user's display delay, given in frames, go into it.
    return clock.timeFor (transport.getPositionSeconds(), transport.isPlaying(),
                          settings::getDouble ("video.displayDelayFrames", 0.0), session.getModel().video.fps, nowMs());
}

double VideoPanel::videoTime()
{
    // The result is a time in the film and may lie outside it, so the callers that draw test it
    // against 0 and the duration.
    return PictureSync::sourcesAt (session, displayTime()).mainTime;
}

void VideoPanel::updateFrame()
{
    const bool playing = session.getTransport().isPlaying();
    const auto shown = displayTime();
    const auto sources = PictureSync::sourcesAt (session, shown);
    bool changed = pictures.update (sources, playing);

    // The timecode can move on while the picture stands still, for example past the film's end.
    // Its frame number is compared separately, so at 25 fps the counter is repainted about 25
    // times a second and not at every screen refresh.
    const auto n = PictureSync::frameAt (shown, session.getModel().video.fps);
    if (n != lastTimecodeFrame)
    {
        lastTimecodeFrame = n;
        repaint (transportRow());
        changed = true;
    }
    if (changed)
        repaint (pictureArea());
    updateFilmstripPlayhead();
}

void VideoPanel::updateFilmstripPlayhead()
{
    const auto h = videoTime();
    const auto d = filmstrip->getDuration();
    // -100 stands for a playhead outside the film and is well off the strip, so repainting there
    // costs nothing.
    const int x = h >= 0.0 && h <= d ? juce::roundToInt (h / juce::jmax (d, 0.001) * filmstrip->getWidth()) : -100;
    if (x == filmstrip->lastPlayheadX)
        return;
    // Repaints two narrow bands, at the old place and the new. Three pixels to either side cover
    // the 2-pixel line even though the position is rounded here and cut off in xOf.
    filmstrip->repaint (filmstrip->lastPlayheadX - 3, 0, 6, filmstrip->getHeight());
    filmstrip->repaint (x - 3, 0, 6, filmstrip->getHeight());
    filmstrip->lastPlayheadX = x;
}

// --- cuts -----------------------------------------------------------------------------

void VideoPanel::findCuts (bool force)
{
    if (! hasFilm() || ! file.existsAsFile())
        return;
    // Cleared first, so that a forced search broken off before its end is taken up again the next
    // time the film is opened.
    if (force)
        changeVideo ([] (VideoLink& video) { video.cutsScanned = false; });
    // The old finder is destroyed before the new one is made. Assigning alone would construct the
    // new one while the old still existed.
    cutFinder.reset();
    cutFinder = std::make_unique<CutFinder> (*this, file, info);
    cutFinder->startThread (juce::Thread::Priority::low);
    repaint();
}

void VideoPanel::cutsFound (const juce::File& film, const std::vector<double>& cuts)
{
    // A result can come in after another film has been linked; its times mean nothing for that
    // one.
    if (juce::File (session.getModel().video.file) != film)
        return;
    changeVideo ([&] (VideoLink& video)
    {
        video.cuts = cuts;
        // Names go by shot index, so they would land on the wrong shots of a new set of cuts.
        video.shotNames.clear();
        video.cutsFrom = {};
        video.cutsScanned = true;
    });
    filmstrip->repaint();
    repaint();
}

juce::String VideoPanel::cutLine() const
{
    const auto& video = session.getModel().video;
    const auto n = (int) video.cuts.size();
    const auto cutsText = juce::String (n) + (n == 1 ? " cut" : " cuts");
    // A search under way is shown before anything already stored, whatever its source.
    if (cutFinder != nullptr)
        return "Finding cuts " + juce::String (juce::roundToInt (cutFinder->progress.load() * 100.0)) + "%"
             + (cutFinder->paused ? " (paused while playing)" : "");
    if (video.cutsFrom.isNotEmpty())
        return cutsText + " from the editor's " + video.cutsFrom;
    // There is one shot more than there are cuts: 3 cuts read as "3 cuts, 4 shots".
    if (video.cutsScanned || n > 0)
        return cutsText + ", " + juce::String (n + 1) + " shots";
    return "Cuts not searched";
}

void VideoPanel::chooseEditorCuts()
{
    const juce::File remembered (settings::getString ("import.timelineFolder", {}));
    editorCutsChooser = std::make_unique<juce::FileChooser> ("The picture editor's cut list",
                                                             remembered.isDirectory() ? remembered : juce::File(),
                                                             "*.edl;*.aaf;*.omf;*.omfi");
    juce::Component::SafePointer<VideoPanel> safe (this);
    editorCutsChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                    [safe] (const juce::FileChooser& fc)
    {
        auto* p = safe.getComponent();
        const auto chosen = fc.getResult();
        if (p == nullptr || ! chosen.existsAsFile())
            return;
        // The folder is remembered even when the list turns out to hold nothing usable.
        settings::set ("import.timelineFolder", chosen.getParentDirectory().getFullPathName());
        juce::String message;
        // A box appears when no cuts were taken; otherwise the new cuts on the strip are the
        // answer.
        if (p->applyEditorCuts (chosen, message) == 0)
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, "Cuts from the editor", message);
        p->repaint();
    });
}

int VideoPanel::applyEditorCuts (const juce::File& list, juce::String& message)
{
    // 30000/1001 is 29.97003, so a plain 29.97 is off by about 0.00003, far more than the
    // tolerance.
    const auto fps = frameRate();
    // Only the exact NTSC rate counts as drop-frame; a typed 29.97 does not.
    const bool dropFrame = std::abs (fps - 30000.0 / 1001.0) < 1.0e-9;
    const auto timeline = Interchange::read (list, fps, dropFrame);

    if (timeline.cuts.empty())
    {
        // The reader's own error is given when nothing at all was read. A list with clips but no
        // picture cuts gets the message about V1.
        message = timeline.error.isNotEmpty() && timeline.clips.empty()
                      ? timeline.error
                      : "There are no picture events (V1) in " + list.getFileName() + ".";
        return 0;
    }

    // A search still running would replace the editor's cuts through cutsFound when it ended.
    cutFinder.reset();
    SessionVideoLane::PictureEvents events;
    events.name = timeline.title;
    events.fileName = list.getFileName();
    for (const auto& cut : timeline.cuts)
        events.events.push_back ({ cut.time, cut.name });
    // The start timecode goes along because the list's times are timecodes, not times counted from
    // the film's first frame.
    const auto taken = session.getVideoLane().importVideoCuts (events, session.getModel().video.startTimecode);
    if (taken > 0)
    {
        message = juce::String (taken) + " cuts from " + list.getFileName() + ".";
        repaint();
        // The return value is the number of cuts the link now holds, while the message gives the
        // number taken. Callers test it against 0.
        return (int) session.getModel().video.cuts.size();
    }
    // Taking none left the cuts and names as they were (and took no undo step).
    message = "None of its " + juce::String ((int) timeline.cuts.size()) + " picture cuts fall inside this video. They start at "
            + Interchange::formatTimecode (timeline.cuts.front().time, timeline.fps, timeline.dropFrame)
            + ": check Start timecode (and Offset) in the Sync section.";
    return 0;
}

void VideoPanel::setFilmstripShown (bool shown)
{
    filmstripShown = shown;
    settings::set ("video.filmstrip", shown);
    styleFilmstripButton();
    // The picture's height depends on the strip being shown, so the whole layout is worked out
    // again.
    resized();
    repaint();
}

void VideoPanel::styleFilmstripButton()
{
    filmstripButton.iconColour = filmstripButton.onIconColour = filmstripShown ? Theme::accent : Theme::textMuted;
    filmstripButton.backgroundColour = filmstripButton.onBackgroundColour = filmstripShown ? Theme::accentDark : juce::Colours::transparentBlack;
    filmstripButton.setTooltip (filmstripShown ? "Hide the filmstrip (shots and cuts under the picture)"
                                               : "Show the filmstrip (shots and cuts under the picture)");
    filmstripButton.repaint();
}

void VideoPanel::updateReaderSize()
{
    if (! hasFilm() || ! file.existsAsFile())
        return;
    const auto scale = (double) juce::Component::getApproximateScaleFactorForComponent (this);
    // Frames are decoded for the size they are drawn at, in the screen's real pixels, so the box
    // depends on the zoom, the layout and the display's scale.
    const auto box = PictureSync::decodeBox (zoom, info.width, info.height, pictureBounds(), scale);
    pictures.useBox (box);
}

void VideoPanel::seekToVideoTime (double v)
{
    session.getTransport().setPositionSeconds (PictureSync::seekPosition (v, frameRate(), session.getModel().video));
}

void VideoPanel::stepFrames (int n)
{
    auto& transport = session.getTransport();
    // With a video lane the step is one frame of the session's rate along the timeline, and the
    // film's own frames are not looked at.
    if (session.getVideoLane().getVideoLaneIndex() >= 0)
    {
        transport.setPositionSeconds (transport.getPositionSeconds() + n / juce::jmax (session.getModel().video.fps, 1.0));
        return;
    }
    // Otherwise the step goes through whole frame numbers of the film: at 24 fps, 2.0 s is frame
    // 48, and one step forward seeks to 49 / 24 = 2.042 s.
    const auto fps = frameRate();
    seekToVideoTime ((double) (PictureSync::frameAt (videoTime(), fps) + n) / fps);
}

void VideoPanel::jumpToCut (int direction)
{
    // Cuts are video times that need not fall on a frame's start: the
    // transport lands a quarter frame after the cut itself, so the frame shown
    // is the new shot's and the next jump moves on past it.
    const auto& video = session.getModel().video;
    const auto t = videoTime();
    const auto fps = frameRate();
    // At 25 fps half a frame is 20 ms and the landing point is 10 ms past the cut. Standing at
    // 10.01 after a jump to 10.0, the next jump looks beyond 10.03 or before 9.99, so the cut just
    // reached is not found again.
    const auto halfFrame = 0.5 / fps;
    std::optional<double> to;
    if (direction > 0)
    {
        // Relies on the cuts being in ascending order, since it stops at the first one far enough
        // ahead. With none ahead the transport stays where it is.
        for (auto c : video.cuts)
            if (c > t + halfFrame)
            {
                to = c;
                break;
            }
    }
    else
    {
        // Before the first cut, going back leads to the film's start.
        to = 0.0;
        for (auto c : video.cuts)
            if (c < t - halfFrame)
                to = std::max (*to, c);
    }
    if (to)
        session.getTransport().setPositionSeconds (video.toVideoTime (*to + 0.25 / fps));
}

void VideoPanel::setZoom (int newZoom)
{
    if (! hasFilm())
        return;
    // 0 is fit, 1 is 50% and 2 is 100%, in the order of the zoom boxes. The pan belongs to the old
    // size, so it is dropped.
    zoom = juce::jlimit (0, 2, newZoom);
    pan = {};
    updateReaderSize();
    repaint();
}

// --- geometry ----------------------------------------------------------------------

juce::Rectangle<int> VideoPanel::sidePanelBounds() const
{
    // Full screen hides the side panel without touching sidePanelShown, so it comes back by itself
    // afterwards.
    if (! sidePanelShown || fullScreen)
        return {};
    const auto w = juce::jmin (getWidth(), 296);
    return { getWidth() - w, topBarHeight, w, juce::jmax (0, getHeight() - topBarHeight) };
}

juce::Rectangle<int> VideoPanel::pictureArea() const
{
    // At 1280 x 736 with the side panel shown, the area starts at 16, 60 and is 952 wide. Its
    // height is 660 less 124 with the filmstrip, which is 536, or less 48 without it.
    const auto side = juce::jmin (getWidth(), sidePanelBounds().getWidth());
    auto area = getLocalBounds().withTrimmedTop (topBarHeight);
    area = juce::Rectangle<int> (area.getX() + 16, area.getY() + 16,
                                 juce::jmax (0, area.getWidth() - side - 32), juce::jmax (0, area.getHeight() - 32));
    return area.withHeight (juce::jmax (0, area.getHeight() - (filmstripShown && ffmpegAvailable ? 124 : 48)));
}

juce::Rectangle<int> VideoPanel::transportRow() const
{
    const auto side = juce::jmin (getWidth(), sidePanelBounds().getWidth());
    // The row ends 16 pixels above the bottom edge and is at most 36 high: in a panel 736 high it
    // runs from 684 to 720. In a very low panel its height shrinks to 0 instead of going negative.
    const auto hPrime = juce::jmax (0, getHeight() >= 45 ? getHeight() - 76 : 0);
    const auto h = juce::jmin (hPrime, 36);
    return { 16, 60 + hPrime - h, juce::jmax (0, getWidth() - side - 32), h };
}

juce::Rectangle<float> VideoPanel::pictureBounds() const
{
    return PictureSync::pictureBounds (pictureArea(), info.width, info.height, zoom, pan);
}

juce::Rectangle<int> VideoPanel::zoomBox (int k) const
{
    const auto row = transportRow();
    // The three boxes with their frame take 144 pixels at the row's right end. A row 952 wide
    // starting at 16 puts them at 827, 873 and 919; a narrower row than 144 gets them centred
    // instead.
    const auto x = row.getWidth() >= 144 ? row.getX() + row.getWidth() - 144 + 3 + 46 * k
                                         : row.getX() + (row.getWidth() - 144) / 2 + 3 + 46 * k;
    return { x, row.getY() + (row.getHeight() - 34) / 2 + 3, 46, 28 };
}

void VideoPanel::resized()
{
    auto x = getWidth() - 12;
    filmstripButton.setVisible (ffmpegAvailable);
    for (auto* b : { &openButton, &fullScreenButton, &sidePanelButton, &filmstripButton })
    {
        // Placed from the right edge leftwards, so the first button in the list is the rightmost.
        // In a very narrow panel the widths shrink to 0.
        const auto w = juce::jmin (30, juce::jmax (0, x));
        b->setBounds (x - w, 7, w, 30);
        x -= w + 6;
    }
    // Gives back the gap left after the last button, so the sound controls end right beside it.
    layoutSoundControls (x + 6);
    layoutSidePanel();

    const auto row = transportRow();
    // 64 high with 12 pixels free above and below: the 76 here is the difference between 124 and
    // 48 in pictureArea, and the two have to change together.
    filmstrip->setBounds (row.getX(), row.getY() - 76, row.getWidth(), 64);
    filmstrip->setVisible (filmstripShown && ffmpegAvailable);
    auto group = juce::Rectangle<int> (256, 30).withCentre (row.getCentre());
    auto bx = group.getX();
    for (auto* b : { &previousCutButton, &backButton, &stopButton, &playButton, &forwardButton, &nextCutButton })
    {
        const auto w = b == &playButton ? 40 : 34;
        b->setBounds (bx, group.getY(), w, 30);
        bx += w + 2;
    }
    // Jumping between cuts needs an open film, so the buttons follow the reader.
    const bool readerThere = pictures.getReader() != nullptr;
    previousCutButton.setEnabled (readerThere);
    nextCutButton.setEnabled (readerThere);

    if (hasFilm() && zoom == PictureSync::fit)
        resizeDeadline = nowMs() + 300.0;
}

// --- painting ------------------------------------------------------------------------

juce::String VideoPanel::getInfoLine() const
{
    const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    if (hasFilm())
        return file.getFileName() + dot + PictureSync::describeCodec (info.codec, info.profile) + dot
             + juce::String (info.width) + juce::String (juce::CharPointer_UTF8 ("\xc3\x97")) + juce::String (info.height)
             + dot + PictureSync::describeRate (info.fps);
    const auto& linked = session.getModel().video.file;
    return linked.isNotEmpty() ? juce::File (linked).getFileName() : juce::String ("No video - click the folder to open one");
}

void VideoPanel::paint (juce::Graphics& g)
{
    g.fillAll (panelBackground);
    Theme::fillPanel (g, getLocalBounds().removeFromTop (topBarHeight).toFloat());
    g.setColour (Theme::text);
    g.setFont (Theme::font (15.0f, true));
    g.drawText ("Video", 16, 0, 60, topBarHeight, juce::Justification::centredLeft);

    g.setColour (Theme::textDim);
    g.setFont (Theme::font (12.0f));
    // Keeps the text clear of the level readout and the knob; a long file name ends in an
    // ellipsis.
    const auto infoRight = volumeKnob.getX() - 126;
    g.drawText (getInfoLine(), 88, 0, juce::jmax (0, infoRight - 88), topBarHeight, juce::Justification::centredLeft, true);

    paintLevelReadout (g);
    paintPicture (g);
    paintTransportRow (g);
    if (! sidePanelBounds().isEmpty())
        paintSidePanel (g);
}

void VideoPanel::paintPicture (juce::Graphics& g)
{
    const auto started = debug ? nowMs() : 0.0;
    const auto area = pictureArea().toFloat();
    g.setColour (pictureBackground);
    g.fillRoundedRectangle (area, 8.0f);

    if (pictures.getReader() != nullptr)
    {
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (area, 8.0f);
        g.reduceClipRegion (clip);
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        const auto bounds = pictureBounds();
        // Two pictures can be on screen at once, as in a crossfade. The second is drawn over the
        // first, and one that is almost transparent is skipped to spare the scaling.
        if (pictures.getPicture().isValid() && pictures.getOpacity() > 0.001f)
        {
            g.setOpacity (pictures.getOpacity());
            g.drawImage (pictures.getPicture(), bounds);
        }
        if (pictures.getSecondPicture().isValid() && pictures.getSecondOpacity() > 0.001f)
        {
            g.setOpacity (pictures.getSecondOpacity());
            g.drawImage (pictures.getSecondPicture(), bounds);
        }
        // The opacity of the last picture must not carry over to the overlays.
        g.setOpacity (1.0f);
        paintOverlays (g, bounds);
    }
    else
    {
        g.setColour (status.isNotEmpty() ? Theme::accent : Theme::textMuted);
        g.setFont (Theme::font (13.0f));
        const auto text = status.isNotEmpty() ? status
                        : ffmpegAvailable ? juce::String ("Open a video (MOV, MP4, MXF... ProRes, DNxHD, H.264)")
                                          : juce::String ("Open a video (H.264 MP4 or MOV)");
        g.drawFittedText (text, area.reduced (30.0f).toNearestInt(), juce::Justification::centred, 3);
    }

    g.setColour (pictureOutline);
    g.drawRoundedRectangle (area.reduced (0.5f), 8.0f, 1.0f);

    if (debug)
    {
        paintTotalMs += nowMs() - started;
        ++paintCount;
    }
}

void VideoPanel::paintOverlays (juce::Graphics& g, juce::Rectangle<float> P)
{
    const auto& video = session.getModel().video;
    // Labels are placed in the visible part of the picture, so they stay on screen when a zoomed
    // picture reaches past the area.
    const auto V = P.getIntersection (pictureArea().toFloat());
    const auto t = videoTime();
    const bool inside = t >= 0.0 && t <= info.duration;
    // Text is at its nominal size when 531 pixels of picture are visible. Twice that height would
    // give 2.0 and is held at 1.6; a small picture goes no lower than 0.7.
    const auto s = juce::jlimit (0.7f, 1.6f, V.getHeight() / 531.0f);
    const auto fpsV = frameRate();

    if (video.overlays[2])
    {
        for (auto [share, alpha] : { std::pair { 0.9f, 0.22f }, std::pair { 0.8f, 0.14f } })
        {
            // Safe areas are shares of the whole picture, not of its visible part, so they move
            // with zoom and pan.
            const auto r = P.withSizeKeepingCentre (P.getWidth() * share, P.getHeight() * share);
            juce::Path outline;
            outline.addRectangle (r);
            juce::Path dashed;
            const float dashes[] = { 5.0f, 4.0f };
            juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
            g.setColour (Theme::text.withAlpha (alpha));
            g.fillPath (dashed);
        }
    }

    const auto labelFont = Theme::font (11.0f * s);
    auto label = [&] (const juce::String& text, juce::Rectangle<float> box, juce::Colour colour)
    {
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.fillRoundedRectangle (box, 4.0f);
        g.setColour (colour);
        g.setFont (labelFont);
        g.drawText (text, box, juce::Justification::centred, false);
    };

    if (video.overlays[1] && inside && hasFilm())
    {
        const auto text = PictureSync::shotLabel (video, t);
        label (text, { V.getX() + 16.0f * s, V.getY() + 14.0f * s, labelFont.getStringWidthFloat (text) + 16.0f, 20.0f * s }, Theme::accent);
    }
    if (video.overlays[2])
    {
        const juce::String text ("Safe areas on");
        const auto w = labelFont.getStringWidthFloat (text) + 16.0f;
        label (text, { V.getRight() - 14.0f * s - w, V.getY() + 14.0f * s, w, 20.0f * s }, Theme::textDim);
    }
    if (video.overlays[0])
    {
        // This is session time, not film time, so it keeps counting before the film starts and
        // after it ends.
        const auto text = SessionTransport::formatTimecode (displayTime() + video.startTimecode, video.fps);
        const auto font = Theme::monoFont (20.0f * s);
        const auto w = font.getStringWidthFloat (text) + 24.0f * s;
        const juce::Rectangle<float> box (V.getCentreX() - w / 2.0f, V.getBottom() - 16.0f * s - 30.0f * s, w, 30.0f * s);
        g.setColour (juce::Colours::black.withAlpha (0.75f));
        g.fillRoundedRectangle (box, 4.0f);
        g.setColour (Theme::text);
        g.setFont (font);
        g.drawText (text, box, juce::Justification::centred, false);
    }
    if (video.overlays[3] && inside)
    {
        // A copy, so the loop's start can be added as a further cue without touching the stored
        // cuts.
        std::vector<double> points (video.cuts.begin(), video.cuts.end());
        const auto& transport = session.getTransport();
        // The loop range is in session time, while cues are compared with the film's time.
        if (transport.isLooping())
            points.push_back (video.fromVideoTime (transport.getLoopRangeSeconds().getStart()));
        for (auto p : points)
        {
            const auto cue = PictureSync::cueFor (p, t, fpsV, P);
            if (cue.kind == PictureSync::Cue::streamer)
            {
                // The streamer is a bright line at its leading edge, with a trail ten line widths
                // long that fades out to the left.
                const auto E = cue.leadingEdge, F = cue.width;
                juce::ColourGradient fade (Theme::accent.withAlpha (0.0f), E - 10.0f * F, P.getY(),
                                           Theme::accent.withAlpha (0.35f), E, P.getY(), false);
                g.setGradientFill (fade);
                g.fillRect (juce::Rectangle<float> (E - 10.0f * F, P.getY(), 10.0f * F, P.getHeight()));
                g.setColour (Theme::accent.withAlpha (0.9f));
                g.fillRect (juce::Rectangle<float> (E - F / 2.0f, P.getY(), F, P.getHeight()));
            }
            else if (cue.kind == PictureSync::Cue::punch)
            {
                const auto d = 0.2f * P.getHeight();
                const auto circle = juce::Rectangle<float> (d, d).withCentre (P.getCentre());
                g.setColour (juce::Colours::white.withAlpha (0.8f));
                g.fillEllipse (circle);
                g.setColour (Theme::accent);
                g.drawEllipse (circle, 3.0f);
            }
        }
    }
}

void VideoPanel::paintTransportRow (juce::Graphics& g)
{
    const auto row = transportRow();
    const auto& video = session.getModel().video;
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (12.0f));
    g.drawText ("Frame", row.getX(), row.getY(), 44, row.getHeight(), juce::Justification::centredLeft);
    g.setColour (Theme::text);
    g.setFont (Theme::monoFont (13.0f));
    g.drawText (PictureSync::frameCounterText (displayTime(), video.startTimecode, video.fps),
                row.getX() + 46, row.getY(), 140, row.getHeight(), juce::Justification::centredLeft);

    // Drawn behind the buttons and sized from where resized put them, so it follows them without
    // numbers of its own.
    const auto buttons = previousCutButton.getBounds().getUnion (nextCutButton.getBounds()).expanded (3).toFloat();
    Theme::fillGlossy (g, buttons, 9.0f, buttonFace);

    const auto first = zoomBox (0), last = zoomBox (2);
    Theme::fillGlossy (g, first.getUnion (last).expanded (3).toFloat(), 9.0f, buttonFace);
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (12.0f));
    g.drawText ("Size", first.getX() - 9 - 34, first.getY(), 34, first.getHeight(), juce::Justification::centredRight);
    const char* names[] = { "Fit", "50%", "100%" };
    for (int k = 0; k < 3; ++k)
    {
        const auto box = zoomBox (k);
        if (k == zoom)
        {
            g.setColour (Theme::accentDark);
            g.fillRoundedRectangle (box.toFloat(), 7.0f);
        }
        // Dimmed when there is no film, in which case mouseDown ignores clicks on these boxes.
        g.setColour ((k == zoom ? Theme::accent : Theme::textDim).withMultipliedAlpha (hasFilm() ? 1.0f : 0.4f));
        g.drawText (names[k], box, juce::Justification::centred);
    }
}

// --- input ------------------------------------------------------------------------------

bool VideoPanel::keyPressed (const juce::KeyPress& key)
{
    // With Shift the arrows move about a second: at 23.976 fps the rate is rounded and the step is
    // 24 frames.
    const auto n = (int) std::round (frameRate());
    const bool shift = key.getModifiers().isShiftDown();
    const auto code = key.getKeyCode();
    if (code == juce::KeyPress::leftKey)            stepFrames (shift ? -n : -1);
    else if (code == juce::KeyPress::rightKey)      stepFrames (shift ? n : 1);
    else if (code == juce::KeyPress::upKey)         jumpToCut (-1);
    else if (code == juce::KeyPress::downKey)       jumpToCut (1);
    else if (code == juce::KeyPress::spaceKey)      session.getTransport().togglePlayback();
    else if (code == juce::KeyPress::homeKey)       session.getTransport().setPositionSeconds (0.0);
    else if (key.getTextCharacter() == 'f' || key.getTextCharacter() == 'F'
             || (code == juce::KeyPress::escapeKey && fullScreen))
    {
        // Escape gets here in full screen only. Otherwise it falls through to the return of false,
        // and the parent can have it.
        fullScreenAsked();
    }
    else
        return false;
    return true;
}

void VideoPanel::mouseDown (const juce::MouseEvent& e)
{
    // A click anywhere on the panel's own surface gives it the keyboard again.
    grabKeyboardFocus();
    // mouseDrag adds the whole offset since the press to this value, so rounding and clamping do
    // not pile up during a drag.
    panAtMouseDown = pan;
    for (int k = 0; k < 3; ++k)
        if (zoomBox (k).contains (e.getPosition()) && hasFilm())
            return setZoom (k);
    sidePanelClick (e.getPosition());
}

void VideoPanel::mouseDrag (const juce::MouseEvent& e)
{
    // A fitted picture has nothing to pan, and a drag that began outside the picture, on the side
    // panel for example, must not move it.
    if (zoom == PictureSync::fit || ! pictureArea().contains (e.getMouseDownPosition()))
        return;
    pan = panAtMouseDown + e.getOffsetFromDragStart().toFloat();
    // The bounds clamp the pan; keep what they really allow, so that dragging
    // back moves the picture at once.
    pan = pictureBounds().getCentre() - pictureArea().toFloat().getCentre();
    repaint (pictureArea());
}

void VideoPanel::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (pictureArea().contains (e.getPosition()))
        fullScreenAsked();
}

// --- timer ----------------------------------------------------------------------------------

void VideoPanel::timerCallback()
{
    const bool playing = session.getTransport().isPlaying();
    const bool lane = session.getVideoLane().getVideoLaneIndex() >= 0;
    // The lane can come or go through edits made elsewhere, so it is polled here and the layout
    // redone when it does.
    if (lane != videoLanePresent)
    {
        videoLanePresent = lane;
        resized();
        repaint();
    }

    // The transport can be started from outside this panel, so the button follows its state rather
    // than its own clicks.
    if (playButton.getToggleState() != playing)
    {
        playButton.setToggleState (playing, juce::dontSendNotification);
        playButton.setIcon (playing ? pausePath() : Icons::play());
        stylePlayButton (playButton);
    }

    if (juce::Time::getMillisecondCounter() - lastRefreshMs > 1000)
    {
        lastRefreshMs = juce::Time::getMillisecondCounter();
        const auto channel = session.getModel().video.audioChannel;
        // About once a second. The channel is read before this call and compared after it, so the
        // controls are rebuilt when the refresh has really changed it.
        session.getVideoLane().refreshVideoSound();
        if (channel != session.getModel().video.audioChannel)
            refreshControls();
    }
    // The knob follows the level set elsewhere (the mixer), unless it is being turned.
    if (! volumeKnob.isMouseButtonDown() && std::abs (volumeKnob.getValue() - session.getVideoSoundVolumeDb()) > 0.01)
    {
        // Set without a notification, or the knob would send the level back as if the user had
        // turned it.
        volumeKnob.setValue (session.getVideoSoundVolumeDb(), juce::dontSendNotification);
        repaint (levelReadoutArea());
    }
    if (cutFinder != nullptr)
    {
        // The search rests during playback and leaves the disk and processor to the picture.
        cutFinder->paused = playing;
        if (cutFinder->finished)
        {
            // The finder is deleted here, on the message thread, after it has flagged its end; the
            // repaint takes the progress line away.
            cutFinder.reset();
            repaint();
        }
    }
    if (auto* reader = pictures.getReader())
        reader->checkStalled();
    if (auto* second = pictures.getSecondReader())
        second->checkStalled();
    if (debug)
        writeStatistics();

    // About four times a second, and from the fourth section down, so the text there stays current
    // without redrawing the whole side panel.
    if (++tickCounter % 8 == 0 && ! sidePanelBounds().isEmpty())
        repaint (sidePanelBounds().withTop (sectionTop (3)));
    if (resizeDeadline > 0.0 && nowMs() >= resizeDeadline)
    {
        resizeDeadline = 0.0;
        updateReaderSize();
        resized();
    }
    if (vblank == nullptr)
        updateFrame();
}

void VideoPanel::writeStatistics()
{
    // 30 ticks of 33 ms are about a second, which is why the count of new frames can be printed as
    // frames per second.
    if (++statisticsTick % 30 != 0)
        return;
    auto& p = pictures;
    const auto* reader = p.getReader();
    std::cerr << "video: " << p.newFrames << " new frames/s, max gap " << juce::roundToInt (p.largestGapMs)
              << " ms, skipped " << p.skipped << ", paint avg " << (paintCount > 0 ? paintTotalMs / paintCount : 0.0)
              << " ms, reader " << (reader != nullptr ? reader->width : 0) << "x" << (reader != nullptr ? reader->height : 0)
              << ", dropped " << (reader != nullptr ? reader->dropped.load() : 0)
              << ", pos " << session.getTransport().getPositionSeconds() << std::endl;
    // The counters start again, so the next line covers its own second. The reader's dropped count
    // is not reset here.
    pictures.newFrames = pictures.skipped = 0;
    pictures.largestGapMs = 0.0;
    paintTotalMs = 0.0;
    paintCount = 0;
}

void VideoPanel::fullScreenAsked()
{
    // Whoever hosts the panel can take full screen over by setting onFullScreen; otherwise the
    // panel does it with its own window.
    if (onFullScreen != nullptr)
        onFullScreen();
    else
        toggleFullScreen();
}

void VideoPanel::toggleFullScreen()
{
    auto* window = findParentComponentOfClass<juce::DocumentWindow>();
    // Without a window full screen cannot be entered, but it can still be left.
    if (window == nullptr && ! fullScreen)
        return;
    fullScreen = ! fullScreen;
    // The false asks for no menus or system bars over the picture.
    juce::Desktop::getInstance().setKioskModeComponent (fullScreen ? window : nullptr, false);
    updateReaderSize();
    resized();
    repaint();
    grabKeyboardFocus();
}

// --- window -----------------------------------------------------------------------------------

VideoWindow::VideoWindow (Session& s)
    : juce::DocumentWindow ("Video", panelBackground, juce::DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    setResizable (true, false);
    setResizeLimits (760, 480, 10000, 10000);
    // setContentOwned makes the window the owner, so panel is a plain pointer that must not be
    // deleted here. The true sizes the window to the panel's 1280 x 736.
    panel = new VideoPanel (s);
    setContentOwned (panel, true);
    centreWithSize (getWidth(), getHeight());
}

void VideoWindow::closeButtonPressed()
{
    // Full screen is left first, or the hidden window would still hold the screen.
    if (panel->fullScreen)
        panel->toggleFullScreen();
    // Closing just hides the window. The panel and its film live on and are there when it is shown
    // again.
    setVisible (false);
}
