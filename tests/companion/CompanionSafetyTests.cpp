// The companion on a network it does not trust: requests without this
// start's pass, with another site's name in their Host, and a flood of slow
// connections from other addresses.

#include "tests/companion/CompanionFixture.h"
#include "session/ops/SessionTransport.h"
#include "engine/model/Edit.h"

#include <future>

using namespace companiontest;

namespace
{
    /** One raw request on a fresh connection: its answer's status (0: none),
        read from the status line alone (a stream's answer has no end). */
    int statusOf (int port, const juce::String& target, const juce::String& headerLines)
    {
        Connection c (port);
        juce::MemoryBlock head;
        if (! c.send ("GET " + target + " HTTP/1.1\r\n" + headerLines + "\r\n") || ! c.readUntil (head, "\r\n\r\n"))
            return 0;
        const auto line = head.toString().upToFirstOccurrenceOf ("\r\n", false, false);
        return line.startsWith ("HTTP/1.1 ") ? line.substring (9, 12).getIntValue() : 0;
    }

    /** Runs the message loop until the job is done (the server's timer and
        the posted commands need it) and returns its result. */
    template <typename T>
    T pumpUntilDone (std::future<T>& job)
    {
        while (job.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return job.get();
    }
}

TEST_F (CompanionFixture, EachStartHasItsOwnPassAndTheAddressesCarryIt)
{
    startServer();
    const auto first = server->getAccessKey();
    EXPECT_EQ (first.length(), 26);
    EXPECT_TRUE (first.containsOnly ("abcdefghijkmnpqrstuvwxyz23456789")) << first;

    for (auto& url : server->getUrl())
        EXPECT_TRUE (url.endsWith (":" + juce::String (port) + "/?key=" + first)) << url;

    server->stop();
    EXPECT_EQ (server->getAccessKey(), "");
    EXPECT_TRUE (server->getUrl().isEmpty());
    ASSERT_TRUE (server->start (port));
    EXPECT_EQ (server->getAccessKey().length(), 26);
    EXPECT_NE (server->getAccessKey(), first);
}

TEST_F (CompanionFixture, EveryRouteThatReadsOrSteersTheProjectWantsThisStartsPass)
{
    startServer();
    const auto host = "Host: 127.0.0.1:" + juce::String (port) + "\r\n";
    const auto key = server->getAccessKey();
    auto wrong = key.dropLastCharacters (1) + (key.getLastCharacter() == 'a' ? "b" : "a");

    server->stop();
    ASSERT_TRUE (server->start (port));
    const auto stale = key;
    const auto current = server->getAccessKey();

    struct Route { const char* target; int withKey; };
    const Route routes[] = {
        { "/state",                 200 },
        { "/events",                200 },
        { "/frame?after=0",         204 },
        { "/video",                 200 },
        { "/picture?k=abc",         404 },      // no copy of a film yet
        { "/cmd?do=seek&t=9",       200 },
        { "/cmd?do=log&msg=x",      200 },
        { "/midi?e=903c64",         200 },
    };

    for (const auto& r : routes)
    {
        SCOPED_TRACE (r.target);
        const juce::String target (r.target);
        const auto sep = target.containsChar ('?') ? "&" : "?";
        EXPECT_EQ (statusOf (port, target, host), 401) << "no pass";
        EXPECT_EQ (statusOf (port, target + sep + "key=" + wrong, host), 401) << "one letter off";
        EXPECT_EQ (statusOf (port, target + sep + "key=" + stale, host), 401) << "the last start's";
        EXPECT_EQ (statusOf (port, target + sep + "key=", host), 401) << "empty";
        EXPECT_EQ (statusOf (port, target + sep + "KEY=" + current.toUpperCase(), host), 401) << "the pass is not case-blind";

        // The pass as a header, for clients that are not a browser page.
        std::future<int> keyed = std::async (std::launch::async, [&] { return statusOf (port, target, host + "X-Tolva-Key: " + current + "\r\n"); });
        EXPECT_EQ (pumpUntilDone (keyed), r.withKey) << "with the pass";
    }

    EXPECT_EQ (session->getEdit().getTransport().getPosition(), 9.0) << "only the seek with the pass ran";
    const auto refused = logged().joinIntoString ("\n");
    EXPECT_EQ (logged().size(), 1) << refused;

    // The page's shell tells nothing of the project and needs no pass: the
    // browser asks for the manifest and the icons by itself.
    for (auto* shell : { "/", "/index.html", "/manifest.json", "/sw.js", "/icon-192.png", "/icon-512.png" })
        EXPECT_EQ (get (port, shell, {}, false).status, 200) << shell;
}

// The pass is the whole of the project's guard on the network: anything but
// the very pass, in the address or in the header, is refused, however near it
// comes; the pass itself is let through however the address writes it.
TEST_F (CompanionFixture, OnlyThePassItselfIsLetThroughNotOneNearIt)
{
    startServer();
    const auto host = "Host: 127.0.0.1:" + juce::String (port) + "\r\n";
    const auto key = server->getAccessKey();
    ASSERT_EQ (key.length(), 26);
    // A letter of the pass's alphabet that is not the one at `at`.
    const auto changedAt = [&key] (int at)
    {
        const auto c = key[at] == 'a' ? juce::String ("b") : juce::String ("a");
        return key.substring (0, at) + c + key.substring (at + 1);
    };
    const auto first = key.substring (0, 1), rest = key.substring (1);
    // Its first letter (the pass has digits too) in upper case.
    int letter = 0;
    while (letter < 25 && ! juce::CharacterFunctions::isLetter (key[letter]))
        ++letter;
    const auto firstLetterUp = key.substring (0, letter) + key.substring (letter, letter + 1).toUpperCase() + key.substring (letter + 1);
    // Two neighbours that differ, swapped.
    int pair = 0;
    while (pair < 24 && key[pair] == key[pair + 1])
        ++pair;
    const auto swapped = key.substring (0, pair) + key.substring (pair + 1, pair + 2) + key.substring (pair, pair + 1) + key.substring (pair + 2);

    struct Case { const char* what; juce::String value; };
    const Case nearMisses[] = {
        { "empty",                          "" },
        { "upper-case",                     key.toUpperCase() },
        { "its first letter upper-case",    firstLetterUp },
        { "all but its last character",     key.dropLastCharacters (1) },
        { "its first half",                 key.substring (0, 13) },
        { "its first character",            first },
        { "all but its first character",    rest },
        { "one character more",             key + "a" },
        { "one character more in front",    "a" + key },
        { "a suffix",                       key + "-old" },
        { "twice over",                     key + key },
        { "its first character changed",    changedAt (0) },
        { "a middle character changed",     changedAt (13) },
        { "its last character changed",     changedAt (25) },
        { "two neighbours swapped",         swapped },
    };
    // Only an address can write these: a character percent-encoded or as '+'.
    const Case encodedMisses[] = {
        { "a trailing space",               key + "%20" },
        { "a trailing '+' (a space)",       key + "+" },
        { "a leading space",                "%20" + key },
        { "a trailing tab",                 key + "%09" },
        { "a trailing line end",            key + "%0D%0A" },
        { "a trailing NUL",                 key + "%00" },
        { "a trailing overlong NUL",        key + "%C0%80" },
        { "a trailing non-character",       key + "%FF" },
        { "a trailing percent sign",        key + "%25" },
        { "a trailing accent",              key + "%CC%81" },
    };
    const auto refused = [&] (const juce::String& target, const juce::String& headers) { return statusOf (port, target, host + headers); };

    for (const auto& c : nearMisses)
    {
        SCOPED_TRACE (c.what);
        ASSERT_NE (c.value, key);
        EXPECT_EQ (refused ("/state?key=" + c.value, {}), 401) << "in the address: " << c.value;
        if (c.value.isNotEmpty())
        {
            EXPECT_EQ (refused ("/state", "X-Tolva-Key: " + c.value + "\r\n"), 401) << "in the header: " << c.value;
        }
    }
    for (const auto& c : encodedMisses)
        EXPECT_EQ (refused ("/state?key=" + c.value, {}), 401) << c.what << ": " << c.value;

    // The pass under another name, or a wrong one in the address beside the
    // right one in the header: the address's is the one read.
    EXPECT_EQ (refused ("/state?keys=" + key, {}), 401) << "another name";
    EXPECT_EQ (refused ("/state?ke=" + key, {}), 401) << "another name";
    EXPECT_EQ (refused ("/state?key=" + rest, "X-Tolva-Key: " + key + "\r\n"), 401) << "a wrong pass in the address beside the header's";

    // The pass itself, as the address gives it, in a header, and with one of
    // its letters percent-encoded (the same pass once decoded).
    const auto encodedLetter = "%" + juce::String::toHexString ((int) key[5]).toUpperCase();
    struct Accepted { const char* what; juce::String target, headers; };
    const Accepted accepted[] = {
        { "in the address",                 "/state?key=" + key, {} },
        { "in the header",                  "/state", "X-Tolva-Key: " + key + "\r\n" },
        { "one letter percent-encoded",     "/state?key=" + key.substring (0, 5) + encodedLetter + key.substring (6), {} },
        { "after another value",            "/state?x=1&key=" + key, {} },
    };
    for (const auto& a : accepted)
    {
        std::future<int> keyed = std::async (std::launch::async, [&] { return statusOf (port, a.target, host + a.headers); });
        EXPECT_EQ (pumpUntilDone (keyed), 200) << a.what << ": " << a.target;
    }
}

TEST_F (CompanionFixture, ARequestNamingAnotherServerIsRefusedWhateverItCarries)
{
    startServer();
    const auto p = juce::String (port);
    const auto key = "key=" + server->getAccessKey();

    // A page whose name was pointed at this machine (DNS rebinding) sends
    // its own name, with its own origin, and so it looks same-origin.
    struct Case { juce::String headers; int status; };
    const Case cases[] = {
        { "Host: rebind.example:" + p + "\r\nSec-Fetch-Site: same-origin\r\n",          421 },
        { "Host: rebind.example:" + p + "\r\nOrigin: http://rebind.example:" + p + "\r\n", 421 },
        { "Host: 127.0.0.1\r\n",                                                        421 },   // no port
        { "Host: 127.0.0.1:" + juce::String (port + 1) + "\r\n",                        421 },
        { "Host: 127.0.0.1:" + p + "x\r\n",                                             421 },
        { "Host: 127.0.0.1.evil.example:" + p + "\r\n",                                 421 },
        { "Host: 128.0.0.1:" + p + "\r\n",                                              421 },
        { "Host: 127.0.0.1:" + p + "\r\nHost: rebind.example:" + p + "\r\n",            421 },   // two
        { "",                                                                           421 },   // none
        { "Host: :" + p + "\r\n",                                                       421 },
        { "Host: 127.0.0.1:" + p + "\r\n",                                              200 },
        { "Host: 127.9.3.1:" + p + "\r\n",                                              200 },   // every loopback address
        { "Host: localhost:" + p + "\r\n",                                              200 },
        { "Host: LocalHost.:" + p + "\r\n",                                             200 },
        { "Host: 127.0.0.1:" + p + "\r\nOrigin: http://localhost:" + p + "\r\n",        200 },
        { "Host: 127.0.0.1:" + p + "\r\nOrigin: http://127.0.0.1:8000\r\n",             403 },   // another local origin
        { "Host: 127.0.0.1:" + p + "\r\nSec-Fetch-Site: same-site\r\n",                 403 },
    };

    double expected = 0.0;
    int n = 0;
    for (const auto& c : cases)
    {
        // Each case seeks to a time of its own: only those let through move the playhead.
        const auto seek = "/cmd?do=seek&t=" + juce::String (++n) + "&";
        if (c.status == 200)
            expected = n;

        for (auto& route : juce::StringArray { "/state?", seek, "/?" })
        {
            SCOPED_TRACE ((route + c.headers.replace ("\r\n", "|")).toStdString());
            std::future<int> job = std::async (std::launch::async, [&] { return statusOf (port, route + key, c.headers); });
            EXPECT_EQ (pumpUntilDone (job), c.status);
        }

        std::atomic<bool> after { false };
        juce::MessageManager::callAsync ([&after] { after = true; });
        ASSERT_TRUE (runUntil ([&] { return after.load(); }));
        EXPECT_EQ (session->getEdit().getTransport().getPosition(), expected) << c.headers;
    }
}

TEST (CompanionHttpHost, TheHostMustNameThisServer)
{
    using namespace CompanionHttp;
    const juce::StringArray own { "192.168.1.20", "127.0.0.1", "studio", "studio.local" };

    struct Case { const char* host; bool allowed; };
    const Case cases[] = {
        { "192.168.1.20:47830",     true },
        { "studio.local:47830",     true },
        { "STUDIO:47830",           true },
        { "localhost:47830",        true },
        { "127.0.0.53:47830",       true },
        { "192.168.1.21:47830",     false },
        { "192.168.1.20",           false },
        { "192.168.1.20:80",        false },
        { "192.168.1.20:047830",    false },
        { "[::1]:47830",            false },
        { "127.0.0.256:47830",      false },
        { "127.0.0:47830",          false },
        { "127.0.0.1.nip.io:47830", false },
        { "studio.evil:47830",      false },
        { "user@192.168.1.20:47830", false },
    };

    for (const auto& c : cases)
    {
        const auto r = parseHead (juce::String ("GET / HTTP/1.1\r\nHost: ") + c.host + "\r\n\r\n");
        ASSERT_TRUE (r.has_value()) << c.host;
        EXPECT_EQ (isOwnHost (*r, 47830, own), c.allowed) << c.host;
    }
}

// Hundreds of connections from other addresses that send half a request and
// then nothing: the page's stream goes on and its polls are answered without
// waiting for the flood's connections to give up, and the server holds a
// bounded number of threads. (The time each answer takes is the bench's.)
TEST_F (CompanionFixture, AFloodOfSlowConnectionsLeavesThePageServed)
{
    startServer();
    const auto host = "Host: 127.0.0.1:" + juce::String (port) + "\r\n";

    std::atomic<bool> streaming { true };
    std::atomic<int> events { 0 };
    auto stream = std::async (std::launch::async, [&]
    {
        Connection c (port, 5000);
        c.sendGet ("/events");
        juce::MemoryBlock seen;
        while (streaming && c.readUntil (seen, "\n\n", 3000))
            if (seen.toString().contains ("data: "))
            {
                ++events;
                seen.reset();
            }
    });
    ASSERT_TRUE (runUntil ([&] { return events.load() > 0; }, 10000));

    constexpr int addresses = 4, perAddress = 75;
    std::vector<std::unique_ptr<Connection>> flood;
    for (int a = 0; a < addresses; ++a)
        for (int i = 0; i < perAddress; ++i)
        {
            const auto from = "127.0.0." + juce::String (10 + a);
            flood.push_back (std::make_unique<Connection> (port, 2000, 0, from.toRawUTF8()));
            flood.back()->send ("GET /state?key=" + server->getAccessKey() + " HTTP/1.1\r\n" + host);
        }

    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
    EXPECT_LE (server->getConnectionCount(), CompanionServer::maxConnections);

    const int before = events.load();
    for (int poll = 0; poll < 5; ++poll)
    {
        SCOPED_TRACE (poll);
        // The poll must not wait for a trickling head to give its thread up
        // (which takes crowdedHeadGraceMs, or the head's deadline): a thread
        // is freed for it as it comes. (Polls took 20 s before.)
        std::future<Reply> job = std::async (std::launch::async, [&]
        {
            Connection c (port);
            c.sendGet ("/state");
            return c.readReply (CompanionServer::crowdedHeadGraceMs);
        });
        const auto reply = pumpUntilDone (job);
        EXPECT_EQ (reply.status, 200);
        EXPECT_TRUE (juce::JSON::parse (reply.text()).hasProperty ("mixer"));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    }
    EXPECT_GT (events.load(), before + 10) << "the stream went on meanwhile";
    EXPECT_LE (server->getConnectionCount(), CompanionServer::maxConnections);

    // Trickling heads give their threads up to the queue: none of them
    // holds a thread for long, and when they go the server is quiet again.
    flood.clear();
    EXPECT_TRUE (runUntil ([this] { return server->getConnectionCount() <= 1; }, 20000)) << server->getConnectionCount();
    streaming = false;
    server->stop();
    stream.wait();
}

// A page of another site may send requests but must not read their answers:
// a refusal names no origin that may read it, and a page may not fill the
// performance log.
TEST_F (CompanionFixture, ARefusalIsReadableByNoOtherSiteAndPagesCannotFillTheLog)
{
    startServer();
    const auto p = juce::String (port);
    const auto key = server->getAccessKey();

    struct Case { const char* what; juce::String request; int status; bool readableElsewhere; };
    const Case cases[] = {
        { "no pass",          "GET /state HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n",                                 401, false },
        { "another site",     "GET /state?key=" + key + " HTTP/1.1\r\nHost: 127.0.0.1:" + p
                                  + "\r\nOrigin: http://127.0.0.1:8000\r\n",                                           403, false },
        { "another name",     "GET /state?key=" + key + " HTTP/1.1\r\nHost: rebind.example:" + p + "\r\n",             421, false },
        { "a bad head",       "GET /state?key=" + key + "\r\n",                                                         400, false },
        { "the page's shell", "GET /manifest.json HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n",                           200, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::future<Reply> job = std::async (std::launch::async, [&]
        {
            Connection connection (port);
            connection.send (c.request + "\r\n");
            return connection.readReply();
        });
        const auto reply = pumpUntilDone (job);
        ASSERT_TRUE (reply.received);
        EXPECT_EQ (reply.status, c.status);
        EXPECT_EQ (reply.headers.containsKey ("Access-Control-Allow-Origin"), c.readableElsewhere)
            << reply.headerLines.joinIntoString ("|");
    }

    // Page reports: a line each, whole lines only, a bounded number of them.
    const auto before = logged().size();
    for (int n = 0; n < 50; ++n)
    {
        std::future<int> job = std::async (std::launch::async, [&]
        {
            return get (port, "/cmd?do=log&msg=" + juce::URL::addEscapeChars ("boom\nTOLVA forged line " + juce::String (n), true)).status;
        });
        EXPECT_EQ (pumpUntilDone (job), 200);
    }

    const auto lines = logged();
    const int written = lines.size() - before;
    EXPECT_EQ (written, CompanionServer::pageReportsPerStart + 1) << lines.joinIntoString ("\n");
    for (int i = before; i < lines.size(); ++i)
    {
        EXPECT_TRUE (lines[i].startsWith ("COMPANION ")) << lines[i];
        EXPECT_FALSE (lines[i].containsAnyOf ("\r\n")) << lines[i];
    }
    EXPECT_TRUE (lines[lines.size() - 2].contains ("boom TOLVA forged line 7")) << lines.joinIntoString ("\n");

    // A new start is a new page: its reports are heard again.
    server->stop();
    ASSERT_TRUE (server->start (port));
    std::future<int> again = std::async (std::launch::async, [&] { return get (port, "/cmd?do=log&msg=again").status; });
    EXPECT_EQ (pumpUntilDone (again), 200);
    EXPECT_TRUE (logged().joinIntoString ("\n").contains ("didn't start: again"));
}
