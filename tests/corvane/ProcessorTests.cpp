// The processor measured in process: capture against a host play head, the
// room job against the mock engine, the impulse rebuild's quiet time, and the
// convolution nulled against a direct one.

#include "CorvaneTesting.h"

#include "plugins/engineclient/EngineProtocol.h"
#include "tests/support/AudioThreadGuard.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

using namespace corvanetest;
using mockengine::JobPlan;
using mockengine::MockEngine;

namespace
{
// The processor is declared last and so destroyed first, while the play head it points to, the
// mock engine and the folders still exist. No worker thread is started here: a test moves the
// worker on by calling pass(), which keeps the order of events fixed.
struct Rig
{
    Folders folders;
    MockEngine mock;
    HostPlayHead head;
    std::unique_ptr<CorvaneProcessor> p;

    // The default `wait` returns at once, so polling and quiet times cost no real time. A test
    // that needs something to happen during a wait passes its own function, which is handed the
    // milliseconds asked for.
    explicit Rig (double rate = 48000.0, std::function<void (int)> wait = [] (int) {})
    {
        p = std::make_unique<CorvaneProcessor> (optionsFor (folders, mock.port(), std::move (wait)));
        p->setPlayHead (&head);
        p->prepareToPlay (rate, 512);
        p->setActive();
    }

    /** Arms, plays `frames` of a staircase, stops: the take as captured. */
    juce::AudioBuffer<float> capture (int frames, bool production = true, int channels = 2)
    {
        p->captureButtonClicked (production);
        auto take = staircase (frames, channels);
        play (*p, head, take, 512);
        // The block with the play head stopped is what ends the take. It adds no samples of its
        // own: 60000 frames played are 60000 frames captured, although the last playing block
        // holds only 96.
        play (*p, head, juce::AudioBuffer<float> (channels, 512), 512, false);
        return take;
    }

    // Runs one round of the worker on the calling thread. The first round finds the engine; a take
    // in the Measuring state is sent, polled and finished within a single later round.
    void pass() { p->runWorkerPass(); }
};
} // namespace

TEST (CorvaneCapture, ShortTakesReArmAndLongerOnesGoToTheEngine)
{
    const double rate = 48000.0;
    // The shortest take worth measuring lies between the two cases. No pass is run, so the longer
    // take stays in Measuring, where the worker would pick it up.
    struct Case { double seconds; int expectedState; };
    for (const auto& c : { Case { 0.8, CorvaneProcessor::ArmedRoom }, Case { 1.2, CorvaneProcessor::Measuring } })
    {
        Rig rig (rate);
        rig.capture ((int) (c.seconds * rate));
        EXPECT_EQ (rig.p->getCaptureState(), c.expectedState) << c.seconds;
    }
}

TEST (CorvaneCapture, ATakeEndsItselfAtSixtySeconds)
{
    // The low rate keeps the minute of audio small: 61 s are 488000 samples a channel. The take
    // must close at 480000 while the host is still playing, without a stop or a click.
    const double rate = 8000.0;
    Rig rig (rate);
    rig.p->captureButtonClicked (true);
    play (*rig.p, rig.head, juce::AudioBuffer<float> (2, (int) (61 * rate)), 500);
    EXPECT_EQ (rig.p->getCaptureState(), CorvaneProcessor::Measuring);
    EXPECT_EQ (rig.p->getCapturedSamples(), (int) (60 * rate));
}

TEST (CorvaneCapture, AJumpInPlaybackEndsOrReArmsTheTake)
{
    const double rate = 48000.0;
    for (const double seconds : { 0.5, 1.5 })
    {
        Rig rig (rate);
        rig.p->captureButtonClicked (false);
        play (*rig.p, rig.head, staircase ((int) (seconds * rate)), 512);
        // Playback goes on, but the position no longer follows from the last block. The block that
        // brings the jump belongs to neither take, which is why a re-armed capture counts just 512
        // samples after the block that follows it.
        rig.head.position = 0; // the host loops back
        play (*rig.p, rig.head, staircase (512), 512);
        if (seconds < 1.0)
        {
            // Re-armed; the next block starts a new take.
            EXPECT_EQ (rig.p->getCaptureState(), CorvaneProcessor::ArmedAdr);
            play (*rig.p, rig.head, staircase (512), 512);
            EXPECT_EQ (rig.p->getCaptureState(), CorvaneProcessor::CapturingAdr);
            EXPECT_EQ (rig.p->getCapturedSamples(), 512);
        }
        else
        {
            EXPECT_EQ (rig.p->getCaptureState(), CorvaneProcessor::Measuring);
        }
    }
}

