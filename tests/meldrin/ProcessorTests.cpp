// The processor measured in process: capture against a host play head, the
// restore job against the mock engine, playback in place to the sample, the
// failures that leave the audio alone, the capture store's growth and release,
// and the audio thread's rules.

#include "MeldrinTesting.h"

#include "tests/plugin_kit/WholeHandOvers.h"
#include "tests/support/AudioThreadGuard.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace meldrintest;
using mockengine::JobPlan;
using mockengine::MockEngine;
using mockengine::Response;

namespace
{
// A processor with its mock engine, folders and play head. The processor is declared last and so
// destroyed first, while the things it points to still exist. Its wait callback holds this rig's
// address, so a rig must stay where it was built.
struct Rig
{
    Folders folders;
    MockEngine mock;
    HostPlayHead head;
    // Looked up at the moment of the call, not copied into the processor, so a test can replace it
    // after construction and act in the middle of a worker pass.
    std::function<void (int)> onWait = [] (int) {};
    std::unique_ptr<MeldrinProcessor> p;

    // With engineThere false the processor gets a port that refuses connections. The mock is still
    // built but is not the one being asked.
    explicit Rig (double rate = 48000.0, bool engineThere = true)
    {
        p = std::make_unique<MeldrinProcessor> (
            optionsFor (folders, engineThere ? mock.port() : MockEngine::refusedPort(), [this] (int ms) { onWait (ms); }));
        p->setPlayHead (&head);
        p->prepareToPlay (rate, 512);
        p->runWorkerPass(); // the first status poll
    }

    /** Arms, plays `take` from `start` and stops the host: the region is captured. */
    void capture (const juce::AudioBuffer<float>& take, juce::int64 start, int block = 512)
    {
        // Arming comes before the blocks, and the position is set before the first of them,
        // because the region's start is read from the play head. The closing silent block ends the
        // take without joining it, and has the take's channel count so that a mono layout gets
        // mono blocks.
        p->captureButtonClicked();
        head.position = start;
        play (*p, head, take, block);
        stopHost (*p, head, take.getNumChannels());
    }

