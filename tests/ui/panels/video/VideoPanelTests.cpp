// The video panel over a Session: opening films (and failing to), what the
// project's video record takes from the probe, frame-exact seeking and
// stepping, the picture it shows for the transport's position, the zoom
// boxes, its level knob held as the sound's fader, and pictures of it with
// its overlays.

#include "ui/panels/video/VideoPanel.h"

#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "ui/panels/video/VideoFilmstrip.h"

#include "tests/session/SessionTestEngine.h"
#include "tests/ui/FaderHandTesting.h"
#include "tests/platform/ffmpeg/FFmpegTesting.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "session/ops/SessionVideoLane.h"
#include "engine/model/Edit.h"

namespace
{
using videotest::film;

/** An open settings store in a folder of its own, as settings::appSettings. */
struct ScopedSettings
{
    // The global appSettings is a raw pointer to a store that this object owns, so settings read
    // through it are the test's own only while the object lives.
    ScopedSettings()
    {
        folder.createDirectory();
        store = std::make_unique<settings::SettingsFile> (folder.getChildFile ("Settings.xml"), -1);
        settings::appSettings = store.get();
    }
    ~ScopedSettings()
    {
        // The global is cleared before the store is destroyed, so it never points at a dead
        // object, and the folder is deleted last, once the store that works in it has gone.
        settings::appSettings = nullptr;
        store.reset();
        folder.deleteRecursively();
    }
    void set (const juce::String& key, const juce::var& value)  { store->setValue (key, value); }

