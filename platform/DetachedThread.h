#pragma once

// A short piece of work run on a thread of its own that nobody joins.
//
// JUCE's Thread::launch is not used for this: the thread it makes deletes
// itself when its work ends, and when the work ends before startThread has
// returned, startThread unlocks a mutex inside the deleted thread (a read of
// freed memory, seen under valgrind when a cache trim found nothing to do).
// A detached std::thread owns nothing that outlives its work.

#include <functional>
#include <system_error>
#include <thread>

namespace platform
{
/** Runs `work` on a new detached thread; false (and nothing run) if the
    system could not make one. Any thread. */
inline bool launchDetached (std::function<void()> work)
{
    try
    {
        std::thread (std::move (work)).detach();
        return true;
    }
    catch (const std::system_error&)
    {
        return false;
    }
}
} // namespace platform
