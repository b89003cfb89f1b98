// The convolution reverb measured in process: its output nulled against a
// direct convolution with the response it holds (stereo and true-stereo rooms,
// both latency modes), the latency it reports against the one measured, the
// mix, level, width and bypass laws, the parameter texts, the saved state, and
// an audio thread that neither allocates nor locks while responses change.

#include "plugins/ambiro/AmbiroParameters.h"
#include "plugins/ambiro/AmbiroProcessor.h"
#include "plugins/ambiro/AmbiroRoomLibrary.h"
#include "tests/support/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

namespace
{
// Drives a real AmbiroProcessor block by block and compares its output with references worked out
// from the same input, mostly in double precision. A typical signal test sets parameters, calls
// prepareToPlay, gets the response from heldRoom or publishes one from makeSet, then calls settle
// before render. The order matters: without settle, the first samples could still come from an
// earlier response or from the crossfade between two. convolve builds the reference and worstError
// measures the distance to it at a chosen delay. Signals come from seeded generators so that a run
// can be repeated, and each test makes its own processors, so settings do not carry over.
constexpr double rate = 48000.0;
constexpr int block = 256;
// In samples: two blocks of 256, about 10.7 ms at 48 kHz. The delayed output therefore crosses
// block boundaries in the tests that use it.
constexpr int lowCpuLatency = 512;

// Takes the value in the parameter's own units (percent, dB, Hz) and converts it, because
// setValueNotifyingHost expects the normalised range 0 to 1. The id must name an existing
// parameter, as the pointer is used unchecked.
void setParam (AmbiroProcessor& p, const char* id, float plain)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

// Reads the parameter in its own units, not normalised, so results compare directly with what
// setParam was given. The id must exist here too.
float value (AmbiroProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }

// Uniform noise within ±0.5. One generator runs on through the channels, so they carry different
// signals and a swap of left and right shows up as an error. The same seed gives the same buffer
// again.
juce::AudioBuffer<float> noise (int channels, int length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, d (random));
    return b;
}

/** y = x * h by the definition, in double. */
std::vector<double> convolve (const std::vector<double>& x, const std::vector<float>& h, int length)
{
    // The result is cut at `length` samples: products that would land beyond it are dropped, so a
    // caller wanting the full tail must ask for at least x.size() + h.size() - 1.
    std::vector<double> y ((size_t) length, 0.0);
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0)
            for (size_t k = 0; k < h.size() && i + k < (size_t) length; ++k)
                y[i + k] += x[i] * h[k];
    return y;
}

// Copies one channel to double precision. A length beyond the buffer's end is filled with zeros, a
// shorter one cuts the signal.
std::vector<double> channel (const juce::AudioBuffer<float>& b, int c, int length)
{
    std::vector<double> v ((size_t) length, 0.0);
    for (int i = 0; i < std::min (length, b.getNumSamples()); ++i)
        v[(size_t) i] = b.getSample (c, i);
    return v;
}

/** Feeds silence until both engines in use convolve with responses of the
    expected lengths (their loader threads install them), then long enough
    for the engines' crossfade to finish. */
/** The two channels of the response the processor builds for its present
    settings (one room and one setting always build the same response). */
std::array<std::vector<float>, 2> heldRoom (AmbiroProcessor& p)
{
    // Called after the parameters and prepareToPlay, so that the snapshot describes the state
    // under test. The samples are copied into vectors because the set is released when this
    // function returns.
    const auto set = p.buildImpulseSet (p.snapshotIrSettings());
    const auto& b = set->responseA;
    return { std::vector<float> (b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples()),
             std::vector<float> (b.getReadPointer (1), b.getReadPointer (1) + b.getNumSamples()) };
}

// Expected length is the only thing that tells one response from another here, so a published
// response needs a length different from the one it replaces for the wait to mean anything. The
// function returns void because gtest's ASSERT macros require it.
void settle (AmbiroProcessor& p, int channels, int expectedLength)
{
    juce::AudioBuffer<float> silence (channels, block);
    juce::MidiBuffer midi;
    // Blocks must keep running while waiting, since processing and loading advance together. With
    // a sleep of 1 ms a round, a response that never arrives fails after at least 5 seconds
    // instead of hanging the test.
    for (int tries = 0; tries < 5000; ++tries)
    {
        silence.clear();
        p.processBlock (silence, midi);
        const auto lengths = p.getLoadedImpulseLengths();
        if (lengths.first == expectedLength && lengths.second == expectedLength)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    ASSERT_EQ (p.getLoadedImpulseLengths().first, expectedLength);
    // 24000 / 256 in integers is 93 blocks, or 23808 samples: just under half a second of silence
    // for the fade to run out.
    for (int i = 0; i < (int) (0.5 * rate) / block; ++i)
    {
        silence.clear();
        p.processBlock (silence, midi);
    }
}

/** The processor's output for the input followed by `tail` samples of silence. */
juce::AudioBuffer<float> render (AmbiroProcessor& p, const juce::AudioBuffer<float>& input, int tail, int outChannels = 2)
{
    // The tail must cover the latency and as much of the reverb as the test wants to compare,
    // because nothing after it is rendered.
    const int length = input.getNumSamples() + tail;
    // At least outChannels wide, so a mono input still gets room for a stereo output. The mono
    // test passes 1 to obtain a true one-channel buffer.
    juce::AudioBuffer<float> out (std::max (outChannels, input.getNumChannels()), length);
    out.clear();
    for (int c = 0; c < input.getNumChannels(); ++c)
        out.copyFrom (c, 0, input, c, 0, input.getNumSamples());
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += block)
    {
        // The view points into `out` without copying, so processBlock replaces the input in place
        // with the output. The last block may be shorter: 5000 samples give 19 blocks of 256 and
        // one of 136.
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), out.getNumChannels(), start, std::min (block, length - start));
        p.processBlock (view, midi);
    }
    return out;
}

