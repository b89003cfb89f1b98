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
