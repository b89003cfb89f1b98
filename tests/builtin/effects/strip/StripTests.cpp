// The channel strip measured on rendered output: pass-through, pan, width, LFE
// send, fold-downs, format conversion, the VCA stage and its ramps, early strips,
// and what it reads back from a saved state. Every render runs on a thread the
// audio-thread guard watches.

#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "tests/builtin/BuiltInTesting.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <cmath>

using builtintest::render;
using Matrix = TolvaStripPlugin::Matrix;

namespace
{
constexpr float h = 0.70710678f;

struct Strip : public ::testing::Test
{
    builtintest::Host host;
    juce::ReferenceCountedObjectPtr<TolvaStripPlugin> strip;

    void SetUp() override
    {
        host.registerTypes<TolvaStripPlugin>();
        strip = host.make<TolvaStripPlugin>();
        ASSERT_NE (strip, nullptr);
    }

    /** Noise in every one of `channels` channels, different in each. */
    static juce::AudioBuffer<float> noise (int channels, int samples = 4096)
    {
        return testsignals::whiteNoise (samples, 0.5f, channels, 7);
    }

    /** What the matrix m makes of the input (no ramp: one fixed matrix). */
    static juce::AudioBuffer<float> mixed (const juce::AudioBuffer<float>& in, const std::vector<std::vector<float>>& m)
    {
        juce::AudioBuffer<float> out (in.getNumChannels(), in.getNumSamples());
        out.clear();
        for (size_t r = 0; r < m.size(); ++r)
            for (size_t c = 0; c < m[r].size(); ++c)
                if (m[r][c] != 0.0f)
                    out.addFrom ((int) r, 0, in, (int) c, 0, in.getNumSamples(), m[r][c]);
        return out;
    }

    void configure (int mode, int in, int out)
    {
        strip->stripMode.set (mode);
        strip->stripIn.set (in);
        strip->stripOut.set (out);
    }
};

/** -300 dB when equal; the residue below the reference's level otherwise. */
double nullAgainst (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& reference)
{
    return measure::nullTestDb (out, reference);
}
} // namespace

TEST_F (Strip, IdentityAndChannelCounts)
{
    EXPECT_EQ (strip->getName(), "Strip");
    EXPECT_EQ (strip->getSelectableDescription(), "Tolva Strip");
    EXPECT_EQ (strip->getShortName (2), "Strip");
    EXPECT_EQ (strip->getPluginType(), "tolvaStrip");
    EXPECT_TRUE (strip->takesAudioInput());
    EXPECT_FALSE (strip->takesMidiInput());
    EXPECT_FALSE (strip->isSynth());
    EXPECT_FALSE (strip->producesAudioWhenNoAudioInput());

    struct Case { int mode, out, inputs, expected; };
    const Case cases[] = {
        { 0, 2, 1, 1 }, { 0, 8, 2, 2 }, { 0, 2, 0, 1 }, { 2, 2, 6, 6 }, { 4, 2, 8, 8 },
        { 1, 6, 2, 6 }, { 1, 8, 1, 8 }, { 1, 2, 6, 6 }, { 3, 6, 8, 8 }, { 3, 8, 6, 8 }, { 1, 100, 2, 64 }, { 3, 2, 128, 64 },
    };
    for (auto& c : cases)
    {
        configure (c.mode, 2, c.out);
        EXPECT_EQ (strip->getNumOutputChannelsGivenInputs (c.inputs), c.expected) << "mode " << c.mode << " out " << c.out;
    }

    configure (1, 1, 6);
    juce::StringArray ins, outs;
    strip->getChannelNames (&ins, &outs);
    EXPECT_EQ (ins.size(), 1);
    EXPECT_EQ (outs.size(), 6);
    configure (2, 6, 2);
    outs.clear();
    strip->getChannelNames (nullptr, &outs);
    EXPECT_EQ (outs.size(), 2);
}

TEST_F (Strip, ANewStripPassesAudioBitForBit)
{
    for (int channels : { 1, 2, 6, 8, 10 })
    {
        auto in = noise (channels);
        auto out = in;
        render (*strip, out);
        for (int c = 0; c < channels; ++c)
            EXPECT_EQ (std::memcmp (out.getReadPointer (c), in.getReadPointer (c), sizeof (float) * (size_t) in.getNumSamples()), 0)
                << channels << " channels, channel " << c;
    }
}

