// Tonvar measured through its processor: band responses in both modes,
// latency, phase linearity, bypass, auto gain, state and host blocks longer
// than announced.

#include "TonvarTestHelpers.h"

#include <cstring>
#include <optional>
#include <thread>

using namespace tonvartest;
using TP = TonvarProcessor;

namespace
{
struct LatencyWatcher : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override
    {
        if (d.latencyChanged)
            ++latencyChanges;
    }
    int latencyChanges = 0;
};

std::unique_ptr<TP> makePrepared (double rate, int block, bool linear)
{
    auto p = std::make_unique<TP>();
    setParam (*p, "phase", linear ? 1.0f : 0.0f);
    p->prepareToPlay (rate, block);
    return p;
}
} // namespace

TEST (TonvarProcessor, ZeroLatencyBandsMatchTheAnalyticFilters)
{
    struct Case { int type; float gain; float q; int slope; };
    const Case cases[] = {
        { tonvar::bell, 12.0f, 1.0f, 0 },       { tonvar::bell, -9.0f, 3.0f, 0 },
        { tonvar::lowShelf, 8.0f, 0.71f, 0 },   { tonvar::highShelf, -10.0f, 0.71f, 0 },
        { tonvar::notch, 0.0f, 2.0f, 0 },       { tonvar::lowCut, 0.0f, 0.71f, 0 },
        { tonvar::lowCut, 0.0f, 0.71f, 2 },     { tonvar::highCut, 0.0f, 1.5f, 1 },
    };
    for (const auto& c : cases)
    {
        auto p = makePrepared (48000.0, 512, false);
        soloBand (*p, 3, c.type, 1000.0f, c.gain, c.q, c.slope);
        p->prepareToPlay (48000.0, 512); // start from the settings, no glides
        for (double f : { 250.0, 500.0, 1000.0, 2000.0, 4000.0 })
        {
            const auto expected = analyticDb (*p, f, 48000.0);
            if (expected < -60.0)
                continue; // deep in a notch or a cut: below the measurement's reach
            EXPECT_NEAR (sineGainDb (*p, f, 48000.0, 512), expected, 0.05)
                << "type " << c.type << " slope " << c.slope << " at " << f << " Hz";
        }
    }
}

TEST (TonvarProcessor, FlatSettingsPassTheSignalUnchangedWithoutLatency)
{
    auto p = makePrepared (48000.0, 256, false);
    flatten (*p);
    setParam (*p, "b3_on", 1.0f); // a bell at 0 dB is an exact pass-through
    p->prepareToPlay (48000.0, 256);
    EXPECT_EQ (p->getLatencySamples(), 0);
    const auto in = testsignals::whiteNoise (8192, 0.5f, 2, 11);
    const auto out = run (*p, in, 256);
    EXPECT_LT (measure::nullTestDb (out, in), -120.0);

    // The defaults (three bells at 0 dB, auto gain on): the input to the bit.
    auto defaults = makePrepared (48000.0, 256, false);
    const auto same = run (*defaults, in, 256);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (0, std::memcmp (same.getReadPointer (ch), in.getReadPointer (ch), sizeof (float) * 8192)) << "channel " << ch;
}

TEST (TonvarProcessor, LinearPhaseLatencyIsReportedAndMeasured)
{
    struct Case { double rate; int latency; };
    for (auto c : { Case { 44100.0, 2047 }, Case { 48000.0, 2047 }, Case { 96000.0, 4095 } })
    {
        auto p = makePrepared (c.rate, 512, true);
        soloBand (*p, 2, tonvar::bell, 300.0f, 6.0f, 1.0f);
        EXPECT_EQ (p->getLatencySamples(), c.latency) << c.rate;
        p->updateFir();
        ASSERT_TRUE (waitForFir (*p, expectedFir (*p, c.rate), 2, 512)) << c.rate;

        const auto in = testsignals::whiteNoise (16384, 0.3f, 2, 5);
        const auto out = run (*p, in, 512);
        EXPECT_EQ (measure::latencyByCrossCorrelation (in.getReadPointer (0), out.getReadPointer (0), 16384, 6000), c.latency)
            << c.rate;
    }
}

