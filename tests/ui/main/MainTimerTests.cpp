// The main timer's own steps, ticked by hand: the loading card's text and its
// repaint rule, the device policies on every 15th tick, the watch over the
// chosen audio device (what counts as a drop, the notice once after twelve
// seconds), the window title set
// only when it changes.

#include "ProjectTesting.h"

#include "ui/main/DevicePolicies.h"
#include "ui/main/DeviceWatch.h"
#include "ui/main/MainTimer.h"
#include "session/ops/SessionTempo.h"

using namespace projecttest;

namespace
{
using MainTimerLife = ProjectLifeTest;
// The text holds non-ASCII bytes, which a juce::String built straight from a char literal does not
// accept, so it goes through fromUTF8.
const auto dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");

// Waits, without running the message loop, until another thread makes the
// condition hold (or a generous limit passes: the condition is what counts).
bool waitUntil (const std::function<bool()>& condition)
{
    // The condition is tested before each sleep, so one that already holds costs no wait. The
    // limit is 15000 sleeps of 2 ms, at least 30 seconds.
    for (int i = 0; i < 15000 && ! condition(); ++i)
        juce::Thread::sleep (2);
    // Asked once more, so a condition met during the last sleep still counts. The condition
    // therefore runs again after it has first held and must be safe to repeat.
    return condition();
}
} // namespace

TEST (MainTimerTexts, LoadingCardAndTitle)
{
    // The arguments are the project's name, the progress from 0 to 1 and the seconds since loading
    // began. At 0.5 the stages are listed; by 0.98 the wording has changed to setting up.
    EXPECT_EQ (MainTimer::loadingText ("Song", 0.5f, 3.0), "Loading Song" + dash + "tracks, plugins, samples");
    EXPECT_EQ (MainTimer::loadingText ("Song", 0.98f, 3.0), "Setting up Song");
    // Twelve seconds in, a second line follows the usual text after a newline, with the elapsed
    // time in whole seconds. At 3 seconds it is absent.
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
    // An edit to the unsaved project: the next tick has to show the asterisk.
    life->getSession().getTempo().setTempo (99.0);
    timer.tick();
    // The project has no file yet, so the answer to the save question must be in place before
    // saveThen. The title then takes "Song" from the file name without its extension.
    user.saveAsFile = projects().getChildFile ("Song.tlv");
    life->saveThen (false);
    timer.tick();
    timer.tick();
    // Five ticks give three titles. Comparing the whole list checks the order and also that the
    // second and fifth ticks, where nothing had changed, set nothing.
    EXPECT_EQ (titles, juce::StringArray ({ "Untitled  -  Tolva DAW", "Untitled*  -  Tolva DAW", "Song  -  Tolva DAW" }));
}

// The open is held at its first stage until the test lets its load go, so
// what each tick shows never races the loading thread.
TEST_F (MainTimerLife, TheCardShowsTheOpenAndIsUpdatedOnlyOnAVisibleChange)
{
    const auto song = writeProject ("projects/Song.tlv", 100.0);
    auto life = makeLife();
    std::vector<std::pair<float, juce::String>> cards;
    MainTimer::Parts parts;
    parts.autosaveMinutes = [] { return 0; };
    parts.updateLoadingCard = [&] (float p, const juce::String& text) { cards.emplace_back (p, text); };
    double now = 0;
    // The timer reads the test's variable as its clock, so elapsed time moves only when the test
    // assigns to now.
    parts.nowMs = [&] { return now; };
    MainTimer timer (*life, nullptr, parts);
    std::function<void()> heldLoad;
    // The hook has to be in place before openProjectAsync, which hands it the load. Keeping the
    // function instead of calling it holds the progress still.
    life->getHooks().startLoading = [&] (std::function<void()> load) { heldLoad = std::move (load); };

    life->openProjectAsync (song, false, false);
    ASSERT_TRUE (life->isLoading());
    ASSERT_TRUE (heldLoad != nullptr);
    // Elapsed time counts from the moment the open recorded as its start, so the clock is set
    // relative to that: 1000 ms past it is one second of loading.
    now = life->getLoadingStartMs() + 1000.0;
    timer.tick();
    timer.tick();
    // Clock and progress were the same on both ticks, so the second had nothing new to show.
    ASSERT_EQ (cards.size(), 1u);
    // The bar has a floor: progress of 0 is shown as 0.03, while 0.5 would be shown as it is.
    EXPECT_FLOAT_EQ (cards[0].first, juce::jmax (0.03f, life->getLoadingProgress()));
    EXPECT_TRUE (cards[0].second.startsWith ("Loading Song" + dash)) << cards[0].second;

    now = life->getLoadingStartMs() + 12000.0;
    timer.tick();
    // The progress has not moved since the first card; the added line of text alone is enough for
    // an update.
    ASSERT_EQ (cards.size(), 2u);
    EXPECT_TRUE (cards[1].second.endsWith ("\nTaking longer than usual (12 s): a big plugin or library is loading"));

    // Let go: once the project is built, and before the message loop swaps it
    // in, the card says it is being set up.
    heldLoad();
    // This must not run the message loop, which would swap the project in and end the loading
    // before a tick could show the last stage.
    ASSERT_TRUE (waitUntil ([&] { return life->getLoadingProgress() >= 1.0f; }));
    timer.tick();
    timer.tick();
    ASSERT_EQ (cards.size(), 3u);
    EXPECT_FLOAT_EQ (cards[2].first, 1.0f);
    EXPECT_TRUE (cards[2].second.startsWith ("Setting up Song")) << cards[2].second;
    // Now the message loop may run, so the open completes before the test's objects go away.
    ASSERT_TRUE (pumpUntil ([&] { return ! life->isLoading(); }));
}