/** Largest difference from the reference over the whole length, `shift`
    samples later in the output. */
double worstError (const juce::AudioBuffer<float>& out, int c, const std::vector<double>& reference, int shift)
{
    double worst = 0.0;
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        // Output sample i is held against reference sample i - shift. With a shift of 512, output
        // sample 600 is compared with reference sample 88, and samples 0 to 511 must be silent
        // because anything outside the reference counts as zero.
        const int r = i - shift;
        const double expected = r >= 0 && r < (int) reference.size() ? reference[(size_t) r] : 0.0;
        worst = std::max (worst, std::abs (out.getSample (c, i) - expected));
    }
    return worst;
}

// Packs four responses into a set: 0 and 1 are what the left input sends to the left and right
// outputs, 2 and 3 what the right input sends there. All four must be at least as long as the
// first, whose length is used for every copy.
std::unique_ptr<ImpulseSet> makeSet (const std::array<std::vector<float>, 4>& responses, bool trueStereo)
{
    auto set = std::make_unique<ImpulseSet>();
    set->sampleRate = rate;
    set->trueStereo = trueStereo;
    set->oneSourceCapable = ! trueStereo;
    const int length = (int) responses[0].size();
    for (auto* b : { &set->responseA })
    {
        b->setSize (2, length);
        b->copyFrom (0, 0, responses[0].data(), length);
        b->copyFrom (1, 0, responses[1].data(), length);
    }
    for (auto* b : { &set->responseB })
    {
        b->setSize (2, length);
        b->copyFrom (0, 0, responses[2].data(), length);
        b->copyFrom (1, 0, responses[3].data(), length);
    }
    return set;
}

// Noise under an exponential envelope, falling to about exp(-6) = 0.0025 of its start, or -52 dB,
// like a short synthetic room. Different seeds give unrelated responses, so a mix-up among the
// four paths of a true-stereo set cannot cancel out.
std::vector<float> decayingNoise (int length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> d (-0.3f, 0.3f);
    std::vector<float> v ((size_t) length);
    for (int i = 0; i < length; ++i)
        v[(size_t) i] = d (random) * std::exp (-6.0f * (float) i / (float) length);
    return v;
}

// One row of the null test. The name becomes part of the gtest name; the flags choose the latency
// mode, the input routing and the kind of response.
struct ConvolutionCase
{
    const char* name;
    bool lowCpu;
    bool leftAndRight; // "Stereo rooms": each input side feeds its own response channel
    bool trueStereo;   // a four-channel room published in place of the built-in one
};

class HeldImpulseNull : public testing::TestWithParam<ConvolutionCase> {};

TEST_P (HeldImpulseNull, OutputEqualsTheDirectConvolutionAtTheReportedLatency)
{
    const auto& param = GetParam();
    AmbiroProcessor p;
    // Fully wet, so the output holds the reverb alone and can be compared with a bare convolution.
    setParam (p, "mix", 100.0f);
    setParam (p, "latency", param.lowCpu ? 1.0f : 0.0f);
    setParam (p, "stin", param.leftAndRight ? 1.0f : 0.0f);
    p.setRoom ("stereo-cars-ford-ka"); // a plain stereo room, which one summed source may feed
    p.prepareToPlay (rate, block);

    std::array<std::vector<float>, 4> ir;
    int length = 0;
    if (param.trueStereo)
    {
        length = 6000;
        for (unsigned i = 0; i < 4; ++i)
            ir[i] = decayingNoise (length, 11 + i);
        // Published after prepareToPlay so that it replaces the built-in room. The set is handed
        // over, while `ir` keeps its own copy of the samples for the reference.
        p.publishImpulseSet (makeSet (ir, true));
    }
    else
    {
        auto room = heldRoom (p);
        ir[0] = room[0];
        ir[1] = room[1];
        length = (int) ir[0].size();
    }
    // Waits for 6000 samples in the true-stereo cases and for the built-in room's length in the
    // others.
    settle (p, 2, length);

    const int reported = p.getLatencySamples();
    EXPECT_EQ (reported, param.lowCpu ? lowCpuLatency : 0);

    const auto input = noise (2, 3000, 5);
    // Covers the whole result: with 3000 input samples, a 6000-sample response and 512 of latency,
    // total is 9512, and the last non-zero sample of the full convolution falls at index 9510.
    const int total = input.getNumSamples() + length + reported;
    const auto out = render (p, input, length + reported);

    auto left = channel (input, 0, input.getNumSamples());
    auto right = channel (input, 1, input.getNumSamples());
    std::vector<double> refL, refR;
    // The two true-stereo cases set \"stin\" differently but share this reference, so the input
    // routing must have no effect on a four-channel response.
    if (param.trueStereo)
    {
        refL = convolve (left, ir[0], total);
        refR = convolve (left, ir[1], total);
        const auto fromRightL = convolve (right, ir[2], total);
        const auto fromRightR = convolve (right, ir[3], total);
        for (int i = 0; i < total; ++i)
        {
            refL[(size_t) i] += fromRightL[(size_t) i];
            refR[(size_t) i] += fromRightR[(size_t) i];
        }
    }
    else
    {
        // With one source both response channels are fed the average of the inputs: 0.4 and -0.2
        // become 0.1 on both sides. The right-hand side is evaluated before either sample is
        // overwritten.
        if (! param.leftAndRight)
            for (size_t i = 0; i < left.size(); ++i)
                left[i] = right[i] = (left[i] + right[i]) * 0.5;
        refL = convolve (left, ir[0], total);
        refR = convolve (right, ir[1], total);
    }

    double peak = 0.0;
    for (auto v : refL)
        peak = std::max (peak, std::abs (v));
    // A silent reference would let a silent output pass, so the reverb must first be shown to have
    // a real level.
    ASSERT_GT (peak, 0.1);
    // The limit follows the peak: a peak of 2.0 allows an error of 2.0e-4.
    const double limit = peak * 1.0e-4; // -80 dB from the reverb's peak
    EXPECT_LT (worstError (out, 0, refL, reported), limit);
    EXPECT_LT (worstError (out, 1, refR, reported), limit);
    // The latency measured: one sample either way no longer nulls.
    EXPECT_GT (worstError (out, 0, refL, reported + 1), 100.0 * limit);
    // With no latency only the later shift is tried; otherwise both neighbours of the reported
    // value must miss by more than 1 % of the peak, which noise does because adjacent samples are
    // unrelated.
    if (reported > 0)
    {
        EXPECT_GT (worstError (out, 0, refL, reported - 1), 100.0 * limit);
    }
}