    void pass() { p->runWorkerPass(); }
};

/** Lag in [-maxLag, maxLag] of the largest cross-correlation of `output` against `reference`. */
int bestLag (const float* reference, const float* output, int n, int maxLag)
{
    int best = 0;
    // Lower than any sum the test signals can reach, so the first lag is taken as the best so far.
    // A later lag with an equal sum does not replace it.
    double bestSum = -1.0e300;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        // Sums the frames where both signals exist. A positive lag means the output is late: if
        // output[i + 3] equals reference[i], the sum peaks at lag 3.
        for (int i = 0; i < n; ++i)
            if (i + lag >= 0 && i + lag < n)
                sum += (double) reference[i] * output[i + lag];
        if (sum > bestSum)
        {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

// Both pointers must hold n frames. Tests ask for exactly 0 where audio has to pass unchanged; n =
// 0 gives 0 as well, so an empty region has to be ruled out separately.
float maxDifference (const float* a, const float* b, int n)
{
    float d = 0.0f;
    for (int i = 0; i < n; ++i)
        d = std::max (d, std::abs (a[i] - b[i]));
    return d;
}
} // namespace

TEST (MeldrinRestore, TheRestoredRegionPlaysInPlaceToTheSampleAndOnlyOverItsRange)
{
    Rig rig;
    // Deliberately uneven against the blocks: 30001 = 58 x 512 + 305, so the take ends in a short
    // block. In the playback below, the region begins at frame 184 of a 256-frame block and ends
    // inside another, so both edges are met mid-block.
    const int length = 30001;
    const juce::int64 start = 96000;
    const auto take = testsignals::whiteNoise (length, 0.5f, 2, 7);
    rig.capture (take, start);
    ASSERT_EQ (rig.p->getCaptureState(), MeldrinProcessor::captured);
    ASSERT_EQ (rig.p->getRegionLength(), length);
    EXPECT_EQ (rig.p->getRegionStart(), start);

    // One pass submits the job, polls it, fetches the result and stores it, since the test's wait
    // returns at once.
    rig.pass();
    ASSERT_EQ (rig.p->getCaptureState(), MeldrinProcessor::restored) << rig.p->getStatusText();
    EXPECT_EQ (rig.p->getStatusText(), "");
    const auto submits = rig.mock.requests();
    // The mock's list also holds status and job requests, so the submission is found by being the
    // first POST.
    const auto submit = std::find_if (submits.begin(), submits.end(), [] (auto& r) { return r.method == "POST"; });
    ASSERT_NE (submit, submits.end());
    EXPECT_EQ (submit->queryValue ("task"), "restore");
    EXPECT_EQ (submit->queryValue ("frames"), juce::String (length));
    EXPECT_EQ (submit->queryValue ("sr"), "48000");
    // Two channels of 4-byte floats make 8 bytes a frame, here 240008 bytes.
    EXPECT_EQ (submit->bodySize, (std::size_t) length * 8);
    EXPECT_EQ (rig.mock.liveJobs(), 0) << "the job is deleted once its result is stored";

    // The host plays other audio over a wider span: the mock's restoration
    // (half the captured audio) replaces it only inside the region.
    const int before = 3000, after = 3000;
    // Another seed than the take's, so host audio that leaked into the region could not be
    // mistaken for the restoration, nor the other way round.
    const auto other = testsignals::whiteNoise (before + length + after, 0.5f, 2, 99);
    rig.head.position = start - before;
    const auto out = play (*rig.p, rig.head, other, 256);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (maxDifference (out.getReadPointer (c), other.getReadPointer (c), before), 0.0f) << "before the region";
        EXPECT_EQ (maxDifference (out.getReadPointer (c, before + length), other.getReadPointer (c, before + length), after), 0.0f)
            << "after the region";
        // Past the 5 ms fades at the region's ends the restoration is heard alone.
        const int fade = 240;
        juce::AudioBuffer<float> expected (1, length);
        for (int i = 0; i < length; ++i)
            expected.setSample (0, i, take.getSample (c, i) * 0.5f);
        EXPECT_LT (maxDifference (out.getReadPointer (c, before + fade), expected.getReadPointer (0, fade), length - 2 * fade), 1.0e-6f);
        // Halving the take does not move the peak of the correlation, so a lag of 0 shows that the
        // audio is in place to the sample, with 64 frames searched either way.
        EXPECT_EQ (bestLag (take.getReadPointer (c), out.getReadPointer (c, before), length, 64), 0);
    }
    EXPECT_FALSE (rig.p->isPlayingRestored()) << "the last block lay past the region";

    // From the middle of the region: the frames of the matching offset.
    const int offset = 12345;
    // The offset is no multiple of the block size (24 x 512 + 57), so playback has to follow the
    // play head's position and not a count of blocks from the region's start.
    rig.head.position = start + offset;
    juce::AudioBuffer<float> quiet (2, 4096);
    quiet.clear();
    const auto middle = play (*rig.p, rig.head, quiet, 512);
    EXPECT_TRUE (rig.p->isPlayingRestored());
    for (int i = 240; i < 4096; ++i) // after the wet ramp of entering the region
        ASSERT_NEAR (middle.getSample (0, i), take.getSample (0, offset + i) * 0.5f, 1.0e-6f) << i;
}

// Six failures, from no service at all to a result of the wrong size, run with and without an
// earlier restoration. The absent service has no second variant, which leaves eleven runs. In
// each, the message must match and the audio already held must stay as it was.
TEST (MeldrinRestore, AFailedOrAbsentServiceGivesItsMessageAndLeavesTheAudioAlone)
{
    struct Case
    {
        const char* name;
        bool engineThere;
        std::function<void (MockEngine&)> setUp;
        juce::String message;
    };
    // Makes a set-up step that cuts the connection at one stage of a job. With onPoll true it hits
    // the status polls and the suffix is not looked at; otherwise it hits paths ending in the
    // suffix. Requests that do not match return nullopt, so the mock answers them as usual.
    const auto closeFrom = [] (const char* suffix, bool onPoll) {
        return [suffix, onPoll] (MockEngine& m) {
            m.setOverride ([suffix, onPoll] (const mockengine::Request& r) -> std::optional<Response> {
                // The result lies under /jobs/ too, so it has to be excluded here, or the polling
                // case could not be told from the one that dies at the result.
                const bool isPoll = r.method == "GET" && r.path.startsWith ("/jobs/") && ! r.path.endsWith ("/result");
                if ((onPoll && isPoll) || (! onPoll && r.path.endsWith (suffix)))
                {
                    Response dead;
                    dead.closeAtOnce = true;
                    return dead;
                }
                return std::nullopt;
            });
        };
    };
    // In the short result, -8 bytes is one stereo frame of floats: 65528 bytes instead of 65536
    // for the 8192 frames sent. That is enough to reject the whole result.
    const std::vector<Case> cases {
        { "absent", false, [] (MockEngine&) {}, "Tolva Engine not running - press Process again once it shows ready." },
        { "dies while polled", true, closeFrom ("", true), "Lost the connection to the engine." },
        { "dies before the result", true, closeFrom ("/result", false), "Couldn't fetch the result." },
        { "job error", true, [] (MockEngine& m) { JobPlan plan; plan.finalState = "error"; plan.message = "out of memory"; m.setJobPlan (plan); },
          "Engine: out of memory" },
        { "short result", true, [] (MockEngine& m) { JobPlan plan; plan.resultByteDelta = -8; m.setJobPlan (plan); },
          "The engine returned the wrong length." },
        { "refused", true, [] (MockEngine& m) { m.setSubmitBody (R"({"error":"busy"})"); }, "Engine error: busy" },
    };
    for (const auto& c : cases)
    {
        for (const bool earlierRestoration : { false, true })
        {
            SCOPED_TRACE (juce::String (c.name) + (earlierRestoration ? ", with an earlier restoration" : ""));
            Rig rig (48000.0, c.engineThere);
            const auto take = testsignals::whiteNoise (8192, 0.5f, 2, 3);
            rig.capture (take, 48000);
            if (earlierRestoration)
            {
                if (! c.engineThere)
                    continue; // nothing to restore first without a service
                rig.pass();
                ASSERT_EQ (rig.p->getCaptureState(), MeldrinProcessor::restored);
                // A new capture is sent by the next pass on its own, but a region already restored
                // is sent again after this request.
                rig.p->processButtonClicked();
            }
            // Taken before the failure is set up. Without an earlier restoration heldRegion
            // returns silence, so the comparison below then shows that no part of a failed result
            // was stored.
            const auto before = heldRegion (*rig.p, true);
            // Set up after the earlier restoration, which needs a mock that still works.
            c.setUp (rig.mock);
            rig.pass();
            EXPECT_EQ (rig.p->getStatusText(), c.message);
            // A failed second attempt falls back to the restoration already held; the state is
            // failed where there is nothing to fall back to.
            EXPECT_EQ (rig.p->getCaptureState(), earlierRestoration ? MeldrinProcessor::restored : MeldrinProcessor::failed);
            EXPECT_EQ (rig.p->hasRestoredAudio(), earlierRestoration);
            const auto after = heldRegion (*rig.p, true);
            EXPECT_EQ (maxDifference (before.getReadPointer (0), after.getReadPointer (0), 8192), 0.0f) << "restored audio untouched";
            const auto original = heldRegion (*rig.p, false);
            EXPECT_EQ (maxDifference (original.getReadPointer (1), take.getReadPointer (1), 8192), 0.0f) << "captured audio untouched";

            // Played over: without a restoration the host's audio passes unchanged.
            rig.head.position = 48000;
            const auto through = play (*rig.p, rig.head, take, 512);
            // With an earlier restoration the region plays that instead of the host's audio, so
            // the comparison does not apply.
            if (! earlierRestoration)
                EXPECT_EQ (maxDifference (through.getReadPointer (0), take.getReadPointer (0), 8192), 0.0f);
        }
    }
}

TEST (MeldrinRestore, ProcessDuringAJobCancelsIt)
{
    for (const bool earlierRestoration : { false, true })
    {
        Rig rig;
        rig.capture (testsignals::whiteNoise (4096, 0.5f, 2), 0);
        if (earlierRestoration)
            rig.pass();
        JobPlan slow;
        slow.pollsBeforeFinal = -1;
        rig.mock.setJobPlan (slow);
        // The same button has two meanings: here, with no job running, it asks for one; pressed
        // inside the wait below, it cancels.
        rig.p->processButtonClicked();
        int waits = 0;
        rig.onWait = [&] (int) {
            // The wait is called from within the pass on this same thread, so the press lands in
            // the middle of the job without a second thread. Testing for equality makes it a
            // single press, as a further one could ask for a new job.
            if (++waits == 2)
                rig.p->processButtonClicked(); // the user presses Cancel while it runs
        };
        rig.pass();
        EXPECT_EQ (rig.p->getStatusText(), "Cancelled.");
        EXPECT_EQ (rig.p->getCaptureState(), earlierRestoration ? MeldrinProcessor::restored : MeldrinProcessor::failed);
        // Finished jobs are deleted as well. An earlier restoration therefore adds one DELETE to
        // that of the cancelled job.
        EXPECT_EQ (rig.mock.countOf ("DELETE", "/jobs/"), earlierRestoration ? 2 : 1) << "the cancelled job is deleted";
    }
}

TEST (MeldrinCapture, EveryBlockIsStoredWhileAnotherThreadGrowsAndReadsTheStore)
{
    // Another thread keeps the store growing and reads the region the whole
    // time (what the worker and the region view do): the audio thread waits
    // for neither, and no block of the take is lost to them.
    Rig rig (8000.0);
    const int block = 512, blocks = 1200; // 77 seconds: more than arming holds room for
    const auto take = testsignals::whiteNoise (block * blocks, 0.5f, 2, 11);
    rig.p->captureButtonClicked();
    rig.head.position = 1000;
    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 };
    std::thread other ([&] {
        while (! done)
        {
            rig.p->runWorkerPass(); // grows the store ahead of the take
            heldRegion (*rig.p, false);
            ++reads;
        }
    });
    // Copied before the guarded scope opens, since the copy allocates.
    juce::AudioBuffer<float> audio (take);
    {
        // At about a thousand times the real pace, so the other thread gets
        // to grow the store before the take reaches its end.
        audiothreadguard::AudioThreadScope audio_;
        playInPlace (*rig.p, rig.head, audio, block, true, [] { std::this_thread::sleep_for (std::chrono::microseconds (60)); });
    }
    done = true;
    // Joined before the host is stopped. Once the take is closed, a further pass would submit it
    // for restoring, and this test is about the store while it is being filled.
    other.join();
    EXPECT_EQ (audiothreadguard::getCounts().total(), 0) << audiothreadguard::describeFirstViolation();
    EXPECT_GT (reads.load(), 0);
    stopHost (*rig.p, rig.head);
    // Asserted before the comparison, which reads this many frames from a buffer sized by the
    // region's length.
    ASSERT_EQ (rig.p->getRegionLength(), block * blocks);
    const auto held = heldRegion (*rig.p, false);
    for (int c = 0; c < 2; ++c)
        ASSERT_EQ (maxDifference (held.getReadPointer (c), take.getReadPointer (c), block * blocks), 0.0f) << "channel " << c;
}

