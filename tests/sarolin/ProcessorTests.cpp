// The processor measured in process: a line captured against the host's play
// head, converted by the mock engine and played back in place to the sample;
// hand-overs to the audio thread while it plays; the memory a capture holds; the engine
// absent or gone mid-job; and the audio thread watched while it works.

#include "SarolinTesting.h"

#include "tests/plugin_kit/WholeHandOvers.h"
#include "tests/support/AudioThreadGuard.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace sarolintest;
using mockengine::JobPlan;
using mockengine::MockEngine;

namespace
{
// Runs the processor inside the test against a mock engine and a host play head the test moves,
// and checks its states, texts, memory and samples. The usual path: a Rig is built, a line is
// played into an armed capture, a stopped block ends it, one worker pass converts it, and the head
// goes back to play the result. A Rig's processor has no thread, so worker tasks happen only when
// runWorkerPass is called, and the order of calls decides what a test sees. The last test starts
// the real thread instead.
struct Rig
{
    Folders folders;
    std::unique_ptr<MockEngine> mock = std::make_unique<MockEngine>();
    HostPlayHead head;
    // Declared after the folders, the mock and the play head, so it is destroyed before them;
    // until then it is set to the head's address and the mock's port.
    std::unique_ptr<SarolinProcessor> p;
    std::function<void (int)> onWait;
    double rate;

    // Port 0 stands for the mock's own port; another number sends the processor elsewhere while
    // the mock still exists.
    explicit Rig (double r = 48000.0, int port = 0) : rate (r)
    {
        mock->setVoicesBody (oneTrainedVoice());
        // The callback looks at onWait on each wait instead of copying it, so a test can set it
        // after the Rig is built. It holds the Rig's address, so a Rig must stay where it was
        // built.
        p = std::make_unique<SarolinProcessor> (optionsFor (folders, port != 0 ? port : mock->port(), [this] (int ms) {
            if (onWait)
                onWait (ms);
        }));
        p->setPlayHead (&head);
        p->prepareToPlay (rate, 512);
        p->selectVoice ("Lead");
        p->runWorkerPass(); // the first pass reads the status and the voices
    }

    /** Arms, plays `line` from `start` on, stops the host: the capture ends. */
    void capture (juce::AudioBuffer<float> line, juce::int64 start, int block = 512)
    {
        // The line is taken by value because processBlock writes into its buffer; the caller's
        // copy stays intact for later comparisons. The one stopped block at the end matters:
        // without it the state would remain capturing and no conversion would be requested.
        p->armCapture();
        head.position = start;
        play (*p, head, line, block);
        juce::AudioBuffer<float> stop (line.getNumChannels(), block);
        stop.clear();
        play (*p, head, stop, block, false);
    }
};
} // namespace

