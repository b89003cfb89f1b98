#pragma once

// The tests' own HTTP client for the companion server: raw loopback sockets,
// so that a test controls every byte it sends (split requests, pauses, bad
// heads, vanishing mid-answer) and sees every byte the server writes.

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace companiontest
{
/** One answer as it came over the wire. */
struct Reply
{
    bool received = false;          // a whole header block came
    int status = 0;
    juce::String statusLine;
    juce::StringPairArray headers { false };   // names compare without case
    juce::StringArray headerLines;  // in order, as written
    juce::MemoryBlock body;
    /** The body is as long as Content-Length says (or, without one, the peer closed). */
    bool whole = false;

    juce::String header (const juce::String& name) const   { return headers[name]; }
    juce::String text() const;
};

/** A connection to the server on 127.0.0.1. */
class Connection
{
public:
    /** receiveBufferBytes above 0 makes the socket's receive buffer that
        small (a phone on a slow network, or one that stopped reading);
        fromAddress binds the client's end to another loopback address
        ("127.0.0.2": another machine, as the server sees it). */
    explicit Connection (int port, int timeoutMs = 5000, int receiveBufferBytes = 0, const char* fromAddress = nullptr);
    ~Connection();

    bool isOpen() const noexcept    { return fd >= 0; }
    bool send (const juce::String& bytes);
    bool sendRaw (const void*, size_t);
    /** A GET of the target with extra header lines ("Name: value\r\n" each),
        with "Host: 127.0.0.1:<port>" and, unless withKey is false or the
        target names a key itself, the pass of this process's server on the
        port (as the page sends it). */
    bool sendGet (const juce::String& target, const juce::String& extraHeaders = {}, bool withKey = true);

    /** Reads one answer: its head, then Content-Length bytes (or, without a
        length, until the peer closes). Waits up to timeoutMs for each byte. */
    Reply readReply (int timeoutMs = 10000);
    /** Reads exactly n bytes (false when they did not come in time). */
    bool readBytes (juce::MemoryBlock& into, size_t n, int timeoutMs = 10000);
    /** Reads up to and including the first occurrence of the marker. */
    bool readUntil (juce::MemoryBlock& into, const juce::String& marker, int timeoutMs = 10000);
    /** True when the server closed the connection (a read gives 0) within the time. */
    bool closedByPeer (int timeoutMs = 10000);
    /** Whatever arrives within the time (for "nothing came" checks). */
    juce::MemoryBlock readAvailable (int timeoutMs);

    void close();

private:
    int fd = -1, port = 0;
    juce::MemoryBlock buffered;
    int fill (int timeoutMs);       // 1 more bytes, 0 time-out, -1 closed or error
};

/** Connect, GET, read the answer, close. */
Reply get (int port, const juce::String& target, const juce::String& extraHeaders = {}, bool withKey = true);

/** The target with "key=" and the pass of this process's server on the port
    added (unchanged when none listens there or it names a key already). */
juce::String withKey (int port, const juce::String& target);

/** The same through curl (the answer's head and body), or nothing when curl is missing. */
struct CurlResult
{
    bool ran = false;
    int exitCode = -1;
    juce::String head, body;
};
CurlResult curl (int port, const juce::String& target, const juce::StringArray& extraArgs = {});

/** Runs the message loop until the condition holds or the time is up. */
bool runUntil (const std::function<bool()>&, int timeoutMs = 30000);

/** A free TCP port on this machine (one the system hands out). */
int freePort();
} // namespace companiontest