TEST_F (Strip, SwitchingOffOrMutingFadesOverOneBlockAndStaysSilent)
{
    for (auto* flag : { &strip->stripOff, &strip->vcaMute })
    {
        constexpr int block = 64;
        juce::AudioBuffer<float> ones (2, block);
        ones.clear();
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (ones.getWritePointer (c), 1.0f, block);

        engine::PluginInitialisationInfo info;
        info.blockSizeSamples = block;
        strip->baseClassInitialise (info);

        auto run = [&] { auto b = ones; render (*strip, b, { block, 48000.0, false, false }); return b; };

        run();                 // settled at unity
        flag->set (true);
        auto fading = run();
        for (int i = 0; i < block; ++i)
            EXPECT_NEAR (fading.getSample (0, i), 1.0f - (float) i / block, 1.0e-6f) << i;

        EXPECT_EQ (measure::peak (run()), 0.0f);
        EXPECT_EQ (measure::peak (run()), 0.0f);

        flag->set (false);
        auto back = run();
        for (int i = 0; i < block; ++i)
            EXPECT_NEAR (back.getSample (1, i), (float) i / block, 1.0e-6f) << i;
        EXPECT_EQ (measure::peak (run()), 1.0f);
        strip->baseClassDeinitialise();
    }
}

TEST_F (Strip, TheVcaLevelFollowsTheFaderLaw)
{
    for (float dB : { 0.0f, -6.0f, -20.0f, 6.0f, 12.0f })
    {
        strip->vcaParam->setParameter (engine::decibelsToVolumeFaderPosition (dB), juce::sendNotification);
        EXPECT_NEAR (strip->getVcaDb(), dB, 1.0e-3f);

        auto in = noise (2);
        auto out = in;
        render (*strip, out);   // initialised anew: the first block starts at the target

        auto expected = in;
        expected.applyGain (juce::Decibels::decibelsToGain (dB));
        EXPECT_LT (nullAgainst (out, expected), -100.0) << dB << " dB";
    }

    strip->vcaParam->setParameter (100.0f, juce::sendNotification);   // the top of the range
    EXPECT_EQ (strip->vcaParam->getCurrentValueAsString(), "12.0 dB");
    EXPECT_NEAR (strip->getVcaDb(), 12.0f, 1.0e-3f);

    strip->vcaParam->setParameter (0.0f, juce::sendNotification);
    EXPECT_EQ (strip->getVcaDb(), -100.0f);
    auto silent = noise (2);
    render (*strip, silent);
    EXPECT_EQ (measure::peak (silent), 0.0f);

    EXPECT_NEAR (strip->vcaParam->stringToValue ("-6"), engine::decibelsToVolumeFaderPosition (-6.0f), 1.0e-6f);
}

TEST_F (Strip, PanTextsAndTypedValues)
{
    struct Case { float v; const char* x; const char* y; };
    const Case cases[] = { { 0.0f, "C", "Mid" }, { 0.004f, "C", "Mid" }, { -0.004f, "C", "Mid" }, { -0.5f, "50L", "50 back" },
                           { 1.0f, "100R", "100 front" }, { 0.256f, "26R", "26 front" } };
    for (auto& c : cases)
    {
        EXPECT_EQ (strip->panXParam->valueToString (c.v), c.x);
        EXPECT_EQ (strip->panYParam->valueToString (c.v), c.y);
    }
    EXPECT_FLOAT_EQ (strip->panXParam->stringToValue ("-0.25"), -0.25f);
    EXPECT_EQ (strip->panXParam->paramName, "Surround X");
    EXPECT_EQ (strip->panYParam->paramName, "Surround Y");
    EXPECT_EQ (strip->vcaParam->paramName, "VCA");
}

TEST_F (Strip, SurroundPanOfAMonoSourceFollowsThePanLaw)
{
    struct Case { int out; float x, y, divergence, centre; };
    const Case cases[] = {
        { 6, 0.0f, 1.0f, 1.0f, 1.0f }, { 6, -1.0f, 1.0f, 1.0f, 1.0f }, { 6, 0.4f, -0.3f, 1.0f, 0.5f },
        { 6, 0.0f, 0.0f, 0.2f, 1.0f }, { 8, -1.0f, 0.0f, 1.0f, 1.0f }, { 8, 0.7f, -0.8f, 0.6f, 0.0f },
        { 2, -0.5f, 0.0f, 1.0f, 1.0f }, { 1, 0.5f, 0.0f, 1.0f, 1.0f },
    };

    for (auto& c : cases)
    {
        configure (TolvaStripPlugin::surroundPan, 1, c.out);
        strip->panXParam->setParameter (c.x, juce::sendNotification);
        strip->panYParam->setParameter (c.y, juce::sendNotification);
        strip->panDivergence.set (c.divergence);
        strip->panCentre.set (c.centre);

        const int channels = std::max (c.out, 2);
        auto in = noise (1);
        juce::AudioBuffer<float> buffer (channels, in.getNumSamples());
        buffer.clear();
        buffer.copyFrom (0, 0, in, 0, 0, in.getNumSamples());
        render (*strip, buffer);

        float g[8] {};
        TolvaStripPlugin::panGains (c.x, c.y, c.divergence, c.centre, c.out, g);

        for (int ch = 0; ch < channels; ++ch)
        {
            auto expected = in;
            expected.applyGain (ch < c.out ? g[ch] : 0.0f);
            auto got = builtintest::channel (buffer, ch);
            if (measure::peak (expected) == 0.0f)
                EXPECT_LT (measure::peak (got), 1.0e-6f) << c.out << " ch, (" << c.x << ", " << c.y << ") channel " << ch;
            else
                EXPECT_LT (nullAgainst (got, expected), -100.0) << c.out << " ch, (" << c.x << ", " << c.y << ") channel " << ch;
        }
    }
}