TEST (TonvarProcessor, LinearPhaseImpulseResponseIsSymmetric)
{
    auto p = makePrepared (48000.0, 480, true);
    soloBand (*p, 3, tonvar::bell, 1000.0f, 12.0f, 1.0f);
    setParam (*p, "b1_type", (float) tonvar::lowShelf);
    setParam (*p, "b1_freq", 120.0f);
    setParam (*p, "b1_gain", -6.0f);
    setParam (*p, "b1_on", 1.0f);
    p->updateFir();
    ASSERT_TRUE (waitForFir (*p, expectedFir (*p, 48000.0), 2, 480));

    auto probe = silence (2, 4096 + 480);
    probe.setSample (0, 0, 1.0f);
    const auto out = run (*p, probe, 480);
    float asymmetry = 0.0f, peak = 0.0f;
    for (int j = 1; j <= 2047; ++j)
    {
        asymmetry = juce::jmax (asymmetry, std::abs (out.getSample (0, 2047 - j) - out.getSample (0, 2047 + j)));
        peak = juce::jmax (peak, std::abs (out.getSample (0, 2047 + j)));
    }
    EXPECT_GT (peak, 0.01f);
    EXPECT_LT (asymmetry, 1.0e-5f);
}

TEST (TonvarProcessor, BothModesAgreeInMagnitude)
{
    auto zero = makePrepared (48000.0, 512, false);
    auto linear = makePrepared (48000.0, 512, true);
    for (auto* p : { zero.get(), linear.get() })
    {
        soloBand (*p, 3, tonvar::bell, 1000.0f, 9.0f, 1.4f);
        setParam (*p, "b1_type", (float) tonvar::lowCut);
        setParam (*p, "b1_freq", 50.0f);
        setParam (*p, "b1_slope", 0.0f);
        setParam (*p, "b1_on", 1.0f);
        setParam (*p, "b5_type", (float) tonvar::highShelf);
        setParam (*p, "b5_freq", 6000.0f);
        setParam (*p, "b5_gain", -5.0f);
        setParam (*p, "b5_on", 1.0f);
    }
    zero->prepareToPlay (48000.0, 512);
    linear->updateFir();
    ASSERT_TRUE (waitForFir (*linear, expectedFir (*linear, 48000.0), 2, 512));
    // (A 4095-tap filter resolves about 12 Hz: steep cuts far below 100 Hz
    // are where the two modes part.)
    for (double f : { 150.0, 250.0, 1000.0, 3000.0, 8000.0, 16000.0 })
        EXPECT_NEAR (sineGainDb (*linear, f, 48000.0, 512, 2047), sineGainDb (*zero, f, 48000.0, 512), 0.1) << f << " Hz";
}

TEST (TonvarProcessor, LinearPhaseHandlesHostBlocksLongerThanPrepared)
{
    // The convolution engine's buffers are sized to the prepared block, and
    // its crossfade from one filter to the next walks the whole host block: a
    // longer block while the filter changes (a control dragged in linear-phase
    // mode) must give the same sound as blocks of the announced size.
    auto reference = makePrepared (48000.0, 256, true);
    auto longBlocks = makePrepared (48000.0, 256, true);
    for (auto* p : { reference.get(), longBlocks.get() })
    {
        soloBand (*p, 3, tonvar::bell, 2000.0f, 10.0f, 2.0f);
        p->updateFir();
        ASSERT_TRUE (waitForFir (*p, expectedFir (*p, 48000.0), 2, 256));

        // A new design: the next block hands it to the engine's loader; once
        // it is built, the block after starts the crossfade to it.
        setParam (*p, "b3_gain", -8.0f);
        p->updateFir();
        run (*p, silence (2, 256), 256);
    }
    juce::Thread::sleep (500);

    const auto in = testsignals::whiteNoise (24576, 0.3f, 2, 21);
    const auto expected = run (*reference, in, 256);
    const auto got = run (*longBlocks, in, 4096); // 16 times the prepared size
    EXPECT_FALSE (measure::hasNonFinite (got));
    EXPECT_LT (measure::nullTestDb (got, expected), -100.0);
}

TEST (TonvarProcessor, ZeroLatencyHandlesHostBlocksLongerThanPrepared)
{
    auto reference = makePrepared (48000.0, 128, false);
    auto longBlocks = makePrepared (48000.0, 128, false);
    for (auto* p : { reference.get(), longBlocks.get() })
    {
        soloBand (*p, 4, tonvar::highShelf, 3000.0f, 6.0f, 0.71f);
        p->prepareToPlay (48000.0, 128);
    }
    const auto in = testsignals::whiteNoise (8192, 0.3f, 2, 4);
    EXPECT_LT (measure::nullTestDb (run (*longBlocks, in, 2048), run (*reference, in, 128)), -100.0);
}