TEST (CorvaneCapture, TheButtonsArmStopAndCancel)
{
    Rig rig;
    rig.p->captureButtonClicked (true);
    EXPECT_EQ (rig.p->getCaptureState(), CorvaneProcessor::ArmedRoom);
    rig.p->captureButtonClicked (true);
    EXPECT_EQ (rig.p->getCaptureState(), CorvaneProcessor::Idle);

    rig.p->captureButtonClicked (true);
    play (*rig.p, rig.head, staircase (24000), 512);
    // A click on a take that is too short gives up and goes to Idle, unlike a host stop, which
    // arms again. The 72000 samples below are 1.5 s, so there the same click sends the take on.
    rig.p->captureButtonClicked (true); // half a second: dropped
    EXPECT_EQ (rig.p->getCaptureState(), CorvaneProcessor::Idle);

    rig.p->captureButtonClicked (true);
    play (*rig.p, rig.head, staircase (72000), 512);
    rig.p->captureButtonClicked (true);
    EXPECT_EQ (rig.p->getCaptureState(), CorvaneProcessor::Measuring);
    // While a take is being measured the button does nothing: it neither cancels the job nor arms
    // a new capture.
    rig.p->captureButtonClicked (true);
    EXPECT_EQ (rig.p->getCaptureState(), CorvaneProcessor::Measuring);
}

TEST (CorvaneRoomJob, AMeasuredProductionLineBecomesTheRoomAndItsFile)
{
    Rig rig;
    JobPlan plan;
    // Three unfinished answers and then the final one, so the job below is asked for four times in
    // all.
    plan.pollsBeforeFinal = 3;
    plan.dataJson = roomData();
    rig.mock.setJobPlan (plan);
    rig.pass(); // the first status poll: online
    ASSERT_TRUE (rig.p->isEngineOnline());
    EXPECT_EQ (rig.p->getEngineDevice(), "mock cpu");
    rig.folders.rooms.createDirectory();
    // A file by the first free name is put in the way, so the new room must count on to "Room 2"
    // instead of writing over it.
    rig.folders.rooms.getChildFile ("Room 1.json").replaceWithText ("{}");

    const auto take = rig.capture (60000);
    rig.pass();

    const auto profile = rig.p->getProfile();
    ASSERT_TRUE (profile.hasRoom);
    EXPECT_EQ (profile.name, "Room 2");
    const float expectedRt[] = { 0.41f, 0.52f, 0.5f, 0.6f, 0.55f, 0.5f, 0.33f };
    for (int b = 0; b < 7; ++b)
        EXPECT_FLOAT_EQ (profile.rt60[(std::size_t) b], expectedRt[b]) << b;
    EXPECT_FLOAT_EQ (profile.drr_db, 4.5f);
    EXPECT_FLOAT_EQ (profile.noise_db, -62.0f);
    EXPECT_FLOAT_EQ (profile.ltas_db[2], 3.0f);
    // A band without a measurement is kept as not-a-number, not as 0 dB, so the tone match can
    // tell "no data" from "no difference".
    EXPECT_TRUE (std::isnan (profile.ltas_db[3]));
    EXPECT_EQ (profile.decays, 12);
    EXPECT_EQ (rig.p->getStatusText(), juce::String());
    EXPECT_TRUE (rig.folders.rooms.getChildFile ("Room 2.json").existsAsFile());
    // Measuring a room leaves the apply switch off, so a finished job does not by itself put the
    // room on the track.
    EXPECT_LT (rig.p->getTree().getRawParameterValue (corvane::ids::apply)->load(), 0.5f);
    EXPECT_EQ (rig.p->getCaptureState(), CorvaneProcessor::Idle);

    // What the engine got: the take, interleaved, at the rate it was captured at.
    const auto posts = rig.mock.requests();
    const auto submit = std::find_if (posts.begin(), posts.end(), [] (auto& r) { return r.method == "POST"; });
    ASSERT_NE (submit, posts.end());
    EXPECT_EQ (submit->query, "task=room&sr=48000&ch=2&frames=60000");
    // Comparing the hash of the body with that of the staircase, interleaved here, catches a lost,
    // repeated or swapped sample that the frame count alone would not show.
    EXPECT_EQ (submit->bodyHash, mockengine::hashOf (tolva::engineclient::interleave (take, 2, 60000)));
    EXPECT_EQ (rig.mock.countOf ("GET", "/jobs/"), 4);
    // A finished job is deleted once, after its result has been read, so nothing is left alive in
    // the engine.
    EXPECT_EQ (rig.mock.countOf ("DELETE", "/jobs/"), 1);
    EXPECT_EQ (rig.mock.liveJobs(), 0);
}

