// How a surround master is heard, played on the stepped null device (its
// blocks run only when a test runs them): folded down on a stereo device, or
// with each further channel pair carried by a monitor track to a pair of a
// multi-channel device, chosen per output, at the master's level however it
// moves; and the monitor tracks and the master's send made, kept and taken
// away as the mode, format and choices say.

#include "tests/engine/devices/DeviceTestSupport.h"

#include "builtin/effects/channels/TolvaChannelsPlugin.h"
#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "engine/hosting/AuxPlugins.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/render/Renderer.h"
#include "session/Session.h"
#include "session/ops/SessionFaderGestures.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionMonitorRouting.h"
#include "session/ops/SessionParameterTargets.h"
#include "session/ops/SessionTransport.h"

namespace
{
// The gain the fold-down test expects for the centre and the surrounds, one over the square root
// of two.
constexpr float h = 0.70710678f;   // -3 dB
// One level per channel, 0.05 apart, so that a channel on the wrong output shows in the number
// heard. The eight entries reach up to 7.1; start() indexes them by channel, so an insert format
// above 8 would read past the end.
const std::vector<float> inputs { 0.05f, 0.10f, 0.15f, 0.20f, 0.25f, 0.30f, 0.35f, 0.40f };

// Answers for the built-in types whose sound is not measured here. The type is read back from the
// state, so one class serves each name registered below.
class StandIn : public engine::Plugin
{
public:
    explicit StandIn (const engine::PluginCreationInfo& info) : engine::Plugin (info) {}
    juce::String getPluginType() override { return state.getProperty (engine::IDs::type).toString(); }
    struct Type : engine::PluginManager::BuiltInType
    {
        using BuiltInType::BuiltInType;
        engine::Plugin::Ptr create (const engine::PluginCreationInfo& info) override { return new StandIn (info); }
    };
};

// A test calls start() first, then changes the session and measures with heard(). The session is
// null until start() has run, and monitor(), masterSend() and heard() use it without a check.
struct MonitorTest : public devicetest::DeviceFixture
{
    // Used as a folder: SetUp makes a directory at this path, and TearDown deletes it with its
    // contents.
    juce::TemporaryFile scratch;
    std::unique_ptr<Session> session;
    // Read by the setting callback on each call, so a key put here takes effect at the next
    // lookup. These tests put none, so each lookup gives the caller's default.
    std::map<juce::String, juce::var> settings;

    MonitorTest()
    {
        behaviour->limits.maxNumMasterPlugins = 64;      // the master list holds as many as in the program
        auto& manager = engine.getPluginManager();
        // Registered in the constructor so that the types are known before start() builds a
        // Session. These two are the real plug-ins, because the tests read the strip's state and
        // the levels that come out.
        manager.createBuiltInType<TolvaStripPlugin>();
        manager.createBuiltInType<TolvaChannelsPlugin>();
        for (auto* type : { "tolvaArp", "tolvaSampler", "tolvaLoudness", "tolvaKeys", "tolvaOrchestra", "tolvaMidiControl" })
            manager.createBuiltInType (std::make_unique<StandIn::Type> (type));
    }

    void SetUp() override
    {
        scratch.getFile().createDirectory();
        // A reference to the shared environment, emptied first so that nothing set by an earlier
        // test remains.
        auto& env = SessionEnvironment::current();
        env = {};
        // The callback holds this fixture's address and must not outlive it; TearDown empties the
        // environment before the fixture goes.
        env.setting = [this] (const juce::String& key, const juce::var& def)
        {
            auto found = settings.find (key);
            return found != settings.end() ? found->second : def;
        };
        env.demoSamplesFolder = scratch.getFile().getChildFile ("Samples");
        env.builtInTemplatesFolder = scratch.getFile().getChildFile ("Built-in templates");
    }

