// The contracts of the harness's helpers: waiting keeps the message loop
// running, the raw GET sends exactly its request and gives back exactly what
// the server sent, fetch runs it beside a live message loop, and the engine
// port probe sees a listener come and go.

#include "selftest/SelfTestHttp.h"
#include "selftest/SelfTestWaiting.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <thread>

namespace
{
using namespace SelfTest;

TEST (SelfTestWaiting, WaitingRunsTheMessageLoopSoPostedWorkHappens)
{
    bool posted = false;
    juce::MessageManager::callAsync ([&posted] { posted = true; });
    EXPECT_TRUE (waitUntil ([&posted] { return posted; }, 20000));

    int ticks = 0;
    struct Tick : juce::Timer { int& n; explicit Tick (int& c) : n (c) {} void timerCallback() override { ++n; } } timer (ticks);
    timer.startTimer (10);
    EXPECT_TRUE (spinUntil ([&ticks] { return ticks >= 3; }, 20000)) << "a timer fires while the check waits";
    timer.stopTimer();
}

TEST (SelfTestWaiting, AZeroTimeOutLooksOnceAndRunsNoLoop)
{
    bool posted = false;
    juce::MessageManager::callAsync ([&posted] { posted = true; });
    int asked = 0;
    EXPECT_FALSE (waitUntil ([&] { ++asked; return posted; }, 0));
    EXPECT_EQ (asked, 1);
    EXPECT_FALSE (posted) << "no message was handled";
    waitUntil ([&posted] { return posted; }, 20000);
}

TEST (SelfTestWaiting, TheAnswerIsTheStateAfterTheLastSlice)
{
    // 200 ms in 100-ms slices: a look before each slice, then one more after
    // the last, whose answer is returned.
    int asked = 0;
    EXPECT_TRUE (waitInSteps ([&asked] { return ++asked >= 3; }, 200, 100));
    EXPECT_EQ (asked, 3);

    asked = 0;
    EXPECT_FALSE (waitInSteps ([&asked] { return ++asked >= 4; }, 200, 100));
    EXPECT_EQ (asked, 3) << "no look beyond the time-out";
}

//==============================================================================
// A one-connection server on a free local port: reads the request up to its
// empty line, then sends the reply and keeps the connection open for
// `holdMs` (or until the test ends) before closing, so a client that waits
// for the close is seen.
struct LocalServer
{
    juce::StreamingSocket listener;
    std::thread thread;
    juce::String request;
    std::atomic<bool> served { false }, stop { false };

    LocalServer (juce::MemoryBlock reply, int holdMs)
    {
        EXPECT_TRUE (listener.createListener (0, "127.0.0.1"));
        thread = std::thread ([this, reply, holdMs]
        {
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            if (client == nullptr)
                return;
            juce::MemoryBlock in;
            char c[512];
            while (! in.toString().contains ("\r\n\r\n"))
            {
                if (client->waitUntilReady (true, 10000) != 1)
                    break;
                const int n = client->read (c, sizeof (c), false);
                if (n <= 0)
                    break;
                in.append (c, (size_t) n);
            }
            request = in.toString();
            client->write (reply.getData(), (int) reply.getSize());
            served = true;
            for (int waited = 0; waited < holdMs && ! stop; waited += 10)
                juce::Thread::sleep (10);
            client->close();
        });
    }

    ~LocalServer()
    {
        stop = true;
        listener.close();
        if (thread.joinable())
            thread.join();
    }

    int port() const { return listener.getBoundPort(); }
};

juce::MemoryBlock bytes (const juce::String& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }

TEST (SelfTestHttp, TheRequestIsExactAndTheReplyComesBackUnparsed)
{
    const juce::String reply ("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Odd:  spaced \r\n\r\nbody\r\nline");
    LocalServer server (bytes (reply), 0);
    const auto got = httpGet (server.port(), "/status?x=1", 1 << 20, 20000);
    EXPECT_EQ (server.request, "GET /status?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" + juce::String (server.port()) + "\r\n\r\n");
    EXPECT_EQ (got.toString(), reply) << "status line, headers and body as sent, read until the server closed";
}

TEST (SelfTestHttp, ReadingStopsOnceEnoughBytesHaveCome)
{
    juce::MemoryBlock big (20000, true);
    LocalServer server (big, 60000);
    const auto began = juce::Time::getMillisecondCounterHiRes();
    const auto got = httpGet (server.port(), "/", 100, 60000);
    EXPECT_GE (got.getSize(), 100u);
    EXPECT_LE (got.getSize(), 20000u);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - began, 30000.0) << "it did not wait for the close or the time-out";
}

TEST (SelfTestHttp, AQuietServerIsLeftAtTheTimeOut)
{
    LocalServer server (bytes ("HTTP/1.1 200 OK\r\n"), 60000);
    const auto began = juce::Time::getMillisecondCounterHiRes();
    const auto got = httpGet (server.port(), "/slow", 1 << 20, 400);
    const auto took = juce::Time::getMillisecondCounterHiRes() - began;
    EXPECT_EQ (got.toString(), "HTTP/1.1 200 OK\r\n") << "what came before the time-out";
    EXPECT_GE (took, 400.0);
    EXPECT_LT (took, 30000.0);
}

TEST (SelfTestHttp, NobodyListeningGivesNothing)
{
    int port = 0;
    {
        juce::StreamingSocket probe;
        ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
        port = probe.getBoundPort();
    }
    const auto began = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (httpGet (port, "/", 1000, 1000).getSize(), 0u);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - began, 10000.0);
    EXPECT_FALSE (isPortOpen (port, 300));
}

TEST (SelfTestHttp, FetchWaitsWithTheMessageLoopRunning)
{
    const juce::String reply ("HTTP/1.1 204 No Content\r\n\r\n");
    LocalServer server (bytes (reply), 300);
    int ticks = 0;
    struct Tick : juce::Timer { int& n; explicit Tick (int& c) : n (c) {} void timerCallback() override { ++n; } } timer (ticks);
    timer.startTimer (5);
    EXPECT_EQ (fetch (server.port(), "/x", 1 << 20, 20000), reply);
    timer.stopTimer();
    EXPECT_GT (ticks, 0) << "the message thread kept handling timers while the request ran";
}

TEST (SelfTestHttp, TheEnginePortProbeSeesAListenerComeAndGo)
{
    juce::StreamingSocket engine;
    if (! engine.createListener (enginePort, "127.0.0.1"))
    {
        // Something else holds the port: then something answers on it.
        EXPECT_TRUE (isEnginePortOpen());
        return;
    }
    EXPECT_TRUE (isEnginePortOpen());
    engine.close();
    EXPECT_TRUE (waitUntil ([] { return ! isEnginePortOpen(); }, 20000));
}
} // namespace
