// The band designs measured directly: the cookbook responses the FIR, the auto
// gain and the editor's curve are built from, and the FIR itself.

#include "TonvarTestHelpers.h"

using TP = TonvarProcessor;

namespace
{
// Response in dB at the frequency "at" of one band on its own, found from the biquad coefficients
// without running audio. It is the reference the other tests here hold the FIR against, so a test
// at another sample rate has to pass its own sr.
double bandDb (int type, double freq, double gain, double q, int slope, double at, double sr = 48000.0)
{
    tonvar::BandSettings b;
    b.type = type;
    b.frequency = freq;
    b.gain = gain;
    b.q = q;
    b.slopeIndex = slope;
    std::array<tonvar::BandSettings, 5> bands;
    for (auto& other : bands)
        other.on = false;
    // Copied in after the loop above, which would otherwise switch this band off too.
    bands[0] = b;
    double p = 1.0;
    // A cut can have several stages in series, so their power responses multiply. The frequency
    // goes in as radians per sample: 1000 Hz at 48000 is about 0.131.
    for (const auto& s : tonvar::bandBiquads (bands, sr, 1.0))
        p *= tonvar::powerResponse (s, 2.0 * juce::MathConstants<double>::pi * at / sr);
    // 10 and not 20 times the logarithm, since p is a power: a gain of 2 gives p = 4 and 6.02 dB.
    return 10.0 * std::log10 (p);
}
} // namespace