TEST (MeldrinRestore, RestoredAudioHandedOverWhilePlayingIsHeardWholeFromABlockStart)
{
    // Handed over again and again while the audio thread plays over the
    // region: each block plays one hand-over whole, never an older one, and
    // the audio thread neither waits nor allocates nor frees.
    Rig rig;
    const auto take = testsignals::whiteNoise (48000, 0.5f, 2, 3);
    rig.capture (take, 0);
    const int length = rig.p->getRegionLength();
    ASSERT_EQ (length, 48000);
    // Set by hand because the check is not given playInPlace, which normally does this, and the
    // stop at the end of the capture left the head not playing.
    rig.head.playing = true;
    // The check drives three callbacks: one hands over a new buffer, one puts the head back at the
    // region's start, one moves it on by the frames played.
    wholehandovers::check (
        *rig.p, length, [&] (std::shared_ptr<const juce::AudioBuffer<float>> audio) { rig.p->handOverRestored (std::move (audio)); },
        [&] { rig.head.position = 0; }, [&] (int frames) { rig.head.position += frames; });
}

TEST (MeldrinCapture, TheStoreGrowsWithTheTakeAndIsGivenBackWhenReleased)
{
    const double rate = 8000.0;
    Rig rig (rate);
    const int fullRegion = (int) (rate * MeldrinProcessor::regionSeconds);
    EXPECT_EQ (rig.p->getCaptureCapacity(), 0) << "nothing is held before a capture";
    rig.p->captureButtonClicked();
    // Read before any pass has run since arming, so the button itself must reserve the first room.
    // Otherwise the first block could arrive with nowhere to go.
    const int armedCapacity = rig.p->getCaptureCapacity();
    EXPECT_GE (armedCapacity, (int) (rate * 10));
    EXPECT_LE (armedCapacity, (int) (rate * MeldrinProcessor::headroomSeconds) + tolva::CaptureStore::chunkFrames)
        << "arming holds seconds, not the whole region";

    // 100 seconds with a worker pass every second of audio.
    const auto take = testsignals::sine (220.0, rate, (int) (rate * 100), 0.5f, 2);
    juce::AudioBuffer<float> audio (take);
    int frames = 0;
    playInPlace (*rig.p, rig.head, audio, 400, true, [&] {
        // Twenty blocks of 400 make 8000 frames, so the count meets each full second exactly and
        // the store gets 100 chances to grow during the take.
        if ((frames += 400) % (int) rate == 0)
            rig.pass();
    });
    // Frames that found no room would be missing from this count, which has to reach 800000.
    EXPECT_EQ (rig.p->getCapturedSamples(), (int) (rate * 100)) << "the store kept ahead of the take";
    stopHost (*rig.p, rig.head);
    const auto held = heldRegion (*rig.p, false);
    EXPECT_EQ (maxDifference (held.getReadPointer (1), take.getReadPointer (1), take.getNumSamples()), 0.0f);

    rig.mock.setOverride ([] (const mockengine::Request&) -> std::optional<Response> { Response dead; dead.closeAtOnce = true; return dead; });
    rig.pass(); // the restore fails; the room ahead of the take goes back
    // Less than one chunk above the take: the unused end of the last chunk may remain, but not the
    // room that was reserved ahead.
    EXPECT_LT (rig.p->getCaptureCapacity(), (int) (rate * 100) + tolva::CaptureStore::chunkFrames);
    EXPECT_LT (rig.p->getCaptureCapacity(), fullRegion);

    rig.p->clearButtonClicked();
    EXPECT_EQ (rig.p->getCaptureCapacity(), 0);
    EXPECT_EQ (rig.p->getRestoredCapacity(), 0);
}

