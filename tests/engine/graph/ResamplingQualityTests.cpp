// A render converts a file at another rate at the best quality as cleanly as a
// mastering converter: flat through the band (passband ripple), nothing of
// what lies above the new rate's Nyquist frequency folded back (stopband
// rejection of a tone and of a sweep through that band), and in time.

#include "GraphTestSupport.h"

using namespace engine;
using namespace graphtest;

namespace
{
double rmsOf (const juce::AudioBuffer<float>& b, int channel, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) b.getSample (channel, i) * b.getSample (channel, i);
    return std::sqrt (sum / std::max (1, to - from));
}

double dB (double v) { return 20.0 * std::log10 (std::max (v, 1.0e-30)); }

/** A sine, or a linear sweep from `hz` to `toHz`, at `amplitude` on one channel. */
juce::AudioBuffer<float> tone (double hz, double toHz, double fileRate, double seconds, float amplitude)
{
    const int n = (int) std::llround (seconds * fileRate);
    juce::AudioBuffer<float> b (1, n);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        b.setSample (0, i, amplitude * (float) std::sin (phase));
        const double f = hz + (toHz - hz) * i / n;
        phase += 2.0 * juce::MathConstants<double>::pi * f / fileRate;
    }
    return b;
}
}

TEST_F (GraphFixture, TheBestResamplingIsFlatRejectsWhatLiesAboveTheNewNyquistAndKeepsTime)
{
    struct Case
    {
        const char* what;
        double fileRate, renderRate, hz, toHz;
        /** The level expected of the output against the input's, in dB: 0 in the
            band (within the ripple allowed), or at most this far down above it. */
        double expectedDb, toleranceDb;
        bool inBand;
    };
    const Case cases[] = {
        { "100 Hz, 44.1 to 48 kHz", 44100.0, 48000.0, 100.0, 100.0, 0.0, 0.005, true },
        { "1 kHz, 44.1 to 48 kHz", 44100.0, 48000.0, 1000.0, 1000.0, 0.0, 0.005, true },
        { "19 kHz, 44.1 to 48 kHz", 44100.0, 48000.0, 19000.0, 19000.0, 0.0, 0.005, true },
        { "20 kHz, 48 to 44.1 kHz", 48000.0, 44100.0, 20000.0, 20000.0, 0.0, 0.005, true },
        { "10 kHz, 96 to 48 kHz", 96000.0, 48000.0, 10000.0, 10000.0, 0.0, 0.005, true },
        // Above the output's Nyquist frequency: whatever comes out is aliasing.
        { "30 kHz, 96 to 48 kHz", 96000.0, 48000.0, 30000.0, 30000.0, -130.0, 0.0, false },
        { "a sweep 25-47 kHz, 96 to 48 kHz", 96000.0, 48000.0, 25000.0, 47000.0, -130.0, 0.0, false },
        { "a sweep 22.5-23.9 kHz, 48 to 44.1 kHz", 48000.0, 44100.0, 22500.0, 23900.0, -130.0, 0.0, false },
    };

    int number = 0;
    for (const auto& k : cases)
    {
        edit = engine::Edit::createEmptyEdit (engine);
        const float amplitude = 0.5f;
        const auto source = tone (k.hz, k.toHz, k.fileRate, 1.0, amplitude);
        auto* track = addTrack();
        auto* clip = addClip (*track, writeWav ("tone" + juce::String (++number), source, k.fileRate), 0.0, 1.0);
        clip->setResamplingQuality (3);

        const auto out = render (0.0, 1.0, 1, k.renderRate);
        ASSERT_EQ (out.getNumSamples(), (int) k.renderRate) << k.what;
        // Away from the clip's edges, where the converter starts and stops.
        const int from = (int) (0.1 * k.renderRate), to = (int) (0.9 * k.renderRate);
        const double level = dB (rmsOf (out, 0, from, to)) - dB (amplitude / std::sqrt (2.0));

        if (k.inBand)
        {
            EXPECT_NEAR (level, k.expectedDb, k.toleranceDb) << k.what;

            // And in time: the same sine at the render's rate, nulled (to the
            // depth the ripple allowed leaves; a hundredth of a sample late
            // would leave -25 dB at 19 kHz).
            juce::AudioBuffer<float> reference (1, out.getNumSamples());
            for (int i = 0; i < reference.getNumSamples(); ++i)
                reference.setSample (0, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * k.hz * i / k.renderRate));
            double error = 0.0;
            for (int i = from; i < to; ++i)
                error += std::pow ((double) out.getSample (0, i) - reference.getSample (0, i), 2.0);
            EXPECT_LT (dB (std::sqrt (error / (to - from))) - dB (amplitude / std::sqrt (2.0)), -60.0) << k.what;
        }
        else
        {
            EXPECT_LT (level, k.expectedDb) << k.what;
        }
    }
}
