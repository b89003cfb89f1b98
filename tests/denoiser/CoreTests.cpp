// The engine: construction from archives and their configuration, and the hop
// measured on its output: the identity model's exact delay, the SNR gates, the
// skipping of quiet input, the attenuation limit, and a hop that allocates nothing.

#include "denoiser/DenoiseCore.h"
#include "denoiser/Denoiser.h"
#include "DenoiserTesting.h"
#include "tests/support/AudioThreadGuard.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace denoiser;
using namespace denoisertesting;

namespace
{
constexpr std::size_t delay = 1440;

// The largest difference between output[i] and gain * input[i - shift].
double worstDifference (const std::vector<float>& output, const std::vector<float>& input, std::size_t shift,
                        float gain = 1.0f, std::size_t from = 0)
{
    double worst = 0.0;

    for (std::size_t i = from; i < output.size(); ++i)
    {
        const double expected = i >= shift ? gain * input[i - shift] : 0.0;
        worst = std::max (worst, std::fabs (output[i] - expected));
    }

    return worst;
}

Expected<DenoiseCore> createWithConfig (const std::function<void (std::string&)>& edit, float limitDb = 100.0f)
{
    return DenoiseCore::create (archiveFor (identityRecipe(), edit), createParams (limitDb));
}

void replace (std::string& text, const std::string& from, const std::string& to)
{
    const auto at = text.find (from);
    ASSERT_NE (at, std::string::npos) << from;
    text.replace (at, from.size(), to);
}
} // namespace

TEST (DenoiseCore, BothStoredArchivesBuildWithTheirDimensions)
{
    for (const auto& [stored, nbDf] : { std::pair { ownArchive(), 240u }, std::pair { defaultArchive(), 96u } })
    {
        auto archive = ModelArchive::load (stored.bytes, stored.size);
        ASSERT_TRUE (archive.ok());
        auto engine = DenoiseCore::create (std::move (archive.value()), createParams());
        ASSERT_TRUE (engine.ok()) << engine.error().message;
        const auto& e = engine.value();
        EXPECT_EQ (e.getNbDf(), nbDf);
        EXPECT_EQ (e.getHopSize(), 480u);
        EXPECT_EQ (e.getLookahead(), 2u);
        EXPECT_EQ (e.getDfOrder(), 5u);
        EXPECT_EQ (e.getConvCh(), 64u);
        EXPECT_EQ (e.getNormAlpha(), 0.99f);
        EXPECT_FALSE (e.getAttenuationLimit().has_value());
        EXPECT_EQ (e.getRollingSpecY().size(), 7u);
        EXPECT_EQ (e.getRollingSpecX().size(), 5u);

        for (std::size_t i = 0; i < 7; ++i)
            for (auto v : e.getRollingSpecY().at (i))
                ASSERT_EQ (v, 0.0f);

        ASSERT_EQ (e.getChannelStates().size(), 1u);
        EXPECT_EQ (e.getChannelStates()[0].unitNormState.size(), nbDf);
        EXPECT_EQ (e.getChannelStates()[0].meanNormState.size(), 32u);
    }

    EXPECT_EQ (calcNormAlpha (48000, 480, 1.0f), 0.99f);
}

