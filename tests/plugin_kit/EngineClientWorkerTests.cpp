// The engine clients' worker part against the mock engine: how a job ends and
// what the user is told, the pace of the status polls, and the thread's life
// (a wake cuts a wait short, the last pass is followed by the finishing call,
// stopping waits for the thread).

#include "plugins/common/EngineClientWorker.h"

#include "MockEngine.h"

#include <gtest/gtest.h>

#include <atomic>

#include <sys/stat.h>

using mockengine::JobPlan;
using mockengine::MockEngine;
using JobEnd = tolva::EngineClientWorker::JobEnd;

namespace
{
/** A worker whose pass is the test's, and whose waits are counted. */
class TestWorker : public tolva::EngineClientWorker
{
public:
    // The name given here is also the worker thread's name, which the thread test compares with
    // what JUCE reports from inside a pass.
    explicit TestWorker (Options o) : tolva::EngineClientWorker ("Test engine link", o) {}
    // Stops the thread while this class is still whole: the thread calls the overrides below and
    // reads pass and the counters, and all of these are gone by the time the base destructor runs.
    ~TestWorker() override { stopWorker(); }

    void runWorkerPass() override
    {
        // Counted before the pass runs, so a test that sees passes reach 1 knows the first pass
        // has begun, not that it has ended.
        ++passes;
        if (pass)
            pass (*this);
    }
    void workerWaited() override { ++waits; }
    // JUCE gives null for a thread it did not start, such as the test's own, so this turns true
    // only when the call comes on a JUCE thread.
    void workerFinishing() override { finishedOnWorker = juce::Thread::getCurrentThread() != nullptr; }
    void engineStatusRead (const tolva::EngineLink::Status& status, bool wasOnline) override
    {
        lastStatusAnswered = status.answered;
        lastWasOnline = wasOnline;
        ++statusReads;
    }

    // Set it before startWorker, since the worker thread reads it without a lock. Left empty, a
    // pass is only counted.
    std::function<void (TestWorker&)> pass;
    // Atomic because the worker thread writes them while the test thread polls them.
    std::atomic<int> passes { 0 }, waits { 0 }, statusReads { 0 };
    std::atomic<bool> finishedOnWorker { false }, lastStatusAnswered { false }, lastWasOnline { false };

    // What the plug-ins reach, for the test.
    using tolva::EngineClientWorker::cancelRequested;
    using tolva::EngineClientWorker::engineState;
    using tolva::EngineClientWorker::engineWanted;
    using tolva::EngineClientWorker::fetchJobResult;
    using tolva::EngineClientWorker::followJob;
    using tolva::EngineClientWorker::jobProgress;
    using tolva::EngineClientWorker::pollEngineWhenDue;
    using tolva::EngineClientWorker::removeJob;
    using tolva::EngineClientWorker::startWorker;
    using tolva::EngineClientWorker::stopWorker;
    using tolva::EngineClientWorker::submitJob;
    using tolva::EngineClientWorker::waitOnWorker;
};

// Options for a worker without a thread, whose methods the test calls itself. The default wait
// returns at once, so following a job costs no real time; the thread tests put an empty function
// in its place to get the worker's own wait.
tolva::EngineClientWorker::Options optionsFor (int port, const juce::File& home, std::function<void (int)> wait = [] (int) {})
{
    tolva::EngineClientWorker::Options o;
    o.enginePort = port;
    tolva::EngineLink::Locations l;
    l.home = home; // no start script anywhere: "not installed"
    o.engineLocations = l;
    o.startWorker = false;
    o.wait = std::move (wait);
    return o;
}

// Left climbs 1, 2, 3 and right falls -1, -2, -3, so a shifted sample or swapped channels would
// show in the result.
juce::MemoryBlock stereoStaircase (int frames)
{
    juce::AudioBuffer<float> audio (2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, (float) (i + 1) * (c == 0 ? 1.0f : -1.0f));
    return tolva::engineclient::interleave (audio, 2, frames);
}

// Waits up to 3000 times 10 ms, about 30 seconds. The condition is asked once more after the loop,
// even after a success, so it has to stay true once it is true and bear repeated calls.
bool waitFor (const std::function<bool()>& done)
{
    for (int i = 0; i < 3000 && ! done(); ++i) // a bound for a stuck thread, not a speed goal
        juce::Thread::sleep (10);
    return done();
}
} // namespace

