#pragma once

// The ballistics of the plug-ins' IN and OUT meters, stepped once per editor
// tick (30 Hz) with the peak the processor published since the last tick: the
// bar jumps up at once and falls 2.4 dB a tick; the hold line stays 45 ticks
// (1.5 s) and then falls 1.2 dB a tick, never below the bar. Message thread.

#include <algorithm>
#include <cmath>

namespace tolva
{
struct MeterBallistics
{
    float level = -100.0f, hold = -100.0f;
    int counter = 0;

    static float toDecibels (float peak) noexcept
    {
        return peak > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (peak)) : -100.0f;
    }

    void update (float peak) noexcept
    {
        const auto db = toDecibels (peak);
        level = db > level ? db : std::max (db, level - 2.4f);

        if (db >= hold)
        {
            hold = db;
            counter = 0;
        }
        else if (++counter > 45)
        {
            hold = std::max (level, hold - 1.2f);
        }
    }
};
} // namespace tolva
