// The four C-callable functions: results for bad calls, the fallback to the
// default archive, and copies that continue exactly where their source stands.

#include "denoiser/Denoiser.h"
#include "denoiser/DenoiseCore.h"
#include "DenoiserTesting.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace denoisertesting;

TEST (DenoiserInterface, BadCallsGiveNullNanOrMinusOne)
{
    auto* state = denoiser_create (100.0f);
    ASSERT_NE (state, nullptr);
    std::vector<float> in (480, 0.1f), out (480, 5.0f);

    EXPECT_TRUE (std::isnan (denoiser_process (nullptr, in.data(), out.data())));
    EXPECT_TRUE (std::isnan (denoiser_process (state, nullptr, out.data())));
    EXPECT_TRUE (std::isnan (denoiser_process (state, in.data(), nullptr)));
    EXPECT_EQ (out, std::vector<float> (480, 5.0f));      // nothing written
    EXPECT_EQ (denoiser_copy (nullptr, state), -1);
    EXPECT_EQ (denoiser_copy (state, nullptr), -1);
    denoiser_free (nullptr);

    EXPECT_FALSE (std::isnan (denoiser_process (state, in.data(), out.data())));    // still usable
    denoiser_free (state);
}

TEST (DenoiserInterface, ADamagedOwnArchiveFallsBackToTheDefaultOne)
{
    const auto own = denoiser::ownArchive();
    auto* good = denoiser::createFromArchive (own.bytes, own.size, 100.0f);
    ASSERT_NE (good, nullptr);
    EXPECT_EQ (denoiser::engineOf (good)->getNbDf(), 240u);

    std::vector<unsigned char> damaged (own.bytes, own.bytes + own.size / 2);
    LogCapture log;
    auto* fallback = denoiser::createFromArchive (damaged.data(), damaged.size(), 100.0f);
    ASSERT_NE (fallback, nullptr);
    EXPECT_EQ (denoiser::engineOf (fallback)->getNbDf(), 96u);
    EXPECT_TRUE (log.contains (denoiser::LogLevel::debug, "Loading model Mervotane3_onnx.tar.gz"));

    // An own archive that reads but cannot build an engine is not exchanged.
    auto members = denoiser::models::archiveMembers (identityRecipe(), "m/", false, "");
    members.erase (members.begin() + 3);
    const auto noConfig = denoiser::models::gzip (denoiser::models::makeTar (members), "t.tar");
    EXPECT_EQ (denoiser::createFromArchive (noConfig.data(), noConfig.size(), 100.0f), nullptr);

    // Nor is one whose networks are broken.
    members = denoiser::models::archiveMembers (identityRecipe(), "m/", false, "");
    members[1].content.resize (members[1].content.size() / 2);
    const auto brokenNetwork = denoiser::models::gzip (denoiser::models::makeTar (members), "t.tar");
    EXPECT_EQ (denoiser::createFromArchive (brokenNetwork.data(), brokenNetwork.size(), 100.0f), nullptr);

    denoiser_free (good);
    denoiser_free (fallback);
}

TEST (DenoiserInterface, TheIdentityModelGivesTheInputBackDelayed)
{
    // All gains one and the filter's tap 1 + 0i on the target frame.
    const auto identity = archiveBytes (identityRecipe());
    auto* state = denoiser::createFromArchive (identity.data(), identity.size(), 100.0f);
    ASSERT_NE (state, nullptr);
    const auto input = testSignal (480 * 50);
    std::vector<float> output (input.size());

    for (std::size_t start = 0; start < input.size(); start += 480)
        EXPECT_EQ (denoiser_process (state, input.data() + start, output.data() + start), 20.0f);

    double worst = 0.0;

    for (std::size_t i = 0; i < output.size(); ++i)
        worst = std::max (worst, static_cast<double> (std::fabs (output[i] - (i >= 1440 ? input[i - 1440] : 0.0f))));

    EXPECT_LT (worst, 2e-6);
    denoiser_free (state);
}