TEST (CorvaneRoomJob, AnAdrLineOnlyAddsItsSpectrumAndALowConfidenceRoomSaysSo)
{
    Rig rig;
    JobPlan plan;
    plan.dataJson = juce::String (roomData()).replace ("\"high\"", "\"low\"");
    rig.mock.setJobPlan (plan);
    rig.pass();
    rig.capture (60000);
    rig.pass();
    EXPECT_EQ (rig.p->getStatusText(), "Only a few word endings to measure - a longer or more reverberant line gives a surer result.");
    const auto room = rig.p->getProfile();

    // The reverberation times of 3 s are there to be ignored: from a line captured as ADR only the
    // spectrum may be taken. The room's own times and name are compared with the profile saved
    // before.
    plan.dataJson = R"({"ltas_db":[9,8,null],"rt60":[3,3,3,3,3,3,3]})";
    rig.mock.setJobPlan (plan);
    rig.capture (60000, false);
    rig.pass();
    const auto withAdr = rig.p->getProfile();
    EXPECT_TRUE (withAdr.hasAdr);
    EXPECT_FLOAT_EQ (withAdr.adr_ltas_db[0], 9.0f);
    EXPECT_TRUE (std::isnan (withAdr.adr_ltas_db[2]));
    EXPECT_EQ (withAdr.rt60, room.rt60);
    EXPECT_EQ (withAdr.name, room.name);
    // The low-confidence note belonged to the room's job; the next job that succeeds clears it.
    EXPECT_EQ (rig.p->getStatusText(), juce::String());
}