// The last argument builds the test names from the cases. gtest needs them unique and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P (AmbiroRooms, HeldImpulseNull,
                          testing::Values (ConvolutionCase { "ZeroOneSource", false, false, false },
                                           ConvolutionCase { "ZeroLeftAndRight", false, true, false },
                                           ConvolutionCase { "LowCpuOneSource", true, false, false },
                                           ConvolutionCase { "ZeroTrueStereo", false, false, true },
                                           ConvolutionCase { "LowCpuTrueStereo", true, true, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

// One setting of the output stage. Mix and width are in percent, reverb level and output gain in
// dB, and the three flags switch mono, bypass and the latency mode.
struct MixCase
{
    const char* name;
    float mix, revLevel, output, widthPercent;
    bool mono, bypass, lowCpu;
};

class MixLaws : public testing::TestWithParam<MixCase> {};

// out = g x (cos(x) dry + sin(x) v wet') with wet' the width-scaled reverb;
// bypass gives the (aligned) dry signal alone, without the output gain.
TEST_P (MixLaws, OutputFollowsTheEqualPowerLawWithLevelWidthAndBypass)
{
    const auto& c = GetParam();
    AmbiroProcessor p;
    setParam (p, "mix", c.mix);
    setParam (p, "revlevel", c.revLevel);
    setParam (p, "output", c.output);
    setParam (p, "width", c.widthPercent);
    setParam (p, "mono", c.mono ? 1.0f : 0.0f);
    setParam (p, "bypass", c.bypass ? 1.0f : 0.0f);
    // Left and right are convolved separately so that the two wet channels differ. Otherwise less
    // of the width law would show in the result.
    setParam (p, "stin", 1.0f);
    setParam (p, "latency", c.lowCpu ? 1.0f : 0.0f);
    p.prepareToPlay (rate, block);
    const auto room = heldRoom (p);
    const int length = (int) room[0].size();
    settle (p, 2, length);

    const int latency = c.lowCpu ? lowCpuLatency : 0;
    EXPECT_EQ (p.getLatencySamples(), latency);
    const auto input = noise (2, 2000, 9);
    // The tail is fixed at 4000 samples whatever the room's length. This works because the
    // reference is cut at the same total of 6000, so both sides leave out the same end of the
    // reverb.
    const int total = input.getNumSamples() + 4000;
    const auto out = render (p, input, 4000);

    auto left = channel (input, 0, input.getNumSamples());
    auto right = channel (input, 1, input.getNumSamples());
    // Mono averages the signal going into the reverb only. The dry part below is still taken from
    // the untouched left and right inputs.
    if (c.mono)
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = (left[i] + right[i]) * 0.5;
    const auto wetL = convolve (left, room[0], total);
    const auto wetR = convolve (right, room[1], total);

    const double pi = juce::MathConstants<double>::pi;
    // Maps 0 to 100 % onto a quarter turn, so the squares of the two gains add up to 1. At 50 %
    // both are 0.707; with a reverb level of -12 dB the wet gain becomes 0.707 x 0.251 = 0.178.
    const double x = c.mix / 100.0 * pi / 2.0;
    const double dryGain = std::cos (x), wetGain = std::sin (x) * std::pow (10.0, c.revLevel / 20.0);
    const double g = std::pow (10.0, c.output / 20.0);
    // Mono overrides the width: the Mono case asks for 150 % and still expects no side signal.
    const double w = c.mono ? 0.0 : c.widthPercent / 100.0;
    std::vector<double> refL ((size_t) total), refR ((size_t) total);
    for (int i = 0; i < total; ++i)
    {
        const double dl = i < input.getNumSamples() ? input.getSample (0, i) : 0.0;
        const double dr = i < input.getNumSamples() ? input.getSample (1, i) : 0.0;
        // Width scales only the difference between the wet channels. With wet samples 0.4 and 0.2
        // the mid is 0.3 and the side 0.1; at 150 % the side becomes 0.15 and the channels 0.45
        // and 0.15. At 100 % they come back unchanged.
        const double mid = (wetL[(size_t) i] + wetR[(size_t) i]) * 0.5;
        const double side = (wetL[(size_t) i] - wetR[(size_t) i]) * 0.5 * w;
        refL[(size_t) i] = c.bypass ? dl : ((mid + side) * wetGain + dryGain * dl) * g;
        refR[(size_t) i] = c.bypass ? dr : ((mid - side) * wetGain + dryGain * dr) * g;
    }
    // An absolute limit here, about -74 dB of full scale, because the dry signal is part of the
    // output and the reverb's peak would be no fair measure.
    EXPECT_LT (worstError (out, 0, refL, latency), 2.0e-4);
    EXPECT_LT (worstError (out, 1, refR, latency), 2.0e-4);
    // Beyond the tolerance above, bypass must be equal bit for bit. Any gain, even one rounding to
    // nearly 1, would fail, and in the low-CPU mode the signal must come exactly 512 samples late.
    if (c.bypass)
    {
        for (int i = latency; i < input.getNumSamples() + latency; ++i)
            ASSERT_EQ (out.getSample (0, i), input.getSample (0, i - latency)) << "bypass is the dry signal exactly, at " << i;
    }
}

// The rows with an output gain under bypass matter: at -12 dB a gain applied by mistake would
// leave about a quarter of the dry level.
INSTANTIATE_TEST_SUITE_P (AmbiroLaws, MixLaws,
                          testing::Values (MixCase { "DryOnly", 0, 0, -6, 100, false, false, false },
                                           MixCase { "Half", 50, 0, 0, 100, false, false, false },
                                           MixCase { "WetOnly", 100, 0, 0, 100, false, false, false },
                                           MixCase { "ReverbLevelDown12", 50, -12, 0, 100, false, false, false },
                                           MixCase { "Wide150", 70, 3, 2, 150, false, false, false },
                                           MixCase { "WidthZero", 70, 0, 0, 0, false, false, false },
                                           MixCase { "Mono", 60, 0, 0, 150, true, false, false },
                                           MixCase { "DryAlignedInLowCpu", 0, 0, 0, 100, false, false, true },
                                           MixCase { "HalfInLowCpu", 50, 0, 0, 100, false, false, true },
                                           MixCase { "Bypass", 50, 0, -12, 100, false, true, false },
                                           MixCase { "BypassInLowCpu", 50, 0, -12, 100, false, true, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (AmbiroOutput, PreDelayShiftsTheReverbByExactlyItsSamples)
{
    AmbiroProcessor p;
    setParam (p, "mix", 100.0f);
    setParam (p, "stin", 1.0f);
    setParam (p, "predelay", 25.0f);
    p.prepareToPlay (rate, block);
    const auto room = heldRoom (p);
    settle (p, 2, (int) room[0].size());

    const auto input = noise (2, 2000, 12);
    const auto out = render (p, input, 4000);
    const int total = out.getNumSamples();
    const auto reference = convolve (channel (input, 0, input.getNumSamples()), room[0], total);
    const int shift = (int) (0.025 * rate); // 1200 samples
    // Latency is zero in this test, so the pre-delay is the entire shift. The next check, one
    // sample earlier, must miss clearly, which pins the delay to the sample.
    EXPECT_LT (worstError (out, 0, reference, shift), 2.0e-4);
    EXPECT_GT (worstError (out, 0, reference, shift - 1), 1.0e-2);
}

TEST (AmbiroOutput, AnEqPeakRaisesTheReverbByItsGainAtItsFrequency)
{
    // The reverb of a steady sine is a sine of the same frequency, so the
    // ratio of the outputs with the band on and off is the band's gain there.
    const auto steadyLevel = [] (bool eqOn) {
        // Each run starts from a fresh processor, so no filter or reverb state from the run
        // without the band reaches the other.
        AmbiroProcessor p;
        setParam (p, "mix", 100.0f);
        setParam (p, "stin", 1.0f);
        setParam (p, "m1f", 1000.0f);
        setParam (p, "m1g", 12.0f);
        setParam (p, "m1q", 1.0f);
        setParam (p, "eq", eqOn ? 1.0f : 0.0f);
        p.prepareToPlay (rate, block);
        settle (p, 2, (int) heldRoom (p)[0].size());
        const int length = (int) (1.5 * rate);
        juce::AudioBuffer<float> sine (2, length);
        for (int i = 0; i < length; ++i)
            for (int c = 0; c < 2; ++c)
                sine.setSample (c, i, 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate));
        const auto out = render (p, sine, 0);
        double sum = 0.0;
        // Measures from 1.0 to 1.5 s: 24000 samples, exactly 500 periods of 48 samples, so no
        // partial period disturbs the RMS level.
        const int from = (int) (1.0 * rate); // past the room's 0.8 s build-up
        for (int i = from; i < length; ++i)
            sum += (double) out.getSample (0, i) * out.getSample (0, i);
        return std::sqrt (sum / (length - from));
    };
    const double off = steadyLevel (false), on = steadyLevel (true);
    // Guards the division below: without a real level the ratio would mean nothing.
    ASSERT_GT (off, 1.0e-3);
    // 12 dB is a ratio of about 3.98. Room and input are the same in both runs, so they cancel out
    // of it.
    EXPECT_NEAR (20.0 * std::log10 (on / off), 12.0, 0.1);
}

TEST (AmbiroOutput, OneOutputChannelIsTheAverageOfTheTwoSides)
{
    AmbiroProcessor stereo, mono;
    for (auto* p : { &stereo, &mono })
    {
        setParam (*p, "mix", 40.0f);
        setParam (*p, "stin", 1.0f);
    }
    AmbiroProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    // The layout is changed before prepareToPlay, so the processor is prepared with one channel in
    // and out.
    ASSERT_TRUE (mono.setBusesLayout (layout));
    stereo.prepareToPlay (rate, block);
    mono.prepareToPlay (rate, block);
    const int length = (int) heldRoom (stereo)[0].size();
    settle (stereo, 2, length);
    settle (mono, 1, length);

    const auto input = noise (1, 2000, 3);
    // The stereo processor gets the mono signal on both sides, which makes its two outputs the
    // left and right that the mono output has to average.
    juce::AudioBuffer<float> stereoInput (2, input.getNumSamples());
    stereoInput.copyFrom (0, 0, input, 0, 0, input.getNumSamples());
    stereoInput.copyFrom (1, 0, input, 0, 0, input.getNumSamples());
    const auto a = render (stereo, stereoInput, 3000);
    // Asks for one channel, so the buffer handed to processBlock matches the mono layout.
    const auto b = render (mono, input, 3000, 1);
    ASSERT_EQ (b.getNumChannels(), 1);
    double worst = 0.0, level = 0.0;
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        worst = std::max (worst, (double) std::abs (b.getSample (0, i) - 0.5f * (a.getSample (0, i) + a.getSample (1, i))));
        level = std::max (level, (double) std::abs (b.getSample (0, i)));
    }
    // Rules out agreement between two silent outputs.
    EXPECT_GT (level, 0.05);
    EXPECT_LT (worst, 1.0e-5);
}

// One EQ band with its parameter ids, its centre frequency for the glide, its gain away from 0 dB
// and the block size, which also sets how often the parameters change.
struct FlippedBand
{
    const char* name;
    const char *frequencyId, *gainId;
    float frequency, gainDb;
    int blockSize;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of FlippedBand.
// Without it a failing case would be printed as raw bytes.
void PrintTo (const FlippedBand& b, std::ostream* os) { *os << b.name << " in blocks of " << b.blockSize; }

class FlippedBands : public testing::TestWithParam<FlippedBand> {};

/** The largest second difference of the output from `from` on: a step or a
    kink stands out of it. */
float largestSecondDifference (const juce::AudioBuffer<float>& out, int from)
{
    // A straight ramp such as 0.1, 0.2, 0.3 gives zero, while a jump of 0.5 out of silence gives
    // 0.5. The loop leaves out the first and last sample because both neighbours are read.
    float largest = 0.0f;
    for (int c = 0; c < out.getNumChannels(); ++c)
        for (int i = std::max (1, from); i + 1 < out.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (out.getSample (c, i + 1) - 2.0f * out.getSample (c, i) + out.getSample (c, i - 1)));
    return largest;
}

TEST_P (FlippedBands, ABandFlippedThroughZeroDbWhileItsFrequencyMovesStaysFiniteBoundedAndSmooth)
{
    // A host automating every sample: the band at 0 dB on every seventh block
    // and at its gain otherwise, its frequency gliding by an octave either
    // way. Against the same room with the band held at either end of the
    // flip, the output may rise by no more than a little ringing, and its
    // largest second difference (the validator's measure of a click; on
    // noise it catches a burst rather than a fine step) by no more than half.
    const auto& band = GetParam();
    const auto input = noise (2, (int) (0.4 * rate), 17);
    // Renders the same input on a fresh processor, either with the band held at heldGainDb or with
    // the automation running. Starting every run settled and with identical noise leaves the
    // automation as the only difference.
    const auto run = [&] (float heldGainDb, bool flipped) {
        AmbiroProcessor p;
        setParam (p, "mix", 100.0f);
        setParam (p, "stin", 1.0f);
        setParam (p, band.frequencyId, band.frequency);
        setParam (p, band.gainId, heldGainDb);
        p.prepareToPlay (rate, band.blockSize);
        settle (p, 2, (int) heldRoom (p)[0].size());
        juce::AudioBuffer<float> out (input);
        juce::MidiBuffer midi;
        for (int start = 0, step = 0; start < out.getNumSamples(); start += band.blockSize, ++step)
        {
            if (flipped)
            {
                // The exponent swings between -1 and 1, so 700 Hz glides between 350 and 1400 Hz.
                // Over 0.4 s the sine runs through 8 radians, a little more than one full swing.
                setParam (p, band.frequencyId, band.frequency * (float) std::pow (2.0, std::sin (start / rate * 20.0)));
                setParam (p, band.gainId, step % 7 == 0 ? 0.0f : band.gainDb);
            }
            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, start, std::min (band.blockSize, out.getNumSamples() - start));
            p.processBlock (view, midi);
        }
        return out;
    };
    const auto flipped = run (band.gainDb, true);
    bool finite = true;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < flipped.getNumSamples(); ++i)
            finite = finite && std::isfinite (flipped.getSample (c, i));
    // Checked first because std::max keeps its first argument when the second is NaN, so the
    // measurements below could pass over one.
    ASSERT_TRUE (finite);
    float heldPeak = 0.0f, heldStep = 0.0f;
    // Both ends of the flip are rendered and the larger figure kept, so a band that only cuts is
    // not judged against its quieter state alone.
    for (const float gainDb : { 0.0f, band.gainDb })
    {
        const auto held = run (gainDb, false);
        heldPeak = std::max (heldPeak, held.getMagnitude (0, held.getNumSamples()));
        heldStep = std::max (heldStep, largestSecondDifference (held, 0));
    }
    // The peak is a divisor below, so it must be well above zero.
    ASSERT_GT (heldPeak, 1.0e-3f);
    const float peak = flipped.getMagnitude (0, flipped.getNumSamples()), stepped = largestSecondDifference (flipped, 0);
    // 3 dB allows the flipped peak to reach about 1.41 times the held one.
    EXPECT_LT (20.0 * std::log10 (peak / heldPeak), 3.0) << "peak " << peak << " against " << heldPeak << " held";
    EXPECT_LT (stepped, 1.5f * heldStep) << "held " << heldStep;
}

INSTANTIATE_TEST_SUITE_P (AmbiroEq, FlippedBands,
                          testing::Values (FlippedBand { "mid1", "m1f", "m1g", 700.0f, -8.0f, 1 },
                                           FlippedBand { "mid1", "m1f", "m1g", 700.0f, -8.0f, 7 },
                                           FlippedBand { "bass", "lsf", "lsg", 120.0f, 12.0f, 1 },
                                           FlippedBand { "bass", "lsf", "lsg", 120.0f, 12.0f, 7 },
                                           FlippedBand { "treble", "hsf", "hsg", 5000.0f, -15.0f, 1 },
                                           FlippedBand { "treble", "hsf", "hsg", 5000.0f, -15.0f, 7 }),
                          [] (const testing::TestParamInfo<FlippedBand>& info) {
                              // The same band appears with two block sizes, so the size joins the
                              // name to keep it unique, as in mid1_blocksOf1 and mid1_blocksOf7.
                              return std::string (info.param.name) + "_blocksOf" + std::to_string (info.param.blockSize);
                          });

TEST (AmbiroParameters, TextsAndReadersGiveTheStatedValues)
{
    // The unit is chosen before rounding: 999.6 is still below 1000, so it shows as 1000 Hz and
    // not as 1.0 kHz.
    EXPECT_EQ (ambiro::hzToText (999.6), "1000 Hz");
    EXPECT_EQ (ambiro::hzToText (1000.0), "1.0 kHz");
    EXPECT_EQ (ambiro::hzToText (2500.0), "2.5 kHz");
    // -1 stands for off. Leading spaces and case are ignored and text after the word does not
    // matter, while a unit without a number reads as 0.
    const std::pair<const char*, double> hz[] = { { " OFF", -1.0 }, { "Off the scale", -1.0 }, { "2k", 2000.0 },
                                                  { "2 kHz", 2000.0 }, { "2.5k", 2500.0 }, { "k", 0.0 }, { "440", 440.0 } };
    for (const auto& [text, expected] : hz)
        EXPECT_DOUBLE_EQ (ambiro::textToHz (text), expected) << text;
    // A comma serves as decimal point, a bare number means seconds, and -1 reports text without a
    // number, the empty text included.
    const std::pair<const char*, double> decay[] = { { "1,5", 1.5 }, { "800 ms", 0.8 }, { "1.2 s", 1.2 }, { "", -1.0 }, { "long", -1.0 } };
    for (const auto& [text, expected] : decay)
        EXPECT_DOUBLE_EQ (ambiro::textToDecaySeconds (text), expected) << text;
    EXPECT_EQ (ambiro::dampingText (0), "Natural");
    EXPECT_EQ (ambiro::dampingText (100), "Longer 100 %");
    EXPECT_EQ (ambiro::dampingText (-100), "Shorter 78 %");

    AmbiroProcessor p;
    // Goes the way a typed value goes: text to a normalised value, then to the parameter's units.
    // The parameter itself is not changed, so the checks of default texts further down still see
    // the defaults.
    const auto typed = [&] (const char* id, const char* text) {
        auto* parameter = p.apvts.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValueForText (text));
    };
    // Off is a position on the frequency range: 20 Hz for the low cut and 20000 Hz for the high
    // cut.
    EXPECT_FLOAT_EQ (typed ("lowcut", "off"), 20.0f);
    EXPECT_FLOAT_EQ (typed ("highcut", "3k"), 3000.0f);
    EXPECT_FLOAT_EQ (typed ("highcut", "OFF"), 20000.0f);
    EXPECT_NEAR (typed ("decaysec", "1,5"), 1.5f, 1.0e-4f);
    EXPECT_NEAR (typed ("decaysec", "800 ms"), 0.8f, 1.0e-4f);
    EXPECT_NEAR (typed ("m1q", "Q 2.5"), 2.5f, 1.0e-4f);
    // A damping text reads back as the setting that shows it.
    for (const float setting : { -100.0f, -37.0f, 0.0f, 12.0f, 100.0f })
    {
        auto* parameter = p.apvts.getParameter ("dampmid");
        const auto text = parameter->getText (parameter->convertTo0to1 (setting), 32);
        EXPECT_NEAR (typed ("dampmid", text.toRawUTF8()), setting, 0.5f) << text;
    }
    EXPECT_EQ (p.apvts.getParameter ("lowcut")->getText (p.apvts.getParameter ("lowcut")->getValue(), 32), "Off");
    EXPECT_EQ (p.apvts.getParameter ("mix")->getCurrentValueAsText(), "30 %");

    // The setter limits the time to 0.05 to 15 s and also switches \"decayset\" on, so 20 s is
    // stored as 15.
    p.setDecaySeconds (20.0);
    EXPECT_NEAR (value (p, "decaysec"), 15.0f, 1.0e-4f);
    EXPECT_GT (value (p, "decayset"), 0.5f);
    p.setDecaySeconds (0.01);
    EXPECT_NEAR (value (p, "decaysec"), 0.05f, 1.0e-4f);
}

TEST (AmbiroProcessorSetup, BusLayoutsAndTail)
{
    AmbiroProcessor p;
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    // Mono into stereo is accepted but stereo into mono is not. The query only asks; it leaves the
    // processor's layout as it was.
    const struct { juce::AudioChannelSet in, out; bool accepted; } layouts[] = {
        { mono, mono, true }, { stereo, stereo, true }, { mono, stereo, true },
        { stereo, mono, false }, { juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1(), false },
        { stereo, juce::AudioChannelSet::quadraphonic(), false } };
    for (const auto& l : layouts)
    {
        AmbiroProcessor::BusesLayout layout;
        layout.inputBuses.add (l.in);
        layout.outputBuses.add (l.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), l.accepted) << l.in.getDescription() << " -> " << l.out.getDescription();
    }
    setParam (p, "predelay", 100.0f);
    p.prepareToPlay (rate, block);
    const double built = (double) heldRoom (p)[0].size() / rate;
    // The tail is the response length plus the 100 ms pre-delay plus a fixed 50 ms. A response of
    // 48000 samples would give 1.15 s.
    EXPECT_NEAR (p.getTailLengthSeconds(), built + 0.1 + 0.05, 1.0e-6);
    EXPECT_EQ (p.getName(), "Ambiro");
}

