#pragma once

// The raw HTTP and port helpers of the self-tests: a GET written by hand on a
// TCP socket to 127.0.0.1 (the reply comes back unparsed, status line and
// headers included, so a check sees exactly what the server sent), the same on
// a short-lived background thread while the message loop keeps running, and a
// probe of the Tolva Engine's port.

#include <juce_core/juce_core.h>

namespace SelfTest
{
/** The Tolva Engine service's port on 127.0.0.1. */
constexpr int enginePort = 47821;

/** Any thread. Connects to 127.0.0.1:`port` (2000 ms allowed), sends
    "GET <path> HTTP/1.1", "Host: 127.0.0.1:<port>" and an empty line, and reads until at least
    `maxBytes` have arrived, the peer closes, a read fails, or `timeoutMs` have
    passed since the request went out (waiting at most 100 ms a time for the
    socket). Returns everything received; empty when the connection failed. */
juce::MemoryBlock httpGet (int port, const juce::String& path, int maxBytes, int timeoutMs);

/** Message thread. httpGet on a thread of its own while this thread runs the
    message loop (spinUntil with timeoutMs + 3000 ms); the reply as text. The
    reply and its done flag are shared with the thread, so a late answer never
    writes into a caller that has moved on. */
juce::String fetch (int port, const juce::String& path, int maxBytes, int timeoutMs);

/** Any thread. True when a TCP connection to 127.0.0.1:`port` succeeds within `timeoutMs`. */
bool isPortOpen (int port, int timeoutMs);

/** True when the Tolva Engine's port accepts a connection within 300 ms. */
bool isEnginePortOpen();
} // namespace SelfTest
