// The zero-latency equaliser against the plain chain of its stages, one
// sample at a time: while no band moves it gives the same samples to the bit,
// whatever the host's block lengths.

#include "plugins/tonvar/dsp/TonvarFilters.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
/** Each band that is on, stage by stage, in double precision: the trapezoidal
    state-variable form the equaliser runs, with its output mix folded in. */
void plainChain (const tonvar::Bands& bands, double sr, double gainScale, juce::AudioBuffer<float>& audio)
{
    struct Coefficients { double a1, a2, g2, m0, m2, c1; };
    std::vector<Coefficients> chain;
    for (auto b : bands)
    {
        if (! b.on)
            continue;
        b.gain = tonvar::BandSettings::usesGain (b.type) ? b.gain * gainScale : 0.0;
        tonvar::BandSettings::SvfStage stages[4];
        const auto n = b.designSvf (sr, 1.0, stages);
        for (int i = 0; i < n; ++i)
        {
            const auto& c = stages[i];
            const auto g = c.a2 / c.a1;
            chain.push_back ({ c.a1, c.a2, 2.0 * g, c.m0, c.m2, c.m1 + c.m2 * g });
        }
    }

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        std::vector<double> s1 (chain.size(), 0.0), s2 (chain.size(), 0.0);
        auto* d = audio.getWritePointer (ch);
        for (int k = 0; k < audio.getNumSamples(); ++k)
        {
            double x = d[k];
            for (size_t i = 0; i < chain.size(); ++i)
            {
                const auto& c = chain[i];
                const double v1 = c.a1 * s1[i] + c.a2 * (x - s2[i]);
                x = c.m0 * x + c.m2 * s2[i] + c.c1 * v1;
                s1[i] = v1 + v1 - s1[i];
                s2[i] = s2[i] + c.g2 * v1;
            }
            d[k] = (float) x;
        }
    }
}

tonvar::BandSettings band (int type, double frequency, double gain, double q, int slope = 0, bool on = true)
{
    tonvar::BandSettings b;
    b.type = type;
    b.frequency = frequency;
    b.gain = gain;
    b.q = q;
    b.slopeIndex = slope;
    b.on = on;
    return b;
}

struct StillCase
{
    const char* name;
    tonvar::Bands bands;
    double gainScale;
    int channels;
};

class StillBands : public ::testing::TestWithParam<StillCase> {};

TEST_P (StillBands, MatchThePlainChainToTheBit)
{
    const auto& sc = GetParam();
    const double sr = 44100.0;
    auto audio = testsignals::whiteNoise (20000, 0.5f, sc.channels, 3);
    auto reference = audio;
    plainChain (sc.bands, sr, sc.gainScale, reference);

    tonvar::ZeroLatencyBands eq;
    eq.prepare (sr, sc.bands, sc.gainScale);
    const int lengths[] = { 512, 1, 31, 32, 33, 300, 4096, 7, 257 };
    for (int start = 0, b = 0; start < audio.getNumSamples(); ++b)
    {
        const int n = std::min (lengths[b % 9], audio.getNumSamples() - start);
        float* p[2] = { audio.getWritePointer (0, start), sc.channels > 1 ? audio.getWritePointer (1, start) : nullptr };
        eq.setTargets (sc.bands, sc.gainScale); // the host's settings every block, unchanged
        eq.process (p, sc.channels, n);
        start += n;
    }

    for (int ch = 0; ch < sc.channels; ++ch)
        EXPECT_EQ (0, std::memcmp (audio.getReadPointer (ch), reference.getReadPointer (ch), sizeof (float) * (size_t) audio.getNumSamples()))
            << sc.name << ", channel " << ch;
}