    void TearDown() override
    {
        // The order matters: playback stops while the Edit exists, the session goes while the
        // environment is still filled, and the folder goes last. The session is null here after a
        // test that resets it itself.
        if (session != nullptr)
            session->getEdit().getTransport().stop (false, true);
        session.reset();
        SessionEnvironment::current() = {};
        scratch.getFile().deleteRecursively();
    }

    /** A new project on a device of this many outputs, its master and insert 1
        of a format, insert 1 playing a constant on each of its channels. */
    void start (int outputs, int masterFormat, int insertFormat)
    {
        // The device is opened before the Session is built, so the Session meets it with its final
        // number of outputs.
        openNullDevice (0, 0, outputs);
        nullDevice()->setRealTime (false);
        session = std::make_unique<Session> (engine);
        auto& inserts = session->getInserts();
        // Insert 0 is the master. It is widened after the Session exists, which is the change that
        // puts it in monitor mode 1.
        inserts.setInsertFormat (0, masterFormat);
        inserts.setInsertFormat (1, insertFormat);

        const int rate = (int) devices.getSampleRate();
        // Four seconds of sound, while each heard() waits for little more than 0.2 s of it, so
        // several readings fit before the clip ends.
        juce::AudioBuffer<float> b (insertFormat, rate * 4);
        for (int c = 0; c < insertFormat; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), inputs[(size_t) c], b.getNumSamples());
        addClip (*session->getMixer().getInsertTrack (1), writeWav ("constants", b, rate), 0.0, 4.0);
        session->getEdit().getTransport().ensureContextAllocated();
        handlePendingMessages();
    }

    /** What each output channel of the device carries once playback has settled. */
    std::vector<float> heard()
    {
        handlePendingMessages();
        auto& transport = session->getEdit().getTransport();
        // A transport that is already playing goes on from where the last reading left it, so
        // levels can be compared before and after a change made during playback.
        if (! transport.isPlaying())
            transport.play (false);
        const double from = transport.getPosition();
        // The 0.2 s are counted from this call, not from the start of the clip, so gain ramps set
        // off by the latest change have time to end.
        EXPECT_TRUE (runBlocksUntil ([&] { return transport.getPosition() > from + 0.2; }));
        const auto out = captureOutput (512);
        std::vector<float> v;
        // The inputs are constant, so one sample per channel is enough; the last one captured is
        // the furthest from the change.
        for (int c = 0; c < out.getNumChannels(); ++c)
            v.push_back (out.getSample (c, out.getNumSamples() - 1));
        return v;
    }

    static juce::String describe (const std::vector<float>& v)
    {
        juce::StringArray parts;
        for (auto x : v)
            parts.add (juce::String (x, 4));
        return parts.joinIntoString (" ");
    }

    // ASSERT_EQ leaves this helper, not the calling test. It keeps the loop from indexing past the
    // end of expected when the channel counts differ.
    static void expectHeard (const std::vector<float>& got, const std::vector<float>& expected, const char* what)
    {
        ASSERT_EQ (got.size(), expected.size()) << what;
        for (size_t k = 0; k < got.size(); ++k)
            EXPECT_NEAR (got[k], expected[k], 1.0e-4f) << what << ", output " << k + 1 << ": " << describe (got);
    }

    // Asked of the session each time, since tests that reopen a project replace the session and a
    // kept reference would dangle.
    SessionMonitorRouting& monitor() { return session->getMonitorRouting(); }

    juce::StringArray monitorNames()
    {
        juce::StringArray names;
        for (auto* t : monitor().getMonitorTracks())
            names.add (t->getName());
        return names;
    }

    // Gives the first aux send on the monitor bus, passing over sends on other buses, or null when
    // the master list has none.
    engine::AuxSendPlugin* masterSend()
    {
        for (auto* p : session->getEdit().getMasterPluginList())
            if (auto* s = dynamic_cast<engine::AuxSendPlugin*> (p); s != nullptr && s->getBusNumber() == SessionMonitorRouting::monitorBus)
                return s;
        return nullptr;
    }
};
} // namespace