TEST_F (Strip, TheLfeSendCarriesTheSourceSummedAtItsLevel)
{
    struct Case { int in; float lfeDb; float expected; };
    const Case cases[] = { { 1, -6.0f, 0.501187f }, { 1, -99.0f, 0.0f }, { 1, -100.0f, 0.0f }, { 2, 0.0f, 0.5f }, { 2, -6.0f, 0.2505936f } };

    for (auto& c : cases)
    {
        configure (TolvaStripPlugin::surroundPan, c.in, 6);
        strip->panLfe.set (c.lfeDb);
        strip->panWidth.set (0.0f);

        auto src = noise (2);
        juce::AudioBuffer<float> buffer (6, src.getNumSamples());
        buffer.clear();
        buffer.copyFrom (0, 0, src, 0, 0, src.getNumSamples());
        if (c.in == 2)
            buffer.copyFrom (1, 0, src, 1, 0, src.getNumSamples());
        render (*strip, buffer);

        juce::AudioBuffer<float> expected (1, src.getNumSamples());
        expected.clear();
        expected.addFrom (0, 0, src, 0, 0, src.getNumSamples(), c.expected);
        if (c.in == 2)
            expected.addFrom (0, 0, src, 1, 0, src.getNumSamples(), c.expected);

        auto lfe = builtintest::channel (buffer, 3);
        if (c.expected == 0.0f)
            EXPECT_EQ (measure::peak (lfe), 0.0f) << c.lfeDb;
        else
            EXPECT_LT (nullAgainst (lfe, expected), -100.0) << c.lfeDb;

        // The centre still carries the source at the front centre.
        if (c.in == 1)
        {
            EXPECT_LT (nullAgainst (builtintest::channel (buffer, 2), builtintest::channel (src, 0)), -100.0);
        }
    }
}

TEST_F (Strip, AnLfeLevelFromADamagedFileGivesAFiniteSignal)
{
    configure (TolvaStripPlugin::surroundPan, 1, 6);
    strip->panLfe.set (1000.0f);
    auto buffer = noise (6);
    render (*strip, buffer);
    EXPECT_FALSE (measure::hasNonFinite (buffer));
}

TEST_F (Strip, AStereoSourceIsSpreadByItsWidth)
{
    struct Case { float width; float x; };
    for (auto c : { Case { 0.0f, 0.0f }, Case { 1.0f, 0.0f }, Case { 0.5f, 0.2f } })
    {
        configure (TolvaStripPlugin::surroundPan, 2, 6);
        strip->panWidth.set (c.width);
        strip->panXParam->setParameter (c.x, juce::sendNotification);
        strip->panYParam->setParameter (1.0f, juce::sendNotification);

        auto src = noise (2);
        juce::AudioBuffer<float> buffer (6, src.getNumSamples());
        buffer.clear();
        buffer.copyFrom (0, 0, src, 0, 0, src.getNumSamples());
        buffer.copyFrom (1, 0, src, 1, 0, src.getNumSamples());
        render (*strip, buffer);

        float gl[6] {}, gr[6] {};
        TolvaStripPlugin::panGains (c.x - c.width, 1.0f, 1.0f, 1.0f, 6, gl);
        TolvaStripPlugin::panGains (c.x + c.width, 1.0f, 1.0f, 1.0f, 6, gr);

        std::vector<std::vector<float>> m (6, std::vector<float> (6, 0.0f));
        for (int r = 0; r < 6; ++r)
        {
            m[(size_t) r][0] = gl[r];
            m[(size_t) r][1] = gr[r];
        }
        juce::AudioBuffer<float> in6 (6, src.getNumSamples());
        in6.clear();
        in6.copyFrom (0, 0, src, 0, 0, src.getNumSamples());
        in6.copyFrom (1, 0, src, 1, 0, src.getNumSamples());
        EXPECT_LT (nullAgainst (buffer, mixed (in6, m)), -100.0) << "width " << c.width;

        if (c.width == 0.0f)
        {
            // Both sides land on the same speaker: the centre carries L + R.
            auto sum = builtintest::channel (src, 0);
            sum.addFrom (0, 0, src, 1, 0, src.getNumSamples());
            EXPECT_LT (nullAgainst (builtintest::channel (buffer, 2), sum), -100.0);
            EXPECT_LT (measure::peak (builtintest::channel (buffer, 0)), 1.0e-6f);
        }
    }
}

