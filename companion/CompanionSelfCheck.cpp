/*
 * Helpers with which the program tests its own server: requests over the loopback address, an
 * event stream held open, a peak level reading and the printed verdict. testGet() blocks its
 * caller, so testFetch() runs it on a detached thread and keeps the message loop going meanwhile,
 * for work that the server needs done there. testCheck() gathers the results in one flag, which
 * testFinish() turns into the process's exit code.
 */
#include "companion/CompanionServerParts.h"
#include "platform/DetachedThread.h"

#include <iostream>

juce::String CompanionServer::testGet (int port, const juce::String& path)
{
    juce::StreamingSocket socket;
    if (! socket.connect ("127.0.0.1", port, 2000))
        return {};

    // As the page asks: by the server's address, with the pass of this start.
    auto target = path;
    if (const auto key = keyForPort (port); key.isNotEmpty())
        target << (target.containsChar ('?') ? "&" : "?") << "key=" << key;
    const auto request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + juce::String (port) + "\r\n\r\n";
    socket.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());

    juce::MemoryBlock buffer;

    if (socket.waitUntilReady (true, 3000) == 1)
    {
        for (;;)
        {
            char chunk[8192];
            const int n = socket.read (chunk, (int) sizeof (chunk), false);
            if (n <= 0)
                break;

            buffer.append (chunk, (size_t) n);
            // The whole buffer is converted again after each read, because the blank line that
            // ends the head may be split between two chunks.
            const auto text = CompanionHttp::textFromBytes (static_cast<const char*> (buffer.getData()), buffer.getSize());
            const int h = text.indexOf ("\r\n\r\n");

            if (h >= 0)
            {
                const auto head = text.substring (0, h);
                const int at = head.indexOfIgnoreCase ("Content-Length: ");
                const auto length = at < 0 ? 0 : head.substring (at + 16).getLargeIntValue();
                // With a head of 100 characters and a length of 50, the response is complete at
                // 154 bytes, the blank line's four included. Without this test a connection kept
                // alive would hold the loop until the 3 s wait ran out.
                if ((juce::int64) buffer.getSize() >= length + h + 4)
                    break;
            }

            if (socket.waitUntilReady (true, 3000) != 1)
                break;
        }
    }

    socket.close();
    return CompanionHttp::textFromBytes (static_cast<const char*> (buffer.getData()), buffer.getSize());
}

juce::String CompanionServer::testFetch (int port, const juce::String& path)
{
    struct Fetch
    {
        juce::String response, path;
        std::atomic<bool> done { false };
    };

    // Shared with the thread, which may still write its response after this method has given up
    // and returned.
    auto fetch = std::make_shared<Fetch>();
    fetch->path = path;

    platform::launchDetached ([fetch, port]
    {
        fetch->response = testGet (port, fetch->path);
        fetch->done.store (true);
    });

    // At most 500 rounds of 20 ms, about 10 s.
    for (int i = 0; i < 500 && ! fetch->done.load(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    return fetch->done.load() ? fetch->response : juce::String();
}

void CompanionServer::testEventStream (int port, std::shared_ptr<std::atomic<bool>> open)
{
    platform::launchDetached ([port, open]
    {
        juce::StreamingSocket socket;
        if (socket.connect ("127.0.0.1", port, 2000))
        {
            const auto request = "GET /events?key=" + keyForPort (port) + " HTTP/1.1\r\nHost: 127.0.0.1:" + juce::String (port) + "\r\n\r\n";
            socket.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());

            // The server sends a state or a ping at least every 5 s; a wait of
            // just that long would give up on a loaded machine, where the
            // ping comes a little late, and no state would be published after.
            juce::HeapBlock<char> scratch (16384);
            while (socket.waitUntilReady (true, 15000) == 1 && socket.read (scratch.get(), 16384, false) > 0)
            {}
        }

        // Reached after a failed connection too, so the caller's flag does not stay set without a
        // stream.
        open->store (false);
        socket.close();
    });
}

float CompanionServer::testPeakDb (engine::LevelMeasurer::Client& client, int ms)
{
    // 1000 ms gives 40 rounds; below 25 ms there are none and the result is -100.
    const int n = ms / 25;
    float best = -100.0f;

    for (int i = 0; i < n; ++i)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (25);
        // Each reading clears the level, so it covers the time since the one before, and the
        // maximum over all rounds is the peak of the whole span.
        best = std::max (best, client.getNumChannelsUsed() > 0 ? client.getAndClearAudioLevel (0) : -100.0f);
    }

    return best;
}

void CompanionServer::testCheck (const juce::String& text, bool passed, bool& allPassed)
{
    std::cout << text << ": " << (passed ? "ok" : "WRONG") << std::endl;
    allPassed = allPassed && passed;
}

void CompanionServer::testFinish (bool allPassed)
{
    std::cout << (allPassed ? "COMPANION TABS PASS" : "COMPANION TABS FAIL") << std::endl;

    if (auto* app = juce::JUCEApplicationBase::getInstance())
    {
        // Set before quit(), so that the exit code is in place when the application shuts down.
        app->setApplicationReturnValue (allPassed ? 0 : 1);
        app->quit();
    }
}
