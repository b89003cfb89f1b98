// The limiter plug-in as a host sees it: parameters, layouts, state, latency (in
// process and through the built VST3 bundle), published readings, meter reset.

#include "plugins/ostrel/OstrelParameters.h"
#include "plugins/ostrel/OstrelProcessor.h"
#include "tests/support/Blocks.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace
{
void setParam (juce::AudioProcessor& p, juce::AudioProcessorValueTreeState& tree, const char* id, float value)
{
    auto* param = tree.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
    (void) p;
}

} // namespace

TEST (OstrelProcessor, ParameterTextsAndRanges)
{
    OstrelProcessor p;
    auto& tree = p.getTree();
    auto text = [&] (const char* id, float v) { auto* q = tree.getParameter (id); return q->getText (q->convertTo0to1 (v), 32); };
    EXPECT_EQ (text (ostrel::ids::gain, 3.5f), "3.5");
    EXPECT_EQ (text (ostrel::ids::gain, 0.0f), "0.0");
    EXPECT_EQ (text (ostrel::ids::ceiling, -1.0f), "-1.0");
    EXPECT_EQ (text (ostrel::ids::release, 100.0f), "100");
    EXPECT_EQ (text (ostrel::ids::target, -14.0f), "-14");
    EXPECT_EQ (text (ostrel::ids::mode, 2.0f), "Aggressive");
    EXPECT_NEAR (tree.getParameterRange (ostrel::ids::release).convertTo0to1 (100.0f), 0.5f, 1.0e-4f);
    EXPECT_EQ (tree.getParameter (ostrel::ids::target)->getLabel(), "LUFS");
    EXPECT_EQ (p.getBypassParameter(), tree.getParameter (ostrel::ids::bypass));
}

TEST (OstrelProcessor, LatencyReportedPerSampleRate)
{
    OstrelProcessor p;
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.getLatencySamples(), 312);
    p.prepareToPlay (44100.0, 512);
    EXPECT_EQ (p.getLatencySamples(), 293);
    for (int mode = 0; mode < 3; ++mode)
    {
        setParam (p, p.getTree(), ostrel::ids::mode, (float) mode);
        juce::AudioBuffer<float> b (2, 256);
        b.clear();
        juce::MidiBuffer m;
        p.processBlock (b, m);
        EXPECT_EQ (p.getLatencySamples(), 293);
    }
}

TEST (OstrelProcessor, BelowTheThresholdTheOutputIsTheInputDelayed)
{
    OstrelProcessor p;
    p.prepareToPlay (48000.0, 480);
    const auto in = testsignals::sine (440.0, 48000.0, 48000, 0.5f, 2);
    const auto out = blocks::process (p, in, 480);
    EXPECT_LT (measure::nullTestDb (out, in, 312), -200.0);
    EXPECT_FLOAT_EQ (p.gainReductionDb.load(), 0.0f);
}

TEST (OstrelProcessor, LimitsToTheCeilingAndReportsReductionAndTruePeak)
{
    OstrelProcessor p;
    setParam (p, p.getTree(), ostrel::ids::gain, 12.0f);
    setParam (p, p.getTree(), ostrel::ids::ceiling, -2.0f);
    p.prepareToPlay (48000.0, 512);
    const auto in = testsignals::sine (997.0, 48000.0, 48000, 0.9f, 2);
    const tolva::EditorWatch editor { p.meterWatch }; // the meters run while an editor shows them
    const auto out = blocks::process (p, in, 512);
    EXPECT_LE (measure::peak (out), std::pow (10.0f, -2.0f / 20.0f));
    EXPECT_LT (p.gainReductionDb.load(), -10.0f);
    EXPECT_LE (p.truePeakDb.load(), -2.0f);
    EXPECT_GT (p.truePeakDb.load(), -2.5f);
    EXPECT_GT (p.historyWritePos.load(), 90);
}

class OstrelTruePeakRates : public ::testing::TestWithParam<double> {};