struct JobCase
{
    const char* name;
    // The plan's first number is how many polls find the job still going: 2 means the third poll
    // sees the end, and -1 means no poll does.
    JobPlan plan;
    // 1000 is out of reach for the cases that end some other way; neverEnds sets 4 to run into the
    // limit.
    int mostPolls;
    int stopAfterPolls; // -1: never asked to stop
    // When true, a stopped job is deleted on the engine and the user reads "Cancelled."; when
    // false, the job is left there and nothing is said.
    bool deletesStopped;
    JobEnd end;
    const char* status; // what the user is told ("" when the job's own words are the plug-in's)
    int polls, deletes;
};

class EngineClientJob : public ::testing::TestWithParam<JobCase>
{
};

TEST_P (EngineClientJob, EndsAsTheEngineSaysAndTellsTheUser)
{
    const auto& c = GetParam();
    MockEngine mock;
    mock.setJobPlan (c.plan);
    juce::TemporaryFile home;
    // Declared before the worker, whose wait function writes to it by reference.
    std::vector<int> waits;
    TestWorker worker (optionsFor (mock.port(), home.getFile(), [&] (int ms) { waits.push_back (ms); }));

    tolva::EngineClientWorker::JobSettings times;
    times.pollWaitMs = 7;
    times.mostPolls = c.mostPolls;
    times.deletesStopped = c.deletesStopped;
    const int frames = 64;
    const auto submitted = worker.submitJob (tolva::engineclient::restoreJobQuery (48000, frames, 0.5f, 0.5f, false, false),
                                             stereoStaircase (frames), times);
    // The rest follows the job by this id, so the test ends here without one.
    ASSERT_TRUE (submitted.answered);
    ASSERT_TRUE (submitted.id.isNotEmpty());

    // Shared by the two callbacks: one counts the polls, the other asks to stop once enough were
    // made. With stopAfterPolls at 2, the second poll still goes out and is waited after, then the
    // stop is seen before a third.
    int beforePolls = 0;
    juce::var finalJob;
    const auto end = worker.followJob (
        submitted.id, times, [&] { return c.stopAfterPolls >= 0 && beforePolls >= c.stopAfterPolls; }, [&] { ++beforePolls; },
        &finalJob);

    EXPECT_EQ (end, c.end);
    EXPECT_EQ (worker.getStatusText(), juce::String (c.status));
    EXPECT_EQ (mock.countOf ("GET", "/jobs/"), c.polls);
    EXPECT_EQ (beforePolls, c.polls) << "the plug-in's own work runs before every poll";
    EXPECT_EQ (mock.countOf ("DELETE", "/jobs/"), c.deletes);
    // Waits between polls only, each the job's pace, each followed by the upkeep.
    const int expectedWaits = c.end == JobEnd::unfinished || c.end == JobEnd::stopped ? c.polls : juce::jmax (0, c.polls - 1);
    // A job that ends by itself is not waited for after its last poll: "done" has 3 polls and 2
    // waits. Running out of polls or being stopped is noticed only after a wait, so neverEnds has
    // 4 of each.
    EXPECT_EQ ((int) waits.size(), expectedWaits);
    EXPECT_EQ (worker.waits.load(), expectedWaits);
    for (int ms : waits)
        EXPECT_EQ (ms, 7);
    if (c.end == JobEnd::done)
    {
        EXPECT_EQ (tolva::engineclient::textOf (finalJob, "state"), "done");
        EXPECT_FLOAT_EQ (worker.jobProgress.load(), 1.0f);
    }
}

