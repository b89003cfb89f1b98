/*
 * Stamps packets by counting frames on from a base time, and moves that base when an arrival is
 * early or lateness lasts.
 */
#include "engine/devices/PacketTimeline.h"

#include <algorithm>

namespace engine
{

PacketTimeline::PacketTimeline (double sampleRate) noexcept
    : rate (std::max ((std::int64_t) 1, (std::int64_t) sampleRate))
{
}

std::int64_t PacketTimeline::counted() const noexcept
{
    // Computed from the total frames, so rounding does not build up from packet to packet.
    return timeBase + framesCounted * ticksPerSecond / rate;
}

void PacketTimeline::startAt (std::int64_t time) noexcept
{
    timeBase = time;
    framesCounted = 0;
    endLateRun();
}

void PacketTimeline::endLateRun() noexcept
{
    latePackets = 0;
    lateFrames = 0;
}

bool PacketTimeline::lateLasts (std::int64_t frames) noexcept
{
    ++latePackets;
    lateFrames += frames;
    // Both limits must hold. At 48000 Hz, 480-frame packets last 100000 ticks, so the fifth late
    // one in a row qualifies.
    return latePackets >= lastingLatePackets && lateFrames * ticksPerSecond / rate >= lastingLateTicks;
}

std::int64_t PacketTimeline::stamp (std::int64_t arrival, std::int64_t frames) noexcept
{
    const auto due = counted();
    const bool late = arrival > due + lateTicks;
    if (! late)
        endLateRun();

    // A zero base means no start yet.
    if (timeBase == 0 || arrival < due || (late && lateLasts (frames)))
        startAt (arrival);

    const auto time = std::max ((std::int64_t) 1, counted());
    framesCounted += frames;
    return time;
}

} // namespace engine
