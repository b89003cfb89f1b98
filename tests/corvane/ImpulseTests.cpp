// The room impulse measured against its definition: length, pre-delay, the
// energy split between direct sound, reflections and tail, each band's decay,
// and the tone match's curve against the spectrum it applies.

#include "plugins/corvane/dsp/RoomImpulse.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

using namespace corvane;

namespace
{
// Gives all bands the same reverberation time, so a test can then lengthen or shorten one band
// alone. At the default ratio of 0 dB the tail carries as much energy as the direct sound; the
// fields not set here keep what initial() gives them.
RoomProfile room (float rt60Seconds, float drrDb = 0.0f)
{
    auto p = RoomProfile::initial();
    p.hasRoom = true;
    p.rt60.fill (rt60Seconds);
    p.drr_db = drrDb;
    return p;
}

// With the tone amount at zero the curve stays at 0 dB in each band, so lengths, energies and
// decays are measured without any colouring filter. The other settings keep their defaults.
ImpulseSettings plain()
{
    ImpulseSettings s;
    s.toneAmount = 0.0f;
    return s;
}

// Sums the half-open range from `from` up to but not including `to`, cut to the vector's length,
// so the defaults cover the whole impulse. The sum runs in double because tens of thousands of
// small float squares would lose digits.
double energy (const std::vector<float>& v, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    double e = 0.0;
    for (std::size_t i = from; i < std::min (to, v.size()); ++i)
        e += (double) v[i] * v[i];
    return e;
}

/** The reverberation time from the backward-integrated energy: the time the
    decay takes from -10 to -30 dB, times three. */
double reverberationTime (const std::vector<float>& h, double sr)
{
    std::vector<double> schroeder (h.size());
    double sum = 0.0;
    // Runs from the last sample to the first, so each entry holds the energy still to come.
    // Afterwards `sum` is the total and equals entry 0: the curve starts at 0 dB and never rises,
    // which makes the first crossing found below the only one.
    for (std::size_t i = h.size(); i-- > 0;)
        schroeder[i] = (sum += (double) h[i] * h[i]);
    const auto timeAt = [&] (double db) {
        for (std::size_t i = 0; i < h.size(); ++i)
            if (10.0 * std::log10 (schroeder[i] / sum) <= db)
                return (double) i / sr;
        return (double) h.size() / sr;
    };
    // Starting at -10 dB leaves out the onset, and 20 dB of fall times three makes the 60 dB of
    // the definition. A 0.8 s decay passes -10 dB at 0.133 s and -30 dB at 0.4 s: 3 x 0.267 = 0.8.
    return 3.0 * (timeAt (-30.0) - timeAt (-10.0));
}

/** An octave band of the impulse: two high-passes and two low-passes at the
    band's edges. */
std::vector<float> octaveBand (std::vector<float> h, double centre, double sr)
{
    for (int pass = 0; pass < 2; ++pass)
    {
        // The filters are made anew in each pass, so the second starts from zero state and filters
        // the first one's output, doubling the slopes. For a centre of 1000 Hz the edges are 707
        // and 1414 Hz.
        auto hp = RoomFilter::highPass (centre / std::sqrt (2.0), sr);
        auto lp = RoomFilter::lowPass (centre * std::sqrt (2.0), sr);
        for (auto& v : h)
            v = lp.process (hp.process (v));
    }
    return h;
}

/** Band levels at the third-octave centres from the definition (the power of
    the FFT bins within a sixth of an octave of each centre). */
std::array<double, thirdOctaveBands> bandLevels (const std::vector<float>& h, double sr)
{
    // At least twice the impulse's length, rounded up to a power of two between 1024 and 1048576:
    // 30000 samples ask for 60000 and get 65536. A one-sample impulse still gets 1024 points.
    const int order = std::clamp ((int) std::ceil (std::log2 (2.0 * (double) h.size())), 10, 20), n = 1 << order;
    // The transform works in place and needs room for 2n floats, though only the first n hold
    // input. Afterwards the front of the buffer holds magnitudes, which the loop below squares
    // into power.
    std::vector<float> data ((std::size_t) n * 2, 0.0f);
    std::copy_n (h.begin(), std::min ((int) h.size(), n), data.begin());
    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data());
    std::array<double, thirdOctaveBands> levels {};
    for (int j = 0; j < thirdOctaveBands; ++j)
    {
        // Index 12 is 1 kHz and three steps make an octave, so index 0 is 62.5 Hz and index 15 is
        // 2 kHz. The other tests pick their bands by this same numbering.
        const double f = 1000.0 * std::pow (2.0, (j - 12) / 3.0);
        // Bin 0 is left out so that an offset does not count as bass, and `hi` lies at least one
        // bin above `lo` so a narrow low band still reads something. With 65536 points at 48 kHz
        // the 1 kHz band covers bins 1216 to 1531.
        const int lo = std::max (1, (int) (f / std::pow (2.0, 1.0 / 6.0) / sr * n));
        const int hi = std::min (n / 2, std::max (lo + 1, (int) (f * std::pow (2.0, 1.0 / 6.0) / sr * n)));
        double p = 0.0;
        for (int m = lo; m < hi; ++m)
            p += (double) data[(std::size_t) m] * data[(std::size_t) m];
        // The mean per bin, not the sum, so a single click reads the same level in narrow low
        // bands and wide high ones. The added 1e-20 puts an empty band at -200 dB instead of
        // taking the logarithm of zero.
        levels[(std::size_t) j] = 10.0 * std::log10 (p / std::max (1, hi - lo) + 1e-20);
    }
    return levels;
}
} // namespace

