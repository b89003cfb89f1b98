#pragma once

// A bounded queue that threads which must not wait hand things through: the
// audio thread, a MIDI input's thread, a plug-in's own threads. No call locks
// or allocates once the queue is made, so any thread may push and pop; items
// come out in the order their pushes finished. Plain C++ (no JUCE), so the
// plug-ins may use it too.
//
// Each slot carries a turn number that says whether it is free for the push of
// that round or holds the item for the pop of that round; a push or pop claims
// its round with one compare-and-swap on a shared counter.

#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

namespace lockfree
{

template <typename Item>
class LockFreeQueue
{
public:
    /** Message thread (or whichever thread owns the queue): room for at least
        `minimumCapacity` items, rounded up to a power of two. */
    explicit LockFreeQueue (std::size_t minimumCapacity)
    {
        std::size_t size = 2;
        while (size < minimumCapacity)
            size *= 2;

        mask = size - 1;
        slots = std::make_unique<Slot[]> (size);

        for (std::size_t i = 0; i < size; ++i)
            slots[i].turn.store (i, std::memory_order_relaxed);
    }

    LockFreeQueue (const LockFreeQueue&) = delete;
    LockFreeQueue& operator= (const LockFreeQueue&) = delete;

    std::size_t capacity() const noexcept        { return mask + 1; }

    /** Any thread: false (and the item stays with the caller) when the queue is full. */
    bool push (Item& item) noexcept
    {
        auto position = pushPosition.load (std::memory_order_relaxed);

        for (;;)
        {
            auto& slot = slots[position & mask];
            const auto turn = slot.turn.load (std::memory_order_acquire);
            const auto difference = (std::ptrdiff_t) turn - (std::ptrdiff_t) position;

            if (difference == 0)
            {
                if (pushPosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                {
                    slot.item = std::move (item);
                    slot.turn.store (position + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (difference < 0)
            {
                return false;
            }
            else
            {
                position = pushPosition.load (std::memory_order_relaxed);
            }
        }
    }

    bool push (Item&& item) noexcept             { return push (item); }

    /** Any thread: false when there is nothing to take. */
    bool pop (Item& out) noexcept
    {
        auto position = popPosition.load (std::memory_order_relaxed);

        for (;;)
        {
            auto& slot = slots[position & mask];
            const auto turn = slot.turn.load (std::memory_order_acquire);
            const auto difference = (std::ptrdiff_t) turn - (std::ptrdiff_t) (position + 1);

            if (difference == 0)
            {
                if (popPosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                {
                    out = std::move (slot.item);
                    slot.item = Item {};
                    slot.turn.store (position + mask + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (difference < 0)
            {
                return false;
            }
            else
            {
                position = popPosition.load (std::memory_order_relaxed);
            }
        }
    }

    /** Any thread: a count that may be out of date by the time it is read. */
    std::size_t sizeApprox() const noexcept
    {
        const auto pushed = pushPosition.load (std::memory_order_acquire);
        const auto popped = popPosition.load (std::memory_order_acquire);
        return pushed > popped ? pushed - popped : 0;
    }

private:
    struct Slot
    {
        std::atomic<std::size_t> turn { 0 };
        Item item {};
    };

    std::unique_ptr<Slot[]> slots;
    std::size_t mask = 0;
    alignas (64) std::atomic<std::size_t> pushPosition { 0 };
    alignas (64) std::atomic<std::size_t> popPosition { 0 };
};

} // namespace lockfree