    // createTempFile only picks an unused name, so the constructor still has to create the folder.
    // Declared before the store, it is ready when the store's path is built.
    juce::File folder = juce::File::createTempFile ("tolva-video-settings");
    std::unique_ptr<settings::SettingsFile> store;
};

/** $XDG_CACHE_HOME in a folder of the test's own, so extracted sound stays there. */
struct ScopedCacheHome
{
    // The old value is read in the initialiser list, before the body overwrites the variable. A
    // variable that isn't set reads as empty.
    explicit ScopedCacheHome (const juce::File& folder) : old (juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {}))
    {
        // The last argument asks setenv to replace an existing value. It copies the string, so the
        // temporary path may go straight afterwards.
        setenv ("XDG_CACHE_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedCacheHome()
    {
        // Empty stands for "was not set", so the variable is removed again and not left behind as
        // an empty string.
        if (old.isEmpty())
            unsetenv ("XDG_CACHE_HOME");
        else
            setenv ("XDG_CACHE_HOME", old.toRawUTF8(), 1);
    }
    const juce::String old;
};
using videotest::FilmSpec;

// Each test gets a fresh settings store and session, and makes its panel itself with makePanel(),
// so it can change settings or the model first. The probe, the readers and the cut search answer
// through the message loop, which runs only while a test dispatches: an answer isn't seen until
// dispatchUntil() or runDispatchLoopUntil() has been called.
class VideoPanelTest : public SessionTest
{
protected:
    std::unique_ptr<ScopedSettings> store;
    std::unique_ptr<Session> session;
    std::unique_ptr<VideoPanel> panel;

    void SetUp() override
    {
        SessionTest::SetUp();
        // Cut detection starts by itself only in the tests that ask for it.
        store = std::make_unique<ScopedSettings>();
        store->set ("video.autoCuts", false);
        // The session is made after the store, so that any setting read from here on comes from
        // the test's own file.
        session = newSession();
    }

    void TearDown() override
    {
        // The panel holds a reference to the session, so it has to go first.
        panel.reset();
        session.reset();
        // Readers, probes and their ffmpeg children all gone.
        for (int waited = 0; ! videotest::childProcesses().empty() && waited < 10000; waited += 10)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        // The wait above gives up after about 10 s of dispatching, so a child process that hangs
        // fails the test here and doesn't block the run.
        EXPECT_TRUE (videotest::childProcesses().empty());
        store.reset();
        SessionTest::TearDown();
    }

    // Makes the panel as a desktop window of its own, so it is really showing and can be drawn.
    // Calling it again replaces the panel and leaves earlier references dangling.
    VideoPanel& makePanel()
    {
        panel = std::make_unique<VideoPanel> (*session);
        panel->setOpaque (true);
        panel->addToDesktop (0);
        panel->setVisible (true);
        return *panel;
    }

    // Runs the message loop in 5 ms slices until the condition holds. On a timeout it only returns
    // false, so callers that depend on the result wrap it in an assertion. The limit counts the
    // slices asked for, not the clock, so slow messages can stretch it.
    static bool dispatchUntil (const std::function<bool()>& condition, int limitMs = 30000)
    {
        for (int waited = 0; waited < limitMs; waited += 5)
        {
            if (condition())
                return true;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
        // Asked once more, since the last slice may have brought the answer.
        return condition();
    }

    // Opens a film and waits until opening has ended, whether it worked or not; callers check the
    // status. It needs makePanel() first, and it expects the probe to be under way when openFile
    // returns, so it doesn't suit files that are refused at once. A failed ASSERT here leaves only
    // this helper, and the test goes on.
    void open (const juce::File& f)
    {
        panel->openFile (f);
        EXPECT_TRUE (panel->isOpening());
        ASSERT_TRUE (dispatchUntil ([&] { return ! panel->isOpening(); }));
    }

    // Moves the transport and returns the index of the picture the panel then shows. After a
    // timeout it returns whatever index is there, so the caller's comparison is what fails.
    juce::int64 shownFrameAt (double position)
    {
        session->getEdit().getTransport().setPosition (position);
        const auto wanted = PictureSync::frameAt (panel->videoTime(), panel->getInfo().fps);
        // updateFrame() is called on every round, because a decoded picture arrives some time
        // after it was first asked for.
        dispatchUntil ([&] { panel->updateFrame(); return panel->getPictures().getPictureIndex() == wanted; });
        return panel->getPictures().getPictureIndex();
    }

    static void snapshot (juce::Component& c, const juce::String& name)
    {
        auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        juce::File dir (TOLVA_SNAPSHOT_DIR);
        dir.createDirectory();
        auto file = dir.getChildFile (name + ".png");
        // A FileOutputStream on an existing file writes on at its end, so the picture of an
        // earlier run has to go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
};

TEST_F (VideoPanelTest, OpeningAFilmLinksItWithItsRateAndTimecode)
{
    auto& p = makePanel();
    // A cut left from before, which opening a new film has to clear.
    session->editModel().video.cuts = { 1.0 };
    const auto f = film ({ "30000/1001", 2.0, 160, 90, false, 0, "01:00:00;00" });
    open (f);

    EXPECT_TRUE (p.hasFilm());
    EXPECT_TRUE (p.getStatus().isEmpty()) << p.getStatus();
    // A reference into the model, so the checks after the second opening see the new values
    // without fetching it again.
    const auto& video = session->getModel().video;
    EXPECT_EQ (video.file, f.getFullPathName());
    // The stream's 30000/1001 is 29.97003, while the project stores the plain 29.97.
    EXPECT_DOUBLE_EQ (video.fps, 29.97);
    EXPECT_NEAR (video.duration, 2.0, 0.05);
    EXPECT_TRUE (video.cuts.empty()) << "a new film starts without the old one's cuts";
    // The film's tag has a semicolon before the frames and the expected text a colon: both must
    // give the same start.
    EXPECT_DOUBLE_EQ (video.startTimecode, SessionTransport::parseTimecode ("01:00:00:00", 29.97));
    // The literal is split before "90" because a hex escape takes in every hex digit that follows:
    // unsplit, \x97 would swallow the 9 and the 0.
    EXPECT_EQ (p.getInfoLine(), f.getFileName() + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 H.264 \xc2\xb7 160\xc3\x97" "90 \xc2\xb7 29.97 fps")));
    ASSERT_NE (p.getPictures().getReader(), nullptr);

    // The same film again keeps what the project set for it.
    session->applyEdit ({}, [] (SessionModel& m) { m.video.cuts = { 0.5 }; m.video.fps = 30.0; m.video.startTimecode = 10.0; });
    // The values just set differ from what the probe finds (30 against 29.97, 10 s against one
    // hour), so a link written anew would show.
    open (f);
    EXPECT_EQ (video.cuts, std::vector<double> { 0.5 });
    EXPECT_DOUBLE_EQ (video.fps, 30.0);
    EXPECT_DOUBLE_EQ (video.startTimecode, 10.0);
}

TEST_F (VideoPanelTest, OnlyTheLastOfTwoQuickOpeningsIsTaken)
{
    auto& p = makePanel();
    const auto first = film ({ "25", 1.0 });
    const auto second = film ({ "60", 1.0 });
    // Nothing is dispatched between the two calls, so the first probe can't have answered when the
    // second film is asked for. The rates, 25 and 60, tell whose answer was used.
    p.openFile (first);
    p.openFile (second);
    ASSERT_TRUE (dispatchUntil ([&] { return ! p.isOpening(); }));
    // Let the first probe's late answer arrive too.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
    EXPECT_EQ (session->getModel().video.file, second.getFullPathName());
    EXPECT_DOUBLE_EQ (p.getInfo().fps, 60.0);
}

TEST_F (VideoPanelTest, FilesThatAreNoFilmsLeaveTheProjectAsItWas)
{
    auto& p = makePanel();
    auto text = scratch.getFile().getChildFile ("notes.mp4");
    text.replaceWithText ("not a film\n");
    // The file does start to open: that it is no film is known only once the probe has answered.
    open (text);
    EXPECT_EQ (p.getStatus(), "FFmpeg could not open notes.mp4: not a video file FFmpeg can read");
    EXPECT_TRUE (session->getModel().video.file.isEmpty());
    EXPECT_FALSE (p.hasFilm());
    EXPECT_EQ (p.getPictures().getReader(), nullptr);
    snapshot (p, "video-panel-not-a-film");
}

TEST_F (VideoPanelTest, WithoutFFmpegItSaysWhatToInstall)
{
    const auto f = film ({});
    // Comes after the film, which is got while FFmpeg can still be found, and stays in force to
    // the end of the test.
    const videotest::WithoutFFmpeg without;
    auto& p = makePanel();
    p.openFile (f);
    // Refused inside openFile itself, with no probe started, which is why open() isn't used here.
    EXPECT_FALSE (p.isOpening());
    EXPECT_TRUE (p.getStatus().contains ("ffmpeg package")) << p.getStatus();
    EXPECT_TRUE (videotest::childProcesses().empty());
}

TEST_F (VideoPanelTest, ThePictureIsTheFrameOfTheTransportsPosition)
{
    auto& p = makePanel();
    open (film ({ "25", 4.0 }));
    auto& video = session->editModel().video;

    struct Case { double offset; int pull; double position; juce::int64 frame; };
    // The frame is the video time times 25, rounded down: 0.039 s is 0.975 frames, so still frame
    // 0. An offset of 1 s puts position 3 at video time 2, frame 50. Pull 1 runs the film 1.001
    // times as fast, so 2 s gives 50.05 and frame 50; pull 2 slows it by about a thousandth, so 3
    // s gives about 74.9 and frame 74.
    for (auto c : { Case { 0.0, 0, 0.0, 0 }, Case { 0.0, 0, 1.0, 25 }, Case { 0.0, 0, 0.039, 0 },
                    Case { 1.0, 0, 3.0, 50 }, Case { 0.0, 1, 2.0, 50 }, Case { 0.0, 2, 3.0, 74 } })
    {
        video.offset = c.offset;
        video.pull = c.pull;
        EXPECT_EQ (shownFrameAt (c.position), c.frame) << c.offset << " " << c.pull << " " << c.position;
        // The number drawn into the test film is read back too, so a right index with a wrong
        // picture behind it would fail.
        EXPECT_EQ (videotest::frameNumberIn (p.getPictures().getPicture()), c.frame);
    }

    // Before the film starts the picture goes.
    video.offset = 2.0;
    // Position 1 with an offset of 2 is video time -1, before the first frame.
    session->getEdit().getTransport().setPosition (1.0);
    p.updateFrame();
    EXPECT_FALSE (p.getPictures().getPicture().isValid());
}

TEST_F (VideoPanelTest, SeekingAndSteppingLandOnFrames)
{
    auto& p = makePanel();
    open (film ({ "24000/1001", 2.0 }));
    auto& transport = session->getEdit().getTransport();
    const auto fps = 24000.0 / 1001.0;

    p.seekToVideoTime (1.0);
    // 1 s is 23.976 frames in, so the seek goes to frame 23 and stops a quarter frame into it, at
    // about 0.9697 s. The quarter keeps rounding errors from falling back into frame 22.
    EXPECT_NEAR (transport.getPosition(), (23.0 + 0.25) / fps, 1.0e-9);

    p.stepFrames (1);
    EXPECT_EQ (PictureSync::frameAt (p.videoTime(), fps), 24);
    p.stepFrames (-3);
    // Steps count from the frame shown: 24 - 3 = 21.
    EXPECT_EQ (PictureSync::frameAt (p.videoTime(), fps), 21);

    // Shift+Right steps the rounded rate: 24 frames at 23.976.
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (PictureSync::frameAt (p.videoTime(), fps), 45);
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_EQ (PictureSync::frameAt (p.videoTime(), fps), 44);
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::homeKey)));
    EXPECT_DOUBLE_EQ (transport.getPosition(), 0.0);
    // An unused key has to be reported as not handled, so that others can still take it.
    EXPECT_FALSE (p.keyPressed (juce::KeyPress ('q')));

    // Cuts: forwards past the half frame, backwards to the one before, or the start.
    session->applyEdit ({}, [] (SessionModel& m) { m.video.cuts = { 0.5, 1.25 }; });
    p.jumpToCut (1);
    // 0.5 s is 11.988 frames in, which alone would round down to frame 11. The added quarter frame
    // makes it 12.238, so frame 12, where the new shot starts.
    EXPECT_EQ (PictureSync::frameAt (p.videoTime(), fps), PictureSync::frameAt (0.5 + 0.25 / fps, fps));
    p.jumpToCut (1);
    // In the same way 1.25 s is 29.97 frames, and with the quarter 30.22: frame 30.
    EXPECT_EQ (PictureSync::frameAt (p.videoTime(), fps), PictureSync::frameAt (1.25 + 0.25 / fps, fps));
    p.jumpToCut (-1);
    EXPECT_EQ (PictureSync::frameAt (p.videoTime(), fps), PictureSync::frameAt (0.5 + 0.25 / fps, fps));
    p.jumpToCut (-1);
    // No cut lies before 0.5 s, so the jump goes to the film's start.
    EXPECT_EQ (PictureSync::frameAt (p.videoTime(), fps), 0);
}

// Each move is made twice from the same start: once by the panel, then as a timeline seek to the
// place where the panel's move landed. Stop has to bring the transport to the same position both
// times.
TEST_F (VideoPanelTest, StopReturnsToAVideoSeekAsToATimelineSeek)
{
    auto& p = makePanel();
    open (film ({ "24000/1001", 2.0 }));
    session->applyEdit ({}, [] (SessionModel& m) { m.video.cuts = { 0.5, 1.25 }; });
    auto& transport = session->getEdit().getTransport();

    // Each of the panel's moves made while playing from 0.2 s: Stop must come
    // back to where the move landed, as it does after the timeline's seek.
    const std::vector<std::pair<const char*, std::function<void()>>> moves {
        { "seek", [&] { p.seekToVideoTime (1.0); } },
        { "step", [&] { p.stepFrames (12); } },
        { "cut", [&] { p.jumpToCut (1); } },
        { "home", [&] { p.keyPressed (juce::KeyPress (juce::KeyPress::homeKey)); } },
    };
    for (const auto& [name, move] : moves)
    {
        transport.setPosition (0.2);
        session->getTransport().togglePlayback();
        ASSERT_TRUE (transport.isPlaying()) << name;
        move();
        // Read before Stop, which itself moves the transport.
        const auto landed = transport.getPosition();
        // Without this check, a move that did nothing would leave both runs at 0.2 s and the
        // comparison would pass emptily.
        EXPECT_GT (std::abs (landed - 0.2), 0.01) << name << " moved the transport";

        session->getTransport().stop();
        ASSERT_FALSE (transport.isPlaying()) << name;
        const auto afterVideoSeek = transport.getPosition();

        transport.setPosition (0.2);
        session->getTransport().togglePlayback();
        // The timeline's seek takes beats, so the landing time goes through the tempo map and
        // back; hence the comparison below is to within a nanosecond and not exact.
        session->getTransport().setPlayheadBeats (session->getTempo().timeToBeats (landed));
        session->getTransport().stop();
        const auto afterTimelineSeek = transport.getPosition();

        // Checks the yardstick itself before the panel's result is measured against it.
        EXPECT_NEAR (afterTimelineSeek, landed, 1.0e-9) << name;
        EXPECT_NEAR (afterVideoSeek, afterTimelineSeek, 1.0e-9) << name << ": Stop went back to where play began";
    }
}

TEST_F (VideoPanelTest, TheZoomBoxesSetTheDecodeSize)
{
    auto& p = makePanel();
    open (film ({ "25", 1.0, 320, 180 }));
    ASSERT_NE (p.getPictures().getReader(), nullptr);
    // Zoom 2 is 100%, so the 320 px film is decoded 320 wide; zoom 1 is half that, 160. The
    // reader's width shows that the decoding changes and not just the drawing.
    for (auto [k, w] : { std::pair { 2, 320 }, std::pair { 1, 160 } })
    {
        // Asked for again on each round, after the previous click may have changed the layout. The
        // box is in the panel's own coordinates, as the made-up mouse event needs.
        const auto box = p.zoomBox (k);
        p.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), box.getCentre().toFloat(), {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                       &p, &p, juce::Time::getCurrentTime(), box.getCentre().toFloat(), juce::Time::getCurrentTime(), 1, false));
        EXPECT_EQ (p.getZoom(), k);
        EXPECT_EQ (p.getPictures().getReader()->width, w);
    }
    // At 100% the picture is its own size, centred in the area.
    p.setZoom (2);
    EXPECT_EQ (p.pictureBounds().getWidth(), 320.0f);
    EXPECT_EQ (p.pictureBounds().getCentre(), p.pictureArea().toFloat().getCentre());
}

