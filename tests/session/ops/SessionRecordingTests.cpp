// Recording through the Session, on the stepped null device of the engine's
// device tests (its blocks run only when a test runs them): audio takes that
// the device's loop-back hears, loop passes, live MIDI notes, controller moves
// and the metronome heard on the device's outputs.

#include "tests/support/WavFiles.h"
#include "tests/engine/devices/DeviceTestSupport.h"

#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionMetronome.h"
#include "session/ops/SessionRecording.h"
#include "session/ops/SessionRecordingMidi.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "session/SessionWriteAccess.h"
#include "session/ops/SessionMidiControl.h"
#include "session/BuiltInPlugins.h"
#include "builtin/midi/control/TolvaMidiControlPlugin.h"
#include "engine/hosting/PluginManager.h"

#include <thread>

using namespace devicetest;

namespace
{
using wavfiles::openWav;
using wavfiles::readAll;

/** How far below the reference what is left of `recorded` lies once the
    reference, taken from `source` at `sourceStart`, is scaled to fit it best
    (the master's pan law is no part of what is tested). */
double nullAgainst (const juce::AudioBuffer<float>& recorded, int recordedStart, int channel,
                    const juce::AudioBuffer<float>& source, int sourceStart, int n)
{
    // The best fit is the least-squares gain rr / rh, where rr is the product of take and source
    // summed over the stretch and rh is the source's own energy. A take that is exactly 0.7 times
    // the source gives 0.7 and nulls completely. The stretch of source must not be silent, because
    // rh is the divisor.
    double rr = 0.0, rh = 0.0;
    for (int i = 0; i < n; ++i)
    {
        rr += recorded.getSample (channel, recordedStart + i) * source.getSample (channel, sourceStart + i);
        rh += source.getSample (channel, sourceStart + i) * source.getSample (channel, sourceStart + i);
    }
    juce::AudioBuffer<float> heard (1, n), part (1, n);
    heard.copyFrom (0, 0, source, channel, sourceStart, n);
    heard.applyGain ((float) (rr / rh));
    part.copyFrom (0, 0, recorded, channel, recordedStart, n);
    // A silent take would be fitted with a gain of 0, leaving two silent buffers to compare, so
    // the gain itself has to show that the source is there. A take with its polarity turned gives
    // a negative ratio and fails here too.
    EXPECT_GT (rr / rh, 0.5) << "the take holds the source";
    return measure::nullTestDb (part, heard);
}

// The order of calls matters: SetUp() fills the session environment, a test then calls start(),
// and the Session exists from there until TearDown(). Before start() the accessors further down
// have no Session to reach.
struct SessionRecordingTest : public DeviceFixture
{
    // Stands in for the stored preferences. The environment's handlers read and write this map
    // directly, so a test can set a key before the code under test asks for it, or look here for
    // what that code stored.
    std::map<juce::String, juce::var> settings { { "project.tempo", 120.0 }, { "project.timeSig", "4/4" } };
    // Used as the name of a folder, not of a file: SetUp() makes the directory and TearDown()
    // deletes it with what the test wrote into it.
    juce::TemporaryFile scratch;
    std::unique_ptr<Session> session;
    // Replaced in start() by the rate the device really runs at. Tests turn seconds into sample
    // positions with it, so it must be read after start().
    double rate = 44100.0;

    SessionRecordingTest()
    {
        behaviour->limits.maxNumMasterPlugins = 64;
        engine.getPluginManager().createBuiltInType<TolvaMidiControlPlugin>();
        // The MIDI control plug-in above is the real class because the controller test casts to it
        // and pushes messages into it. For these types it is enough that a plug-in of the right
        // type name exists and holds its properties, as the test that looks for "tolvaChannels" on
        // a record track needs.
        for (auto* type : { "tolvaArp", "tolvaSampler", "tolvaStrip", "tolvaLoudness", "tolvaChannels", "tolvaKeys", "tolvaOrchestra" })
            engine.getPluginManager().createBuiltInType (std::make_unique<StandIn::Type> (type));
    }

    /** Keeps the state of a built-in type the Session puts on tracks; plays nothing. */
    struct StandIn : public engine::Plugin
    {
        explicit StandIn (const engine::PluginCreationInfo& info) : engine::Plugin (info) {}
        // The type name comes from the plug-in's state, so one class can answer for seven types
        // and a search of a plug-in list by type finds the right one.
        juce::String getPluginType() override { return state.getProperty (engine::IDs::type).toString(); }
        struct Type : engine::PluginManager::BuiltInType
        {
            using BuiltInType::BuiltInType;
            engine::Plugin::Ptr create (const engine::PluginCreationInfo& info) override { return new StandIn (info); }
        };
    };

