#pragma once

// Where a thread that must not free memory leaves what it let go: the audio
// thread drops a replaced graph or filter here and the thread that may free
// (the message thread, or a worker of the owner's choosing) deletes it later,
// on its timer or when the owner asks. Handing an object over never allocates,
// locks or frees; the room is set aside when the bin is made. Plain C++ (no
// JUCE), so the plug-ins may use it too.

#include "lockfree/LockFreeQueue.h"

#include <memory>

namespace lockfree
{

class RetiredObjectBin
{
public:
    /** Owner's thread: room for `capacity` objects waiting at once (at least). */
    explicit RetiredObjectBin (std::size_t capacity = 64) : waiting (capacity) {}

    /** Owner's thread, once no other thread can hand anything over: frees what waits. */
    ~RetiredObjectBin()                                  { freeRetired(); }

    RetiredObjectBin (const RetiredObjectBin&) = delete;
    RetiredObjectBin& operator= (const RetiredObjectBin&) = delete;

    /** Any thread: takes the object over; true when it did. When the bin is full
        the object stays with the caller (the pointer keeps it), who holds on to it
        and tries again later: the freeing thread has fallen far behind. */
    template <typename Type>
    bool retire (std::unique_ptr<Type>& object) noexcept
    {
        if (object == nullptr)
            return true;

        auto* address = const_cast<void*> (static_cast<const void*> (object.get()));

        if (! waiting.push (Entry { address, [] (void* p) { delete static_cast<Type*> (p); } }))
            return false;

        object.release();
        return true;
    }

    /** Any thread: the same for an object known by a raw pointer it owns; false
        (and the caller still owns it) when the bin is full. */
    template <typename Type>
    bool retire (Type* object) noexcept
    {
        std::unique_ptr<Type> owned (object);
        const auto taken = retire (owned);
        owned.release();
        return taken;
    }

    /** The freeing thread (one at a time): deletes everything handed over before
        the call; returns how many. */
    int freeRetired()                                    { return freeRetired ([] (const void*) {}); }

    /** The same, telling `beforeFree` (with the object's address) about each
        object just before it goes, for an owner that keeps a list of what lives. */
    template <typename BeforeFree>
    int freeRetired (BeforeFree&& beforeFree)
    {
        int freed = 0;

        for (Entry e; waiting.pop (e); ++freed)
        {
            beforeFree (static_cast<const void*> (e.object));
            e.destroy (e.object);
        }

        return freed;
    }

    /** Any thread: true when there is room for one more. Only the one thread that
        hands objects over can rely on it (the freeing thread only makes room). */
    bool hasRoom() const noexcept                       { return waiting.sizeApprox() < waiting.capacity(); }

    /** Any thread: how many objects wait (may be out of date when read). */
    std::size_t getNumWaiting() const noexcept          { return waiting.sizeApprox(); }

private:
    struct Entry
    {
        void* object = nullptr;
        void (*destroy) (void*) = nullptr;
    };

    LockFreeQueue<Entry> waiting;
};

} // namespace lockfree