TEST (CorvaneRoomJob, BandsTheEngineLeftOutEntirelyGetTheDefaultTime)
{
    Rig rig;
    JobPlan plan;
    // Three ways for a band to be missing: null, a text in place of a number, and a list that ends
    // early. Bands 1 to 6 all get 0.3 s, and band 0's 0.7 s is not carried over to its neighbours.
    plan.dataJson = R"({"rt60":[0.7,null,"x"],"drr_db":2,"ltas_db":[]})";
    rig.mock.setJobPlan (plan);
    rig.pass();
    rig.capture (60000);
    rig.pass();
    const auto profile = rig.p->getProfile();
    ASSERT_TRUE (profile.hasRoom);
    EXPECT_FLOAT_EQ (profile.rt60[0], 0.7f);
    for (int b = 1; b < 7; ++b)
        EXPECT_FLOAT_EQ (profile.rt60[(std::size_t) b], 0.3f) << b;
    // One more pass lets the worker build the impulse from the profile the job has just stored, so
    // the loop reads an impulse made with the filled-in times.
    rig.pass();
    for (float v : rig.p->getImpulse().samples)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (CorvaneRoomJob, FailuresLeaveTheProfileAndSayWhatHappened)
{
    struct Case
    {
        const char* name;
        std::function<void (MockEngine&)> setUp;
        const char* text;
        // How many DELETE requests the case must cause. One is sent when a job exists that gave no
        // usable result; none when the engine itself reported the error, never accepted the job,
        // or can no longer be reached.
        int deletes;
    };
    const auto planned = [] (JobPlan plan) { return [plan] (MockEngine& m) { m.setJobPlan (plan); }; };
    JobPlan failing;
    failing.finalState = "error";
    failing.message = "model crashed";
    JobPlan endless;
    // A negative count means the job never reaches its final state, so only the processor's own
    // limit on polls can end it.
    endless.pollsBeforeFinal = -1;
    JobPlan noData;
    const Case cases[] = {
        { "error", planned (failing), "Engine: model crashed", 0 },
        { "endless", planned (endless), "The analysis didn't finish.", 1 },
        { "no data", planned (noData), "The analysis didn't finish.", 1 },
        { "refused", [] (MockEngine& m) { m.setSubmitBody (R"({"error":"busy"})"); }, "The engine refused the analysis - update the Tolva Engine.", 0 },
        { "not json", [] (MockEngine& m) { m.setSubmitBody ("<html>"); }, "The engine refused the analysis - update the Tolva Engine.", 0 },
        { "bad id", [] (MockEngine& m) { m.setJobId ("../status"); }, "The engine refused the analysis - update the Tolva Engine.", 0 },
        { "lost", [] (MockEngine& m) {
              // Only the polls are cut off. Submitting still works, so the job exists and the
              // connection fails on the first question about it; other requests get the mock's
              // usual answer.
              m.setOverride ([] (const mockengine::Request& r) -> std::optional<mockengine::Response> {
                  if (r.method == "GET" && r.path.startsWith ("/jobs/"))
                  {
                      auto closed = mockengine::Response::text ("");
                      closed.closeAtOnce = true;
                      return closed;
                  }
                  return std::nullopt;
              });
          }, "Lost the connection to the engine.", 0 },
    };
    for (const auto& c : cases)
    {
        Rig rig;
        // The engine must be known to be online before the case breaks something, or the take
        // would end with the message for an absent engine and not the one under test.
        rig.pass();
        c.setUp (rig.mock);
        rig.capture (60000);
        rig.pass();
        EXPECT_EQ (rig.p->getStatusText(), juce::String (c.text)) << c.name;
        EXPECT_FALSE (rig.p->getProfile().hasRoom) << c.name;
        EXPECT_EQ (rig.mock.countOf ("DELETE", "/jobs/"), c.deletes) << c.name;
        EXPECT_EQ (rig.p->getCaptureState(), CorvaneProcessor::Idle) << c.name;
        // "endless" stops after 600 polls, which take no time because the wait is empty. "no data"
        // polls once and deletes once; "error" and "lost" poll once and delete nothing. The
        // refused cases never poll, and neither does an id that is not usable.
        EXPECT_EQ (rig.mock.countOf ("GET", "/jobs/"), juce::String (c.name) == "endless" ? 600 : (c.deletes + (juce::String (c.name) == "error" ? 1 : 0) + (juce::String (c.name) == "lost" ? 1 : 0))) << c.name;
    }
}

TEST (CorvaneRoomJob, AnEngineThatIsNotThereIsNamedAndNothingIsSent)
{
    struct Case { bool stampYoung; bool script; const char* text; };
    const Case cases[] = {
        { true, false, "Starting the Tolva Engine\xe2\x80\xa6 - capture again once it shows ready." },
        { false, false, "Tolva Engine not installed - capture again once it shows ready." },
    };
    for (const auto& c : cases)
    {
        Folders folders;
        // Nothing listens on this port, so the processor has to judge from the engine's folder
        // alone. Both cases have the Python folder and its marker file; only a freshly written
        // launch.stamp makes the engine count as starting.
        auto options = optionsFor (folders, MockEngine::refusedPort());
        folders.engineHome.getChildFile ("python").createDirectory();
        folders.engineHome.getChildFile ("python/tolva_packages_ok.txt").replaceWithText ("ok");
        if (c.stampYoung)
            folders.engineHome.getChildFile ("launch.stamp").replaceWithText ("now");
        CorvaneProcessor p (options);
        HostPlayHead head;
        p.setPlayHead (&head);
        p.prepareToPlay (48000.0, 512);
        p.setActive();
        p.runWorkerPass();
        EXPECT_FALSE (p.isEngineOnline());
        p.captureButtonClicked (true);
        play (p, head, staircase (60000), 512);
        play (p, head, juce::AudioBuffer<float> (2, 512), 512, false);
        p.runWorkerPass();
        // The expected text can hold UTF-8 bytes, which a plain juce::String constructor would not
        // read as one character. The take itself is given up, so the state returns to Idle and the
        // user captures again.
        EXPECT_EQ (p.getStatusText(), juce::String::fromUTF8 (c.text));
        EXPECT_EQ (p.getCaptureState(), CorvaneProcessor::Idle);
    }
}

TEST (CorvaneRoomJob, ATakeBeingMeasuredSurvivesTheHostPreparingAgain)
{
    // The host changes the rate while the take is with the engine: the buffer
    // must not be reallocated under the job, and the take keeps its own rate.
    Rig rig (48000.0);
    JobPlan plan;
    plan.dataJson = roomData();
    rig.mock.setJobPlan (plan);
    rig.pass();
    const auto take = rig.capture (72000);
    ASSERT_EQ (rig.p->getCaptureState(), CorvaneProcessor::Measuring);
    // This comes between the end of the take and the pass that sends it. The request below must
    // still say 48000 and 72000 frames: with the new rate the engine would measure every decay at
    // half its length.
    rig.p->prepareToPlay (96000.0, 256);
    rig.pass();

    const auto posts = rig.mock.requests();
    const auto submit = std::find_if (posts.begin(), posts.end(), [] (auto& r) { return r.method == "POST"; });
    ASSERT_NE (submit, posts.end());
    EXPECT_EQ (submit->query, "task=room&sr=48000&ch=2&frames=72000");
    EXPECT_EQ (submit->bodyHash, mockengine::hashOf (tolva::engineclient::interleave (take, 2, 72000)));
    EXPECT_TRUE (rig.p->getProfile().hasRoom);

    // After the job, the next prepare gives the buffer the new rate's 60 s.
    rig.p->prepareToPlay (96000.0, 256);
    rig.p->captureButtonClicked (true);
    // 61 s at 96 kHz go in and 5760000 samples are kept. A buffer left at the old rate's size
    // would hold only half of that, 30 s.
    play (*rig.p, rig.head, juce::AudioBuffer<float> (2, (int) (61 * 96000.0)), 4096);
    EXPECT_EQ (rig.p->getCapturedSamples(), (int) (60 * 96000.0));
}

TEST (CorvaneRoomJob, AMonoTrackSendsItsChannelOnBothSides)
{
    Folders folders;
    MockEngine mock;
    CorvaneProcessor p (optionsFor (folders, mock.port()));
    CorvaneProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    // The layout has to be set before prepareToPlay, which is why this test builds its processor
    // by hand: a Rig has already prepared its own when the constructor returns.
    ASSERT_TRUE (p.setBusesLayout (mono));
    HostPlayHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 512);
    p.setActive();
    p.runWorkerPass();
    p.captureButtonClicked (true);
    const auto take = staircase (50000, 1);
    play (p, head, take, 512);
    play (p, head, juce::AudioBuffer<float> (1, 512), 512, false);
    p.runWorkerPass();
    const auto posts = mock.requests();
    const auto submit = std::find_if (posts.begin(), posts.end(), [] (auto& r) { return r.method == "POST"; });
    ASSERT_NE (submit, posts.end());
    // interleave is asked for two channels from a one-channel take, so the expected body holds
    // each sample twice, once for the left and once for the right.
    EXPECT_EQ (submit->bodyHash, mockengine::hashOf (tolva::engineclient::interleave (take, 2, 50000)));
}