TEST (RoomImpulse, WithoutARoomItIsTheDirectSampleAlone)
{
    struct Case { float directDb; float expected; };
    // The impulse is brought to unit energy, so a lone sample comes out as 1 whether its gain was
    // 0 or -12 dB. At -48 dB the direct sound counts as off, and the sample stays 0 with nothing
    // to scale up.
    for (const auto& c : { Case { 0.0f, 1.0f }, Case { -12.0f, 1.0f }, Case { -48.0f, 0.0f } })
    {
        auto s = ImpulseSettings();
        s.directGain = ImpulseSettings::gainOf (c.directDb);
        const auto h = synthesiseRoomImpulse (RoomProfile::initial(), s, 48000.0);
        ASSERT_EQ (h.samples.size(), 1u);
        EXPECT_FLOAT_EQ (h.samples[0], c.expected) << c.directDb;
        EXPECT_EQ (h.earlyEnd, 0);
        for (float v : h.toneCurve)
            EXPECT_EQ (v, 0.0f);
    }
}

TEST (RoomImpulse, LengthFollowsTheLongestBandAndPreDelayWithinItsLimits)
{
    // Time times decay factor is clamped, lengthened by a quarter, and the pre-delay added, the
    // whole kept within 0.25 and 10 s. Row two: 2 x 1 x 1.25 + 0.05 = 2.55 s, 122400 samples. Row
    // four: 60 s clamps to 12, which gives 15.08 s and is cut to 10. The pre-delay is divided as a
    // float, as the setting is, so both sides truncate alike.
    struct Case { float rt60, decay, predelayMs; double sr; int expected; };
    const Case cases[] = {
        { 0.1f, 0.25f, 0.0f, 48000.0, (int) (0.25 * 48000.0) },          // 0.03 s, the lower clamp; 0.25 s long
        { 2.0f, 1.0f, 50.0f, 48000.0, (int) ((2.0 * 1.25 + (double) (50.0f / 1000.0f)) * 48000.0) },
        { 1.0f, 1.5f, 0.0f, 44100.0, (int) (1.5 * 1.25 * 44100.0) },
        { 20.0f, 3.0f, 80.0f, 48000.0, (int) (10.0 * 48000.0) },         // 12 s clamp, 10 s at most
    };
    for (const auto& c : cases)
    {
        auto s = plain();
        s.decayFactor = c.decay;
        s.predelaySeconds = c.predelayMs / 1000.0f;
        const auto h = synthesiseRoomImpulse (room (c.rt60), s, c.sr);
        EXPECT_EQ ((int) h.samples.size(), c.expected) << c.rt60 << " " << c.decay;
    }
}