TEST (DenoiseCore, ConfigurationKeysAreReadAsGiven)
{
    {
        auto e = createWithConfig ([] (std::string& t) { replace (t, "norm_tau = 1", "norm_tau = 1\nnorm_alpha = 0.95"); });
        ASSERT_TRUE (e.ok()) << e.error().message;
        EXPECT_EQ (e.value().getNormAlpha(), 0.95f);
    }
    {
        // df_order missing from df is taken from mervotane; an integer may carry a '+'.
        auto e = createWithConfig ([] (std::string& t) { replace (t, "df_order = 5\n", ""); replace (t, "conv_ch = 64", "conv_ch = +64\ndf_order = 5"); });
        ASSERT_TRUE (e.ok()) << e.error().message;
        EXPECT_EQ (e.value().getDfOrder(), 5u);
    }

    struct Case { const char* what; std::function<void (std::string&)> edit; std::string message; };
    const std::vector<Case> errors {
        { "mervotane2", [] (std::string& t) { replace (t, "model = mervotane3", "model = mervotane2"); },
          "Mervotane2 models are deprecated. Please use version v0.3.1 for these models." },
        { "another model", [] (std::string& t) { replace (t, "model = mervotane3", "model = wavenet"); }, "Unsupported model type wavenet" },
        { "a negative size", [] (std::string& t) { replace (t, "hop_size = 480", "hop_size = -480"); }, "invalid digit found in string (hop_size)" },
        { "an empty size", [] (std::string& t) { replace (t, "hop_size = 480", "hop_size ="); }, "invalid digit found in string (hop_size)" },
        { "a size too large", [] (std::string& t) { replace (t, "hop_size = 480", "hop_size = 99999999999999999999999"); }, "number too large to fit in target type (hop_size)" },
        { "a float that does not parse", [] (std::string& t) { replace (t, "norm_tau = 1", "norm_tau = one"); }, "invalid float literal (norm_tau)" },
    };

    for (const auto& c : errors)
    {
        auto e = createWithConfig (c.edit);
        ASSERT_FALSE (e.ok()) << c.what;
        EXPECT_EQ (e.error().message, c.message) << c.what;
    }

    const std::vector<std::pair<const char*, std::function<void (std::string&)>>> fatal {
        { "df_order in neither section", [] (std::string& t) { replace (t, "df_order = 5\n", ""); } },
        { "no conv_lookahead", [] (std::string& t) { replace (t, "conv_lookahead = 2\n", ""); } },
        { "no section df", [] (std::string& t) { replace (t, "[df]", "[dsp]"); } },
        { "no section train", [] (std::string& t) { replace (t, "[train]", "[training]"); } },
        { "a hop above half the transform", [] (std::string& t) { replace (t, "hop_size = 480", "hop_size = 481"); } },
    };

    for (const auto& [what, edit] : fatal)
        EXPECT_THROW (createWithConfig (edit), Fatal) << what;
}

TEST (DenoiseCore, TheAttenuationLimitBecomesALinearShareOfTheNoisyFrame)
{
    const std::vector<std::pair<float, std::optional<float>>> cases {
        { 100.0f, std::nullopt }, { -100.0f, std::nullopt }, { 250.0f, std::nullopt },
        { 0.0f, 1.0f }, { 0.005f, 1.0f }, { 6.0f, std::pow (10.0f, -0.3f) }, { -6.0f, std::pow (10.0f, -0.3f) } };

    for (const auto& [db, expected] : cases)
    {
        LogCapture log;
        auto e = DenoiseCore::create (archiveFor (identityRecipe()), createParams (db));
        ASSERT_TRUE (e.ok());
        ASSERT_EQ (e.value().getAttenuationLimit().has_value(), expected.has_value()) << db;

        if (expected)
        {
            EXPECT_FLOAT_EQ (*e.value().getAttenuationLimit(), *expected) << db;
        }

        EXPECT_EQ (log.contains (LogLevel::warning, "Attenuation limit too strong. No noise reduction will be performed"),
                   expected == 1.0f) << db;
    }
}

TEST (DenoiseCore, TheIdentityModelGivesTheInputBackExactlyFourteenHundredFortySamplesLater)
{
    for (std::size_t nbDf : { 96u, 240u })
    {
        auto engine = makeEngine (identityRecipe (20.0f, nbDf));
        const auto input = testSignal (480 * 60);
        const auto run = runHops (engine, input);

        EXPECT_LT (worstDifference (run.output, input, delay), 2e-6) << nbDf;     // the first 1440 samples near silence
        EXPECT_GT (worstDifference (run.output, input, delay - 480), 0.1);     // one hop less is not it
        EXPECT_GT (worstDifference (run.output, input, delay + 1), 0.01);

        for (auto snr : run.snr)
            ASSERT_EQ (snr, 20.0f);

        EXPECT_EQ (engine.getSkipCount(), 0u);    // a mask every hop
    }
}