TEST (AmbiroProcessorSetup, ANewRateRebuildsTheResponseForIt)
{
    AmbiroProcessor p;
    p.prepareToPlay (rate, block);
    // Read straight after prepareToPlay, with no waiting: the length must already be valid when
    // that call returns.
    const int atRate = p.irLength.load();
    ASSERT_GT (atRate, (int) (0.3 * rate));
    p.prepareToPlay (2.0 * rate, 100);
    const int atTwiceRate = p.irLength.load();
    // The room converted to the new rate lasts as long (to within 1 ms of the end trim).
    EXPECT_NEAR (atTwiceRate, 2 * atRate, 0.001 * 2.0 * rate);
    EXPECT_NEAR (p.getTailLengthSeconds(), atTwiceRate / (2.0 * rate) + 0.05, 1.0e-6);
    // The engines convolve with the response made at the new rate (no resampling).
    juce::AudioBuffer<float> silence (2, 100);
    juce::MidiBuffer midi;
    silence.clear();
    // A single block without any wait is enough, so the response for the new rate must be in the
    // engine by the first block after prepareToPlay.
    p.processBlock (silence, midi);
    EXPECT_EQ (p.getLoadedImpulseLengths().first, atTwiceRate);
}

TEST (AmbiroState, ParametersAndRoomSurviveASaveAndLoad)
{
    const std::pair<const char*, float> settings[] = { { "mix", 64.0f }, { "predelay", 37.0f }, { "lowcut", 150.0f },
                                                       { "highcut", 7000.0f }, { "part", 2.0f }, { "decaysec", 2.5f },
                                                       { "m1q", 2.2f }, { "latency", 1.0f }, { "bypass", 1.0f } };
    // Outlives the scope below, in which the saving processor is destroyed, so the loaded values
    // can come only from the chunk.
    juce::MemoryBlock chunk;
    {
        AmbiroProcessor p;
        for (const auto& [id, v] : settings)
            setParam (p, id, v);
        p.getStateInformation (chunk);
        EXPECT_EQ (p.getRoomId(), RoomLibrary::get().getDefaultRoomId());
        auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "STATE");
        EXPECT_EQ (xml->getStringAttribute ("room"), RoomLibrary::get().getDefaultRoomId());
        // The child element is absent as long as a built-in room is in use.
        EXPECT_EQ (xml->getChildByName ("USER_IR"), nullptr);
    }
    AmbiroProcessor loaded;
    loaded.setStateInformation (chunk.getData(), (int) chunk.getSize());
    // The tolerance leaves room for values being rounded on their way through the normalised
    // range.
    for (const auto& [id, v] : settings)
        EXPECT_NEAR (value (loaded, id), v, 0.011f) << id;
    juce::MemoryBlock again;
    loaded.getStateInformation (again);
    // Saving again must give the same bytes: loading neither loses nor adds anything.
    EXPECT_EQ (again, chunk);

    // Not XML, or XML of another kind: nothing changes.
    const char junk[] = "not a state";
    loaded.setStateInformation (junk, (int) sizeof (junk));
    juce::MemoryBlock other;
    // Properly wrapped XML with another root tag, so it is the tag that gets it refused and not
    // the wrapping.
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("OTHER"), other);
    loaded.setStateInformation (other.getData(), (int) other.getSize());
    EXPECT_NEAR (value (loaded, "mix"), 64.0f, 0.01f);

    // A room this build does not know falls back to the default room.
    auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    xml->setAttribute ("room", "somewhere-else");
    juce::MemoryBlock unknownRoom;
    juce::AudioProcessor::copyXmlToBinary (*xml, unknownRoom);
    AmbiroProcessor fallback;
    fallback.setStateInformation (unknownRoom.getData(), (int) unknownRoom.getSize());
    EXPECT_EQ (fallback.getRoomId(), RoomLibrary::get().getDefaultRoomId());
    // Only the room falls back; the parameters of the same state are still applied.
    EXPECT_NEAR (value (fallback, "mix"), 64.0f, 0.01f);
    fallback.setRoom ("somewhere-else");
    EXPECT_EQ (fallback.getRoomId(), RoomLibrary::get().getDefaultRoomId());
}

