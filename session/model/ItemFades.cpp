// Effective fades of audio items. Items that overlap on one lane crossfade:
// the earlier one fades out and the later one fades in across the overlap.
// Nothing here changes the model; the fades are worked out again each time the
// clips are rebuilt or drawn.

#include "session/model/ItemFades.h"
#include "session/model/SessionModel.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace
{
    void scaleToFit (std::pair<double, double>& fades, double length)
    {
        const auto sum = fades.first + fades.second;
        if (sum > length && sum > 0.0)
        {
            const auto k = length / sum;
            fades.first *= k;
            fades.second *= k;
        }
    }

    /** The best value (by `Better`) among the first `count` slots: a Fenwick tree
        whose slots only ever improve. */
    template <typename Better>
    class PrefixBest
    {
    public:
        PrefixBest (std::size_t size, double none, std::size_t* stepCounter)
            : tree (size, none), empty (none), steps (stepCounter) {}

        void improve (std::size_t slot, double value)
        {
            for (auto i = slot + 1; i <= tree.size(); i += i & (~i + 1))
            {
                tree[i - 1] = pick (tree[i - 1], value);
                ++*steps;
            }
        }

        double bestOfFirst (std::size_t count) const
        {
            auto best = empty;
            for (auto i = count; i > 0; i -= i & (~i + 1))
            {
                best = pick (best, tree[i - 1]);
                ++*steps;
            }
            return best;
        }

    private:
        static double pick (double a, double b) { return Better() (b, a) ? b : a; }

        std::vector<double> tree;
        double empty;
        std::size_t* steps;
    };

    struct LaneItem
    {
        int lane, index;
        double start, end;
    };

    /** Work space of the sweeps, kept between lanes. */
    struct Sweeps
    {
        std::vector<double> sortedEnds;
        std::vector<size_t> slots;
        std::vector<size_t> open;
    };

    /** The crossfades of a lane sorted by start, the plain way: each item against
        the earlier items still sounding at its start. Quickest when few items
        overlap, as on most lanes; gives up (and returns false, with the lane's
        fades as they were) once that costs more than `budget` steps. */
    bool crossfadeFewOverlaps (const LaneItem* lane, size_t n, std::vector<std::pair<double, double>>& fades,
                               const std::vector<SessionRecords::AudioItem>& items, Sweeps& work,
                               std::size_t budget, std::size_t* steps)
    {
        auto& open = work.open;
        open.clear();
        std::size_t spent = 0;

        for (size_t e = 0; e < n; ++e)
        {
            const auto s = lane[e].start;
            open.erase (std::remove_if (open.begin(), open.end(), [&] (size_t h) { return lane[h].end <= s; }), open.end());
            spent += open.size() + 1;

            if (spent > budget)
            {
                for (size_t k = 0; k < e; ++k)
                {
                    const auto& item = items[(size_t) lane[k].index];
                    fades[(size_t) lane[k].index] = { item.fadeIn, item.fadeOut };
                }

                *steps += spent;
                return false;
            }

            for (auto h : open)
            {
                if (lane[h].start < s && lane[h].end < lane[e].end)
                {
                    const auto overlap = lane[h].end - s;
                    auto& out = fades[(size_t) lane[h].index].second;
                    auto& in = fades[(size_t) lane[e].index].first;
                    out = std::max (out, overlap);
                    in = std::max (in, overlap);
                }
            }

            open.push_back (e);
        }

        *steps += spent;
        return true;
    }

    /** The crossfades of the items of one lane, sorted by start; where many
        overlap at once, by two sweeps over an index of their ends.

        Item h fades into a later item e exactly when start(h) < start(e) < end(h) < end(e),
        over end(h) - start(e). So e's fade-in is decided by the latest end(h) below end(e)
        among items that start before it, and h's fade-out by the earliest start(e) among
        items that start after it and end after it: one sweep each way over the starts,
        with the ends as the index. */
    void crossfadeLane (const LaneItem* lane, size_t n, std::vector<std::pair<double, double>>& fades,
                        const std::vector<SessionRecords::AudioItem>& items, Sweeps& work, std::size_t* steps)
    {
        if (n < 2 || crossfadeFewOverlaps (lane, n, fades, items, work, 4 * n + 64, steps))
            return;

        auto& sortedEnds = work.sortedEnds;
        sortedEnds.resize (n);
        for (size_t k = 0; k < n; ++k)
            sortedEnds[k] = lane[k].end;

        std::sort (sortedEnds.begin(), sortedEnds.end());
        sortedEnds.erase (std::unique (sortedEnds.begin(), sortedEnds.end()), sortedEnds.end());
        const auto slotCount = sortedEnds.size();

        auto& slots = work.slots;   // each item's end as a slot of sortedEnds
        slots.resize (n);
        for (size_t k = 0; k < n; ++k)
            slots[k] = (size_t) (std::lower_bound (sortedEnds.begin(), sortedEnds.end(), lane[k].end) - sortedEnds.begin());

        // Fade-ins: earlier starts go in once a run of equal starts has been asked.
        {
            PrefixBest<std::greater<double>> latestEnd (slotCount, -std::numeric_limits<double>::infinity(), steps);

            for (size_t i = 0; i < n;)
            {
                auto j = i;
                while (j < n && lane[j].start == lane[i].start)
                    ++j;

                for (auto k = i; k < j; ++k)
                {
                    const auto held = latestEnd.bestOfFirst (slots[k]);   // ends below this one's
                    if (held > lane[k].start)
                    {
                        auto& in = fades[(size_t) lane[k].index].first;
                        in = std::max (in, held - lane[k].start);
                    }
                }

                for (auto k = i; k < j; ++k)
                    latestEnd.improve (slots[k], lane[k].end);

                i = j;
            }
        }

        // Fade-outs: the same from the other end, with the ends indexed from the top.
        {
            PrefixBest<std::less<double>> earliestStart (slotCount, std::numeric_limits<double>::infinity(), steps);

            for (size_t i = n; i > 0;)
            {
                auto j = i;
                while (j > 0 && lane[j - 1].start == lane[i - 1].start)
                    --j;

                for (auto k = j; k < i; ++k)
                {
                    const auto next = earliestStart.bestOfFirst (slotCount - 1 - slots[k]);   // ends above this one's
                    if (next < lane[k].end)
                    {
                        auto& out = fades[(size_t) lane[k].index].second;
                        out = std::max (out, lane[k].end - next);
                    }
                }

                for (auto k = j; k < i; ++k)
                    earliestStart.improve (slotCount - 1 - slots[k], lane[k].start);

                i = j;
            }
        }
    }
}

