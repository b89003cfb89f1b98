#pragma once

// The hash behind the Tracks panel's signatures and its kept picture's key,
// worked out every tick and every frame over every record: a value at a time
// rather than a byte at a time, names and paths eight bytes at a time.

#include <juce_core/juce_core.h>

#include <cstring>
#include <type_traits>

namespace tracks
{
/** FNV-1a over whole values (-0 counted as 0), with a shift folded in so
    that values differing only in their high bits spread. Plain data: each
    hash belongs to the thread that makes it (the message thread's ticks and
    paints). */
struct ValueHash
{
    juce::uint64 h = 0xcbf29ce484222325ull;

    void addBits (juce::uint64 bits) noexcept
    {
        h = (h ^ bits) * 0x100000001b3ull;
        h ^= h >> 29;
    }

    template <typename T>
    void add (T v) noexcept
    {
        static_assert (std::is_arithmetic_v<T>);
        if constexpr (std::is_floating_point_v<T>)
            if (v == (T) 0)
                v = (T) 0; // -0 as 0
        juce::uint64 bits = 0;
        std::memcpy (&bits, &v, sizeof v);
        addBits (bits);
    }

    void add (const juce::String& s) noexcept
    {
        const char* text = s.toRawUTF8();
        const size_t n = std::strlen (text);
        addBits ((juce::uint64) n);
        size_t i = 0;
        for (; i + 8 <= n; i += 8)
        {
            juce::uint64 w;
            std::memcpy (&w, text + i, 8);
            addBits (w);
        }
        juce::uint64 tail = 0;
        std::memcpy (&tail, text + i, n - i);
        addBits (tail);
    }
};
} // namespace tracks
