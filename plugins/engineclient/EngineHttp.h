#pragma once

// The plug-ins' one way of talking HTTP/1.1 to the Tolva Engine on the loopback
// address. A request either answers (a status line and a body came back within
// its time-out) or gives no response; nothing else. It is a small client of its
// own, not JUCE's URL streams: the time-out bounds the whole request (connect,
// send and reply together) however the service behaves, a reply larger than the
// caller allows is never read into memory, writes never raise SIGPIPE inside a
// host, and a thread asked to exit stops waiting within 50 ms.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>
#include <optional>

namespace tolva::engineclient
{
/** Where the service listens: always 127.0.0.1, the port is the protocol's
    47821 (tests start their own service on a free port). */
struct Endpoint
{
    static constexpr int defaultPort = 47821;
    int port = defaultPort;
};

struct HttpRequest
{
    juce::String method = "GET";          // "GET", "POST", "DELETE"
    juce::String path = "/";              // begins with "/", query included, already encoded
    const void* body = nullptr;           // POST body, sent whole
    std::size_t bodySize = 0;
    bool octetStream = false;             // adds "Content-Type: application/octet-stream"
    int timeoutMs = 1000;                 // the whole request
    std::size_t maxReplyBytes = 1u << 20; // a longer body is not read (HttpReply::tooLarge)
    /** Asked between waits; true stops the request (no response). Empty: the
        calling juce::Thread's exit request. */
    std::function<bool()> shouldAbort;
};

struct HttpReply
{
    int status = 0;          // read for logs only: the protocol judges a reply by its body
    juce::MemoryBlock body;  // empty when tooLarge
    bool tooLarge = false;   // the body was longer than maxReplyBytes
};

/** Sends the request and reads the reply to its end. No response (refused,
    timed out, closed before a status line, aborted): nothing. Any thread; blocks
    the caller, so never the audio or the message thread. */
std::optional<HttpReply> sendRequest (const Endpoint&, const HttpRequest&);
} // namespace tolva::engineclient