TEST (DenoiseCore, TheSnrEstimateChoosesTheStages)
{
    // A model whose gains are all one half: applied, they halve the delayed input.
    // With the filter's tap on the oldest frame instead of the target frame, the
    // low bins come out two hops late whenever the filter stage runs.
    const auto input = testSignal (480 * 40);

    struct Case { float snr; bool mask; bool filter; };
    const std::vector<Case> cases {
        { 40.0f, false, false }, { 35.5f, false, false }, { 35.0f, true, true }, { 20.0f, true, true },
        { -15.0f, true, true }, { -15.5f, false, false }, { -20.0f, false, false },
        { std::nanf (""), true, true } };     // every comparison with NaN is false: both stages run

    for (const auto& c : cases)
    {
        auto halving = identityRecipe (c.snr);
        halving.gateOffset = 0.0f;      // sigmoid (0) = 0.5 exactly
        auto engine = makeEngine (halving);
        const auto run = runHops (engine, input);
        const bool noiseOnly = c.snr < -15.0f;

        if (noiseOnly)
            EXPECT_LT (worstDifference (run.output, input, delay, 0.0f), 1e-9) << c.snr;
        else
            EXPECT_LT (worstDifference (run.output, input, delay, c.mask ? 0.5f : 1.0f), 2e-6) << c.snr;

        EXPECT_EQ (engine.getSkipCount(), c.mask || noiseOnly ? 0u : 1u) << c.snr;
        EXPECT_TRUE (run.snr.back() == c.snr || (std::isnan (c.snr) && std::isnan (run.snr.back())));

        auto lateTap = identityRecipe (c.snr);
        lateTap.dfTap = 0;
        auto late = makeEngine (lateTap);
        const auto lateRun = runHops (late, input);
        const auto difference = worstDifference (lateRun.output, input, delay, noiseOnly ? 0.0f : 1.0f);

        if (c.filter)
            EXPECT_GT (difference, 0.05) << c.snr;
        else
            EXPECT_LT (difference, 2e-6) << c.snr;
    }
}

TEST (DenoiseCore, ANoiseOnlyHopUnderAnAttenuationLimitKeepsThatShareOfTheNoisyReference)
{
    auto engine = makeEngine (identityRecipe (-20.0f), 6.0f);
    const auto input = testSignal (480 * 30);
    const auto run = runHops (engine, input);
    EXPECT_LT (worstDifference (run.output, input, delay, std::pow (10.0f, -0.3f)), 2e-6);
}

TEST (DenoiseCore, ALimitOfZeroDecibelsPassesEachHopUndelayed)
{
    auto engine = makeEngine (identityRecipe(), 0.0f);
    const auto input = testSignal (480 * 10);
    const auto run = runHops (engine, input);
    EXPECT_EQ (run.output, std::vector<float> (input.begin(), input.begin() + static_cast<std::ptrdiff_t> (run.output.size())));

    for (auto snr : run.snr)
        EXPECT_EQ (snr, 35.0f);

    // The analysis still ran: the newest frame of the queues is the last hop's.
    bool anyNonZero = false;
    for (auto v : engine.getRollingSpecX().at (4)) anyNonZero = anyNonZero || v != 0.0f;
    EXPECT_TRUE (anyNonZero);
}

TEST (DenoiseCore, QuietHopsThatPassUnmaskedAreSkippedFromTheFourthOn)
{
    const float quiet = 2e-4f;     // a mean square about 1.3e-8
    auto input = testSignal (480 * 12, quiet, 0.0f);
    const auto loud = testSignal (480 * 2, 0.1f, 0.3f, 99);
    input.insert (input.end(), loud.begin(), loud.end());

    auto unmasked = makeEngine (identityRecipe (40.0f));
    const auto run = runHops (unmasked, input);
    const std::vector<float> expected { 40, 40, 40, -15, -15, -15, -15, -15, -15, -15, -15, -15, 40, 40 };
    EXPECT_EQ (run.snr, expected);

    for (std::size_t i = 3 * 480; i < 12 * 480; ++i)
        ASSERT_EQ (run.output[i], 0.0f) << i;

    // Quiet hops that each get a mask are processed every time.
    auto masked = makeEngine (identityRecipe (20.0f));
    const auto maskedRun = runHops (masked, input);

    for (auto snr : maskedRun.snr)
        EXPECT_EQ (snr, 20.0f);

    // The level test: a mean square just below 1e-7 is quiet, one just above is not.
    for (const auto& [rms, skipped] : { std::pair { 3.1e-4f, true }, std::pair { 3.2e-4f, false } })
    {
        auto e = makeEngine (identityRecipe (40.0f));
        const std::vector<float> level (480 * 6, rms);
        EXPECT_EQ (runHops (e, level).snr.back() == -15.0f, skipped) << rms;
    }
}