INSTANTIATE_TEST_SUITE_P (ZeroLatency, StillBands, ::testing::Values (
    StillCase { "defaults: three flat bells",
                { band (tonvar::lowCut, 30, 0, 0.71, 0, false), band (tonvar::bell, 200, 0, 1), band (tonvar::bell, 1000, 0, 1),
                  band (tonvar::bell, 5000, 0, 1), band (tonvar::highCut, 18000, 0, 0.71, 0, false) }, 1.0, 2 },
    StillCase { "every shape, steep cuts (more stages than a pass)",
                { band (tonvar::lowCut, 40, 0, 0.71, 2), band (tonvar::lowShelf, 120, 5, 0.8), band (tonvar::bell, 900, -7, 3),
                  band (tonvar::highShelf, 6000, 4, 0.7), band (tonvar::highCut, 15000, 0, 1.2, 1) }, 1.0, 2 },
    StillCase { "a notch, scaled gains, a band off, mono",
                { band (tonvar::notch, 60, 0, 8), band (tonvar::bell, 300, 9, 0.5), band (tonvar::bell, 2000, 6, 2, 0, false),
                  band (tonvar::lowShelf, 80, -6, 0.7), band (tonvar::highShelf, 9000, 3, 0.7) }, 1.5, 1 }),
    [] (const auto& info) { return std::string ("case") + std::to_string (info.index); });

/** Runs the equaliser over a stretch in blocks of 64, the host's settings every block. */
void runBlocks (tonvar::ZeroLatencyBands& eq, const tonvar::Bands& bands, juce::AudioBuffer<float>& audio, int from, int to)
{
    for (int start = from; start < to; start += 64)
    {
        const int n = std::min (64, to - start);
        float* p[2] = { audio.getWritePointer (0, start), audio.getNumChannels() > 1 ? audio.getWritePointer (1, start) : nullptr };
        eq.setTargets (bands, 1.0);
        eq.process (p, audio.getNumChannels(), n);
    }
}

bool sameToTheBit (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from, int to)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch, from), b.getReadPointer (ch, from), sizeof (float) * (size_t) (to - from)) != 0)
            return false;
    return true;
}

TEST (FlatBands, AnEqualiserOfFlatBandsGivesItsInputToTheBitWhileTheyGlideAndSwitch)
{
    // Bells and shelves at 0 dB, and a gain scale of 0 % on bands that are
    // not: each passes the signal through, while its frequency and Q glide,
    // while it is switched on and off, and while its shape changes among them.
    tonvar::Bands flat { band (tonvar::lowShelf, 100, 0, 0.7), band (tonvar::bell, 200, 0, 1), band (tonvar::bell, 1000, 0, 1),
                         band (tonvar::bell, 5000, 0, 1), band (tonvar::highShelf, 9000, 0, 0.7) };
    const double sr = 48000.0;
    const auto input = testsignals::whiteNoise (48000, 0.5f, 2, 9);
    auto audio = input;
    tonvar::ZeroLatencyBands eq;
    eq.prepare (sr, flat, 1.0);
    runBlocks (eq, flat, audio, 0, 8000);
    flat[1].frequency = 3000;
    flat[2].q = 6;
    flat[3].on = false;
    flat[4].type = tonvar::bell;
    runBlocks (eq, flat, audio, 8000, 24000);
    flat[3].on = true;
    flat[0].frequency = 40;
    runBlocks (eq, flat, audio, 24000, 48000);
    EXPECT_TRUE (sameToTheBit (audio, input, 0, 48000));

    // Boosts scaled to nothing: flat too.
    tonvar::Bands scaled { band (tonvar::lowShelf, 100, 6, 0.7), band (tonvar::bell, 200, -9, 1), band (tonvar::bell, 1000, 3, 2),
                           band (tonvar::bell, 5000, 12, 1), band (tonvar::highShelf, 9000, -4, 0.7) };
    audio = input;
    tonvar::ZeroLatencyBands zeroScale;
    zeroScale.prepare (sr, scaled, 0.0);
    float* p[2] = { audio.getWritePointer (0), audio.getWritePointer (1) };
    zeroScale.process (p, 2, 48000);
    EXPECT_TRUE (sameToTheBit (audio, input, 0, 48000));
}

struct GlideCase
{
    double frequency, q;
    int settled; // samples after the glide starts from which the two agree closely
    double strayingDb, lateDb; // the most they differ by before and after, against the peak
};

class FlatBellGlide : public ::testing::TestWithParam<GlideCase> {};