TEST (SarolinRoundTrip, TheConvertedLinePlaysBackInPlaceToTheSample)
{
    Rig rig;
    JobPlan plan;
    plan.pollsBeforeFinal = 3;
    // Negative and not 1, so the converted line cannot pass for the input: a sample of 0.4 must
    // come back as -0.2.
    plan.resultGain = -0.5f;
    rig.mock->setJobPlan (plan);

    const juce::int64 start = 480000; // 10.0 s
    const int frames = 4 * 48000;     // stopped at 14.0 s
    const auto line = testsignals::whiteNoise (frames, 0.5f, 2, 11);
    rig.capture (line, start, 500);

    EXPECT_EQ (rig.p->captureState.load(), SarolinProcessor::captured);
    EXPECT_EQ (rig.p->regionStartSample.load(), start);
    EXPECT_EQ (rig.p->regionLength.load(), frames);
    EXPECT_TRUE (rig.p->convertRequested.load()); // converts without a click

    rig.p->runWorkerPass();
    ASSERT_EQ (rig.p->captureState.load(), SarolinProcessor::converted) << rig.p->getStatus();
    EXPECT_TRUE (rig.p->hasConverted.load());
    EXPECT_EQ (rig.mock->countOf ("POST", "/jobs"), 1);
    for (const auto& r : rig.mock->requests())
        if (r.method == "POST" && r.path == "/jobs")
        {
            EXPECT_EQ (r.queryValue ("frames"), juce::String (frames));
            EXPECT_EQ (r.queryValue ("voice"), "Lead");
            // Two channels of 4-byte floats make 8 bytes a frame, here 192000 * 8 = 1536000 bytes.
            EXPECT_EQ (r.bodySize, (std::size_t) frames * 8);
        }

    // The host plays from 9.5 s to 14.5 s over silence: what comes out is the
    // converted line (the line times -0.5) at its place on the timeline.
    const int lead = 24000;
    juce::AudioBuffer<float> output (2, frames + 2 * lead);
    output.clear();
    rig.head.position = start - lead;
    // Captured in blocks of 500 but played in blocks of 333, so the region starts inside a block:
    // 72 * 333 = 23976, and frame 24000 lies 24 frames into the next one. Placing the line at
    // block starts only would show as a shift.
    play (*rig.p, rig.head, output, 333);

    const int fade = 240; // 5 ms at 48 kHz
    for (int c = 0; c < 2; ++c)
    {
        juce::AudioBuffer<float> expected (1, output.getNumSamples());
        expected.clear();
        for (int k = 0; k < frames; ++k)
            expected.setSample (0, lead + k, -0.5f * line.getSample (c, k));
        // Both windows begin 2000 frames ahead of the region, and lags up to 1000 frames either
        // way are tried, so a shifted line would peak at its shift. The expected signal already
        // carries the -0.5, which makes the best match a positive sum.
        EXPECT_EQ (crossCorrelationPeak (expected.getReadPointer (0) + lead - 2000, output.getReadPointer (c) + lead - 2000, 48000, 1000), 0);

        double worst = 0.0;
        for (int k = fade; k < frames - fade; ++k)
            worst = std::max (worst, (double) std::abs (output.getSample (c, lead + k) - expected.getSample (0, lead + k)));
        EXPECT_LT (worst, 1.0e-6) << "channel " << c;
        // Outside the region the input (silence) passes.
        EXPECT_EQ (juce::AudioBuffer<float> (output.getArrayOfWritePointers(), 2, 0, lead).getMagnitude (c, 0, lead), 0.0f);
        EXPECT_EQ (output.getMagnitude (c, lead + frames, lead), 0.0f);
    }
    // The region's first and last samples are faded to nothing.
    EXPECT_EQ (output.getSample (0, lead), 0.0f);
    EXPECT_EQ (output.getSample (1, lead + frames - 1), 0.0f);
}

TEST (SarolinRoundTrip, MixCompareAndOutputActOnPlayback)
{
    struct Case { float mix; bool compare; float outputDb; float convertedShare; float gain; };
    // The last two columns are the share of the converted line and the output gain as a factor,
    // 10^(dB / 20): -6 dB is 10^-0.3, about 0.501, and -24 dB is 10^-1.2, about 0.063.
    const Case cases[] = { { 100.0f, false, 0.0f, 1.0f, 1.0f }, { 50.0f, false, 0.0f, 0.5f, 1.0f },
                           { 100.0f, true, 0.0f, 0.0f, 1.0f }, { 100.0f, false, -6.0f, 1.0f, std::pow (10.0f, -0.3f) },
                           { 100.0f, false, -24.0f, 1.0f, std::pow (10.0f, -1.2f) } };
    for (const auto& c : cases)
    {
        Rig rig;
        rig.mock->setJobPlan (JobPlan { 0, "done", {}, {}, 0, 0.25f });
        const auto line = testsignals::whiteNoise (48000, 0.5f, 2, 3);
        rig.capture (line, 96000);
        rig.p->runWorkerPass();
        ASSERT_EQ (rig.p->captureState.load(), SarolinProcessor::converted);
        setParam (*rig.p, sarolin::ids::mix, c.mix);
        setParam (*rig.p, sarolin::ids::compare, c.compare ? 1.0f : 0.0f);
        setParam (*rig.p, sarolin::ids::output, c.outputDb);
        // The rate is the one the line was captured at, so the region survives this call; a
        // different rate would drop it.
        rig.p->prepareToPlay (48000.0, 512); // the gains jump to their settings

        auto output = line;
        rig.head.position = 96000;
        play (*rig.p, rig.head, output, 512);
        // A tenth of a second is skipped at each end to stay clear of the region's fades. 97
        // shares no factor with 512, so the checked frames fall on varied places within the
        // blocks.
        for (int k = 4800; k < 48000 - 4800; k += 97)
        {
            const float in = line.getSample (1, k);
            // With the engine's gain of 0.25, a mix of 50 gives in + 0.5 * (0.25 * in - in) =
            // 0.625 * in; compare takes the share to 0 and leaves the input.
            const float expected = (in + c.convertedShare * (0.25f * in - in)) * c.gain;
            ASSERT_NEAR (output.getSample (1, k), expected, 1.0e-5f) << c.mix << " " << c.compare << " " << c.outputDb << " at " << k;
        }
    }
}

