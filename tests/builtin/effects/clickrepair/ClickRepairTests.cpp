#include "builtin/effects/clickrepair/ClickRepair.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace builtin::clickrepair;

namespace
{
    // A quiet background a click stands out of: a low tone under faint noise, the
    // kind of room tone a recorded click sits in.
    juce::AudioBuffer<float> background (double rate, int numSamples, int numChannels = 1, juce::int64 seed = 7)
    {
        auto out = testsignals::sine (220.0, rate, numSamples, 0.1f, numChannels);
        auto noise = testsignals::whiteNoise (numSamples, 0.001f, numChannels, seed);

        for (int ch = 0; ch < numChannels; ++ch)
            out.addFrom (ch, 0, noise, ch, 0, numSamples);

        return out;
    }

    // Largest deviation from the clean signal over [from, to).
    float worstError (const juce::AudioBuffer<float>& repaired, const juce::AudioBuffer<float>& clean, int ch, int from, int to)
    {
        float worst = 0.0f;

        for (int i = from; i < to; ++i)
            worst = std::max (worst, std::abs (repaired.getSample (ch, i) - clean.getSample (ch, i)));

        return worst;
    }
}

TEST (ClickRepair, LengthsAndThresholdsFollowTheSampleRate)
{
    EXPECT_EQ (thresholdForMode (0), 0.0);
    EXPECT_EQ (thresholdForMode (-3), 0.0);
    EXPECT_EQ (thresholdForMode (1), 14.0);
    EXPECT_EQ (thresholdForMode (2), 10.0);
    EXPECT_EQ (thresholdForMode (3), 7.0);
    EXPECT_EQ (thresholdForMode (9), 7.0);
}

TEST (ClickRepair, FindsASpikeInNoiseAndContinuesTheSignalSmoothly)
{
    struct Case { double rate; int position; float spike; };

    for (auto c : { Case { 48000.0, 20000, 0.9f }, Case { 44100.0, 11111, -0.6f }, Case { 96000.0, 50000, 0.4f } })
    {
        SCOPED_TRACE (c.rate);
        const int n = (int) c.rate;     // one second
        const auto clean = background (c.rate, n);
        auto damaged = clean;
        damaged.setSample (0, c.position, damaged.getSample (0, c.position) + c.spike);

        EXPECT_EQ (declickBuffer (damaged, c.rate, 3), 1);

        // Where the spike was the repair follows the tone to within the noise,
        // and nothing away from the region moved.
        EXPECT_LT (worstError (damaged, clean, 0, c.position - 30, c.position + 30), 0.01f);
        // The spike moves the third difference of it and the three samples after
        // it; the region is those, widened by the guard on both sides.
        const int guard = std::max (3, (int) (0.00025 * c.rate));
        EXPECT_EQ (worstError (damaged, clean, 0, 0, c.position - guard - 3), 0.0f);
        EXPECT_EQ (worstError (damaged, clean, 0, c.position + 3 + guard + 1, n), 0.0f);
    }
}