TEST_F (MonitorTest, ASurroundMasterIsHeardFoldedDownOnAStereoDevice)
{
    start (2, 6, 6);
    monitor().setMonitorMode (0);
    EXPECT_TRUE (monitorNames().isEmpty());
    EXPECT_EQ (masterSend(), nullptr);

    const auto i = inputs;
    // Channel 4, the LFE, is in neither sum. Left is 0.05 + 0.7071 * 0.15 + 0.7071 * 0.25 =
    // 0.3328, and right is 0.10 + 0.7071 * 0.15 + 0.7071 * 0.30 = 0.4182.
    expectHeard (heard(), { i[0] + h * i[2] + h * i[4], i[1] + h * i[2] + h * i[5] }, "5.1 folded down");
}

TEST_F (MonitorTest, EachFurtherPairOfTheMasterIsHeardOnItsOwnPairOfTheDevice)
{
    start (8, 6, 6);
    ASSERT_EQ (session->getModel().monitorMode, 1) << "a master widened from stereo plays one output per channel";
    EXPECT_EQ (monitorNames(), (juce::StringArray { "Tolva monitor 3-4", "Tolva monitor 5-6" }));

    const auto names = monitor().getOutputDeviceNames();
    ASSERT_EQ (names.size(), 4) << "four pairs of eight outputs";
    // Further pairs count from 1, so 1 means channels 3-4, and names[0] is the main pair. The
    // indices 0 and 4 lie outside the three further pairs of a 7.1 master and give an empty name.
    EXPECT_EQ (monitor().getMonitorDevice (1), names[1]) << "the pairs after the main one, in order";
    EXPECT_EQ (monitor().getMonitorDevice (2), names[2]);
    EXPECT_EQ (monitor().getMonitorDevice (0), "");
    EXPECT_EQ (monitor().getMonitorDevice (4), "");

    auto& master = session->getEdit().getMasterPluginList();
    auto* send = masterSend();
    ASSERT_NE (send, nullptr);
    EXPECT_EQ (master.indexOf (send) + 1, master.indexOf (session->getMixer().getInsertStripPlugin (0))) << "just ahead of the strip";

    const auto i = inputs;
    expectHeard (heard(), { i[0], i[1], i[2], i[3], i[4], i[5], 0.0f, 0.0f }, "every channel once, on its own output");
}

TEST_F (MonitorTest, AChosenOutputMovesItsPairAndNoneSilencesIt)
{
    start (8, 6, 6);
    const auto names = monitor().getOutputDeviceNames();
    ASSERT_EQ (names.size(), 4);
    // Counted after start(), whose format changes may have made undo steps of their own.
    const auto steps = session->getUndo().getUndoEntries().size();

    monitor().setMonitorDevice (1, names[3]);
    monitor().setMonitorDevice (2, SessionMonitorRouting::noDevice);
    EXPECT_EQ (monitorNames().size(), 2) << "an output without a device keeps its track";
    EXPECT_TRUE (monitor().getMonitorTracks()[1]->getOutput().outputsToNone());
    EXPECT_EQ (session->getUndo().getUndoEntries().size(), steps) << "a device choice is no undo step";

    const auto i = inputs;
    expectHeard (heard(), { i[0], i[1], 0.0f, 0.0f, 0.0f, 0.0f, i[2], i[3] }, "3-4 on the fourth pair, 5-6 nowhere");

    // The id tells a kept track from one made again under the same name.
    const auto first = monitor().getMonitorTracks()[0]->itemID;
    monitor().setMonitorDevice (1, names[3]);
    EXPECT_EQ (monitor().getMonitorTracks()[0]->itemID, first) << "the same choice again remakes nothing";
    monitor().setMonitorDevice (4, names[1]);
    // One entry per further pair: the fourth device for 3-4, none for 5-6, and an empty one for
    // 7-8, which was not chosen. The call with 4 just above leaves no entry.
    EXPECT_EQ (session->getModel().monitorDevices, (juce::StringArray { names[3], SessionMonitorRouting::noDevice, "" }));
}