TEST (SarolinCapture, EveryBlockIsStoredWhileAnotherThreadGrowsAndReadsTheCapture)
{
    // Another thread keeps the capture growing and reads it the whole time
    // (what the worker and the region view do): the audio thread waits for
    // neither, and no block of the line is lost to them.
    Rig rig (8000.0);
    const int block = 512, blocks = 600; // 38 seconds: more than arming holds room for
    auto line = testsignals::whiteNoise (block * blocks, 0.5f, 2, 5);
    const auto original = line;

    rig.p->armCapture();
    rig.head.position = 1000;
    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 };
    std::vector<float> original0, converted0;
    std::thread other ([&] {
        while (! done)
        {
            rig.p->runWorkerPass(); // keeps the capture ahead of the line
            rig.p->readColumnPeaks (64, original0, converted0);
            ++reads;
        }
    });
    {
        audiothreadguard::AudioThreadScope audio;
        juce::MidiBuffer midi;
        rig.head.playing = true;
        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<float> part (line.getArrayOfWritePointers(), 2, b * block, block);
            rig.p->processBlock (part, midi);
            rig.head.position += block;
            // At about a thousand times the real pace, so the other thread
            // gets to grow the capture before the line reaches its end.
            std::this_thread::sleep_for (std::chrono::microseconds (60));
        }
    }
    done = true;
    other.join();
    EXPECT_EQ (audiothreadguard::getCounts().total(), 0) << audiothreadguard::describeFirstViolation();
    // Shows that the other thread finished at least one round; otherwise the test could pass with
    // nothing running alongside.
    EXPECT_GT (reads.load(), 0);
    ASSERT_EQ (rig.p->captureState.load(), SarolinProcessor::capturing);
    ASSERT_EQ (rig.p->capturedSamples.load(), block * blocks);

    const auto stored = rig.p->copyCapture (block * blocks);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block * blocks; ++i)
            ASSERT_EQ (stored.getSample (c, i), original.getSample (c, i)) << "channel " << c << " frame " << i;
}

TEST (SarolinRoundTrip, ALineHandedOverWhilePlayingIsHeardWholeFromABlockStart)
{
    // Handed over again and again while the audio thread plays over the
    // region: each block plays one hand-over whole, never an older one, and
    // the audio thread neither waits nor allocates nor frees.
    Rig rig;
    const auto line = testsignals::whiteNoise (48000, 0.5f, 2, 3);
    rig.capture (line, 0);
    const int length = rig.p->regionLength.load();
    ASSERT_EQ (length, 48000);
    rig.head.playing = true;
    wholehandovers::check (
        *rig.p, length, [&] (std::shared_ptr<const juce::AudioBuffer<float>> audio) { rig.p->handOverConverted (std::move (audio)); },
        [&] { rig.head.position = 0; }, [&] (int frames) { rig.head.position += frames; });
}