TEST (MeldrinCapture, ATakeEndsItselfWhenTheRegionIsFull)
{
    const double rate = 8000.0;
    Rig rig (rate);
    rig.p->captureButtonClicked();
    // Ten seconds more than a region holds: 2480000 frames are played and 2400000 are kept.
    juce::AudioBuffer<float> audio (2, (int) (rate * 310));
    audio.clear();
    int frames = 0;
    playInPlace (*rig.p, rig.head, audio, 500, true, [&] {
        if ((frames += 500) % 8000 == 0)
            rig.pass();
    });
    EXPECT_EQ (rig.p->getCapturedSamples(), (int) (rate * 300));
    // The exact state is left open because passes go on during the last ten seconds and may
    // already have taken the finished region further than captured.
    EXPECT_NE (rig.p->getCaptureState(), MeldrinProcessor::capturing);
}

TEST (MeldrinCapture, TheCaptureFollowsThePlayHead)
{
    {
        // Stopping before any block keeps the plug-in armed.
        Rig rig;
        // The block that stopHost sends is not a playing one, so it neither starts a take nor
        // disarms.
        rig.p->captureButtonClicked();
        stopHost (*rig.p, rig.head);
        EXPECT_EQ (rig.p->getCaptureState(), MeldrinProcessor::armed);
    }
    {
        // A host without sample times: one block, sent at once.
        Rig rig;
        rig.head.hasSampleTime = false;
        rig.p->captureButtonClicked();
        play (*rig.p, rig.head, testsignals::whiteNoise (2048, 0.5f, 2), 512);
        EXPECT_EQ (rig.p->getCaptureState(), MeldrinProcessor::captured);
        // Of the four blocks played, the first one makes the region and the other three are left
        // out.
        EXPECT_EQ (rig.p->getRegionLength(), 512);
        EXPECT_EQ (rig.p->getRegionStart(), 0);
    }
    {
        // A mono layout stores its channel in both and plays restored channel 0.
        Rig rig;
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        // Asserted because a refused layout would leave the processor in stereo while the test
        // feeds it mono blocks.
        ASSERT_TRUE (rig.p->setBusesLayout (mono));
        // Prepared again after the change of layout, as a host does.
        rig.p->prepareToPlay (48000.0, 512);
        const auto take = testsignals::whiteNoise (4096, 0.5f, 1, 5);
        rig.capture (take, 0);
        const auto held = heldRegion (*rig.p, false);
        EXPECT_EQ (maxDifference (held.getReadPointer (1), take.getReadPointer (0), 4096), 0.0f);
        rig.pass();
        ASSERT_EQ (rig.p->getCaptureState(), MeldrinProcessor::restored);
        rig.head.position = 0;
        juce::AudioBuffer<float> quiet (1, 4096);
        quiet.clear();
        const auto out = play (*rig.p, rig.head, quiet, 512);
        // Frame 2000 of 4096 lies clear of the 240-frame fades at both ends.
        EXPECT_NEAR (out.getSample (0, 2000), take.getSample (0, 2000) * 0.5f, 1.0e-6f);
    }
}

