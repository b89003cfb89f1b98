#pragma once

#include <cstdint>

namespace engine
{

/** The times of a capture's packets, in the clock's 100-ns units, from the
    times they are judged to have arrived.

    A monitor's frames follow each other without gaps, but each arrival is late
    by however long the server and the reader took to come round. So the times
    are counted on from the earliest arrival seen: an arrival earlier than the
    count sets them earlier at once. A late arrival is only followed once the
    lateness lasts (the output stopped and went on, or its clock fell behind):
    one late packet is a server or reader starved of time, and following it
    would shift the rest of the take by its lateness. The packets of a late run
    keep the count until it has lasted.

    Used by one thread at a time (the stream's reader). */
class PacketTimeline
{
public:
    explicit PacketTimeline (double sampleRate = 48000.0) noexcept;

    /** The time of a packet's first frame, given when it arrived; its frames
        are counted on. Never below 1 (0 means "not known" to the packets' handler). */
    std::int64_t stamp (std::int64_t arrival, std::int64_t frames) noexcept;

    static constexpr std::int64_t ticksPerSecond = 10000000;
    // Later than the count by more than this: a late packet (less is the reader's jitter).
    static constexpr std::int64_t lateTicks = 200000;
    // How much sound, over how many packets at least, has to come late in a row
    // before the times follow it.
    static constexpr std::int64_t lastingLateTicks = 500000;
    static constexpr int lastingLatePackets = 3;

private:
    std::int64_t rate;
    std::int64_t timeBase = 0, framesCounted = 0;   // the earliest arrival and the frames since

    // The run of late packets so far: how many, and their frames.
    int latePackets = 0;
    std::int64_t lateFrames = 0;

    std::int64_t counted() const noexcept;
    void startAt (std::int64_t time) noexcept;
    void endLateRun() noexcept;
    bool lateLasts (std::int64_t frames) noexcept;
};

} // namespace engine