TEST (SarolinCapture, BuffersHoldWhatTheLineNeedsAndAreFreedWhenReleased)
{
    Rig rig;
    const double rate = rig.rate;
    const auto bytesFor = [] (double frames) { return (std::size_t) (frames * 2 * sizeof (float)); };
    const std::size_t chunk = bytesFor (tolva::CaptureStore::chunkFrames);
    EXPECT_EQ (rig.p->getCaptureBytes(), 0u);

    rig.p->armCapture();
    EXPECT_LE (rig.p->getCaptureBytes(), bytesFor (10.0 * rate) + chunk); // not 300 s up front
    EXPECT_GE (rig.p->getCaptureBytes(), bytesFor (1.0 * rate));

    // A line longer than the head start: the worker keeps the buffer ahead of it.
    const int frames = (int) (45.0 * rate);
    juce::AudioBuffer<float> line = testsignals::whiteNoise (frames, 0.3f, 2, 9);
    const auto original = line;
    rig.head.position = 0;
    // The line arrives a second at a time with a worker pass after each, as the worker thread
    // would run alongside. Without those passes the room made by arming would have to carry all 45
    // s.
    for (int start = 0; start < frames; start += (int) rate)
    {
        juce::AudioBuffer<float> second (line.getArrayOfWritePointers(), 2, start, std::min ((int) rate, frames - start));
        play (*rig.p, rig.head, second, 512);
        // The limit moves with the line: 41 s for the first piece, or 41 * 48000 * 8 = 15744000
        // bytes and a chunk, and 85 s for the last, which begins at 44 s. Memory may run ahead of
        // the line, but only by a fixed distance.
        EXPECT_LE (rig.p->getCaptureBytes(), bytesFor (start + 41.0 * rate) + chunk);
        rig.p->runWorkerPass();
    }
    juce::AudioBuffer<float> stop (2, 512);
    play (*rig.p, rig.head, stop, 512, false);
    EXPECT_EQ (rig.p->capturedSamples.load(), frames);
    const auto stored = rig.p->copyCapture (frames);
    EXPECT_LT (measure::nullTestDb (stored, original), -290.0);

    // Stopping the host requested a conversion; taking the request back leaves this pass the
    // trimming without a job.
    rig.p->convertRequested = false;
    rig.p->runWorkerPass(); // the finished capture gives back what it did not use
    EXPECT_LE (rig.p->getCaptureBytes(), bytesFor (frames) + chunk);

    // Trimming may leave up to a chunk over; clearing must leave nothing, for the captured and the
    // converted line alike.
    rig.p->clearRegion();
    EXPECT_EQ (rig.p->getCaptureBytes(), 0u);
    EXPECT_EQ (rig.p->getConvertedBytes(), 0u);
}

TEST (SarolinEngineTrouble, AnAbsentOrDyingEngineLeavesTheAudioUntouched)
{
    enum class Trouble { absent, diesMidJob };
    for (const auto trouble : { Trouble::absent, Trouble::diesMidJob })
    {
        // The refused port means no engine from the first request on. With 0 the Rig uses its
        // mock, whose job never ends by itself (-1), so only the vanished engine can end that
        // pass.
        Rig rig (48000.0, trouble == Trouble::absent ? MockEngine::refusedPort() : 0);
        rig.mock->setJobPlan (JobPlan { -1, "done", {}, {}, 0, 0.5f });
        int waits = 0;
        // Runs inside the worker's waits, on the test's own thread, so the engine disappears at a
        // fixed point of the job and not after some elapsed time.
        rig.onWait = [&] (int) {
            if (trouble == Trouble::diesMidJob && ++waits == 5)
                rig.mock.reset(); // the service goes away while the job runs
        };
        const auto line = testsignals::whiteNoise (24000, 0.5f, 2, 21);
        rig.capture (line, 48000);
        rig.p->runWorkerPass();

        const auto expectedText = trouble == Trouble::absent
                                      ? tolva::EngineLink::statusText (rig.p->engineState.load()) + " - press Convert again once it shows ready."
                                      : juce::String ("Lost the connection to the engine.");
        EXPECT_EQ (rig.p->getStatus(), expectedText);
        EXPECT_EQ (rig.p->captureState.load(), SarolinProcessor::failed);
        EXPECT_FALSE (rig.p->hasConverted.load());

        auto output = line;
        rig.head.position = 48000;
        play (*rig.p, rig.head, output, 512);
        // Compared exactly, without a tolerance: with no converted line, not even the edges of the
        // region may be faded.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < line.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (c, i), line.getSample (c, i));
    }
}

