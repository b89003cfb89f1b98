#include "selftest/modes/CompanionTabsTest.h"
#include "selftest/modes/CompanionChecks.h"

#include "builtin/instruments/pads/TolvaPadsPlugin.h"
#include "builtin/midi/control/TolvaMidiControlPlugin.h"
#include "companion/CompanionServer.h"
#include "session/MixerQueries.h"
#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionMidiControl.h"
#include "session/ops/SessionSolo.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/SelfTestWaiting.h"
#include "selftest/feature/UiDriving.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace SelfTest
{
namespace
{
// The check's own port, unless another program holds it when the check
// starts (another test run on this machine): then the one it was given.
constexpr int preferredTabsPort = 47934;
int tabsPort = preferredTabsPort;

juce::String get (const juce::String& path)   { return CompanionServer::testFetch (tabsPort, path); }
// A posted command, the next published state or a note through the audio
// thread can take a good while on a loaded machine: each check waits for what
// it looks for (up to 15 s) instead of for a fixed time. The checks that fail
// share 60 s in all, so that a run that goes wrong still ends with its
// verdict well within the test's time limit.
constexpr int settleLimitMs = 15000;
int failedWaitsLeftMs = 60000;

bool waitFor (const std::function<bool()>& condition)
{
    const int limit = std::min (settleLimitMs, failedWaitsLeftMs);

    if (spinUntil (condition, limit))
        return true;

    failedWaitsLeftMs -= limit;
    return false;
}

// The peak of windows of `windowMs` (one at least) until one passes the test
// or the time is up: that window's peak, else the last one's.
float peakUntil (engine::LevelMeasurer::Client& probe, int windowMs, const std::function<bool (float)>& wanted)
{
    auto db = CompanionServer::testPeakDb (probe, windowMs);
    int waited = windowMs;
    for (; ! wanted (db) && waited < std::min (settleLimitMs, failedWaitsLeftMs); waited += windowMs)
        db = CompanionServer::testPeakDb (probe, windowMs);
    if (! wanted (db))
        failedWaitsLeftMs -= waited;
    return db;
}

// The pad sampler's test sound: half a second of a low sine, mono, 24 bits.
bool writeKick (const juce::File& file)
{
    file.deleteFile();
    juce::AudioBuffer<float> sound (1, 24000);
    for (int i = 0; i < sound.getNumSamples(); ++i)
        sound.setSample (0, i, 0.5f * (float) std::sin (0.02 * i));
    auto stream = std::unique_ptr<juce::OutputStream> (file.createOutputStream().release());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (stream != nullptr ? wav.createWriterFor (stream.get(), 48000.0, 1, 24, {}, 0)
                                                                      : nullptr);
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (sound, 0, sound.getNumSamples());
}

juce::var state (CompanionServer& server) { return juce::JSON::parse (server.getStateJson()); }

// The last element of the array whose "c" is the channel (null when none).
juce::var lastWithChannel (const juce::var& array, int channel)
{
    juce::var found;
    if (auto* a = array.getArray())
        for (const auto& element : *a)
            if ((int) element.getProperty ("c", -1) == channel)
                found = element;
    return found;
}

int padHits (TolvaPadsPlugin* pads) { return pads != nullptr ? pads->padHits[0].load() : 0; }

// The page in a real browser, when TOLVA_COMPANION_BROWSER names the script
// that drives one (tools/companion/page-in-browser.py): what the browser makes
// of the install files the page links. Its check lines are passed on and
// count; a script that finds no browser here (exit code 77) says so and does
// not. The message loop runs meanwhile; the server answers on its own threads.
void pageInBrowser (bool& passed)
{
    const auto script = juce::SystemStats::getEnvironmentVariable ("TOLVA_COMPANION_BROWSER", {});
    if (script.isEmpty())
        return;

    juce::ChildProcess browser;
    if (! browser.start (juce::StringArray { "/usr/bin/python3", script, "--port", juce::String (tabsPort) }))
    {
        CompanionServer::testCheck ("...the page in a browser (" + script + " could not be started)", false, passed);
        return;
    }
    for (int waited = 0; browser.isRunning() && waited < 120000; waited += 100)
        FeatureTests::pump (100);
    const bool finished = ! browser.isRunning();
    if (! finished)
        browser.kill();
    // Judged by its lines: the exit code may be gone once the process was
    // seen to end.
    const auto lines = juce::StringArray::fromLines (browser.readAllProcessOutput().trim());
    bool skipped = false, wrong = false, right = false;
    for (const auto& line : lines)
    {
        if (line.isEmpty())
            continue;
        printLine (line);
        skipped = skipped || line.startsWith ("page in a browser: skipped");
        wrong = wrong || line.contains (": WRONG");
        right = right || line.endsWith (": ok");
    }
    if (skipped)
        return;
    passed = passed && right && ! wrong;
    if (! finished)
        CompanionServer::testCheck ("...the page in a browser (it did not finish within 120 s)", false, passed);
    else if (! right && ! wrong)
        CompanionServer::testCheck ("...the page in a browser (it said nothing)", false, passed);
}
} // namespace

bool companionTabsTest (CompanionServer& server, Session* session)
{
    bool passed = true;
    failedWaitsLeftMs = 60000;
    const auto check = [&passed] (const juce::String& label, bool ok) { CompanionServer::testCheck (label, ok, passed); };

    // 1. The project and the server on the test port.
    tabsPort = session != nullptr ? startOnTestPort (server, preferredTabsPort) : 0;
    if (tabsPort == 0)
    {
        check ("server", false);
        return false;
    }

    // 2. A phone watching: one event stream open throughout.
    auto eventsOpen = std::make_shared<std::atomic<bool>> (true);
    CompanionServer::testEventStream (tabsPort, eventsOpen);
    waitFor ([&] { return server.getStateJson().isNotEmpty(); });

    // 3. The app's install files.
    const auto manifest = get ("/manifest.json");
    const auto worker = get ("/sw.js");
    check ("the app installs full screen and landscape",
           manifest.contains ("\"display\":\"fullscreen\"") && manifest.contains ("\"orientation\":\"landscape\""));
    check ("...a service worker", worker.contains ("addEventListener"));
    pageInBrowser (passed);

    // 4.-5. A synth to play, and the virtual MIDI input opened by the first use.
    auto& channels = session->getChannels();
    channels.addSynthChannel ({});
    channels.selectChannel ((int) session->getModel().channels.size() - 1);
    get ("/midi?e=");
    check ("the Tolva Companion MIDI input is there", waitFor ([&] { return (bool) state (server).getProperty ("midiIn", false); }));

    // 6.-8. A note from the phone, heard on the master and gone again.
    engine::LevelMeasurer::Client probe;
    auto* master = session->getMixer().getMasterLevelMeasurer();
    if (master != nullptr)
        master->addClient (probe);
    const auto silent = CompanionServer::testPeakDb (probe, 400);
    check ("silent before (" + juce::String (silent, 1) + " dB)", silent < -60.0f);
    check ("a note from the phone", get ("/midi?e=903c64").contains ("true"));
    const auto playing = peakUntil (probe, 250, [] (float db) { return db > -40.0f; });
    check ("...the selected channel plays it (" + juce::String (playing, 1) + " dB)", playing > -40.0f);
    get ("/midi?e=803c00.b04000");
    const auto after = peakUntil (probe, 300, [] (float db) { return db < -60.0f; });
    check ("note off: it stops (" + juce::String (after, 1) + " dB)", after < -60.0f);
    if (master != nullptr)
        master->removeClient (probe);

    // 9.-12. The Mixer tab.
    const auto& mixer = session->getMixer();
    get ("/cmd?do=vol&i=1&db=-6.5");
    get ("/cmd?do=pan&i=1&v=-0.5");
    check ("Mixer: a fader", waitFor ([&] { return std::abs (mixer.getInsertVolumeDb (1) + 6.5f) < 0.05f; }));
    check ("...a pan", waitFor ([&] { return std::abs (mixer.getInsertPan (1) + 0.5f) < 0.01f; }));
    get ("/cmd?do=on&i=2&v=0");
    check ("...a light off", waitFor ([&] { return ! session->getInserts().isInsertOn (2); }));
    get ("/cmd?do=on&i=2&v=1");
    get ("/cmd?do=solo&i=3");
    check ("...solo", waitFor ([&] { return session->getSolo().isInsertSoloed (3); }));
    get ("/cmd?do=solo&i=3");
    check ("...solo again: all on",
           waitFor ([&] { return ! session->getSolo().isInsertSoloed (3) && session->getInserts().isInsertOn (1); }));
    get ("/cmd?do=vol&i=0&db=-3");
    check ("...Master", waitFor ([&] { return std::abs (mixer.getInsertVolumeDb (0) + 3.0f) < 0.05f; }));

    // 13. The Control tab: a MIDI-control channel's Dynamics and Expression.
    session->getMidiControl().addMidiControlChannel (1, 1);
    const int r = (int) session->getModel().channels.size() - 1;
    auto* control = dynamic_cast<TolvaMidiControlPlugin*> (session->findMidiControlPlugin (r));
    const auto rc = juce::String (r);
    // A phone learns of a channel from the state, and only then names it.
    waitFor ([&] { return lastWithChannel (state (server).getProperty ("controls", {}), r).isObject(); });
    get ("/cmd?do=touch&c=" + rc + "&k=0&v=1");
    get ("/cmd?do=ctl&c=" + rc + "&k=0&v=64");
    get ("/cmd?do=ctl&c=" + rc + "&k=1&v=90");
    get ("/cmd?do=touch&c=" + rc + "&k=0&v=0");
    check ("MIDI control: Dynamics and Expression", waitFor ([&]
    {
        return control != nullptr && std::lround (control->getControlValue (TolvaMidiControlPlugin::dynamics)) == 64
               && std::lround (control->getControlValue (TolvaMidiControlPlugin::expression)) == 90;
    }));
    check ("...the state shows it", waitFor ([&]
    {
        const auto values = lastWithChannel (state (server).getProperty ("controls", {}), r).getProperty ("v", {});
        return values.isArray() && values.size() > 0 && (int) values[0] == 64;
    }));

    // 14.-15. Selection, the channel list and the scale.
    get ("/cmd?do=select&c=0");
    check ("select a channel", waitFor ([&]
    {
        const auto s = state (server);
        return session->getSelection().selectedChannel == 0 && s.hasProperty ("sel") && (int) s.getProperty ("sel", -1) == 0;
    }));
    {
        const auto listed = state (server).getProperty ("channels", {});
        check ("channels listed", listed.isArray() && listed.size() == (int) session->getModel().channels.size());
    }
    get ("/cmd?do=scale&root=9&type=2");
    check ("Keys: the Scale menu sets the project's scale (A minor) and the state shows it", waitFor ([&]
    {
        const auto scale = state (server).getProperty ("scale", {});
        return session->getModel().scaleRoot == 9 && session->getModel().scaleType == 2 && (int) scale.getProperty ("r", -1) == 9
               && (int) scale.getProperty ("t", -1) == 2;
    }));
    get ("/cmd?do=scale&root=0&type=0");
    check ("...Off again", waitFor ([&] { return session->getModel().scaleType == 0; }));

    // 16.-19. The Pads tab: a Sampler whose first pad holds the test sound.
    const auto kick = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("CompanionKick.wav");
    writeKick (kick);
    channels.addSamplerChannel (juce::File());
    const int n = (int) session->getModel().channels.size();
    auto* pads = dynamic_cast<TolvaPadsPlugin*> (session->getPadsPlugin (n - 1));
    if (pads != nullptr)
    {
        pads->setPadFile (0, kick);
        pads->waitForLoads (5000);
    }
    waitFor ([&] { return lastWithChannel (state (server).getProperty ("channels", {}), n - 1).isObject(); });
    get ("/cmd?do=select&c=" + juce::String (n - 1));
    check ("Pads: the Sampler is marked in the channel list", waitFor ([&]
    {
        return (int) lastWithChannel (state (server).getProperty ("channels", {}), n - 1).getProperty ("ps", 0) == 1;
    }));
    check ("...its pads' sounds are in the state (A1 = CompanionKick, 64 pads)", waitFor ([&]
    {
        const auto sampler = state (server).getProperty ("sampler", {});
        const auto names = sampler.getProperty ("names", {});
        return sampler.isObject() && (int) sampler.getProperty ("c", -2) + 1 == n && names.isArray() && names.size() == 64
               && names[0].toString() == "CompanionKick";
    }));
    const int hitsBefore = padHits (pads);
    get ("/midi?e=902464");
    waitFor ([&] { return pads == nullptr || padHits (pads) != hitsBefore; });
    get ("/midi?e=802400");
    check ("...a pad on the phone plays the Sampler's A1 (and the state counts the hit)", waitFor ([&]
    {
        const auto hits = state (server).getProperty ("sampler", {}).getProperty ("hits", {});
        return pads != nullptr && padHits (pads) > hitsBefore && hits.isArray() && hits.size() > 0 && (int) hits[0] == padHits (pads);
    }));
    get ("/cmd?do=select&c=0");
    check ("...another channel selected: no sampler in the state", waitFor ([&] { return ! state (server).hasProperty ("sampler"); }));

    // 20.-21. Tidy up; the phone's stream ends with the server.
    kick.deleteFile();
    server.stop();
    for (int i = 0; i < 100 && eventsOpen->load(); ++i)
        FeatureTests::pump (20);
    return passed;
}

void installCompanionTabsTest()
{
    // The server calls this from a timer's callback: the nested loops run from
    // a posted call instead, and the verdict and quit come on a later tick,
    // where the quit is taken up.
    CompanionServer::setTabsTestRunner ([] (CompanionServer& server, Session* session)
    {
        juce::MessageManager::callAsync ([&server, session, alive = server.getAliveToken()]
        {
            const bool passed = ! alive.expired() && companionTabsTest (server, session);
            juce::Timer::callAfterDelay (1, [passed] { CompanionServer::testFinish (passed); });
        });
    });
}
} // namespace SelfTest
