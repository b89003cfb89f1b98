// Quenra's processor measured from outside, as a host drives it: latency by an
// impulse, mix and bypass by nulling against the delayed input, the missing
// engine's pass-through, channel reuse, state, texts and layouts.

#include "plugins/quenra/QuenraProcessor.h"
#include "QuenraTesting.h"
#include "tests/support/AudioThreadGuard.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace quenratesting;

namespace
{
// The comparison is on magnitudes, so a peak that comes out inverted is found too; among equal
// magnitudes the first one wins.
int peakIndex (const juce::AudioBuffer<float>& b, int channel)
{
    const float* d = b.getReadPointer (channel);
    return (int) (std::max_element (d, d + b.getNumSamples(), [] (float x, float y) { return std::abs (x) < std::abs (y); })
                  - d);
}

/** Largest |out[i] - gain * in[i - delay]| over [from, to). */
float nullResidual (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in, int channel, int delay,
                    float gain, int from, int to)
{
    float worst = 0.0f;
    // The caller must keep `from` at or above `delay`, because in[i - delay] is read without a
    // check. The calls here with a delay of 2944 start at 2944 or later.
    for (int i = from; i < to; ++i)
        worst = std::max (worst, std::abs (out.getSample (channel, i) - gain * in.getSample (channel, i - delay)));
    return worst;
}

// noEngine is handed over as a plain function and can carry no state of its own, so its count
// lives here. Other tests raise it as well, which is why a test that reads it has to set it to 0
// first.
int makerCalls = 0;
// Stands for an engine that could not be made: the processor gets null and has to play on without
// one.
DenoiserState* noEngine()
{
    ++makerCalls;
    return nullptr;
}

// `expected` is in samples at the host's rate. At 96000 Hz the 2944 samples of 48 kHz alone would
// be 5888; the expected 6016 is 128 more, so a resampled case can't be had by scaling 2944.
struct LatencyCase
{
    double rate;
    int block;
    int expected;
};

class QuenraLatency : public ::testing::TestWithParam<LatencyCase>
{
};

TEST_P (QuenraLatency, ReportedLatencyIsWhereAnImpulseComesOut)
{
    const auto c = GetParam();
    QuenraProcessor p;
    prepare (p, 2, c.rate, c.block);
    EXPECT_EQ (p.getLatencySamples(), c.expected);
    // Rates within half a hertz of 48000 count as 48 kHz. The 48000.4 case is 0.4 away, so it must
    // not resample and must report 2944.
    EXPECT_EQ (p.isResampling(), std::abs (c.rate - 48000.0) > 0.5);

    // A quarter of a second in, the impulse has room on both sides: at 96000 Hz it sits at 24000
    // and is due at 30016 of 96000 samples, so the window read below stays inside the buffer.
    const int at = (int) c.rate / 4;
    auto input = testsignals::impulse ((int) c.rate, at, 0.5f, 2);
    const auto out = run (p, input, c.block);
    EXPECT_EQ (out.getNumSamples(), input.getNumSamples());
    // Through the resamplers an impulse lands between output samples, so its
    // peak may fall on either neighbour of the true position.
    const bool resampled = p.isResampling();
    for (int ch = 0; ch < 2; ++ch)
    {
        if (resampled)
            EXPECT_NEAR (peakIndex (out, ch) - at, c.expected, 1) << "channel " << ch;
        else
        {
            EXPECT_EQ (peakIndex (out, ch) - at, c.expected) << "channel " << ch;
            EXPECT_NEAR (std::abs (out.getSample (ch, at + c.expected)), 0.5f, 1e-5f);
        }
        // The 17 samples centred on the expected position must hold the impulse's energy. A lone
        // sample of 0.5 gives 0.5 / sqrt(17), about 0.121; the tolerance of 0.05 leaves room for
        // an impulse spread out by the resamplers.
        EXPECT_NEAR (out.getRMSLevel (ch, at + c.expected - 8, 17), 0.5f / std::sqrt (17.0f), 0.05f);
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, QuenraLatency,
                          ::testing::Values (LatencyCase { 48000.0, 512, 2944 }, LatencyCase { 48000.0, 480, 2944 },
                                             LatencyCase { 44100.0, 512, 2764 }, LatencyCase { 44100.0, 441, 2764 },
                                             LatencyCase { 96000.0, 1024, 6016 }, LatencyCase { 88200.0, 512, 5527 },
                                             LatencyCase { 32000.0, 256, 2005 }, LatencyCase { 48000.4, 256, 2944 }));

TEST (Quenra, EnginesAreMadeWhenPreparedNotWhenConstructed)
{
    makerCalls = 0;
    QuenraProcessor p (&noEngine);
    EXPECT_EQ (makerCalls, 0) << "a host's scan constructs the plug-in without playing it";
    prepare (p, 2, 48000.0, 512);
    EXPECT_EQ (makerCalls, 2);
    // The same rate and block length again: an unchanged preparation must still ask for the
    // engines, one call per channel, which takes the count from 2 to 4.
    prepare (p, 2, 48000.0, 512);
    EXPECT_EQ (makerCalls, 4) << "a channel without an engine tries again at the next preparation";
}

TEST (Quenra, WithoutAnEngineTheWetPathIsAsLateAsTheDryPath)
{
    // Full denoise takes the wet path alone; a hop with no enhanced result must
    // leave as late as an enhanced one would, not 1440 samples early.
    for (const float denoise : { 100.0f, 50.0f })
    {
        QuenraProcessor p (&noEngine);
        setParam (p, "strength", denoise);
        prepare (p, 1, 48000.0, 512);
        auto input = testsignals::whiteNoise (24000, 0.3f, 1, 7);
        const auto out = run (p, input, 512);
        // The comparison starts at 2944, the first output sample that has an input sample behind
        // it. At 50 the wet and dry paths are summed, and they add up to a gain of 1 only if both
        // arrive equally late.
        EXPECT_LT (nullResidual (out, input, 0, 2944, 1.0f, 2944, 24000), 1e-4f) << "denoise " << denoise;
    }
}

TEST (Quenra, DenoiseZeroIsTheDelayedInputAndGainActsOnTheProcessedPath)
{
    struct Case
    {
        float gainDb;
        float expectedGain;
    };
    // The gains are 10^(dB / 20): 6 dB gives 10^0.3, about 1.995, and -12 dB gives 10^-0.6, about
    // 0.251.
    for (const auto c : { Case { 0.0f, 1.0f }, Case { 6.0f, std::pow (10.0f, 0.3f) }, Case { -12.0f, std::pow (10.0f, -0.6f) } })
    {
        QuenraProcessor p;
        setParam (p, "gain", c.gainDb);
        prepare (p, 2, 48000.0, 512);
        auto input = testsignals::whiteNoise (24000, 0.2f, 2, 3);
        const auto out = run (p, input, 512);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LT (nullResidual (out, input, ch, 2944, c.expectedGain, 2944 + 1024, 24000), 1e-4f)
                << "gain " << c.gainDb << " channel " << ch;
    }
}

TEST (Quenra, BypassIsTheDelayedInputWithoutTheOutputGain)
{
    QuenraProcessor p;
    setParam (p, "strength", 100.0f);
    // Full denoise and 12 dB, a factor of about 3.98, are set so that a bypass letting either
    // through would miss the null against a gain of 1 by far.
    setParam (p, "gain", 12.0f);
    setParam (p, "bypass", 1.0f);
    prepare (p, 2, 48000.0, 512);
    auto input = testsignals::whiteNoise (48000, 0.2f, 2, 5);
    const auto out = run (p, input, 512);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LT (nullResidual (out, input, ch, 2944, 1.0f, 2944, 48000), 1e-4f) << "channel " << ch;
}

TEST (Quenra, BypassTurnedOffKeepsThirtyHopsOfDrySignalThenFadesToTheProcessedOne)
{
    QuenraProcessor p;
    setParam (p, "bypass", 1.0f);
    setParam (p, "gain", -12.0f);
    // Blocks of 480 samples are one hop long, and the first part is 24000 samples, exactly 50
    // hops. The bypass therefore changes on a hop boundary, which the sample positions below count
    // from.
    prepare (p, 1, 48000.0, 480);
    auto input = testsignals::whiteNoise (96000, 0.2f, 1, 9);
    juce::AudioBuffer<float> first (1, 24000), second (1, 72000);
    first.copyFrom (0, 0, input, 0, 0, 24000);
    second.copyFrom (0, 0, input, 0, 24000, 72000);
    // This output is dropped. The run fills the delays and settles the bypass, and the processor
    // isn't prepared again, so the second part carries on where this one ends.
    run (p, first, 480);
    setParam (p, "bypass", 0.0f);
    const auto out = run (p, second, 480);
    const float processedGain = std::pow (10.0f, -0.6f);
    // A hop's bypass mix reaches the output behind the 480 samples of the
    // output FIFO: thirty hops of the delayed dry signal, then the processed
    // one (with the gain) once the 3 ms crossfade has settled.
    EXPECT_LT (nullResidual (out, second, 0, 2944, 1.0f, 2944, 480 + 30 * 480), 1e-4f);
    // This window is the hop from 15360 to 15840. The hop before it, where the crossfade begins,
    // is left unchecked; by here the -12 dB path must already differ clearly from the dry one.
    EXPECT_GT (nullResidual (out, second, 0, 2944, 1.0f, 480 + 31 * 480, 480 + 32 * 480), 0.05f);
    EXPECT_LT (nullResidual (out, second, 0, 2944, processedGain, 480 + 31 * 480 + 3000, 72000), 1e-4f);
}

TEST (Quenra, BypassTurnedOffOnIdenticalChannelsBringsBothToTheProcessedSound)
{
    // The second channel of identical stereo takes the first one's result; it
    // must still leave its warm-up, or it would stay dry for good.
    QuenraProcessor p;
    setParam (p, "strength", 100.0f);
    setParam (p, "bypass", 1.0f);
    prepare (p, 2, 48000.0, 480);
    auto input = testsignals::whiteNoise (96000, 0.2f, 1, 9);
    juce::AudioBuffer<float> first (2, 24000), second (2, 72000);
    for (int ch = 0; ch < 2; ++ch)
    {
        first.copyFrom (ch, 0, input, 0, 0, 24000);
        second.copyFrom (ch, 0, input, 0, 24000, 72000);
    }
    run (p, first, 480);
    setParam (p, "bypass", 0.0f);
    const auto out = run (p, second, 480);

    // This is sample 18360: the 480 of the output queue, 31 hops, and 3000 samples for the
    // crossfade to settle.
    const int from = 480 + 31 * 480 + 3000;
    // Two channels that both stayed dry would also match each other, so the first must be shown to
    // have left the dry signal before the comparison below means anything.
    EXPECT_GT (nullResidual (out, second, 0, 2944, 1.0f, from, 72000), 0.05f) << "the first channel is processed";
    // `level` starts just above zero so that a silent output can't lead to a division by zero.
    double difference = 0.0, level = 1e-12;
    for (int i = from; i < 72000; ++i)
    {
        const double d = out.getSample (0, i) - out.getSample (1, i);
        difference += d * d;
        level += (double) out.getSample (0, i) * out.getSample (0, i);
    }
    EXPECT_LT (difference / level, 1e-8) << "the second channel sounds as the first";
}

TEST (Quenra, NoisyToneGivesFiniteSoundAtEveryRateWithoutAllocating)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        QuenraProcessor p;
        setParam (p, "strength", 100.0f);
        setParam (p, "gate", 1.0f);
        setParam (p, "lowend", 1.0f);
        setParam (p, "room", 60.0f);
        prepare (p, 2, rate, 512);
        auto input = testsignals::sine (220.0, rate, (int) rate * 2, 0.3f, 2);
        auto noise = testsignals::whiteNoise ((int) rate * 2, 0.05f, 2, 11);
        for (int ch = 0; ch < 2; ++ch)
            input.addFrom (ch, 0, noise, ch, 0, input.getNumSamples());
        // The allocation half of the test's name rests on the AudioThreadScope that run holds
        // around each processBlock; the checks below look at the samples alone.
        const auto out = run (p, input, 512);
        bool finite = true;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                finite = finite && std::isfinite (out.getSample (ch, i));
        EXPECT_TRUE (finite) << rate;
        // Silence is finite too, so the second half, well past the latency, must also carry sound.
        EXPECT_GT (out.getRMSLevel (0, out.getNumSamples() / 2, out.getNumSamples() / 2), 1e-4f) << rate;
    }
}