TEST (MeldrinRestore, CompareMixAndOutputActOnThePlayback)
{
    Rig rig;
    const auto take = testsignals::whiteNoise (24000, 0.5f, 2, 21);
    rig.capture (take, 0);
    rig.pass();
    ASSERT_EQ (rig.p->getCaptureState(), MeldrinProcessor::restored);
    const auto other = testsignals::whiteNoise (24000, 0.5f, 2, 22);

    struct Case { float compare, mix, output; };
    for (const auto& c : { Case { 1.0f, 100.0f, 0.0f }, Case { 0.0f, 50.0f, 0.0f }, Case { 0.0f, 100.0f, -6.0f } })
    {
        // The three parameters are set for each case, so nothing carries over from the one before.
        setParam (*rig.p, meldrin::ids::compare, c.compare);
        setParam (*rig.p, meldrin::ids::mix, c.mix);
        setParam (*rig.p, meldrin::ids::output, c.output);
        rig.p->prepareToPlay (48000.0, 512); // the ramps start at their targets
        rig.head.position = 0;
        const auto out = play (*rig.p, rig.head, other, 512);
        EXPECT_TRUE (rig.p->isPlayingRestored());
        // The expected values worked out independently. Compare switches the restoration off
        // whatever the mix is; -6 dB gives a gain of about 0.501.
        const float g = std::pow (10.0f, c.output / 20.0f), wet = c.compare > 0.5f ? 0.0f : c.mix / 100.0f;
        for (int i = 2000; i < 22000; i += 97)
        {
            const float dry = other.getSample (0, i), restoredValue = take.getSample (0, i) * 0.5f;
            // The mix runs from the host's audio to the restored audio and the gain comes last.
            // With dry 0.2, restored 0.1 and a mix of 50 the sum is 0.15 before the gain.
            ASSERT_NEAR (out.getSample (0, i), (dry + (restoredValue - dry) * wet) * g, 1.0e-5f) << i;
        }
    }
}