TEST (SarolinAudioThread, CaptureLearnAndPlaybackNeitherAllocateNorLock)
{
    Rig rig;
    rig.p->setLearn (true);
    const auto line = testsignals::whiteNoise (3 * tolva::CaptureStore::chunkFrames / 2, 0.5f, 2, 4);
    auto take = line;
    juce::AudioBuffer<float> stop (2, 512);
    stop.clear();
    rig.p->armCapture();
    rig.head.position = 0;
    {
        audiothreadguard::AudioThreadScope audio;
        play (*rig.p, rig.head, take, 512); // crosses a chunk boundary
        play (*rig.p, rig.head, stop, 512, false);
    }
    rig.p->setLearn (false);
    rig.p->runWorkerPass();
    ASSERT_EQ (rig.p->captureState.load(), SarolinProcessor::converted) << rig.p->getStatus();

    auto output = line;
    rig.head.position = 0;
    {
        audiothreadguard::AudioThreadScope audio;
        play (*rig.p, rig.head, output, 512);
    }
}

TEST (SarolinCapture, ArmedWaitsForPlaybackAndASeekEndsTheCapture)
{
    Rig rig;
    rig.p->armCapture();
    auto quiet = testsignals::whiteNoise (4096, 0.1f, 2, 1);
    play (*rig.p, rig.head, quiet, 512, false);
    EXPECT_EQ (rig.p->captureState.load(), SarolinProcessor::armed);

    rig.head.position = 5000;
    play (*rig.p, rig.head, quiet, 512);
    EXPECT_EQ (rig.p->captureState.load(), SarolinProcessor::capturing);
    // The capture ran from 5000 up to 9096, where the next block would have to begin; 100 breaks
    // that run and ends it. Frames played after the jump are not added, which is why the length
    // stays at 4096.
    rig.head.position = 100; // the host jumps
    play (*rig.p, rig.head, quiet, 512);
    EXPECT_EQ (rig.p->captureState.load(), SarolinProcessor::captured);
    EXPECT_EQ (rig.p->regionStartSample.load(), 5000);
    EXPECT_EQ (rig.p->regionLength.load(), 4096);
}

// The region's place and length are counted in samples, which mean other times at another rate:
// 48000 samples last 1 s at 48 kHz and about 1.09 s at 44.1 kHz. So the region is dropped and the
// status says why.
TEST (SarolinState, SampleRateChangeDropsTheRegionWithAMessage)
{
    Rig rig;
    rig.capture (testsignals::whiteNoise (4800, 0.5f, 2, 2), 0);
    ASSERT_GT (rig.p->capturedSamples.load(), 0);
    rig.p->prepareToPlay (44100.0, 512);
    EXPECT_EQ (rig.p->captureState.load(), SarolinProcessor::idle);
    EXPECT_EQ (rig.p->regionLength.load(), 0);
    EXPECT_EQ (rig.p->getStatus(), "Sample rate changed - capture again.");
}

TEST (SarolinCapture, AMonoBusStoresItsChannelTwiceAndPlaysTheConvertedLeft)
{
    Rig rig;
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (rig.p->setBusesLayout (mono));
    // The Rig prepared the processor before the layout changed, so it is prepared again for the
    // mono bus before any block is played.
    rig.p->prepareToPlay (48000.0, 512);
    rig.mock->setJobPlan (JobPlan { 0, "done", {}, {}, 0, 0.5f });

    const auto line = testsignals::whiteNoise (9600, 0.5f, 1, 6);
    rig.capture (line, 2000);
    const auto stored = rig.p->copyCapture (9600);
    for (int i = 0; i < 9600; ++i)
    {
        ASSERT_EQ (stored.getSample (0, i), line.getSample (0, i));
        ASSERT_EQ (stored.getSample (1, i), line.getSample (0, i));
    }
    rig.p->runWorkerPass();
    ASSERT_EQ (rig.p->captureState.load(), SarolinProcessor::converted) << rig.p->getStatus();
    juce::AudioBuffer<float> output (1, 9600);
    output.clear();
    rig.head.position = 2000;
    play (*rig.p, rig.head, output, 512);
    for (int i = 1000; i < 8600; ++i)
        ASSERT_FLOAT_EQ (output.getSample (0, i), 0.5f * line.getSample (0, i));
}

