// Effective fades of audio items. Items that overlap on one lane crossfade:
// the earlier one fades out and the later one fades in across the overlap.
// Nothing here changes the model; the fades are worked out again each time the
// clips are rebuilt or drawn.

#include "session/model/SessionModel.h"

#include <algorithm>
#include <numeric>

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
}

std::vector<std::pair<double, double>> SessionModel::computeItemFades() const
{
    std::vector<std::pair<double, double>> fades;
    fades.reserve (audioItems.size());
    for (const auto& item : audioItems)
        fades.emplace_back (item.fadeIn, item.fadeOut);

    std::map<int, std::vector<int>> byLane;
    for (size_t i = 0; i < audioItems.size(); ++i)
        if (! audioItems[i].muted)
            byLane[audioItems[i].lane].push_back ((int) i);

    for (auto& [lane, order] : byLane)
    {
        std::stable_sort (order.begin(), order.end(), [this] (int a, int b)
                          { return audioItems[(size_t) a].start < audioItems[(size_t) b].start; });

        std::vector<int> open;
        for (auto e : order)
        {
            const auto& item = audioItems[(size_t) e];
            const auto s = item.start;
            const auto end = item.end();

            open.erase (std::remove_if (open.begin(), open.end(),
                                        [&] (int h) { return audioItems[(size_t) h].end() <= s; }),
                        open.end());

            for (auto h : open)
            {
                const auto& held = audioItems[(size_t) h];
                if (held.start < s && held.end() < end)
                {
                    const auto overlap = held.end() - s;
                    fades[(size_t) h].second = std::max (fades[(size_t) h].second, overlap);
                    fades[(size_t) e].first = std::max (fades[(size_t) e].first, overlap);
                }
            }

            open.push_back (e);
        }
    }

    for (size_t i = 0; i < audioItems.size(); ++i)
        scaleToFit (fades[i], audioItems[i].length);

    return fades;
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