TEST (AmbiroState, AStateNestedTooDeeplyIsRefusedWithoutHarm)
{
    // 300000 nested elements: a reader that recurses per level runs out of stack.
    AmbiroProcessor p;
    // A value set beforehand, so that any part of the refused state taking effect would show.
    setParam (p, "mix", 33.0f);
    juce::MemoryOutputStream nested;
    nested << "<STATE mix=\"90\">";
    for (int i = 0; i < 300000; ++i)
        nested << "<a>";
    for (int i = 0; i < 300000; ++i)
        nested << "</a>";
    nested << "</STATE>";
    const auto xmlText = nested.toString();
    juce::MemoryBlock chunk;
    {
        // Writes the binary form by hand, since building it from an XmlElement would need the deep
        // tree itself: two integers, then the text. The length counts the closing zero byte, which
        // is written too. The stream trims the block to the written size when it is destroyed, so
        // this scope must end before chunk.getSize() is read.
        juce::MemoryOutputStream out (chunk, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) xmlText.getNumBytesAsUTF8() + 1);
        out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8() + 1);
    }
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_NEAR (value (p, "mix"), 33.0f, 0.01f);
}

TEST (AmbiroAudioThread, NeitherAllocatesNorLocksWhileResponsesAndSettingsChange)
{
    AmbiroProcessor p;
    setParam (p, "mix", 50.0f);
    p.prepareToPlay (rate, block);
    const int length = (int) heldRoom (p)[0].size();
    settle (p, 2, length);

    const auto input = noise (2, block, 4);
    // Allocated here, outside the guarded scope, because an allocation inside it would count as a
    // violation.
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    // Only the copy and processBlock run under the guard. The sleep comes after the scope has
    // closed, once every eight blocks, so run (200) gives the loader threads 25 pauses.
    const auto run = [&] (int blocks) {
        for (int i = 0; i < blocks; ++i)
        {
            {
                audiothreadguard::AudioThreadScope audioThread;
                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom (c, 0, input, c, 0, block);
                p.processBlock (buffer, midi);
            }
            if (i % 8 == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1)); // let the loaders run
        }
    };
    run (50);
    std::array<std::vector<float>, 4> ir;
    for (unsigned i = 0; i < 4; ++i)
        ir[i] = decayingNoise (4000, 20 + i);
    p.publishImpulseSet (makeSet (ir, true)); // taken, loaded and later handed back on the audio thread
    run (200);
    // The second set has the same samples but is a plain stereo one, so the engines also have to
    // go back from four paths to two under the guard.
    p.publishImpulseSet (makeSet (ir, false));
    run (200);
    // Changed between runs, hence outside the guard: what is measured is how the audio thread
    // takes up the new latency mode, filters and delay.
    setParam (p, "latency", 1.0f);
    setParam (p, "lowcut", 200.0f);
    setParam (p, "highcut", 6000.0f);
    setParam (p, "m1g", 6.0f);
    setParam (p, "predelay", 60.0f);
    run (100);
    setParam (p, "eq", 0.0f);
    setParam (p, "bypass", 1.0f);
    run (100);
    EXPECT_EQ (audiothreadguard::getCounts().total(), 0) << audiothreadguard::describeFirstViolation();
    // Shows that the blocks carried sound, since a processor that did nothing would pass the count
    // above. The exchange reads the peak and resets it in one atomic step.
    EXPECT_GT (p.outputPeak.exchange (0.0f), 0.0f);
}
} // namespace