TEST (DenoiseCore, ASampleThatIsNotANumberCountsAsSilenceAndLeavesNoTrace)
{
    // Without that, a single NaN stays in the running normalisations and the
    // GRU's state, and every later hop is NaN.
    for (const auto& recipe : { identityRecipe(), [] { auto s = identityRecipe(); s.gateScale = 10.0f; s.gateOffset = -1.0f;
                                                  s.gruWeightScale = 0.5f; s.lsnrReadout = 1.0f; s.gateSmoothing = 0.5f; return s; }() })
    {
        auto damaged = testSignal (480 * 40);
        damaged[480 * 5 + 17] = std::nanf ("");
        damaged[480 * 9 + 3] = std::numeric_limits<float>::infinity();
        damaged[480 * 9 + 4] = -std::numeric_limits<float>::infinity();
        auto clean = damaged;
        clean[480 * 5 + 17] = clean[480 * 9 + 3] = clean[480 * 9 + 4] = 0.0f;

        auto a = makeEngine (recipe);
        auto b = makeEngine (recipe);
        const auto withDamage = runHops (a, damaged);
        const auto withZeros = runHops (b, clean);
        EXPECT_EQ (withDamage.output, withZeros.output);
        EXPECT_EQ (withDamage.snr, withZeros.snr);

        for (auto v : withDamage.output)
            ASSERT_TRUE (std::isfinite (v));
    }
}

TEST (DenoiseCore, APeakAboveTheLimitIsLoggedAsPossibleClipping)
{
    auto engine = makeEngine (identityRecipe());
    std::vector<float> hop (480, 0.1f);

    for (const auto& [peak, warned] : { std::pair { 0.9999f, false }, std::pair { 1.0f, true } })
    {
        LogCapture log;
        hop[100] = peak;
        runHops (engine, hop);
        EXPECT_EQ (log.contains (LogLevel::warning, "Possible clipping detected (1.000)."), warned) << peak;
        EXPECT_EQ (log.count (LogLevel::warning), warned ? 1 : 0);
    }
}

