// The side-button reader against a real X server: buttons 8 and 9 clicked by
// xdotool arrive as back and forward, pressed and released, on the message
// thread; other buttons are left alone; presses wait for the focus.

#include "platform/SideButtons.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace
{
struct Event
{
    int button;
    bool down;
    bool onMessageThread;
};

void click (const juce::String& button)
{
    juce::ChildProcess xdotool;
    ASSERT_TRUE (xdotool.start (juce::StringArray { TOLVA_XDOTOOL, "click", button }));
    xdotool.waitForProcessToFinish (10000);
    EXPECT_EQ (xdotool.getExitCode(), 0u) << xdotool.readAllProcessOutput();
}

// Runs the message loop until `count` events came (or a generous limit passed).
void waitFor (const std::vector<Event>& events, size_t count)
{
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (events.size() < count && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    // A little longer, so that an event that should not come would show.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
}
} // namespace

TEST (SideButtons, NumbersEightAndNineAreBackAndForward)
{
    EXPECT_EQ (platform::SideButtons::buttonFor (8), 0);
    EXPECT_EQ (platform::SideButtons::buttonFor (9), 1);
    for (const int other : { 0, 1, 2, 3, 4, 5, 6, 7, 10 })
        EXPECT_EQ (platform::SideButtons::buttonFor (other), -1) << other;
}

TEST (SideButtons, ClicksOfTheSideButtonsArriveOnTheMessageThread)
{
    std::vector<Event> events;
    auto reader = platform::SideButtons::start ([&] (int button, bool down)
    {
        events.push_back ({ button, down, juce::MessageManager::getInstance()->isThisTheMessageThread() });
    });
    ASSERT_NE (reader, nullptr) << "no XInput 2 on the test's X server";
    reader->accepts = [] { return true; };

    click ("8");
    waitFor (events, 2);
    click ("9");
    waitFor (events, 4);
    click ("1"); // the left button is JUCE's own
    click ("3");
    waitFor (events, 5);

    ASSERT_EQ (events.size(), 4u);
    const std::pair<int, bool> expected[] = { { 0, true }, { 0, false }, { 1, true }, { 1, false } };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (events[i].button, expected[i].first) << i;
        EXPECT_EQ (events[i].down, expected[i].second) << i;
        EXPECT_TRUE (events[i].onMessageThread) << i;
    }
}

TEST (SideButtons, PressesWaitForTheFocusButReleasesAlwaysCome)
{
    std::vector<Event> events;
    auto reader = platform::SideButtons::start ([&] (int button, bool down) { events.push_back ({ button, down, true }); });
    ASSERT_NE (reader, nullptr);
    bool focused = false;
    reader->accepts = [&] { return focused; };

    click ("9");
    waitFor (events, 1);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_FALSE (events[0].down); // the release, so a held action still ends

    focused = true;
    click ("8");
    waitFor (events, 3);
    ASSERT_EQ (events.size(), 3u);
    EXPECT_TRUE (events[1].down);
    EXPECT_EQ (events[1].button, 0);

    // Gone, it hears nothing more (and nothing calls into it).
    reader.reset();
    click ("8");
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (events.size(), 3u);
}
