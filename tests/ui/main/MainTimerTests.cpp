// The main timer's own steps, ticked by hand: the loading card's text and its
// repaint rule, the device policies on every 15th tick, the window title set
// only when it changes.

#include "ProjectTesting.h"

#include "ui/main/DevicePolicies.h"
#include "ui/main/MainTimer.h"

using namespace projecttest;

namespace
{
using MainTimerLife = ProjectLifeTest;
const auto dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");
} // namespace

TEST (MainTimerTexts, LoadingCardAndTitle)
{
    EXPECT_EQ (MainTimer::loadingText ("Song", 0.5f, 3.0), "Loading Song" + dash + "tracks, plugins, samples");
    EXPECT_EQ (MainTimer::loadingText ("Song", 0.98f, 3.0), "Setting up Song");
    EXPECT_EQ (MainTimer::loadingText ("Song", 0.2f, 12.0),
               "Loading Song" + dash + "tracks, plugins, samples\nTaking longer than usual (12 s): a big plugin or library is loading");
}

TEST_F (MainTimerLife, TheTitleFollowsTheProjectAndIsSetOnlyWhenItChanges)
{
    auto life = makeLife();
    juce::StringArray titles;
    MainTimer::Parts parts;
    parts.autosaveMinutes = [] { return 0; };
    parts.setTitle = [&] (const juce::String& t) { titles.add (t); };
    MainTimer timer (*life, nullptr, parts);

    timer.tick();
    timer.tick();
    life->getSession().getTempo().setTempo (99.0);
    timer.tick();
    user.saveAsFile = projects().getChildFile ("Song.tlv");
    life->saveThen (false);
    timer.tick();
    timer.tick();
    EXPECT_EQ (titles, juce::StringArray ({ "Untitled  -  Tolva DAW", "Untitled*  -  Tolva DAW", "Song  -  Tolva DAW" }));
}

TEST_F (MainTimerLife, TheCardShowsTheOpenAndIsUpdatedOnlyOnAVisibleChange)
{
    const auto song = writeProject ("projects/Song.tlv", 100.0);
    auto life = makeLife();
    std::vector<std::pair<float, juce::String>> cards;
    MainTimer::Parts parts;
    parts.autosaveMinutes = [] { return 0; };
    parts.updateLoadingCard = [&] (float p, const juce::String& text) { cards.emplace_back (p, text); };
    double now = 0;
    parts.nowMs = [&] { return now; };
    MainTimer timer (*life, nullptr, parts);

    life->openProjectAsync (song, false, false);
    ASSERT_TRUE (life->isLoading());
    now = life->getLoadingStartMs() + 1000.0;
    timer.tick();
    timer.tick();
    ASSERT_EQ (cards.size(), 1u);
    EXPECT_FLOAT_EQ (cards[0].first, juce::jmax (0.03f, life->getLoadingProgress()));
    EXPECT_TRUE (cards[0].second.startsWith ("Loading Song" + dash)) << cards[0].second;

    now = life->getLoadingStartMs() + 12000.0;
    timer.tick();
    ASSERT_EQ (cards.size(), 2u);
    EXPECT_TRUE (cards[1].second.endsWith ("\nTaking longer than usual (12 s): a big plugin or library is loading"));
    ASSERT_TRUE (pumpUntil ([&] { return ! life->isLoading(); }));
}

TEST_F (MainTimerLife, TheDevicePoliciesRunOnEvery15thTick)
{
    auto life = makeLife();
    juce::AudioDeviceManager devices;
    int runs = 0;
    DevicePolicies::Context context;
    context.transportBusy = [&] { ++runs; return false; };
    context.getBool = [] (const juce::String&, bool) { return false; };
    context.getStoredInt = [] (const juce::String&) { return std::optional<int>(); };
    context.storeInt = [] (const juce::String&, int) {};
    DevicePolicies policies (devices, context);

    MainTimer::Parts parts;
    parts.autosaveMinutes = [] { return 0; };
    bool built = false;
    parts.interfaceBuilt = [&] { return built; };
    MainTimer timer (*life, &policies, parts);

    for (int i = 0; i < 30; ++i)
        timer.tick();
    EXPECT_EQ (runs, 0) << "nothing runs before the interface is built";
    built = true;
    for (int i = 0; i < 45; ++i)
        timer.tick();
    EXPECT_EQ (runs, 3);
}

TEST_F (MainTimerLife, TheInstrumentOutputsAreCheckedOnceASecondOnceTheInterfaceIsBuilt)
{
    auto life = makeLife();
    MainTimer::Parts parts;
    parts.autosaveMinutes = [] { return 0; };
    bool built = false;
    parts.interfaceBuilt = [&] { return built; };
    std::vector<int> checkedAt;
    int tick = 0;
    parts.checkInstrumentOutputs = [&] { checkedAt.push_back (tick); };
    MainTimer timer (*life, nullptr, parts);

    for (; tick < 30; ++tick)
        timer.tick();
    EXPECT_TRUE (checkedAt.empty());
    built = true;
    for (int i = 0; i < 90; ++i, ++tick)
        timer.tick();
    EXPECT_EQ (checkedAt, (std::vector<int> { 44, 74, 104 }));
}

TEST_F (MainTimerLife, TheAudioDeviceGuardRunsOnceASecondBesideTheOtherSteps)
{
    auto life = makeLife();
    MainTimer::Parts parts;
    parts.autosaveMinutes = [] { return 0; };
    std::vector<int> checkedAt, guardedAt;
    int tick = 0;
    parts.checkInstrumentOutputs = [&] { checkedAt.push_back (tick); };
    parts.guardAudioDevice = [&] { guardedAt.push_back (tick); };
    MainTimer timer (*life, nullptr, parts);

    for (; tick < 90; ++tick)
        timer.tick();
    EXPECT_EQ (guardedAt, (std::vector<int> { 19, 49, 79 }));
    EXPECT_EQ (checkedAt, (std::vector<int> { 14, 44, 74 }));
}
