// The chosen audio device guard: its retry schedule and single notice on a
// clock stepped by hand, the device the user opens being remembered, and a
// JACK server that really goes away and comes back.

#include "engine/devices/DeviceManager.h"
#include "tests/support/JackServer.h"
#include "tests/support/ScopedVariable.h"
#include "tests/ui/settings/SettingsTesting.h"
#include "ui/settings/AudioDeviceGuard.h"

using namespace settingstest;

namespace
{
// The device types of the program's device manager: JUCE's own (ALSA, and
// JACK unless TOLVA_AUDIO_NO_JACK leaves it out, as the tests do but for the
// one that starts a server) and the engine's device without hardware.
struct Devices : engine::DeviceManager::AudioDeviceManager
{
    juce::String open (const juce::String& type, const juce::String& output = {})
    {
        getAvailableDeviceTypes();
        setCurrentAudioDeviceType (type, true);
        auto setup = getAudioDeviceSetup();
        auto* t = getCurrentDeviceTypeObject();
        if (t == nullptr)
            return "no type " + type;
        t->scanForDevices();
        setup.outputDeviceName = output.isNotEmpty() ? output : t->getDeviceNames (false)[t->getDefaultDeviceIndex (false)];
        setup.inputDeviceName = {};
        setup.useDefaultInputChannels = false;
        setup.inputChannels.clear();
        setup.useDefaultOutputChannels = true;
        return setAudioDeviceSetup (setup, true);
    }

    bool playing()
    {
        auto* d = getCurrentAudioDevice();
        return d != nullptr && d->isPlaying();
    }
};

struct GuardTest : ::testing::Test
{
    kittest::ScopedSettings store;
    Devices devices;
    AudioDeviceGuard guard;
    double now = 100;
    juce::StringArray logged, notices;

    GuardTest()
    {
        guard.clock = [this] { return now; };
        guard.onLog = [this] (const juce::String& s) { logged.add (s); };
        guard.onNotice = [this] (const juce::String& s) { notices.add (s); };
    }

    ~GuardTest() override { devices.closeAudioDevice(); }

    // One call a second from the current time up to and including `until`;
    // the times at which the try count went up.
    std::vector<double> runUntil (double until, bool busy = false)
    {
        std::vector<double> attempts;
        for (; now <= until; now += 1)
        {
            const int before = guard.tries;
            reopenChosenAudioDevice (guard, devices, busy);
            if (guard.tries > before)
                attempts.push_back (now);
        }
        return attempts;
    }
};
} // namespace

TEST_F (GuardTest, TheOpenDeviceIsWrittenAsSixLinesAndReplacedWhenTheUserPicksAnother)
{
    ASSERT_EQ (devices.open ("Null"), "");
    EXPECT_EQ (chosenAudioDeviceText (devices).upToFirstOccurrenceOf ("\n", false, false), "Null");
    EXPECT_EQ (stored ("audio.chosen"), "");

    // Nothing chosen yet: the guard remembers whatever is open.
    reopenChosenAudioDevice (guard, devices, false);
    const auto lines = juce::StringArray::fromLines (stored ("audio.chosen"));
    ASSERT_EQ (lines.size(), 6);
    EXPECT_EQ (lines[0], "Null");
    EXPECT_EQ (lines[1], devices.getCurrentAudioDevice()->getName());
    EXPECT_EQ (lines[2], "");
    EXPECT_DOUBLE_EQ (lines[3].getDoubleValue(), devices.getCurrentAudioDevice()->getCurrentSampleRate());
    EXPECT_EQ (lines[4], "0");      // no input channels
    EXPECT_EQ (lines[5], "default");
    EXPECT_EQ (describeCurrentAudioDevice (devices),
               "Null / " + lines[1] + " at " + juce::String (juce::roundToInt (lines[3].getDoubleValue())) + " Hz");
    EXPECT_TRUE (logged.isEmpty());

    // The chosen device playing: no drop, nothing logged.
    runUntil (110);
    EXPECT_TRUE (logged.isEmpty());
    EXPECT_LE (guard.droppedAt, 0);

    devices.closeAudioDevice();
    EXPECT_EQ (chosenAudioDeviceText (devices), "");
    EXPECT_EQ (describeCurrentAudioDevice (devices), "no device");
}

