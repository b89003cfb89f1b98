// The limiter plug-in as a host sees it: parameters, layouts, state, latency (in
// process and through the built VST3 bundle), published readings (measured with
// or without an editor, offline too, against libebur128), meter reset.

#include "plugins/ostrel/OstrelParameters.h"
#include "plugins/ostrel/OstrelProcessor.h"
#include "dsp/SeededNoise.h"
#include "tests/support/Blocks.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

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
        blocks::process (p, in, block);
        std::printf ("%.0f Hz, blocks of %d: %.4f dBTP\n", fs, block, p.truePeakDb.load());
        EXPECT_NEAR (p.truePeakDb.load(), -6.0f, 0.05f) << fs << " Hz, blocks of " << block;
    }
}

TEST_P (OstrelTruePeakRates, TheMeterReadsTheTruePeakLibebur128ReadsOfTheOutput)
{
    // Loud pink noise limited to -1 dB on its samples (true peak off):
    // between them the output rises over the ceiling, and the meter shows by
    // how much, as a delivery's meter reads it. libebur128 reads the samples
    // alone from 192 kHz on; its 2x interpolator (which it uses up to there)
    // depends only on the samples, so it stands as the reference at every
    // rate from 96 kHz. The limiting's own harmonics reach the band's edge,
    // where libebur128's short interpolator reads lower than the meter's (the
    // meter's own tests tell by how much on white noise): ours may read up to
    // 0.6 dB over it there and no more than 0.2 dB under it.
    const double fs = GetParam();
    const int n = (int) (0.5 * fs);
    juce::AudioBuffer<float> in (2, n);
    for (int c = 0; c < 2; ++c)
    {
        const auto pink = seededNoise ((size_t) n, 3u + (std::uint32_t) c, true);
        for (int i = 0; i < n; ++i)
            in.setSample (c, i, 0.25f * pink[(size_t) i]);
    }
    OstrelProcessor p;
    setParam (p, p.getTree(), ostrel::ids::gain, 12.0f);
    setParam (p, p.getTree(), ostrel::ids::ceiling, -1.0f);
    setParam (p, p.getTree(), ostrel::ids::truePeak, 0.0f);
    p.prepareToPlay (fs, 512);
    const auto out = blocks::process (p, in, 512);

    auto* reference = ebur128_init (2, (unsigned long) std::min (fs, 96000.0), EBUR128_MODE_TRUE_PEAK);
    std::vector<float> interleaved ((size_t) out.getNumSamples() * 2);
    for (int i = 0; i < out.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            interleaved[(size_t) (2 * i + c)] = out.getSample (c, i);
    ebur128_add_frames_float (reference, interleaved.data(), (size_t) out.getNumSamples());
    double left = 0.0, right = 0.0;
    ebur128_true_peak (reference, 0, &left);
    ebur128_true_peak (reference, 1, &right);
    ebur128_destroy (&reference);
    const double expected = 20.0 * std::log10 (std::max (left, right));

    std::printf ("%.0f Hz: Ostrel %.4f dBTP, libebur128 %.4f dBTP, samples %.4f dBFS\n", fs, p.truePeakDb.load(), expected,
                 measure::toDecibels (measure::peak (out)));
    EXPECT_GT (expected, -1.0) << "the output goes over the ceiling between its samples";
    EXPECT_GE (p.truePeakDb.load(), expected - 0.2) << fs << " Hz";
    EXPECT_LE (p.truePeakDb.load(), expected + 0.6) << fs << " Hz";
}

INSTANTIATE_TEST_SUITE_P (Meter, OstrelTruePeakRates, ::testing::Values (44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0));

TEST (OstrelProcessor, MonoFeedsTheMeterSilenceOnTheSecondChannel)
{
    OstrelProcessor p;
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (p.setBusesLayout (mono));
    p.prepareToPlay (48000.0, 480);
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

TEST (OstrelProcessor, TheMetersRunWithNoEditorInRealTimeAndOfflineAndNeverTouchTheSound)
{
    // Limiting hard, so the output has true peaks and loudness to read. No
    // editor is ever made: a host that plays or renders the song before its
    // window is opened has the readings all the same.
    const auto in = testsignals::sine (997.0, 48000.0, 48000 * 2, 0.9f, 2);
    const auto render = [&in] (bool offline, bool resetEveryBlock, OstrelProcessor& p) {
        setParam (p, p.getTree(), ostrel::ids::gain, 12.0f);
        setParam (p, p.getTree(), ostrel::ids::ceiling, -2.0f);
        p.setNonRealtime (offline);
        p.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> out (in);
        juce::MidiBuffer midi;
        for (int start = 0; start < out.getNumSamples(); start += 512)
        {
            p.meterResetRequest = resetEveryBlock;
            juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, start, std::min (512, out.getNumSamples() - start));
            p.processBlock (block, midi);
        }
        return out;
    };
    OstrelProcessor realTime, offline, resetting;
    const auto played = render (false, false, realTime);
    const auto rendered = render (true, false, offline);
    const auto reset = render (false, true, resetting);

    for (auto* p : { &realTime, &offline })
    {
        EXPECT_GT (p->historyWritePos.load(), 150);
        EXPECT_GT (p->integratedLufs.load(), -20.0f);
        EXPECT_GT (p->truePeakDb.load(), -2.5f);
        EXPECT_LE (p->truePeakDb.load(), -1.9f);
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_NEAR (p->inputPeak[(size_t) c].load(), 0.9f, 0.01f); // before the input gain
            EXPECT_LE (p->outputPeak[(size_t) c].load(), std::pow (10.0f, -2.0f / 20.0f)); // the ceiling
            EXPECT_GT (p->outputPeak[(size_t) c].load(), std::pow (10.0f, -3.0f / 20.0f));
        }
        EXPECT_LT (p->gainReductionDb.load(), -10.0f);
    }
    EXPECT_EQ (offline.integratedLufs.load(), realTime.integratedLufs.load());
    EXPECT_EQ (offline.truePeakDb.load(), realTime.truePeakDb.load());
    EXPECT_EQ (offline.historyWritePos.load(), realTime.historyWritePos.load());

    // The meters never touch the sound: the same samples to the bit, played,
    // rendered, or with the meters reset at every block.
    EXPECT_TRUE (measure::sameToTheBit (played, rendered));
    EXPECT_TRUE (measure::sameToTheBit (played, reset));
    EXPECT_GT (measure::peak (played), 0.5f); // and there is sound to compare
}