TEST_F (Strip, FoldDownsAndFormatConversion)
{
    using M = std::vector<std::vector<float>>;
    struct Case { const char* what; int mode, in, out, channels; bool rendering; M matrix; };

    const M fold71 { { 1, 0, h, 0, h, 0, h, 0 }, { 0, 1, h, 0, 0, h, 0, h } };
    const M fold51on71 { { 1, 0, h, 0, h, 0, 0, 0 }, { 0, 1, h, 0, 0, h, 0, 0 } };
    const M fold51 { { 1, 0, h, 0, h, 0 }, { 0, 1, h, 0, 0, h } };
    const M identity6 { { 1, 0, 0, 0, 0, 0 }, { 0, 1, 0, 0, 0, 0 }, { 0, 0, 1, 0, 0, 0 },
                        { 0, 0, 0, 1, 0, 0 }, { 0, 0, 0, 0, 1, 0 }, { 0, 0, 0, 0, 0, 1 } };
    const M to51 { { 1, 0, 0, 0, 0, 0, 0, 0 }, { 0, 1, 0, 0, 0, 0, 0, 0 }, { 0, 0, 1, 0, 0, 0, 0, 0 },
                   { 0, 0, 0, 1, 0, 0, 0, 0 }, { 0, 0, 0, 0, h, 0, h, 0 }, { 0, 0, 0, 0, 0, h, 0, h } };
    const M to71 { { 1, 0, 0, 0, 0, 0, 0, 0 }, { 0, 1, 0, 0, 0, 0, 0, 0 }, { 0, 0, 1, 0, 0, 0, 0, 0 },
                   { 0, 0, 0, 1, 0, 0, 0, 0 }, { 0, 0, 0, 0, 1, 0, 0, 0 }, { 0, 0, 0, 0, 0, 1, 0, 0 } };
    const M firstTwo { { 1, 0, 0, 0, 0, 0 }, { 0, 1, 0, 0, 0, 0 } };

    const Case cases[] = {
        { "7.1 to stereo", 2, 8, 2, 8, false, fold71 },
        { "5.1 source on a 7.1 buffer leaves the rears out", 2, 6, 2, 8, false, fold51on71 },
        { "5.1 to stereo", 2, 6, 2, 6, false, fold51 },
        { "listening fold-down while playing", 4, 6, 6, 6, false, fold51 },
        { "listening fold-down of 7.1 takes the rears", 4, 8, 8, 8, false, fold71 },
        { "a render keeps the full layout", 4, 6, 6, 6, true, identity6 },
        { "7.1 to 5.1", 3, 8, 6, 8, false, to51 },
        { "5.1 to 7.1", 3, 6, 8, 8, false, to71 },
        { "stereo to 6 channels keeps the first two", 3, 2, 6, 6, false, firstTwo },
        { "an unknown mode passes", 17, 6, 2, 6, false, identity6 },
    };

    for (auto& c : cases)
    {
        configure (c.mode, c.in, c.out);
        auto in = noise (c.channels);
        auto out = in;
        render (*strip, out, { 64, 48000.0, c.rendering, true });
        EXPECT_LT (nullAgainst (out, mixed (in, c.matrix)), -100.0) << c.what;
    }

    // Listening fold-down switched off, or on a stereo buffer: nothing changes.
    configure (4, 6, 6);
    strip->foldDown.set (false);
    auto in = noise (6);
    auto out = in;
    render (*strip, out);
    EXPECT_LT (nullAgainst (out, in), -200.0);
}

TEST_F (Strip, ABlockLongerThanTheScratchIsMixedAllTheSame)
{
    configure (TolvaStripPlugin::foldDownToStereo, 8, 2);
    // Prepared for 64-sample blocks, then handed one of three times the scratch and more.
    engine::PluginInitialisationInfo info;
    info.blockSizeSamples = 64;
    strip->baseClassInitialise (info);

    auto in = noise (8, 3 * 4096 + 100);
    auto out = in;
    render (*strip, out, { in.getNumSamples(), 48000.0, false, false });

    const std::vector<std::vector<float>> fold { { 1, 0, h, 0, h, 0, h, 0 }, { 0, 1, h, 0, 0, h, 0, h } };
    EXPECT_LT (nullAgainst (out, mixed (in, fold)), -100.0);
    for (int c = 2; c < 8; ++c)
        EXPECT_EQ (measure::peak (out, c), 0.0f) << "channel " << c;
}

