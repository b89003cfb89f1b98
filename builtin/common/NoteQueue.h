#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace builtin
{

/** Notes played on an instrument's on-screen keyboard, handed from the editor to
    the audio thread without a lock: a FIFO of 256 slots over 32-bit words (one slot
    always stays free, so 255 events wait at most). One word is one event: bits 0-6
    the note, bit 7 set for a note-on, bits 8-14 the velocity 1..127.

    One producer (the message thread) and one consumer (the audio thread). */
class NoteQueue
{
public:
    static constexpr int slots = 256;

    struct Event
    {
        int note = 0;           // 0..127
        bool on = false;
        float velocity = 0.0f;  // (1..127) / 127
    };

    /** The word of an event: the note limited to 0..127, the velocity (0..1) rounded
        to 1..127; a velocity that is not a number counts as the softest. */
    static std::uint32_t pack (int note, bool on, float velocity) noexcept;
    static Event unpack (std::uint32_t word) noexcept;

    /** Message thread: queues one event; a full queue drops it (false). */
    bool queueNote (int note, bool on, float velocity) noexcept;

    /** Audio thread: hands every waiting event to fn (const Event&), oldest first. */
    template <typename Fn>
    void drain (Fn&& fn) noexcept
    {
        const auto ready = fifo.getNumReady();

        if (ready <= 0)
            return;

        const juce::AbstractFifo::ScopedRead read (fifo, ready);

        for (int i = 0; i < read.blockSize1; ++i)
            fn (unpack (words[(size_t) (read.startIndex1 + i)]));

        for (int i = 0; i < read.blockSize2; ++i)
            fn (unpack (words[(size_t) (read.startIndex2 + i)]));
    }

    /** Any thread: events waiting. */
    int getNumWaiting() const noexcept          { return fifo.getNumReady(); }

private:
    juce::AbstractFifo fifo { slots };
    std::array<std::uint32_t, slots> words {};
};

/** The notes an instrument is sounding, as two 64-bit words (bit N of word N / 64
    for note N): published by the audio thread at the end of each block, read by
    the editor's timer. */
class LitNotes
{
public:
    /** Audio thread: the set of one block, built on the stack. */
    struct Builder
    {
        std::uint64_t words[2] {};

        /** Notes outside 0..127 are left out. */
        void add (int note) noexcept
        {
            if (note >= 0 && note < 128)
                words[note >> 6] |= std::uint64_t (1) << (note & 63);
        }
    };

    /** Audio thread. */
    void publish (const Builder& b) noexcept
    {
        words[0].exchange (b.words[0], std::memory_order_acq_rel);
        words[1].exchange (b.words[1], std::memory_order_acq_rel);
    }

    /** Any thread. */
    void clear() noexcept                       { publish (Builder()); }

    /** Any thread: false for notes outside 0..127. */
    bool isNoteLit (int note) const noexcept
    {
        if (note < 0 || note > 127)
            return false;

        return (words[note >> 6].load (std::memory_order_acquire) >> (note & 63)) & 1u;
    }

private:
    std::atomic<std::uint64_t> words[2] { {0}, {0} };
};

} // namespace builtin