TEST (SarolinCapture, ALineShorterThanTheViewsColumnsGivesEveryColumnASample)
{
    Rig rig;
    auto line = testsignals::whiteNoise (100, 0.5f, 2, 12);
    // The values rise from 0.1 to 0.1 + 0.004 * 99 = 0.496, so a peak of zero can only mean an
    // empty column, and the last column can be checked against the last frame.
    for (int i = 0; i < 100; ++i)
        line.setSample (0, i, 0.1f + 0.004f * (float) i); // never zero
    rig.capture (line, 0, 100);
    std::vector<float> original, converted;
    // 344 columns over 100 frames are about 0.29 frames each. With plain rounding down, columns 1
    // and 2 would both start at frame 0 (100 / 344 and 200 / 344), leaving column 1 an empty span;
    // it must still get a frame.
    rig.p->readColumnPeaks (344, original, converted);
    ASSERT_EQ (original.size(), 344u);
    for (std::size_t k = 0; k < original.size(); ++k)
        ASSERT_GT (original[k], 0.0f) << "column " << k;
    EXPECT_FLOAT_EQ (original.back(), line.getSample (0, 99));
}

TEST (SarolinJob, ResultLengthsVoiceChecksAndCancelGiveTheirTexts)
{
    struct LengthCase { int byteDelta; bool accepted; };
    // The full result is 4800 * 8 = 38400 bytes. One byte or one whole frame less is refused,
    // while 3 bytes more, too few for another frame, are accepted.
    for (const auto& c : { LengthCase { -8, false }, LengthCase { -1, false }, LengthCase { 0, true }, LengthCase { 3, true } })
    {
        Rig rig;
        rig.mock->setJobPlan (JobPlan { 1, "done", {}, {}, c.byteDelta, 0.5f });
        rig.capture (testsignals::whiteNoise (4800, 0.5f, 2, 3), 0);
        rig.p->runWorkerPass();
        EXPECT_EQ (rig.p->captureState.load(), c.accepted ? SarolinProcessor::converted : SarolinProcessor::failed) << c.byteDelta;
        EXPECT_EQ (rig.p->getStatus(), c.accepted ? juce::String() : juce::String ("The engine returned the wrong length.")) << c.byteDelta;
        // Only a result that was accepted is followed by a delete of its job; after a wrong length
        // none is sent.
        EXPECT_EQ (rig.mock->countOf ("DELETE", "/jobs/"), c.accepted ? 1 : 0) << c.byteDelta;
    }

    struct VoiceCase { const char* voices; const char* chosen; const char* status; const char* expected; };
    // In the last row the chosen voice is missing from the list as well, but the engine's own
    // problem text takes precedence.
    const VoiceCase voiceCases[] = {
        { R"({"voices":[]})", "", R"({"voice":{"available":true}})", "Choose a voice first." },
        { R"({"voices":[{"name":"Lead","ready":false,"minutes":2}]})", "Lead", R"({"voice":{"available":true}})", "'Lead' isn't trained yet - use Learn." },
        { R"({"voices":[]})", "Lead", R"({"voice":{"available":false,"problem":"Voice models are missing."}})", "Voice models are missing." },
    };
    for (const auto& c : voiceCases)
    {
        Rig rig;
        rig.mock->setVoicesBody (c.voices);
        rig.mock->setStatusBody (c.status);
        // The Rig's first pass has already read the earlier bodies, so status and voices are
        // fetched again to make the new ones known.
        rig.p->pollEngineStatus();
        rig.p->fetchVoices();
        // The Rig chose Lead, so the case without a voice needs another processor, set up by the
        // same steps except selectVoice.
        if (juce::String (c.chosen).isEmpty())
        {
            // A fresh processor has no voice.
            rig.p = std::make_unique<SarolinProcessor> (optionsFor (rig.folders, rig.mock->port(), [] (int) {}));
            rig.p->setPlayHead (&rig.head);
            rig.p->prepareToPlay (48000.0, 512);
            rig.p->runWorkerPass();
        }
        rig.capture (testsignals::whiteNoise (4800, 0.5f, 2, 3), 0);
        rig.p->runWorkerPass();
        EXPECT_EQ (rig.p->getStatus(), c.expected);
        EXPECT_EQ (rig.mock->countOf ("POST", "/jobs"), 0);
        EXPECT_EQ (rig.p->captureState.load(), SarolinProcessor::failed);
    }

    // Cancelled while the engine works: the job is deleted.
    Rig rig;
    rig.mock->setJobPlan (JobPlan { -1, "done", {}, {}, 0, 0.5f });
    int waits = 0;
    rig.onWait = [&] (int) {
        // The job never ends by itself, and the flag is raised in the middle of the pass, so the
        // worker has to look at it between waits and not only before the job starts.
        if (++waits == 3)
            rig.p->cancelRequested = true; // Convert pressed again: "Cancel"
    };
    rig.capture (testsignals::whiteNoise (4800, 0.5f, 2, 3), 0);
    rig.p->runWorkerPass();
    EXPECT_EQ (rig.p->getStatus(), "Cancelled.");
    EXPECT_EQ (rig.mock->countOf ("DELETE", "/jobs/"), 1);
    EXPECT_EQ (rig.p->captureState.load(), SarolinProcessor::failed);
}