TEST (TonvarFilters, GainAtTheCentreFrequencyFollowsTheShape)
{
    struct Case { int type; double gain; double q; double expectedDb; const char* what; };
    // For the cuts the level at the corner is the Q itself in dB: 0.7071 gives -3.01 and 2 gives
    // +6.02.
    const Case cases[] = {
        { tonvar::bell, 12.0, 1.0, 12.0, "bell reaches its gain" },
        { tonvar::bell, -9.0, 4.0, -9.0, "a cut bell reaches its gain" },
        { tonvar::lowShelf, 12.0, 0.71, 6.0, "shelves are half way at their corner" },
        { tonvar::highShelf, -8.0, 0.71, -4.0, "high shelf half way" },
        { tonvar::lowCut, 0.0, 0.70710678, -3.0103, "Butterworth corner" },
        { tonvar::highCut, 0.0, 2.0, 20.0 * std::log10 (2.0), "a resonant cut peaks by its Q" },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (bandDb (c.type, 1000.0, c.gain, c.q, 0, 1000.0), c.expectedDb, 0.01) << c.what;
    // A notch has a zero at its centre, so the figure is only rounding residue or minus infinity;
    // a bound holds for both where a near comparison could not.
    EXPECT_LT (bandDb (tonvar::notch, 1000.0, 0.0, 1.0, 0, 1000.0), -100.0);
}

TEST (TonvarFilters, CutSlopesFallTwelveDecibelsPerOctavePerStage)
{
    for (int slope = 0; slope < 3; ++slope)
    {
        // Slope indices 0, 1 and 2 stand for 1, 2 and 4 stages, so 12, 24 and 48 dB per octave.
        const auto perOctave = 12.0 * (slope == 0 ? 1 : slope == 1 ? 2 : 4);
        // Far from the corner, one octave further down drops by the slope.
        const auto a = bandDb (tonvar::lowCut, 4000.0, 0.0, 0.71, slope, 250.0);
        // 250 and 125 Hz lie four and five octaves below the corner, where the curve is
        // practically straight. At 48 dB per octave the levels are about -192 and -240 dB.
        const auto b = bandDb (tonvar::lowCut, 4000.0, 0.0, 0.71, slope, 125.0);
        EXPECT_NEAR (a - b, perOctave, 0.01 * perOctave) << "low cut " << perOctave;
        // (well below Nyquist, where the bilinear transform steepens a cut)
        const auto c = bandDb (tonvar::highCut, 50.0, 0.0, 0.71, slope, 800.0);
        // The mirror image: 800 and 1600 Hz are four and five octaves above 50 Hz.
        const auto d = bandDb (tonvar::highCut, 50.0, 0.0, 0.71, slope, 1600.0);
        EXPECT_NEAR (c - d, perOctave, 0.01 * perOctave) << "high cut " << perOctave;
    }
}

TEST (TonvarFilters, ButterworthStageQs)
{
    tonvar::BandSettings b;
    b.type = tonvar::lowCut;
    b.q = 0.70710678;
    double qs[4];
    b.slopeIndex = 2;
    // An assert, because qs starts uninitialised: with fewer stages the loop below would read
    // entries nobody wrote.
    ASSERT_EQ (b.getStageQs (qs), 4);
    // An eighth-order Butterworth split into four pairs: Q = 1 / (2 cos a) with a = 11.25, 33.75,
    // 56.25 and 78.75 degrees, the first giving 0.5098.
    const double expected[] = { 0.5098, 0.6013, 0.9000, 2.5629 };
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (qs[i], expected[i], 0.0001);
    b.q = 1.41421356; // the band's Q scales the last stage
    b.getStageQs (qs);
    EXPECT_NEAR (qs[3], 2.0 * 2.5629, 0.001);
    // slopeIndex is still 2 here: a bell takes one stage whatever the slope says.
    b.type = tonvar::bell;
    EXPECT_EQ (b.getStageQs (qs), 1);
}

TEST (TonvarFilters, DesignFrequencyStopsBelowNyquist)
{
    // At 32 kHz a 20 kHz band is designed at 0.4999 x 32000 = 15996.8 Hz:
    // the same filter as one asked for at that frequency.
    const auto a = tonvar::designBiquad (tonvar::bell, 32000.0, 20000.0, 6.0, 1.0);
    const auto b = tonvar::designBiquad (tonvar::bell, 32000.0, 15996.8, 6.0, 1.0);
    EXPECT_DOUBLE_EQ (a.b0, b.b0);
    EXPECT_DOUBLE_EQ (a.a1, b.a1);
}

TEST (TonvarFilters, AutoGainFigures)
{
    std::array<tonvar::BandSettings, 5> bands;
    for (auto& b : bands)
        b.on = false;
    EXPECT_NEAR (tonvar::computeAutoGain (bands, 48000.0, 1.0), 0.0, 1.0e-9);

    bands[2].on = true;
    bands[2].type = tonvar::bell;
    bands[2].frequency = 1000.0;
    bands[2].gain = 12.0;
    bands[2].q = 1.0;
    // Positive for a boost; the processor reports the compensation, the same figure with its sign
    // turned.
    EXPECT_NEAR (tonvar::computeAutoGain (bands, 48000.0, 1.0), 4.28, 0.01);
    EXPECT_NEAR (tonvar::computeAutoGain (bands, 48000.0, 0.0), 0.0, 1.0e-9); // scale 0 %: flat

    // At 22050 Hz the points from 0.49 x rate up count as unity whatever the bands do.
    bands[2].frequency = 14000.0;
    // The band is designed at 0.4999 x 22050 = 11022.8 Hz, and with a Q of 18 its boost is too
    // narrow to matter below 0.49 x 22050 = 10804.5 Hz.
    bands[2].gain = 24.0;
    bands[2].q = 18.0;
    EXPECT_NEAR (tonvar::computeAutoGain (bands, 22050.0, 1.0), 0.0, 1.0e-6);
}

TEST (TonvarFilters, FirLengthsAndLatencies)
{
    struct Case { double rate; int n; };
    // The length doubles with the rate to keep the resolution: 48000 / 4096, 96000 / 8192 and
    // 192000 / 16384 are all 11.7 Hz. 75000 still gets the short filter.
    for (auto c : { Case { 44100.0, 4096 }, Case { 48000.0, 4096 }, Case { 75000.0, 4096 },
                    Case { 96000.0, 8192 }, Case { 192000.0, 16384 } })
        EXPECT_EQ (tonvar::firLengthFor (c.rate), c.n) << c.rate;
}

TEST (TonvarFir, AllBandsOffIsADelayedUnitImpulse)
{
    std::array<tonvar::BandSettings, 5> bands;
    for (auto& b : bands)
        b.on = false;
    // The scale is measured for an FFT order that must match the length: 2^12 = 4096.
    const auto fir = tonvar::designFir (bands, 48000.0, 1.0, 4096, tonvar::measureInverseFftScale (12));
    // One tap fewer than the FFT length, so the count is odd and there is a true middle tap, 2047,
    // with 2047 on either side.
    ASSERT_EQ (fir.getNumSamples(), 4095);
    EXPECT_NEAR (fir.getSample (0, 2047), 1.0f, 1.0e-5f);
    float others = 0.0f;
    for (int n = 0; n < 4095; ++n)
        if (n != 2047)
            others = juce::jmax (others, std::abs (fir.getSample (0, n)));
    EXPECT_LT (others, 1.0e-5f);
}

TEST (TonvarFir, IsSymmetricAndMatchesTheCookbookBell)
{
    std::array<tonvar::BandSettings, 5> bands;
    for (auto& b : bands)
        b.on = false;
    bands[2] = { tonvar::bell, 1000.0, 12.0, 1.0, 0, true };
    const auto fir = tonvar::designFir (bands, 48000.0, 1.0, 4096, tonvar::measureInverseFftScale (12));

    float asymmetry = 0.0f, largest = 0.0f;
    // Pairs mirrored about the centre, out to taps 0 and 4094 at j = 2047. This symmetry is what
    // makes the phase linear.
    for (int j = 1; j <= 2047; ++j)
    {
        asymmetry = juce::jmax (asymmetry, std::abs (fir.getSample (0, 2047 - j) - fir.getSample (0, 2047 + j)));
        largest = juce::jmax (largest, std::abs (fir.getSample (0, 2047 + j)));
    }
    EXPECT_LT (asymmetry, 1.0e-6f);
    EXPECT_GT (largest, 0.01f); // not trivially an impulse

    for (double f : { 100.0, 500.0, 1000.0, 2000.0, 10000.0 })
        EXPECT_NEAR (tonvartest::firGainDb (fir, f, 48000.0), bandDb (tonvar::bell, 1000.0, 12.0, 1.0, 0, f), 0.05) << f << " Hz";
    // Fixed figures an octave to either side. The FIR and bandDb share the same designs, so an
    // error there would move both together and pass the comparison above.
    EXPECT_NEAR (bandDb (tonvar::bell, 1000.0, 12.0, 1.0, 0, 500.0), 3.96, 0.01);
    EXPECT_NEAR (bandDb (tonvar::bell, 1000.0, 12.0, 1.0, 0, 2000.0), 3.93, 0.01);
}

TEST (TonvarFir, NinetySixKilohertzUsesTheLongerFilter)
{
    std::array<tonvar::BandSettings, 5> bands;
    for (auto& b : bands)
        b.on = false;
    bands[0] = { tonvar::highShelf, 8000.0, -6.0, 0.71, 0, true };
    const auto fir = tonvar::designFir (bands, 96000.0, 1.0, 8192, tonvar::measureInverseFftScale (13));
    // The middle tap is now 4095, which is the latency in samples at this rate.
    EXPECT_EQ (fir.getNumSamples(), 8191);
    for (double f : { 200.0, 8000.0, 20000.0 })
        EXPECT_NEAR (tonvartest::firGainDb (fir, f, 96000.0), bandDb (tonvar::highShelf, 8000.0, -6.0, 0.71, 0, f, 96000.0), 0.05);
}

// The zero-latency equaliser runs its stages chained, both channels at once;
// it must sound exactly like every stage of every band run one after the other
// on each channel, as the stages are defined (trapezoidal state-variable
// filters, output m0 x + m1 band + m2 low).
TEST (TonvarZeroLatency, ChainedStagesNullAgainstEachStageRunInTurn)
{
    tonvar::Bands bands;
    const int types[] = { tonvar::lowCut, tonvar::lowShelf, tonvar::bell, tonvar::notch, tonvar::highCut };
    const double freqs[] = { 45.0, 180.0, 1200.0, 3000.0, 11000.0 };
    const double gains[] = { 0.0, 5.0, -7.0, 0.0, 0.0 };
    // The slope index runs 2, 1, 0, 2, 1, so the low cut has four stages and the high cut two.
    for (int i = 0; i < 5; ++i)
        bands[(size_t) i] = { types[i], freqs[i], gains[i], 0.9 + 0.3 * i, 2 - i % 3, true };

    struct Case { int channels; int block; };
    // 6000 samples do not divide by 64, 37 or 512, so those runs also end on a shorter block.
    for (const auto c : { Case { 2, 64 }, Case { 2, 37 }, Case { 1, 512 }, Case { 2, 1 } })
    {
        const auto input = testsignals::whiteNoise (6000, 0.5f, c.channels, 5);
        auto expected = input;
        for (int ch = 0; ch < c.channels; ++ch)
        {
            // Two integrator values per stage. Declared inside the channel loop, so the second
            // channel starts from silence as the first did.
            double state[5][4][2] {};
            auto* data = expected.getWritePointer (ch);
            for (int k = 0; k < expected.getNumSamples(); ++k)
            {
                double x = data[k];
                for (int b = 0; b < 5; ++b)
                {
                    tonvar::BandSettings::SvfStage stages[4];
                    const auto n = bands[(size_t) b].designSvf (48000.0, 1.0, stages);
                    for (int s = 0; s < n; ++s)
                    {
                        const auto& st = stages[s];
                        auto& s1 = state[b][s][0];
                        auto& s2 = state[b][s][1];
                        const auto bp = st.a1 * s1 + st.a2 * (x - s2);
                        const auto lp = s2 + st.a2 * s1 + st.a3 * (x - s2);
                        // Both outputs above are computed from the old state, so the two updates
                        // have to wait until bp and lp are known.
                        s1 = 2.0 * bp - s1;
                        s2 = 2.0 * lp - s2;
                        // The result is the input of the next stage, and after a band's last stage
                        // of the next band. It stays in double until the sample is stored.
                        x = st.m0 * x + st.m1 * bp + st.m2 * lp;
                    }
                }
                data[k] = (float) x;
            }
        }

        tonvar::ZeroLatencyBands equaliser;
        // Prepared with the very settings that setTargets repeats for each block, so nothing has
        // to glide; the reference has fixed coefficients and would not match a glide.
        equaliser.prepare (48000.0, bands, 1.0);
        auto output = input;
        for (int start = 0; start < output.getNumSamples(); start += c.block)
        {
            const auto n = juce::jmin (c.block, output.getNumSamples() - start);
            // In mono the second pointer is null, and the channel count passed to process says so.
            float* channels[2] = { output.getWritePointer (0) + start,
                                   c.channels > 1 ? output.getWritePointer (1) + start : nullptr };
            equaliser.setTargets (bands, 1.0);
            equaliser.process (channels, c.channels, n);
        }
        EXPECT_LT (measure::nullTestDb (output, expected), -120.0) << c.channels << " channels, blocks of " << c.block;
        EXPECT_GT (measure::nullTestDb (input, expected), -20.0); // the bands do change the sound
    }
}