TEST (RoomImpulse, PreDelayShiftsReflectionsAndTailButNotTheDirectSound)
{
    const double sr = 48000.0;
    // The float 0.08 lies a little under 0.08, so the product truncates to 3839 samples, not 3840.
    // Writing 0.08 as a double here would put each comparison below one sample off.
    const int d = (int) (0.08f * sr);
    auto s = plain();
    s.lateGain = 0.0f;
    const auto none = synthesiseRoomImpulse (room (0.6f), s, sr);
    s.predelaySeconds = 0.08f;
    const auto delayed = synthesiseRoomImpulse (room (0.6f), s, sr);

    EXPECT_EQ (delayed.earlyEnd, none.earlyEnd + d);
    EXPECT_GT (delayed.samples[0], 0.5f);
    for (int i = 1; i < d; ++i)
        ASSERT_EQ (delayed.samples[(std::size_t) i], 0.0f) << i;
    // The same reflections, d samples later.
    double worst = 0.0;
    // Sample 0 is skipped because the direct sound does not move. The index i + d stays in range
    // since the pre-delay also lengthens the impulse, and the levels match because both impulses
    // hold the same energy before they are normalised.
    for (std::size_t i = 1; i < none.samples.size(); ++i)
        worst = std::max (worst, (double) std::abs (delayed.samples[i + (std::size_t) d] - none.samples[i]));
    EXPECT_LT (worst, 1e-6);

    // The tail starts after the pre-delay and decays as before.
    auto t = plain();
    t.directGain = t.earlyGain = 0.0f;
    const auto tail = synthesiseRoomImpulse (room (0.6f), t, sr);
    t.predelaySeconds = 0.08f;
    const auto delayedTail = synthesiseRoomImpulse (room (0.6f), t, sr);
    // The range includes sample d itself: the tail's first sample is exactly zero too, so it
    // starts without a step.
    EXPECT_EQ (energy (delayedTail.samples, 0, (std::size_t) d + 1), 0.0);
    EXPECT_GT (energy (delayedTail.samples, (std::size_t) d, (std::size_t) d + 4800), 0.05);
    const std::vector<float> fromOnset (delayedTail.samples.begin() + d, delayedTail.samples.end());
    EXPECT_NEAR (reverberationTime (fromOnset, sr), reverberationTime (tail.samples, sr), 0.03);
}

TEST (RoomImpulse, EnergyIsSplitByTheDirectToReverberantRatio)
{
    // `ratio` is the expected reverberant energy over the direct energy, with R = 10^(-DRR/10) for
    // the tail and 0.35 R for the reflections. At -6 dB R is 3.98, so reflections alone give 1.39
    // and the direct sample keeps 1 / 2.39 = 0.42 of the energy.
    struct Case { float drrDb; bool early, late; double ratio; double tolerance; };
    const auto r = [] (double db) { return std::pow (10.0, -db / 10.0); };
    const Case cases[] = {
        { 0.0f, false, true, r (0.0), 1e-3 },         // tail only: R
        { 10.0f, false, true, r (10.0), 1e-3 },
        { -6.0f, true, false, 0.35 * r (-6.0), 1e-3 }, // reflections only: 0.35 R
        { 0.0f, true, true, 1.35 * r (0.0), 0.1 },      // both (their overlap adds a little)
        { 6.0f, true, true, 1.35 * r (6.0), 0.1 },
    };
    for (const auto& c : cases)
    {
        auto s = plain();
        s.earlyGain = c.early ? 1.0f : 0.0f;
        s.lateGain = c.late ? 1.0f : 0.0f;
        const auto h = synthesiseRoomImpulse (room (0.5f, c.drrDb), s, 48000.0);
        EXPECT_NEAR (energy (h.samples), 1.0, 1e-4);
        const double direct = (double) h.samples[0] * h.samples[0];
        // The impulse has unit energy, so whatever the direct sample does not hold is reverberant.
        // Dividing by the expected ratio makes the tolerance relative, the same strictness for R =
        // 0.1 as for R = 4.
        EXPECT_NEAR ((1.0 - direct) / direct / c.ratio, 1.0, c.tolerance) << c.drrDb << c.early << c.late;
    }
}

TEST (RoomImpulse, TheTailDecaysByEachBandsReverberationTime)
{
    const double sr = 48000.0;
    struct Case { int band; double centre; float seconds; };
    for (const auto& c : { Case { 1, 250.0, 1.6f }, Case { 3, 1000.0, 1.2f }, Case { 5, 4000.0, 0.9f } })
    {
        // The other bands die away in 0.2 s, so between -10 and -30 dB only the long band is left
        // to measure. Index b stands for the octave at 125 x 2^b Hz: 1 is 250 Hz, 5 is 4 kHz.
        auto p = room (0.2f);
        p.rt60[(std::size_t) c.band] = c.seconds;
        auto s = plain();
        s.directGain = s.earlyGain = 0.0f;
        const auto h = synthesiseRoomImpulse (p, s, sr);
        EXPECT_NEAR (reverberationTime (octaveBand (h.samples, c.centre, sr), sr), c.seconds, 0.12 * c.seconds) << c.centre;
    }
    auto s = plain();
    s.directGain = s.earlyGain = 0.0f;
    const auto broadband = synthesiseRoomImpulse (room (0.8f), s, sr);
    EXPECT_NEAR (reverberationTime (broadband.samples, sr), 0.8, 0.08);
}