TEST (SarolinThread, TheEngineLinkConvertsByItselfAndStopsWithTheProcessor)
{
    Folders folders;
    MockEngine mock;
    mock.setVoicesBody (oneTrainedVoice());
    HostPlayHead head;
    for (const bool jobEnds : { true, false })
    {
        mock.setJobPlan (JobPlan { jobEnds ? 2 : -1, "done", {}, {}, 0, 0.5f });
        auto options = optionsFor (folders, mock.port(), {});
        options.startWorker = true; // the real "Sarolin engine link" thread
        auto p = std::make_unique<SarolinProcessor> (options);
        p->setPlayHead (&head);
        p->prepareToPlay (48000.0, 512);
        p->selectVoice ("Lead");
        // Tries up to 2000 times with 10 ms between, about 20 s in all, and asks once more at the
        // end so that a condition met during the last sleep still counts.
        const auto waitFor = [] (const std::function<bool()>& done) {
            for (int i = 0; i < 2000 && ! done(); ++i) // a bound for a stuck thread, not a speed goal
                juce::Thread::sleep (10);
            return done();
        };
        // Conversion starts by itself when the line ends, so engine and voice must be known as
        // ready before that, or the job would fail at once.
        ASSERT_TRUE (waitFor ([&] { return p->engineOnline.load() && p->getCurrentVoice().ready; }));

        // The host's audio runs on a thread of its own meanwhile.
        std::atomic<bool> stop { false };
        juce::AudioBuffer<float> line = testsignals::whiteNoise (48000, 0.5f, 2, 2);
        p->armCapture();
        head.position = 0;
        play (*p, head, line, 512);
        juce::AudioBuffer<float> quiet (2, 512);
        quiet.clear();
        play (*p, head, quiet, 512, false);
        // Started only after the line was played on the test's thread, so processBlock has one
        // caller at a time and nothing moves the head, whose fields are plain variables, while
        // this thread runs.
        std::thread audio ([&] {
            juce::AudioBuffer<float> block (2, 512);
            juce::MidiBuffer midi;
            while (! stop.load())
            {
                block.clear();
                p->processBlock (block, midi);
            }
        });
        if (jobEnds)
            EXPECT_TRUE (waitFor ([&] { return p->captureState.load() == SarolinProcessor::converted; })) << p->getStatus();
        else
            EXPECT_TRUE (waitFor ([&] { return p->captureState.load() == SarolinProcessor::converting && mock.countOf ("GET", "/jobs/") > 3; }));
        // The audio thread calls into the processor, so it has to be joined before the processor
        // is destroyed.
        stop = true;
        audio.join();
        // In the second round the worker is in a job that never finishes; the destructor must
        // still return, or the test hangs here.
        p = nullptr; // the thread stops, a job under way or not
    }
}
