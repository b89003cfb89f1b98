#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace builtin
{

/** Which controllers (and pitch wheels) are linked to the workstation's controls:
    one byte per MIDI channel 1..16 and number 0..128 (128 the pitch wheel). The
    arpeggiators take linked messages out of their channels' MIDI so that a knob
    turned on a keyboard moves its control and not also the instrument.

    There is one table for the program (global()); the project's controller links
    rewrite it on the message thread while audio threads read it entry by entry,
    each entry an atomic byte, so a block may see a table half rewritten but never
    a torn entry. */
class LinkedControllers
{
public:
    static constexpr int pitchWheel = 128;

    static LinkedControllers& global() noexcept
    {
        static LinkedControllers table;
        return table;
    }

    /** Message thread. */
    void clear() noexcept
    {
        for (auto& e : entries)
            e.store (0, std::memory_order_relaxed);
    }

    /** Message thread: the channel is clamped to 1..16 and the number to 0..128. */
    void set (int midiChannel, int number, bool linked) noexcept
    {
        entries[index (midiChannel, number)].store (linked ? 1 : 0, std::memory_order_relaxed);
    }

    /** Any thread. */
    bool isLinked (int midiChannel, int number) const noexcept
    {
        return entries[index (midiChannel, number)].load (std::memory_order_relaxed) != 0;
    }

private:
    static constexpr int columns = 129;
    std::array<std::atomic<std::uint8_t>, 16 * columns> entries {};

    static std::size_t index (int midiChannel, int number) noexcept
    {
        auto ch = midiChannel < 1 ? 1 : (midiChannel > 16 ? 16 : midiChannel);
        auto n = number < 0 ? 0 : (number > 128 ? 128 : number);
        return (std::size_t) ((ch - 1) * columns + n);
    }
};

} // namespace builtin