TEST_P (FlatBellGlide, LeavesZeroDecibelsAndComesBackWithoutAStep)
{
    // A bell at 0 dB is left out; one at a millionth of a decibel runs all
    // along. Both glide to +12 dB and back on the same noise: the one left
    // out picks up without a step (its output never strays far from the one
    // that ran, and comes to agree with it), and back at 0 dB it passes the
    // signal through to the bit again. A narrow low bell's resonance builds
    // up from rest over its own time, as a band switched on does: it takes
    // longer to agree.
    const auto& gc = GetParam();
    const double sr = 48000.0;
    const int rise = 9600, fall = 38400, end = 57600;
    const auto input = testsignals::whiteNoise (end, 0.25f, 2, 4);
    const auto render = [&] (double startGain) {
        auto audio = input;
        tonvar::Bands bands { band (tonvar::lowCut, 30, 0, 0.71, 0, false), band (tonvar::bell, 200, 0, 1),
                              band (tonvar::bell, gc.frequency, startGain, gc.q), band (tonvar::bell, 5000, 0, 1),
                              band (tonvar::highCut, 18000, 0, 0.71, 0, false) };
        tonvar::ZeroLatencyBands eq;
        eq.prepare (sr, bands, 1.0);
        runBlocks (eq, bands, audio, 0, rise);
        bands[2].gain = 12.0;
        runBlocks (eq, bands, audio, rise, fall);
        bands[2].gain = 0.0;
        runBlocks (eq, bands, audio, fall, end);
        return audio;
    };
    const auto rested = render (0.0), running = render (1.0e-6);

    EXPECT_TRUE (sameToTheBit (rested, input, 0, rise));
    float peak = 0.0f, straying = 0.0f, late = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = rise; i < fall; ++i)
        {
            const float d = std::abs (rested.getSample (ch, i) - running.getSample (ch, i));
            peak = std::max (peak, std::abs (running.getSample (ch, i)));
            (i < rise + gc.settled ? straying : late) = std::max (i < rise + gc.settled ? straying : late, d);
        }
    EXPECT_LT (20.0 * std::log10 (straying / peak), gc.strayingDb);
    EXPECT_LT (20.0 * std::log10 (late / peak), gc.lateDb);
    // (The bell has glided back to 0 dB 50 ms after the fall began.)
    EXPECT_TRUE (sameToTheBit (rested, input, fall + 2400 + 32, end));
    EXPECT_TRUE (sameToTheBit (running, input, fall + 2400 + 32, end));
}

INSTANTIATE_TEST_SUITE_P (FlatBands, FlatBellGlide, ::testing::Values (GlideCase { 1000.0, 1.0, 2400, -45.0, -140.0 },
                                                                       GlideCase { 60.0, 8.0, 19200, -32.0, -65.0 }),
                          [] (const auto& info) { return std::string ("case") + std::to_string (info.index); });

struct PassCase
{
    const char* name;
    tonvar::Bands bands, later; // the bands, then what they glide, fade and change to
    int channels;
    bool differing; // the second channel a signal of its own, or the first's
};

constexpr int passLength = 36000;

/** The case's input: noise, the second channel its own or the first's. */
juce::AudioBuffer<float> passInput (const PassCase& pc)
{
    auto input = testsignals::whiteNoise (passLength, 0.5f, pc.channels, 11);
    if (pc.channels > 1 && pc.differing)
        input.copyFrom (1, 0, testsignals::whiteNoise (passLength, 0.3f, 1, 12), 0, 0, passLength);
    else if (pc.channels > 1)
        input.copyFrom (1, 0, input, 0, 0, passLength);
    return input;
}

/** The case through an equaliser running its long passes the way given, in
    host blocks of many lengths; the bands glide, fade and change shape a
    quarter of the way in. */
