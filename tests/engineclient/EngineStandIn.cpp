// The mock engine as a program of its own: the local service that stands in
// for the Tolva Engine where a test needs a real process (the workstation's
// engine manager and its process control). Started as the engine's python
// would be, with the engine script's path as its one argument (unused here
// but part of the command line the stale-process search reads). It serves
// the engine's protocol on 127.0.0.1 at $TOLVA_ENGINE_PORT (default 47821)
// and ends after answering "/shutdown". Settings for tests:
//   TOLVA_STANDIN_STATUS   the "/status" body instead of the mock's own
//   TOLVA_STANDIN_CHILD=1  also keeps a child process of its own, as a service
//                          with worker processes does
// Exit codes: 0 after "/shutdown", 2 when the port cannot be had.

#include "MockEngine.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <csignal>
#include <thread>
#include <unistd.h>

int main()
{
    const char* portText = std::getenv ("TOLVA_ENGINE_PORT");
    const int port = portText != nullptr ? std::atoi (portText) : 47821;

    if (const char* child = std::getenv ("TOLVA_STANDIN_CHILD"); child != nullptr && std::string (child) == "1")
    {
        if (::fork() == 0)
        {
            // The worker: sleeps until it is ended, and ends with its parent
            // only when someone ends it (as a careless worker would).
            for (;;)
                ::pause();
        }
    }

    mockengine::MockEngine engine (port);
    if (engine.port() != port)
        return 2;

    if (const char* status = std::getenv ("TOLVA_STANDIN_STATUS"))
        engine.setStatusBody (juce::String::fromUTF8 (status));

    std::atomic<bool> askedToEnd { false };
    engine.setOverride ([&askedToEnd] (const mockengine::Request& r) -> std::optional<mockengine::Response>
    {
        if (r.method == "POST" && r.path == "/shutdown")
        {
            askedToEnd = true;
            return mockengine::Response::text ("{}");
        }
        return std::nullopt;
    });

    while (! askedToEnd)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    // The reply goes out before the service goes.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    return 0;
}
