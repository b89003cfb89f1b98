// The animation clock: it runs only while it has steps, in registration order,
// drops steps of deleted components, and the shared follower's timing and its
// answer to reduced motion.

#include "KitTesting.h"

#include <cmath>

using kittest::HandDrivenClock;
using kittest::ScopedSettings;

// Drives the shared ticker by hand, so time passes only when a test ticks or advances the clock. A
// step is a callback whose return value says whether it wants another tick, and the follower's
// step answers in the same way. The ticker is a single instance used across tests, so the idle
// check at the start fails if a step is left over.
TEST (AnimTicker, RunsWhileItHasStepsAndStopsAfterTheLast)
{
    HandDrivenClock clock;
    auto& ticker = Anim::Ticker::instance();
    ASSERT_FALSE (ticker.isRunning());

    int runs = 0;
    ticker.add (nullptr, [&runs] { return ++runs < 3; });
    EXPECT_TRUE (ticker.isRunning());

    clock.tick();
    clock.tick();
    EXPECT_TRUE (ticker.isRunning());
    clock.tick();
    EXPECT_EQ (runs, 3);
    EXPECT_FALSE (ticker.isRunning());

    clock.tick();
    EXPECT_EQ (runs, 3);
}

TEST (AnimTicker, AStepAddedDuringATickFirstRunsOnTheNextAheadOfTheSurvivors)
{
    HandDrivenClock clock;
    auto& ticker = Anim::Ticker::instance();
    std::vector<juce::String> order;

    ticker.add (nullptr, [&]
    {
        order.push_back ("a");
        // The size is 1 only on the first run, so "new" is added once, while the ticker is in the
        // middle of a tick.
        if (order.size() == 1)
            ticker.add (nullptr, [&] { order.push_back ("new"); return false; });
        return order.size() < 4;
    });
    ticker.add (nullptr, [&] { order.push_back ("b"); return order.size() < 6; });

    clock.tick();
    EXPECT_EQ (order, (std::vector<juce::String> { "a", "b" }));
    clock.tick();
    // In the second tick "new" makes the size 3 and ends, "a" makes it 4 and ends, and "b" makes
    // it 5 and stays.
    EXPECT_EQ (order, (std::vector<juce::String> { "a", "b", "new", "a", "b" }));
}

TEST (AnimTicker, DropsTheStepOfADeletedComponent)
{
    HandDrivenClock clock;
    auto& ticker = Anim::Ticker::instance();
    int runs = 0;
    auto c = std::make_unique<juce::Component>();
    // The step never ends by itself, so only the deletion of its component can stop the ticker.
    ticker.add (c.get(), [&runs] { ++runs; return true; });

    clock.tick();
    EXPECT_EQ (runs, 1);
    c.reset();
    clock.tick();
    EXPECT_EQ (runs, 1);
    EXPECT_FALSE (ticker.isRunning());
}

TEST (AnimSmoothed, CoversTheDistanceInAboutTwoAndAHalfTimeConstantsThenSnaps)
{
    HandDrivenClock clock;
    Anim::Smoothed s;
    s.target = 1.0f;

    int steps = 0;
    // The cap of 1000 ends the loop if the follower never settles.
    while (s.step (300.0f) && steps < 1000)
    {
        ++steps;
        clock.clock.advance (1000.0 / 60.0);
    }

    // About 95 % of the way after 300 ms, within 0.0005 after about 760 ms.
    const auto ms = 16.0 + steps * 1000.0 / 60.0;
    // The time constant is 300 / 3 = 100 ms. 45 steps give 16 + 750 = 766 ms, inside the 710 to
    // 790 allowed.
    EXPECT_NEAR (ms, 2.5 * 300.0, 40.0);
    EXPECT_EQ (s.current, 1.0f);
    EXPECT_EQ (s.lastStepMs, 0.0);
}

TEST (AnimSmoothed, AStalledLoopMovesAtMostOneCappedStep)
{
    HandDrivenClock clock;
    Anim::Smoothed s;
    s.target = 1.0f;
    ASSERT_TRUE (s.step (300.0f));                 // the first step counts as 16 ms
    const auto afterFirst = s.current;
    EXPECT_NEAR (afterFirst, 1.0f - std::exp (-16.0f / 100.0f), 1.0e-6f);

    clock.clock.advance (5000.0);
    ASSERT_TRUE (s.step (300.0f));
    // The 5000 ms gap counts as one time constant, 100 ms: from about 0.148 the value moves 63 %
    // of the rest, to about 0.687.
    EXPECT_NEAR (s.current, afterFirst + (1.0f - std::exp (-1.0f)) * (1.0f - afterFirst), 1.0e-5f);
}

TEST (AnimSmoothed, WithReducedMotionLandsOnTheTargetAtOnce)
{
    ScopedSettings store;
    HandDrivenClock clock;
    EXPECT_TRUE (Anim::motionAllowed());
    store.set ("ui.reduceMotion", true);
    EXPECT_FALSE (Anim::motionAllowed());

    Anim::Smoothed s;
    s.target = 0.75f;
    EXPECT_FALSE (s.step (300.0f));
    EXPECT_EQ (s.current, 0.75f);
}

TEST (AnimSmoothed, MotionIsAllowedWithoutASettingsStore)
{
    // Needs every earlier settings store to be gone, as a leftover one would decide the answer.
    ASSERT_EQ (settings::appSettings, nullptr);
    EXPECT_TRUE (Anim::motionAllowed());
}

TEST (AnimOpenWindow, RunsItsFramesUnlessMotionIsOffAndDiesWithTheWindow)
{
    ScopedSettings store;
    HandDrivenClock clock;
    auto window = std::make_unique<juce::Component>();
    int frames = 0;
    // The callback would accept up to 100 frames, so stopping at 3 comes from the window's
    // deletion.
    Anim::openWindow (*window, [&frames] { return ++frames < 100; });
    clock.ticks (3);
    EXPECT_EQ (frames, 3);
    window.reset();
    clock.tick();
    EXPECT_EQ (frames, 3);
    EXPECT_FALSE (Anim::Ticker::instance().isRunning());

    store.set ("ui.reduceMotion", true);
    juce::Component still;
    Anim::openWindow (still, [&frames] { return ++frames < 100; });
    EXPECT_FALSE (Anim::Ticker::instance().isRunning());
    clock.tick();
    // The counter is shared with the first window, so 3 also shows that the callback was not run
    // even once on opening.
    EXPECT_EQ (frames, 3);
}
