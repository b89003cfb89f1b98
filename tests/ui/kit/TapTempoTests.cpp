// Tap tempo from lists of tap times: the tempo of the average interval, the
// count started again after a pause, only the last nine taps kept, the limits,
// and the buttons and keys that apply it.

#include "KitTesting.h"
#include "ui/kit/TapTempoComponent.h"

namespace
{
// Sends the times, in milliseconds, one by one through tapAt, so the pause rule and the limit of
// nine taps act on them as on real taps. As the times are given, tests that use this need no
// clock.
void tapAll (TapTempoComponent& c, std::initializer_list<double> times)
{
    for (auto t : times)
        c.tapAt (t);
}
} // namespace

// Tap times in milliseconds, oldest first, and the tempo expected of them in beats per minute. An
// expected 0 means no tempo: it takes two taps to make an interval.
struct TapCase
{
    std::vector<double> taps;
    double tempo;
};

class TapTempoOfTaps : public ::testing::TestWithParam<TapCase> {};

TEST_P (TapTempoOfTaps, IsSixtyThousandOverTheAverageInterval)
{
    EXPECT_NEAR (TapTempoComponent::tempoOfTaps (GetParam().taps), GetParam().tempo, 1.0e-9);
}

// The uneven list has intervals of 480, 540 and 480 ms, on average 500, and 60000 / 500 = 120. Two
// taps at the same moment have an interval of zero and must come out at the upper limit, not as an
// infinite tempo.
INSTANTIATE_TEST_SUITE_P (Lists, TapTempoOfTaps,
                          ::testing::Values (TapCase { {}, 0.0 }, TapCase { { 1000.0 }, 0.0 },
                                             TapCase { { 0.0, 500.0, 1000.0 }, 120.0 },
                                             TapCase { { 0.0, 480.0, 1020.0, 1500.0 }, 120.0 },     // uneven, averaged
                                             TapCase { { 0.0, 100.0, 200.0 }, 400.0 },              // 600 limited
                                             TapCase { { 0.0, 4000.0 }, 20.0 },                     // 15 limited
                                             TapCase { { 5.0, 5.0 }, 400.0 }));

TEST (TapTempo, ThreeTapsHalfASecondApartGiveOneHundredTwentyAndEnableTheButtons)
{
    // The 98 given here is not a tapped tempo, so the button starts disabled.
    TapTempoComponent c (98.0);
    EXPECT_FALSE (c.getUseButton().isEnabled());
    tapAll (c, { 10000.0, 10500.0, 11000.0 });

    EXPECT_EQ (c.getTappedTempo(), 120.0);
    EXPECT_TRUE (c.getUseButton().isEnabled());
    EXPECT_TRUE (c.getUseWholeButton().isEnabled());
    EXPECT_EQ (c.getUseButton().getButtonText(), "Use 120.0");
    EXPECT_EQ (c.getUseWholeButton().getButtonText(), "Use 120");
    // No timer callback has run since the last tap, so the flash is still at full strength.
    EXPECT_EQ (c.getFlash(), 1.0f);
}

TEST (TapTempo, APauseOfMoreThanTwoSecondsStartsANewCount)
{
    TapTempoComponent c (98.0);
    tapAll (c, { 0.0, 500.0, 1000.0, 3000.0 });    // exactly 2 s: still the same count
    EXPECT_EQ (c.getTaps().size(), 4u);
    // 2000.5 ms after the tap at 3000, just over the limit. A single tap left has no interval, so
    // the tempo falls back to 0 and does not keep the old count's value.
    c.tapAt (5000.5);
    ASSERT_EQ (c.getTaps().size(), 1u);
    EXPECT_EQ (c.getTappedTempo(), 0.0);
    c.tapAt (5600.5);
    EXPECT_EQ (c.getTappedTempo(), 100.0);
}