TEST (Quenra, IdenticalStereoChannelsComeOutIdentical)
{
    QuenraProcessor p;
    setParam (p, "strength", 100.0f);
    prepare (p, 2, 48000.0, 512);
    // One channel is enough here: run feeds an input's last channel to any further outputs, so
    // both channels get the same samples.
    auto input = testsignals::sine (300.0, 48000.0, 48000, 0.3f, 1);
    input.addFrom (0, 0, testsignals::whiteNoise (48000, 0.05f, 1, 2), 0, 0, 48000);
    const auto out = run (p, input, 512);
    EXPECT_EQ (0, std::memcmp (out.getReadPointer (0), out.getReadPointer (1), sizeof (float) * 48000));
    EXPECT_GT (out.getRMSLevel (1, 24000, 24000), 1e-4f);
}

TEST (Quenra, LongSilencePausesTheWorkAndTheFirstLouderHopIsProcessedAtOnce)
{
    // Three seconds of digital silence (past both the 150-hop engine pause and
    // the 210-hop pause of the rest), then noise: at "Denoise" 0 the output is
    // the input delayed by the latency all through.
    QuenraProcessor p;
    prepare (p, 1, 48000.0, 512);
    // At 480 samples a hop, 150 hops are 1.5 s and 210 hops are 2.1 s; the silence lasts 300 hops,
    // so both pauses are reached before the noise starts.
    juce::AudioBuffer<float> input (1, 48000 * 4);
    input.clear();
    input.copyFrom (0, 48000 * 3, testsignals::whiteNoise (48000, 0.2f, 1, 13), 0, 0, 48000);
    const auto out = run (p, input, 512);
    EXPECT_EQ (out.getMagnitude (0, 0, 48000 * 3 + 2944), 0.0f);
    // The range takes in the onset at 146944, so a hop lost or late on waking would break the
    // null.
    EXPECT_LT (nullResidual (out, input, 0, 2944, 1.0f, 48000 * 3, 48000 * 4), 1e-4f);
    EXPECT_GT (out.getRMSLevel (0, 48000 * 3 + 2944, 4800), 0.05f);
}