TEST (CorvaneRoomJob, AJobStillPollingWhenThePlugInGoesSendsNothingMore)
{
    Folders folders;
    MockEngine mock;
    JobPlan endless;
    endless.pollsBeforeFinal = -1;
    mock.setJobPlan (endless);
    auto options = optionsFor (folders, mock.port());
    options.startWorker = true;
    // Without a function of its own the processor really waits between polls, and its worker
    // thread really runs. The loops below therefore look every 10 ms, for at most 5 s until the
    // engine is online and 10 s for the second poll.
    options.wait = nullptr;
    auto p = std::make_unique<CorvaneProcessor> (options);
    HostPlayHead head;
    p->setPlayHead (&head);
    p->prepareToPlay (48000.0, 512);
    for (int i = 0; i < 500 && ! p->isEngineOnline(); ++i)
        juce::Thread::sleep (10);
    ASSERT_TRUE (p->isEngineOnline());
    p->captureButtonClicked (true);
    play (*p, head, staircase (60000), 512);
    play (*p, head, juce::AudioBuffer<float> (2, 512), 512, false);
    for (int i = 0; i < 1000 && mock.countOf ("GET", "/jobs/") < 2; ++i)
        juce::Thread::sleep (10);
    ASSERT_GE (mock.countOf ("GET", "/jobs/"), 2);
    // Destroying the processor must stop the worker in the middle of its polling. The job stays
    // alive in the mock because no DELETE is sent on the way out, so closing the plug-in does not
    // wait for another request.
    p.reset();
    EXPECT_EQ (mock.countOf ("DELETE", "/"), 0);
    EXPECT_EQ (mock.liveJobs(), 1);
}

TEST (CorvaneCapture, TheAudioThreadEndsATakeWithoutWaitingForTheWorker)
{
    // Waking the worker would take the worker's lock: the audio thread only
    // raises the flag, which the running worker sees within 100 ms.
    Folders folders;
    MockEngine mock;
    JobPlan plan;
    plan.dataJson = roomData();
    mock.setJobPlan (plan);
    auto options = optionsFor (folders, mock.port());
    options.startWorker = true;
    options.wait = nullptr;
    CorvaneProcessor p (options);
    HostPlayHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 512);
    for (int i = 0; i < 500 && ! p.isEngineOnline(); ++i)
        juce::Thread::sleep (10);
    p.captureButtonClicked (true);

    // The take, the stop block and the MIDI buffer are made before the guarded scope opens, since
    // allocating them inside it would count against the audio thread.
    auto take = staircase (60000);
    juce::AudioBuffer<float> stop (2, 512);
    juce::MidiBuffer midi;
    {
        audiothreadguard::AudioThreadScope audio;
        head.playing = true;
        for (int start = 0; start < take.getNumSamples(); start += 512)
        {
            const int n = std::min (512, take.getNumSamples() - start);
            // Refers to the take's own channels from `start` on and copies no audio, so cutting
            // the take into blocks does not allocate within the scope. The last block is shorter:
            // 60000 = 117 x 512 + 96.
            juce::AudioBuffer<float> block (take.getArrayOfWritePointers(), 2, start, n);
            p.processBlock (block, midi);
            head.position += n;
        }
        head.playing = false;
        p.processBlock (stop, midi); // playback stops: the take goes to the engine
    }
    EXPECT_EQ (p.getCaptureState(), CorvaneProcessor::Measuring);
    for (int i = 0; i < 1000 && ! p.getProfile().hasRoom; ++i)
        juce::Thread::sleep (10);
    EXPECT_TRUE (p.getProfile().hasRoom);
}