TEST (TapTempo, ElevenTapsKeepOnlyTheLastNine)
{
    TapTempoComponent c (98.0);
    // The taps fall at 0, 300, 800 and so on to 4800. The last nine span 4000 ms in eight
    // intervals of 500, which gives 120; all eleven would average 480 ms and give 125. Ten taps
    // would give 120 as well, so the check of the first tap kept is what tells nine from ten.
    for (int i = 0; i < 11; ++i)
        c.tapAt (i == 0 ? 0.0 : 300.0 + (i - 1) * 500.0);    // the first interval is off

    ASSERT_EQ (c.getTaps().size(), 9u);
    EXPECT_EQ (c.getTaps().front(), 800.0);
    EXPECT_EQ (c.getTappedTempo(), 120.0);
}

TEST (TapTempo, UseAppliesATenthUseWholeAWholeNumber)
{
    TapTempoComponent c (98.0);
    std::vector<double> applied;
    c.onTempo = [&] (double t) { applied.push_back (t); };

    tapAll (c, { 0.0, 470.0, 940.0 });     // 127.659...
    c.getUseButton().triggerClick();
    c.getUseWholeButton().triggerClick();
    // triggerClick posts its click as a message, so onTempo is not called until the queue has run.
    kittest::runPendingMessages();
    ASSERT_EQ (applied.size(), 2u);
    EXPECT_NEAR (applied[0], 127.7, 1.0e-9);
    EXPECT_EQ (applied[1], 128.0);
}

TEST (TapTempo, KeysTapReturnAppliesAndEveryKeyIsTaken)
{
    kittest::HandDrivenClock clock;
    TapTempoComponent c (98.0);
    std::vector<double> applied;
    c.onTempo = [&] (double t) { applied.push_back (t); };

    EXPECT_TRUE (c.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));   // no tempo yet: nothing applied
    EXPECT_TRUE (applied.empty());

    EXPECT_TRUE (c.keyPressed (juce::KeyPress ('t')));
    // A key press carries no time of its own, so the taps are timed by the clock driven by hand:
    // exactly 600 ms apart, or 60000 / 600 = 100.
    clock.clock.advance (600.0);
    EXPECT_TRUE (c.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_EQ (c.getTaps().size(), 2u);
    EXPECT_TRUE (c.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_EQ (applied.size(), 1u);
    EXPECT_EQ (applied[0], 100.0);
    // Escape is reported as handled too, but adds no tap.
    EXPECT_TRUE (c.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (c.getTaps().size(), 2u);
}

TEST (TapTempo, OnlyClicksInTheTapBoxTap)
{
    kittest::HandDrivenClock clock;
    TapTempoComponent c (98.0);
    c.mouseDown (kittest::mouse (c, { 5.0f, 5.0f }, kittest::leftButton));
    EXPECT_TRUE (c.getTaps().empty());
    // Halfway across the 250 px width and above the buttons, which begin at y 134.
    c.mouseDown (kittest::mouse (c, { 125.0f, 80.0f }, kittest::leftButton));
    EXPECT_EQ (c.getTaps().size(), 1u);
}

TEST (TapTempo, TheFlashFadesAndItsTimerStops)
{
    TapTempoComponent c (98.0);
    c.tapAt (0.0);
    ASSERT_TRUE (c.isTimerRunning());
    int ticks = 0;
    // The callback is called by hand, so no message loop is needed. The cap of 100 ends the loop
    // if the timer fails to stop.
    while (c.isTimerRunning() && ticks < 100)
    {
        c.timerCallback();
        ++ticks;
    }
    // Eight steps of 0.12 leave 0.04. The ninth would pass below zero, so the flash has to be held
    // at exactly 0 there.
    EXPECT_EQ (ticks, 9);       // 1 / 0.12, rounded up
    EXPECT_EQ (c.getFlash(), 0.0f);
}

TEST (TapTempo, TheButtonsShareTheWidthBelowTheTapBox)
{
    TapTempoComponent c (98.0);
    EXPECT_EQ (c.getWidth(), 250);
    EXPECT_EQ (c.getHeight(), 196);
    // Across: a margin of 14, a button of 108, a gap of 6, a button of 108 and a margin of 14 make
    // 250.
    EXPECT_EQ (c.getUseButton().getBounds(), juce::Rectangle<int> (14, 134, 108, 30));
    EXPECT_EQ (c.getUseWholeButton().getBounds(), juce::Rectangle<int> (128, 134, 108, 30));
}