TEST_F (Strip, APanMoveRampsAcrossOneBlock)
{
    configure (TolvaStripPlugin::surroundPan, 1, 2);
    strip->panXParam->setParameter (-1.0f, juce::sendNotification);

    constexpr int block = 100;
    juce::AudioBuffer<float> buffer (2, block);
    engine::PluginInitialisationInfo info;
    info.blockSizeSamples = block;
    strip->baseClassInitialise (info);

    auto run = [&]
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), c == 0 ? 1.0f : 0.0f, block);
        render (*strip, buffer, { block, 48000.0, false, false });
    };

    run();
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 1.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, block - 1), 0.0f);

    strip->panXParam->setParameter (1.0f, juce::sendNotification);
    run();
    for (int i : { 0, 1, 37, block - 1 })
    {
        EXPECT_NEAR (buffer.getSample (0, i), 1.0f - (float) i / block, 1.0e-5f) << i;
        EXPECT_NEAR (buffer.getSample (1, i), (float) i / block, 1.0e-5f) << i;
    }

    run();   // settled
    EXPECT_NEAR (buffer.getSample (0, 0), 0.0f, 1.0e-6f);
    EXPECT_NEAR (buffer.getSample (1, 0), 1.0f, 1.0e-6f);
    strip->baseClassDeinitialise();
}

TEST_F (Strip, ChannelsBeyondTheEighthSkipTheMatrixButTakeTheVca)
{
    configure (TolvaStripPlugin::foldDownToStereo, 8, 2);
    strip->vcaParam->setParameter (engine::decibelsToVolumeFaderPosition (-6.0f), juce::sendNotification);

    auto in = noise (10);
    auto out = in;
    render (*strip, out);

    const float g = juce::Decibels::decibelsToGain (-6.0f);
    for (int c : { 8, 9 })
    {
        auto expected = builtintest::channel (in, c);
        expected.applyGain (g);
        EXPECT_LT (nullAgainst (builtintest::channel (out, c), expected), -100.0) << c;
    }
    EXPECT_EQ (measure::peak (out, 5), 0.0f);
}

TEST_F (Strip, AnEarlyStripPansForItsMainStripWhichThenOnlyAppliesTheVca)
{
    auto main = host.make<TolvaStripPlugin>();
    configure (TolvaStripPlugin::surroundPan, 1, 6);
    strip->early.set (true);
    strip->panXParam->setParameter (-1.0f, juce::sendNotification);   // its own pan: front left
    strip->vcaParam->setParameter (0.0f, juce::sendNotification);     // an early strip has no VCA stage

    main->stripMode.set (TolvaStripPlugin::surroundPan);
    main->stripIn.set (1);
    main->stripOut.set (6);
    main->panEarly.set (true);
    main->panXParam->setParameter (1.0f, juce::sendNotification);     // front right
    main->vcaParam->setParameter (engine::decibelsToVolumeFaderPosition (-6.0f), juce::sendNotification);

    auto src = noise (1);
    juce::AudioBuffer<float> buffer (6, src.getNumSamples());

    auto fill = [&] { buffer.clear(); buffer.copyFrom (0, 0, src, 0, 0, src.getNumSamples()); };

    // Without the link it pans with its own settings.
    fill();
    render (*strip, buffer);
    EXPECT_LT (nullAgainst (builtintest::channel (buffer, 0), src), -100.0);

    strip->setMainStrip (main.get());
    EXPECT_EQ (strip->getMainStrip(), main.get());
    fill();
    render (*strip, buffer);
    EXPECT_LT (nullAgainst (builtintest::channel (buffer, 1), src), -100.0);
    EXPECT_LT (measure::peak (builtintest::channel (buffer, 0)), 1.0e-6f);

    // The main strip passes that on unpanned, with its VCA.
    auto early = buffer;
    render (*main, buffer);
    early.applyGain (juce::Decibels::decibelsToGain (-6.0f));
    EXPECT_LT (nullAgainst (buffer, early), -100.0);

    // The link keeps the main strip alive.
    auto* raw = main.get();
    main = nullptr;
    EXPECT_EQ (strip->getMainStrip(), raw);
    EXPECT_NEAR (raw->panXParam->getCurrentValue(), 1.0f, 0.0f);
    strip->setMainStrip (nullptr);
    EXPECT_EQ (strip->getMainStrip(), nullptr);
}