TEST (DenoiserInterface, ACopyContinuesExactlyWhereItsSourceStands)
{
    // The own archive's SNR estimate runs through a GRU, so a copy that lost
    // the network's state would return other values.
    const auto input = testSignal (480 * 80, 0.2f, 0.2f, 3);
    auto* source = denoiser_create (100.0f);
    auto* sameArchive = denoiser_create (100.0f);
    auto* otherArchive = denoiser::createFromArchive (nullptr, 0, 100.0f);
    ASSERT_NE (source, nullptr);
    std::vector<float> out (480), outCopy (480), outOther (480);

    for (std::size_t start = 0; start < 480 * 40; start += 480)
        denoiser_process (source, input.data() + start, out.data());

    ASSERT_EQ (denoiser_copy (sameArchive, source), 0);
    ASSERT_EQ (denoiser_copy (otherArchive, source), 0);      // built anew: another archive's engine
    EXPECT_EQ (denoiser::engineOf (otherArchive)->getNbDf(), 240u);
    auto* fresh = denoiser_create (100.0f);
    bool freshDiffers = false;
    std::vector<float> outFresh (480);

    for (std::size_t start = 480 * 40; start < input.size(); start += 480)
    {
        const float snr = denoiser_process (source, input.data() + start, out.data());
        ASSERT_EQ (denoiser_process (sameArchive, input.data() + start, outCopy.data()), snr);
        ASSERT_EQ (denoiser_process (otherArchive, input.data() + start, outOther.data()), snr);
        ASSERT_EQ (outCopy, out);
        ASSERT_EQ (outOther, out);
        freshDiffers = freshDiffers || denoiser_process (fresh, input.data() + start, outFresh.data()) != snr;
    }

    EXPECT_TRUE (freshDiffers);
    EXPECT_EQ (denoiser_copy (source, source), 0);

    for (auto* s : { source, sameArchive, otherArchive, fresh })
        denoiser_free (s);
}

TEST (DenoiserInterface, CreatedWithZeroTheEngineReducesNothing)
{
    auto* state = denoiser_create (0.0f);
    ASSERT_NE (state, nullptr);
    const auto input = testSignal (480 * 5);
    std::vector<float> out (480);

    for (std::size_t start = 0; start < input.size(); start += 480)
    {
        EXPECT_EQ (denoiser_process (state, input.data() + start, out.data()), 35.0f);
        EXPECT_EQ (out, std::vector<float> (input.begin() + static_cast<std::ptrdiff_t> (start),
                                            input.begin() + static_cast<std::ptrdiff_t> (start + 480)));
    }

    denoiser_free (state);
}

TEST (DenoiserInterface, RandomlyDamagedArchivesNeverCrashTheEngine)
{
    // Bytes of the networks and the configuration changed at random (a fixed
    // seed, so a failure replays): each archive either gives no state or a state
    // whose hops run, and every hop's result is a number or NaN.
    denoiser::models::ModelRecipe recipe;
    recipe.nbDf = 240;
    recipe.gateScale = 10.0f;
    recipe.gateSmoothing = 0.5f;
    recipe.gruWeightScale = 0.5f;
    recipe.lsnrReadout = 1.0f;
    const auto pristine = denoiser::models::archiveMembers (recipe, "m/", true, "v");
    const auto input = testSignal (480 * 3);
    std::vector<float> out (480);
    std::uint32_t x = 2024;
    auto next = [&x] { x = x * 1664525u + 1013904223u; return x >> 8; };
    int built = 0;

    for (int round = 0; round < 400; ++round)
    {
        auto members = pristine;
        auto& member = members[next() % 4];
        const auto changes = 1 + next() % 4;

        for (std::uint32_t c = 0; c < changes && ! member.content.empty(); ++c)
        {
            auto& byte = member.content[next() % member.content.size()];
            byte = (next() % 2 == 0) ? static_cast<std::uint8_t> (next()) : static_cast<std::uint8_t> (byte ^ (1u << (next() % 8)));
        }

        const auto bytes = denoiser::models::gzip (denoiser::models::makeTar (members), "t.tar");
        auto* state = denoiser::createFromArchive (bytes.data(), bytes.size(), 100.0f);

        if (state == nullptr)
            continue;

        ++built;

        for (std::size_t start = 0; start < input.size(); start += 480)
            denoiser_process (state, input.data() + start, out.data());

        denoiser_free (state);
    }

    EXPECT_GT (built, 0);     // some changes leave a working archive (weights, say)
}