TEST_F (MainTimerLife, TheDevicePoliciesRunOnEvery15thTick)
{
    auto life = makeLife();
    // The manager is not initialised, so no audio device is opened and the policies have nothing
    // real to act on.
    juce::AudioDeviceManager devices;
    int runs = 0;
    DevicePolicies::Context context;
    // Counts policy runs by their question about the transport, so the totals below rely on one
    // such question per run.
    context.transportBusy = [&] { ++runs; return false; };
    context.getBool = [] (const juce::String&, bool) { return false; };
    context.getStoredInt = [] (const juce::String&) { return std::optional<int>(); };
    context.storeInt = [] (const juce::String&, int) {};
    // The timer receives only a pointer to this object. Declared before the timer, it is destroyed
    // after it.
    DevicePolicies policies (devices, context);

    MainTimer::Parts parts;
    parts.autosaveMinutes = [] { return 0; };
    bool built = false;
    parts.interfaceBuilt = [&] { return built; };
    MainTimer timer (*life, &policies, parts);

    for (int i = 0; i < 30; ++i)
        timer.tick();
    // Two 15th ticks, the 15th and the 30th, have passed by now.
    EXPECT_EQ (runs, 0) << "nothing runs before the interface is built";
    built = true;
    for (int i = 0; i < 45; ++i)
        timer.tick();
    // Ticks 31 to 75 contain three multiples of 15: 45, 60 and 75.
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
    // Raised only after tick() returns, so a callback records the zero-based number of the tick it
    // runs in.
    int tick = 0;
    parts.checkInstrumentOutputs = [&] { checkedAt.push_back (tick); };
    MainTimer timer (*life, nullptr, parts);

    for (; tick < 30; ++tick)
        timer.tick();
    EXPECT_TRUE (checkedAt.empty());
    built = true;
    for (int i = 0; i < 90; ++i, ++tick)
        timer.tick();
    // The check falls on the 15th tick of each 30. Tick 14 passed before the interface was built
    // and is not made up for; the next turns are 44, 74 and 104.
    EXPECT_EQ (checkedAt, (std::vector<int> { 44, 74, 104 }));
}

TEST_F (MainTimerLife, TheDeviceWatchRunsOnceASecondOnTheTwentiethTick)
{
    auto life = makeLife();
    MainTimer::Parts parts;
    parts.autosaveMinutes = [] { return 0; };
    std::vector<int> watchedAt;
    int tick = 0;
    parts.watchDevice = [&] { watchedAt.push_back (tick); };
    MainTimer timer (*life, nullptr, parts);
    for (; tick < 90; ++tick)
        timer.tick();
    // Zero-based 19 is the twentieth tick, five after the instrument output check, so the two
    // steps do not share a tick.
    EXPECT_EQ (watchedAt, (std::vector<int> { 19, 49, 79 }));
}