TEST_F (Strip, ReadingBackAStateTakesDefaultsForWhatIsMissing)
{
    strip->stripMode.set (2);
    strip->panWidth.set (0.2f);
    strip->vcaMute.set (true);
    strip->panXParam->setParameter (0.5f, juce::sendNotification);
    strip->vcaParam->setParameter (0.3f, juce::sendNotification);

    juce::ValueTree saved ("PLUGIN");
    saved.setProperty ("stripOut", 6, nullptr);
    saved.setProperty ("panY", -0.5f, nullptr);
    saved.setProperty ("panLfe", -12.0f, nullptr);
    saved.setProperty ("foldDown", false, nullptr);
    strip->restorePluginStateFromValueTree (saved);

    EXPECT_EQ (strip->stripMode.get(), 0);
    EXPECT_EQ (strip->stripIn.get(), 2);
    EXPECT_EQ (strip->stripOut.get(), 6);
    EXPECT_FLOAT_EQ (strip->panWidth.get(), 1.0f);
    EXPECT_FLOAT_EQ (strip->panLfe.get(), -12.0f);
    EXPECT_FALSE (strip->vcaMute.get());
    EXPECT_FALSE (strip->foldDown.get());
    EXPECT_FLOAT_EQ (strip->panXParam->getCurrentValue(), 0.0f);
    EXPECT_FLOAT_EQ (strip->panYParam->getCurrentValue(), -0.5f);
    EXPECT_NEAR (strip->vcaParam->getCurrentValue(), engine::decibelsToVolumeFaderPosition (0.0f), 1.0e-6f);
    EXPECT_NEAR (strip->getVcaDb(), 0.0f, 1.0e-4f);

    // What the tree lacks goes back to its default without being written: the
    // state says no more than the tree did.
    for (auto* name : { "stripMode", "panWidth", "vcaMute", "panX", "vcaPos", "stripIn" })
        EXPECT_FALSE (strip->state.hasProperty (name)) << name;
    for (auto* name : { "stripOut", "panY", "panLfe", "foldDown" })
        EXPECT_TRUE (strip->state.hasProperty (name)) << name;
}

TEST_F (Strip, ADefaultStripReadsItsDocumentedDefaults)
{
    EXPECT_EQ (strip->stripMode.get(), 0);
    EXPECT_EQ (strip->stripIn.get(), 2);
    EXPECT_EQ (strip->stripOut.get(), 2);
    EXPECT_FLOAT_EQ (strip->panXParam->getCurrentValue(), 0.0f);
    EXPECT_FLOAT_EQ (strip->panYParam->getCurrentValue(), 1.0f);
    EXPECT_FLOAT_EQ (strip->panWidth.get(), 1.0f);
    EXPECT_FLOAT_EQ (strip->panDivergence.get(), 1.0f);
    EXPECT_FLOAT_EQ (strip->panCentre.get(), 1.0f);
    EXPECT_FLOAT_EQ (strip->panLfe.get(), -100.0f);
    EXPECT_NEAR (strip->vcaParam->getCurrentValue(), 0.740818f, 1.0e-5f);
    EXPECT_NEAR (strip->vcaParam->getValueRange().end, 1.349859f, 1.0e-5f);
    EXPECT_FALSE (strip->vcaMute.get());
    EXPECT_TRUE (strip->foldDown.get());
    EXPECT_FALSE (strip->stripOff.get());
    EXPECT_FALSE (strip->early.get());
    EXPECT_FALSE (strip->panEarly.get());
    EXPECT_EQ (strip->getNumAutomatableParameters(), 3);
    EXPECT_EQ (strip->getAutomatableParameter (0)->paramID, "px");
    EXPECT_EQ (strip->getAutomatableParameter (1)->paramID, "py");
    EXPECT_EQ (strip->getAutomatableParameter (2)->paramID, "vca");
}

namespace
{
/** How playback stops and starts again around a pan change made while stopped. */
enum class Stop { withSilentBlocks, withThePlaybackReset, withAReset, withNoBlocks, byPreparingAgain };

const char* nameOf (Stop s)
{
    switch (s)
    {
        case Stop::withSilentBlocks:        return "SilentBlocks";
        case Stop::withThePlaybackReset:    return "PlaybackReset";
        case Stop::withAReset:              return "Reset";
        case Stop::withNoBlocks:            return "NoBlocks";
        case Stop::byPreparingAgain:        return "PreparedAgain";
    }
    return "";
}

struct PanWhileStopped : public Strip, public ::testing::WithParamInterface<Stop>
{
    static constexpr int block = 64;
    juce::AudioBuffer<float> buffer { 2, block };
    juce::int64 timeline = 0;

    void prepare()
    {
        engine::PluginInitialisationInfo info;
        info.sampleRate = 48000.0;
        info.blockSizeSamples = block;
        strip->baseClassInitialise (info);
    }

    /** One block of a mono source of 1.0 (silence while stopped) as the graph
        gives it, at the timeline's place; returns what the strip makes of it. */
    juce::AudioBuffer<float> run (bool playing)
    {
        buffer.clear();
        if (playing)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 1.0f, block);

        engine::PluginRenderContext rc;
        rc.destBuffer = &buffer;
        rc.bufferNumSamples = block;
        rc.isPlaying = playing;
        rc.editTime = engine::TimeRange ((double) timeline / 48000.0, (double) (timeline + block) / 48000.0);
        {
            audiothreadguard::AudioThreadScope audio;
            strip->applyToBuffer (rc);
        }

        if (playing)
            timeline += block;
        return buffer;
    }
};
} // namespace

