// The item filter: its cuts' magnitude response against the fourth-order
// Butterworth response of the bilinear transform, the channel modes as null
// tests, phase and gain, and the effective channel mode. Renders run on a watched
// audio thread.

#include "builtin/effects/itemfilter/TolvaItemFilterPlugin.h"
#include "tests/builtin/BuiltInTesting.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <cmath>

using builtintest::render;

namespace
{
// gainAt renders at this rate and butterworthDb warps its frequencies by it, so measurement and
// formula have to share it.
constexpr double rate = 48000.0;

// Each test starts with a fresh filter. Within a test a setting stays until it is written again,
// so the loops set every field their cases vary.
struct ItemFilter : public ::testing::Test
{
    builtintest::Host host;
    juce::ReferenceCountedObjectPtr<TolvaItemFilterPlugin> filter;

    void SetUp() override
    {
        host.registerTypes<TolvaItemFilterPlugin>();
        filter = host.make<TolvaItemFilterPlugin>();
        ASSERT_NE (filter, nullptr);
    }

    /** The level in dB of a sine of frequency f after the filter, once settled. */
    double gainAt (double f, double seconds = 1.0)
    {
        // The first half is left out of the measurement because the filter is still settling
        // there: one second gives 48000 samples, of which the last 24000 count.
        const int n = (int) (seconds * rate);
        auto in = testsignals::sine (f, rate, n, 0.5f, 1);
        auto out = in;
        render (*filter, out, { 64, rate, false, true });

        // These two buffers refer to the samples of in and out from n / 2 on without copying them,
        // so they are valid only while those live.
        juce::AudioBuffer<float> tailIn (in.getArrayOfWritePointers(), 1, n / 2, n / 2);
        juce::AudioBuffer<float> tailOut (out.getArrayOfWritePointers(), 1, n / 2, n / 2);
        return measure::toDecibels (measure::rms (tailOut) / measure::rms (tailIn));
    }
};

/** The magnitude in dB of a fourth-order Butterworth low- or high-pass made by the
    bilinear transform with its corner prewarped: 1 / sqrt (1 + r^8), where r is
    the ratio of the warped frequencies tan (pi f / fs). */
double butterworthDb (double f, double corner, bool highPass)
{
    // Warping matters near the top: with a 12 kHz corner, 20 kHz gives tan 75° / tan 45° = 3.73
    // and so -45.8 dB, where the plain ratio of 1.67 would give -17.8 dB. f has to lie above 0 and
    // below half the rate.
    const double w = std::tan (juce::MathConstants<double>::pi * f / rate);
    const double wc = std::tan (juce::MathConstants<double>::pi * corner / rate);
    // The ratio is turned over for the high-pass so that r grows into the stop band either way. At
    // the corner r is 1, which gives -3.01 dB; at 100 Hz under a 200 Hz low cut r is about 2,
    // which gives -10 log10 (257) = -24.1 dB.
    const double r = highPass ? wc / w : w / wc;
    return -10.0 * std::log10 (1.0 + std::pow (r, 8.0));
}

using builtintest::Recipe;
using builtintest::expectMade;
} // namespace

TEST_F (ItemFilter, Identity)
{
    EXPECT_EQ (filter->getName(), "Item filter");
    EXPECT_EQ (filter->getSelectableDescription(), "Tolva Item Filter");
    EXPECT_EQ (filter->getShortName (3), "Filter");
    EXPECT_EQ (filter->getPluginType(), "tolvaItemFilter");
    EXPECT_TRUE (filter->takesAudioInput());
    EXPECT_FALSE (filter->takesMidiInput());
    EXPECT_FALSE (filter->isSynth());
    EXPECT_FALSE (filter->producesAudioWhenNoAudioInput());
    EXPECT_EQ (filter->getNumAutomatableParameters(), 0);
}

TEST_F (ItemFilter, TheCutsFollowTheButterworthResponse)
{
    struct Case { float lowCut, highCut; double f; };
    const Case cases[] = {
        { 200.0f, 0.0f, 50.0 }, { 200.0f, 0.0f, 100.0 }, { 200.0f, 0.0f, 200.0 }, { 200.0f, 0.0f, 400.0 },
        { 200.0f, 0.0f, 3000.0 },
        { 0.0f, 5000.0f, 1000.0 }, { 0.0f, 5000.0f, 5000.0 }, { 0.0f, 5000.0f, 8000.0 }, { 0.0f, 5000.0f, 15000.0 },
        { 0.0f, 12000.0f, 20000.0 },
        { 300.0f, 3000.0f, 300.0 }, { 300.0f, 3000.0f, 1000.0 }, { 300.0f, 3000.0f, 3000.0 },
    };

    for (auto& c : cases)
    {
        filter->lowCut.set (c.lowCut);
        filter->highCut.set (c.highCut);

        // The cuts act one after the other, so their gains multiply and the dB values add; a cut
        // of 0 is off and adds nothing.
        double expected = 0.0;
        if (c.lowCut > 0.0f)  expected += butterworthDb (c.f, c.lowCut, true);
        if (c.highCut > 0.0f) expected += butterworthDb (c.f, c.highCut, false);

        EXPECT_NEAR (gainAt (c.f), expected, 0.05) << "low " << c.lowCut << " high " << c.highCut << " at " << c.f << " Hz";
    }
}