    void SetUp() override
    {
        scratch.getFile().createDirectory();
        auto& env = SessionEnvironment::current();
        // Starts from an empty environment so that nothing an earlier test put there stays in
        // force. The two handlers set below capture this fixture, which is why TearDown() empties
        // the environment again.
        env = {};
        env.setting = [this] (const juce::String& key, const juce::var& def)
        {
            // The map is searched at each call, so a value a test sets after start() counts for
            // whatever asks later. A key that is not in the map gives the caller's own default.
            auto found = settings.find (key);
            return found != settings.end() ? found->second : def;
        };
        env.storeSetting = [this] (const juce::String& key, const juce::var& value) { settings[key] = value; };
        env.demoSamplesFolder = scratch.getFile().getChildFile ("Samples");
        env.builtInTemplatesFolder = scratch.getFile().getChildFile ("Built-in templates");
        env.metronomeFolder = scratch.getFile().getChildFile ("Metronome");
        // The click samples live in the engine's property storage and not in `settings`, so they
        // are cleared separately.
        engine.getPropertyStorage().setProperty (engine::SettingIDs::clickTrackSampleBig, juce::String());
        engine.getPropertyStorage().setProperty (engine::SettingIDs::clickTrackSampleSmall, juce::String());
    }

    /** The loop-back hears the outputs the device's output and input latency later. */
    void start (double sampleRate = 0.0, int inputLatency = 300, int outputLatency = 400)
    {
        openNullDevice (inputLatency, outputLatency);
        // A rate of 0 keeps the one the device opened with. Asking for another sets the device up
        // again, so the device is looked up anew afterwards and must still be the stepped one, or
        // blocks would no longer wait for the test.
        if (sampleRate > 0.0)
        {
            auto setup = devices.deviceManager.getAudioDeviceSetup();
            setup.sampleRate = sampleRate;
            ASSERT_TRUE (devices.deviceManager.setAudioDeviceSetup (setup, true).isEmpty());
            ASSERT_NE (nullDevice(), nullptr);
            ASSERT_TRUE (nullDevice()->isStepped());
        }
        // Blocks at a sound card's pace, so that the file streams feeding the
        // playback have the time they would have: what is recorded is then what
        // the timeline holds, however busy the machine.
        rate = devices.getSampleRate();
        // The Session is made once the device has settled on its rate. The playback context is
        // then allocated, the messages this leaves are handled and two blocks are run, so a test
        // begins with playback already set up.
        session = std::make_unique<Session> (engine);
        session->getEdit().getTransport().ensureContextAllocated();
        handlePendingMessages();
        runBlocks (2);
    }

    void TearDown() override
    {
        // The Session is null here if a test never called start(), or if start() left early at one
        // of its assertions, which end that function alone and not the test.
        if (session != nullptr)
            session->getEdit().getTransport().stop (false, true);
        // The Session goes first, while the settings handlers and the scratch folder are still
        // there for anything it does on its way out. The environment is emptied next, and the
        // folder goes last.
        session.reset();
        SessionEnvironment::current() = {};
        scratch.getFile().deleteRecursively();
    }

    engine::TransportControl& transport()   { return session->getEdit().getTransport(); }
    SessionRecording& recording()           { return session->getRecording(); }
    SessionModel& model()                   { return session->editModel(); }

