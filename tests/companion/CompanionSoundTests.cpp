// A note sent over HTTP to "/midi" is heard on the selected channel: the
// Session plays on the stepped null device of the engine's device tests, a
// real synth on the channel, and the output is measured.

#include "companion/CompanionServer.h"
#include "tests/companion/HttpClient.h"
#include "tests/engine/devices/DeviceTestSupport.h"
#include "tests/support/Measure.h"

#include "builtin/instruments/synth/TolvaSynthPlugin.h"
#include "builtin/midi/control/TolvaMidiControlPlugin.h"
#include "engine/devices/MidiInputDevice.h"
#include "engine/hosting/PluginManager.h"
#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionTransport.h"

using namespace devicetest;

namespace
{
    /** Keeps the state of a built-in type the Session puts on tracks; passes sound on. */
    struct StandIn : public engine::Plugin
    {
        explicit StandIn (const engine::PluginCreationInfo& info) : engine::Plugin (info) {}
        // Read from the saved state, so this one class can answer for each of the type names it is
        // registered under.
        juce::String getPluginType() override { return state.getProperty (engine::IDs::type).toString(); }
        struct Type : engine::PluginManager::BuiltInType
        {
            using BuiltInType::BuiltInType;
            engine::Plugin::Ptr create (const engine::PluginCreationInfo& info) override { return new StandIn (info); }
        };
    };

    /** The live MIDI clock moves one block per device block, so that where a
        note lands does not depend on how the machine schedules the threads. */
    struct BlockClock
    {
        // Atomic because the MIDI clock may be read on another thread than the one that sets up
        // the test.
        static inline std::atomic<engine::graph::NullAudioDevice*> device { nullptr };
        static inline std::atomic<double> blockSeconds { 0.0 };
        static double now() noexcept
        {
            // Time is a fixed start plus the blocks played. With blocks of 480 samples at 48000
            // Hz, 200 blocks give 1000 + 200 * 0.01 = 1002 s. Without a device it stands still at
            // 1000.
            auto* d = device.load();
            return 1000.0 + (d != nullptr ? (double) d->getNumBlocksProcessed() : 0.0) * blockSeconds.load();
        }
    };

    // Level of a stretch over the first two channels taken together. The range is clipped to the
    // buffer, and an empty one gives the floor of -200 dB instead of dividing by zero.
    float rmsDb (const juce::AudioBuffer<float>& b, int start, int length)
    {
        double sum = 0.0;
        int n = 0;
        for (int c = 0; c < std::min (2, b.getNumChannels()); ++c)
            for (int i = start; i < std::min (start + length, b.getNumSamples()); ++i, ++n)
                sum += (double) b.getSample (c, i) * b.getSample (c, i);
        return n == 0 ? -200.0f : (float) juce::Decibels::gainToDecibels (std::sqrt (sum / n), -200.0);
    }
}

// Joins the stepped device, a Session and a running server. Sound advances when the test runs
// blocks, so silence, note and release are measured at known places.
struct CompanionSound : public DeviceFixture
{
    juce::TemporaryFile scratch;
    std::map<juce::String, juce::var> settings;
    std::unique_ptr<Session> session;
    std::unique_ptr<CompanionServer> server;
    int port = 0;

    // Registers the plugin types here because the constructor runs before SetUp, where the Session
    // that asks for them is built.
    CompanionSound()
    {
        behaviour->limits.maxNumMasterPlugins = 64;
        engine.getPluginManager().createBuiltInType<TolvaSynthPlugin>();
        engine.getPluginManager().createBuiltInType<TolvaMidiControlPlugin>();
        for (auto* type : { "tolvaArp", "tolvaSampler", "tolvaStrip", "tolvaLoudness", "tolvaChannels", "tolvaKeys", "tolvaOrchestra" })
            engine.getPluginManager().createBuiltInType (std::make_unique<StandIn::Type> (type));
    }

