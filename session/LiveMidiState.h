#pragma once

#include "session/model/SessionRecords.h"

#include <array>
#include <atomic>
#include <vector>

/** What one Session shares with the MIDI input path while it plays: which MIDI
    channel and controller some controller link listens to.

    The table is written on the message thread and read on any thread (the MIDI
    input's). It is lock-free atomics of fixed size, so neither side allocates,
    locks or waits. The last velocities played are no part of it: the velocity
    curve belongs to the program's MIDI inputs, not to a project, and they keep
    them (engine::MidiVelocityMapping). */
class LiveMidiState
{
public:
    /** 0..127 controllers, 128 pitch bend. */
    static constexpr int controllerColumns = 129;

    /** Message thread: marks the controllers the links listen to, and only those. */
    void setLinks (const std::vector<SessionRecords::ControllerLink>& links) noexcept
    {
        for (auto& flag : table)
            flag.store (false, std::memory_order_relaxed);

        for (const auto& link : links)
        {
            const auto channel = link.channel < 1 ? 1 : link.channel > 16 ? 16 : link.channel;
            const auto column = link.type == 2 ? 128 : link.number < 0 ? 0 : link.number > 127 ? 127 : link.number;
            table[(size_t) ((channel - 1) * controllerColumns + column)].store (true, std::memory_order_relaxed);
        }
    }

    /** Any thread: whether a link listens to the controller on MIDI channel 1..16. */
    bool isControllerLinked (int midiChannel, int controller) const noexcept
    {
        if (midiChannel < 1 || midiChannel > 16 || controller < 0 || controller >= controllerColumns)
            return false;
        return table[(size_t) ((midiChannel - 1) * controllerColumns + controller)].load (std::memory_order_relaxed);
    }

private:
    std::array<std::atomic<bool>, 16 * controllerColumns> table {};
};