TEST_F (ItemFilter, CornersAreKeptWithinTheirLimits)
{
    // 5 Hz is taken as 10 Hz; 30 kHz at 48 kHz as 0.45 of the rate.
    filter->lowCut.set (5.0f);
    // With the corner really at 5 Hz, a 10 Hz tone would lose only about 0.02 dB, so -3.01 dB
    // shows the limit at work. Four seconds leave 20 whole cycles in the measured half.
    EXPECT_NEAR (gainAt (10.0, 4.0), -3.0103, 0.05);
    // The getter reports the value as it was set, not the limited corner.
    EXPECT_EQ (filter->getLowCutInUse(), 5.0f);

    filter->lowCut.set (0.0f);
    filter->highCut.set (30000.0f);
    EXPECT_NEAR (gainAt (21600.0), -3.0103, 0.05);
    EXPECT_NEAR (gainAt (1000.0), 0.0, 0.01);
}

TEST_F (ItemFilter, ACornerChangeTakesEffectAndOffMeansUntouched)
{
    auto in = testsignals::whiteNoise (4096, 0.5f, 2, 9);
    auto out = in;
    render (*filter, out);
    EXPECT_LT (measure::nullTestDb (out, in), -200.0);    // nothing set: bit for bit

    filter->highCut.set (1000.0f);
    EXPECT_NEAR (gainAt (4000.0), butterworthDb (4000.0, 1000.0, false), 0.05);
    filter->highCut.set (8000.0f);
    // 4 kHz is about 48.9 dB down with the corner at 1 kHz and almost untouched with it at 8 kHz,
    // so coefficients kept from the earlier corner would miss by far.
    EXPECT_NEAR (gainAt (4000.0), butterworthDb (4000.0, 8000.0, false), 0.05);
}

TEST_F (ItemFilter, EveryChannelUpToTheEighthIsFilteredOnItsOwn)
{
    filter->highCut.set (2000.0f);

    // Ten channels: the same sine in each, so that the filtered ones match.
    auto sine = testsignals::sine (6000.0, rate, 48000, 0.5f, 10);
    auto out = sine;
    render (*filter, out);

    const double first = measure::rms (out, 0);
    // Equal inputs must give equal levels; filter state shared between channels would carry one
    // channel's history into the next and set them apart.
    for (int c = 1; c < 8; ++c)
        EXPECT_NEAR (measure::rms (out, c), first, 1.0e-6) << c;
    for (int c : { 8, 9 })
        EXPECT_NEAR (measure::rms (out, c), measure::rms (sine, c), 1.0e-6) << c << " is not filtered";
}

TEST_F (ItemFilter, ChannelModes)
{
    struct Case { const char* what; int mode; bool widen; int channels; Recipe recipe; };
    // Modes above 100 and 200 carry a channel number counted from 1: 103 sends input 2 to both
    // sides, 203 sends inputs 2 and 3 to left and right. If such a channel is not there, the block
    // passes as in mode 0. The mono and 200 modes silence what lies past the second channel, while
    // reverse keeps it. Widen comes first: it copies channel 0 over channel 1, so a reverse after
    // it still gives channel 0 twice.
    const Case cases[] = {
        { "normal", 0, false, 2, { { { 0, 1.0f } }, { { 1, 1.0f } } } },
        { "reverse stereo", 1, false, 2, { { { 1, 1.0f } }, { { 0, 1.0f } } } },
        { "reverse stereo leaves the third channel", 1, false, 3, { { { 1, 1.0f } }, { { 0, 1.0f } }, { { 2, 1.0f } } } },
        { "mono mix", 2, false, 3, { { { 0, 0.5f }, { 1, 0.5f } }, { { 0, 0.5f }, { 1, 0.5f } }, {} } },
        { "mono left", 3, false, 2, { { { 0, 1.0f } }, { { 0, 1.0f } } } },
        { "mono right", 4, false, 2, { { { 1, 1.0f } }, { { 1, 1.0f } } } },
        { "mono from channel 3 of four", 103, false, 4, { { { 2, 1.0f } }, { { 2, 1.0f } }, {}, {} } },
        { "mono from channel 3 of two is no mode", 103, false, 2, { { { 0, 1.0f } }, { { 1, 1.0f } } } },
        { "stereo from channels 3 and 4", 203, false, 4, { { { 2, 1.0f } }, { { 3, 1.0f } }, {}, {} } },
        { "stereo from channels 1 and 2 of four", 201, false, 4, { { { 0, 1.0f } }, { { 1, 1.0f } }, {}, {} } },
        { "stereo from channels 4 and 5 of four is no mode", 204, false, 4,
          { { { 0, 1.0f } }, { { 1, 1.0f } }, { { 2, 1.0f } }, { { 3, 1.0f } } } },
        { "mode 200 is no mode", 200, false, 2, { { { 0, 1.0f } }, { { 1, 1.0f } } } },
        { "widen copies the first channel first", 0, true, 2, { { { 0, 1.0f } }, { { 0, 1.0f } } } },
        { "widen, then reverse", 1, true, 2, { { { 0, 1.0f } }, { { 0, 1.0f } } } },
        { "one channel ignores the mode", 4, true, 1, { { { 0, 1.0f } } } },
    };

    for (auto& c : cases)
    {
        filter->channelMode.set (c.mode);
        filter->widen.set (c.widen);
        auto in = testsignals::whiteNoise (4096, 0.5f, c.channels, 21);
        auto out = in;
        render (*filter, out);
        expectMade (out, in, c.recipe, c.what);
    }
}