// Panned hard left and played, stopped, panned hard right while stopped and played
// again from the top: the first block already plays at the new pan, not a sweep
// from the old one that sends a burst to the left speaker. However the host stops:
// silent blocks while stopped, its reset on the first block after the stop, a
// reset, no blocks at all, or preparing the strip again.
TEST_P (PanWhileStopped, PlayStartsAtTheCurrentPanWithoutARamp)
{
    configure (TolvaStripPlugin::surroundPan, 1, 2);
    strip->panXParam->setParameter (-1.0f, juce::sendNotification);
    prepare();

    for (int i = 0; i < 4; ++i)
        run (true);
    EXPECT_NEAR (buffer.getSample (0, block - 1), 1.0f, 1.0e-6f) << "left while panned left";
    EXPECT_NEAR (buffer.getSample (1, block - 1), 0.0f, 1.0e-6f);

    strip->panXParam->setParameter (1.0f, juce::sendNotification);

    switch (GetParam())
    {
        case Stop::withSilentBlocks:        run (false); run (false); break;
        case Stop::withThePlaybackReset:    strip->resetRequestedByPlayback(); break;
        case Stop::withAReset:              strip->reset(); break;
        case Stop::withNoBlocks:            break;
        case Stop::byPreparingAgain:        strip->baseClassDeinitialise(); prepare(); break;
    }

    timeline = 0;
    auto first = run (true);
    EXPECT_LT (juce::Decibels::gainToDecibels (measure::peak (builtintest::channel (first, 0)), -300.0f), -90.0f)
        << "the left speaker in the first block";
    EXPECT_NEAR (first.getSample (1, 0), 1.0f, 1.0e-6f) << "the right speaker from the first sample";

    strip->baseClassDeinitialise();
}

INSTANTIATE_TEST_SUITE_P (Hosts, PanWhileStopped,
    ::testing::Values (Stop::withSilentBlocks, Stop::withThePlaybackReset, Stop::withAReset, Stop::withNoBlocks, Stop::byPreparingAgain),
    [] (const ::testing::TestParamInfo<Stop>& info) { return std::string (nameOf (info.param)); });

// While playing, a pan move still glides: the gains of both speakers move over
// the block after the move, with no sample-to-sample step larger than a block's
// ramp gives, and arrive at the new pan. A mute set while stopped likewise is not
// faded through at the start of play, and one set while playing still fades.
TEST_F (PanWhileStopped, ChangesWhilePlayingStillRamp)
{
    configure (TolvaStripPlugin::surroundPan, 1, 2);
    strip->panXParam->setParameter (-1.0f, juce::sendNotification);
    prepare();

    juce::AudioBuffer<float> played (2, 0);
    auto keep = [&] (const juce::AudioBuffer<float>& b)
    {
        const int at = played.getNumSamples();
        played.setSize (2, at + block, true);
        for (int c = 0; c < 2; ++c)
            played.copyFrom (c, at, b, c, 0, block);
    };

    for (int i = 0; i < 3; ++i)
        keep (run (true));
    strip->panXParam->setParameter (1.0f, juce::sendNotification);
    for (int i = 0; i < 3; ++i)
        keep (run (true));

    // The input is 1.0, so each output sample is the speaker's gain.
    for (int c = 0; c < 2; ++c)
    {
        float largestStep = 0.0f;
        for (int i = 1; i < played.getNumSamples(); ++i)
            largestStep = std::max (largestStep, std::abs (played.getSample (c, i) - played.getSample (c, i - 1)));
        EXPECT_LT (largestStep, 1.5f / block) << "channel " << c;
    }
    EXPECT_NEAR (played.getSample (0, 3 * block), 1.0f, 1.0e-6f) << "the move starts where the last block ended";
    EXPECT_NEAR (played.getSample (0, 4 * block), 0.0f, 1.0e-6f) << "and is over in one block";
    EXPECT_NEAR (played.getSample (1, 4 * block), 1.0f, 1.0e-6f);

    strip->vcaMute.set (true);
    auto fading = run (true);
    EXPECT_NEAR (fading.getSample (1, 0), 1.0f, 1.0e-6f);
    EXPECT_NEAR (fading.getSample (1, block - 1), 1.0f / block, 1.0e-6f) << "a mute while playing fades";

    // Unmuted, stopped (one silent block), muted again while stopped.
    strip->vcaMute.set (false);
    run (false);
    strip->vcaMute.set (true);
    timeline = 0;
    EXPECT_EQ (measure::peak (run (true)), 0.0f) << "muted while stopped: silent from the first sample";

    strip->baseClassDeinitialise();
}

namespace
{
/** Blocks of a looped timeline as the graph hands them to a strip behind an
    upstream latency: each block sits at its own, latency-shifted place, taken
    back into the loop just after the wrap (so such a block may run past the
    loop's end), and the block the timeline wraps on comes with the playback's
    report of a jump, as the graph's plug-in node gives it. */
struct PanAcrossTheLoop : public PanWhileStopped
{
    static constexpr juce::int64 loopStart = 3 * block, loopEnd = 9 * block;
    int latency = 0;