TEST (RoomImpulse, ReflectionsLieInsideTheEarlyWindow)
{
    const double sr = 48000.0;
    auto s = plain();
    s.directGain = s.lateGain = 0.0f;
    s.predelaySeconds = 0.01f;
    const auto h = synthesiseRoomImpulse (room (1.0f), s, sr);
    // The window grows with the reverberation time, 10 ms plus 35 ms per second, kept within 8 and
    // 80 ms. A 1 s room gets 45 ms, and earlyEnd counts the pre-delay on top.
    const double w = std::clamp (0.01 + 0.035 * 1.0, 0.008, 0.08);
    EXPECT_EQ (h.earlyEnd, (int) (w * sr) + (int) (0.01f * sr));
    // Reflections start 1.2 ms after the pre-delay; the 7 kHz smoothing rings a little past the window.
    EXPECT_LT (energy (h.samples, 0, (std::size_t) ((int) (0.01f * sr) + (int) (0.0012 * sr) - 4)), 1e-6);
    EXPECT_GT (energy (h.samples, 0, (std::size_t) h.earlyEnd + 96), 0.999);
}

TEST (RoomImpulse, ToneMatchAppliesTheCurveItReportsAndTheCurveMeetsItsTarget)
{
    const double sr = 48000.0;
    auto p = room (0.5f);
    std::array<float, thirdOctaveBands> bump {};
    // Bands 14 to 17 lie between 1.6 and 3.2 kHz, band 4 near 160 Hz. Since the bump is added to
    // typical speech, the difference the match has to find is the bump itself.
    for (int j = 14; j <= 17; ++j)
        bump[(std::size_t) j] = 6.0f;
    bump[4] = -5.0f;
    for (int j = 0; j < thirdOctaveBands; ++j)
        p.ltas_db[(std::size_t) j] = typicalSpeechLtas()[(std::size_t) j] + bump[(std::size_t) j];
    p.ltas_db[20] = RoomProfile::notMeasured;

    const auto flat = synthesiseRoomImpulse (p, plain(), sr);
    for (float v : flat.toneCurve)
        EXPECT_EQ (v, 0.0f);
    auto s = plain();
    s.toneAmount = 1.0f;
    const auto matched = synthesiseRoomImpulse (p, s, sr);

    // The target from its definition: the spectrum difference less the colour
    // the untouched impulse has, limited, smoothed over five bands.
    const auto colour = bandLevels (flat.samples, sr);
    std::array<double, thirdOctaveBands> raw {}, target {};
    for (int j = 0; j < thirdOctaveBands; ++j)
    {
        const double f = 1000.0 * std::pow (2.0, (j - 12) / 3.0);
        if (! std::isfinite (p.ltas_db[(std::size_t) j]))
            continue;
        const double limit = (f < 90.0 || f > 12000.0) ? 4.0 : 10.0;
        // Colour is taken relative to 1 kHz, so the impulse's overall level does not count as
        // tone. The limit is tighter in the outermost bands, 4 dB instead of 10.
        raw[(std::size_t) j] = std::clamp ((double) bump[(std::size_t) j] - (colour[(std::size_t) j] - colour[12]), -limit, limit);
    }
    const double w[] = { 0.1, 0.2, 0.4, 0.2, 0.1 };
    // The weights add up to one, and beyond either end the outermost band is repeated. With no
    // colour to subtract, band 15 would get 6 x (0.2 + 0.4 + 0.2 + 0.1) = 5.4 dB, and band 14, at
    // the bump's edge, 4.2 dB.
    for (int j = 0; j < thirdOctaveBands; ++j)
        for (int d = -2; d <= 2; ++d)
            target[(std::size_t) j] += w[d + 2] * raw[(std::size_t) std::clamp (j + d, 0, thirdOctaveBands - 1)];
    for (int j = 0; j < thirdOctaveBands; ++j)
        EXPECT_NEAR (matched.toneCurve[(std::size_t) j], target[(std::size_t) j], 0.75) << j;

    // What the filters did to the impulse is the curve (levels relative to 1 kHz,
    // since both impulses have unit energy).
    const auto after = bandLevels (matched.samples, sr);
    for (int j = 3; j <= 22; ++j)
    {
        const double measured = (after[(std::size_t) j] - colour[(std::size_t) j]) - (after[12] - colour[12]);
        const double reported = matched.toneCurve[(std::size_t) j] - matched.toneCurve[12];
        EXPECT_NEAR (measured, reported, 1.5) << j;
    }
}