std::vector<std::pair<double, double>> computeItemFades (const std::vector<SessionRecords::AudioItem>& items,
                                                         std::size_t* indexSteps)
{
    std::size_t ignoredSteps = 0;
    auto* steps = indexSteps != nullptr ? indexSteps : &ignoredSteps;
    *steps = 0;

    std::vector<std::pair<double, double>> fades;
    fades.reserve (items.size());
    for (const auto& item : items)
        fades.emplace_back (item.fadeIn, item.fadeOut);

    // One sort of what the sweeps read: by lane, then start; each lane is then a run.
    std::vector<LaneItem> order;
    order.reserve (items.size());
    for (size_t i = 0; i < items.size(); ++i)
        if (! items[i].muted)
            order.push_back ({ items[i].lane, (int) i, items[i].start, items[i].end() });

    std::sort (order.begin(), order.end(), [] (const LaneItem& x, const LaneItem& y)
               {
                   if (x.lane != y.lane)
                       return x.lane < y.lane;
                   if (x.start != y.start)
                       return x.start < y.start;
                   return x.index < y.index;
               });

    Sweeps work;
    for (size_t i = 0; i < order.size();)
    {
        auto j = i;
        while (j < order.size() && order[j].lane == order[i].lane)
            ++j;

        crossfadeLane (order.data() + i, j - i, fades, items, work, steps);
        i = j;
    }

    for (size_t i = 0; i < items.size(); ++i)
        scaleToFit (fades[i], items[i].length);

    return fades;
}

std::vector<std::pair<double, double>> SessionModel::computeItemFades() const
{
    return ::computeItemFades (audioItems);
}

std::pair<double, double> SessionModel::getItemOverlaps (int index) const
{
    const auto& item = audioItems[(size_t) index];
    std::pair<double, double> fades { item.fadeIn, item.fadeOut };

    if (! item.muted)
    {
        for (size_t j = 0; j < audioItems.size(); ++j)
        {
            const auto& other = audioItems[j];
            if ((int) j == index || other.muted || other.lane != item.lane)
                continue;

            if (item.start < other.start && item.end() > other.start && item.end() < other.end())
                fades.second = std::max (fades.second, item.end() - other.start);

            if (item.start > other.start && item.start < other.end() && item.end() > other.end())
                fades.first = std::max (fades.first, other.end() - item.start);
        }
    }

    scaleToFit (fades, item.length);
    return fades;
}

std::vector<int> SessionModel::getOverlappingItems (int index) const
{
    const auto& item = audioItems[(size_t) index];
    std::vector<int> result;
    for (size_t j = 0; j < audioItems.size(); ++j)
    {
        const auto& other = audioItems[j];
        if (other.lane == item.lane && other.start < item.end() - 0.001 && other.end() > item.start + 0.001)
            result.push_back ((int) j);
    }
    return result;
}
