// The Tracks panel's per-tick updates, driven with a stand-in transport and
// the interface's clock moved by hand: following the playhead, the header
// width from the settings, the playhead's cheap repaints, live takes and the
// level clients they hold, the flash lifetimes.

#include "TracksTesting.h"

#include "engine/devices/DeviceManager.h"
#include "engine/model/Engine.h"
#include "session/ops/SessionTransport.h"

namespace
{
// Tests set the fields of `transport` and then call the panel's update methods themselves, one
// call standing for one tick. The session's own transport is not what the panel reads here.
class TracksTickTest : public TracksTest
{
protected:
    TracksPanel::TransportState transport;

    void SetUp() override
    {
        TracksTest::SetUp();
        // Reads the fixture's member at each call, so a later change to `transport` shows at the
        // next update. The panel goes in TearDown, before the fixture that the lambda points to.
        panel->readTransport = [this] { return transport; };
        // The ticker is one instance shared by the whole process, so TearDown must hand it back or
        // later tests would inherit a stopped clock.
        Anim::Ticker::instance().setDrivenByHand (true);
    }

    void TearDown() override
    {
        Anim::Ticker::instance().setDrivenByHand (false);
        TracksTest::TearDown();
    }

    // Keeps beats and seconds in step at 120 bpm: play (60.0) also sets 30 s.
    void play (double beats)
    {
        transport.playing = true;
        transport.playheadBeats = beats;
        transport.seconds = beats * 0.5;
    }
};
} // namespace

TEST_F (TracksTickTest, PageFollowTurnsThePageOnlyPastTheEdge)
{
    // 804 px at 16 px per beat: 50.25 beats visible.
    store.set ("tracks.follow", 1);
    struct Case { double playhead, scroll; };
    const double v = 804.0 / 16.0;
    // The page turns somewhere between the two cases. In the second the playhead is at beat
    // 48.7425 and the view moves to 46.7325, which is 2.01 beats (4 % of 50.25) before it.
    const Case cases[] = {
        { 0.95 * v, 0.0 },                      // 95 %: stays
        { 0.97 * v, 0.97 * v - 0.04 * v },      // 97 %: the playhead lands at 4 %
    };
    for (const auto& c : cases)
    {
        // Following starts from the current view, so the scroll a previous case left behind has to
        // be cleared.
        panel->setScrollBeats (0.0);
        play (c.playhead);
        panel->followPlayhead();
        EXPECT_NEAR (panel->getView().scrollBeats, c.scroll, 1.0e-9) << c.playhead;
    }
    // Left of the view: a page back.
    panel->setScrollBeats (100.0);
    play (60.0);
    panel->followPlayhead();
    EXPECT_NEAR (panel->getView().scrollBeats, 60.0 - 0.04 * v, 1.0e-9);
}

TEST_F (TracksTickTest, ContinuousFollowHoldsThePlayheadAtFortyPercent)
{
    store.set ("tracks.follow", 2);
    // 40 % of the view is 20.1 beats, so even the first beat needs a scroll above zero: 30 - 20.1
    // = 9.9. The expected x is 517.6 each time, the lanes starting at 196.
    for (double beat : { 30.0, 31.0, 90.5 })
    {
        play (beat);
        panel->followPlayhead();
        EXPECT_NEAR (panel->beatToX (beat), 196.0 + 0.4 * 804.0, 1.0e-6);
    }
}

TEST_F (TracksTickTest, FollowingWaitsForTheMouseAndIgnoresSubPixelMoves)
{
    store.set ("tracks.follow", 2);
    // Beat 100 is far outside the view, so following would scroll to 79.9. The zeros below
    // therefore come from the mouse, the setting and the stopped transport, each tried in turn.
    play (100.0);
    panel->mouseInteractionInProgress = true;
    panel->followPlayhead();
    EXPECT_EQ (panel->getView().scrollBeats, 0.0);
    panel->mouseInteractionInProgress = false;

    store.set ("tracks.follow", 0);
    panel->followPlayhead();
    EXPECT_EQ (panel->getView().scrollBeats, 0.0);

    store.set ("tracks.follow", 2);
    transport.playing = false;
    panel->followPlayhead();
    EXPECT_EQ (panel->getView().scrollBeats, 0.0) << "no following while stopped";

    play (100.0);
    panel->followPlayhead();
    const double s = panel->getView().scrollBeats;
    // Shows that following is really on again; otherwise the equality at the end would hold for a
    // view that never moved.
    EXPECT_GT (s, 0.0);
    play (100.0 + 0.4 / 16.0);      // 0.4 px
    panel->followPlayhead();
    EXPECT_EQ (panel->getView().scrollBeats, s);
}