TEST (MeldrinProcessor, SettingsKeyAndRateChanges)
{
    Rig rig;
    // The four settings a restore depends on, at their defaults and with two decimals. Comparing
    // this text with the one kept from the last restore tells whether the settings changed.
    EXPECT_EQ (rig.p->makeSettingsKey(), "50.00|2.00|1.00|0.00");
    rig.capture (testsignals::whiteNoise (4096, 0.5f, 2), 0);
    rig.pass();
    EXPECT_FALSE (rig.p->settingsChanged());
    setParam (*rig.p, meldrin::ids::mix, 30.0f);
    EXPECT_FALSE (rig.p->settingsChanged()) << "mix is not a restore setting";
    setParam (*rig.p, meldrin::ids::quality, 3.0f);
    EXPECT_TRUE (rig.p->settingsChanged());

    rig.p->prepareToPlay (48000.5, 512);
    EXPECT_EQ (rig.p->getCaptureState(), MeldrinProcessor::restored) << "half a hertz keeps the region";
    // A real change of rate drops the region and gives its memory back, since the frames and the
    // start position were counted at the old rate.
    rig.p->prepareToPlay (48002.5, 512);
    EXPECT_EQ (rig.p->getCaptureState(), MeldrinProcessor::idle);
    EXPECT_EQ (rig.p->getStatusText(), "Sample rate changed - capture again.");
    EXPECT_EQ (rig.p->getCaptureCapacity(), 0);
}