TEST (TonvarProcessor, PhaseChangeReportsTheLatencyToTheHost)
{
    // Prepared in zero latency, the plug-in has no convolver: choosing the
    // linear phase has its FIR thread make one, and the host is told on the
    // message thread once it is there. The sound can take the new path a few
    // blocks before the host hears of it, so what a host can rely on is the
    // latency it was told once the change has settled, and the delay the
    // output has then: 2047 samples both.
    auto p = makePrepared (48000.0, 512, false);
    EXPECT_EQ (p->getFirDesignCount(), 0) << "nothing designed for a linear phase not chosen";
    LatencyWatcher watcher;
    p->addListener (&watcher);
    const auto probe = testsignals::whiteNoise (8192, 0.3f, 2, 8);
    const auto measured = [&] {
        const auto out = run (*p, probe, 512);
        return measure::latencyByCrossCorrelation (probe.getReadPointer (0), out.getReadPointer (0), 8192, 4000);
    };
    EXPECT_EQ (measured(), 0);

    setParam (*p, "phase", 1.0f);
    ASSERT_TRUE (waitForToldLatency (*p, 2047)) << "told " << p->getLatencySamples();
    EXPECT_GE (watcher.latencyChanges, 1);
    EXPECT_EQ (measured(), 2047) << "the delay heard is the latency told";
    EXPECT_EQ (p->getLatencySamples(), 2047) << "and it stays told";

    setParam (*p, "phase", 0.0f);
    EXPECT_EQ (p->getLatencySamples(), 0);
    EXPECT_GE (watcher.latencyChanges, 2);
    EXPECT_EQ (measured(), 0);
    // Back and forth once the convolver is there: at once both ways.
    setParam (*p, "phase", 1.0f);
    EXPECT_EQ (p->getLatencySamples(), 2047);
    EXPECT_EQ (measured(), 2047);
    p->removeListener (&watcher);
}

TEST (TonvarProcessor, ABandMovedInLinearPhaseSoundsMovedBackInZeroLatency)
{
    // The zero-latency bands glide on while the linear phase plays; back in
    // zero latency they sound as they are set now, not as they were.
    auto p = makePrepared (48000.0, 512, false);
    soloBand (*p, 3, tonvar::bell, 1000.0f, 6.0f, 1.0f);
    p->prepareToPlay (48000.0, 512);
    EXPECT_NEAR (sineGainDb (*p, 1000.0, 48000.0, 512), 6.0, 0.1);
    setParam (*p, "phase", 1.0f);
    ASSERT_TRUE (waitForToldLatency (*p, 2047));
    run (*p, silence (2, 4096), 512);
    setParam (*p, "b3_gain", -6.0f);
    setParam (*p, "b3_freq", 2000.0f);
    setParam (*p, "b2_type", (float) tonvar::lowShelf);
    setParam (*p, "b2_freq", 150.0f);
    setParam (*p, "b2_gain", 9.0f);
    setParam (*p, "b2_on", 1.0f);
    run (*p, silence (2, 9600), 512); // the glides done
    setParam (*p, "phase", 0.0f);
    EXPECT_EQ (p->getLatencySamples(), 0);
    for (double f : { 40.0, 2000.0 })
        EXPECT_NEAR (sineGainDb (*p, f, 48000.0, 512), analyticDb (*p, f, 48000.0), 0.1) << f << " Hz";
}

TEST (TonvarProcessor, BypassGivesTheInputInTimeWithTheProcessedSound)
{
    for (bool linear : { false, true })
    {
        auto p = makePrepared (48000.0, 512, linear);
        soloBand (*p, 3, tonvar::bell, 1000.0f, 12.0f, 1.0f);
        setParam (*p, "output", 6.0f);
        setParam (*p, "autogain", 1.0f);
        setParam (*p, "bypass", 1.0f);
        const auto latency = p->getLatencySamples();
        run (*p, silence (2, 4096), 512); // past the bypass ramp and the delay
        const auto in = testsignals::whiteNoise (8192, 0.4f, 2, 8);
        auto out = run (*p, in, 512);
        EXPECT_LT (measure::nullTestDb (out, in, latency), -120.0) << (linear ? "linear phase" : "zero latency");
        EXPECT_EQ (latency, linear ? 2047 : 0);
    }
}