TEST_F (VideoPanelTest, PicturesWithAndWithoutOverlays)
{
    auto& p = makePanel();
    snapshot (p, "video-panel-empty");
    open (film ({ "25", 4.0, 640, 360, false, 0, "", "mp4", "Reel1_scene4" }));
    session->applyEdit ({}, [] (SessionModel& m)
    {
        m.video.cuts = { 2.5 };
        // One cut makes two shots, so there is a name for each.
        m.video.shotNames = { "Kitchen", "Hall" };
        m.video.overlays = { true, true, true, true };
        m.video.startTimecode = 3600.0;
    });
    ASSERT_TRUE (dispatchUntil ([&] { return p.getPictures().getReader() != nullptr; }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (400);    // the Fit size settles
    // 1.5 s at 25 fps is 37.5 frames, so frame 37. It is also exactly 1 s before the cut at 2.5 s,
    // which places the streamer's bar for the pixel check below.
    EXPECT_EQ (shownFrameAt (1.5), 37);
    snapshot (p, "video-panel-overlays");

    // Only the picture area is captured, so its corner is pixel (0, 0) and the picture's bounds
    // have to be shifted by the area's origin.
    const auto image = p.createComponentSnapshot (p.pictureArea(), true, 1.0f);
    // The streamer's bar, 1 s before the cut, stands at the middle of the picture.
    const auto bounds = p.pictureBounds().translated ((float) -p.pictureArea().getX(), (float) -p.pictureArea().getY());
    const auto bar = image.getPixelAt (juce::roundToInt (bounds.getCentreX()), juce::roundToInt (bounds.getY() + bounds.getHeight() * 0.6f));
    // Limits and not an exact colour, as the bar lies over a decoded picture: strong red and green
    // with weak blue tell it apart.
    EXPECT_GT (bar.getRed(), 180) << bar.toString();
    EXPECT_GT (bar.getGreen(), 130) << bar.toString();
    EXPECT_LT (bar.getBlue(), 130) << bar.toString();
}

TEST_F (VideoPanelTest, TheWindowGoesFullScreenAndItsCloseButtonOnlyHidesIt)
{
    // The window has its own panel, so the fixture's stays null here. As a local it is destroyed
    // before TearDown resets the session it refers to.
    VideoWindow window (*session);
    window.setVisible (true);
    auto& p = window.getPanel();
    EXPECT_FALSE (p.fullScreen);
    EXPECT_TRUE (p.keyPressed (juce::KeyPress ('f', 0, 'f')));
    EXPECT_TRUE (p.fullScreen);
    // It is the window that fills the screen, not the panel inside it.
    EXPECT_EQ (juce::Desktop::getInstance().getKioskModeComponent(), &window);
    // Escape leaves full screen only while in it.
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (p.fullScreen);
    EXPECT_EQ (juce::Desktop::getInstance().getKioskModeComponent(), nullptr);
    // Out of full screen, Escape is left for others to handle.
    EXPECT_FALSE (p.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));

    // Full screen is entered again so that closing has to leave it: a window hidden while still
    // the kiosk component would keep hold of the screen.
    p.toggleFullScreen();
    window.closeButtonPressed();
    EXPECT_FALSE (p.fullScreen);
    EXPECT_EQ (juce::Desktop::getInstance().getKioskModeComponent(), nullptr);
    EXPECT_FALSE (window.isVisible());
}

TEST_F (VideoPanelTest, AChosenFilmComesInThroughTheMediaImport)
{
    // A project in a folder of its own that copies its video: the panel opens the copy.
    const auto folder = scratch.getFile().getChildFile ("Song");
    folder.createDirectory();
    session->setProjectFile (folder.getChildFile ("Song.tolva"));
    session->editModel().ownFolder = true;
    // This is the session fixture's own settings object, not the store that the other tests here
    // write to.
    settings["import.copyVideo"] = true;

    auto& p = makePanel();
    const auto original = film ({ "25", 1.0 });
    p.bringFile (original);
    // Waits for the film itself, because the import has to make its copy before the panel can open
    // it.
    ASSERT_TRUE (dispatchUntil ([&] { return p.hasFilm(); })) << p.getStatus();
    const auto copy = folder.getChildFile ("Video").getChildFile (original.getFileName());
    EXPECT_TRUE (copy.existsAsFile());
    EXPECT_EQ (session->getModel().video.file, copy.getFullPathName());

    // A file that is not there is refused before anything opens.
    p.bringFile (scratch.getFile().getChildFile ("gone.mp4"));
    // Checked without dispatching anything: the refusal comes inside bringFile.
    EXPECT_FALSE (p.isOpening());
    EXPECT_EQ (session->getModel().video.file, copy.getFullPathName());
}

//==============================================================================
// The filmstrip, its thumbnails and the picture cuts.

/** A 4-second 640 x 360 film at 25 fps: ffmpeg's test picture to frame 49,
    then SMPTE bars: one hard cut at 2 s. */
juce::File filmWithACut (const juce::File& folder)
{
    // The film is encoded only if the folder doesn't hold it yet. Both sources have the same size
    // and rate, as concat needs, and 2 s at 25 fps makes frame 50 the first after the cut.
    auto file = folder.getChildFile ("Reel2_cut.mp4");
    if (! file.existsAsFile())
    {
        const auto error = FFmpeg::run ({ "-f", "lavfi", "-i",
                                          "testsrc2=s=640x360:r=25:d=2[a];smptehdbars=s=640x360:r=25:d=2[b];[a][b]concat=n=2:v=1:a=0",
                                          "-c:v", "libx264", "-preset", "ultrafast", "-crf", "12", "-pix_fmt", "yuv420p", file.getFullPathName() }, {}, 60.0);
        // EXPECT and not ASSERT, since ASSERT can't be used in a function that returns a value.
        // After a failed encoding the path is returned all the same, and the caller's opening
        // shows it.
        EXPECT_TRUE (error.isEmpty()) << error;
    }
    return file;
}

TEST_F (VideoPanelTest, ANewFilmIsSearchedForCutsInTheBackground)
{
    // SetUp switched this off. It has to be on before the film is opened, as the end of the
    // opening is what starts the search.
    store->set ("video.autoCuts", true);
    auto& p = makePanel();
    EXPECT_EQ (p.cutLine(), "Cuts not searched");
    open (filmWithACut (scratch.getFile()));
    EXPECT_TRUE (p.isFindingCuts());
    EXPECT_TRUE (p.cutLine().startsWith ("Finding cuts ")) << p.cutLine();
    ASSERT_TRUE (dispatchUntil ([&] { return ! p.isFindingCuts(); }));

    const auto& video = session->getModel().video;
    ASSERT_EQ (video.cuts.size(), 1u);
    // The cut may be placed up to one frame off, 1/25 = 0.04 s, with a little room for rounding.
    EXPECT_NEAR (video.cuts[0], 2.0, 0.04 + 1.0e-9);
    EXPECT_TRUE (video.cutsScanned);
    EXPECT_EQ (p.cutLine(), "1 cut, 2 shots");

    // Paused while the transport plays, and finishing when it stops.
    session->applyEdit ({}, [] (SessionModel& m) { m.video.cuts.clear(); });
    p.findCuts (true);
    // A new search takes back the "scanned" mark at once, so an unfinished search isn't mistaken
    // for a film without cuts.
    EXPECT_FALSE (video.cutsScanned);
    session->getEdit().getTransport().play (false);
    // The line is polled, because the search notices the playing transport only some time after
    // play().
    ASSERT_TRUE (dispatchUntil ([&] { return p.cutLine().endsWith ("(paused while playing)"); })) << p.cutLine();
    session->getEdit().getTransport().stop (false, false);
    ASSERT_TRUE (dispatchUntil ([&] { return ! p.isFindingCuts(); }));
    EXPECT_EQ (video.cuts.size(), 1u);

    // Another film opened while a search runs: its result is dropped.
    p.findCuts (true);
    open (film ({ "25", 1.0 }));
    // Gives a late answer of the old search time to arrive. The first film's cut at 2 s appearing
    // in this 1 s film would show that it was taken.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
    EXPECT_TRUE (video.cuts.empty());
}

TEST_F (VideoPanelTest, ThumbnailsAreTheFilmsFramesAcrossTheStrip)
{
    auto& p = makePanel();
    const auto numbered = film ({ "25", 4.0, 640, 360 });
    open (numbered);
    auto& strip = p.getFilmstrip();
    ASSERT_TRUE (strip.isVisible());
    EXPECT_EQ (strip.getHeight(), 64);
    // Thumbnails 62 high (twice that when made): a 16:9 slot is 110.2 wide.
    const int count = (int) std::ceil (strip.getWidth() / (62.0 * 16.0 / 9.0));
    // The last slot may be cut off by the strip's edge, so the count is rounded up.
    ASSERT_EQ (strip.getThumbnailCount(), count);
    auto& thumbnails = strip.getThumbnailer();
    ASSERT_TRUE (dispatchUntil ([&]
    {
        for (int i = 0; i < count; ++i)
            if (! thumbnails.getThumbnail (i).isValid())
                return false;
        return true;
    }, 60000));
    for (int j = 0; j < count; ++j)
    {
        const auto t = thumbnails.getThumbnail (j);
        EXPECT_EQ (t.getHeight(), 124);
        // 2 x 62 x 16 / 9 = 220.4, cut to 220.
        EXPECT_EQ (t.getWidth(), (int) (2.0 * 62.0 * 16.0 / 9.0));
        // The first frame that starts at or after the slot's middle time.
        const double time = (j + 0.5) / count * 4.0;
        // With 8 slots, say, slot 0's middle is 0.25 s, or 6.25 frames, so frame 7 is expected.
        // The small amount taken off keeps a time that falls on a frame's start from being rounded
        // up to the next frame.
        EXPECT_EQ (videotest::frameNumberIn (t), (int) std::ceil (time * 25.0 - 1.0e-6)) << "slot " << j;
    }

    // Hidden: the picture takes the room, and the choice is kept.
    p.setFilmstripShown (false);
    EXPECT_FALSE (strip.isVisible());
    // The default given is true, so false can only come from the stored choice.
    EXPECT_FALSE (settings::getBool ("video.filmstrip", true));
    p.setFilmstripShown (true);
    EXPECT_TRUE (strip.isVisible());
}

TEST_F (VideoPanelTest, TheFilmstripsMenuEditsCutsAndShotNames)
{
    auto& p = makePanel();
    open (film ({ "25", 4.0, 640, 360 }));
    auto& strip = p.getFilmstrip();
    const auto& video = session->getModel().video;
    // Two cuts make three shots but there are four names: the spare "D" has to move along with the
    // others and not be lost.
    session->applyEdit ({}, [] (SessionModel& m)
    {
        m.video.cuts = { 1.0, 3.0 };
        m.video.shotNames = { "A", "B", "C", "D" };
        m.video.cutsScanned = true;
    });

    // Added inside shot 1 on the nearest frame's start: the later names move with their shots.
    strip.menuChosen (1, 2.013, -1, 1);
    // 2.013 s is 50.3 frames, so the cut goes to frame 50, at 2.0 s. It splits shot 1 (1 to 3 s):
    // "B" stays with the first half, the new second half has no name, and "C" and "D" move up by
    // one.
    EXPECT_EQ (video.cuts, (std::vector<double> { 1.0, 2.0, 3.0 }));
    EXPECT_EQ (video.shotNames, juce::StringArray ({ "A", "B", "", "C", "D" }));
    // A shot without a name shows its number, counted from one: index 2 is "Shot 03".
    EXPECT_EQ (video.shotName (2), "Shot 03");
    strip.menuChosen (1, 2.0, -1, 2);
    EXPECT_EQ (video.cuts.size(), 3u) << "an equal time is refused";

    // Removing cut 0 joins shot 1 to shot 0.
    strip.menuChosen (2, 1.0, 0, 1);
    EXPECT_EQ (video.cuts, (std::vector<double> { 2.0, 3.0 }));
    // The joined shot keeps the earlier name "A"; "B" goes with the cut, and the names after it
    // move back by one.
    EXPECT_EQ (video.shotNames, juce::StringArray ({ "A", "", "C", "D" }));

    // Clicks snap to a cut within 5 pixels.
    const int x = (int) (2.0 / video.duration * strip.getWidth());
    // x was cut to a whole pixel, so x + 3 lies 2 to 3 pixels past the cut, within reach, and x +
    // 20 is at least 19 away, beyond it.
    strip.seekAt (x + 3);
    EXPECT_EQ (PictureSync::frameAt (p.videoTime(), 25.0), 50);
    strip.seekAt (x + 20);
    EXPECT_GT (PictureSync::frameAt (p.videoTime(), 25.0), 50);

    strip.menuChosen (5, 0.0, -1, 0);
    EXPECT_TRUE (video.cuts.empty());
    EXPECT_TRUE (video.shotNames.isEmpty());
    // Clearing the cuts is a known result and not an open question, so the line below reads "0
    // cuts" and not "Cuts not searched".
    EXPECT_TRUE (video.cutsScanned);
    EXPECT_EQ (p.cutLine(), "0 cuts, 1 shots");

    strip.menuChosen (6, 0.0, -1, 0);
    EXPECT_FALSE (p.isFilmstripShown());
}

TEST_F (VideoPanelTest, AFilmsSoundIsHandedToTheProjectOnce)
{
    const auto cache = scratch.getFile().getChildFile ("cache");
    // Set before the film is opened, because opening is what starts the extraction; nothing in
    // this test asks for the sound.
    ScopedCacheHome cacheHome (cache);

    auto& p = makePanel();
    const auto f = film ({ "25", 2.0, 160, 90, true });
    open (f);
    ASSERT_TRUE (dispatchUntil ([&] { return session->getModel().video.soundFile.isNotEmpty(); }, 60000));
    const juce::File sound (session->getModel().video.soundFile);
    EXPECT_TRUE (sound.isAChildOf (cache));
    EXPECT_EQ (sound.getFileExtension(), ".flac");
    EXPECT_TRUE (session->hasVideoSound());
    EXPECT_FALSE (p.getVideoSound().isGetting());
}

TEST_F (VideoPanelTest, PictureOfTheFilmstripWithCutsAndNames)
{
    auto& p = makePanel();
    open (filmWithACut (scratch.getFile()));
    // SetUp has the automatic search off, so the film's real cut doesn't replace these. The shot
    // from 2.0 to 2.1 s is very narrow on the strip, which tests how its name is drawn.
    session->applyEdit ({}, [] (SessionModel& m)
    {
        m.video.cuts = { 1.0, 2.0, 2.1 };
        m.video.shotNames = { "Opening", "Bars", "Too close" };
    });
    auto& strip = p.getFilmstrip();
    ASSERT_TRUE (dispatchUntil ([&]
    {
        for (int i = 0; i < strip.getThumbnailCount(); ++i)
            if (! strip.getThumbnailer().getThumbnail (i).isValid())
                return false;
        return true;
    }, 60000));
    // Away from all three cuts, so the playhead and the cut mark can each be checked by a pixel of
    // their own.
    session->getEdit().getTransport().setPosition (0.5);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    p.updateFrame();
    snapshot (p, "video-panel-filmstrip");

    const auto image = strip.createComponentSnapshot (strip.getLocalBounds(), true, 1.0f);
    // The cut mark at 1 s is drawn over the thumbnails in the mark's grey.
    const int x = (int) (1.0 / session->getModel().video.duration * strip.getWidth());
    const auto mark = image.getPixelAt (x, strip.getHeight() - 8);
    EXPECT_NEAR (mark.getRed(), 0xa2, 6) << mark.toString();
    EXPECT_NEAR (mark.getBlue(), 0xac, 6) << mark.toString();
    // The playhead at 0.5 s in the accent.
    const int h = juce::roundToInt (0.5 / session->getModel().video.duration * strip.getWidth());
    const auto head = image.getPixelAt (h, strip.getHeight() - 8);
    EXPECT_GT (head.getRed(), 200) << head.toString();
    EXPECT_LT (head.getBlue(), 120) << head.toString();
}
//==============================================================================
// The side panel: sync settings, overlay switches, the film's sound, the decoder.

TEST_F (VideoPanelTest, TheOffsetTakesFramesOrATimecode)
{
    auto& p = makePanel();
    const auto& video = session->getModel().video;
    struct Case { const char* typed; double fps, stored; const char* shown; };
    // Two frames at 25 fps are 0.08 s, three at 24 fps 0.125 s, and one second and five frames at
    // 25 fps 1.2 s; a sign applies to the whole entry. Text that can't be read, or has more than
    // four fields, gives 0. The "x" row starts from the -1.2 s left by the row before, so its 0
    // has to be written and isn't just the old value.
    for (const auto& k : { Case { "-2", 25.0, -0.08, "-00:00:00:02" }, Case { "+1:00", 25.0, 1.0, "+00:00:01:00" },
                           Case { "3", 24.0, 0.125, "+00:00:00:03" }, Case { "-00:00:01;05", 25.0, -1.2, "-00:00:01:05" },
                           Case { "x", 25.0, 0.0, "+00:00:00:00" }, Case { "1:2:3:4:5", 25.0, 0.0, "+00:00:00:00" } })
    {
        // Only the rate changes: the rest of the link is copied, the offset of the previous row
        // included.
        session->getVideoLane().setVideoLink ([&] { auto v = video; v.fps = k.fps; return v; }());
        p.offsetEditor.setText (k.typed, false);
        p.commitOffset();
        EXPECT_NEAR (video.offset, k.stored, 1.0e-9) << k.typed;
        // The box is rewritten in full form, so the user sees how a short entry was understood.
        EXPECT_EQ (p.offsetEditor.getText(), k.shown) << k.typed;
    }
}

TEST_F (VideoPanelTest, TheStartTimecodeRateAndPullBoxesSetTheSync)
{
    auto& p = makePanel();
    const auto& video = session->getModel().video;
    p.startTimecodeEditor.setText ("01:00:00;00", false);
    p.commitStartTimecode();
    EXPECT_DOUBLE_EQ (video.startTimecode, 3600.0);
    p.startTimecodeEditor.setText ("12:00", false);
    p.commitStartTimecode();
    EXPECT_DOUBLE_EQ (video.startTimecode, 3600.0) << "not four fields: unchanged";
    EXPECT_EQ (p.startTimecodeEditor.getText(), "01:00:00:00");

    p.rateBox.setSelectedId (4, juce::sendNotificationSync);        // 29.97
    EXPECT_DOUBLE_EQ (video.fps, 29.97);
    auto v = video;
    v.fps = 24.5;
    session->getVideoLane().setVideoLink (v);
    // The link was changed past the panel, so the controls are told to read it again. 24.5 is
    // equally far from 24 and 25.
    p.refreshControls();
    EXPECT_EQ (p.rateBox.getText(), "24 fps") << "the earlier rate on a tie";

    p.pullBox.setSelectedId (2, juce::sendNotificationSync);
    // The box's ids start at one, because JUCE keeps 0 for "nothing selected": id 2 is pull 1, and
    // id 3 is pull 2.
    EXPECT_EQ (video.pull, 1);
    EXPECT_DOUBLE_EQ (video.speedFactor(), 1.001);
    p.pullBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (video.pull, 2);
}

TEST_F (VideoPanelTest, TheSwitchesFlipTheLockAndTheOverlays)
{
    auto& p = makePanel();
    const auto& video = session->getModel().video;
    const auto side = p.sidePanelBounds();
    ASSERT_FALSE (side.isEmpty());
    EXPECT_EQ (side.getWidth(), 296);
    EXPECT_EQ (p.sectionTop (3) - side.getY(), 566);

    // Below the section's 28 px heading, 17 px into its first row.
    const int lockRow = p.sectionTop (0) + 28 + 17;
    EXPECT_FALSE (p.sidePanelClick ({ side.getX() + 30, lockRow })) << "the label does nothing";
    EXPECT_TRUE (video.locked);
    EXPECT_TRUE (p.sidePanelClick ({ side.getRight() - 30, lockRow }));
    EXPECT_FALSE (video.locked);

    // A copy, not a reference: the click changes the model that `video` refers to.
    const auto before = video.overlays;
    // Rows here are 30 px high, so 28 + 2 x 30 + 15 is the middle of the third row, overlay 2.
    EXPECT_TRUE (p.sidePanelClick ({ side.getX() + 30, p.sectionTop (1) + 28 + 30 * 2 + 15 }));
    EXPECT_EQ (video.overlays[2], ! before[2]);
    EXPECT_EQ (video.overlays[0], before[0]);

    p.setSidePanelShown (false);
    EXPECT_TRUE (p.sidePanelBounds().isEmpty());
    EXPECT_FALSE (p.offsetEditor.isVisible());
    // The switch's old place no longer reacts once the side panel is hidden.
    EXPECT_FALSE (p.sidePanelClick ({ side.getRight() - 30, lockRow }));
}

TEST_F (VideoPanelTest, TheLevelAndSoundTexts)
{
    // The bottom of the range is shown as silence and not as a number.
    EXPECT_EQ (VideoPanel::levelText (-60.0), "-inf");
    EXPECT_EQ (VideoPanel::levelText (3.5), "+3.5 dB");
    EXPECT_EQ (VideoPanel::levelText (0.0), "0.0 dB");
    EXPECT_EQ (VideoPanel::levelText (-6.26), "-6.3 dB");

    auto& p = makePanel();
    EXPECT_EQ (p.soundDescription(), "Open a video to see its sound.");
    open (film ({ "25", 1.0 }));
    EXPECT_EQ (p.soundDescription(), "No audio in this file.");
    EXPECT_FALSE (p.importAudioButton.isEnabled());
    EXPECT_TRUE (p.decoderText().startsWith ("FFmpeg")) << p.decoderText();
    EXPECT_TRUE (p.decoderText().contains ("\nCuts not searched")) << p.decoderText();
}

TEST_F (VideoPanelTest, ImportedSoundLiesUnderThePictureOnTheVideoAudioLane)
{
    ScopedCacheHome cacheHome (scratch.getFile().getChildFile ("cache"));
    // The session has no project file here, so imported sound goes below this folder, in "Video
    // Audio".
    store->set ("folder.projects", scratch.getFile().getChildFile ("Projects").getFullPathName());

    auto& p = makePanel();
    open (film ({ "25", 2.0, 160, 90, true }));
    ASSERT_TRUE (dispatchUntil ([&] { return ! p.getVideoSound().isGetting(); }, 60000));
    EXPECT_TRUE (p.soundDescription().startsWith (juce::String ("2 channels") + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + "48 kHz"))
        << p.soundDescription();
    auto v = session->getModel().video;
    v.offset = 2.0;
    session->getVideoLane().setVideoLink (v);

    const auto items = session->getModel().audioItems.size();
    // Two imports of the same sound: the second has to add an item and a file of its own, and
    // reuse the lane made by the first.
    for (int round = 0; round < 2; ++round)
    {
        p.importAudio();
        ASSERT_TRUE (dispatchUntil ([&] { return session->getModel().audioItems.size() == items + (size_t) round + 1; }, 60000));
    }
    // These references are taken only after both imports, as adding an item can move the list's
    // elements in memory.
    const auto& a = session->getModel().audioItems[items];
    const auto& b = session->getModel().audioItems[items + 1];
    EXPECT_DOUBLE_EQ (a.start, 2.0);
    EXPECT_EQ (a.lane, b.lane);
    EXPECT_EQ (session->getModel().lanes[(size_t) a.lane].name, "Video audio");
    const juce::File first (a.file), second (b.file);
    EXPECT_EQ (first.getParentDirectory(), scratch.getFile().getChildFile ("Projects/Video Audio"));
    EXPECT_NE (first, second);
    // With two imports in the project, the video is tied to the channel of the later one.
    EXPECT_EQ (session->getModel().video.audioChannel, b.channel);
    EXPECT_TRUE (p.mixerBox.isEnabled());
}

TEST_F (VideoPanelTest, PictureOfTheSidePanel)
{
    auto& p = makePanel();
    open (filmWithACut (scratch.getFile()));
    ASSERT_TRUE (dispatchUntil ([&] { return p.getPictures().getReader() != nullptr; }));
    p.refreshControls();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    snapshot (p, "video-panel-side");
    EXPECT_TRUE (p.findCutsButton.isVisible());
    EXPECT_TRUE (p.editorCutsButton.isVisible());
    EXPECT_EQ (p.editVideoButton.getButtonText(), "Edit video");
    p.editVideoButton.triggerClick();
    // triggerClick() only posts the click, so the loop has to run before its effects can be
    // checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_GE (session->getVideoLane().getVideoLaneIndex(), 0);
    EXPECT_EQ (p.editVideoButton.getButtonText(), "Editing on the Video track");
    EXPECT_FALSE (p.editVideoButton.isEnabled());
}
TEST_F (VideoPanelTest, AnEditorsCutListGivesTheCutsAndShotNames)
{
    auto& p = makePanel();
    open (film ({ "25", 4.0, 160, 90 }));
    auto v = session->getModel().video;
    v.startTimecode = 3600.0;
    session->getVideoLane().setVideoLink (v);

    auto edl = [&] (const juce::String& name, const juce::String& events)
    {
        auto f = scratch.getFile().getChildFile (name);
        // Written with plain "\n" line ends and no byte order mark, so the bytes are the ones
        // spelled out here.
        f.replaceWithText ("TITLE: Reel 1\nFCM: NON-DROP FRAME\n\n" + events, false, false, "\n");
        return f;
    };
    const auto cuts = edl ("cut.edl",
        "001  AX       V     C        00:00:00:00 00:00:01:00 01:00:00:00 01:00:01:00\n* FROM CLIP NAME: Opening\n"
        "002  AX       V     C        00:00:00:00 00:00:01:12 01:00:01:00 01:00:02:12\n* FROM CLIP NAME: Kitchen\n"
        "003  AX       V     C        00:00:00:00 00:00:01:13 01:00:02:12 01:00:04:00\n* FROM CLIP NAME: Hall\n");
    juce::String message;
    // The film starts at 01:00:00:00. The first event begins there, which is the film's start and
    // no cut; it only names the first shot. The other two begin at 1 s and at 2 s and 12 frames, 2
    // + 12 / 25 = 2.48 s. So two cuts are set, while the message counts all three events.
    EXPECT_EQ (p.applyEditorCuts (cuts, message), 2) << message;
    EXPECT_EQ (message, "3 cuts from cut.edl.");
    const auto& video = session->getModel().video;
    EXPECT_EQ (video.cuts, (std::vector<double> { 1.0, 2.48 }));
    EXPECT_EQ (video.shotNames, juce::StringArray ({ "Opening", "Kitchen", "Hall" }));
    EXPECT_EQ (p.cutLine(), "2 cuts from the editor's cut.edl");

    // All before the film, named: nothing changes (not even the first shot's
    // name) and no undo step is taken; the message says where they start.
    const auto early = edl ("early.edl",
        "001  AX       V     C        00:00:00:00 00:00:01:00 00:59:00:00 00:59:01:00\n* FROM CLIP NAME: Early\n"
        "002  AX       V     C        00:00:00:00 00:00:01:00 00:59:01:00 00:59:02:00\n");
    const auto steps = session->getUndo().getUndoEntries().size();
    // These events begin at 00:59:00:00 and 00:59:01:00, 60 and 59 s before the film's first
    // frame.
    EXPECT_EQ (p.applyEditorCuts (early, message), 0);
    EXPECT_EQ (message, "None of its 2 picture cuts fall inside this video. They start at 00:59:00:00: check Start timecode (and Offset) in the Sync section.");
    EXPECT_EQ (video.cuts, (std::vector<double> { 1.0, 2.48 }));
    EXPECT_EQ (video.shotNames, juce::StringArray ({ "Opening", "Kitchen", "Hall" }));
    EXPECT_EQ (session->getUndo().getUndoEntries().size(), steps);

    // Sound only.
    const auto sound = edl ("sound.edl", "001  AX       A     C        00:00:00:00 00:00:01:00 01:00:00:00 01:00:01:00\n");
    EXPECT_EQ (p.applyEditorCuts (sound, message), 0);
    EXPECT_EQ (message, "There are no picture events (V1) in sound.edl.");
    // A list without picture events leaves the earlier cuts alone.
    EXPECT_EQ (video.cuts.size(), 2u);
}
} // namespace

