/*
 * Sorts a guitar's zones into lookup lists once, at construction, and turns a velocity into a
 * level from the measured takes. The lists hold positions in the guitar's zone vector, so they are
 * valid only while its order stays the same.
 */
#include "builtin/instruments/guitars/GuitarIndex.h"

#include <algorithm>
#include <cmath>

namespace builtin::guitars
{

float LevelTable::levelAt (float x) const noexcept
{
    if (points.empty())
        return -20.0f;

    // Half the softest velocity is about 6 dB lower: with a first take at (40, -20 dB), x = 20
    // gives -26 dB. Raising x to 1 avoids log10 of zero.
    if (x <= (float) points.front().first)
        return 20.0f * std::log10 (std::max (x, 1.0f) / (float) points.front().first) + points.front().second;

    for (size_t j = 1; j < points.size(); ++j)
    {
        if (x <= (float) points[j].first)
        {
            const auto& [v0, l0] = points[j - 1];
            const auto& [v1, l1] = points[j];
            // The divisor is never below 1. Between (40, -20) and (80, -10), x = 50 gives -17.5
            // dB.
            const auto d = v1 - v0 < 2 ? 1.0f : (float) (v1 - v0);
            return l0 + (l1 - l0) * (x - (float) v0) / d;
        }
    }

    return points.back().second;
}

GuitarIndex::GuitarIndex (const GuitarsGuitar& g)
{
    for (size_t i = 0; i < g.zones.size(); ++i)
    {
        const auto& z = g.zones[i];
        const auto n = (int) i;

        switch (z.articulation)
        {
            case GuitarsLibrary::mute:  muteByString[(size_t) juce::jlimit (0, 6, z.string)].push_back (n); break;
            case GuitarsLibrary::chuck: chucks.push_back (n); break;
            case GuitarsLibrary::body:  bodies.push_back (n); break;
            default:
                if (juce::isPositiveAndBelow (z.articulation, (int) GuitarsLibrary::numArticulations))
                    for (int note = std::max (z.lo, 0); note <= std::min (z.hi, 127); ++note)
                        byNote[(size_t) z.articulation][(size_t) note].push_back (n);
                break;
        }

        if (z.articulation == GuitarsLibrary::sustain && z.rr == 1)
            levelTables[z.root].points.push_back ({ z.vel, z.level });
    }

    // levelAt() relies on ascending velocities.
    for (auto& [root, table] : levelTables)
        std::stable_sort (table.points.begin(), table.points.end(),
                          [] (const auto& a, const auto& b) { return a.first < b.first; });
}

} // namespace builtin::guitars