TEST (TonvarProcessor, AutoGainCompensatesTheBoost)
{
    auto p = makePrepared (48000.0, 512, false);
    setParam (*p, "b3_gain", 12.0f); // default bands, band 3 raised
    run (*p, silence (2, 512), 512);
    EXPECT_NEAR (p->getAutoGainDb(), -4.28, 0.01);

    // With every band off the compensation is 0 dB and the output is the input.
    for (int b = 1; b <= 5; ++b)
        setParam (*p, "b" + juce::String (b) + "_on", 0.0f);
    run (*p, silence (2, 48000), 512);
    EXPECT_NEAR (p->getAutoGainDb(), 0.0, 1.0e-6);
    const auto in = testsignals::whiteNoise (4096, 0.5f, 2, 2);
    EXPECT_LT (measure::nullTestDb (run (*p, in, 512), in), -100.0);
}

TEST (TonvarProcessor, AutoGainStaysWithinTwentyFourDecibels)
{
    auto p = makePrepared (48000.0, 512, false);
    for (int b = 1; b <= 5; ++b)
    {
        const auto pre = "b" + juce::String (b) + "_";
        setParam (*p, pre + "type", (float) tonvar::lowShelf);
        setParam (*p, pre + "freq", 20000.0f);
        setParam (*p, pre + "gain", 24.0f);
        setParam (*p, pre + "on", 1.0f);
    }
    setParam (*p, "output", 0.0f);
    p->prepareToPlay (48000.0, 512);
    run (*p, silence (2, 48000), 512);
    EXPECT_LT (p->getAutoGainDb(), -24.0f); // the raw figure is beyond the limit...
    // ...but the compensation applied is -24 dB.
    const auto measured = sineGainDb (*p, 100.0, 48000.0, 512);
    EXPECT_NEAR (measured, analyticDb (*p, 100.0, 48000.0) - 24.0, 0.1);
}

TEST (TonvarProcessor, StateRestoresEveryBand)
{
    TP a;
    for (int b = 1; b <= 5; ++b)
    {
        const auto pre = "b" + juce::String (b) + "_";
        setParam (a, pre + "on", b % 2 == 0 ? 0.0f : 1.0f);
        setParam (a, pre + "type", (float) (b % 6));
        setParam (a, pre + "freq", 100.0f * (float) b + 17.0f);
        setParam (a, pre + "gain", -3.5f * (float) b);
        setParam (a, pre + "q", 0.5f + (float) b);
        setParam (a, pre + "slope", (float) (b % 3));
    }
    setParam (a, "output", -4.2f);
    setParam (a, "autogain", 0.0f);
    setParam (a, "phase", 1.0f);
    setParam (a, "scale", 150.0f);
    setParam (a, "analyser", 0.0f);
    a.getTree().state.setProperty ("range", 6, nullptr);

    juce::MemoryBlock chunk;
    a.getStateInformation (chunk);
    TP b;
    b.setStateInformation (chunk.getData(), (int) chunk.getSize());
    for (auto* param : a.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        ASSERT_NE (ranged, nullptr);
        const auto id = ranged->getParameterID();
        EXPECT_FLOAT_EQ (b.getTree().getRawParameterValue (id)->load(), a.getTree().getRawParameterValue (id)->load()) << id;
    }
    EXPECT_EQ ((int) b.getTree().state["range"], 6);
    for (int i = 0; i < 5; ++i)
    {
        const auto x = a.getBand (i), y = b.getBand (i);
        EXPECT_EQ (x.on, y.on);
        EXPECT_EQ (x.type, y.type);
        EXPECT_DOUBLE_EQ (x.frequency, y.frequency);
        EXPECT_DOUBLE_EQ (x.gain, y.gain);
        EXPECT_DOUBLE_EQ (x.q, y.q);
        EXPECT_EQ (x.slopeIndex, y.slopeIndex);
    }
}

