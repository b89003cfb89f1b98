// The top bar: its layout as a table of widths, the time formats it reads
// from the settings, its refresh (what it repaints and when), and its
// controls clicked through the component API, checked on the Session (the
// master volume held as the mixer's fader is).

#include "tests/ui/main/MainTesting.h"
#include "tests/ui/FaderHandTesting.h"

#include "engine/model/Edit.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionSequences.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "settings/Settings.h"

namespace
{
TEST (TopBarLayout, TheMiddleGroupIsCentredAndNeverStartsUnderTheLeftBlock)
{
    const int logo = 114;
    // 16 + 156 + 114 + 6 = 292, the E of the table below.
    const int leftEnd = 16 + 156 + logo + 6;   // where the left block ends
    // The expected x0 is worked out by hand. At 1920 the space between the blocks is 1920 - 16 -
    // 383 - 292 = 1229; the group takes 824 of it, so x0 = 292 + 405 / 2 = 494. Without its
    // sequence box the group is 824 - 170 = 654 wide. With the box at 110 it is 764, and 16 free
    // on both sides makes the 796 of the second case.
    const struct { int width, x0, sequenceWidth; } cases[] = {
        // Wide: the middle space E..E+C is centred on; D stops at 170.
        { 1920, 292 + (1920 - 16 - 383 - 292 - 824) / 2, 170 },
        // Middle space of exactly 796 (C - 686 = 110): D at its least.
        { leftEnd + 796 + 383 + 16, leftEnd + 16, 110 },
    };

    for (const auto& c : cases)
    {
        const auto a = TopBarLayout::compute (c.width, 56, logo);
        EXPECT_EQ (a.time.getX(), c.x0) << c.width;
        EXPECT_EQ (a.sequence.getWidth(), c.sequenceWidth) << c.width;
        // From here the places inside the group are fixed distances from x0, whatever the width:
        // at x0 = 494, play starts at 725 and the tempo box at 990.
        EXPECT_EQ (a.transport.getX(), c.x0 + 166);
        EXPECT_EQ (a.play, juce::Rectangle<int> (c.x0 + 231, 11, 42, 34));
        EXPECT_EQ (a.tempoBox, juce::Rectangle<int> (c.x0 + 496, 24, 72, 24));

        // The right block reads browser, sequencer, piano roll, mixer, video, readout.
        EXPECT_EQ (a.cpuRam.getRight(), c.width - 16);
        EXPECT_EQ (a.cpuRam.getHeight(), 42);
        // The right block is checked from the margin inwards, as it is laid out against the right
        // edge: 16 before the readout, 8 between buttons.
        EXPECT_EQ (a.video.getRight(), a.cpuRam.getX() - 16);
        EXPECT_EQ (a.mixer.getRight(), a.video.getX() - 8);
        EXPECT_EQ (a.browser.getRight(), a.sequencer.getX() - 8);
    }

    // The left block, left to right.
    const auto a = TopBarLayout::compute (1920, 56, logo);
    // Controls are centred in the bar's height of 56: (56 - 44) / 2 = 6 for the menu, (56 - 38) /
    // 2 = 9 for the master volume.
    EXPECT_EQ (a.menu, juce::Rectangle<int> (16, 6, 44, 44));
    EXPECT_EQ (a.logo, juce::Rectangle<int> (70, 0, logo + 6, 56));
    EXPECT_EQ (a.masterVolume, juce::Rectangle<int> (70 + logo + 6 + 2 + 1, 9, 38, 38));
    EXPECT_EQ (a.masterMeter.getHeight(), 34);
    EXPECT_EQ (a.midiMeter.getX(), a.inputMeter.getRight() + 3);
    EXPECT_EQ (a.engineLight.getWidth(), 20);

    // A bar narrower than its margins lays out without negative sizes.
    const auto tiny = TopBarLayout::compute (20, 56, logo);
    EXPECT_GE (tiny.menu.getWidth(), 0);
    EXPECT_GE (tiny.cpuRam.getWidth(), 0);
}

// Every control of the bar, by name, for the overlap table below.
std::vector<std::pair<const char*, juce::Rectangle<int>>> controlsOf (const TopBarLayout::Areas& a)
{
    // Only controls that stand side by side are listed. The transport's buttons, the tempo box and
    // the sequence box lie inside their groups and would count as overlaps; they are checked by
    // containment instead. A new control belongs in this list, or the overlap test does not see
    // it.
    return { { "menu", a.menu }, { "logo", a.logo }, { "masterVolume", a.masterVolume }, { "masterMeter", a.masterMeter },
             { "inputMeter", a.inputMeter }, { "midiMeter", a.midiMeter }, { "engineLight", a.engineLight },
             { "time", a.time }, { "transport", a.transport }, { "metronome", a.metronome }, { "precount", a.precount },
             { "tempo", a.tempo }, { "timeSignature", a.timeSignature }, { "sequence", a.sequence },
             { "browser", a.browser }, { "sequencer", a.sequencer }, { "pianoRoll", a.pianoRoll }, { "mixer", a.mixer },
             { "video", a.video }, { "cpuRam", a.cpuRam } };
}

TEST (TopBarLayout, NoTwoControlsOverlapAtAnyWidthFromTheWindowsLeastUp)
{
    // The main window is never narrower than 1100; the lettering's width
    // depends on the font the system has, so a few widths are tried.
    for (const int logo : { 90, 114, 140 })
        for (int width = 1100; width <= 3840; ++width)
        {
            // Every width is tried, not a sample, because rounding and the points where a control
            // gives way can go wrong by one pixel at a single width.
            const auto a = TopBarLayout::compute (width, 56, logo);
            const auto controls = controlsOf (a);
            const juce::Rectangle<int> bar (0, 0, width, 56);
            for (size_t i = 0; i < controls.size(); ++i)
            {
                const auto& [name, r] = controls[i];
                // ASSERT, not EXPECT: one fault would otherwise be reported again for thousands of
                // widths.
                ASSERT_TRUE (bar.contains (r)) << name << " " << r.toString() << " at " << width;
                // Starting at i + 1 takes each pair once, 190 pairs for the 20 controls. A control
                // given up for lack of room is an empty rectangle, which intersects nothing, so it
                // passes here; that is why the ones that have to stay are checked for emptiness
                // further down.
                for (size_t j = i + 1; j < controls.size(); ++j)
                    ASSERT_FALSE (r.intersects (controls[j].second))
                        << name << " " << r.toString() << " overlaps " << controls[j].first << " "
                        << controls[j].second.toString() << " at width " << width << ", lettering " << logo;
            }

            // The transport's buttons stay inside the transport, the tempo box inside its well.
            for (auto b : { a.playMode, a.play, a.stop, a.record, a.loop })
                ASSERT_TRUE (a.transport.contains (b)) << width;
            ASSERT_TRUE (a.tempo.contains (a.tempoBox)) << width;
            ASSERT_TRUE (a.sequence.contains (a.sequenceBox)) << width;
            // What every user needs stays: the transport, tempo, signature and the window buttons.
            for (auto b : { a.play, a.stop, a.record, a.tempoBox, a.timeSignature, a.browser, a.mixer, a.video })
                ASSERT_FALSE (b.isEmpty()) << width;
        }
}

TEST (TopBarLayout, ANarrowBarGivesUpTheSequenceRoomFirstAndTheLetteringLast)
{
    const int logo = 114;
    // Four widths on the way down: at 1920 everything has its full size, at 1366 the readout is
    // narrower but present, at 1280 the lettering is still there, and at 1100 the readout is gone.
    const auto wide = TopBarLayout::compute (1920, 56, logo);
    const auto laptop = TopBarLayout::compute (1366, 56, logo);
    const auto small = TopBarLayout::compute (1280, 56, logo);
    const auto least = TopBarLayout::compute (1100, 56, logo);

    EXPECT_EQ (wide.cpuRam.getWidth(), 165);
    EXPECT_EQ (wide.sequence.getWidth(), 170);
    EXPECT_FALSE (laptop.cpuRam.isEmpty());
    EXPECT_FALSE (laptop.logo.isEmpty());
    EXPECT_LT (laptop.cpuRam.getWidth(), 165) << "the readout narrows before the lettering goes";
    EXPECT_FALSE (small.logo.isEmpty());
    EXPECT_TRUE (least.cpuRam.isEmpty());
    // The right block always ends at the bar's margin.
    for (const int width : { 1100, 1280, 1366, 1920 })
    {
        const auto a = TopBarLayout::compute (width, 56, logo);
        // When the readout is gone the video button takes its place at the margin; at 1100 it ends
        // at 1084.
        EXPECT_EQ (a.cpuRam.isEmpty() ? a.video.getRight() : a.cpuRam.getRight(), width - 16) << width;
    }
}

class TopBarTest : public MainComponentTest
{
protected:
    juce::TemporaryFile scratch;