TEST_F (TracksTickTest, StoppedThePlayheadRepaintsOnlyWhenItMovesOrTheContentChanges)
{
    transport.playheadBeats = 4.0;
    panel->updatePlayheadDisplay();
    const int first = panel->getFullRepaintCount();
    EXPECT_EQ (first, 1) << "the first tick sees new content";
    for (int i = 0; i < 10; ++i)
        panel->updatePlayheadDisplay();
    EXPECT_EQ (panel->getFullRepaintCount(), first);

    // The record goes into the model without any call to the panel, so the next tick has to notice
    // the change by itself.
    block (0, 0.0, 4.0);
    panel->updatePlayheadDisplay();
    EXPECT_EQ (panel->getFullRepaintCount(), first + 1);

    session->editModel().lanes[1].name = "Renamed";
    panel->updatePlayheadDisplay();
    EXPECT_EQ (panel->getFullRepaintCount(), first + 2);

    // And at least every 60 ticks.
    for (int i = 0; i < 60; ++i)
        panel->updatePlayheadDisplay();
    // Exactly one more for sixty unchanged ticks: a periodic repaint, not one for each tick.
    EXPECT_EQ (panel->getFullRepaintCount(), first + 3);
}

TEST_F (TracksTickTest, TheSignatureFollowsEveryDrawnValue)
{
    // One record of each kind, so that every change below finds something at index 0.
    block (0, 0.0, 4.0);
    item (1, 0.0, 4.0);
    clip (2, 0.0, 4.0);
    session->editModel().markers.push_back ({});
    const auto before = panel->getContentSignature();
    // The changes pile up and none is taken back, so each is compared with the signature taken
    // just before it, not with the first one.
    std::vector<std::pair<const char*, std::function<void()>>> changes = {
        { "block start", [&] { session->editModel().placements[0].start = 1.0; } },
        { "item fade", [&] { session->editModel().audioItems[0].fadeIn = 0.1; } },
        { "clip points", [&] { session->editModel().automationClips[0].points.push_back ({}); } },
        { "marker name", [&] { session->editModel().markers[0].name = "Verse"; } },
        { "lane solo", [&] { session->editModel().lanes[0].solo = true; } },
        { "scroll", [&] { panel->setScrollBeats (3.0); } },
    };
    for (auto& [name, change] : changes)
    {
        const auto was = panel->getContentSignature();
        change();
        EXPECT_NE (panel->getContentSignature(), was) << name;
    }
    EXPECT_NE (panel->getContentSignature(), before);
}

TEST_F (TracksTickTest, TheHeaderWidthFollowsItsSettingWithinItsLimits)
{
    struct Case { int setting; bool mixer; int width; };
    // 100 is raised to 150 and 1000 cut to 560. With routeToMixer on the lower limit is higher, so
    // 200 becomes 280; 240 lies within the limits and passes unchanged.
    const Case cases[] = { { 100, false, 150 }, { 1000, false, 560 }, { 200, true, 280 }, { 240, false, 240 } };
    for (const auto& c : cases)
    {
        store.set ("tracks.headerWidth", c.setting);
        session->editModel().routeToMixer = c.mixer;
        panel->refreshSettings();
        EXPECT_EQ (panel->getHeaderWidth(), c.width) << c.setting;
    }
}