TEST (Quenra, StereoChannelsThatPartAfterBeingIdenticalEachKeepTheirOwnSound)
{
    // Channel 1 reuses channel 0's hops while the two are identical, takes a
    // copy of channel 0's engine when they part, and then follows its own input:
    // at "Denoise" 0 each output is its own input delayed, and nothing allocates.
    QuenraProcessor p;
    prepare (p, 2, 48000.0, 512);
    auto input = testsignals::whiteNoise (48000 * 3, 0.2f, 2, 17);
    // The channels are equal for the first 48000 samples, 100 hops, and carry separate noise from
    // there on. The null below runs across that point.
    input.copyFrom (1, 0, input, 0, 0, 48000);
    const auto out = run (p, input, 512);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LT (nullResidual (out, input, ch, 2944, 1.0f, 4096, 48000 * 3), 1e-4f) << "channel " << ch;
    EXPECT_GT (std::abs (out.getSample (0, 48000 * 2) - out.getSample (1, 48000 * 2)), 0.0f);
}

TEST (Quenra, MonoLeavesOnlyChannelZeroAndExtraChannelsAreSilenced)
{
    QuenraProcessor p;
    prepare (p, 2, 48000.0, 512);
    juce::AudioBuffer<float> block (3, 512);
    juce::MidiBuffer midi;
    // Twenty blocks are 10240 samples, past the latency of 2944, so the last block has sound in
    // channel 0. processBlock is called directly because run makes buffers with just the
    // processor's own channels.
    for (int i = 0; i < 20; ++i)
    {
        auto noise = testsignals::whiteNoise (512, 0.3f, 3, i + 1);
        block.makeCopyOf (noise);
        p.processBlock (block, midi);
    }
    EXPECT_EQ (block.getMagnitude (2, 0, 512), 0.0f);
    EXPECT_GT (block.getMagnitude (0, 0, 512), 0.0f);
}

