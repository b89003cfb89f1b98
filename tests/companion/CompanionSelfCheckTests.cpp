// The self-check's helpers: the raw loopback GET against the server and
// against a small server of the test's own that answers in odd ways, the
// fetch that keeps the message loop running, the check lines and the level
// poll.

#include "tests/companion/CompanionFixture.h"

#include <future>
#include <iostream>
#include <sstream>

using namespace companiontest;

namespace
{
    /** Accepts one connection and writes the given pieces with pauses between them. */
    struct OddServer
    {
        juce::StreamingSocket listener;
        int port = 0;
        std::future<void> done;

        std::atomic<bool> release { false };

        ~OddServer() { release = true; }

        explicit OddServer (std::vector<std::string> pieces, int pauseMs = 300, bool keepOpen = false)
        {
            for (int attempt = 0; attempt < 20 && port == 0; ++attempt)
                if (listener.createListener (freePort(), "127.0.0.1"))
                    port = listener.getBoundPort();

            done = std::async (std::launch::async, [this, pieces, pauseMs, keepOpen]
            {
                std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
                if (client == nullptr)
                    return;
                char request[2048];
                client->waitUntilReady (true, 5000);
                client->read (request, sizeof (request), false);
                for (auto& p : pieces)
                {
                    client->write (p.data(), (int) p.size());
                    juce::Thread::sleep (pauseMs);
                }
                // Open until the test lets go (at most a minute).
                for (int i = 0; keepOpen && ! release && i < 6000; ++i)
                    juce::Thread::sleep (10);
            });
        }
    };
}

TEST_F (CompanionFixture, TheLoopbackGetReadsTheWholeAnswerOfTheServer)
{
    startServer();
    const auto manifest = CompanionServer::testGet (port, "/manifest.json");
    EXPECT_TRUE (manifest.startsWith ("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE (manifest.contains ("\"display\":\"fullscreen\""));
    EXPECT_TRUE (manifest.endsWith ("}"));

    const auto fetched = CompanionServer::testFetch (port, "/cmd?do=seek&t=1");
    EXPECT_TRUE (fetched.startsWith ("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE (fetched.endsWith ("\r\n\r\n{\"ok\":true}"));

    EXPECT_EQ (CompanionServer::testGet (freePort(), "/"), "") << "nothing listens there";
}

TEST (CompanionSelfCheck, TheLoopbackGetWaitsForTheAnnouncedBodyAndStopsAfterAHeadWithoutOne)
{
    OddServer split ({ "HTTP/1.1 200 OK\r\ncontent-length: 10\r\n\r\n12345", "67890" });
    EXPECT_TRUE (CompanionServer::testGet (split.port, "/x").endsWith ("\r\n\r\n1234567890")) << "a lower-case length, the body in two pieces";

    OddServer open ({ "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n" }, 10, true);
    // Reading on would end only at the GET's own 3000 ms of silence; it
    // returns right after the blank line instead (well within that, however
    // busy the machine).
    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_EQ (CompanionServer::testGet (open.port, "/x"), "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n");
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 2900u);
    open.release = true;
}

TEST (CompanionSelfCheck, CheckLinesSayOkOrWrongAndOneWrongFailsTheRun)
{
    std::stringstream captured;
    auto* old = std::cout.rdbuf (captured.rdbuf());
    bool all = true;
    CompanionServer::testCheck ("x", false, all);
    CompanionServer::testCheck ("a note from the phone", true, all);
    CompanionServer::testFinish (all);
    std::cout.rdbuf (old);

    EXPECT_FALSE (all);
    EXPECT_EQ (captured.str(), "x: WRONG\na note from the phone: ok\nCOMPANION TABS FAIL\n");
}

TEST (CompanionSelfCheck, ThePeakPollReadsInSlicesOf25Ms)
{
    engine::LevelMeasurer::Client client;
    // Under one slice the message loop does not run at all: a message posted
    // before is still waiting afterwards.
    bool ran = false;
    juce::MessageManager::callAsync ([&ran] { ran = true; });
    EXPECT_EQ (CompanionServer::testPeakDb (client, 24), -100.0f);
    EXPECT_FALSE (ran);
    EXPECT_EQ (CompanionServer::testPeakDb (client, 25), -100.0f);
    EXPECT_TRUE (ran) << "one slice runs it";

    client.setNumChannelsUsed (1);
    client.updateAudioLevel (0, -12.0f);
    EXPECT_EQ (CompanionServer::testPeakDb (client, 100), -12.0f);
    EXPECT_EQ (CompanionServer::testPeakDb (client, 100), -100.0f) << "each read resets it";
}

TEST_F (CompanionFixture, AFullServerServesTheNextClientAsSoonAsAThreadIsFree)
{
    startServer();
    std::vector<std::unique_ptr<Connection>> streams;
    // From three addresses: one address holds at most its share of the threads.
    for (int i = 0; i < CompanionServer::maxConnections; ++i)
    {
        const auto from = "127.0.0." + juce::String (2 + i / CompanionServer::maxConnectionsPerPeer);
        streams.push_back (std::make_unique<Connection> (port, 5000, 0, from.toRawUTF8()));
        streams.back()->sendGet ("/events");
        ASSERT_EQ (streams.back()->readReply().status, 200) << i;
    }
    ASSERT_TRUE (runUntil ([this] { return server->getEventStreamCount() == CompanionServer::maxConnections; }));

    auto waiting = std::async (std::launch::async, [this] { return get (port, "/sw.js"); });
    EXPECT_EQ (waiting.wait_for (std::chrono::milliseconds (1500)), std::future_status::timeout)
        << "every thread streams: the next client waits";

    streams.front()->close();
    while (waiting.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    const auto r = waiting.get();
    EXPECT_EQ (r.status, 200);
    EXPECT_TRUE (r.whole);
}

// A call posted on the server's behalf (the tabs check runs from one) does
// nothing once the server is gone: its token expires with it, not before.
TEST_F (CompanionFixture, TheAliveTokenLastsAsLongAsTheServer)
{
    startServer();
    const auto token = server->getAliveToken();
    EXPECT_FALSE (token.expired());
    server->stop();
    EXPECT_FALSE (token.expired());
    server.reset();
    EXPECT_TRUE (token.expired());
}