juce::AudioBuffer<float> renderPasses (const PassCase& pc, const juce::AudioBuffer<float>& input,
                                       tonvar::ZeroLatencyBands::Passes passes, float gain = 1.0f)
{
    const double sr = 48000.0;
    const int change = passLength / 4;
    auto audio = input;
    tonvar::ZeroLatencyBands eq;
    eq.usePasses (passes);
    eq.prepare (sr, pc.bands, 1.0);
    const int lengths[] = { 512, 1, 31, 32, 33, 300, 4096, 7, 257 };
    for (int start = 0, b = 0; start < passLength; ++b)
    {
        const int n = std::min (lengths[b % 9], passLength - start);
        float* p[2] = { audio.getWritePointer (0, start), pc.channels > 1 ? audio.getWritePointer (1, start) : nullptr };
        eq.setTargets (start < change ? pc.bands : pc.later, 1.0);
        eq.process (p, pc.channels, n, gain);
        start += n;
    }
    return audio;
}

class LongPasses : public ::testing::TestWithParam<PassCase> {};

TEST_P (LongPasses, SoundAsOneSampleThroughEveryStageAfterTheOther)
{
    // A long stretch runs the stages of a pass skewed; they must give what
    // the same equaliser gives when each sample goes through all of a pass's
    // stages before the next: through the glides, fades and changes of shape
    // too, which hand their states to and from the long passes.
    const auto& pc = GetParam();
    const auto input = passInput (pc);
    using Passes = tonvar::ZeroLatencyBands::Passes;
    const auto reference = renderPasses (pc, input, Passes::perSample);
    EXPECT_FALSE (sameToTheBit (reference, input, 0, passLength)); // the bands do change the sound
    EXPECT_TRUE (sameToTheBit (renderPasses (pc, input, Passes::skewed), reference, 0, passLength)) << pc.name << ", skewed";
}

TEST_P (LongPasses, LookingAheadSoundsAsOneSampleAtATimeToTheRounding)
{
    // Worked several samples ahead, the stages' states come out of other
    // operations than one sample at a time: the same filter, not the same
    // doubles. What reaches the float output may differ by a rounding of
    // the last bit, never by more: a wrong power of the state matrix, an
    // input's term left out or a state lost where a stretch ends is heard
    // at -20 dB re peak or louder.
    if (! tonvar::ZeroLatencyBands::hasAvx2Build())
        GTEST_SKIP() << "looking ahead runs where the processor has AVX2";
    const auto& pc = GetParam();
    const auto input = passInput (pc);
    using Passes = tonvar::ZeroLatencyBands::Passes;
    const auto reference = renderPasses (pc, input, Passes::perSample);
    const auto ahead = renderPasses (pc, input, Passes::ahead);

    float peak = 0.0f;
    double worst = 0.0;
    int apart = 0;
    for (int ch = 0; ch < reference.getNumChannels(); ++ch)
    {
        peak = std::max (peak, reference.getMagnitude (ch, 0, passLength));
        for (int k = 0; k < passLength; ++k)
        {
            const auto a = ahead.getSample (ch, k), r = reference.getSample (ch, k);
            worst = std::max (worst, (double) std::abs (a - r));
            // A rounding of the last bit leaves two floats side by side.
            apart += a == r || std::nextafter (r, a) == a ? 0 : 1;
        }
    }
    EXPECT_LT (20.0 * std::log10 (std::max (worst, 1.0e-30) / peak), -130.0) << pc.name;
    EXPECT_EQ (0, apart) << pc.name << ": samples more than a rounding apart";
}

TEST_P (LongPasses, AGainGivenWithTheBlockIsTheirOutputTimesTheGainToTheBit)
{
    // The output gain rides on the conversion back to float: it must give
    // what a multiply of the float output after the bands gives, through
    // glides and fades, every way of running the stages, and with every band
    // flat (no stage runs at all).
    const auto& pc = GetParam();
    const auto input = passInput (pc);
    using Passes = tonvar::ZeroLatencyBands::Passes;
    const float gain = 0.7071f;
    auto flat = pc;
    for (auto* bands : { &flat.bands, &flat.later })
        for (auto& b : *bands)
            b.gain = 0.0;
    for (const PassCase* c : { &pc, static_cast<const PassCase*> (&flat) })
        for (const auto passes : { Passes::perSample, Passes::skewed, Passes::ahead })
        {
            auto after = renderPasses (*c, input, passes);
            for (int ch = 0; ch < after.getNumChannels(); ++ch)
                juce::FloatVectorOperations::multiply (after.getWritePointer (ch), gain, passLength);
            EXPECT_TRUE (sameToTheBit (renderPasses (*c, input, passes, gain), after, 0, passLength))
                << pc.name << (c == &flat ? ", flat" : "") << ", way " << (int) passes;
        }
}

