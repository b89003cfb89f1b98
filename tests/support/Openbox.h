#pragma once

// A window manager for window tests: openbox started on the test's own X
// display and stopped after it, ready only once it frames windows (its
// supporting-window mark comes a moment before it manages the first window
// mapped). Header-only; the test links X11. Message thread.

#include "tests/support/XWindows.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace openbox
{
using xwindows::pump;
using xwindows::realBounds;
using xwindows::stacking;
using xwindows::stackPosition;

/** Openbox on this display, from construction to destruction. */
class Session
{
public:
    Session()
    {
        if (! juce::File ("/usr/bin/openbox").existsAsFile())
            return;
        pid = fork();
        if (pid == 0)
        {
            execl ("/usr/bin/openbox", "openbox", "--sm-disable", (char*) nullptr);
            _exit (127);
        }
        ready = pid > 0 && waitUntilItFrames();
    }

    ~Session()
    {
        stopStarving();
        if (resumer.joinable())
            resumer.join();
        if (pid > 0)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
        pump (100);
    }

    /** Openbox runs and frames windows. */
    bool isReady() const noexcept { return ready; }

    /** Stops openbox for a while, as a window manager busy elsewhere (or
        swapped out on a loaded machine) answers late: what the programs ask of
        it meanwhile waits in the X server. It is let go again from a thread
        of its own: stopped while it holds the server (it grabs it as it
        manages a window), it would keep the caller's own X calls waiting, and
        a caller that was to let it go would wait for ever. */
    void pauseFor (int ms)
    {
        if (pid <= 0 || resumer.joinable())
            return;
        paused = true;
        kill (pid, SIGSTOP);
        resumer = std::thread ([this, p = pid, ms]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (ms));
            kill (p, SIGCONT);
            paused = false;
        });
    }

    /** Stops and lets openbox go again in turns (stopped for stopMs, then
        running for runMs) until stopStarving: a window manager on a machine
        so loaded that it gets the processor only now and then, and carries
        out what the programs ask late and in pieces. */
    void starve (int stopMs, int runMs)
    {
        if (pid <= 0 || starver.joinable())
            return;
        starving = true;
        starver = std::thread ([this, p = pid, stopMs, runMs]
        {
            while (starving.load())
            {
                kill (p, SIGSTOP);
                std::this_thread::sleep_for (std::chrono::milliseconds (stopMs));
                kill (p, SIGCONT);
                std::this_thread::sleep_for (std::chrono::milliseconds (runMs));
            }
        });
    }

    void stopStarving()
    {
        starving = false;
        if (starver.joinable())
            starver.join();
    }

    /** Stopped by pauseFor and not yet let go again (which on a loaded machine
        can come well after the time asked for). Any thread. */
    bool isPaused() const noexcept { return paused.load(); }

private:
    pid_t pid = -1;
    bool ready = false;
    std::atomic<bool> paused { false }, starving { false };
    std::thread resumer, starver;

    static bool supporting (::Display* display)
    {
        return ! xwindows::longs (display, DefaultRootWindow (display), "_NET_SUPPORTING_WM_CHECK").empty();
    }

    // Maps a small probe window and waits for the window manager to frame it:
    // only then is a window the test maps sure to be managed from its start.
    // A window mapped while the window manager is still starting can be missed
    // for good (it looked at the windows already there before it mapped, and
    // takes over the mapping of new ones only later): a probe not framed
    // within a second is taken down and another mapped.
    bool waitUntilItFrames()
    {
        xwindows::Display d;
        if (d.display == nullptr)
            return false;
        for (int i = 0; i < 200 && ! supporting (d.display); ++i)
            pump (25);
        if (! supporting (d.display))
            return false;

        const auto root = DefaultRootWindow (d.display);
        for (int attempt = 0; attempt < 10; ++attempt)
        {
            const auto probe = XCreateSimpleWindow (d.display, root, 0, 0, 40, 30, 0, 0, 0);
            XMapWindow (d.display, probe);
            XFlush (d.display);
            bool framed = false;
            for (int i = 0; i < 40 && ! framed; ++i)
            {
                pump (25);
                ::Window rootOut = 0, parent = 0;
                ::Window* children = nullptr;
                unsigned int count = 0;
                if (XQueryTree (d.display, probe, &rootOut, &parent, &children, &count) != 0)
                {
                    if (children != nullptr)
                        XFree (children);
                    framed = parent != root && ! xwindows::longs (d.display, probe, "_NET_FRAME_EXTENTS").empty();
                }
            }
            XDestroyWindow (d.display, probe);
            XFlush (d.display);
            pump (100);
            if (framed)
                return true;
        }
        return false;
    }

    JUCE_DECLARE_NON_COPYABLE (Session)
};
} // namespace openbox