TEST (CorvaneImpulse, KnobsTurnedDuringTheQuietTimeAreBuiltOnceAtTheirLastValue)
{
    CorvaneProcessor* processor = nullptr;
    int turns = 0;
    // The function runs inside the worker's 60 ms quiet wait and turns the knob to 150, 200 and
    // then 250 percent. The null check covers calls made before the rig is complete, when there is
    // no processor to turn.
    Rig rig (48000.0, [&] (int ms) {
        // A knob still turning while the rebuild waits for quiet.
        if (ms == 60 && processor != nullptr && turns < 3)
            setParam (*processor, corvane::ids::decay, 100.0f + 50.0f * (float) ++turns);
    });
    processor = rig.p.get();
    auto room = corvane::RoomProfile::initial();
    room.hasRoom = true;
    room.rt60.fill (1.0f);
    rig.p->setProfile (room);

    const int before = rig.p->getImpulseVersion();
    rig.pass();
    rig.pass();
    rig.pass();
    // Each of the three passes found the decay changed after its wait and put the build off. Only
    // the fourth sees a quiet knob, so the version rises by one and not by four.
    EXPECT_EQ (rig.p->getImpulseVersion(), before);
    rig.pass();
    EXPECT_EQ (rig.p->getImpulseVersion(), before + 1);
    // A 1 s room at 250 percent, lengthened by a quarter, is 3.125 s or 150000 samples. Any of the
    // earlier knob positions would give a shorter impulse.
    EXPECT_EQ ((int) rig.p->getImpulse().samples.size(), (int) (2.5 * 1.25 * 48000.0));
}

TEST (CorvaneConvolution, TheOutputNullsAgainstTheImpulseAppliedDirectly)
{
    struct Case { float mix, outputDb; };
    for (const auto& c : { Case { 100.0f, 0.0f }, Case { 50.0f, -6.0f }, Case { 25.0f, 3.0f } })
    {
        Rig rig;
        auto room = corvane::RoomProfile::initial();
        room.hasRoom = true;
        room.rt60.fill (0.25f);
        room.drr_db = 3.0f;
        rig.p->setProfile (room);
        setParam (*rig.p, corvane::ids::mix, c.mix);
        setParam (*rig.p, corvane::ids::output, c.outputDb);
        rig.pass();
        ASSERT_TRUE (rig.p->isImpulseLoaded());
        rig.p->prepareToPlay (48000.0, 512); // takes the loaded response at once

        const auto h = rig.p->getImpulse().samples;
        const auto input = testsignals::whiteNoise (24000, 0.25f, 2, 7);
        auto output = input;
        {
            audiothreadguard::AudioThreadScope audio;
            processInPlace (*rig.p, output, 512);
        }

        juce::AudioBuffer<float> reference (2, input.getNumSamples());
        const float m = c.mix / 100.0f, g = std::pow (10.0f, c.outputDb / 20.0f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                double wet = 0.0;
                // Sums over the impulse but never reaches before the input's first sample, where
                // there was silence. Output and reference are compared without any shift, so the
                // test also requires the convolution to add no delay.
                for (int k = 0; k <= std::min (i, (int) h.size() - 1); ++k)
                    wet += (double) h[(std::size_t) k] * input.getSample (ch, i - k);
                const double dry = input.getSample (ch, i);
                // The mix moves from dry to wet along a straight line and the output gain comes
                // last. At 50 percent and -6 dB the sample is half dry plus half wet, times 0.501.
                reference.setSample (ch, i, (float) ((dry + (wet - dry) * m) * g));
            }
        // The limit leaves room for the rounding of a fast convolution against a direct sum; a
        // wrong gain, a shifted sample or a missing part of the tail would lie far above it.
        EXPECT_LT (measure::nullTestDb (output, reference), -70.0) << c.mix;
    }
}