    juce::int64 ownStart (juce::int64 timelineSample) const
    {
        auto own = timelineSample - latency;
        if (own < loopStart && timelineSample >= loopStart)
            own = loopStart + ((own - loopStart) % (loopEnd - loopStart) + (loopEnd - loopStart)) % (loopEnd - loopStart);
        return own;
    }

    /** One playing block of a mono source of 1.0 at the timeline's place. */
    juce::AudioBuffer<float> play (juce::int64 timelineSample, bool jumped)
    {
        buffer.clear();
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 1.0f, block);
        const auto own = ownStart (timelineSample);

        engine::PluginRenderContext rc;
        rc.destBuffer = &buffer;
        rc.bufferNumSamples = block;
        rc.isPlaying = true;
        rc.editTime = engine::TimeRange ((double) own / 48000.0, (double) (own + block) / 48000.0);
        rc.position.timelineSample = own;
        rc.position.sampleRate = 48000.0;
        rc.position.isLooping = true;
        rc.position.loopStartSample = loopStart;
        rc.position.loopEndSample = loopEnd;
        {
            audiothreadguard::AudioThreadScope audio;
            if (jumped)
                strip->resetRequestedByPlayback();
            strip->applyToBuffer (rc);
        }
        return buffer;
    }
};
} // namespace

// The loop's wrap is a jump of the timeline, not a stop: the sound goes on through
// it, so a pan moved from left to right just before the block the timeline wraps
// on (or the one after it, which behind a latency is where the wrap reaches the
// strip) glides over that block like any other move, with no sample-to-sample step
// on the left speaker larger than a block's ramp. A jump to the loop's start from
// anywhere but its end (a seek while playing) still starts at the new pan.
TEST_F (PanAcrossTheLoop, APanMoveLandingOnTheWrapRampsAndASeekDoesNot)
{
    struct Case { int latency; int blocksAfterTheWrap; bool seek; };
    const Case cases[] = { { 0, 0, false }, { 0, 1, false }, { 20, 0, false }, { 20, 1, false },
                           { block, 0, false }, { block, 1, false }, { 100, 0, false }, { 100, 1, false },
                           { 0, 0, true }, { 20, 0, true } };

    configure (TolvaStripPlugin::surroundPan, 1, 2);

    for (const auto c : cases)
    {
        SCOPED_TRACE ("latency " + std::to_string (c.latency) + ", the move " + std::to_string (c.blocksAfterTheWrap)
                      + " blocks after the wrap" + (c.seek ? ", a seek" : ""));
        latency = c.latency;
        strip->panXParam->setParameter (-1.0f, juce::sendNotification);
        prepare();

        // Six blocks to the loop's end, then from its start on; a seek instead
        // jumps to the loop's start from the middle of the loop.
        juce::int64 t = loopStart;
        const int blocksBefore = c.seek ? 3 : 6;
        juce::AudioBuffer<float> played (2, 0);
        int moveAt = -1;

        for (int i = 0; i < blocksBefore + 3; ++i)
        {
            const bool wrapping = i == blocksBefore;
            if (wrapping)
                t = loopStart;
            if (i == blocksBefore + c.blocksAfterTheWrap)
            {
                strip->panXParam->setParameter (1.0f, juce::sendNotification);
                moveAt = played.getNumSamples();
            }

            auto b = play (t, wrapping);
            t += block;
            played.setSize (2, played.getNumSamples() + block, true);
            for (int ch = 0; ch < 2; ++ch)
                played.copyFrom (ch, played.getNumSamples() - block, b, ch, 0, block);
        }

        // The input is 1.0, so each output sample is the speaker's gain.
        float largestStep = 0.0f;
        for (int i = 1; i < played.getNumSamples(); ++i)
            largestStep = std::max (largestStep, std::abs (played.getSample (0, i) - played.getSample (0, i - 1)));

        if (c.seek)
        {
            EXPECT_NEAR (played.getSample (0, moveAt), 0.0f, 1.0e-6f) << "the left speaker from the seek's first sample";
            EXPECT_NEAR (played.getSample (1, moveAt), 1.0f, 1.0e-6f);
        }
        else
        {
            EXPECT_LT (largestStep, 1.5f / block) << "a step on the left speaker";
            EXPECT_NEAR (played.getSample (0, moveAt), 1.0f, 1.0e-6f) << "the move starts where the last block ended";
            EXPECT_NEAR (played.getSample (0, moveAt + block), 0.0f, 1.0e-6f) << "and is over in one block";
            EXPECT_NEAR (played.getSample (1, moveAt + block), 1.0f, 1.0e-6f);
        }

        strip->baseClassDeinitialise();
    }
}