TEST_F (MonitorTest, A71MasterHasThreeMonitorsOnThePairsAfterTheMainOne)
{
    start (8, 8, 8);
    EXPECT_EQ (monitorNames(), (juce::StringArray { "Tolva monitor 3-4", "Tolva monitor 5-6", "Tolva monitor 7-8" }));
    const auto names = monitor().getOutputDeviceNames();
    const auto tracks = monitor().getMonitorTracks();
    ASSERT_EQ (tracks.size(), 3);
    ASSERT_EQ (names.size(), 4);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ (tracks[k]->getOutput().getOutputName(), names[k + 1]);

    expectHeard (heard(), inputs, "7.1 on four pairs");
}

TEST_F (MonitorTest, TheModeDecidesTheFoldDownAndTheMonitorTracks)
{
    start (8, 6, 2);
    auto* strip = session->getMixer().getInsertStripPlugin (0);
    ASSERT_NE (strip, nullptr);
    const auto steps = session->getUndo().getUndoEntries().size();

    struct Case { int mode; bool foldDown; int tracks; };
    // The master is in mode 1 after start(), so the order 0, 2, 1 makes each call a real change
    // and gives the three undo steps counted below. Modes 0 and 2 both go without monitor tracks
    // and differ in the strip's foldDown.
    for (const auto& c : { Case { 0, true, 0 }, Case { 2, false, 0 }, Case { 1, false, 2 } })
    {
        monitor().setMonitorMode (c.mode);
        EXPECT_EQ ((bool) strip->state.getProperty ("foldDown"), c.foldDown) << c.mode;
        EXPECT_EQ (monitorNames().size(), c.tracks) << c.mode;
        EXPECT_EQ (masterSend() != nullptr, c.tracks > 0) << c.mode;
    }
    EXPECT_EQ (session->getUndo().getUndoEntries().size(), steps + 3);
    monitor().setMonitorMode (1);
    EXPECT_EQ (session->getUndo().getUndoEntries().size(), steps + 3) << "the mode it has is no step";

    // The monitors hear the master after its fader (how loud they play is
    // measured in TheMonitorsPlayAtTheMastersLevelHoweverItMoves).
    session->getInserts().setMasterVolumeDb (-9.0f);
    for (auto* t : monitor().getMonitorTracks())
        EXPECT_FLOAT_EQ (t->getVolumePlugin()->getVolumeDb(), 0.0f) << "a monitor's own fader stays at 0 dB, not taking the master's level twice";

    session->getInserts().setInsertFormat (0, 2);
    EXPECT_TRUE (monitorNames().isEmpty()) << "a stereo master has no monitors";
    EXPECT_EQ (masterSend(), nullptr);

    ASSERT_TRUE (session->undo());
    EXPECT_EQ (monitorNames().size(), 2) << "undo brings them back";
}

TEST_F (MonitorTest, ATrackAUserNamesLikeAMonitorIsNeverTakenForOne)
{
    // The master starts in stereo, so the user's track has the name before any monitor needs it.
    // Widening to 5.1, leaving mode 1 and moving the master's fader are then three moments at
    // which a match by name would hit the wrong track.
    start (8, 2, 2);
    session->getInserts().setInsertName (2, "Tolva monitor 3-4");
    auto* userTrack = session->getMixer().getInsertTrack (2);
    ASSERT_EQ (userTrack->getName(), "Tolva monitor 3-4");

    session->getInserts().setInsertFormat (0, 6);
    monitor().setMonitorMode (0);
    session->getInserts().setMasterVolumeDb (-20.0f);

    EXPECT_TRUE (session->getEdit().getAudioTracks().contains (userTrack)) << "the insert's own track stays";
    EXPECT_EQ (session->getMixer().getInsertTrack (2), userTrack);
    EXPECT_FLOAT_EQ (userTrack->getVolumePlugin()->getVolumeDb(), 0.0f) << "and keeps its own fader";
}