TEST (ClickRepair, FindsEveryClickOfATrainAndRemovesThem)
{
    const double rate = 48000.0;
    const int n = 96000;
    const auto clean = background (rate, n, 1, 3);
    auto damaged = clean;
    const std::vector<int> positions { 3000, 9500, 21000, 40017, 61000, 88000 };

    for (size_t k = 0; k < positions.size(); ++k)
        damaged.setSample (0, positions[k], damaged.getSample (0, positions[k]) + (k % 2 == 0 ? 0.5f : -0.7f));

    // Found where they are: one region each, holding its click and at most a
    // guard and the third difference's reach around it.
    const auto regions = findClicks (damaged.getReadPointer (0), n, rate, 2);
    ASSERT_EQ (regions.size(), positions.size());

    for (size_t k = 0; k < positions.size(); ++k)
    {
        EXPECT_LE (regions[k].start, positions[k]) << positions[k];
        EXPECT_GT (regions[k].end, positions[k] + 3) << positions[k];
        EXPECT_GE (regions[k].start, positions[k] - 12 - 3) << positions[k];
        EXPECT_LE (regions[k].end, positions[k] + 3 + 12 + 1) << positions[k];
    }

    EXPECT_TRUE (findClicks (clean.getReadPointer (0), n, rate, 3).empty());

    const double damagedResidual = measure::nullTestDb (damaged, clean);
    EXPECT_EQ (declickBuffer (damaged, rate, 2), (int) positions.size());

    // The residual against the clean signal falls from the clicks' level to the
    // level of the noise that the prediction cannot know.
    const double repairedResidual = measure::nullTestDb (damaged, clean);
    EXPECT_GT (damagedResidual, -40.0);
    EXPECT_LT (repairedResidual, -55.0);

    for (int p : positions)
        EXPECT_LT (worstError (damaged, clean, 0, p - 20, p + 20), 0.01f) << p;
}

TEST (ClickRepair, LeavesACleanSignalBitIdentical)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (double hz : { 50.0, 1000.0, 9000.0 })
        {
            const auto clean = testsignals::sine (hz, rate, (int) rate, 0.8f, 2);
            auto processed = clean;

            for (int mode : { 1, 2, 3 })
                EXPECT_EQ (declickBuffer (processed, rate, mode), 0) << rate << " " << hz << " " << mode;

            EXPECT_TRUE (measure::sameToTheBit (processed, clean)) << rate << " " << hz;
        }
    }
}

TEST (ClickRepair, DoesNothingWhenOffTooShortOrWithoutARate)
{
    struct Case { int numSamples; double rate; int mode; };

    for (auto c : { Case { 63, 48000.0, 3 }, Case { 4800, 48000.0, 0 }, Case { 4800, 48000.0, -1 },
                    Case { 4800, 0.0, 3 }, Case { 4800, -48000.0, 3 }, Case { 4800, std::nan (""), 3 },
                    Case { 4800, HUGE_VAL, 3 } })
    {
        auto buffer = background (48000.0, c.numSamples);
        buffer.setSample (0, c.numSamples / 2, 0.9f);
        const auto before = buffer;

        EXPECT_EQ (declickBuffer (buffer, c.rate, c.mode), 0) << c.numSamples << " " << c.rate << " " << c.mode;
        EXPECT_TRUE (measure::sameToTheBit (buffer, before));
    }
}

TEST (ClickRepair, LeavesClicksAtTheEdgesAndLongBurstsAlone)
{
    const double rate = 48000.0;
    const int n = 48000;

    // A click 40 samples from either end is found but not repaired.
    for (int position : { 40, n - 40 })
    {
        auto buffer = background (rate, n);
        buffer.setSample (0, position, 0.9f);
        const auto before = buffer;
        EXPECT_EQ (declickBuffer (buffer, rate, 3), 0) << position;
        EXPECT_TRUE (measure::sameToTheBit (buffer, before));
    }

    // A burst of clicks 5 ms long merges into one region longer than 4 ms.
    auto buffer = background (rate, n);

    for (int i = 20000; i < 20240; i += 8)
        buffer.setSample (0, i, 0.8f);

    const auto before = buffer;
    EXPECT_EQ (declickBuffer (buffer, rate, 3), 0);
    EXPECT_TRUE (measure::sameToTheBit (buffer, before));
}

TEST (ClickRepair, MergesSpikesCloseTogetherIntoOneRegion)
{
    const double rate = 48000.0;
    const int guard = 12;

    // With each spike inside the other's level window only the two large middle
    // values of each spike's third difference stand out, so a spike's region is
    // [p - g - 2, p + g + 3): spikes 3g + 5 apart lie within the guard of each
    // other and merge, 3g + 6 apart they do not.
    for (auto [gap, expected] : { std::pair { 3 * guard + 5, 1 }, std::pair { 3 * guard + 6, 2 }, std::pair { 200, 2 } })
    {
        auto buffer = background (rate, 48000);
        buffer.setSample (0, 24000, 0.9f);
        buffer.setSample (0, 24000 + gap, -0.9f);
        EXPECT_EQ (declickBuffer (buffer, rate, 3), expected) << gap;
    }
}