// Where the program gives the timer its chosen-device guard, the guard takes
// the watch's tick and the watch stays quiet (one message about a device, not two).
TEST_F (MainTimerLife, TheAudioDeviceGuardRunsOnceASecondBesideTheOtherSteps)
{
    auto life = makeLife();
    MainTimer::Parts parts;
    parts.autosaveMinutes = [] { return 0; };
    std::vector<int> checkedAt, guardedAt, watchedAt;
    int tick = 0;
    parts.checkInstrumentOutputs = [&] { checkedAt.push_back (tick); };
    // With both device callbacks set, the guard runs on ticks 19, 49 and 79, and watchDevice is
    // not called at all.
    parts.guardAudioDevice = [&] { guardedAt.push_back (tick); };
    parts.watchDevice = [&] { watchedAt.push_back (tick); };
    MainTimer timer (*life, nullptr, parts);

    for (; tick < 90; ++tick)
        timer.tick();
    EXPECT_EQ (guardedAt, (std::vector<int> { 19, 49, 79 }));
    // interfaceBuilt is not set here, and the checks run from the first round, at tick 14.
    EXPECT_EQ (checkedAt, (std::vector<int> { 14, 44, 74 }));
    EXPECT_TRUE (watchedAt.empty());
}

TEST_F (MainTimerLife, TheDefaultDeviceWatchTakesThePlayingDeviceAsChosenAndSaysNothing)
{
    // The test engine plays through its null device: the watch takes it as the
    // chosen one and, while it plays, sees no drop.
    auto life = makeLife();
    MainTimer::Parts parts;
    parts.autosaveMinutes = [] { return 0; };
    // With neither watchDevice nor guardAudioDevice set, the timer steps its own DeviceWatch.
    MainTimer timer (*life, nullptr, parts);
    juce::StringArray lines, notices;
    timer.getDeviceWatch().log = [&] (const juce::String& l) { lines.add (l); };
    timer.getDeviceWatch().onNotice = [&] (const juce::String& n) { notices.add (n); };

    // Read from the same device manager the session uses, so the test need not know the null
    // device's name.
    const auto seen = DeviceWatch::see (life->getSession().engine.getDeviceManager());
    // Sixty ticks take in two turns of the watch, at 19 and 49: one to adopt the device and one to
    // find it still playing.
    for (int i = 0; i < 60; ++i)
        timer.tick();
    EXPECT_EQ (timer.getDeviceWatch().getChosenName(), seen.name);
    EXPECT_FALSE (timer.getDeviceWatch().isInDrop());
    EXPECT_TRUE (lines.isEmpty()) << lines.joinIntoString ("\n");
    EXPECT_TRUE (notices.isEmpty());
}

//==============================================================================
namespace
{
// Describes a moment without any audio hardware. Entries in listed have the form "ALSA/USB Audio";
// left out, no device counts as present.
DeviceWatch::Seen playing (const juce::String& type, const juce::String& name, double rate, juce::StringArray listed = {})
{
    DeviceWatch::Seen seen;
    seen.type = type;
    seen.name = name;
    seen.rate = rate;
    // The list is captured by value because the function outlives this call.
    seen.listed = [listed] (const juce::String& t, const juce::String& n) { return listed.contains (t + "/" + n); };
    return seen;
}

// The callbacks keep references to the caller's variables, so these must outlive the returned
// watch. Raising now moves its clock.
DeviceWatch quietWatch (juce::StringArray& lines, juce::StringArray& notices, double& now)
{
    DeviceWatch watch;
    watch.nowSeconds = [&now] { return now; };
    watch.log = [&lines] (const juce::String& l) { lines.add (l); };
    watch.onNotice = [&notices] (const juce::String& n) { notices.add (n); };
    return watch;
}
} // namespace