    /** Stops the recording as Stop does; the inputs let go before the last two blocks run. */
    void stopRecording()
    {
        // The stop runs on this thread while a second one watches the inputs. The stepped device
        // gets no blocks by itself, so somebody else has to allow them while the call below is
        // still under way.
        std::thread stepper ([this]
        {
            // True once no input of the edit is recording, which is also the case when there was
            // nothing to record.
            auto letGo = [this]
            {
                for (auto* i : session->getEdit().getEditInputDevices().getAllInputDevices())
                    if (i->isRecording())
                        return false;
                return true;
            };
            // Looks about once a millisecond, at most 60000 times, so the wait is bounded at
            // roughly a minute or somewhat more. After that the two blocks are allowed either way,
            // and the helper thread can end.
            for (int i = 0; i < 60000 && ! letGo(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            nullDevice()->allowBlocks (2);
        });
        recording().stopRecording();
        // The helper thread uses this fixture and the device, so it must have ended before the
        // test goes on.
        stepper.join();
        handlePendingMessages();
    }

    /** A lane playing noise from 0 s, and a lane armed on the loop-back input that hears the outputs. */
    juce::AudioBuffer<float> setUpSourceAndTakeLanes (int& takeLane)
    {
        // Twelve seconds outlast the timeline positions the recording tests reach, about 4.5 s at
        // the furthest, so there is always source to compare a take with.
        auto noise = testsignals::whiteNoise ((int) (rate * 12), 0.4f, 2, 23);
        auto file = writeWav ("noise", noise, rate);
        while (model().lanes.size() < 2)
            session->getLanes().addLane();
        // The item starts at 0 s with the file's own start, so sample i of the noise plays at i /
        // rate seconds. Tests rely on this when they use a timeline position as an index into the
        // returned buffer.
        EXPECT_GE (session->getItems().getAudio().addAudioItem (file, 0, 0.0), 0);

        takeLane = 1;
        session->getLanes().setLaneMonitor (takeLane, 0);       // no feedback through the take's own track
        // Channel 0 of an input stands for both sides of its pair, while 1 and 2 pick one side.
        // The take is therefore stereo.
        recording().setLaneInput (takeLane, 0, 0);
        nullDevice()->setTestInputFromOutput (true);
        return noise;
    }
};
} // namespace

//==============================================================================
TEST_F (SessionRecordingTest, ATakeThroughTheLoopBackLandsOnItsLaneAtThePunchInAndNullsAgainstWhatPlayed)
{
    start();
    settings["record.bitDepth"] = 32;
    int lane = 0;
    const auto noise = setUpSourceAndTakeLanes (lane);

    // Arming answers with the reason for a refusal, so an empty string means it was done. It also
    // creates the audio channel the take will belong to and keeps its index in the lane's
    // recordChannel.
    ASSERT_EQ (recording().setLaneArmed (lane, true), juce::String());
    const auto recordChannel = model().lanes[(size_t) lane].recordChannel;
    ASSERT_GE (recordChannel, 0);
    EXPECT_EQ (model().audioChannels[(size_t) recordChannel].name, "Rec " + model().lanes[(size_t) lane].name);
    ASSERT_EQ (recording().setLaneArmed (lane, true), juce::String());
    EXPECT_EQ (model().lanes[(size_t) lane].recordChannel, recordChannel) << "arming twice makes one record channel";
    // Counted after arming, so the record channel is already in it and a later rise could only
    // come from recording or adopting the take.
    const auto channelsBefore = model().audioChannels.size();

    const auto itemsBefore = model().audioItems.size();
    transport().setPosition (2.0);
    recording().record();
    ASSERT_TRUE (transport().isRecording());
    handlePendingMessages();
    // Recording from 2.0 s to 4.5 s gives about 2.5 s of take, which leaves a margin over the 2.0
    // s compared below.
    ASSERT_TRUE (runBlocksUntil ([&] { return transport().getPosition() >= 4.5; }));
    stopRecording();
    EXPECT_FALSE (transport().isRecording());
    EXPECT_DOUBLE_EQ (transport().getPosition(), 2.0) << "back where recording started";

    // The return value is the number of items made from finished recordings. The model holds one
    // item more only after this call.
    ASSERT_EQ (recording().adoptRecordedClips(), 1);
    ASSERT_EQ (model().audioItems.size(), itemsBefore + 1);
    EXPECT_EQ (model().audioChannels.size(), channelsBefore) << "a take of both channels stays on the record channel";
    const auto item = model().audioItems.back();
    EXPECT_EQ (item.lane, lane);
    EXPECT_EQ (item.channel, recordChannel);
    // The tolerance is half a sample, about 11 microseconds at 44.1 kHz. The loop-back hears the
    // outputs 300 + 400 = 700 samples late, nearly 16 ms, so a take placed without allowing for
    // the latency would miss by far.
    EXPECT_NEAR (item.start, 2.0, 0.5 / rate);
    EXPECT_EQ (item.offset, 0.0);
    EXPECT_GT (item.length, 2.0);
    EXPECT_EQ (item.recordedFrom, recording().describeInput (0, 0));
    EXPECT_FALSE (session->canUndo()) << "recording is no undo step";

    auto take = readAll (juce::File (item.file));
    ASSERT_EQ (take.getNumChannels(), 2);
    const int n = (int) (rate * 2.0);
    // At 44.1 kHz the punch-in is sample 88200 of the noise. Sample 0 of the take has to match it,
    // since the item's offset into its file is 0.
    const int punchIn = (int) std::llround (2.0 * rate);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LT (nullAgainst (take, 0, ch, noise, punchIn, n), -60.0) << "channel " << ch;

    // The file says where it belongs.
    auto reader = openWav (juce::File (item.file));
    ASSERT_NE (reader, nullptr);
    // The Broadcast Wave time reference counts samples from the start of the timeline, so for 2 s
    // at 44.1 kHz it must read 88200.
    EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::bwavTimeReference].getLargeIntValue(), (juce::int64) punchIn);