TEST (CorvaneConvolution, ANewResponseReachesTheConvolutionOnlyThroughTheAudioThread)
{
    // The convolution is not safe against a load from another thread while it
    // runs: the worker's response waits for the next block, which takes it
    // without allocating or waiting.
    Rig rig;
    auto room = corvane::RoomProfile::initial();
    room.hasRoom = true;
    room.rt60.fill (0.3f);
    rig.p->setProfile (room);
    rig.pass();
    ASSERT_TRUE (rig.p->isImpulseLoaded());
    // Loaded and in use are two different states: the worker has finished the response, but no
    // block has run since. One block of 512 is enough to take it over.
    EXPECT_TRUE (rig.p->isResponseWaitingForAudio());
    auto block = testsignals::whiteNoise (512, 0.25f, 2, 5);
    {
        audiothreadguard::AudioThreadScope audio;
        processInPlace (*rig.p, block, 512);
    }
    EXPECT_FALSE (rig.p->isResponseWaitingForAudio());
}

TEST (CorvaneConvolution, WithNoRoomTheDirectSoundAloneIsOneGainOnTheTrack)
{
    // A room once loaded and then taken away: the response is one sample
    // again, and the output the dry track mixed with that sample's gain.
    struct Case { float mix, outputDb, directDb; };
    for (const auto& c : { Case { 100.0f, 0.0f, 0.0f }, Case { 50.0f, -6.0f, -3.0f }, Case { 25.0f, 3.0f, -12.0f } })
    {
        Rig rig;
        auto room = corvane::RoomProfile::initial();
        room.hasRoom = true;
        room.rt60.fill (0.25f);
        rig.p->setProfile (room);
        rig.pass();
        // Takes the room's long response into use first, so that the second prepare has to replace
        // it and not merely leave an untouched convolution as it was.
        rig.p->prepareToPlay (48000.0, 512);
        room.hasRoom = false;
        rig.p->setProfile (room);
        setParam (*rig.p, corvane::ids::mix, c.mix);
        setParam (*rig.p, corvane::ids::output, c.outputDb);
        setParam (*rig.p, corvane::ids::direct, c.directDb);
        rig.pass();
        rig.p->prepareToPlay (48000.0, 512); // takes the loaded response at once
        const auto h = rig.p->getImpulse().samples;
        ASSERT_EQ (h.size(), 1u) << c.mix;

        const auto input = testsignals::whiteNoise (24000, 0.25f, 2, 11);
        auto output = input;
        {
            audiothreadguard::AudioThreadScope audio;
            processInPlace (*rig.p, output, 512);
        }
        juce::AudioBuffer<float> reference (2, input.getNumSamples());
        const double m = c.mix / 100.0, g = std::pow (10.0, c.outputDb / 20.0);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                const double dry = input.getSample (ch, i);
                // With a response of one sample the wet signal is the dry one times h[0], so no
                // sum over the impulse is needed. The arithmetic is that of a plain gain, which is
                // why the limit can be -120 dB here against -70 dB for a full room.
                reference.setSample (ch, i, (float) ((dry + (dry * h[0] - dry) * m) * g));
            }
        EXPECT_LT (measure::nullTestDb (output, reference), -120.0) << c.mix;
    }
}

TEST (CorvaneConvolution, WithTheRoomOffAndUnityOutputTheTrackPassesUntouched)
{
    Rig rig;
    setParam (*rig.p, corvane::ids::apply, 0.0f);
    rig.pass();
    rig.p->prepareToPlay (48000.0, 512);
    const auto input = testsignals::whiteNoise (4096, 0.5f, 2, 3);
    const auto output = play (*rig.p, rig.head, input, 512, false);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i));
}