TEST_F (TracksTickTest, LiveTakesGrowRestartOnAJumpBackAndGoAfterTwelveTicks)
{
    auto& lanes = session->editModel().lanes;
    lanes[1].armed = true;
    lanes[1].recordChannel = 0;
    lanes[2].armed = true;      // no recording channel: no take
    auto input = std::make_shared<engine::InputDevice> (session->engine.getDeviceManager(), engine::InputDevice::Type::wave, "Stand-in input");
    // Hands out the same input for whichever lane is asked, so lane 2 can't be lacking a take for
    // want of an input.
    panel->findLaneInput = [input] (int) { return input; };

    transport.recording = true;
    transport.seconds = 2.0;
    panel->updateRecording();
    ASSERT_EQ (panel->getLiveTakes().size(), 1u);
    EXPECT_EQ (panel->getLiveTakes()[0]->lane, 1);
    EXPECT_EQ (input->levelMeasurer.getNumClients(), 1);

    // A full-scale block on the input shows as level 1.
    juce::AudioBuffer<float> loud (2, 64);
    // The channels differ, so a level of 1 has to come from the louder one: the first alone would
    // give 0.5 and the mean 0.75.
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (loud.getWritePointer (ch), ch == 0 ? 0.5f : 1.0f, 64);
    // Has to follow the first updateRecording(), which registers the take's level client; a block
    // measured earlier would not reach it.
    input->levelMeasurer.processBuffer (loud, 0, 64);
    transport.seconds = 2.5;
    panel->updateRecording();
    const auto& take = *panel->getLiveTakes()[0];
    // One point for each update: at 2.0 s and at 2.5 s.
    ASSERT_EQ (take.points.size(), 2u);
    EXPECT_NEAR (take.points[1].level, 1.0f, 1.0e-3f);
    EXPECT_DOUBLE_EQ (take.end, 2.5);

    // Time falls from 2.5 to 1.0, so the take begins again there with a single point and the
    // earlier ones are dropped.
    transport.seconds = 1.0;    // looped back
    panel->updateRecording();
    EXPECT_DOUBLE_EQ (panel->getLiveTakes()[0]->start, 1.0);
    EXPECT_EQ (panel->getLiveTakes()[0]->points.size(), 1u);

    transport.recording = false;
    for (int i = 0; i < 12; ++i)
        panel->updateRecording();
    EXPECT_EQ (panel->getLiveTakes().size(), 1u);
    // The thirteenth update after recording stopped is the one that removes the take, and its
    // level client goes with it.
    panel->updateRecording();
    EXPECT_TRUE (panel->getLiveTakes().empty());
    EXPECT_EQ (input->levelMeasurer.getNumClients(), 0);
}

TEST_F (TracksTickTest, ALaneRecordingTheSystemsSoundShowsItsRecordersLevel)
{
    auto& lanes = session->editModel().lanes;
    lanes[0].armed = true;
    lanes[0].systemSound = "default";
    std::vector<int> asked;
    float next = 0.25f;
    // Logs the lane of each request, so the test can check that every update reads the level once,
    // and for lane 0 only.
    panel->readSystemSoundLevel = [&] (int lane) { asked.push_back (lane); return next; };

    transport.recording = true;
    transport.seconds = 1.0;
    panel->updateRecording();
    ASSERT_EQ (panel->getLiveTakes().size(), 1u);
    next = 1.7f;            // a recorder's peak past full scale draws as full
    transport.seconds = 1.5;
    panel->updateRecording();

    const auto& take = *panel->getLiveTakes()[0];
    ASSERT_EQ (take.points.size(), 2u);
    EXPECT_FLOAT_EQ (take.points[0].level, 0.25f);
    EXPECT_FLOAT_EQ (take.points[1].level, 1.0f);
    EXPECT_EQ (asked, (std::vector<int> { 0, 0 }));
    EXPECT_EQ (take.tap, nullptr) << "no input's level client for a system-sound lane";
}

TEST_F (TracksTickTest, ATakesLevelClientIsUnregisteredEvenWhenItsInputIsNoLongerListed)
{
    session->editModel().lanes[0].armed = true;
    session->editModel().lanes[0].recordChannel = 0;
    // An input the device manager does not list (it went away while recording),
    // still alive because someone else holds it.
    auto input = std::make_shared<engine::InputDevice> (session->engine.getDeviceManager(), engine::InputDevice::Type::wave, "Unplugged");
    // Observes the input without owning it, to show at the end that nothing still holds it.
    std::weak_ptr<engine::InputDevice> watch = input;
    panel->findLaneInput = [input] (int) { return input; };
    transport.recording = true;
    panel->updateRecording();
    ASSERT_EQ (input->levelMeasurer.getNumClients(), 1);

    panel->clearLiveTakes();
    EXPECT_EQ (input->levelMeasurer.getNumClients(), 0);

    // A take that goes with the panel lets go of its client too.
    panel->updateRecording();
    ASSERT_EQ (input->levelMeasurer.getNumClients(), 1);
    // Without the finder the panel can't look the input up again while it is destroyed, so the
    // take has to unregister through the input it holds itself. The lambda also owned a share of
    // the input, which goes here.
    panel->findLaneInput = nullptr;
    panel.reset();
    EXPECT_EQ (input->levelMeasurer.getNumClients(), 0);
    // Drops the test's own share, the last one if the take released its own.
    input.reset();
    EXPECT_TRUE (watch.expired()) << "the take shares the input only while it lives";
}