    EXPECT_EQ (recording().adoptRecordedClips(), 0) << "a second adoption adds nothing";
    EXPECT_EQ (model().audioItems.size(), itemsBefore + 1);
}

TEST_F (SessionRecordingTest, RecordingAcrossTheLoopGivesOneTakePerPassEachHoldingItsPass)
{
    start();
    settings["record.bitDepth"] = 32;
    int lane = 0;
    const auto noise = setUpSourceAndTakeLanes (lane);
    ASSERT_EQ (recording().setLaneArmed (lane, true), juce::String());

    // A loop from 1 s to 3 s, recorded from 2 s: half a pass, then whole ones.
    session->getTransport().setLoopRange (2.0, 6.0);
    ASSERT_TRUE (transport().looping);
    // The loop range was given in beats. At 120 bpm a beat lasts 0.5 s, so beats 2 to 6 are
    // seconds 1 to 3.
    ASSERT_NEAR (transport().getLoopRange().getStart(), 1.0, 1.0e-9);
    ASSERT_NEAR (transport().getLoopRange().getEnd(), 3.0, 1.0e-9);

    const auto itemsBefore = model().audioItems.size();
    transport().setPosition (2.0);
    recording().record();
    handlePendingMessages();
    runBlocks (blocksFor (5.5));        // 1 s to the loop's end, two whole passes, half of a fourth
    stopRecording();

    ASSERT_EQ (recording().adoptRecordedClips(), 4);
    ASSERT_EQ (model().audioItems.size(), itemsBefore + 4);

    const auto file = model().audioItems.back().file;
    auto take = readAll (juce::File (file));
    // Where the next pass should begin in the shared file: the sum of the lengths before it, which
    // makes 0, 1, 3 and 5 s for the four passes.
    double fileOffset = 0.0;

    for (size_t k = 0; k < 4; ++k)
    {
        const auto& item = model().audioItems[itemsBefore + k];
        EXPECT_EQ (item.file, file) << "the passes are places in one take file";
        EXPECT_EQ (item.lane, lane);
        EXPECT_NEAR (item.start, k == 0 ? 2.0 : 1.0, 0.5 / rate) << "pass " << k;
        EXPECT_NEAR (item.offset, fileOffset, 0.5 / rate) << "pass " << k;
        // The last pass ends wherever the recording was stopped, so its length is not fixed in
        // advance and is left out.
        if (k < 3)
        {
            EXPECT_NEAR (item.length, k == 0 ? 1.0 : 2.0, 0.5 / rate) << "pass " << k;
        }
        fileOffset += item.length;

        // Each pass holds what the timeline played under it.
        const int n = (int) (rate * std::min (item.length, 0.5));
        // The offset places the pass in the file and the start places it on the timeline. The
        // third pass, for instance, reads the take from 3 s but the noise from 1 s.
        EXPECT_LT (nullAgainst (take, (int) std::llround (item.offset * rate), 0, noise,
                                (int) std::llround (item.start * rate), n), -60.0) << "pass " << k;
    }
}

TEST_F (SessionRecordingTest, ArmingThatCannotBeDoneSaysWhyAndChangesNothing)
{
    start();
    while (model().lanes.size() < 2)
        session->getLanes().addLane();

    struct Listener : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } listener;
    recording().setLaneInput (1, 0, 0);
    session->addChangeListener (&listener);
    // Change messages are delivered later, through the message queue. Those still waiting from the
    // setup are handled first and the count is then set to 0, so that it covers the refusals
    // alone.
    handlePendingMessages();
    listener.count = 0;

    // An input that is not there.
    model().lanes[1].input = 99;
    EXPECT_TRUE (recording().setLaneArmed (1, true).contains ("input"));
    // A lane index past the end is refused with a reason as well.
    EXPECT_TRUE (recording().setLaneArmed (99, true).isNotEmpty());

    // No room for the record channel's track.
    model().lanes[1].input = 0;
    auto& edit = session->getEdit();
    // Adds tracks until the engine refuses one, which is the state in which a record channel
    // cannot get its track. The limit of 1000 keeps the loop finite.
    for (int i = 0; i < 1000 && edit.insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (edit), nullptr, false) != nullptr; ++i) {}
    const auto channels = model().audioChannels.size();
    const auto reason = recording().setLaneArmed (1, true);
    EXPECT_TRUE (reason.contains ("record channel")) << reason;
    EXPECT_FALSE (model().lanes[1].armed);
    // A recordChannel of -1 means the lane has none. Together with the unchanged channel count it
    // shows that the failed attempt left nothing half made.
    EXPECT_EQ (model().lanes[1].recordChannel, -1);
    EXPECT_EQ (model().audioChannels.size(), channels);
    // A message sent by mistake would still be waiting in the queue, so the queue has to be
    // emptied before the count says anything.
    handlePendingMessages();
    EXPECT_EQ (listener.count, 0) << "a refusal sends no change message";
    // The listener is a local object and the Session lives on until TearDown(), so it has to be
    // taken off before this scope ends.
    session->removeChangeListener (&listener);
}