TEST (DeviceWatch, AChosenDeviceThatStaysAwayIsToldOnceAfterTwelveSeconds)
{
    juce::StringArray lines, notices;
    double now = 100.0;
    auto watch = quietWatch (lines, notices, now);

    const auto usb = playing ("ALSA", "USB Audio", 48000.0, { "ALSA/USB Audio", "ALSA/Built-in Audio" });
    // The chosen device is missing from this list, which is what tells an unplugged device from a
    // deliberate switch.
    const auto fallback = playing ("ALSA", "Built-in Audio", 44100.0, { "ALSA/Built-in Audio" });   // USB unplugged

    watch.step (usb, false);
    watch.step (usb, false);
    EXPECT_EQ (watch.getChosenName(), "USB Audio");
    EXPECT_TRUE (lines.isEmpty()) << "nothing to say while the chosen device plays";

    // Unplugged: the drop is logged at once, the notice waits.
    for (; now <= 112.0; now += 1.0)
        watch.step (fallback, false);
    // Thirteen steps on the fallback, at 100 to 112, write a single line.
    ASSERT_EQ (lines.size(), 1);
    EXPECT_EQ (lines[0], "Audio device: ALSA / USB Audio (the one you chose) stopped; now playing through "
                         "ALSA / Built-in Audio at 44100 Hz. Trying to open yours again.");
    // The last step came exactly twelve seconds after the drop began at 100, and even that is too
    // early for the notice.
    EXPECT_TRUE (notices.isEmpty()) << "never within the first twelve seconds";

    for (; now <= 200.0; now += 1.0)
        watch.step (fallback, false);
    ASSERT_EQ (notices.size(), 1) << "once per drop";
    EXPECT_TRUE (notices[0].startsWith ("USB Audio (ALSA) stopped, so Tolva is playing through ALSA / Built-in Audio at 44100 Hz for now."))
        << notices[0];
    EXPECT_TRUE (notices[0].contains ("Settings > Audio"));
    EXPECT_EQ (watch.getChosenName(), "USB Audio") << "the fallback never becomes the chosen device";

    // Back: logged, and a later drop is a new one with its own notice.
    watch.step (usb, false);
    EXPECT_EQ (lines[lines.size() - 1], "Audio device: ALSA / USB Audio is back (ALSA / USB Audio at 48000 Hz)");
    EXPECT_FALSE (watch.isInDrop());
    // The start is copied because now itself advances. The steps run from 201 to 215, fourteen
    // seconds of a fresh drop and so past the twelve.
    for (const auto start = now; now <= start + 14.0; now += 1.0)
        watch.step (fallback, false);
    EXPECT_EQ (notices.size(), 2);
}

TEST (DeviceWatch, WhatCountsAsADrop)
{
    struct Case
    {
        const char* what;
        // What the watch sees on its second step; the first is the same in each case, JACK /
        // system playing with both devices listed.
        DeviceWatch::Seen then;
        bool holdOff;
        bool drop;
        const char* chosenAfter;
    };
    const juce::StringArray both { "JACK/system", "ALSA/default" };
    // Another device playing while the chosen one is still listed is the user's switch, and
    // becomes the new choice. If the chosen one is no longer listed, it is a drop. Holding off
    // excuses silence, as in the fifth case, but not another device having taken over, as in the
    // last.
    const Case cases[] {
        { "the chosen device plays on", playing ("JACK", "system", 48000.0, both), false, false, "system" },
        { "the user switched to another device", playing ("ALSA", "default", 48000.0, both), false, false, "default" },
        { "another plays, the chosen one is gone", playing ("ALSA", "default", 48000.0, { "ALSA/default" }), false, true, "system" },
        { "no device at all", playing ({}, {}, 0.0, both), false, true, "system" },
        { "the program released the device", playing ({}, {}, 0.0, both), true, false, "system" },
        { "recording when another device took over", playing ("ALSA", "default", 48000.0, { "ALSA/default" }), true, true, "system" },
    };
    for (const auto& c : cases)
    {
        juce::StringArray lines, notices;
        double now = 10.0;
        auto watch = quietWatch (lines, notices, now);
        watch.step (playing ("JACK", "system", 48000.0, both), false);
        watch.step (c.then, c.holdOff);
        EXPECT_EQ (watch.isInDrop(), c.drop) << c.what;
        EXPECT_EQ (watch.getChosenName(), juce::String (c.chosenAfter)) << c.what;
        // Only a drop is logged; a switch by the user changes the chosen device without a line.
        EXPECT_EQ (lines.size(), c.drop ? 1 : 0) << c.what;
    }

    // Nothing taken as chosen while held off, nor from no device.
    juce::StringArray lines, notices;
    double now = 0.0;
    auto watch = quietWatch (lines, notices, now);
    watch.step (playing ({}, {}, 0.0), false);
    // A real device is playing here, yet with holdOff true it is not adopted, so the chosen name
    // stays empty.
    watch.step (playing ("ALSA", "default", 44100.0), true);
    EXPECT_TRUE (watch.getChosenName().isEmpty());
    EXPECT_TRUE (lines.isEmpty());
}