TEST (DenoiseCore, TheMultiFrameFilterAndThePostFilterFollowTheirDefinitions)
{
    // Five frames whose bins hold their frame number; taps 1 + 0i on frame 2.
    const std::size_t freqSize = 481, nbDf = 96, order = 5;
    FrameQueue queue (5, freqSize * 2);

    for (int t = 0; t < 5; ++t)
        queue.pushCopy (std::vector<float> (freqSize * 2, static_cast<float> (t + 1)));

    std::vector<float> coefficients (nbDf * order * 2, 0.0f);
    for (std::size_t f = 0; f < nbDf; ++f) coefficients[(f * order + 2) * 2] = 1.0f;
    std::vector<float> out (freqSize * 2, -7.0f);
    ASSERT_EQ (applyMultiFrameFilter (queue, coefficients.data(), nbDf, order, freqSize, 1, out), nullptr);

    for (std::size_t f = 0; f < freqSize; ++f)
    {
        ASSERT_EQ (out[f * 2], f < nbDf ? 3.0f : -7.0f) << f;
        ASSERT_EQ (out[f * 2 + 1], f < nbDf ? 3.0f : -7.0f) << f;
    }

    // A complex tap: (3 + 3i)(0.5 - 2i) = 7.5 - 4.5i on frame 2 alone.
    for (std::size_t f = 0; f < nbDf; ++f) { coefficients[(f * order + 2) * 2] = 0.5f; coefficients[(f * order + 2) * 2 + 1] = -2.0f; }
    applyMultiFrameFilter (queue, coefficients.data(), nbDf, order, freqSize, 1, out);
    EXPECT_EQ (out[0], 7.5f);
    EXPECT_EQ (out[1], -4.5f);
    EXPECT_NE (applyMultiFrameFilter (FrameQueue (5, 2), coefficients.data(), nbDf, order, freqSize, 1, out), nullptr);

    // A full queue takes a sixth frame by dropping its oldest: frames 2 to 6 remain, in order.
    queue.pushCopy (std::vector<float> (freqSize * 2, 6.0f));
    ASSERT_EQ (queue.size(), 5u);

    for (std::size_t t = 0; t < 5; ++t)
        EXPECT_EQ (queue.at (t)[0], static_cast<float> (t + 2));

    std::vector<Complex> noisy (481), enhanced (481), before;
    for (std::size_t i = 0; i < 481; ++i) { noisy[i] = Complex (1.0f, 1.0f); enhanced[i] = Complex (0.3f, -0.2f); }
    before = enhanced;
    applyPostFilter (noisy.data(), enhanced.data(), 481, 0.0f);
    EXPECT_EQ (enhanced, before);
    applyPostFilter (noisy.data(), enhanced.data(), 481, 0.5f);
    EXPECT_NE (enhanced[0], before[0]);
    EXPECT_NE (enhanced[479], before[479]);
    EXPECT_EQ (enhanced[480], before[480]);    // after the last complete group of four
}

TEST (DenoiseCore, AHopAllocatesNothingAndNeitherDoesACopyBetweenStatesOfOneArchive)
{
    auto* a = denoiser_create (100.0f);
    auto* b = denoiser_create (100.0f);
    auto* fallback = denoiser::createFromArchive (nullptr, 0, 100.0f);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (fallback, nullptr);
    const auto input = testSignal (480 * 50, 0.1f, 0.3f);
    std::vector<float> output (480);
    auto quiet = std::vector<float> (480, 1e-5f);
    {
        audiothreadguard::AudioThreadScope audioThread;

        for (std::size_t start = 0; start < input.size(); start += 480)
        {
            denoiser_process (a, input.data() + start, output.data());
            denoiser_process (fallback, input.data() + start, output.data());
        }

        for (int i = 0; i < 10; ++i)
            denoiser_process (a, quiet.data(), output.data());

        EXPECT_EQ (denoiser_copy (b, a), 0);
        denoiser_process (b, input.data(), output.data());
    }
    EXPECT_EQ (audiothreadguard::getCounts().total(), 0) << audiothreadguard::describeFirstViolation();
    denoiser_free (a);
    denoiser_free (b);
    denoiser_free (fallback);
}

TEST (DenoiseCore, EveryMaskReductionAndTwoChannelsKeepTheIdentityModelsDelay)
{
    const auto left = testSignal (480 * 30, 0.1f, 0.3f, 1);
    const auto right = testSignal (480 * 30, 0.2f, 0.1f, 2);

    for (auto reduce : { ReduceMask::None, ReduceMask::Max, ReduceMask::Mean })
        for (std::uint64_t channels : { 1u, 2u })
        {
            auto params = createParams();
            params.reduceMask = reduce;
            params.channels = channels;
            auto engine = DenoiseCore::create (archiveFor (identityRecipe()), params);
            ASSERT_TRUE (engine.ok()) << engine.error().message;
            ASSERT_EQ (engine.value().getChannelStates().size(), channels);
            std::vector<float> outLeft (left.size()), outRight (right.size());

            for (std::size_t start = 0; start < left.size(); start += 480)
            {
                const float* in[] = { left.data() + start, right.data() + start };
                float* out[] = { outLeft.data() + start, outRight.data() + start };
                ASSERT_EQ (engine.value().processHop (in, out).error, nullptr);
            }

            EXPECT_LT (worstDifference (outLeft, left, delay), 2e-6) << int (reduce) << " " << channels;

            if (channels == 2)
            {
                EXPECT_LT (worstDifference (outRight, right, delay), 2e-6) << int (reduce);
            }
        }
}
