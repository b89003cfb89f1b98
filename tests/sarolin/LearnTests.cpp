// Learn: speech the host plays is kept in clips for the current voice and sent
// to the engine; pauses shrink to a quarter second; and a conversion job that
// runs far longer than the ring holds (about 43 s) loses none of it.

#include "SarolinTesting.h"

#include "tests/support/Signals.h"

#include <gtest/gtest.h>

using namespace sarolintest;
using mockengine::JobPlan;
using mockengine::MockEngine;

namespace
{
struct Rig
{
    Folders folders;
    MockEngine mock;
    HostPlayHead head;
    std::unique_ptr<SarolinProcessor> p;
    std::function<void (int)> onWait;
    double rate;

    explicit Rig (double r = 48000.0) : rate (r)
    {
        mock.setVoicesBody (oneTrainedVoice());
        p = std::make_unique<SarolinProcessor> (optionsFor (folders, mock.port(), [this] (int ms) {
            if (onWait)
                onWait (ms);
        }));
        p->setPlayHead (&head);
        p->prepareToPlay (rate, 512);
        p->selectVoice ("Lead");
        p->runWorkerPass();
    }

    /** Samples the engine accepted as clips of the voice. */
    std::size_t uploadedSamples() const
    {
        std::size_t n = 0;
        for (const auto& r : mock.requests())
            if (r.method == "POST" && r.path == "/voices/Lead/clips")
                n += r.bodySize / sizeof (float);
        return n;
    }

    std::vector<std::size_t> clipLengths() const
    {
        std::vector<std::size_t> lengths;
        for (const auto& r : mock.requests())
            if (r.method == "POST" && r.path == "/voices/Lead/clips")
                lengths.push_back (r.bodySize / sizeof (float));
        return lengths;
    }

    void playSpeech (double seconds, float amplitude = 0.3f)
    {
        auto speech = testsignals::sine (220.0, rate, (int) (seconds * rate), amplitude, 2);
        play (*p, head, speech, 480);
    }
};
} // namespace

TEST (SarolinLearn, ALongJobWithLearnOnKeepsEverySample)
{
    Rig rig;
    JobPlan plan;
    // 243 waits of half a second of speech in the job and one after it: 122 s,
    // six clips of 20 s and 2 s sent when Learn stops.
    plan.pollsBeforeFinal = 243;
    rig.mock.setJobPlan (plan);

    const auto line = testsignals::whiteNoise (4800, 0.5f, 2, 1);
    auto take = line;
    rig.p->armCapture();
    play (*rig.p, rig.head, take, 480);
    juce::AudioBuffer<float> stop (2, 480);
    stop.clear();
    play (*rig.p, rig.head, stop, 480, false);
    ASSERT_TRUE (rig.p->convertRequested.load());

    rig.p->setLearn (true);
    std::size_t fed = 0;
    bool feeding = true;
    rig.onWait = [&] (int) {
        if (! feeding)
            return;
        rig.playSpeech (0.5);
        fed += (std::size_t) (0.5 * rig.rate);
    };
    rig.p->runWorkerPass(); // the whole job runs in this pass
    feeding = false;
    ASSERT_EQ (rig.p->captureState.load(), SarolinProcessor::converted) << rig.p->getStatus();
    ASSERT_GT (fed, (std::size_t) SarolinProcessor::learnRingSize * 2);

    rig.p->setLearn (false);
    rig.p->runWorkerPass(); // the rest goes out
    EXPECT_EQ (rig.uploadedSamples() + rig.p->getPendingClipSize(), fed);
    EXPECT_EQ (rig.p->getPendingClipSize(), 0u);
}

TEST (SarolinLearn, ClipsGoOutAtTwentySecondsAndTheRestWhenLearnStops)
{
    struct Case { double seconds; std::vector<double> clips; };
    const Case cases[] = { { 25.0, { 20.0, 5.0 } }, { 0.6, {} }, { 41.0, { 20.0, 20.0, 1.0 } } };
    for (const auto& c : cases)
    {
        Rig rig;
        rig.p->setLearn (true);
        for (double done = 0.0; done < c.seconds - 1.0e-9; done += 0.5)
        {
            rig.playSpeech (std::min (0.5, c.seconds - done));
            rig.p->runWorkerPass();
        }
        rig.p->setLearn (false);
        rig.p->runWorkerPass();
        const auto lengths = rig.clipLengths();
        ASSERT_EQ (lengths.size(), c.clips.size()) << c.seconds;
        for (std::size_t i = 0; i < lengths.size(); ++i)
            EXPECT_NEAR ((double) lengths[i] / rig.rate, c.clips[i], 0.5 + 1.0e-9) << c.seconds << " clip " << i;
        EXPECT_EQ (rig.p->getPendingClipSize(), 0u);
    }
}