    void SetUp() override
    {
        scratch.getFile().createDirectory();
        auto& env = SessionEnvironment::current();
        env = {};
        // Settings go to a map in the fixture, so a run neither depends on stored settings nor
        // changes them.
        env.setting = [this] (const juce::String& key, const juce::var& def)
        {
            auto found = settings.find (key);
            return found != settings.end() ? found->second : def;
        };
        env.storeSetting = [this] (const juce::String& key, const juce::var& value) { settings[key] = value; };
        env.demoSamplesFolder = scratch.getFile().getChildFile ("Samples");
        env.builtInTemplatesFolder = scratch.getFile().getChildFile ("Built-in templates");
        env.metronomeFolder = scratch.getFile().getChildFile ("Metronome");

        openNullDevice();
        // The clock gets its device and block length before it is installed as the source, so its
        // first reading is already right.
        BlockClock::device = nullDevice();
        BlockClock::blockSeconds = devices.getBlockSize() / devices.getSampleRate();
        engine::LiveMidiClock::setSource (BlockClock::now);

        session = std::make_unique<Session> (engine);
        session->getEdit().getTransport().ensureContextAllocated();
        handlePendingMessages();
        runBlocks (2);

        server = std::make_unique<CompanionServer> ([this] { return session.get(); });
        // Another program may take the port between the query and the start, so this tries up to
        // 20 times. port stays 0 if none works, which the test checks first.
        for (int attempt = 0; attempt < 20 && port == 0; ++attempt)
        {
            const int p = companiontest::freePort();
            if (server->start (p))
                port = p;
        }
    }

    void TearDown() override
    {
        // The server reaches the session through a function that captures the fixture, so it goes
        // before the session does.
        server.reset();
        if (session != nullptr)
            session->getEdit().getTransport().stop (false, true);
        session.reset();
        engine::LiveMidiClock::setSource (nullptr);
        BlockClock::device = nullptr;
        // Drops the functions that captured this fixture before the fixture itself is gone.
        SessionEnvironment::current() = {};
        scratch.getFile().deleteRecursively();
    }
};

TEST_F (CompanionSound, ANoteSentOverHttpIsHeardOnTheSelectedChannelAndStopsWithItsNoteOff)
{
    ASSERT_NE (port, 0);
    ASSERT_EQ (session->getChannels().addSynthChannel ({}), juce::String());
    // The new channel is expected at the end of the list, so its index is the size less one.
    const int synth = (int) session->getModel().channels.size() - 1;
    session->getChannels().selectChannel (synth);
    handlePendingMessages();
    runBlocks (4);

    const int second = (int) std::lround (devices.getSampleRate());
    const auto before = captureOutput (second / 4);
    EXPECT_LT (rmsDb (before, 0, before.getNumSamples()), -80.0f) << "silence before the note";

    // The first request asks for the input; the server's timer makes it.
    EXPECT_EQ (companiontest::get (port, "/midi?e=").text(), "{\"ok\":false}");
    ASSERT_TRUE (companiontest::runUntil ([&] { return server->holdsMidiInput(); }));
    handlePendingMessages();
    runBlocks (4);

    EXPECT_EQ (companiontest::get (port, "/midi?e=903c64").text(), "{\"ok\":true}");
    const auto held = captureOutput (second / 2);
    // Leaves out the first tenth of a second, the attack, and measures the remaining 0.4 s.
    const float heldDb = rmsDb (held, second / 10, second / 2 - second / 10);
    EXPECT_GT (heldDb, -40.0f) << "middle C is heard while held";

    // Its pitch: the strongest partial is middle C (261.63 Hz) or one of its harmonics.
    juce::AudioBuffer<float> steady (1, held.getNumSamples() - second / 10);
    steady.copyFrom (0, 0, held, 0, second / 10, steady.getNumSamples());
    const double partial = measure::peakFrequency (steady, devices.getSampleRate());
    // Finds which harmonic the strongest partial is: 784.9 Hz / 261.63 rounds to 3, and 784.9 / 3
    // is 261.63 again. The lower bound of 1 prevents a division by zero.
    const double harmonic = std::max (1.0, std::round (partial / 261.63));
    // Rounding can hide an error of up to half a harmonic, which at the 8th is 6.25 %, still more
    // than the 3 % allowed below. Much higher harmonics would let nearly any pitch pass.
    EXPECT_LE (harmonic, 8.0) << partial << " Hz";
    EXPECT_NEAR (partial / harmonic, 261.63, 261.63 * 0.03) << "the strongest partial, " << partial << " Hz, belongs to middle C";

    // Two MIDI messages joined by a dot: the note-off for the same key, then controller 64 at 0,
    // which lifts the sustain pedal so that it cannot hold the note.
    EXPECT_EQ (companiontest::get (port, "/midi?e=803c00.b04000").text(), "{\"ok\":true}");
    captureOutput (2 * second);         // the release
    const auto after = captureOutput (second / 4);
    // Measured against the held level: a note at -20 dB must fall below -60 dB.
    EXPECT_LT (rmsDb (after, 0, after.getNumSamples()), heldDb - 40.0f) << "the note-off ends it";
}
