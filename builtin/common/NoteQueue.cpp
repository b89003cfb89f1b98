/*
 * Packs each note into one word and queues it for drain, which unpacks it on the reading side.
 */
#include "builtin/common/NoteQueue.h"

#include <cmath>

namespace builtin
{

std::uint32_t NoteQueue::pack (int note, bool on, float velocity) noexcept
{
    // Half velocity gives 63.5, which lround takes to 64; unpack returns it as 64 / 127, about
    // 0.504.
    auto v = std::isfinite (velocity) ? (int) std::lround (juce::jlimit (0.0f, 1.0f, velocity) * 127.0f) : 1;
    v = juce::jlimit (1, 127, v);
    auto n = (std::uint32_t) juce::jlimit (0, 127, note);
    return n | (on ? 0x80u : 0u) | ((std::uint32_t) v << 8);
}

NoteQueue::Event NoteQueue::unpack (std::uint32_t word) noexcept
{
    Event e;
    e.note = (int) (word & 0x7fu);
    e.on = (word & 0x80u) != 0;
    e.velocity = (float) ((word >> 8) & 0x7fu) / 127.0f;
    return e;
}

bool NoteQueue::queueNote (int note, bool on, float velocity) noexcept
{
    // The slot is published when write goes out of scope, after the word is stored, so drain
    // cannot read it early.
    const juce::AbstractFifo::ScopedWrite write (fifo, 1);

    if (write.blockSize1 > 0)
    {
        words[(size_t) write.startIndex1] = pack (note, on, velocity);
        return true;
    }

    if (write.blockSize2 > 0)
    {
        words[(size_t) write.startIndex2] = pack (note, on, velocity);
        return true;
    }

    return false;
}

} // namespace builtin
