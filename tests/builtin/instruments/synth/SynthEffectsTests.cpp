// The synth's effects rack: switches, the delay's time and line, the drive's
// dry path, and the order the rack runs in.

#include "builtin/instruments/synth/SynthEffects.h"
#include "tests/support/AudioThreadGuard.h"
#include "tests/support/Measure.h"

#include <gtest/gtest.h>

using namespace builtin::synth;

namespace
{
// The fixture keeps one rack and one parameter set for a whole test. Each call of run carries on
// from the state the last one left, delay line included, so a test that needs two runs from the
// same start calls fx.reset() between them.
struct Rack : public ::testing::Test
{
    SynthEffects fx;
    Params p = defaultParams();

    void SetUp() override       { fx.prepare (48000.0, 512); }

    /** Runs the rack on a copy of the signal (both channels the same), in blocks of 512. */
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& in, double tempo = 120.0)
    {
        juce::AudioBuffer<float> b (2, in.getNumSamples());
        b.copyFrom (0, 0, in, 0, 0, in.getNumSamples());
        b.copyFrom (1, 0, in, 0, 0, in.getNumSamples());
        // Allocation and copying are done before this scope opens, so it spans the process calls.
        // The blocks never exceed the 512 samples given to prepare.
        audiothreadguard::AudioThreadScope audio;
        for (int s = 0; s < b.getNumSamples(); s += 512)
            fx.process (b.getWritePointer (0, s), b.getWritePointer (1, s), std::min (512, b.getNumSamples() - s), p, tempo);
        return b;
    }

    static juce::AudioBuffer<float> sine (int n, double hz = 440.0, float gain = 0.5f)
    {
        juce::AudioBuffer<float> b (1, n);
        for (int i = 0; i < n; ++i)
            b.setSample (0, i, gain * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / 48000.0));
        return b;
    }

    static juce::AudioBuffer<float> impulse (int n)
    {
        juce::AudioBuffer<float> b (1, n);
        // A new AudioBuffer doesn't clear its memory, so the zeros after the first sample have to
        // be written.
        b.clear();
        b.setSample (0, 0, 1.0f);
        return b;
    }
};
}

TEST_F (Rack, AllSwitchesOffLeaveTheSignalUnchanged)
{
    const auto in = sine (4096);
    const auto out = run (in);
    for (int i = 0; i < in.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), in.getSample (0, i)) << i;
}

TEST_F (Rack, DriveWithoutMixPassesTheDrySignal)
{
    p[dOn] = 1.0f;
    p[dMix] = 0.0f;
    const auto in = sine (2048);
    EXPECT_LT (measure::nullTestDb (run (in), in), -120.0);

    p[dMix] = 1.0f;
    p[dAmount] = 1.0f;
    // The sine's peak of 0.5 gives tanh (12.5), almost 1, which the division by 5 brings down to
    // about 0.2.
    const auto driven = run (in);
    EXPECT_GT (measure::nullTestDb (driven, in), -20.0) << "full drive changes the signal";
    EXPECT_LT (measure::peak (driven), 0.3f) << "tanh(25x)/5 stays below 0.2 plus the filter's overshoot";
}

TEST_F (Rack, DelayTimeFollowsTempoAndDivision)
{
    // Division 4 is one beat: 60 / 120 s * 48000 = 24000 samples. Index 99 counts as the last one,
    // 12, an eighth of a beat: 0.0625 s or 3000 samples.
    EXPECT_EQ (fx.delaySamples (4, 120.0), 24000);
    EXPECT_EQ (fx.delaySamples (4, 10.0), 144000) << "below 20 beats per minute the tempo counts as 20";
    EXPECT_EQ (fx.delaySamples (0, 20.0), 4 * 48000) << "a whole note at 20 is cut to four seconds";
    EXPECT_EQ (fx.delaySamples (99, 120.0), 3000);

    p[yOn] = 1.0f;
    p[yMix] = 1.0f;
    p[yFeedback] = 0.0f;
    p[yTime] = 4.0f;
    const auto out = run (impulse (24576));
    // With the mix at 1 the dry impulse still comes through at full level, so the echo is added to
    // it and doesn't replace it. The sample before the echo must be exactly zero, which rules out
    // an early or smeared read.
    EXPECT_EQ (out.getSample (0, 0), 1.0f);
    EXPECT_EQ (out.getSample (0, 24000), 1.0f);
    EXPECT_EQ (out.getSample (1, 24000), 1.0f);
    EXPECT_EQ (out.getSample (0, 23999), 0.0f);
}

TEST_F (Rack, SwitchingTheDelayOffAndOnClearsItsLine)
{
    p[yOn] = 1.0f;
    p[yMix] = 0.0f;
    p[yFeedback] = 0.95f;
    p[yTime] = 12.0f;           // 1/32: 3000 samples
    // This run ends after 1024 samples, before the first echo at 3000, so the impulse is still in
    // the line and comes out 1976 samples into the next run.
    run (impulse (1024));

    // Mix up later: what was stored plays.
    p[yMix] = 1.0f;
    juce::AudioBuffer<float> silence (1, 8192);
    silence.clear();
    EXPECT_GT (measure::peak (run (silence)), 0.1f);

    p[yOn] = 0.0f;
    // The rack sees a switch through the parameters handed to process, so one run with the delay
    // off is needed. If the line kept its content, echoes at 95% feedback would still be loud in
    // the last run.
    run (silence);
    p[yOn] = 1.0f;
    EXPECT_EQ (measure::peak (run (silence)), 0.0f) << "switched on again, the delay starts from silence";
}

TEST_F (Rack, OrderDecidesTheSound)
{
    p[dOn] = 1.0f;
    p[dAmount] = 1.0f;
    p[yOn] = 1.0f;
    p[yMix] = 1.0f;
    p[yTime] = 12.0f;
    const auto in = sine (8192, 220.0, 0.9f);

    p[fxOrder] = 0.0f;                              // drive, then delay
    const auto driveFirst = run (in);
    // Without this the second run would start with the first one's echoes in the delay line.
    fx.reset();
    p[fxOrder] = 12.0f;                             // delay, then drive
    const auto delayFirst = run (in);

    EXPECT_GT (measure::nullTestDb (driveFirst, delayFirst), -30.0);
    // Delay first: the doubled signal is driven, so it stays within the drive's ceiling.
    EXPECT_LT (measure::peak (delayFirst), measure::peak (driveFirst));
}

TEST_F (Rack, ChorusAndReverbRenderFinitely)
{
    p[cOn] = 1.0f;
    p[rOn] = 1.0f;
    p[rMix] = 1.0f;
    const auto in = sine (16384);
    const auto out = run (in);
    EXPECT_FALSE (measure::hasNonFinite (out));
    EXPECT_GT (measure::nullTestDb (out, in), -20.0);
    EXPECT_GT (measure::rms (out, 0), 0.05);
}
