// The zero-latency equaliser against the plain chain of its stages, one
// sample at a time: while no band moves it gives the same samples to the bit,
// whatever the host's block lengths.

#include "plugins/tonvar/dsp/TonvarFilters.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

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
} // namespace