TEST_P (OstrelTruePeakRates, AQuarterRateSineAt45DegreesReadsItsCrest)
{
    // Every sample of a sine at a quarter of the rate with its samples 45
    // degrees off the crest lies 3 dB under it, so only a reading between the
    // samples finds -6 dBTP. It fades in over 20 ms: a jump out of silence
    // truly overshoots between samples. Under the ceiling nothing is limited,
    // so the reading is the input's; blocks of odd length cross the steps.
    const double fs = GetParam();
    const int n = (int) (0.5 * fs);
    juce::AudioBuffer<float> in (2, n);
    const double pi = juce::MathConstants<double>::pi, fade = 0.02 * fs, amplitude = std::pow (10.0, -6.0 / 20.0);
    for (int i = 0; i < n; ++i)
    {
        const double gain = i >= fade ? 1.0 : 0.5 - 0.5 * std::cos (pi * i / fade);
        const float v = (float) (gain * amplitude * std::sin (pi / 2.0 * i + pi / 4.0));
        in.setSample (0, i, v);
        in.setSample (1, i, v);
    }
    for (const int block : { 37, 512 })
    {
        OstrelProcessor p;
        setParam (p, p.getTree(), ostrel::ids::ceiling, 0.0f);
        p.prepareToPlay (fs, block);
        const tolva::EditorWatch editor { p.meterWatch };
        blocks::process (p, in, block);
        std::printf ("%.0f Hz, blocks of %d: %.4f dBTP\n", fs, block, p.truePeakDb.load());
        EXPECT_NEAR (p.truePeakDb.load(), -6.0f, 0.05f) << fs << " Hz, blocks of " << block;
    }
}

INSTANTIATE_TEST_SUITE_P (Meter, OstrelTruePeakRates, ::testing::Values (44100.0, 48000.0, 96000.0));

TEST (OstrelProcessor, MonoFeedsTheMeterSilenceOnTheSecondChannel)
{
    OstrelProcessor p;
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (p.setBusesLayout (mono));
    p.prepareToPlay (48000.0, 480);
    const tolva::EditorWatch editor { p.meterWatch }; // the meters run while an editor shows them
    const auto in = testsignals::sine (997.0, 48000.0, 48000 * 3, 0.1f, 1);
    blocks::process (p, in, 480);
    EXPECT_NEAR (p.integratedLufs.load(), -23.01f, 0.1f); // -20 dBFS on one channel
    EXPECT_FLOAT_EQ (p.inputPeak[0].load(), p.inputPeak[1].load());
    EXPECT_FLOAT_EQ (p.outputPeak[0].load(), p.outputPeak[1].load());

    juce::AudioProcessor::BusesLayout fiveOne;
    fiveOne.inputBuses.add (juce::AudioChannelSet::create5point1());
    fiveOne.outputBuses.add (juce::AudioChannelSet::create5point1());
    EXPECT_FALSE (p.checkBusesLayoutSupported (fiveOne));
}

TEST (OstrelProcessor, EmptyBlockKeepsPeaksAndReportsNoReduction)
{
    OstrelProcessor p;
    setParam (p, p.getTree(), ostrel::ids::gain, 12.0f);
    p.prepareToPlay (48000.0, 512);
    const tolva::EditorWatch editor { p.meterWatch }; // the peaks are measured while an editor shows them
    blocks::process (p, testsignals::sine (997.0, 48000.0, 4800, 0.9f, 2), 512);
    const float peak = p.inputPeak[0].load();
    ASSERT_LT (p.gainReductionDb.load(), -1.0f);
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer m;
    p.processBlock (empty, m);
    EXPECT_FLOAT_EQ (p.inputPeak[0].load(), peak);
    EXPECT_FLOAT_EQ (p.gainReductionDb.load(), 0.0f);
}

TEST (OstrelProcessor, MeterResetStartsTheReadingsAgain)
{
    OstrelProcessor p;
    const tolva::EditorWatch editor { p.meterWatch }; // the meters run while an editor shows them
    p.prepareToPlay (48000.0, 4800);
    blocks::process (p, testsignals::sine (997.0, 48000.0, 48000 * 4, 0.1f, 2), 4800);
    EXPECT_NEAR (p.integratedLufs.load(), -20.0f, 0.1f);
    EXPECT_NEAR (p.shortTermLufs.load(), -20.0f, 0.1f);
    EXPECT_NEAR (p.loudnessRangeLu.load(), 0.0f, 0.05f);
    EXPECT_NEAR (p.truePeakDb.load(), -20.0f, 0.05f);

    // Quiet from here on: the true-peak hold keeps the loud part until a reset.
    blocks::process (p, testsignals::sine (997.0, 48000.0, 4800, 0.001f, 2), 4800);
    EXPECT_NEAR (p.truePeakDb.load(), -20.0f, 0.05f);

    p.meterResetRequest = true;
    blocks::process (p, testsignals::sine (997.0, 48000.0, 4800, 0.001f, 2), 4800);
    EXPECT_FALSE (p.meterResetRequest.load());
    EXPECT_FLOAT_EQ (p.integratedLufs.load(), -100.0f);
    EXPECT_FLOAT_EQ (p.momentaryLufs.load(), -100.0f);
    EXPECT_FLOAT_EQ (p.shortTermLufs.load(), -100.0f);
    EXPECT_NEAR (p.truePeakDb.load(), -60.0f, 0.5f); // the hold restarted from the quiet block
}

