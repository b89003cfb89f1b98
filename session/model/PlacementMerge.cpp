#include "session/model/PlacementMerge.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
    constexpr double tolerance = 1e-6;

    // Grid cells fifty times the tolerance wide. Two values within the tolerance of
    // each other are at most a tenth of a cell apart once scaled, rounding
    // included (up to starts of billions of beats, where one step of a double
    // approaches the tolerance), so a repeat lies in a value's own cell or in the
    // neighbouring cell on the side of the nearer edge.
    constexpr double cellsPerBeat = 2.0e4;

    struct Cell
    {
        int seq, lane;
        double start, offset;   // whole numbers of cells

        bool operator== (const Cell& other) const noexcept
        {
            return seq == other.seq && lane == other.lane && start == other.start && offset == other.offset;
        }
    };

    /** The latest kept placement of each cell: open addressing in one block of
        memory, since the merge asks it a few times for every placement. */
    class CellTable
    {
    public:
        explicit CellTable (size_t expected)
        {
            size_t size = 16;
            while (size < expected * 2)
                size *= 2;
            cells.resize (size);
            latest.assign (size, -1);
        }

        /** The latest placement kept in a cell, -1 for none. */
        int latestIn (const Cell& c) const
        {
            return latest[find (c)];
        }

        /** The latest placement of a cell, to be set; the cell is added when new. */
        int& latestToSet (const Cell& c)
        {
            auto i = find (c);
            cells[i] = c;
            return latest[i];
        }

    private:
        std::vector<Cell> cells;
        std::vector<int> latest;

        // The cell's slot, or the empty slot where it would go.
        size_t find (const Cell& c) const
        {
            const auto mask = cells.size() - 1;
            auto i = (size_t) hash (c) & mask;

            while (latest[i] >= 0 && ! (cells[i] == c))
                i = (i + 1) & mask;

            return i;
        }

        static std::uint64_t mix (std::uint64_t h, std::uint64_t v) noexcept
        {
            // splitmix64's finaliser over each part in turn
            h ^= v + 0x9e3779b97f4a7c15ull;
            h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ull;
            h = (h ^ (h >> 27)) * 0x94d049bb133111ebull;
            return h ^ (h >> 31);
        }

        static std::uint64_t bitsOf (double d) noexcept
        {
            std::uint64_t u;
            std::memcpy (&u, &d, sizeof (u));
            return d == 0.0 ? 0 : u;   // -0 and +0 are one cell
        }

        static std::uint64_t hash (const Cell& c) noexcept
        {
            auto h = mix (0, (std::uint64_t) (std::uint32_t) c.seq);
            h = mix (h, (std::uint64_t) (std::uint32_t) c.lane);
            h = mix (h, bitsOf (c.start));
            return mix (h, bitsOf (c.offset));
        }
    };

    bool repeats (const SessionRecords::Placement& kept, const SessionRecords::Placement& p)
    {
        return kept.seq == p.seq && kept.lane == p.lane
            && std::abs (kept.start - p.start) < tolerance && std::abs (kept.offset - p.offset) < tolerance;
    }

    /** A value's cell, and the neighbouring cell on the side of the nearer edge
        (the same cell again where the values are too large for whole cells). */
    void cellsNear (double value, double& own, double& other)
    {
        const auto scaled = value * cellsPerBeat;
        own = std::floor (scaled);
        other = scaled - own < 0.5 ? own - 1.0 : own + 1.0;
    }
}

std::map<int, int> mergeDuplicatePlacements (std::vector<SessionRecords::Placement>& placements,
                                             std::size_t* comparisons)
{
    std::size_t ignoredComparisons = 0;
    auto& compared = comparisons != nullptr ? *comparisons : ignoredComparisons;
    compared = 0;

    std::vector<SessionRecords::Placement> kept;
    std::map<int, int> oldToNew;
    bool merged = false;

    // Each cell holds a chain of kept placements, latest first.
    CellTable latestInCell (placements.size());
    std::vector<int> earlierInCell;

    for (size_t i = 0; i < placements.size(); ++i)
    {
        const auto& p = placements[i];

        // A start or offset that is not finite is within the tolerance of nothing.
        const auto indexed = std::isfinite (p.start) && std::isfinite (p.offset);
        double s = 0, otherS = 0, o = 0, otherO = 0;
        int match = -1;

        if (indexed)
        {
            cellsNear (p.start, s, otherS);
            cellsNear (p.offset, o, otherO);
            const double starts[] { s, otherS }, offsets[] { o, otherO };

            // Far out, the neighbouring cell is the same cell: it is looked at once.
            for (int a = 0; a < (otherS == s ? 1 : 2); ++a)
            {
                for (int b = 0; b < (otherO == o ? 1 : 2); ++b)
                {
                    for (auto k = latestInCell.latestIn ({ p.seq, p.lane, starts[a], offsets[b] }); k > match;
                         k = earlierInCell[(size_t) k])
                    {
                        ++compared;
                        if (repeats (kept[(size_t) k], p))
                        {
                            match = k;
                            break;
                        }
                    }
                }
            }
        }

        if (match >= 0)
        {
            auto& k = kept[(size_t) match];
            k.length = std::max (k.length, p.length);
            k.muted = k.muted && p.muted;
            oldToNew.emplace_hint (oldToNew.end(), (int) i, match);
            merged = true;
        }
        else
        {
            const auto index = (int) kept.size();
            oldToNew.emplace_hint (oldToNew.end(), (int) i, index);
            kept.push_back (p);
            earlierInCell.push_back (-1);

            if (indexed)
            {
                auto& latest = latestInCell.latestToSet ({ p.seq, p.lane, s, o });
                earlierInCell.back() = latest;
                latest = index;
            }
        }
    }

    if (! merged)
        return {};

    placements = std::move (kept);
    return oldToNew;
}