TEST_F (ItemFilter, ReverseStereoSwapsABlockOfAnyLength)
{
    engine::PluginInitialisationInfo info;
    info.blockSizeSamples = 64;
    filter->baseClassInitialise (info);
    filter->channelMode.set (1);

    // A swap has to hold one side while the other is written, and 12291 samples would not fit in
    // temporary space sized for the prepared 64.
    auto in = testsignals::whiteNoise (3 * 4096 + 3, 0.5f, 2, 4);
    auto out = in;
    render (*filter, out, { in.getNumSamples(), rate, false, false });
    expectMade (out, in, { { { 1, 1.0f } }, { { 0, 1.0f } } }, "a block far longer than the prepared size");
}

TEST_F (ItemFilter, PhaseAndGain)
{
    struct Case { bool invert; float dB; float gain; };
    // The factor is 10^(dB / 20), negated when the phase is inverted: 12 dB gives 3.981, here
    // -3.981. At -100 dB and at -150 dB the output is exact silence, not a factor of 0.00001 or
    // less.
    const Case cases[] = {
        { false, 0.0f, 1.0f }, { true, 0.0f, -1.0f }, { false, -6.0f, 0.501187f }, { true, 12.0f, -3.981072f },
        { true, -100.0f, 0.0f }, { false, -150.0f, 0.0f }, { false, 0.00005f, 1.0f },
    };

    for (auto& c : cases)
    {
        filter->invertPhase.set (c.invert);
        filter->extraGain.set (c.dB);
        auto in = testsignals::whiteNoise (2048, 0.25f, 2, 8);
        auto out = in;
        render (*filter, out);
        if (c.gain == 0.0f)
            EXPECT_EQ (measure::peak (out), 0.0f) << c.dB;
        else
            expectMade (out, in, { { { 0, c.gain } }, { { 1, c.gain } } }, "gain");
    }
}

TEST (ItemFilterModes, TheEffectiveModeForAChannelCount)
{
    struct Case { int mode, count, expected; };
    // A mode is kept only if the channels it needs exist, otherwise the result is 0. Mode 1 on a
    // single channel gives 0; 202 needs channels 2 and 3, so it fails on two and holds on three;
    // 207 just fits eight, while 208 would need a ninth.
    const Case cases[] = {
        { 1, 1, 0 }, { 2, 0, 0 }, { 1, 2, 1 }, { 4, 2, 4 }, { 5, 8, 0 }, { 100, 8, 0 }, { 0, 8, 0 }, { -3, 8, 0 },
        { 101, 2, 101 }, { 102, 2, 102 }, { 103, 2, 0 }, { 103, 3, 103 }, { 199, 99, 199 }, { 199, 98, 0 },
        { 200, 8, 0 }, { 201, 2, 201 }, { 202, 2, 0 }, { 202, 3, 202 }, { 207, 8, 207 }, { 208, 8, 0 },
    };
    for (auto& c : cases)
        EXPECT_EQ (TolvaItemFilterPlugin::getEffectiveChannelMode (c.mode, c.count), c.expected) << c.mode << " on " << c.count;
}

TEST_F (ItemFilter, OutputChannelCountsAndNoUndo)
{
    struct Case { int mode; bool widen; int inputs, expected; };
    // Widen raises a single channel to two; the modes here leave the count as it is, and no inputs
    // still give one output.
    const Case cases[] = {
        { 0, false, 1, 1 }, { 0, true, 1, 2 }, { 2, false, 1, 1 }, { 2, false, 2, 2 }, { 1, false, 2, 2 },
        { 0, false, 0, 1 }, { 103, false, 4, 4 }, { 0, false, 6, 6 },
    };
    for (auto& c : cases)
    {
        filter->channelMode.set (c.mode);
        filter->widen.set (c.widen);
        EXPECT_EQ (filter->getNumOutputChannelsGivenInputs (c.inputs), c.expected) << c.mode << " " << c.widen << " " << c.inputs;
    }

    // The Session writes these each time: nothing goes into the undo history, and a
    // saved state is not read back.
    host.getUndoManager().clearUndoHistory();
    filter->lowCut.set (120.0f);
    EXPECT_FALSE (host.getUndoManager().canUndo());

    juce::ValueTree saved ("PLUGIN");
    // Differs from the 120 set above, so a restore that read the property would show.
    saved.setProperty ("lowCut", 999.0f, nullptr);
    filter->restorePluginStateFromValueTree (saved);
    EXPECT_EQ (filter->lowCut.get(), 120.0f);
}