TEST (OstrelProcessor, TheMetersRestWithNoEditorAndInAnOfflineRenderAndTheSoundStaysTheSame)
{
    // Limiting hard, so the output has true peaks and loudness to read.
    const auto in = testsignals::sine (997.0, 48000.0, 48000 * 2, 0.9f, 2);
    const auto render = [&in] (bool watched, bool offline, OstrelProcessor& p) {
        setParam (p, p.getTree(), ostrel::ids::gain, 12.0f);
        setParam (p, p.getTree(), ostrel::ids::ceiling, -2.0f);
        p.setNonRealtime (offline);
        p.prepareToPlay (48000.0, 512);
        std::optional<tolva::EditorWatch> editor;
        if (watched)
            editor.emplace (p.meterWatch);
        return blocks::process (p, in, 512);
    };
    OstrelProcessor shown, hidden, offline;
    const auto withEditor = render (true, false, shown);
    const auto withoutEditor = render (false, false, hidden);
    const auto rendered = render (true, true, offline);

    EXPECT_GT (shown.historyWritePos.load(), 150);
    EXPECT_GT (shown.integratedLufs.load(), -20.0f);
    EXPECT_GT (shown.truePeakDb.load(), -2.5f);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_NEAR (shown.inputPeak[(size_t) c].load(), 0.9f, 0.01f); // before the input gain
        EXPECT_LE (shown.outputPeak[(size_t) c].load(), std::pow (10.0f, -2.0f / 20.0f)); // the ceiling
        EXPECT_GT (shown.outputPeak[(size_t) c].load(), std::pow (10.0f, -3.0f / 20.0f));
    }
    for (auto* p : { &hidden, &offline })
    {
        EXPECT_EQ (p->historyWritePos.load(), 0);
        EXPECT_FLOAT_EQ (p->integratedLufs.load(), LufsMeter::noReading);
        EXPECT_FLOAT_EQ (p->truePeakDb.load(), -100.0f);
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ (p->inputPeak[(size_t) c].load(), 0.0f);
            EXPECT_EQ (p->outputPeak[(size_t) c].load(), 0.0f);
        }
        // What the host reads of the limiting itself still comes.
        EXPECT_LT (p->gainReductionDb.load(), -10.0f);
    }
    // The meters never touch the sound: the same samples to the bit.
    ASSERT_EQ (withoutEditor.getNumSamples(), withEditor.getNumSamples());
    ASSERT_EQ (rendered.getNumSamples(), withEditor.getNumSamples());
    int differing = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < withEditor.getNumSamples(); ++i)
        {
            const float shownSample = withEditor.getSample (c, i);
            differing += std::memcmp (&shownSample, withoutEditor.getReadPointer (c) + i, sizeof (float)) != 0;
            differing += std::memcmp (&shownSample, rendered.getReadPointer (c) + i, sizeof (float)) != 0;
        }
    EXPECT_EQ (differing, 0);
    EXPECT_GT (measure::peak (withEditor), 0.5f); // and there is sound to compare
}