TEST_F (GuardTest, ADriverThatIsGoneIsTriedOnScheduleAndTheUserIsToldOnceAfterTwelveSeconds)
{
    ASSERT_EQ (devices.open ("Null"), "");
    store.set ("audio.chosen", "Gone Driver\nSpeakers\n\n48000\ndefault\ndefault");

    const auto attempts = runUntil (230);
    EXPECT_EQ (attempts, (std::vector<double> { 101, 103, 105, 107, 109, 111, 141, 171, 201 }));
    ASSERT_EQ (notices.size(), 1);
    EXPECT_TRUE (notices[0].startsWith ("Speakers (Gone Driver) stopped (its driver isn't there), so Tolva is playing "
                                        "through Null / "))
        << notices[0];
    EXPECT_TRUE (notices[0].contains ("Settings > Audio"));
    ASSERT_FALSE (logged.isEmpty());
    EXPECT_TRUE (logged[0].startsWith ("Audio device: Gone Driver / Speakers (the one you chose) stopped; now playing "
                                       "through Null / "))
        << logged[0];
    EXPECT_EQ (logged.size(), 1);   // a missing driver is told, not logged per try
    // The fallback device plays on, and the user's choice is not overwritten.
    EXPECT_TRUE (devices.playing());
    EXPECT_TRUE (stored ("audio.chosen").startsWith ("Gone Driver\n"));
}

TEST_F (GuardTest, ADeviceTheCallerClosedWhileBusyStaysClosed)
{
    ASSERT_EQ (devices.open ("Null"), "");
    store.set ("audio.chosen", "Gone Driver\nSpeakers\n\n48000\ndefault\ndefault");
    devices.closeAudioDevice();

    EXPECT_TRUE (runUntil (160, true).empty());
    EXPECT_TRUE (logged.isEmpty());
    EXPECT_EQ (devices.getCurrentAudioDevice(), nullptr);

    // Not busy any more: the missing device is a drop.
    runUntil (161);
    EXPECT_EQ (logged.size(), 1);
    EXPECT_EQ (guard.droppedAt, 161);
}

TEST_F (GuardTest, AJackServerThatGoesAwayIsOpenedAgainWhenItComesBack)
{
    if (const auto reason = testsupport::JackServer::unavailableReason(); reason.isNotEmpty())
        GTEST_SKIP() << reason;

    testsupport::ScopedVariable jackOffered ("TOLVA_AUDIO_NO_JACK", "0");
    testsupport::JackServer server ("tolva-guard");
    ASSERT_TRUE (server.start (256) && server.waitForPort ("system:playback_1")) << server.output();
    ASSERT_EQ (devices.open ("JACK"), "");
    ASSERT_TRUE (devices.playing());
    rememberChosenAudioDevice (devices);
    const auto chosen = juce::StringArray::fromLines (stored ("audio.chosen"));
    ASSERT_EQ (chosen[0], "JACK");
    const auto name = chosen[1];

    server.stop();
    for (int i = 0; i < 100 && devices.playing(); ++i)
        juce::Thread::sleep (30);
    ASSERT_FALSE (devices.playing());

    // The drop is seen at once, the first try a second later finds no server.
    runUntil (101);
    ASSERT_EQ (logged.size(), 2) << logged.joinIntoString ("\n");
    EXPECT_TRUE (logged[0].startsWith ("Audio device: JACK / " + name + " (the one you chose) stopped"));
    EXPECT_EQ (logged[1], "Audio device: " + name + " isn't listed by JACK right now");
    EXPECT_EQ (guard.tries, 1);

    // Back again: the next try (two seconds on) opens it; on a loaded
    // machine the new server can still be too slow to answer that try's
    // scan, and a try after it does, as long as it is back before the user
    // would be told.
    ASSERT_TRUE (server.start (256) && server.waitForPort ("system:playback_1")) << server.output();
    runUntil (104);
    while (guard.droppedAt > 0 && now < 111)
    {
        juce::Thread::sleep (250);   // (the server's time is the real one)
        runUntil (now);
    }
    EXPECT_GE (guard.tries, 2);
    ASSERT_EQ (logged.size(), guard.tries + 1) << logged.joinIntoString ("\n");
    for (int i = 2; i < logged.size() - 1; ++i)
        EXPECT_EQ (logged[i], "Audio device: " + name + " isn't listed by JACK right now");
    EXPECT_TRUE (logged.getReference (logged.size() - 1).startsWith ("Audio device: " + name + " opened again (try "
                                                                    + juce::String (guard.tries) + "): JACK / " + name + " at 48000 Hz"))
        << logged.joinIntoString ("\n");
    EXPECT_TRUE (devices.playing());
    EXPECT_LE (guard.droppedAt, 0);
    EXPECT_TRUE (notices.isEmpty());    // back within twelve seconds: the user was never bothered

    // Playing: no "is back" line, the drop already ended.
    const auto linesNow = logged.size();
    runUntil (now + 2);
    EXPECT_EQ (logged.size(), linesNow);

    // Gone for good this time: one notice however long it stays away.
    server.stop();
    for (int i = 0; i < 100 && devices.playing(); ++i)
        juce::Thread::sleep (30);
    runUntil (200);
    ASSERT_EQ (notices.size(), 1);
    EXPECT_TRUE (notices[0].startsWith (name + " (JACK) stopped (it isn't listed), so Tolva is playing through "))
        << notices[0];
}