TEST_F (SessionRecordingTest, InputsAreKeptInTheProjectAndArmAgainAfterOpening)
{
    start();
    while (model().lanes.size() < 2)
        session->getLanes().addLane();
    recording().setLaneInput (1, 1, 2);
    ASSERT_TRUE (recording().isStereoInput (1));
    EXPECT_EQ (model().lanes[1].inputChannel, 2);
    session->getLanes().setLaneMonitor (1, 1);

    auto file = scratch.getFile().getChildFile ("inputs.tlv");
    ASSERT_EQ (session->getDocument().saveToFile (file), juce::String());
    // The new Session is built before the assignment destroys the old one, so both exist for a
    // moment. The old transport is stopped first.
    session->getEdit().getTransport().stop (false, true);
    session = std::make_unique<Session> (engine, file);
    ASSERT_TRUE (session->getLoadError().isEmpty()) << session->getLoadError();

    const auto& lane = model().lanes[1];
    EXPECT_EQ (lane.input, 1);
    EXPECT_EQ (lane.inputChannel, 2);
    EXPECT_EQ (lane.monitor, 1);
    // The chosen input and the monitor setting come back from the file, but a lane is never opened
    // armed, and its record channel has to be made anew.
    EXPECT_FALSE (lane.armed);
    EXPECT_EQ (lane.recordChannel, -1);

    ASSERT_EQ (recording().setLaneArmed (1, true), juce::String());
    auto* track = model().audioChannels[(size_t) model().lanes[1].recordChannel].track;
    ASSERT_NE (track, nullptr);
    auto* device = devices.getWaveInputDevice (1);
    // The lane's monitor value of 1 shows up on the device as automatic monitoring once the lane
    // is armed.
    EXPECT_EQ (device->getMonitorMode(), engine::MonitorMode::automatic);
    auto* instance = session->getEdit().getEditInputDevices().getInstanceFor (*device);
    ASSERT_NE (instance, nullptr);
    EXPECT_TRUE (instance->isTarget (track->itemID));
    EXPECT_TRUE (instance->isRecordingEnabled (track->itemID));
    auto picker = BuiltInPlugins::findState (track->pluginList, "tolvaChannels");
    ASSERT_TRUE (picker.isValid()) << "one side of the pair is picked on the record track";
    // The device delivers the pair, so the single side is picked by a plug-in on the record track.
    // The lane's inputChannel 2, the second side, is kept there as chSource 1.
    EXPECT_EQ ((int) picker.getProperty ("chMode"), 2);
    EXPECT_EQ ((int) picker.getProperty ("chSource"), 1);
    EXPECT_EQ (recording().getLaneInputName (1), "Input 4 (mono)");

    // A pair named after its two channels gives each side its own name.
    struct Case { int device, channel; const char* text; };
    for (auto c : { Case { 1, 0, "Input 3 + 4" }, Case { 1, 1, "Input 3" }, Case { 1, 2, "Input 4" }, Case { 99, 0, "No input" } })
        EXPECT_EQ (recording().describeInput (c.device, c.channel), c.text) << c.device << " " << c.channel;
}

