#include "session/model/ItemFades.h"
#include "session/model/SessionModel.h"

#include <gtest/gtest.h>

namespace
{
    struct ItemSpec { int lane; double start, length, fadeIn = 0, fadeOut = 0; bool muted = false; };
    struct FadeCase
    {
        const char* name;
        std::vector<ItemSpec> items;
        std::vector<std::pair<double, double>> expected;
    };

    SessionModel modelWith (const std::vector<ItemSpec>& specs)
    {
        SessionModel m;
        for (const auto& s : specs)
        {
            SessionRecords::AudioItem item;
            item.lane = s.lane;
            item.start = s.start;
            item.length = s.length;
            item.fadeIn = s.fadeIn;
            item.fadeOut = s.fadeOut;
            item.muted = s.muted;
            m.audioItems.push_back (item);
        }
        return m;
    }

    const FadeCase fadeCases[] {
        { "overlap of one second", { { 0, 0, 4 }, { 0, 3, 3 } }, { { 0, 1 }, { 1, 0 } } },
        { "muted items take no part", { { 0, 0, 4, 0, 0, true }, { 0, 3, 3 } }, { { 0, 0 }, { 0, 0 } } },
        { "item wholly inside another", { { 0, 0, 10 }, { 0, 2, 3 } }, { { 0, 0 }, { 0, 0 } } },
        { "equal starts", { { 0, 2, 3 }, { 0, 2, 5 } }, { { 0, 0 }, { 0, 0 } } },
        { "own fade scaled to fit", { { 0, 0, 2, 1.5, 0 }, { 0, 1, 3 } }, { { 1.2, 0.8 }, { 1, 0 } } },
        { "different lanes never crossfade", { { 0, 0, 4 }, { 1, 3, 3 } }, { { 0, 0 }, { 0, 0 } } },
        { "document order does not matter", { { 0, 3, 3 }, { 0, 0, 4 } }, { { 1, 0 }, { 0, 1 } } },
        { "crossfades with several earlier items",
          { { 0, 0, 5 }, { 0, 1, 5 }, { 0, 4, 4 } },
          { { 0, 4 }, { 4.0 * 5 / 6, 2.0 * 5 / 6 }, { 2, 0 } } },
        { "own longer fades are kept", { { 0, 0, 4, 0, 2 }, { 0, 3, 3, 0.5, 0 } }, { { 0, 2 }, { 1, 0 } } },
        { "touching items do not overlap", { { 0, 0, 2 }, { 0, 2, 2 } }, { { 0, 0 }, { 0, 0 } } },
    };
}

TEST (ItemFades, CrossfadesFollowTheTableOfCases)
{
    for (const auto& c : fadeCases)
    {
        auto fades = modelWith (c.items).computeItemFades();
        ASSERT_EQ (fades.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < fades.size(); ++i)
        {
            EXPECT_NEAR (fades[i].first, c.expected[i].first, 1e-9) << c.name << " item " << i;
            EXPECT_NEAR (fades[i].second, c.expected[i].second, 1e-9) << c.name << " item " << i;
        }
    }
}

TEST (ItemFades, MutedItemsStillScaleTheirOwnFades)
{
    auto fades = modelWith ({ { 0, 0, 1, 1, 1, true } }).computeItemFades();
    EXPECT_NEAR (fades[0].first, 0.5, 1e-12);
    EXPECT_NEAR (fades[0].second, 0.5, 1e-12);
}

TEST (ItemFades, ItemOverlapsOfAnItemBetweenTwoNeighbours)
{
    // 1 s item overlapped by 0.8 s on the left and 0.6 s on the right: 1.4 s of fades scaled into 1 s.
    auto m = modelWith ({ { 0, 0, 1.8 }, { 0, 1.0, 1.0 }, { 0, 1.4, 3 } });
    auto [in, out] = m.getItemOverlaps (1);
    EXPECT_NEAR (in, 0.8 / 1.4, 1e-9);
    EXPECT_NEAR (out, 0.6 / 1.4, 1e-9);
}

TEST (ItemFades, OverlappingItemsIncludeTheItemItselfWithAMillisecondTolerance)
{
    auto m = modelWith ({ { 0, 0, 2 }, { 0, 1.9995, 1 }, { 0, 1.5, 1 }, { 1, 0, 5 } });
    EXPECT_EQ (m.getOverlappingItems (0), (std::vector<int> { 0, 2 }));
}

