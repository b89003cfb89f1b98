// The LFE send's low-pass against two references written from the sections'
// definition (transposed direct form II): the same sections sample by sample
// in double, which it must match to the double's rounding, and sample by
// sample in float with JUCE's snapping of tiny outputs (how the send filtered
// before), which it may differ from only by that float arithmetic's own
// rounding noise. How a host cuts its blocks changes nothing, and a silent
// input ends in exact zeros.

#include "plugins/gyrane/dsp/LfeLowPass.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <gtest/gtest.h>

#include <cmath>

namespace
{
using gyrane::LfeLowPass;

constexpr double rate = 48000.0;

LfeLowPass::Section lowPass (double hz)
{
    const auto k = juce::IIRCoefficients::makeLowPass (rate, hz, 0.70710677);
    LfeLowPass::Section s;
    std::copy (k.coefficients, k.coefficients + 5, s.begin());
    return s;
}

/** One section, sample by sample, in the arithmetic type T; `snaps`: outputs
    within 1e-8 of zero become zero, as juce::IIRFilter writes them. */
template <typename T, bool snaps>
struct Section
{
    std::array<T, 5> c {};
    T v1 = 0, v2 = 0;

    explicit Section (const LfeLowPass::Section& k) { std::copy (k.begin(), k.end(), c.begin()); }
    T process (T in)
    {
        T out = c[0] * in + v1;
        if (snaps && ! (out < (T) -1.0e-8 || out > (T) 1.0e-8))
            out = 0;
        v1 = c[1] * in - c[3] * out + v2;
        v2 = c[2] * in - c[4] * out;
        return out;
    }
};

template <typename T, bool snaps>
juce::AudioBuffer<float> bySample (const juce::AudioBuffer<float>& input, double hz)
{
    Section<T, snaps> first (lowPass (hz)), second (lowPass (hz));
    juce::AudioBuffer<float> out (1, input.getNumSamples());
    for (int i = 0; i < input.getNumSamples(); ++i)
        out.setSample (0, i, (float) second.process (first.process ((T) input.getSample (0, i))));
    return out;
}

/** The input through a designed filter, in host blocks of the lengths given in turn. */
juce::AudioBuffer<float> filtered (const juce::AudioBuffer<float>& input, double hz, std::initializer_list<int> blocks)
{
    LfeLowPass filter;
    filter.design (lowPass (hz), lowPass (hz));
    juce::AudioBuffer<float> out (1, input.getNumSamples());
    const std::vector<int> lengths (blocks);
    for (int start = 0, k = 0; start < input.getNumSamples(); ++k)
    {
        const int n = std::min (lengths[(size_t) k % lengths.size()], input.getNumSamples() - start);
        filter.process (input.getReadPointer (0, start), out.getWritePointer (0, start), n);
        start += n;
    }
    return out;
}

juce::AudioBuffer<float> noise() { return testsignals::whiteNoise ((int) rate * 4, 0.25f, 1, 62); }
} // namespace

TEST (LfeLowPass, IsTheSectionsResponseToTheDoublesRoundingAndDiffersFromTheFloatSectionsByTheirNoise)
{
    // The float sections' own rounding noise (against the double sections)
    // grows as the cut-off falls; the filter's difference from them is that
    // noise and no more.
    const struct { double hz, floatNoiseDb; } cases[] = { { 40.0, -65.0 }, { 120.0, -80.0 }, { 250.0, -90.0 } };
    const auto input = noise();
    for (const auto& c : cases)
    {
        const auto exact = bySample<double, false> (input, c.hz);
        const auto before = bySample<float, true> (input, c.hz);
        const auto out = filtered (input, c.hz, { 64 });
        EXPECT_LT (measure::nullTestDb (out, exact), -130.0) << c.hz << " Hz";
        EXPECT_LT (measure::nullTestDb (before, exact), c.floatNoiseDb) << c.hz << " Hz";
        EXPECT_GT (measure::nullTestDb (before, exact), c.floatNoiseDb - 20.0) << c.hz << " Hz: the reference's noise is what is compared";
        EXPECT_LT (measure::nullTestDb (out, before), c.floatNoiseDb) << c.hz << " Hz";
    }
}

TEST (LfeLowPass, HowTheHostCutsItsBlocksChangesNothing)
{
    const auto input = noise();
    const auto whole = filtered (input, 120.0, { 512 });
    const struct { const char* name; std::initializer_list<int> blocks; } cases[] = {
        { "1", { 1 } }, { "7", { 7 } }, { "8", { 8 } }, { "64", { 64 } }, { "1, 3, 13, 8, 61", { 1, 3, 13, 8, 61 } }, { "4096", { 4096 } },
    };
    for (const auto& c : cases)
        EXPECT_LT (measure::nullTestDb (filtered (input, 120.0, c.blocks), whole), -140.0) << "blocks of " << c.name;
}

TEST (LfeLowPass, ARedesignKeepsTheStatesAndASilentInputEndsInZeros)
{
    // Noise at 120 Hz, then the same filter moved to 80 Hz mid-stream, then
    // silence: against the double sections redesigned at the same sample.
    const int length = (int) rate;
    auto input = noise();
    input.clear (0, 2 * length, input.getNumSamples() - 2 * length);

    LfeLowPass filter;
    filter.design (lowPass (120.0), lowPass (120.0));
    Section<double, false> first (lowPass (120.0)), second (lowPass (120.0));
    juce::AudioBuffer<float> out (1, input.getNumSamples()), expected (1, input.getNumSamples());
    for (int start = 0; start < input.getNumSamples(); start += 64)
    {
        if (start == length)
        {
            filter.design (lowPass (80.0), lowPass (80.0));
            first.c = Section<double, false> (lowPass (80.0)).c;
            second.c = first.c;
        }
        filter.process (input.getReadPointer (0, start), out.getWritePointer (0, start), 64);
        for (int i = start; i < start + 64; ++i)
            expected.setSample (0, i, (float) second.process (first.process ((double) input.getSample (0, i))));
    }
    EXPECT_LT (measure::nullTestDb (out, expected), -130.0);

    // A second after the input fell silent the tail is far below 1e-8: zeros.
    for (int i = 3 * length; i < input.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f) << i;
    EXPECT_NE (out.getSample (0, 2 * length + 10), 0.0f) << "the tail itself still sounds";
}

TEST (LfeLowPass, ItsSectionIsJuceLowPassToTheBit)
{
    // The send was first heard with juce::IIRCoefficients' low-pass; its own
    // design must keep those float coefficients to the bit, since so close to
    // the unit circle a coefficient's last bit moves the response measurably.
    for (const double fs : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        for (double hz = 20.0; hz <= 250.0; hz += 0.5)
        {
            const auto k = juce::IIRCoefficients::makeLowPass (fs, hz, 0.70710677);
            const auto ours = LfeLowPass::lowPass (fs, hz);
            for (size_t i = 0; i < 5; ++i)
                ASSERT_EQ (ours[i], k.coefficients[i]) << "coefficient " << i << " at " << hz << " Hz, " << fs << " Hz";
        }
}