//==============================================================================
TEST_F (SessionRecordingTest, NotesPlayedWhileRecordingLandInTheCurrentSequenceOnTheirSteps)
{
    start();
    // A clock moved by hand. It stands still unless the test advances it, so the distance between
    // a key's arrival and the poll that takes it is known exactly.
    double clockMs = 1000.0;
    auto& midi = session->getMidiRecording();
    midi.clock = [&clockMs] { return clockMs; };
    ASSERT_EQ (session->getChannels().addSampleChannel ({}, "Keys"), juce::String());
    ASSERT_FALSE (model().channels.empty());
    const int channel = (int) model().channels.size() - 1;
    session->getChannels().selectChannel (channel);
    midi.rebuildLiveMidiInputs();
    ASSERT_NE (midi.getCapture(), nullptr);
    session->getTransport().setPlayMode (PlayMode::pattern);        // the pattern loops
    const auto sequence = model().currentSequence;
    // Doubles as an index: the notes recorded here are expected behind the ones already in the
    // sequence, at `before` and `before + 1`.
    const auto before = session->getChannels().getClips().getSequenceNotes (sequence, channel)->size();
    const auto undoBefore = session->getUndo().getUndoEntries().size();

    // Runs blocks until the playhead has reached the beat. It stops at the end of a block, usually
    // a little past it, so the expected values are read with beatNow() and not taken as round
    // numbers.
    auto at = [&] (double beat) { return runBlocksUntil ([&] { return session->getTempo().timeToBeats (transport().getPosition()) >= beat; }); };
    auto beatNow = [&] { return session->getTempo().timeToBeats (transport().getPosition()); };

    transport().setPosition (0.0);
    recording().record();
    handlePendingMessages();

    // Beat 1.0: a key goes down, stamped 10 ms before the tick that takes it.
    ASSERT_TRUE (at (1.0));
    // No block runs between the key and the poll, so the playhead stays put while the clock moves
    // on 10 ms. At 2 beats a second that puts the note 0.02 beats before the playhead.
    const auto onBeat = beatNow() - 0.010 * 2.0;        // 120 bpm: 2 beats a second
    midi.getCapture()->handleNoteOn (nullptr, 1, 64, 100.0f / 127.0f);
    clockMs += 10.0;
    midi.pollMidiCapture();

    ASSERT_TRUE (at (2.5));
    const auto offBeat = beatNow();
    midi.getCapture()->handleNoteOff (nullptr, 1, 64, 0.0f);
    midi.pollMidiCapture();

    // A key held over the pattern's end wraps.
    ASSERT_TRUE (at (3.5));
    const auto wrapOn = beatNow();
    midi.getCapture()->handleNoteOn (nullptr, 1, 67, 1.0f);
    midi.pollMidiCapture();
    // The search starts past beat 3.5, so asking for less than 3.0 rules out the rest of the first
    // pass and is met only after the jump back to the start.
    ASSERT_TRUE (runBlocksUntil ([&] { return beatNow() >= 0.5 && beatNow() < 3.0; })) << "the pattern loops";
    const auto wrapOff = beatNow();
    midi.getCapture()->handleNoteOff (nullptr, 1, 67, 0.0f);
    midi.pollMidiCapture();

    stopRecording();
    // One more poll after the stop lets the capture finish its recording before the notes and undo
    // steps are counted.
    midi.pollMidiCapture();

    const auto& notes = *session->getChannels().getClips().getSequenceNotes (sequence, channel);
    ASSERT_EQ (notes.size(), before + 2);
    const auto& first = notes[before];
    EXPECT_EQ (first.note, 64);
    EXPECT_EQ (first.velocity, 100);
    EXPECT_NEAR (first.start, onBeat, 1.0e-6) << "the arrival time places the note, not the tick";
    EXPECT_NEAR (first.length, offBeat - onBeat, 1.0e-6);
    const auto& wrapped = notes[before + 1];
    EXPECT_EQ (wrapped.note, 67);
    EXPECT_EQ (wrapped.velocity, 127);
    EXPECT_NEAR (wrapped.start, wrapOn, 1.0e-6);
    // The pattern is 4 beats long. A key pressed at about 3.5 and let go at about 0.5 of the next
    // pass lasts 0.5 + 4.0 - 3.5 = 1.0 beat, where the plain difference would be negative.
    EXPECT_NEAR (wrapped.length, wrapOff + 4.0 - wrapOn, 1.0e-6);
    EXPECT_EQ (session->getUndo().getUndoEntries().size(), undoBefore + 1) << "one recording of notes is one undo step";
}