//==============================================================================
// The crossfades worked out pair by pair, as plainly as they can be said: the
// earlier of two overlapping items (on one lane, both unmuted) fades out and the
// later fades in, when the later one starts inside the earlier and ends after it.
namespace
{
    std::vector<std::pair<double, double>> fadesPairByPair (const std::vector<SessionRecords::AudioItem>& items)
    {
        std::vector<std::pair<double, double>> fades;
        for (const auto& item : items)
            fades.emplace_back (item.fadeIn, item.fadeOut);

        for (size_t h = 0; h < items.size(); ++h)
            for (size_t e = 0; e < items.size(); ++e)
            {
                const auto& held = items[h];
                const auto& later = items[e];
                if (held.muted || later.muted || held.lane != later.lane)
                    continue;
                if (held.start < later.start && later.start < held.end() && held.end() < later.end())
                {
                    const auto overlap = held.end() - later.start;
                    fades[h].second = std::max (fades[h].second, overlap);
                    fades[e].first = std::max (fades[e].first, overlap);
                }
            }

        for (size_t i = 0; i < items.size(); ++i)
        {
            auto& f = fades[i];
            const auto sum = f.first + f.second;
            if (sum > items[i].length && sum > 0.0)
            {
                const auto k = items[i].length / sum;
                f.first *= k;
                f.second *= k;
            }
        }
        return fades;
    }
}

TEST (ItemFades, SameFadesAsPairByPairOnRandomLanes)
{
    // Starts on a coarse grid so that equal starts, equal ends and touching items
    // are common; some lengths are zero or negative, some fades longer than the item.
    // Every other trial has long items, so that many overlap at once.
    juce::Random random (20240611);
    for (int trial = 0; trial < 300; ++trial)
    {
        SessionModel m;
        const auto crowded = trial % 2 == 1;
        const auto count = random.nextInt (120) + 1;
        for (int i = 0; i < count; ++i)
        {
            SessionRecords::AudioItem item;
            item.lane = random.nextInt (4) - 1;
            item.start = random.nextInt (40) * 0.5 + (random.nextInt (5) == 0 ? random.nextDouble() : 0.0);
            item.length = (random.nextInt (crowded ? 80 : 20) - 2) * 0.5 + (random.nextInt (5) == 0 ? random.nextDouble() : 0.0);
            item.fadeIn = random.nextInt (3) == 0 ? random.nextDouble() * 4.0 : 0.0;
            item.fadeOut = random.nextInt (3) == 0 ? random.nextDouble() * 4.0 : 0.0;
            item.muted = random.nextInt (8) == 0;
            m.audioItems.push_back (item);
        }

        const auto expected = fadesPairByPair (m.audioItems);
        const auto fades = m.computeItemFades();
        ASSERT_EQ (fades.size(), expected.size());
        for (size_t i = 0; i < fades.size(); ++i)
        {
            // The same arithmetic on the same values: equal to the last bit.
            ASSERT_EQ (fades[i].first, expected[i].first) << "trial " << trial << " item " << i;
            ASSERT_EQ (fades[i].second, expected[i].second) << "trial " << trial << " item " << i;
        }
    }
}

TEST (ItemFades, FortyThousandOverlappingItemsTakeNearLinearWork)
{
    // Every item overlaps every other: each starts a quarter second after the one
    // before and lasts 16384 s, so each crossfades with its two neighbours over
    // 16383.75 s, and the two fades of a middle item are scaled to half its length.
    // Worked out pair by pair that is 800 million comparisons.
    constexpr int count = 40000;
    std::vector<SessionRecords::AudioItem> items ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        // Document order is reversed, and a muted copy of every tenth item lies on top.
        auto& item = items[(size_t) (count - 1 - i)];
        item.lane = 3;
        item.start = i * 0.25;
        item.length = 16384.0;
    }
    for (int i = 0; i < count; i += 10)
    {
        auto copy = items[(size_t) i];
        copy.muted = true;
        items.push_back (copy);
    }

    std::size_t steps = 0;
    const auto fades = computeItemFades (items, &steps);
    ASSERT_EQ (fades.size(), items.size());

    auto fadesOfNth = [&] (int n) { return fades[(size_t) (count - 1 - n)]; };
    EXPECT_EQ (fadesOfNth (0), std::make_pair (0.0, 16383.75));
    EXPECT_EQ (fadesOfNth (count - 1), std::make_pair (16383.75, 0.0));
    for (auto n : { 1, 2, count / 2, count - 2 })
    {
        EXPECT_NEAR (fadesOfNth (n).first, 8192.0, 1e-9) << n;
        EXPECT_NEAR (fadesOfNth (n).second, 8192.0, 1e-9) << n;
    }
    for (size_t i = (size_t) count; i < items.size(); ++i)
        EXPECT_EQ (fades[i], std::make_pair (0.0, 0.0));

    // A first plain try of a few steps an item, then two sweeps, each asking and
    // filling an index of 40,000 ends: about 4 n log2 n in all.
    EXPECT_LT (steps, (std::size_t) count * 4 * 18);
}