TEST_F (MonitorTest, ARenderWritesTheMastersChannelsUnfoldedAndWithoutTheMonitors)
{
    start (8, 6, 6);
    const double rate = devices.getSampleRate();
    engine::Renderer::Parameters p (session->getEdit());
    p.channelLayout = juce::AudioChannelSet::create5point1();
    p.time = { 0.0, 0.5 };
    p.sampleRateForAudio = rate;
    p.numWorkerThreads = 0;

    // Both modes must give the same six values: neither the fold-down of mode 0 nor a second copy
    // through the monitors of mode 1 may enter the render.
    for (int mode : { 0, 1 })
    {
        monitor().setMonitorMode (mode);
        const auto out = engine::Renderer::renderToBuffer (p);
        ASSERT_EQ (out.getNumChannels(), 6);
        std::vector<float> got;
        for (int c = 0; c < 6; ++c)
            got.push_back (out.getSample (c, (int) (0.4 * rate)));
        const auto i = inputs;
        expectHeard (got, { i[0], i[1], i[2], i[3], i[4], i[5] }, mode == 0 ? "render, fold-down mode" : "render, speakers mode");
    }
}

TEST_F (MonitorTest, TheMonitorsPlayAtTheMastersLevelHoweverItMoves)
{
    start (8, 6, 6);
    ASSERT_EQ (monitorNames().size(), 2);
    // At -6 dB the gain is 0.5012, so output 3 should carry 0.15 * 0.5012 = 0.0752. A monitor
    // taking the level twice would give 0.0377, far outside the tolerance of 0.0001.
    auto at = [] (float dB)
    {
        const auto g = juce::Decibels::decibelsToGain (dB);
        const auto i = inputs;
        return std::vector<float> { i[0] * g, i[1] * g, i[2] * g, i[3] * g, i[4] * g, i[5] * g, 0.0f, 0.0f };
    };

    // A controller (or the remote) moves the master's parameter itself.
    session->getTargets().applyParameterAction ("mix:0:vol", SessionParameterTargets::set, -6.0);
    EXPECT_NEAR (session->getModel().masterVolumeDb, -6.0f, 1.0e-3f);
    expectHeard (heard(), at (-6.0f), "moved by a controller");

    // A drag on the master's fader, then its undo.
    session->flushParameterUndo();
    // The controller's move was flushed just above, so the drag is a step of its own. One undo
    // must take back both of its moves, -8 and -12 dB, and stop at -6 dB.
    auto& gestures = session->getFaderGestures();
    gestures.begin (FaderControl::insertLevel (0));
    for (float dB : { -8.0f, -12.0f })
        gestures.move (FaderControl::insertLevel (0), dB);
    gestures.end (FaderControl::insertLevel (0));
    expectHeard (heard(), at (-12.0f), "dragged");
    ASSERT_TRUE (session->undo());
    EXPECT_NEAR (session->getModel().masterVolumeDb, -6.0f, 1.0e-3f);
    expectHeard (heard(), at (-6.0f), "the drag undone");
    session->getEdit().getTransport().stop (false, true);

    // Saved and opened again.
    const auto file = scratch.getFile().getChildFile ("monitors.tlv");
    ASSERT_EQ (session->getDocument().saveToFile (file), "");
    // The old session is destroyed before the new one is built on the same engine and device.
    session.reset();
    session = std::make_unique<Session> (engine, file);
    ASSERT_EQ (session->getLoadError(), "");
    session->getEdit().getTransport().ensureContextAllocated();
    handlePendingMessages();
    ASSERT_EQ (monitorNames().size(), 2);
    expectHeard (heard(), at (-6.0f), "reopened");
}