TEST (ClickRepair, CountsTheClicksOfEveryChannel)
{
    const double rate = 48000.0;
    const auto clean = background (rate, 48000, 2, 11);
    auto damaged = clean;
    damaged.setSample (0, 10000, 0.9f);
    damaged.setSample (1, 30000, -0.9f);

    EXPECT_EQ (declickBuffer (damaged, rate, 3), 2);
    EXPECT_LT (worstError (damaged, clean, 0, 9970, 10030), 0.01f);
    EXPECT_LT (worstError (damaged, clean, 1, 29970, 30030), 0.01f);
}

TEST (ClickRepair, ShortContextFallsBackToAStraightLine)
{
    // Two clicks 100 samples apart: the second's clean signal before it is less
    // than 64 samples long (it ends at the first region), so it is bridged by a
    // line from the sample before to the sample after.
    const double rate = 48000.0;
    auto buffer = background (rate, 48000);
    buffer.setSample (0, 20000, 0.9f);
    buffer.setSample (0, 20090, 0.9f);
    const auto before = buffer;

    EXPECT_EQ (declickBuffer (buffer, rate, 3), 2);

    int start = 20090, end = 20090;

    while (buffer.getSample (0, start - 1) != before.getSample (0, start - 1))
        --start;

    while (buffer.getSample (0, end) != before.getSample (0, end))
        ++end;

    ASSERT_GT (end - start, 20);
    const float left = before.getSample (0, start - 1), right = before.getSample (0, end);

    for (int k = start; k < end; ++k)
        EXPECT_FLOAT_EQ (buffer.getSample (0, k), left + (right - left) * (float) (k - start + 1) / (float) (end - start + 1)) << k;
}

TEST (ClickRepair, ABadSampleNeitherHidesLaterClicksNorSpreads)
{
    const double rate = 48000.0;
    const auto clean = background (rate, 48000, 1, 5);
    auto damaged = clean;
    damaged.setSample (0, 5000, std::nanf (""));
    damaged.setSample (0, 30000, 0.9f);

    EXPECT_EQ (declickBuffer (damaged, rate, 3), 2);
    EXPECT_FALSE (measure::hasNonFinite (damaged));
    EXPECT_LT (worstError (damaged, clean, 0, 29970, 30030), 0.01f);
    EXPECT_LT (worstError (damaged, clean, 0, 4970, 5030), 0.01f);
}

TEST (ClickRepair, LinearPredictionContinuesASine)
{
    // A pure tone is predicted almost exactly by an order-32 filter.
    const int k = 576;
    std::vector<double> history ((size_t) k);

    for (int i = 0; i < k; ++i)
        history[(size_t) i] = std::sin (0.05 * i);

    const auto a = lpcCoefficients (history, 32);
    ASSERT_EQ (a.size(), 33u);
    EXPECT_EQ (a[0], 1.0);

    const auto next = lpcExtrapolate (history, a, 100);
    ASSERT_EQ (next.size(), 100u);

    for (int m = 0; m < 10; ++m)
        EXPECT_NEAR (next[(size_t) m], std::sin (0.05 * (k + m)), 0.01) << m;

    // Silence has nothing to predict: the filter stays 1, 0, 0, ... and so does
    // the continuation.
    const auto flat = lpcCoefficients (std::vector<double> (100, 0.0), 32);
    for (size_t j = 1; j < flat.size(); ++j)
        EXPECT_EQ (flat[j], 0.0);

    for (double v : lpcExtrapolate (std::vector<double> (100, 0.0), flat, 10))
        EXPECT_EQ (v, 0.0);
}
