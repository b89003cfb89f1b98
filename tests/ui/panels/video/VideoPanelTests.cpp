// The video panel over a Session: opening films (and failing to), what the
// project's video record takes from the probe, frame-exact seeking and
// stepping, the picture it shows for the transport's position, the zoom
// boxes, and pictures of it with its overlays.

#include "ui/panels/video/VideoPanel.h"

#include "tests/session/SessionTestEngine.h"
#include "tests/video/ffmpeg/FFmpegTesting.h"

namespace
{
using videotest::film;
using videotest::FilmSpec;

class VideoPanelTest : public SessionTest
{
protected:
    std::unique_ptr<Session> session;
    std::unique_ptr<VideoPanel> panel;

    void SetUp() override
    {
        SessionTest::SetUp();
        session = newSession();
    }

    void TearDown() override
    {
        panel.reset();
        session.reset();
        // Readers, probes and their ffmpeg children all gone.
        for (int waited = 0; ! videotest::childProcesses().empty() && waited < 10000; waited += 10)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        EXPECT_TRUE (videotest::childProcesses().empty());
        SessionTest::TearDown();
    }

    VideoPanel& makePanel()
    {
        panel = std::make_unique<VideoPanel> (*session);
        panel->setOpaque (true);
        panel->addToDesktop (0);
        panel->setVisible (true);
        return *panel;
    }

    static bool dispatchUntil (const std::function<bool()>& condition, int limitMs = 30000)
    {
        for (int waited = 0; waited < limitMs; waited += 5)
        {
            if (condition())
                return true;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
        return condition();
    }

    void open (const juce::File& f)
    {
        panel->openFile (f);
        EXPECT_TRUE (panel->isOpening());
        ASSERT_TRUE (dispatchUntil ([&] { return ! panel->isOpening(); }));
    }

    juce::int64 shownFrameAt (double position)
    {
        session->getEdit().getTransport().setPosition (position);
        const auto wanted = PictureSync::frameAt (panel->videoTime(), panel->getInfo().fps);
        dispatchUntil ([&] { panel->updateFrame(); return panel->getPictures().getPictureIndex() == wanted; });
        return panel->getPictures().getPictureIndex();
    }

    static void snapshot (juce::Component& c, const juce::String& name)
    {
        auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        juce::File dir (TOLVA_SNAPSHOT_DIR);
        dir.createDirectory();
        auto file = dir.getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
};

TEST_F (VideoPanelTest, OpeningAFilmLinksItWithItsRateAndTimecode)
{
    auto& p = makePanel();
    session->editModel().video.cuts = { 1.0 };
    const auto f = film ({ "30000/1001", 2.0, 160, 90, false, 0, "01:00:00;00" });
    open (f);

    EXPECT_TRUE (p.hasFilm());
    EXPECT_TRUE (p.getStatus().isEmpty()) << p.getStatus();
    const auto& video = session->getModel().video;
    EXPECT_EQ (video.file, f.getFullPathName());
    EXPECT_DOUBLE_EQ (video.fps, 29.97);
    EXPECT_NEAR (video.duration, 2.0, 0.05);
    EXPECT_TRUE (video.cuts.empty()) << "a new film starts without the old one's cuts";
    EXPECT_DOUBLE_EQ (video.startTimecode, SessionTransport::parseTimecode ("01:00:00:00", 29.97));
    EXPECT_EQ (p.getInfoLine(), f.getFileName() + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 H.264 \xc2\xb7 160\xc3\x97" "90 \xc2\xb7 29.97 fps")));
    ASSERT_NE (p.getPictures().getReader(), nullptr);

    // The same film again keeps what the project set for it.
    session->applyEdit ({}, [] (SessionModel& m) { m.video.cuts = { 0.5 }; m.video.fps = 30.0; m.video.startTimecode = 10.0; });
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
    const videotest::WithoutFFmpeg without;
    auto& p = makePanel();
    p.openFile (f);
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
    for (auto c : { Case { 0.0, 0, 0.0, 0 }, Case { 0.0, 0, 1.0, 25 }, Case { 0.0, 0, 0.039, 0 },
                    Case { 1.0, 0, 3.0, 50 }, Case { 0.0, 1, 2.0, 50 }, Case { 0.0, 2, 3.0, 74 } })
    {
        video.offset = c.offset;
        video.pull = c.pull;
        EXPECT_EQ (shownFrameAt (c.position), c.frame) << c.offset << " " << c.pull << " " << c.position;
        EXPECT_EQ (videotest::frameNumberIn (p.getPictures().getPicture()), c.frame);
    }

    // Before the film starts the picture goes.
    video.offset = 2.0;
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
    EXPECT_NEAR (transport.getPosition(), (23.0 + 0.25) / fps, 1.0e-9);

    p.stepFrames (1);
    EXPECT_EQ (PictureSync::frameAt (p.videoTime(), fps), 24);
    p.stepFrames (-3);
    EXPECT_EQ (PictureSync::frameAt (p.videoTime(), fps), 21);

    // Shift+Right steps the rounded rate: 24 frames at 23.976.
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (PictureSync::frameAt (p.videoTime(), fps), 45);
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_EQ (PictureSync::frameAt (p.videoTime(), fps), 44);
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::homeKey)));
    EXPECT_DOUBLE_EQ (transport.getPosition(), 0.0);
    EXPECT_FALSE (p.keyPressed (juce::KeyPress ('q')));