TEST (SarolinLearn, APauseBecomesAQuarterSecondAfterTheHangoverAtEveryRate)
{
    // Windows of 20 ms, but never below 64 samples.
    struct Case { double rate; int window; };
    for (const auto& c : { Case { 48000.0, 960 }, Case { 44100.0, 882 }, Case { 3000.0, 64 } })
    {
        Rig rig (c.rate);
        rig.mock.setStatusBody ("not json"); // offline: nothing is uploaded
        rig.p->pollEngineStatus();
        ASSERT_FALSE (rig.p->engineOnline.load());
        rig.p->setLearn (true);
        const auto speech = [&] (int windows, float amplitude) {
            auto audio = testsignals::sine (220.0, c.rate, windows * c.window, amplitude, 2);
            play (*rig.p, rig.head, audio, 480);
        };
        speech (50, 0.3f);
        speech (100, 0.0f);
        speech (50, 0.3f);
        rig.p->pumpLearn (false);
        // The speech, 15 windows of hangover, a quarter second of zeros, the speech.
        const auto expected = (std::size_t) (115 * c.window) + (std::size_t) (c.rate * 0.25);
        EXPECT_EQ (rig.p->getPendingClipSize(), expected) << c.rate;
        EXPECT_EQ (rig.uploadedSamples(), 0u);
    }
}

TEST (SarolinLearn, AClipThatCouldNotGoOutIsKeptAndSentOnceTheEngineAnswers)
{
    Rig rig;
    rig.mock.setStatusBody ("not json"); // the engine does not answer as a service
    rig.p->pollEngineStatus();
    rig.p->setLearn (true);
    for (int i = 0; i < 60; ++i) // 30 s of speech while offline: nothing is tried
    {
        rig.playSpeech (0.5);
        rig.p->runWorkerPass();
    }
    EXPECT_EQ (rig.uploadedSamples(), 0u);
    EXPECT_EQ (rig.p->getPendingClipSize(), (std::size_t) (30.0 * rig.rate));

    rig.mock.setStatusBody (R"({"device":"mock","voice":{"available":true,"problem":""}})");
    rig.p->pollEngineStatus();
    rig.p->runWorkerPass();
    EXPECT_EQ (rig.uploadedSamples(), (std::size_t) (30.0 * rig.rate));
    EXPECT_EQ (rig.p->getPendingClipSize(), 0u);
}

TEST (SarolinLearn, TrainSendsThePendingClipFirstAndClearDropsIt)
{
    Rig rig;
    rig.p->setLearn (true);
    rig.playSpeech (3.0);
    rig.p->runWorkerPass();
    ASSERT_EQ (rig.p->getPendingClipSize(), (std::size_t) (3.0 * rig.rate));
    rig.p->learnActive = false; // switched off without a pass in between
    rig.p->trainEpochs = 200;
    rig.p->trainRequested = true;
    rig.p->runWorkerPass();

    std::vector<juce::String> order;
    for (const auto& r : rig.mock.requests())
        if (r.method == "POST")
            order.push_back (r.path + (r.query.isNotEmpty() ? "?" + r.query : juce::String()));
    ASSERT_EQ (order.size(), 2u);
    EXPECT_TRUE (order[0].startsWith ("/voices/Lead/clips?sr=48000&ch=1&frames=144000")) << order[0];
    EXPECT_EQ (order[1], "/voices/Lead/train?epochs=200");

    rig.p->setLearn (true);
    rig.playSpeech (2.0);
    rig.p->pumpLearn (false);
    ASSERT_GT (rig.p->getPendingClipSize(), 0u);
    rig.p->setLearn (false);
    rig.p->clearClipsRequested = true;
    rig.p->runWorkerPass();
    EXPECT_EQ (rig.p->getPendingClipSize(), 0u);
    EXPECT_EQ (rig.mock.countOf ("DELETE", "/voices/Lead/clips"), 1);
}