TEST (OstrelProcessor, AnEditorThatComesLateReadsTheTruePeakAsOneThatWatchedThroughout)
{
    // While nobody watches, the true-peak meter keeps only the output's last
    // samples; an editor that comes then reads, from its first block, what a
    // meter that measured throughout reads once its peak is reset at the same
    // sample. The tone (between samples its peaks lie higher than on them)
    // stops just before the editor comes, so the reading is made of the
    // points between the samples that came before it: 2 samples before, its
    // peaks; 16 before, the last of its ringing, which only the oldest of
    // those samples shape.
    const int lead = 24000, latency = 312;
    for (const int stopBefore : { 2, 16 })
    {
        auto in = testsignals::sine (11000.0, 48000.0, lead + 4800, 0.5f, 2, 0.3);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::clear (in.getWritePointer (ch) + lead - latency - stopBefore, 4800 + latency + stopBefore);
        juce::AudioBuffer<float> first (2, lead), then (2, 4800);
        for (int ch = 0; ch < 2; ++ch)
        {
            first.copyFrom (ch, 0, in, ch, 0, lead);
            then.copyFrom (ch, 0, in, ch, lead, 4800);
        }
        for (const int block : { 16, 37, 512 })
        {
            OstrelProcessor late, throughout;
            late.prepareToPlay (48000.0, block);
            throughout.prepareToPlay (48000.0, block);
            const tolva::EditorWatch always { throughout.meterWatch };
            blocks::process (late, first, block);
            blocks::process (throughout, first, block);
            throughout.meterResetRequest = true;
            const tolva::EditorWatch came { late.meterWatch };
            blocks::process (late, then, block);
            blocks::process (throughout, then, block);
            EXPECT_GT (late.truePeakDb.load(), stopBefore < 8 ? -10.0f : -99.0f) << stopBefore << ", blocks of " << block;
            EXPECT_EQ (late.truePeakDb.load(), throughout.truePeakDb.load()) << stopBefore << ", blocks of " << block;
        }
    }
}

TEST (OstrelProcessor, StateRoundTripAndForeignStateIgnored)
{
    OstrelProcessor a;
    setParam (a, a.getTree(), ostrel::ids::ceiling, -3.3f);
    setParam (a, a.getTree(), ostrel::ids::mode, 1.0f);
    juce::MemoryBlock state;
    a.getStateInformation (state);

    OstrelProcessor b;
    b.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (b.getTree().getRawParameterValue (ostrel::ids::ceiling)->load(), -3.3f, 1.0e-4f);
    EXPECT_EQ ((int) b.getTree().getRawParameterValue (ostrel::ids::mode)->load(), 1);

    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("BRUKEL"), foreign);
    b.setStateInformation (foreign.getData(), (int) foreign.getSize());
    EXPECT_NEAR (b.getTree().getRawParameterValue (ostrel::ids::ceiling)->load(), -3.3f, 1.0e-4f);
}

TEST (OstrelProcessor, BypassKeepsTheLatency)
{
    OstrelProcessor p;
    setParam (p, p.getTree(), ostrel::ids::gain, 12.0f);
    setParam (p, p.getTree(), ostrel::ids::bypass, 1.0f);
    p.prepareToPlay (48000.0, 480);
    const auto in = testsignals::sine (440.0, 48000.0, 48000, 0.9f, 2);
    const auto out = blocks::process (p, in, 480);
    // After the first 30-ms crossfade the output is the input, 312 samples late.
    juce::AudioBuffer<float> outTail (2, 24000), inTail (2, 24000);
    for (int ch = 0; ch < 2; ++ch)
    {
        outTail.copyFrom (ch, 0, out, ch, 24000, 24000);
        inTail.copyFrom (ch, 0, in, ch, 24000 - 312, 24000);
    }
    EXPECT_LT (measure::nullTestDb (outTail, inTail), -120.0);
}

#ifdef OSTREL_BUNDLE
TEST (OstrelBundle, AnOutsideHostSeesTheLatency)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, OSTREL_BUNDLE);
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0]->name, "Ostrel");
    for (const auto& c : { std::pair { 48000.0, 312 }, std::pair { 44100.0, 293 } })
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], c.first, 512, error);
        ASSERT_NE (instance, nullptr) << error;
        instance->releaseResources();
        instance->prepareToPlay (c.first, 512);
        // The plug-in reports its latency from prepareToPlay; the host hears of
        // it through a restart request on the message thread.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        EXPECT_EQ (instance->getLatencySamples(), c.second) << c.first;
        const auto in = testsignals::impulse (4096, 100, 0.5f, 2);
        const auto out = blocks::process (*instance, in, 512);
        EXPECT_NEAR (out.getSample (0, 100 + c.second), 0.5f, 1.0e-6f);
        instance->releaseResources();
    }
}
#endif