TEST (Quenra, ParametersTextsAndState)
{
    QuenraProcessor p;
    // The order counts: parameters are matched by index, so one inserted or moved would fail here
    // even with its id unchanged.
    const char* ids[] = { "strength", "room", "gate", "thresh", "floor", "stat", "gain", "bypass", "lowend" };
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i])->paramID, ids[i]);

    EXPECT_EQ (denoiseParameterText (0.0f), "0 % (off)");
    EXPECT_EQ (denoiseParameterText (100.0f), "100 % (full)");
    // The literal is split after the three bytes of one UTF-8 character because a hex escape takes
    // in every hex digit that follows: unsplit, the 9 of "9 dB" would become part of it.
    EXPECT_EQ (denoiseParameterText (25.0f), juce::String (juce::CharPointer_UTF8 ("25 % (\xe2\x88\x92" "9 dB)")));
    EXPECT_EQ (denoiseParameterText (50.0f), juce::String (juce::CharPointer_UTF8 ("50 % (\xe2\x88\x92" "18 dB)")));
    EXPECT_NEAR (p.getTree().getParameter ("strength")->getValueForText ("42.5 % (whatever)") * 100.0f, 42.5f, 1e-3f);

    const float values[] = { 33.3f, 12.5f, 1.0f, 0.25f, -40.0f, 1.0f, -3.5f, 1.0f, 1.0f };
    for (int i = 0; i < 9; ++i)
        setParam (p, ids[i], values[i]);
    juce::MemoryBlock state;
    p.getStateInformation (state);

    QuenraProcessor q;
    q.setStateInformation (state.getData(), (int) state.getSize());
    // Compared with what p reads back rather than with values[], so rounding to a parameter's
    // steps wouldn't count as a loss of state.
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ (getParam (q, ids[i]), getParam (p, ids[i])) << ids[i];

    juce::XmlElement other ("OTHER");
    auto* param = other.createNewChildElement ("PARAM");
    param->setAttribute ("id", "gain");
    param->setAttribute ("value", 5.0);
    juce::MemoryBlock otherState;
    // The block is well formed and holds a gain of 5, so what must turn it away is the root tag;
    // gain stays at the -3.5 restored above.
    juce::AudioProcessor::copyXmlToBinary (other, otherState);
    q.setStateInformation (otherState.getData(), (int) otherState.getSize());
    EXPECT_FLOAT_EQ (getParam (q, "gain"), -3.5f);
    EXPECT_EQ (q.getTailLengthSeconds(), 0.0);
}