// The monitor tracks are made again whenever the master's channels or their
// outputs change, and taken back by undo or a project read: each time, with
// the master's fader away from 0 dB, the monitors play at the master's level
// once (their own faders at 0 dB), never at its level twice.
TEST_F (MonitorTest, AfterEveryKindOfRebuildTheMonitorsPlayAtTheMastersLevelOnce)
{
    // A gain of 0.3548, so output 3 should carry 0.0532; with the level taken twice it would carry
    // 0.0189.
    constexpr float masterDb = -9.0f;
    const auto atMaster = []
    {
        const auto g = juce::Decibels::decibelsToGain (masterDb);
        const auto i = inputs;
        return std::vector<float> { i[0] * g, i[1] * g, i[2] * g, i[3] * g, i[4] * g, i[5] * g, 0.0f, 0.0f };
    }();

    // Each rebuild must end with a 5.1 master in mode 1 on the default outputs, because the same
    // names and levels are checked after all of them. The fixture is passed in, so the lambdas
    // need no capture.
    struct Case { const char* what; std::function<void (MonitorTest&)> rebuild; };
    const Case cases[] = {
        { "an insert added", [] (MonitorTest& t) { t.session->getInserts().addInsert(); } },
        { "an insert's format changed", [] (MonitorTest& t) { t.session->getInserts().setInsertFormat (2, 6); } },
        { "the master's format changed and back", [] (MonitorTest& t)
          {
              // Eight channels call for a third monitor, 7-8, which must be gone again at six.
              t.session->getInserts().setInsertFormat (0, 8);
              t.session->getInserts().setInsertFormat (0, 6);
          } },
        { "the master's format changed and the change undone", [] (MonitorTest& t)
          {
              t.session->getInserts().setInsertFormat (0, 2);
              ASSERT_TRUE (t.monitorNames().isEmpty());
              ASSERT_TRUE (t.session->undo());
          } },
        { "the mode switched to the fold-down and back", [] (MonitorTest& t)
          {
              t.monitor().setMonitorMode (0);
              t.monitor().setMonitorMode (1);
          } },
        { "an output moved to another pair and back", [] (MonitorTest& t)
          {
              const auto names = t.monitor().getOutputDeviceNames();
              t.monitor().setMonitorDevice (1, names[3]);
              // names[1] is the pair the first monitor had by default, so the expected outputs are
              // the same as before.
              t.monitor().setMonitorDevice (1, names[1]);
          } },
        { "the project reopened", [] (MonitorTest& t)
          {
              t.session->getEdit().getTransport().stop (false, true);
              const auto file = t.scratch.getFile().getChildFile ("rebuilt.tlv");
              ASSERT_EQ (t.session->getDocument().saveToFile (file), "");
              t.session.reset();
              t.session = std::make_unique<Session> (t.engine, file);
              ASSERT_EQ (t.session->getLoadError(), "");
              t.session->getEdit().getTransport().ensureContextAllocated();
              t.handlePendingMessages();
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        start (8, 6, 6);
        session->getInserts().setMasterVolumeDb (masterDb);
        // Closes the fader move as its own undo step, so that the case with an undo takes back the
        // format change and not the -9 dB.
        session->flushParameterUndo();
        // Measured before the rebuild too, so that a wrong level afterwards can be put down to the
        // rebuild.
        expectHeard (heard(), atMaster, "before");

        c.rebuild (*this);
        EXPECT_NEAR (session->getModel().masterVolumeDb, masterDb, 1.0e-3f);
        ASSERT_EQ (monitorNames(), (juce::StringArray { "Tolva monitor 3-4", "Tolva monitor 5-6" }));
        for (auto* t : monitor().getMonitorTracks())
            EXPECT_NEAR (t->getVolumePlugin()->getVolumeDb(), 0.0f, 1.0e-3f) << t->getName() << "'s own fader";
        expectHeard (heard(), atMaster, c.what);

        session->getEdit().getTransport().stop (false, true);
        session.reset();
    }
}