//==============================================================================
TEST_F (SessionRecordingTest, ControllerMovesRecordedOverManyTicksAreOneUndoStepAndThinToTheGrid)
{
    start();
    auto& midi = session->getMidiRecording();
    midi.clock = [] { return 0.0; };
    recording().recordMidi = false;                 // automation alone
    recording().recordAutomation = true;
    ASSERT_EQ (session->getMidiControl().addMidiControlChannel (1, 1), juce::String());
    const int channel = (int) model().channels.size() - 1;
    auto* plugin = dynamic_cast<TolvaMidiControlPlugin*> (session->findMidiControlPlugin (channel));
    ASSERT_NE (plugin, nullptr);
    // The first control sends controller 11, which is why the recorded lane is found under key 11
    // below.
    plugin->setControlCc (0, 11);
    session->getTransport().setPlayMode (PlayMode::pattern);
    midi.rebuildLiveMidiInputs();
    const auto undoBefore = session->getUndo().getUndoEntries().size();

    transport().setPosition (0.0);
    recording().record();
    handlePendingMessages();
    ASSERT_TRUE (transport().isRecording());

    // Four ticks, each with moves: a sweep from 0 to 127 over a quarter beat, then a jump.
    const double beat = 0.5;        // seconds at 120 bpm
    // Each message holds a time in seconds, the control's index and the value. The times come with
    // the messages, so the ticks can be played through without running any blocks.
    plugin->pushSentMessage ({ 1.0 * beat, 0, 0 });
    midi.pollMidiCapture();
    plugin->pushSentMessage ({ 1.25 * beat, 0, 127 });
    midi.pollMidiCapture();
    plugin->pushSentMessage ({ 2.0 * beat, 0, 10 });
    midi.pollMidiCapture();
    plugin->pushSentMessage ({ 2.75 * beat, 0, 90 });
    midi.pollMidiCapture();
    EXPECT_TRUE (plugin->recording.load());

    const auto& lanes = model().sequences[(size_t) model().currentSequence].controllerLanes;
    ASSERT_EQ (lanes.count (channel), 1u);
    const auto& live = lanes.at (channel).at (11);
    // 0, the 126 filled steps, 127, then 10 and 90 (the jump came over half a beat later).
    ASSERT_EQ (live.size(), 130u);
    // One point for each value from 0 to 127 means the sweep was filled in across two ticks,
    // without a gap or a double at the seam.
    for (size_t j = 0; j <= 127; ++j)
        EXPECT_EQ (live[j].value, (int) j);
    EXPECT_EQ (live[128].value, 10);
    EXPECT_EQ (live[129].value, 90);

    stopRecording();
    midi.pollMidiCapture();
    EXPECT_FALSE (plugin->recording.load());
    EXPECT_EQ (session->getUndo().getUndoEntries().size(), undoBefore + 1)
        << "one recording pass is one undo step, not one a tick";

    // After recording the pass lies on a 1/96-beat grid with repeats dropped.
    const auto& thinned = model().sequences[(size_t) model().currentSequence].controllerLanes.at (channel).at (11);
    // The quarter beat of the sweep covers 24 grid steps, far fewer than its 128 points. The lane
    // is looked up again because thinning has changed it since `live` was taken.
    ASSERT_GE (thinned.size(), 3u);
    for (const auto& p : thinned)
        EXPECT_NEAR (std::fmod (p.beat * 96.0 + 1.0e-6, 1.0), 0.0, 1.0e-5) << p.beat;
    for (size_t j = 1; j < thinned.size(); ++j)
        EXPECT_NE (thinned[j].value, thinned[j - 1].value);
    EXPECT_EQ (thinned.back().value, 90);
    EXPECT_NEAR (thinned.back().beat, 2.75, 1.0e-9);

    ASSERT_TRUE (session->undo());
    // The index operators make an empty lane if there is none, so this holds whether undo removes
    // the lane or empties it.
    EXPECT_TRUE (model().sequences[(size_t) model().currentSequence].controllerLanes[channel][11].empty());
}