TEST (MeldrinProcessor, TheAudioThreadNeitherAllocatesNorWaits)
{
    Rig rig;
    const auto take = testsignals::whiteNoise (48000, 0.5f, 2, 4);
    juce::AudioBuffer<float> audio (take);
    juce::AudioBuffer<float> quiet (2, 512);
    quiet.clear();
    rig.p->captureButtonClicked();
    {
        // The scope covers the stop as well as the take, because closing the region also happens
        // on the audio thread. The buffers are made beforehand, as building them allocates.
        audiothreadguard::AudioThreadScope audio_;
        playInPlace (*rig.p, rig.head, audio, 512);
        playInPlace (*rig.p, rig.head, quiet, 512, false);
    }
    ASSERT_EQ (rig.p->getCaptureState(), MeldrinProcessor::captured);
    rig.pass();
    ASSERT_EQ (rig.p->getCaptureState(), MeldrinProcessor::restored);
    juce::AudioBuffer<float> again (take);
    // The take moved the head on to 48000, so it is put back to play over the region.
    rig.head.position = 0;
    {
        audiothreadguard::AudioThreadScope audio_;
        playInPlace (*rig.p, rig.head, again, 512);
    }
    EXPECT_EQ (audiothreadguard::getCounts().total(), 0) << audiothreadguard::describeFirstViolation();
}