    // Cuts: forwards past the half frame, backwards to the one before, or the start.
    session->applyEdit ({}, [] (SessionModel& m) { m.video.cuts = { 0.5, 1.25 }; });
    p.jumpToCut (1);
    EXPECT_EQ (PictureSync::frameAt (p.videoTime(), fps), PictureSync::frameAt (0.5 + 0.25 / fps, fps));
    p.jumpToCut (1);
    EXPECT_EQ (PictureSync::frameAt (p.videoTime(), fps), PictureSync::frameAt (1.25 + 0.25 / fps, fps));
    p.jumpToCut (-1);
    EXPECT_EQ (PictureSync::frameAt (p.videoTime(), fps), PictureSync::frameAt (0.5 + 0.25 / fps, fps));
    p.jumpToCut (-1);
    EXPECT_EQ (PictureSync::frameAt (p.videoTime(), fps), 0);
}

TEST_F (VideoPanelTest, TheZoomBoxesSetTheDecodeSize)
{
    auto& p = makePanel();
    open (film ({ "25", 1.0, 320, 180 }));
    ASSERT_NE (p.getPictures().getReader(), nullptr);
    for (auto [k, w] : { std::pair { 2, 320 }, std::pair { 1, 160 } })
    {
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
        m.video.shotNames = { "Kitchen", "Hall" };
        m.video.overlays = { true, true, true, true };
        m.video.startTimecode = 3600.0;
    });
    ASSERT_TRUE (dispatchUntil ([&] { return p.getPictures().getReader() != nullptr; }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (400);    // the Fit size settles
    EXPECT_EQ (shownFrameAt (1.5), 37);
    snapshot (p, "video-panel-overlays");

    const auto image = p.createComponentSnapshot (p.pictureArea(), true, 1.0f);
    // The streamer's bar, 1 s before the cut, stands at the middle of the picture.
    const auto bounds = p.pictureBounds().translated ((float) -p.pictureArea().getX(), (float) -p.pictureArea().getY());
    const auto bar = image.getPixelAt (juce::roundToInt (bounds.getCentreX()), juce::roundToInt (bounds.getY() + bounds.getHeight() * 0.6f));
    EXPECT_GT (bar.getRed(), 180) << bar.toString();
    EXPECT_GT (bar.getGreen(), 130) << bar.toString();
    EXPECT_LT (bar.getBlue(), 130) << bar.toString();
}

TEST_F (VideoPanelTest, TheWindowGoesFullScreenAndItsCloseButtonOnlyHidesIt)
{
    VideoWindow window (*session);
    window.setVisible (true);
    auto& p = window.getPanel();
    EXPECT_FALSE (p.fullScreen);
    EXPECT_TRUE (p.keyPressed (juce::KeyPress ('f', 0, 'f')));
    EXPECT_TRUE (p.fullScreen);
    EXPECT_EQ (juce::Desktop::getInstance().getKioskModeComponent(), &window);
    // Escape leaves full screen only while in it.
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (p.fullScreen);
    EXPECT_EQ (juce::Desktop::getInstance().getKioskModeComponent(), nullptr);
    EXPECT_FALSE (p.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));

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
    settings["import.copyVideo"] = true;

    auto& p = makePanel();
    const auto original = film ({ "25", 1.0 });
    p.bringFile (original);
    ASSERT_TRUE (dispatchUntil ([&] { return p.hasFilm(); })) << p.getStatus();
    const auto copy = folder.getChildFile ("Video").getChildFile (original.getFileName());
    EXPECT_TRUE (copy.existsAsFile());
    EXPECT_EQ (session->getModel().video.file, copy.getFullPathName());

    // A file that is not there is refused before anything opens.
    p.bringFile (scratch.getFile().getChildFile ("gone.mp4"));
    EXPECT_FALSE (p.isOpening());
    EXPECT_EQ (session->getModel().video.file, copy.getFullPathName());
}
} // namespace