TEST_F (VideoPanelTest, ALevelDragIsOneStepAtTheReleaseThroughTheSoundsFader)
{
    // The sound on its channel of its own, as a film's sound lands.
    juce::AudioBuffer<float> quiet (2, 4800);
    // A new AudioBuffer isn't cleared, so without this the file would hold whatever was in memory.
    quiet.clear();
    const auto sound = scratch.getFile().getChildFile ("sound.wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (sound.createOutputStream().release(), 48000.0, 2, 24, {}, 0));
        // The enclosing block matters: destroying the writer is what completes the WAV header and
        // closes the file, before the session is given it below.
        ASSERT_NE (w, nullptr);
        w->writeFromAudioSampleBuffer (quiet, 0, quiet.getNumSamples());
    }
    session->getVideoLane().setVideoSoundFile (sound);
    session->getVideoLane().setVideoSoundVolumeDb (0.0);
    ASSERT_NE (session->getVideoLane().getSoundFaderPlugin(), nullptr);
    // The setup's own changes are dropped, so that only steps made by the fader are counted.
    session->clearUndoHistory();

    auto& p = makePanel();
    // Set without a notification, so that placing the knob isn't itself taken for a move.
    p.volumeKnob.setValue (0.0, juce::dontSendNotification);
    // Two readings go along with the knob: the volume stored in the model and the one the session
    // reports for the sound, so that they can be held against each other.
    const fadertest::Hand hand { *session, p.volumeKnob, FaderControl::videoSound(),
                                 [&] { return (float) session->getModel().video.volume; },
                                 [&] { return session->getVideoSoundVolumeDb(); } };
    // Has to run before the check below, which destroys the panel and with it the knob that `hand`
    // refers to.
    fadertest::expectOneStepPerHand (hand);

    // A reset still running when the panel goes.
    fadertest::expectAResetOutlivingItsOwnerEnds (hand, -20.0f, [&] { panel.reset(); }, ParamSlider::ResetEnding::land);
}