INSTANTIATE_TEST_SUITE_P (ZeroLatency, LongPasses, ::testing::Values (
    PassCase { "one bell (a pass of one), stereo, the channels apart",
               { band (tonvar::bell, 120, 5, 0.8), band (tonvar::bell, 1000, 0, 1, 0, false), band (tonvar::bell, 2000, 0, 1, 0, false),
                 band (tonvar::bell, 5000, 0, 1, 0, false), band (tonvar::highCut, 18000, 0, 0.71, 0, false) },
               { band (tonvar::lowShelf, 120, -4, 0.8), band (tonvar::bell, 1000, 0, 1, 0, false), band (tonvar::bell, 2000, 0, 1, 0, false),
                 band (tonvar::bell, 5000, 0, 1, 0, false), band (tonvar::highCut, 18000, 0, 0.71, 0, false) }, 2, true },
    PassCase { "three bells (a pass of three), stereo, the channels apart",
               { band (tonvar::lowCut, 30, 0, 0.71, 0, false), band (tonvar::bell, 200, 3, 1), band (tonvar::bell, 1000, -3, 1),
                 band (tonvar::bell, 5000, 2, 1), band (tonvar::highCut, 18000, 0, 0.71, 0, false) },
               { band (tonvar::lowCut, 30, 0, 0.71, 0, false), band (tonvar::bell, 400, -6, 2), band (tonvar::bell, 1000, -3, 1),
                 band (tonvar::bell, 5000, 8, 0.5), band (tonvar::highCut, 18000, 0, 0.71, 0, true) }, 2, true },
    PassCase { "two bells (a pass of two), the same on both channels",
               { band (tonvar::bell, 100, 6, 1), band (tonvar::bell, 3000, -4, 3), band (tonvar::bell, 1000, 0, 1, 0, false),
                 band (tonvar::bell, 5000, 0, 1, 0, false), band (tonvar::highCut, 18000, 0, 0.71, 0, false) },
               { band (tonvar::bell, 150, 6, 1), band (tonvar::notch, 3000, 0, 3), band (tonvar::bell, 1000, 0, 1, 0, false),
                 band (tonvar::bell, 5000, 0, 1, 0, false), band (tonvar::highCut, 18000, 0, 0.71, 0, false) }, 2, false },
    PassCase { "every shape, steep cuts (passes of four, not plain), mono",
               { band (tonvar::lowCut, 40, 0, 0.71, 2), band (tonvar::lowShelf, 120, 5, 0.8), band (tonvar::bell, 900, -7, 3),
                 band (tonvar::highShelf, 6000, 4, 0.7), band (tonvar::highCut, 15000, 0, 1.2, 1) },
               { band (tonvar::lowCut, 40, 0, 0.71, 1), band (tonvar::lowShelf, 120, -5, 0.8), band (tonvar::bell, 900, -7, 3, 0, false),
                 band (tonvar::highShelf, 4000, 4, 0.7), band (tonvar::highCut, 12000, 0, 1.2, 1) }, 1, false },
    PassCase { "five stages (passes of three and two), a shelf among bells, stereo apart",
               { band (tonvar::lowShelf, 80, -4, 0.7), band (tonvar::bell, 250, 4, 1.5), band (tonvar::bell, 1200, -5, 0.8),
                 band (tonvar::bell, 4000, 3, 2), band (tonvar::highShelf, 10000, 2, 0.7) },
               { band (tonvar::lowShelf, 80, -4, 0.7), band (tonvar::bell, 250, 0, 1.5), band (tonvar::bell, 2400, -5, 0.8),
                 band (tonvar::bell, 4000, 3, 2), band (tonvar::bell, 10000, 2, 0.7) }, 2, true }),
    [] (const auto& info) { return std::string ("case") + std::to_string (info.index); });
} // namespace
