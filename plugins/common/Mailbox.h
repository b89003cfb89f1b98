#pragma once

// How something made on another thread reaches the audio thread: the sender (the
// message thread or a plug-in's worker) builds an object and posts it; the audio
// thread takes the newest at the start of a block and keeps using it until a
// newer one comes. What the audio thread lets go waits in a retire bin until the
// sender's thread frees it, so the audio thread never allocates, frees, locks or
// waits. A post the audio thread never took is replaced (and freed) by the next
// post on the sender's thread.
//
// One sender thread at a time and one audio thread. The mailbox is made, and
// destroyed, while neither sends nor takes (the owner's constructor and
// destructor).

#include "lockfree/RetiredObjectBin.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>

namespace tolva
{
template <typename Object>
class Mailbox
{
public:
    Mailbox() = default;
    ~Mailbox() { clear(); }

    Mailbox (const Mailbox&) = delete;
    Mailbox& operator= (const Mailbox&) = delete;

    /** Sender's thread: hands the object to the audio thread's next take (null
        posts "nothing": the audio thread's next take lets its object go). Frees
        an earlier post that was never taken, and what the audio thread let go. */
    void post (std::unique_ptr<Object> object)
    {
        collect();
        auto* letter = new Letter { std::move (object) };
        delete pending.exchange (letter, std::memory_order_acq_rel);
    }

    /** Sender's thread: frees what the audio thread let go. Also call it now
        and then (a timer) when nothing is posted for a while. */
    void collect() { bin.freeRetired(); }

    /** Sender's thread: true while a post waits for the audio thread. */
    bool isPending() const noexcept { return pending.load (std::memory_order_acquire) != nullptr; }

    /** Audio thread: takes the newest post, if there is one, in place of the
        object in use; true when it did. */
    bool take() noexcept
    {
        retireHeld();
        if (inUse != nullptr && ! bin.hasRoom() && std::find (unretired.begin(), unretired.end(), nullptr) == unretired.end())
            return false; // nowhere to leave the object in use: take at a later block
        auto* letter = pending.exchange (nullptr, std::memory_order_acq_rel);
        if (letter == nullptr)
            return false;
        auto* old = inUse;
        inUse = letter;
        if (old != nullptr && ! bin.retire (old))
            hold (old);
        return true;
    }

    /** Audio thread: as take, but the object in use stays alive as the
        previous one (for a crossfade from it) until letGoOfPrevious. Takes
        nothing while a previous one is still held. */
    bool takeKeepingPrevious() noexcept
    {
        if (previous != nullptr)
            return false;
        retireHeld();
        auto* letter = pending.exchange (nullptr, std::memory_order_acq_rel);
        if (letter == nullptr)
            return false;
        previous = inUse;
        inUse = letter;
        return true;
    }

    /** Audio thread: the object takeKeepingPrevious replaced, while it is held
        (null otherwise). */
    Object* getPrevious() const noexcept { return previous != nullptr ? previous->object.get() : nullptr; }

    /** Audio thread: the previous object goes to the retire bin (or waits for
        room there, as take's do). */
    void letGoOfPrevious() noexcept
    {
        if (previous == nullptr)
            return;
        retireHeld();
        if (! bin.retire (previous))
        {
            if (std::find (unretired.begin(), unretired.end(), nullptr) == unretired.end())
                return; // nowhere to leave it yet: it stays previous until a later block
            hold (previous);
        }
        previous = nullptr;
    }

    /** Owner's thread while the audio thread does not run: the post still
        waiting, taken back (null when there is none). */
    std::unique_ptr<Object> takeBack()
    {
        std::unique_ptr<Letter> letter (pending.exchange (nullptr));
        return letter != nullptr ? std::move (letter->object) : nullptr;
    }

    /** Audio thread: the object taken last (null before the first take, or
        after a null post was taken). */
    Object* get() const noexcept { return inUse != nullptr ? inUse->object.get() : nullptr; }

    /** Owner's thread while the audio thread does not run (prepare, release, the
        destructor): frees everything, the object in use included. */
    void clear()
    {
        delete pending.exchange (nullptr);
        delete inUse;
        inUse = nullptr;
        delete previous;
        previous = nullptr;
        for (auto*& held : unretired)
        {
            delete held;
            held = nullptr;
        }
        bin.freeRetired();
    }

    /** Owner's thread while the audio thread does not run: puts the object in
        use at once (a prepare builds what the first block needs). */
    void install (std::unique_ptr<Object> object)
    {
        clear();
        inUse = new Letter { std::move (object) };
    }

private:
    // The object travels in an envelope so that a null post can be told from
    // no post.
    struct Letter
    {
        std::unique_ptr<Object> object;
    };

    static constexpr int binCapacity = 8;

    // A full bin means the sender's thread has not collected for many posts:
    // the audio thread keeps what it let go here and retires it at a later take
    // (take() makes sure there is a free place).
    void hold (Letter* letter) noexcept
    {
        for (auto*& held : unretired)
            if (held == nullptr)
            {
                held = letter;
                return;
            }
    }

    void retireHeld() noexcept
    {
        for (auto*& held : unretired)
            if (held != nullptr && bin.retire (held))
                held = nullptr;
    }

    std::atomic<Letter*> pending { nullptr };
    Letter* inUse = nullptr;    // the audio thread's
    Letter* previous = nullptr; // the audio thread's: kept alive for a crossfade
    lockfree::RetiredObjectBin bin { binCapacity };
    std::array<Letter*, binCapacity> unretired {};
};
} // namespace tolva