// Each row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P (
    Ends, EngineClientJob,
    ::testing::Values (JobCase { "done", JobPlan { 2, "done" }, 1000, -1, true, JobEnd::done, "", 3, 0 },
                       JobCase { "error", JobPlan { 1, "error", "out of memory" }, 1000, -1, true, JobEnd::failed, "Engine: out of memory", 2, 0 },
                       JobCase { "cancelled", JobPlan { 0, "cancelled", "stopped by the user" }, 1000, -1, true, JobEnd::failed,
                                 "Engine: stopped by the user", 1, 0 },
                       JobCase { "neverEnds", JobPlan { -1 }, 4, -1, true, JobEnd::unfinished, "", 4, 0 },
                       JobCase { "stopped", JobPlan { -1 }, 1000, 2, true, JobEnd::stopped, "Cancelled.", 2, 1 },
                       JobCase { "stoppedAndLeft", JobPlan { -1 }, 1000, 1, false, JobEnd::stopped, "", 1, 0 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (EngineClientJob, AnEngineThatDoesNotAnswerIsToldApartFromOneThatGoesAway)
{
    juce::TemporaryFile home;
    {
        TestWorker worker (optionsFor (MockEngine::refusedPort(), home.getFile()));
        const auto submitted = worker.submitJob ("/jobs?kind=restore&sr=48000&ch=2&frames=4", stereoStaircase (4), {});
        EXPECT_FALSE (submitted.answered);
        EXPECT_EQ (worker.getStatusText(), "Couldn't reach the Tolva Engine.");
    }

    MockEngine mock;
    mock.setJobPlan (JobPlan { -1 });
    // Only the polls are cut off. Returning nullopt leaves other requests to the mock's usual
    // answers, so the submission still succeeds and the loss happens while the job is followed.
    mock.setOverride ([] (const mockengine::Request& r) -> std::optional<mockengine::Response> {
        if (r.method == "GET" && r.path.startsWith ("/jobs/"))
        {
            mockengine::Response gone;
            gone.closeAtOnce = true;
            return gone;
        }
        return std::nullopt;
    });
    TestWorker worker (optionsFor (mock.port(), home.getFile()));
    const auto submitted = worker.submitJob ("/jobs?kind=restore&sr=48000&ch=2&frames=4", stereoStaircase (4), {});
    ASSERT_TRUE (submitted.answered);
    EXPECT_EQ (worker.followJob (submitted.id, {}, [] { return false; }), JobEnd::lost);
    EXPECT_EQ (worker.getStatusText(), "Lost the connection to the engine.");
}

TEST (EngineClientJob, AResultIsTakenOnlyAtItsExactLength)
{
    juce::TemporaryFile home;
    // Eight bytes are one frame of two 32-bit floats, so 100 frames come back as 100, 101 or 99:
    // whole frames, but the wrong number of them.
    for (const int delta : { 0, 8, -8 })
    {
        MockEngine mock;
        JobPlan plan;
        plan.resultByteDelta = delta;
        mock.setJobPlan (plan);
        TestWorker worker (optionsFor (mock.port(), home.getFile()));
        const int frames = 100;
        const auto submitted = worker.submitJob (tolva::engineclient::restoreJobQuery (48000, frames, 0.5f, 0.5f, false, false),
                                                 stereoStaircase (frames), {});
        ASSERT_EQ (worker.followJob (submitted.id, {}, [] { return false; }), JobEnd::done);
        juce::AudioBuffer<float> result;
        const bool fetched = worker.fetchJobResult (submitted.id, 2, frames, {}, result);
        EXPECT_EQ (fetched, delta == 0) << delta;
        if (fetched)
        {
            ASSERT_EQ (result.getNumSamples(), frames);
            ASSERT_EQ (result.getNumChannels(), 2);
            // The result is half the staircase. Halves of whole numbers up to 100 are exact in a
            // float, so plain equality holds.
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ (result.getSample (1, i), -0.5f * (float) (i + 1));
        }
        else
            EXPECT_EQ (worker.getStatusText(), "The engine returned the wrong length.");
        // Following a job to its end does not delete it, so this is done whether or not the result
        // was accepted.
        worker.removeJob (submitted.id, {});
        EXPECT_EQ (mock.liveJobs(), 0);
    }
}

TEST (EngineClientLink, StatusPollsComeAtTheirPaceAndTellTheUserOnlyOnceWanted)
{
    MockEngine mock;
    mock.setStatusBody (R"({"device":"cuda:0"})");
    juce::TemporaryFile home;
    TestWorker worker (optionsFor (mock.port(), home.getFile()));
    // The argument is how many passes go by between two polls: the first pass polls, the next two
    // do not.
    for (int pass = 0; pass < 10; ++pass)
        worker.pollEngineWhenDue (2);
    EXPECT_EQ (mock.countOf ("GET", "/status"), 4) << "passes 0, 3, 6 and 9";
    EXPECT_TRUE (worker.isEngineOnline());
    EXPECT_EQ (worker.getEngineDevice(), "cuda:0");
    EXPECT_EQ (worker.statusReads.load(), 4);
    EXPECT_TRUE (worker.lastWasOnline.load());

    // No engine: nothing is told until the plug-in is wanted.
    TestWorker away (optionsFor (MockEngine::refusedPort(), home.getFile()));
    // A state the poll would not reach by itself here, so finding it unchanged shows that an
    // unwanted poll leaves it alone.
    away.engineState = tolva::EngineLink::starting;
    away.pollEngineStatus();
    EXPECT_FALSE (away.isEngineOnline());
    EXPECT_FALSE (away.lastStatusAnswered.load());
    EXPECT_EQ (away.getEngineState(), tolva::EngineLink::starting);
    away.engineWanted = true;
    away.pollEngineStatus();
    EXPECT_EQ (away.getEngineState(), tolva::EngineLink::notInstalled);
}

TEST (EngineClientWorker, AWantedPluginStartsTheInstalledScriptOnceAndTellsWhyItWillNotRunAnother)
{
    // The install folder a test may give (the tests' build of the link only).
    juce::TemporaryFile root;
    const auto home = root.getFile().getChildFile ("home"), install = root.getFile().getChildFile ("install");
    home.getChildFile ("python").createDirectory();
    home.getChildFile ("python/tolva_packages_ok.txt").replaceWithText ("ok"); // installed
    install.createDirectory();
    const auto ran = root.getFile().getChildFile ("ran");
    auto script = install.getChildFile (tolva::EngineLink::startScriptName);
    // The last argument keeps plain line feeds. JUCE writes carriage returns by default, and one
    // after /bin/sh would keep the script from starting.
    script.replaceWithText ("#!/bin/sh\necho ran >> '" + ran.getFullPathName() + "'\n", false, false, "\n");
    ASSERT_EQ (::chmod (script.getFullPathName().toRawUTF8(), 0755), 0);
    // Each run appends one line, so the lines are the runs; a file not yet there counts as 0.
    const auto runs = [&ran] { juce::StringArray lines; ran.readLines (lines); lines.removeEmptyStrings(); return lines.size(); };

    // The refused folder comes first, so the single run counted at the end can only come from the
    // second round.
    for (const bool othersMayWrite : { true, false })
    {
        SCOPED_TRACE (othersMayWrite ? "a folder all may write" : "an installed folder");
        ASSERT_EQ (::chmod (install.getFullPathName().toRawUTF8(), othersMayWrite ? 0777 : 0755), 0);
        // A young stamp holds back a launch, so each round begins without one.
        home.getChildFile (tolva::EngineLink::launchStampName).deleteFile();
        // The options keep a pointer to it, so it is declared before the worker and outlives it.
        tolva::EngineLink::LaunchRecord record;
        auto options = optionsFor (MockEngine::refusedPort(), home);
        options.engineLocations->installFolders = { install };
        options.launchRecord = &record;
        TestWorker worker (options);
        worker.engineWanted = true;
        worker.pollEngineStatus();
        if (othersMayWrite)
        {
            EXPECT_EQ (worker.getEngineState(), tolva::EngineLink::notRunning);
            EXPECT_EQ (worker.getStatusText(), "The Tolva Engine was not started: " + install.getFullPathName()
                                                   + " may be changed by other users.");
            // Told once: a later message stands through the next polls.
            worker.setStatus ("Cancelled.");
            worker.pollEngineStatus();
            EXPECT_EQ (worker.getStatusText(), "Cancelled.");
            EXPECT_EQ (record.launches(), 0);
        }
        else
        {
            EXPECT_EQ (worker.getEngineState(), tolva::EngineLink::starting);
            EXPECT_EQ (worker.getStatusText(), "");
            // The script is a process of its own, so its line may appear some time after the poll
            // returns.
            EXPECT_TRUE (waitFor ([&] { return runs() == 1; }));
            worker.pollEngineStatus(); // the stamp it wrote is young
            EXPECT_EQ (worker.getEngineState(), tolva::EngineLink::starting);
            EXPECT_EQ (record.launches(), 1);
        }
    }
    // Gives a second launch, if there were one, time to write its line.
    juce::Thread::sleep (100);
    EXPECT_EQ (runs(), 1);
    // The temporary file's own clean-up does not remove a folder with files in it.
    root.getFile().deleteRecursively();
}

TEST (EngineClientThread, RunsPassesUntilStoppedAndAWakeCutsAWaitShort)
{
    juce::TemporaryFile home;
    auto options = optionsFor (MockEngine::refusedPort(), home.getFile());
    options.startWorker = true;
    options.wait = {};
    std::atomic<bool> threadNamed { false }; // outlives the worker, whose pass sets it
    TestWorker worker (options);
    worker.pass = [&] (TestWorker& w) {
        if (auto* t = juce::Thread::getCurrentThread())
            threadNamed = t->getThreadName() == "Test engine link";
        w.waitOnWorker (600000); // only a wake ends it in time
    };
    worker.startWorker();
    ASSERT_TRUE (waitFor ([&] { return worker.passes.load() >= 1; }));
    for (int wakes = 0; wakes < 3; ++wakes)
    {
        // The ten-minute wait is far beyond waitFor's 30 seconds, so the count can pass this value
        // only through a wake.
        const int before = worker.passes.load();
        // The pass may not have begun its wait yet: wake until it moves on.
        ASSERT_TRUE (waitFor ([&] {
            worker.wakeWorker();
            return worker.passes.load() > before;
        }));
    }
    // Checked after the wakes: passes rises before the name is compared, but a later pass proves
    // the first one finished.
    EXPECT_TRUE (threadNamed.load());
    // The destructor stops the thread in the middle of its long wait.
}

TEST (EngineClientThread, TheFinishingCallRunsOnTheWorkerAfterItsLastPass)
{
    juce::TemporaryFile home;
    auto options = optionsFor (MockEngine::refusedPort(), home.getFile());
    options.startWorker = true;
    options.wait = {};
    auto worker = std::make_unique<TestWorker> (options);
    worker->pass = [] (TestWorker& w) { w.waitOnWorker (5); };
    worker->startWorker();
    ASSERT_TRUE (waitFor ([&] { return worker->passes.load() >= 2; }));
    auto* w = worker.get();
    // The destructor calls this again, so a second stop has to do no harm.
    w->stopWorker();
    const int passesAtStop = w->passes.load();
    EXPECT_TRUE (w->finishedOnWorker.load());
    // Six times the pass's 5 ms wait, enough for a thread still running to show another pass.
    juce::Thread::sleep (30);
    EXPECT_EQ (w->passes.load(), passesAtStop) << "no pass after the stop";

    // Without a thread nothing waits: the test's own calls stand in.
    TestWorker manual (optionsFor (MockEngine::refusedPort(), home.getFile(), {}));
    // With neither a thread nor a wait function this returns at once instead of after ten minutes,
    // yet still reports the wait.
    manual.waitOnWorker (600000);
    EXPECT_EQ (manual.waits.load(), 1);
}