TEST (Quenra, OnlyMonoAndStereoInEqualOutAreAccepted)
{
    QuenraProcessor p;
    auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    using S = juce::AudioChannelSet;
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (S::mono(), S::mono())));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (S::stereo(), S::stereo())));
    // The two refusals test separate rules: here input and output differ, while 5.1 below has them
    // equal but is neither mono nor stereo.
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (S::mono(), S::stereo())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (S::create5point1(), S::create5point1())));
}
} // namespace

TEST (Quenra, RoomRemovesReverberationAndKeepsTheReportedLatency)
{
    // The held-out voice in a room of 0.8 s, "Denoise" 0 (the processed path is
    // the dry signal) and "Room" 100: once the estimate has settled the output
    // differs from the delayed input, yet the voice still comes out exactly
    // at the reported latency, and channel 0's room values are published.
    const auto voice = speechFor (12.0);
    const auto reverberant = convolved (voice, exponentialRoom (0.8, 3.0, 2));
    QuenraProcessor p (&noEngine);
    setParam (p, "room", 100.0f);
    prepare (p, 1, 48000.0, 512);
    const auto in = bufferOf (reverberant);
    const auto out = run (p, in, 512);
    EXPECT_EQ (p.getLatencySamples(), 2944);
    EXPECT_EQ (p.roomAmount.load(), 1.0f);
    EXPECT_GT (p.roomDecaySeconds.load(), 0.37f);

    // The first six of the twelve seconds are left for the room estimate to settle; the sums below
    // use the second half.
    const int half = in.getNumSamples() / 2;
    double removed = 0.0, kept = 0.0;
    for (int i = half; i < in.getNumSamples(); ++i)
    {
        const double d = out.getSample (0, i) - in.getSample (0, i - 2944);
        removed += d * d;
        kept += (double) in.getSample (0, i - 2944) * in.getSample (0, i - 2944);
    }
    EXPECT_GT (removed / kept, 0.05);

    int best = 0;
    double bestValue = -1e30;
    // The output is correlated with the dry voice, not the reverberant input. The synthetic room
    // has its direct sound at sample 0, so the best lag is the latency itself. With i starting at
    // 288000, i - lag stays well inside the voice.
    for (int lag = 2800; lag <= 3100; ++lag)
    {
        double c = 0.0;
        for (int i = half; i < in.getNumSamples(); ++i)
            c += (double) out.getSample (0, i) * voice[(size_t) (i - lag)];
        if (c > bestValue)
        {
            bestValue = c;
            best = lag;
        }
    }
    EXPECT_EQ (best, 2944);
}
