/*
 * Talks to servers on this machine over plain sockets. httpGet blocks its thread, so fetch moves
 * it to a detached thread and spins the message loop until the reply is in, which lets a server
 * that needs the message thread answer.
 */
#include "selftest/SelfTestHttp.h"

#include "selftest/SelfTestWaiting.h"

#include <atomic>
#include <memory>
#include <thread>

namespace SelfTest
{
juce::MemoryBlock httpGet (int port, const juce::String& path, int maxBytes, int timeoutMs)
{
    juce::MemoryBlock received;
    juce::StreamingSocket socket;
    if (! socket.connect ("127.0.0.1", port, 2000))
        return received;

    // The server's own name and port: the companion answers nothing else.
    const auto request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + juce::String (port) + "\r\n\r\n";
    const auto bytes = request.toStdString();
    if (socket.write (bytes.data(), (int) bytes.size()) != (int) bytes.size())
        return received;

    // The clock starts after connecting and sending, so the connection time is not part of
    // timeoutMs.
    const auto sent = juce::Time::getMillisecondCounterHiRes();
    char chunk[8192];
    // The limit is checked between reads, so the reply can pass it by up to 8191 bytes.
    while ((int) received.getSize() < maxBytes)
    {
        if (juce::Time::getMillisecondCounterHiRes() - sent >= timeoutMs)
            break;
        // Short waits bring the loop back to the deadline check even when the peer stays silent.
        const int ready = socket.waitUntilReady (true, 100);
        if (ready < 0)
            break;
        if (ready == 0)
            continue;
        const int n = socket.read (chunk, (int) sizeof (chunk), false);
        if (n <= 0)
            break;
        received.append (chunk, (size_t) n);
    }
    socket.close();
    return received;
}

juce::String fetch (int port, const juce::String& path, int maxBytes, int timeoutMs)
{
    struct Shared
    {
        juce::MemoryBlock reply;
        std::atomic<bool> done { false };
    };
    auto shared = std::make_shared<Shared>();
    std::thread ([shared, port, path, maxBytes, timeoutMs]
    {
        shared->reply = httpGet (port, path, maxBytes, timeoutMs);
        // Set after the reply is stored: the waiting thread reads the reply only once it sees this
        // flag.
        shared->done = true;
    }).detach();

    // The extra 3000 ms cover the 2000 ms allowed for connecting and a last 100 ms wait.
    if (! spinUntil ([shared] { return shared->done.load(); }, timeoutMs + 3000))
        return {};
    return shared->reply.toString();
}

bool isPortOpen (int port, int timeoutMs)
{
    juce::StreamingSocket socket;
    const bool connected = socket.connect ("127.0.0.1", port, timeoutMs);
    socket.close();
    return connected;
}

bool isEnginePortOpen()
{
    return isPortOpen (enginePort, 300);
}
} // namespace SelfTest