TEST (RoomImpulse, TheAdrLineReplacesTypicalSpeechWhereItWasMeasured)
{
    auto p = room (0.4f);
    for (int j = 0; j < thirdOctaveBands; ++j)
        p.ltas_db[(std::size_t) j] = typicalSpeechLtas()[(std::size_t) j];
    auto s = plain();
    s.toneAmount = 1.0f;
    const auto typical = synthesiseRoomImpulse (p, s, 48000.0);

    // An ADR line 4 dB brighter in three bands asks for 4 dB less there.
    p.hasAdr = true;
    p.adr_ltas_db = p.ltas_db;
    for (int j = 16; j <= 18; ++j)
        p.adr_ltas_db[(std::size_t) j] += 4.0f;
    p.adr_ltas_db[5] = RoomProfile::notMeasured; // falls back to typical speech
    const auto adr = synthesiseRoomImpulse (p, s, 48000.0);
    // Smoothing spreads the change: band 17 sees itself and both neighbours raised, weights 0.4,
    // 0.2 and 0.2, so -4 dB becomes -3.2. Band 5 lies more than two bands away from the raised
    // ones and must not move.
    EXPECT_NEAR (adr.toneCurve[17] - typical.toneCurve[17], -4.0 * (0.4 + 0.2 + 0.2) , 0.75);
    EXPECT_NEAR (adr.toneCurve[5], typical.toneCurve[5], 0.05);
}

TEST (RoomImpulse, TheSameRoomGivesTheSameSamples)
{
    auto p = room (0.7f, 3.0f);
    p.rt60[6] = 0.2f;
    ImpulseSettings s;
    s.predelaySeconds = 0.012f;
    const auto a = synthesiseRoomImpulse (p, s, 44100.0), b = synthesiseRoomImpulse (p, s, 44100.0);
    EXPECT_EQ (a.samples, b.samples);
    EXPECT_EQ (a.toneCurve, b.toneCurve);
    // At 16 kHz the 8 kHz band is left out; the impulse is still whole.
    const auto low = synthesiseRoomImpulse (p, s, 16000.0);
    EXPECT_NEAR (energy (low.samples), 1.0, 1e-4);
    for (float v : low.samples)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (RoomImpulse, NoiseIsStandardNormalFromTheSeededTwister)
{
    RoomNoise noise (1234);
    std::mt19937 reference (1234);
    // The first pair from the polar method, by hand.
    double x, y, s;
    do
    {
        // The top 24 bits give a number in [0, 1), stretched to [-1, 1). x must be drawn before y,
        // and a rejected pair uses up two draws, or the twister falls out of step with RoomNoise.
        x = 2.0 * (double) (reference() >> 8) / 16777216.0 - 1.0;
        y = 2.0 * (double) (reference() >> 8) / 16777216.0 - 1.0;
        s = x * x + y * y;
    } while (! (s > 0.0 && s < 1.0));
    const double f = std::sqrt (-2.0 * std::log (s) / s);
    EXPECT_FLOAT_EQ (noise.gaussian(), (float) (x * f));
    // One accepted pair makes two normal values, so the second call hands out the y half of the
    // same pair.
    EXPECT_FLOAT_EQ (noise.gaussian(), (float) (y * f));

    double sum = 0.0, squares = 0.0;
    const int n = 200000;
    for (int i = 0; i < n; ++i)
    {
        const double v = noise.gaussian();
        sum += v;
        squares += v * v;
    }
    EXPECT_NEAR (sum / n, 0.0, 0.01);
    EXPECT_NEAR (squares / n, 1.0, 0.02);
}

TEST (RoomImpulse, RoomsWithValuesOutOfReasonStillGiveAFiniteImpulse)
{
    struct Case { float rt60Band2, drrDb; };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Each case spoils one value: a band's time that is no number or infinite, or a ratio so
    // extreme that its power of ten overflows or vanishes. The energy check matters as well, since
    // an all-zero impulse would also be finite.
    for (const auto& c : { Case { nan, 0.0f }, Case { inf, 3.0f }, Case { 0.5f, -1.0e30f }, Case { 0.5f, 1.0e30f }, Case { 0.5f, nan } })
    {
        auto p = room (0.5f, c.drrDb);
        p.rt60[2] = c.rt60Band2;
        const auto h = synthesiseRoomImpulse (p, ImpulseSettings(), 48000.0);
        ASSERT_FALSE (h.samples.empty());
        for (float v : h.samples)
            ASSERT_TRUE (std::isfinite (v)) << c.rt60Band2 << " " << c.drrDb;
        EXPECT_NEAR (energy (h.samples), 1.0, 1e-4) << c.rt60Band2 << " " << c.drrDb;
    }
}