TEST (CorvaneThreads, AudioWorkerAndMessageThreadsRunTogetherWithoutHarm)
{
    // The three threads at once, as a host runs them: the audio thread playing
    // and capturing, the worker polling, measuring and rebuilding, the message
    // thread changing the room, the knobs and the state. Run under a thread
    // checker this shows any data race; here, that the output stays finite and
    // the take's job finishes.
    Folders folders;
    MockEngine mock;
    JobPlan plan;
    plan.pollsBeforeFinal = 2;
    plan.dataJson = roomData();
    mock.setJobPlan (plan);
    auto options = optionsFor (folders, mock.port());
    options.startWorker = true;
    options.wait = nullptr;
    CorvaneProcessor p (options);
    HostPlayHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 256);
    for (int i = 0; i < 500 && ! p.isEngineOnline(); ++i)
        juce::Thread::sleep (10);
    p.captureButtonClicked (true);

    // Written by the audio thread and read by this one, hence atomic. It only ever goes from true
    // to false, so one bad sample in any block is remembered to the end.
    std::atomic<bool> finite { true };
    std::thread audio ([&] {
        auto block = testsignals::whiteNoise (256, 0.3f, 2, 11);
        juce::MidiBuffer midi;
        head.playing = true;
        // 600 playing blocks of 256 are 153600 samples, 3.2 s at 48 kHz and long enough to be
        // measured. The other 600 run with the transport stopped, so audio goes on while the job
        // is polled.
        for (int i = 0; i < 1200; ++i)
        {
            if (i == 600)
                head.playing = false; // 3.2 s captured: the take goes to the engine
            p.processBlock (block, midi);
            if (head.playing)
                head.position += 256;
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < 256; ++k)
                    if (! std::isfinite (block.getSample (c, k)))
                        finite = false;
            // The output is fed back as the next input, halved and with fresh noise on the left
            // channel. The halving keeps the level bounded, so a value that is not finite would
            // come from the processor and not from the loop.
            block.applyGain (0.5f);
            block.addFrom (0, 0, testsignals::whiteNoise (256, 0.1f, 1, i), 0, 0, 256);
        }
    });

    juce::MemoryBlock state;
    for (int i = 0; i < 40; ++i)
    {
        // Runs through 60 to 140 percent in steps of 20, while the room's time grows by 10 ms a
        // round. Each round therefore asks for a new impulse while the worker may still be
        // building the last.
        setParam (p, corvane::ids::decay, 60.0f + (float) (i % 5) * 20.0f);
        auto room = corvane::RoomProfile::initial();
        room.hasRoom = true;
        room.rt60.fill (0.2f + 0.01f * (float) i);
        p.setProfile (room);
        p.getStateInformation (state);
        p.setStateInformation (state.getData(), (int) state.getSize());
        juce::ignoreUnused (p.getImpulse(), p.getStatusText(), p.getEngineDevice());
        juce::Thread::sleep (5);
    }
    // The thread uses the processor and the play head, both locals of this test, so it must end
    // before they do. Only after this can the job be waited for without new blocks coming in.
    audio.join();
    for (int i = 0; i < 1000 && p.getCaptureState() != CorvaneProcessor::Idle; ++i)
        juce::Thread::sleep (10);
    EXPECT_TRUE (finite.load());
    EXPECT_EQ (p.getCaptureState(), CorvaneProcessor::Idle);
    // Forty rounds of storing and restoring the state must not send the take again or start
    // another capture.
    EXPECT_EQ (mock.countOf ("POST", "/jobs"), 1);
}

TEST (CorvaneConvolution, ARoomInAStateLoadedWhilePlayingIsHeardWithinAFewBlocks)
{
    // A host restores a project into an instance it has already prepared and
    // is playing: the state's room reaches the track as the worker builds it,
    // with no second prepare.
    Rig source;
    auto room = corvane::RoomProfile::initial();
    room.hasRoom = true;
    room.rt60 = { 1.2f, 1.1f, 1.0f, 0.9f, 0.7f, 0.6f, 0.5f };
    source.p->setProfile (room);
    setParam (*source.p, corvane::ids::apply, 1.0f);
    setParam (*source.p, corvane::ids::mix, 100.0f);
    juce::MemoryBlock state;
    source.p->getStateInformation (state);

    Rig rig;
    auto dry = testsignals::whiteNoise (512, 0.25f, 2, 3);
    // A few blocks are played first, so the state arrives in a processor already running with its
    // own response, as the test's title demands.
    for (int i = 0; i < 8; ++i)
    {
        auto block = dry;
        processInPlace (*rig.p, block, 512);
    }
    rig.p->setStateInformation (state.getData(), (int) state.getSize());
    // Several passes, since a rebuild may be put off while settings are still changing.
    // prepareToPlay is deliberately not called afterwards, as it would take the response over at
    // once.
    for (int i = 0; i < 4; ++i)
        rig.pass();

    // A click, then silence: the room's tail follows it.
    const auto click = testsignals::impulse (48000, 0, 0.5f, 2);
    float tail = 0.0f;
    for (int attempt = 0; attempt < 50 && tail < 1.0e-3f; ++attempt)
    {
        auto output = click;
        processInPlace (*rig.p, output, 512);
        for (int ch = 0; ch < 2; ++ch)
            tail = std::max (tail, output.getMagnitude (ch, 4800, 19200));
        // The new response may need a little time before it is heard, so up to 50 clicks are tried
        // with a pause between them. The loop ends as soon as one tail exceeds the threshold.
        juce::Thread::sleep (10);
    }
    EXPECT_GT (tail, 1.0e-3f) << "the loaded room is not heard: the track stays dry";
}