    // Calls the component's mouse handlers directly with events made by hand, so neither the real
    // pointer nor the window's place on the screen matters. The position is relative to the
    // component.
    void click (juce::Component& c, juce::Point<int> at, bool right = false)
    {
        const auto mods = right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier;
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto pos = at.toFloat();
        // One click, not moved since the press; the press position and time are given too, as a
        // handler may compare them on release.
        const juce::MouseEvent down (source, pos, mods, 1.0f, 0, 0, 0, 0, &c, &c, juce::Time::getCurrentTime(), pos,
                                     juce::Time::getCurrentTime(), 1, false);
        c.mouseDown (down);
        // The release is a copy of the press and keeps its button, so a handler can still tell
        // right from left in mouseUp.
        c.mouseUp (down.withNewPosition (pos));
    }
};

TEST_F (TopBarTest, TimeFormatsFromTheSettingsAreKeptInRange)
{
    // Main formats run from 0 to 8, the second line's from 0 to 9, where 9 turns it off. So 99
    // becomes 8 in one and 9 in the other, and negative values become 0.
    const struct { int main, second, expectMain, expectSecond; } cases[] = {
        { 0, 5, 0, 5 }, { 99, 99, 8, 9 }, { -3, -1, 0, 0 }, { 6, 9, 6, 9 },
    };
    for (const auto& c : cases)
    {
        // Stored before makeMain, because it is a newly made bar that has to read them.
        settings::set ("timeFormatMain", c.main);
        settings::set ("timeFormatSecond", c.second);
        auto main = makeMain (*session);
        EXPECT_EQ (main->getTopBar()->getMainFormat(), c.expectMain) << c.main;
        EXPECT_EQ (main->getTopBar()->getSecondFormat(), c.expectSecond) << c.second;
    }
}

TEST_F (TopBarTest, TheTimeDisplayFollowsTheTransportInEachFormat)
{
    auto main = makeMain (*session);
    auto& bar = *main->getTopBar();
    session->getTempo().setTempo (120.0);
    // In seconds: the tempo set above turns 2.5 s into beats for format 0, while the other formats
    // show the time itself.
    session->getEdit().getTransport().setPosition (2.5);

    bar.setTimeFormats (0, 6);
    EXPECT_EQ (bar.getMainTimeText(), session->getTransport().getPositionText (0));
    EXPECT_EQ (bar.getMainTimeText(), "2.2.000");          // 5 beats in at 120 BPM: bar 2, beat 2
    EXPECT_EQ (bar.getSecondTimeText(), "2.500 s");

    bar.setTimeFormats (1, 9);                              // second line off
    // Whole seconds are cut, not rounded: 2.5 s reads 00:02.
    EXPECT_EQ (bar.getMainTimeText(), "00:02");
    EXPECT_TRUE (bar.getSecondTimeText().isEmpty());
    EXPECT_EQ (settings::getInt ("timeFormatSecond", -1), 9);
}

TEST_F (TopBarTest, TheRefreshRepaintsOnlyWhatChanged)
{
    auto main = makeMain (*session);
    putOnDesktop (*main);
    auto& bar = *main->getTopBar();

    // The first update may repaint for whatever the start left changed. Its counts are copied as
    // the base, and the later checks are differences from that copy.
    bar.update();
    const auto settled = bar.getRepaintCounts();
    bar.update();
    EXPECT_EQ (bar.getRepaintCounts().whole, settled.whole);
    EXPECT_EQ (bar.getRepaintCounts().time, settled.time);

    // The playhead moves: only the time display.
    session->getEdit().getTransport().setPosition (3.0);
    bar.update();
    EXPECT_EQ (bar.getRepaintCounts().whole, settled.whole);
    // Exactly one more, so an update that repaints the display twice fails as well.
    EXPECT_EQ (bar.getRepaintCounts().time, settled.time + 1);

    // A new time signature changes the status: the whole bar.
    session->getTempo().setTimeSignature (3, 4);
    bar.update();
    EXPECT_EQ (bar.getRepaintCounts().whole, settled.whole + 1);
}

TEST_F (TopBarTest, TransportControlsChangeTheSession)
{
    auto main = makeMain (*session);
    putOnDesktop (*main);
    auto& bar = *main->getTopBar();

    // The switch is split by height: a click near its bottom edge chooses the arrangement, one
    // near the top the pattern.
    click (bar.playModeSwitch, { 10, bar.playModeSwitch.getHeight() - 3 });
    EXPECT_EQ (session->getTransport().getPlayMode(), PlayMode::arrangement);
    click (bar.playModeSwitch, { 10, 3 });
    EXPECT_EQ (session->getTransport().getPlayMode(), PlayMode::pattern);

    // Loop and metronome flip the Session's state whatever their own toggles say.
    const bool loop = session->getPlayback().loopEnabled;
    bar.loopButton.triggerClick();
    // triggerClick only posts the click to the message loop; without this the state would be read
    // before the button has acted.
    runPending();
    EXPECT_NE (session->getPlayback().loopEnabled, loop);
    // The button's look follows the Session at the next refresh, so it is compared only after an
    // update.
    bar.update();
    EXPECT_EQ (bar.loopButton.getToggleState(), session->getPlayback().loopEnabled);

    const bool clickOn = session->getEdit().clickTrackEnabled.get();
    bar.metronomeButton.triggerClick();
    runPending();
    EXPECT_NE (session->getEdit().clickTrackEnabled.get(), clickOn);

    bar.tempoBox.setValue (97.25, true);
    EXPECT_NEAR (session->getTempo().getBpm(), 97.25, 1e-6);
    session->getTempo().setTempo (133.0);
    // The other direction: a tempo set on the Session reaches the box through the sync.
    bar.syncFromSession();
    EXPECT_NEAR (bar.tempoBox.getValue(), 133.0, 1e-9);

    // A right-click on play or stop (meant for a menu) moves nothing.
    for (auto* b : { &bar.playButton, &bar.stopButton })
        click (*b, { 5, 5 }, true);
    runPending();
    EXPECT_FALSE (session->getEdit().getTransport().isPlaying());

    EXPECT_FALSE (bar.showsPauseIcon());
    bar.playButton.triggerClick();
    runPending();
    bar.update();
    // Compared with the transport rather than with true: what counts is that the icon and the
    // transport agree.
    EXPECT_EQ (bar.showsPauseIcon(), session->getEdit().getTransport().isPlaying());
    session->getTransport().stop();
}

TEST_F (TopBarTest, AMasterVolumeDragIsOneStepAtTheReleaseThroughTheMastersFader)
{
    auto main = makeMain (*session);
    putOnDesktop (*main);
    auto& bar = *main->getTopBar();
    // Insert 0 is the master. The two functions read its level from the model and from the mixer,
    // so the checks can tell the stored value from the one being heard.
    const fadertest::Hand hand { *session, bar.masterVolume, FaderControl::insertLevel (0),
                                 [&] { return session->getModel().masterVolumeDb; },
                                 [&] { return session->getMixer().getMasterVolumeDb(); } };
    fadertest::expectOneStepPerHand (hand);

    // A reset still running when the main window goes.
    fadertest::expectAResetOutlivingItsOwnerEnds (hand, -20.0f, [&] { main.reset(); }, ParamSlider::ResetEnding::land);
}

TEST_F (TopBarTest, ThePianoRollButtonExplainsItselfWithoutAChannelAndTogglesWithOne)
{
    auto main = makeMain (*session);
    putOnDesktop (*main);
    auto& bar = *main->getTopBar();

    bar.pianoRollButton.triggerClick();
    juce::AlertWindow* box = nullptr;
    // The box may take several rounds of the message loop to appear. The limit of 50 ends the
    // wait, and the ASSERT below then reports that it is missing.
    for (int i = 0; i < 50 && box == nullptr; ++i)
    {
        runPending();
        if (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
            box = dynamic_cast<juce::AlertWindow*> (modal);
    }
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Piano roll");
    EXPECT_EQ (main->getPianoRollWindow(), nullptr);
    // The modal box has to be closed before the next click, as it would block input to the main
    // window.
    box->exitModalState (0);
    runPending();

    // An empty string means the channel was added. The test never writes a.wav: it needs a channel
    // to exist, not its sound.
    ASSERT_TRUE (session->getChannels().addSampleChannel (scratch.getFile().getChildFile ("a.wav"), "A").isEmpty());
    bar.pianoRollButton.triggerClick();
    runPending();
    ASSERT_NE (main->getPianoRollWindow(), nullptr);
    EXPECT_TRUE (main->getPianoRollWindow()->isVisible());
    bar.pianoRollButton.triggerClick();
    runPending();
    // The second click hides the window but keeps it, so the pointer is still valid here.
    EXPECT_FALSE (main->getPianoRollWindow()->isVisible());
}

TEST_F (TopBarTest, TheWheelOverTheSequenceStepsWithinTheSequencesThereAre)
{
    auto main = makeMain (*session);
    putOnDesktop (*main);
    auto& bar = *main->getTopBar();
    auto& model = session->editModel();
    // An index one past the last makes a new sequence, which is also why the wheel has to stop
    // before it.
    session->getSequences().selectSequence ((int) model.sequences.size());   // at least two
    const int last = (int) model.sequences.size() - 1;
    session->getSequences().selectSequence (0);

    // The event goes to the bar itself and only its position says what the wheel is over.
    auto wheel = [&] (float dy, juce::Point<int> at)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::MouseEvent e (source, at.toFloat(), {}, 1.0f, 0, 0, 0, 0, &bar, &bar, juce::Time::getCurrentTime(),
                                  at.toFloat(), juce::Time::getCurrentTime(), 0, false);
        juce::MouseWheelDetails details { 0.0f, dy, false, false, false };
        bar.mouseWheelMove (e, details);
    };
    const auto over = bar.getAreas().sequence.getCentre();

    // Small movements add up, as a touchpad sends them: 0.05 is too little, and 0.05 + 0.06 = 0.11
    // makes one step.
    wheel (0.05f, over);                       // not yet a step
    EXPECT_EQ (model.currentSequence, 0);
    wheel (0.06f, over);
    EXPECT_EQ (model.currentSequence, 1);
    wheel (-0.2f, over);
    wheel (-0.2f, over);                       // stops at the first
    EXPECT_EQ (model.currentSequence, 0);

    session->getSequences().selectSequence (last);
    const auto count = model.sequences.size();
    // At the last sequence one more step would pass the index that makes a new one, so both the
    // count and the selection are checked.
    wheel (0.3f, over);                        // never makes a new one
    EXPECT_EQ (model.sequences.size(), count);
    EXPECT_EQ (model.currentSequence, last);

    wheel (-0.3f, bar.getAreas().tempo.getCentre());   // elsewhere: nothing
    EXPECT_EQ (model.currentSequence, last);
}

TEST_F (TopBarTest, TheMidiLightFallsToDarkInSeventeenTicks)
{
    // A meter on its own, outside a bar. The test calls timerCallback itself, so ticks are counted
    // without waiting for real time.
    TopBar::MidiMeter meter;
    float level = 1.0f;
    meter.levelSource = [&] { return level; };
    meter.timerCallback();
    EXPECT_FLOAT_EQ (meter.getShown(), 1.0f);

    level = 0.0f;
    int ticks = 0;
    // The limit of 100 ends the loop for a meter that gets ever closer to zero without reaching
    // it.
    while (meter.getShown() > 0.0f && ticks < 100)
    {
        meter.timerCallback();
        ++ticks;
    }
    EXPECT_EQ (ticks, 17);

    // Without a source the meter has to tick on and stay dark, since calling an empty
    // std::function throws.
    meter.levelSource = nullptr;
    meter.timerCallback();
    EXPECT_FLOAT_EQ (meter.getShown(), 0.0f);
}
} // namespace