TEST_F (TracksTickTest, FlashesLastTheirKindsLifetimeAndTheClockStopsAfterwards)
{
    Anim::ManualClock clock;
    panel->flashItem (1, false, 0, 0.0, {});
    panel->flashItem (2, true, 0, 0.0, {});
    EXPECT_TRUE (panel->isAnimating());
    struct Step { double ms; size_t left; bool animating; };
    // The steps add up to 230, 250, 640 and 660 ms: one flash ends between the first two, the
    // other between the last two, and the animation stops with it.
    const Step steps[] = { { 230.0, 2, true }, { 20.0, 1, true }, { 390.0, 1, true }, { 20.0, 0, false } };
    for (const auto& s : steps)
    {
        clock.advance (s.ms);
        // Moving the clock runs nothing by itself; with the ticker driven by hand, the flashes are
        // only looked at in tick().
        Anim::Ticker::instance().tick();
        EXPECT_EQ (panel->getFlashes().size(), s.left) << clock.now;
        EXPECT_EQ (panel->isAnimating(), s.animating) << clock.now;
    }
}

TEST_F (TracksTickTest, ZoomKeepsTheTransportsPlayheadInPlace)
{
    transport.playheadBeats = 10.0;
    // Beat 10 is in view at x = 196 + 160 = 356 and must stay there while the scale changes around
    // it.
    const double x = panel->beatToX (10.0);
    panel->zoomBy (1.5);
    EXPECT_NEAR (panel->beatToX (10.0), x, 1.0e-9);
    transport.playheadBeats = 500.0;
    panel->zoomBy (1.5);
    // Beat 500 was out of view, so there is no place to keep: zooming brings it to the middle of
    // the 804 px, at 598.
    EXPECT_NEAR (panel->beatToX (500.0), 196.0 + 402.0, 1.0e-6);
    panel->zoomToProject();
    EXPECT_NEAR (panel->getView().getVisibleBeats(), 4.0, 1.0e-9) << "an empty project shows 4 beats";
}

TEST_F (TracksTickTest, ToolbarLaysOutFromItsBudget)
{
    panel->setSize (1000, 400);
    EXPECT_EQ (panel->getToolButton (0).getX(), 78);
    EXPECT_EQ (panel->getConsolidateButton().getX(), 490);
    panel->setSize (10, 400);
    // Too narrow for any of it: the buttons shrink to nothing instead of getting a negative width.
    EXPECT_EQ (panel->getToolButton (0).getWidth(), 0);
    EXPECT_EQ (panel->getConsolidateButton().getWidth(), 0);
}

TEST_F (TracksTickTest, ALoopWrapFlashesTheLoopForItsTimeUnlessMotionIsOff)
{
    Anim::ManualClock clock;
    session->getTransport().setLoopRange (8.0, 16.0);
    session->getTransport().setLoopEnabled (true);
    auto& ticker = Anim::Ticker::instance();

    struct Case { bool reduceMotion; double from, to; bool flashes; };
    // The first case jumps back 7.8 beats, the second only 0.1. The third repeats the first jump,
    // so reduced motion alone makes the difference.
    const Case cases[] = {
        { false, 15.9, 8.1, true },     // wrapped back
        { false, 8.1, 8.0, false },     // under a quarter beat back: jitter, not a wrap
        { true, 15.9, 8.1, false },     // motion off: no flash
    };
    for (const auto& c : cases)
    {
        store.set ("ui.reduceMotion", c.reduceMotion);
        transport.playing = false;
        panel->followPlayhead();        // forgets the last beat
        play (c.from);
        panel->followPlayhead();
        // Counted after the first follow, which only notes where the playhead is, so a rise can
        // come only from the move to c.to.
        const int steps = ticker.getNumSteps();
        play (c.to);
        panel->followPlayhead();
        EXPECT_EQ (ticker.getNumSteps() > steps, c.flashes) << c.from << " -> " << c.to << " " << c.reduceMotion;

        // The flash's step ends on its own after 380 ms.
        clock.advance (390.0);
        for (int i = 0; i < 3; ++i)
            ticker.tick();
        // Holds for the cases without a flash too, so each case starts with an empty ticker.
        EXPECT_EQ (ticker.getNumSteps(), 0);
    }
}