TEST (OstrelProcessor, AnOfflineRenderWithNoEditorReadsTheIntegratedLoudnessLibebur128ReadsOfTheOutput)
{
    // A song's worth of changes: a loud chorus limited hard, a quiet verse
    // under the relative gate's reach, silence at the ends under the absolute
    // gate. Played through the processor as a host renders offline (no editor
    // ever made, non-real-time, the host's block size), and the output
    // measured by libebur128. The meter gates its blocks in bins of 0.1 LU,
    // so only blocks within 0.1 LU of the relative gate could fall on the
    // other side of it: a few hundredths at most on a programme of hundreds
    // of blocks.
    for (const double fs : { 44100.0, 96000.0 })
    {
        const int n = (int) (24.0 * fs);
        const auto noise = testsignals::whiteNoise (n, 1.0f, 2, 5);
        juce::AudioBuffer<float> in (2, n);
        for (int i = 0; i < n; ++i)
        {
            const double t = i / fs;
            const float level = t < 1.0 || t > 23.0 ? 0.0f : (t < 9.0 ? 0.08f : (t < 17.0 ? 0.6f : 0.02f));
            for (int c = 0; c < 2; ++c)
            {
                const float tone = (float) std::sin (2.0 * juce::MathConstants<double>::pi * (c == 0 ? 220.0 : 330.0) * t);
                in.setSample (c, i, level * (0.7f * tone + 0.3f * noise.getSample (c, i)));
            }
        }

        OstrelProcessor p;
        setParam (p, p.getTree(), ostrel::ids::gain, 6.0f);
        setParam (p, p.getTree(), ostrel::ids::ceiling, -1.0f);
        p.setNonRealtime (true);
        p.prepareToPlay (fs, 1024);
        const auto out = blocks::process (p, in, 1024);

        auto* reference = ebur128_init (2, (unsigned long) fs, EBUR128_MODE_I);
        ASSERT_NE (reference, nullptr);
        std::vector<float> interleaved ((size_t) n * 2);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                interleaved[(size_t) (2 * i + c)] = out.getSample (c, i);
        ebur128_add_frames_float (reference, interleaved.data(), (size_t) n);
        double integrated = 0.0;
        ebur128_loudness_global (reference, &integrated);
        ebur128_destroy (&reference);

        std::printf ("%.0f Hz: Ostrel %.4f LUFS, libebur128 %.4f LUFS\n", fs, p.integratedLufs.load(), integrated);
        // The chorus was limited: 2.6 dB over the ceiling with the gain, held to it.
        EXPECT_GT (measure::peak (in) * 2.0f, 1.15f);
        EXPECT_LE (measure::peak (out), std::pow (10.0f, -1.0f / 20.0f) + 1.0e-6f);
        EXPECT_GT (integrated, -40.0);
        EXPECT_NEAR (p.integratedLufs.load(), integrated, 0.05) << fs << " Hz";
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