TEST (TonvarProcessor, StateWithoutRangeGainsTheDefaultAndBadStateIsIgnored)
{
    TP a;
    a.getTree().state.removeProperty ("range", nullptr);
    setParam (a, "b2_gain", 5.0f);
    juce::MemoryBlock chunk;
    a.getStateInformation (chunk);

    TP b;
    b.getTree().state.setProperty ("range", 30, nullptr);
    b.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ ((int) b.getTree().state["range"], 18);
    EXPECT_FLOAT_EQ (b.getTree().getRawParameterValue ("b2_gain")->load(), 5.0f);

    const char junk[] = "not a state at all";
    b.setStateInformation (junk, (int) sizeof (junk));
    EXPECT_FLOAT_EQ (b.getTree().getRawParameterValue ("b2_gain")->load(), 5.0f);
    EXPECT_EQ ((int) b.getTree().state["range"], 18);
}

TEST (TonvarProcessor, LayoutsAndPeaks)
{
    TP p;
    using CS = juce::AudioChannelSet;
    juce::AudioProcessor::BusesLayout mono, mixed;
    mono.inputBuses.add (CS::mono());
    mono.outputBuses.add (CS::mono());
    mixed.inputBuses.add (CS::stereo());
    mixed.outputBuses.add (CS::mono());
    EXPECT_TRUE (p.checkBusesLayoutSupported (mono));
    EXPECT_FALSE (p.checkBusesLayoutSupported (mixed));

    p.setBusesLayout (mono);
    p.prepareToPlay (48000.0, 512);
    const auto in = testsignals::sine (1000.0, 48000.0, 2048, 0.5f, 1);
    const tolva::EditorWatch editor { p.meterWatch }; // the output meter runs while an editor shows it
    run (p, in, 512);
    EXPECT_NEAR (p.takeInputPeak(), 0.5f, 0.001f);
    EXPECT_EQ (p.takeInputPeak(), 0.0f); // taken: the next reading starts from 0
    EXPECT_GT (p.takeOutputPeak(), 0.1f);
}

TEST (TonvarProcessor, APhaseSwitchOnTheAudioThreadTellsTheHostFromTheMessageThread)
{
    // A host's automation may switch the processing on its audio thread; the
    // latency change then reaches the host from the message thread, never from
    // the audio thread (telling it locks and calls into the host).
    struct ThreadWatcher : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override
        {
            if (d.latencyChanged)
                (juce::MessageManager::existsAndIsCurrentThread() ? onMessageThread : elsewhere)++;
        }
        std::atomic<int> onMessageThread { 0 }, elsewhere { 0 };
    };

    auto p = makePrepared (48000.0, 512, false);
    ThreadWatcher watcher;
    p->addListener (&watcher);
    std::thread audio ([&p] { setParam (*p, "phase", 1.0f); });
    audio.join();
    EXPECT_EQ (watcher.elsewhere.load(), 0);

    EXPECT_TRUE (waitForToldLatency (*p, 2047));
    EXPECT_GE (watcher.onMessageThread.load(), 1);
    EXPECT_EQ (watcher.elsewhere.load(), 0);
    p->removeListener (&watcher);
}

TEST (TonvarProcessor, TheAnalyserRestsWithNoEditorAndInAnOfflineRenderAndTheSoundStaysTheSame)
{
    // Three bells on music-like noise: the analyser's rings and the output
    // meter are fed while an editor watches, and only then; the sound is the
    // same either way.
    const auto in = testsignals::whiteNoise (48000, 0.3f, 2, 7);
    const auto render = [&in] (bool watched, bool offline, TP& p) {
        soloBand (p, 2, tonvar::bell, 200.0f, 4.0f, 1.0f);
        setParam (p, "b3_on", 1.0f);
        p.setNonRealtime (offline);
        p.prepareToPlay (48000.0, 512);
        std::optional<tolva::EditorWatch> editor;
        if (watched)
            editor.emplace (p.meterWatch);
        return run (p, in, 512);
    };
    TP shown, hidden, offline;
    const auto withEditor = render (true, false, shown);
    const auto withoutEditor = render (false, false, hidden);
    const auto rendered = render (true, true, offline);

    EXPECT_EQ (shown.getRingWriteIndex(), 48000 % TP::ringSize);
    EXPECT_GT (shown.takeOutputPeak(), 0.1f);
    for (auto* p : { &hidden, &offline })
    {
        EXPECT_EQ (p->getRingWriteIndex(), 0);
        EXPECT_EQ (p->takeOutputPeak(), 0.0f);
    }
    EXPECT_LT (measure::nullTestDb (withoutEditor, withEditor), -200.0);
    EXPECT_LT (measure::nullTestDb (rendered, withEditor), -200.0);
}