TEST (MeldrinRestore, AResultThatArrivesAfterANewCaptureWasArmedIsDropped)
{
    struct Case { const char* name; bool rearm; int expectedState; };
    for (const auto& c : { Case { "armed again", true, MeldrinProcessor::armed }, Case { "cleared", false, MeldrinProcessor::idle } })
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.capture (testsignals::whiteNoise (4096, 0.5f, 2), 0);
        // A first restoration is made so that the dropped result is not the sole thing at stake:
        // acting during the second job must also take away the audio of the first.
        rig.pass();
        ASSERT_EQ (rig.p->getCaptureState(), MeldrinProcessor::restored);
        const auto session = rig.p->getSession();
        rig.p->processButtonClicked();
        // The user acts while the result is on its way.
        auto* p = rig.p.get();
        // Runs when the result is asked for, so the job is finished but nothing is stored yet.
        // Returning nullopt lets the mock still deliver the result, which the processor then has
        // to discard by itself.
        rig.mock.setOverride ([p, c] (const mockengine::Request& r) -> std::optional<Response> {
            if (r.path.endsWith ("/result"))
            {
                if (c.rearm)
                    p->captureButtonClicked();
                else
                    p->clearButtonClicked();
            }
            return std::nullopt;
        });
        rig.pass();
        EXPECT_EQ (rig.p->getCaptureState(), c.expectedState);
        EXPECT_FALSE (rig.p->hasRestoredAudio());
        EXPECT_EQ (rig.p->getRestoredCapacity(), 0);
        EXPECT_EQ (rig.p->getSession(), session) << "no new kept files for a region that is gone";
        // Dropping the result does not excuse the processor from deleting the job on the engine.
        EXPECT_EQ (rig.mock.liveJobs(), 0);
    }
}

TEST (MeldrinRestore, TheRegionsEndsFadeOverFiveMilliseconds)
{
    // Blocks that begin exactly at the region's start: entering the region
    // ramps the restored audio in over 240 frames while the region's own fade
    // runs over the same frames, so frame i carries (i + 1) / 240 x i / 240 of
    // it; at the end only the region's fade, (L - k - 1) / 240.
    Rig rig;
    const int length = 240 * 40;
    const juce::int64 start = 48000;
    const auto take = testsignals::whiteNoise (length, 0.5f, 2, 31);
    rig.capture (take, start, 240);
    rig.pass();
    ASSERT_EQ (rig.p->getCaptureState(), MeldrinProcessor::restored);

    const auto other = testsignals::whiteNoise (length, 0.5f, 2, 32);
    rig.head.position = start;
    const auto out = play (*rig.p, rig.head, other, 240);
    // The expected frame k when a share a of the restoration is heard: 0 gives the host's audio, 1
    // gives half the take.
    const auto reference = [&] (int k, float a) {
        const float dry = other.getSample (0, k);
        return dry + (take.getSample (0, k) * 0.5f - dry) * a;
    };
    // At k = 0 the product is 0 and the host's audio is heard alone; at k = 119 it is 120/240 x
    // 119/240, about 0.248; at k = 239 it is 239/240.
    for (int k = 0; k < 240; ++k)
        ASSERT_NEAR (out.getSample (0, k), reference (k, (float) (k + 1) / 240.0f * (float) k / 240.0f), 1.0e-6f) << k;
    // The share falls from 239/240 at frame 9360 to 0 at frame 9599, so the last frame of the
    // region is already the host's own.
    for (int k = length - 240; k < length; ++k)
        ASSERT_NEAR (out.getSample (0, k), reference (k, (float) (length - k - 1) / 240.0f), 1.0e-6f) << k;
}

TEST (MeldrinRestore, EachRestoreKeepsANewPairOfFilesAndTheEarlierOnesStay)
{
    Rig rig;
    rig.capture (testsignals::whiteNoise (4096, 0.5f, 2), 0);
    rig.pass();
    const auto first = rig.p->getSession();
    rig.p->processButtonClicked();
    rig.pass();
    const auto second = rig.p->getSession();
    // A saved state finds its audio by session name, so a second restore must take a new name, or
    // a state saved earlier would come back with different audio.
    EXPECT_NE (first, second);
    for (const auto& session : { first, second })
        for (const auto& suffix : { "_original.wav", "_restored.wav" })
            EXPECT_TRUE (rig.folders.kept.getChildFile (session + suffix).existsAsFile()) << session << suffix;
    // Nothing ending in .saving may be left beside the finished files once the passes are over.
    EXPECT_EQ (rig.folders.kept.findChildFiles (juce::File::findFiles, false, "*.saving").size(), 0);
}