//==============================================================================
TEST_F (SessionRecordingTest, TheMetronomePlaysItsRenderedSoundOnEveryBeatWithTheAccentOnBarStarts)
{
    start (48000.0);
    ASSERT_EQ (rate, 48000.0);
    auto& metronome = session->getMetronome();
    metronome.setMetronomeSound (2, {});            // Beep
    metronome.setMetronomeAccent (true);
    metronome.setMetronomeGainDb (-6.0f);
    EXPECT_EQ (settings["metronome.sound"], juce::var (2));
    session->getEdit().clickTrackEnabled = true;
    // Playback is rebuilt after the sound, accent and gain are chosen and the click is switched
    // on, so that the run below starts with them.
    session->getEdit().restartPlayback();
    handlePendingMessages();

    const auto [accentFile, normalFile] = SessionMetronome::getMetronomeSoundFiles (2);
    const auto accent = readAll (accentFile), normal = readAll (normalFile);
    ASSERT_EQ (accent.getNumSamples(), 4320);
    ASSERT_EQ (normal.getNumSamples(), 4320);
    // -6 dB is a factor of about 0.501, by which the samples of the sound files are scaled before
    // they are compared with the output.
    const auto gain = std::pow (10.0, -6.0 / 20.0);

    transport().setPosition (0.0);
    transport().play (false);
    handlePendingMessages();
    // The eighth click starts at 3.5 s and lasts 4320 samples, or 90 ms, so 4.2 s holds it whole.
    const auto out = captureOutput ((int) (rate * 4.2));
    transport().stop (false, false);

    for (int beat = 0; beat < 8; ++beat)
    {
        const int at = beat * 24000;        // 0.5 s a beat at 48 kHz
        const auto& click = beat % 4 == 0 ? accent : normal;
        // Looks at the sample just before the click, 23999 for the second beat. The first beat has
        // none before it, so its value is multiplied by 0 and passes.
        EXPECT_EQ (out.getSample (0, at - 1 < 0 ? 0 : at - 1) * (at > 0 ? 1.0f : 0.0f), 0.0f) << "silence before beat " << beat;

        double worst = 0.0;
        for (int j = 0; j < click.getNumSamples(); ++j)
            worst = std::max (worst, std::abs (out.getSample (0, at + j) - gain * click.getSample (0, j)));
        EXPECT_LT (worst, 1.0e-5) << "beat " << beat << (beat % 4 == 0 ? " (accented)" : "");
    }
}


TEST_F (SessionRecordingTest, EveryMidiInputPlaysTheSelectedChannelAndItsKeysReachTheCapture)
{
    start();
    ASSERT_TRUE (devices.createVirtualMidiDevice ("Test keys").isEmpty());
    handlePendingMessages();
    auto device = devices.findMidiInDevice ("Test keys");
    ASSERT_NE (device, nullptr);

    ASSERT_EQ (session->getChannels().addSampleChannel ({}, "A"), juce::String());
    ASSERT_EQ (session->getChannels().addSampleChannel ({}, "B"), juce::String());
    const int a = (int) model().channels.size() - 2, b = a + 1;
    auto& edit = session->getEdit();
    auto* other = edit.insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (edit), nullptr, false).get();
    ASSERT_NE (other, nullptr);
    // Brings the edit's list of input instances up to date with the device created above, so that
    // one can be found for it.
    edit.getEditInputDevices().update();
    auto* instance = edit.getEditInputDevices().getInstanceFor (*device);
    ASSERT_NE (instance, nullptr);
    // The input is sent to a track outside the channels before any channel is selected, to see
    // that selecting moves the input between channel tracks and leaves this target alone.
    ASSERT_TRUE (instance->setTarget (other->itemID, false).wasOk());

    session->getChannels().selectChannel (a);
    EXPECT_TRUE (instance->isTarget (model().channels[(size_t) a].track->itemID));
    EXPECT_FALSE (instance->isRecordingEnabled (model().channels[(size_t) a].track->itemID)) << "played, not recorded by the engine";
    session->getChannels().selectChannel (b);
    EXPECT_FALSE (instance->isTarget (model().channels[(size_t) a].track->itemID));
    EXPECT_TRUE (instance->isTarget (model().channels[(size_t) b].track->itemID));
    EXPECT_TRUE (instance->isTarget (other->itemID)) << "a track that is no channel's keeps its input";
    EXPECT_EQ (device->getMonitorMode(), engine::MonitorMode::on);

    // A key played on the input reaches the capture through the input's keyboard state.
    auto* capture = session->getMidiRecording().getCapture();
    ASSERT_NE (capture, nullptr);
    // Taking the events also empties the capture, so the count below covers just the two messages
    // that follow.
    capture->take();
    device->handleIncomingMidiMessage (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90));
    device->handleIncomingMidiMessage (juce::MidiMessage::noteOff (1, 62));
    const auto events = capture->take();
    ASSERT_EQ (events.size(), 2u) << "once each, not again through the input that merges them all";
    EXPECT_TRUE (events[0].isNoteOn);
    EXPECT_EQ (events[0].note, 62);
    // True for velocities from 1 to 127. A velocity of 0 would give -1 here and fail.
    EXPECT_TRUE (juce::isPositiveAndBelow (events[0].velocity - 1, 127));
    EXPECT_FALSE (events[1].isNoteOn);
}
