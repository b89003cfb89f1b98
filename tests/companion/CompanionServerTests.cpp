/*
 * Drives a live CompanionServer over local sockets and checks the answers, byte for byte where the
 * wire format matters, along with what commands do to the Session behind it. Test bodies run on
 * the message thread, and clients that must wait or overlap run in std::async threads. A command
 * is answered first and carried out on the message thread later, so a check on its effect polls
 * with runUntil, which lets messages through until the condition holds. Reader threads return
 * their verdict as a value and leave the asserting to the test body. The server, session and port
 * live in the fixture and are shared by its helpers.
 */
#include "tests/companion/CompanionFixture.h"

#include "settings/Settings.h"
#include "session/ops/SessionTransport.h"
#include "engine/model/Edit.h"

#include <future>
#include <thread>

using namespace companiontest;

namespace
{
    // Undoes the gzip coding of a body so that it can be compared with the plain page.
    juce::String gunzip (const juce::MemoryBlock& packed)
    {
        // The stream reads packed in place without a copy, so the block has to outlive it.
        juce::MemoryInputStream in (packed, false);
        // The decompressor borrows the source stream without owning it, which is why both live on
        // the stack in this order. The gzipFormat argument makes it expect a gzip header instead
        // of the zlib one.
        juce::GZIPDecompressorInputStream gz (&in, false, juce::GZIPDecompressorInputStream::gzipFormat);
        return gz.readEntireStreamAsString();
    }

    /** The whole head of an answer as it was written. */
    juce::String rawHead (const Reply& r)
    {
        // The last header needs its own line end and the head then closes with an empty line,
        // hence the double line break. Comparing this string pins the order of the headers and
        // also shows that no further header was sent.
        return r.statusLine + "\r\n" + r.headerLines.joinIntoString ("\r\n") + "\r\n\r\n";
    }
}

// Walks one server object through its states: off by default, refused on a taken port, running on
// a free one, stopped again. A failed start must not spoil the object for the next start.
TEST_F (CompanionFixture, TheServerIsOffUntilTurnedOnAndABusyPortLeavesItOffWithASentence)
{
    server = std::make_unique<CompanionServer> ([this] { return session.get(); });
    EXPECT_EQ (CompanionServer::getInstance(), server.get());

    // No settings store: the defaults, which keep it off.
    server->applySettings();
    EXPECT_FALSE (server->isRunning());
    EXPECT_FALSE (Connection (CompanionServer::defaultPort, 500).isOpen() && server->isRunning());

    // Holds a port for as long as the test runs, so that the server's own attempt to listen there
    // must fail.
    juce::StreamingSocket blocker;
    int busy = 0;
    // A port reported as free can be taken by another program before it is bound, so the bind is
    // tried up to 20 times. busy stays 0 if none succeeds, and the assertion after the loop ends
    // the test there.
    for (int attempt = 0; attempt < 20 && busy == 0; ++attempt)
        if (blocker.createListener (freePort()))
            busy = blocker.getBoundPort();
    ASSERT_NE (busy, 0);

    EXPECT_FALSE (server->start (busy));
    EXPECT_FALSE (server->isRunning());
    // The whole sentence is compared, so a change to the wording in the server has to be made here
    // too.
    EXPECT_EQ (server->getLastError(), "Port " + juce::String (busy) + " is in use or blocked");
    EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread()) << "and the caller carries on";

    const int free = freePort();
    ASSERT_TRUE (server->start (free));
    EXPECT_TRUE (server->isRunning());
    // A successful start clears the sentence left by the failed one.
    EXPECT_EQ (server->getLastError(), "");
    EXPECT_EQ (get (free, "/sw.js").status, 200);

    server->stop();
    EXPECT_FALSE (server->isRunning());
    EXPECT_FALSE (Connection (free, 1000).isOpen()) << "nothing listens once stopped";
}

TEST (CompanionAddresses, PrivateNetworksComeFirstAndLoopbackAndLinkLocalNever)
{
    const auto urls = CompanionServer::orderAddresses ({ "203.0.113.7", "127.0.0.1", "10.0.0.5", "169.254.3.4", "172.15.0.2",
                                                        "172.31.0.2", "0.0.0.0", "192.168.1.20", "10.0.0.5", "172.16.9.9" },
                                                      47830);
    const juce::StringArray expected { "http://10.0.0.5:47830", "http://172.31.0.2:47830", "http://192.168.1.20:47830",
                                       "http://172.16.9.9:47830", "http://203.0.113.7:47830", "http://172.15.0.2:47830" };
    EXPECT_EQ (urls.joinIntoString (" "), expected.joinIntoString (" "));
}

TEST_F (CompanionFixture, EveryFileRouteAnswersItsStatusHeadersAndBody)
{
    startServer();
    const auto page = CompanionServer::webPage();

    // One row per request target: the status, content type and cache rule expected for it. The
    // body is checked by rules inside the loop.
    struct Case { const char* target; int status; const char* type; const char* cache; };
    // The query in "/?app=1" must not change which file is served, and near misses such as
    // "/index.htm" or an upper-case "/CMD" must not match a route. Icons may be cached for a day
    // (86400 seconds), while the other answers, errors included, must not be stored.
    const Case cases[] = {
        { "/",                     200, "text/html; charset=utf-8",  "no-cache, no-store" },
        { "/index.html",           200, "text/html; charset=utf-8",  "no-cache, no-store" },
        { "/?app=1",               200, "text/html; charset=utf-8",  "no-cache, no-store" },
        { "/manifest.json",        200, "application/manifest+json", "no-cache, no-store" },
        { "/sw.js",                200, "text/javascript",           "no-cache, no-store" },
        { "/icon-192.png",         200, "image/png",                 "max-age=86400" },
        { "/apple-touch-icon.png", 200, "image/png",                 "max-age=86400" },
        { "/favicon.ico",          200, "image/png",                 "max-age=86400" },
        { "/icon-512.png",         200, "image/png",                 "max-age=86400" },
        { "/inter.otf",            404, "text/plain",                "no-cache, no-store" },    // no fonts in a test build
        { "/allura.ttf",           404, "text/plain",                "no-cache, no-store" },
        { "/script.otf",           404, "text/plain",                "no-cache, no-store" },
        { "/index.htm",            404, "text/plain",                "no-cache, no-store" },
        { "/CMD",                  404, "text/plain",                "no-cache, no-store" },
        { "/../../etc/passwd",     404, "text/plain",                "no-cache, no-store" },
        { "/picture",              404, "text/plain",                "no-cache, no-store" },    // no proxy yet
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target);
        const auto r = get (port, c.target);
        ASSERT_TRUE (r.received);
        // A body may arrive cut short even when the head is fine, so completeness is checked apart
        // from the status.
        EXPECT_TRUE (r.whole);
        EXPECT_EQ (r.status, c.status);
        EXPECT_EQ (r.header ("Content-Type"), c.type);
        EXPECT_EQ (r.header ("Cache-Control"), c.cache);
        EXPECT_EQ (r.header ("Connection"), "close");
        EXPECT_EQ (r.header ("Access-Control-Allow-Origin"), "*");
        EXPECT_EQ (r.header ("Content-Length"), juce::String ((int) r.body.getSize()));

        const juce::String target (c.target);
        if (target == "/" || target == "/index.html" || target == "/?app=1")
            EXPECT_EQ (r.text(), page);
        // "/picture" is a known route with nothing to show yet, so it shares status 404 with
        // unknown paths but has its own text.
        if (c.status == 404)
            EXPECT_EQ (r.text(), target == "/picture" ? "Not ready" : "Not found");
        if (juce::String (c.type) == "image/png")
        {
            // Decoding the image proves more than the content type does: the bytes must be a
            // readable square picture of the size the route promises.
            auto image = juce::ImageFileFormat::loadFrom (r.body.getData(), r.body.getSize());
            ASSERT_TRUE (image.isValid());
            // The favicon and the touch icon are expected at 192 pixels as well; "/icon-512.png"
            // is the one exception.
            EXPECT_EQ (image.getWidth(), target == "/icon-512.png" ? 512 : 192);
            EXPECT_EQ (image.getHeight(), image.getWidth());
        }
    }

    const auto manifest = get (port, "/manifest.json");
    // Compares the complete head, so adding, removing or reordering a header of this answer breaks
    // the test.
    EXPECT_EQ (rawHead (manifest), "HTTP/1.1 200 OK\r\nContent-Type: application/manifest+json\r\nContent-Length: "
                                   + juce::String ((int) manifest.body.getSize())
                                   + "\r\nCache-Control: no-cache, no-store\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE (manifest.text().contains ("\"display\":\"fullscreen\""));
    EXPECT_TRUE (manifest.text().contains ("\"orientation\":\"landscape\""));
    // "start_url" carries the "?app=1" query, which the table above expects to be answered with
    // the same page as "/".
    EXPECT_TRUE (manifest.text().startsWith ("{\"name\":\"Tolva Companion\",\"short_name\":\"Tolva\",\"id\":\"/\",\"start_url\":\"/?app=1\""));
    EXPECT_TRUE (juce::JSON::parse (manifest.text()).isObject());

    EXPECT_EQ (get (port, "/sw.js").text(),
               "self.addEventListener('install', e => self.skipWaiting());\n"
               "self.addEventListener('activate', e => e.waitUntil(self.clients.claim()));\n"
               "self.addEventListener('fetch', () => {});\n");

    // The page gzipped for a browser that takes it, plain for one that does not.
    const auto packed = get (port, "/", "Accept-Encoding: gzip, deflate\r\n");
    EXPECT_EQ (packed.header ("Content-Encoding"), "gzip");
    // The same address has two forms of body, so Vary tells caches to keep them apart by
    // Accept-Encoding.
    EXPECT_EQ (packed.header ("Vary"), "Accept-Encoding");
    EXPECT_EQ (packed.header ("Connection"), "close");
    EXPECT_EQ (packed.header ("Access-Control-Allow-Origin"), "");
    EXPECT_EQ (gunzip (packed.body), page);
    // "identity" asks for no coding at all, so a client that sends Accept-Encoding without gzip
    // must still get the plain page.
    const auto identity = get (port, "/index.html", "Accept-Encoding: identity\r\n");
    EXPECT_EQ (identity.header ("Content-Encoding"), "");
    EXPECT_EQ (identity.text(), page);

    const auto lines = logged();
    // The log counts bytes as sent. The plain size is therefore the UTF-8 length, which exceeds
    // the character count as soon as the page holds a non-ASCII character, and the gzip line uses
    // the packed size.
    const auto plainLine = "COMPANION page to 127.0.0.1: sent (" + juce::String ((int) page.getNumBytesAsUTF8()) + " bytes)";
    EXPECT_TRUE (lines.contains (plainLine)) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("COMPANION page to 127.0.0.1: sent (" + juce::String ((int) packed.body.getSize()) + " bytes gzip)"));
}

// Repeats some of the checks with an independent HTTP client, so that a mistake shared by the
// server and the test's own client does not go unnoticed.
TEST_F (CompanionFixture, CurlGetsTheSameAnswers)
{
    startServer();

    // The first call doubles as the probe for curl. Without it the test is reported as skipped,
    // not failed.
    const auto manifest = curl (port, "/manifest.json");
    if (! manifest.ran)
        GTEST_SKIP() << "curl is not installed";

    EXPECT_EQ (manifest.exitCode, 0);
    EXPECT_TRUE (manifest.head.startsWith ("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE (manifest.head.contains ("Content-Type: application/manifest+json\r\n"));
    EXPECT_EQ (manifest.body, get (port, "/manifest.json").text());

    // With --compressed curl asks for gzip and unpacks the body itself, so the head still names
    // the coding while the body equals the plain page.
    const auto page = curl (port, "/?app=1", { "--compressed" });
    EXPECT_EQ (page.exitCode, 0);
    EXPECT_TRUE (page.head.contains ("Content-Encoding: gzip"));
    EXPECT_EQ (page.body, CompanionServer::webPage());

    const auto command = curl (port, "/cmd?do=seek&t=3");
    EXPECT_EQ (command.exitCode, 0);
    EXPECT_TRUE (command.head.contains ("Connection: keep-alive"));
    EXPECT_EQ (command.body, "{\"ok\":true}");

    // An Origin naming another site marks a request made by a foreign page, and a command with it
    // is refused.
    const auto refused = curl (port, "/cmd?do=play", { "-H", "Origin: http://evil.example" });
    EXPECT_TRUE (refused.head.startsWith ("HTTP/1.1 403 Forbidden"));
    EXPECT_EQ (refused.body, "Forbidden");
}

// Sends three requests over one socket, which works because each answer gives its exact length and
// leaves the connection open.
TEST_F (CompanionFixture, CommandsAndMidiKeepTheConnectionAndTheLogCommandWritesALine)
{
    startServer();
    Connection c (port);
    ASSERT_TRUE (c.isOpen());

    ASSERT_TRUE (c.sendGet ("/cmd?do=seek&t=1"));
    auto first = c.readReply();
    // The length is that of {"ok":true}, 11 bytes. Unlike the file routes, a command answer names
    // keep-alive and carries no Access-Control-Allow-Origin header.
    EXPECT_EQ (rawHead (first), "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n"
                                "Cache-Control: no-cache, no-store\r\nConnection: keep-alive\r\n\r\n");
    EXPECT_EQ (first.text(), "{\"ok\":true}");

    // The upper-case DO shows that the parameter name is matched without regard to case. The
    // message is longer than the log accepts: 500 characters go in.
    ASSERT_TRUE (c.sendGet ("/cmd?DO=log&msg=" + juce::String::repeatedString ("x", 500)));
    EXPECT_EQ (c.readReply().text(), "{\"ok\":true}") << "the second request on the same connection";

    ASSERT_TRUE (c.sendGet ("/midi?e=903c64"));
    EXPECT_EQ (c.readReply().text(), "{\"ok\":false}") << "no virtual input is held before the first tick";

    // Of the 500 characters sent, exactly 400 reach the log, so one request cannot write a line of
    // any length.
    const auto line = "COMPANION page at 127.0.0.1 didn't start: " + juce::String::repeatedString ("x", 400);
    EXPECT_TRUE (logged().contains (line));

    // The commands ran on the message thread, after their answers.
    EXPECT_TRUE (runUntil ([this] { return std::abs (session->getEdit().getTransport().getPosition() - 1.0) < 1.0e-6; }));
}

// Each case goes out on a fresh connection and must end with an error status, "Connection: close"
// and a closed socket. After a request that cannot be parsed there is no known point where the
// next one would begin.
TEST_F (CompanionFixture, MalformedAndOversizedRequestsGet400AndAClosedConnection)
{
    startServer();
    // A matching Host and the access key are given to the 413 and 403 cases, so that what is left
    // to refuse is the body size or the foreign origin.
    const auto host = "Host: 127.0.0.1:" + juce::String (port) + "\r\n";
    const auto key = "key=" + server->getAccessKey();

    // 150 short header lines come to about 1400 bytes, far less than the 20000-byte cases in the
    // table, so here it is the number of lines that is too much.
    juce::String manyHeaders ("GET / HTTP/1.1\r\n");
    for (int i = 0; i < 150; ++i)
        manyHeaders << "X-" << i << ": y\r\n";

    struct Case { juce::String bytes; int status; };
    // The rows go from broken request lines through bad headers to oversized heads, all 400. The
    // 413 row announces 2000000 bytes but sends none, so the refusal has to come from the
    // Content-Length header alone.
    const Case cases[] = {
        { "GARBAGE\r\n\r\n", 400 },
        { "GET\r\n\r\n", 400 },
        { "GET /\r\n\r\n", 400 },
        { "GET / HTTP/1.1\nHost: x\n\n\r\n\r\n", 400 },
        { "GET noslash HTTP/1.1\r\n\r\n", 400 },
        { "GET / HTTP/1.1\r\nno colon here\r\n\r\n", 400 },
        { "GET / HTTP/1.1\r\nContent-Length: banana\r\n\r\n", 400 },
        { "GET /" + juce::String::repeatedString ("a", 20000) + " HTTP/1.1\r\n\r\n", 400 },
        { "GET / HTTP/1.1\r\nX: " + juce::String::repeatedString ("b", 20000) + "\r\n\r\n", 400 },
        { manyHeaders + "\r\n", 400 },
        { "POST /cmd?do=play&" + key + " HTTP/1.1\r\n" + host + "Content-Length: 2000000\r\n\r\n", 413 },
        { "GET /cmd?do=play&" + key + " HTTP/1.1\r\n" + host + "Origin: http://evil.example\r\n\r\n", 403 },
        { "GET /midi?e=903c64&" + key + " HTTP/1.1\r\n" + host + "Sec-Fetch-Site: cross-site\r\n\r\n", 403 },
    };

    for (const auto& c : cases)
    {
        // Shows the start of the request on one line in a failure message, with line ends turned
        // into bars.
        SCOPED_TRACE (c.bytes.substring (0, 50).replace ("\r\n", "|"));
        Connection conn (port);
        ASSERT_TRUE (conn.send (c.bytes));
        const auto r = conn.readReply();
        ASSERT_TRUE (r.received);
        EXPECT_EQ (r.status, c.status);
        EXPECT_EQ (r.header ("Connection"), "close");
        EXPECT_TRUE (conn.closedByPeer());
    }

    // Raw binary, then a well-formed request: the server is still there.
    Connection junk (port);
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    juce::Random random (78);
    juce::MemoryBlock noise (3000);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    junk.sendRaw (noise.getData(), noise.getSize());
    // Ends the head, so that the server can judge the noise at once and need not wait for more.
    junk.send ("\r\n\r\n");
    EXPECT_EQ (junk.readReply().status, 400);

    EXPECT_EQ (get (port, "/sw.js").status, 200);
    EXPECT_EQ (get (port, "/cmd?do=seek&t=0", "Origin: http://127.0.0.1:" + juce::String (port) + "\r\n").status, 200)
        << "the page's own address may steer";
    EXPECT_EQ (session->getEdit().getTransport().getPosition(), 0.0) << "the refused commands did nothing";
}

// Checks that the server finds request boundaries by the protocol, not by how the bytes happen to
// be grouped in reads.
TEST_F (CompanionFixture, BodiesAreReadPastAndPipelinedOrSplitRequestsAreServed)
{
    startServer();
    const auto host = "Host: 127.0.0.1:" + juce::String (port) + "\r\n";
    const auto key = "key=" + server->getAccessKey();
    Connection c (port);

    // A body, then the next request on the same connection.
    ASSERT_TRUE (c.send ("POST /cmd?do=seek&t=2&" + key + " HTTP/1.1\r\n" + host + "Content-Length: 9\r\n\r\nGET /x HT"));
    // The nine body bytes, "GET /x HT", look like the start of a request. Were they not skipped,
    // they would run into the next request line and spoil it.
    EXPECT_EQ (c.readReply().text(), "{\"ok\":true}");
    // Both requests leave in one send, so the second may already be in the server's buffer while
    // the first is answered. It must be kept, not thrown away. The empty "e=" makes the first
    // answer false, which tells the two answers apart.
    ASSERT_TRUE (c.send ("GET /midi?e=&" + key + " HTTP/1.1\r\n" + host + "\r\nGET /cmd?do=seek&t=4&" + key + " HTTP/1.1\r\n" + host + "\r\n"));
    EXPECT_EQ (c.readReply().text(), "{\"ok\":false}");
    EXPECT_EQ (c.readReply().text(), "{\"ok\":true}") << "the second of two requests sent at once";

    // A request in pieces with pauses under the limit is put together.
    Connection split (port);
    split.send ("GET /manifest");
    // Two pauses of 1.2 s stay below the limit of 5 s for a single pause and, at 2.4 s together,
    // below the 10 s for a whole head.
    juce::Thread::sleep (1200);
    split.send (".json HTTP/1.1\r\nHo");
    juce::Thread::sleep (1200);
    // The header name itself is split, "Ho" and then "st", so a parser working on single reads
    // would see two broken lines.
    split.send ("st: 127.0.0.1:" + juce::String (port) + "\r\n\r\n");
    const auto r = split.readReply();
    EXPECT_EQ (r.status, 200);
    EXPECT_TRUE (r.text().contains ("Tolva Companion"));

    // The seeks went to 2 and then to 4, so resting at 4 shows that the last request was carried
    // out too.
    EXPECT_TRUE (runUntil ([this] { return std::abs (session->getEdit().getTransport().getPosition() - 4.0) < 1.0e-6; }));
}

// Holds several kinds of stuck client open at once and requires ordinary requests to succeed
// meanwhile, then checks that each kind is dropped by its own time limit.
TEST_F (CompanionFixture, SilentSlowAndVanishingClientsLeaveTheServerServingTheRest)
{
    startServer();

    // Clients that connect and say nothing, one that stops mid-request, and
    // one that sends a byte every few seconds for ever.
    std::vector<std::unique_ptr<Connection>> silent;
    for (int i = 0; i < 10; ++i)
        silent.push_back (std::make_unique<Connection> (port));
    Connection paused (port);
    // The request line is complete, but the empty line that ends the head never follows.
    paused.send ("GET /manifest.json HTTP/1.1\r\n");
    // Runs in its own thread because it has to go on sending while the test body makes other
    // requests.
    auto drip = std::async (std::launch::async, [&]
    {
        Connection slow (port);
        slow.send ("GET /");
        for (int sent = 0; sent < 25; ++sent)
        {
            // Doubles as the pause between bytes: up to 3 s, which is under the 5 s limit for a
            // single pause. What must end this client is the limit on the whole head. 25 rounds
            // give it up to 75 s before it reports failure.
            if (slow.closedByPeer (3000))
                return true;
            slow.send ("a");
        }
        return false;
    });

    // Clients that go away mid-answer: a page, a stream of states, a stream of pictures.
    for (auto* target : { "/", "/events", "/video", "/icon-512.png" })
        for (int i = 0; i < 5; ++i)
        {
            // Destroyed at the end of each round, after at most a few milliseconds of reading, so
            // the server is likely to be still writing when the client goes. Four targets with
            // five rounds make 20 such clients.
            Connection vanishing (port);
            vanishing.sendGet (target);
            vanishing.readAvailable (5);
        }

    // These requests run while the silent, paused and slow clients still hold their connections.
    for (int i = 0; i < 40; ++i)
    {
        const auto r = get (port, i % 2 == 0 ? "/manifest.json" : "/icon-192.png");
        ASSERT_EQ (r.status, 200);
        ASSERT_TRUE (r.whole);
    }

    EXPECT_TRUE (paused.closedByPeer (15000)) << "a pause of over 5 s inside a request ends it without an answer";
    EXPECT_TRUE (silent[0]->closedByPeer (25000)) << "nothing within 15 s: dropped";
    EXPECT_TRUE (drip.get()) << "a head that takes longer than 10 s in all is dropped";
    // Connections wind down in their own time, so the count is polled for up to 40 s instead of
    // being read once.
    EXPECT_TRUE (runUntil ([this] { return server->getConnectionCount() <= 1; }, 40000)) << server->getConnectionCount();
    EXPECT_EQ (get (port, "/sw.js").status, 200);
}

// Reads the page as text, collects the local files it names and requests each of them, so a file
// added to the page without a route fails here.
TEST_F (CompanionFixture, ThePageIsOneDocumentThatAsksOnlyForFilesThisServerHas)
{
    // The fonts the program embeds, under the names it embeds them by.
    static const char fontBytes[] = "font";
    // The lookup is set before the server starts and lets the font routes answer 200; without it
    // they give 404. The bytes are static, so the returned pointer stays valid after the call.
    CompanionServer::setResourceLookup ([] (const char* name, int& size) -> const void*
    {
        for (auto* known : { "InterMedium_otf", "InterSemiBold_otf", "DancingScriptRegular_otf" })
            if (juce::String (name) == known)
            {
                size = (int) sizeof (fontBytes);
                return fontBytes;
            }
        size = 0;
        return nullptr;
    });
    startServer();

    const auto page = CompanionServer::webPage();
    EXPECT_TRUE (page.startsWith ("<!doctype html>"));
    EXPECT_TRUE (page.contains ("<title>Tolva Companion</title>"));
    // The last three patterns catch addresses that leave out the scheme, such as src="//host",
    // which a search for "http:" would miss.
    for (auto* outside : { "http:", "https:", "src=\"//", "href=\"//", "url(//" })
        EXPECT_FALSE (page.contains (outside)) << outside << ": the page must not reach beyond this server";

    // Every file the document names (url(...), href and src) is answered here.
    juce::StringArray files;
    // Looks for each way of naming a file in turn and steps one character past a match to find the
    // next.
    for (auto* opener : { "url(\"", "href=\"", "src=\"" })
        for (int at = page.indexOf (opener); at >= 0; at = page.indexOf (at + 1, opener))
        {
            // The path runs from the end of the opener to the next quote. For url("/inter.otf")
            // found at 0 the opener has 5 characters, so from is 5 and the path is /inter.otf.
            const int from = at + (int) std::strlen (opener);
            const auto path = page.substring (from, page.indexOfChar (from, '"'));
            // Keeps paths from the root and passes over other values, such as embedded data or
            // fragments.
            if (path.startsWithChar ('/'))
                files.addIfNotAlreadyThere (path);
        }
    // Makes sure the search found something: with an empty list the loop below would pass without
    // a single request.
    EXPECT_TRUE (files.contains ("/script.otf")) << files.joinIntoString (" ");
    EXPECT_TRUE (files.contains ("/inter.otf"));
    EXPECT_TRUE (files.contains ("/manifest.json"));

    for (auto& path : files)
    {
        SCOPED_TRACE (path);
        EXPECT_EQ (get (port, path).status, 200);
    }
    // The lookup is set on the class, not on one server, so it would outlast this test and make
    // the font routes answer where another test expects 404.
    CompanionServer::setResourceLookup ({});
}

// Puts commands, page and icon requests on the server from 200 threads at once and compares
// complete bodies, so mixed-up or shortened answers show.
TEST_F (CompanionFixture, TwoHundredClientsAtOnceAllGetWholeAnswers)
{
    startServer();
    const auto page = CompanionServer::webPage();
    // Fetched once beforehand as the reference; the size check that follows keeps an empty answer
    // from serving as one.
    const auto icon = get (port, "/icon-512.png").body;
    ASSERT_GT (icon.getSize(), 1000u);

    constexpr int clients = 200;
    std::vector<std::future<juce::String>> runs;
    // Starting gate: each client counts itself in and spins until the count reaches 200, so they
    // connect together. This needs a thread per client, which std::launch::async asks for; on a
    // smaller pool the early ones would wait for ever.
    std::atomic<int> ready { 0 };

    for (int i = 0; i < clients; ++i)
        runs.push_back (std::async (std::launch::async, [&, i]() -> juce::String
        {
            ++ready;
            while (ready.load() < clients)
                std::this_thread::yield();

            // Each keeps a connection for its commands, as a phone's page does.
            // A server that is full closes idle kept connections; a browser
            // then sends its request again on a new one, and so does this.
            auto c = std::make_unique<Connection> (port, 30000);
            if (! c->isOpen())
                return "no connection";

            for (int k = 0; k < 3; ++k)
            {
                // Rotates the work: client 0 does command, page, icon and client 1 page, icon,
                // command. So each client does all three, and in each round the kinds are spread
                // over the clients.
                const int kind = (i + k) % 3;
                if (kind == 0)
                {
                    const auto target = "/cmd?do=seek&t=" + juce::String (i % 7);
                    c->sendGet (target);
                    auto r = c->readReply (60000);
                    // One retry on a new connection is allowed. Sending the command twice does no
                    // harm, since a seek to the same time has the same result.
                    if (! r.received)
                    {
                        c = std::make_unique<Connection> (port, 30000);
                        c->sendGet (target);
                        r = c->readReply (60000);
                    }
                    if (r.text() != "{\"ok\":true}")
                        return "cmd " + r.statusLine;
                }
                else
                {
                    Connection fresh (port, 30000);
                    fresh.sendGet (kind == 1 ? "/" : "/icon-512.png");
                    const auto r = fresh.readReply (60000);
                    if (! r.whole || r.status != 200)
                        return "cut short: " + r.statusLine;
                    if (kind == 1 ? r.text() != page : r.body != icon)
                        return "wrong body";
                }
            }
            // An empty string means success; other values are the failure text to report.
            return {};
        }));

    int failures = 0;
    for (auto& run : runs)
    {
        // The commands post to the message thread: keep it turning while waiting.
        while (run.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        const auto result = run.get();
        if (result.isNotEmpty())
        {
            ADD_FAILURE() << result;
            // Stops after the sixth failure so that a general breakdown does not print 200
            // messages.
            if (++failures > 5)
                break;
        }
    }

    EXPECT_EQ (get (port, "/sw.js").status, 200);
}

// Follows one stream from its head through the first events to a change made by a command, and
// checks the stream, the model and the state route against each other.
TEST_F (CompanionFixture, TheEventStreamCarriesANewStateAfterAChange)
{
    startServer();
    EXPECT_EQ (server->getStateVersion(), 0) << "no state is built while nobody listens";
    // Gives timers 200 ms to run, so the second check of the version shows that time alone does
    // not build a state.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (server->getStateVersion(), 0);

    // Written by the reader thread and polled by the test body, hence atomic.
    std::atomic<bool> sawChange { false }, headOk { false };
    std::atomic<int> events { 0 };
    auto reader = std::async (std::launch::async, [&]
    {
        Connection c (port);
        c.sendGet ("/events");
        const auto head = c.readReply();
        headOk = head.status == 200 && head.header ("Content-Type") == "text/event-stream"
                 && head.header ("Cache-Control") == "no-cache" && head.header ("Connection") == "keep-alive";
        // The stream has no overall length, so after the head it is read piece by piece up to the
        // empty line that ends each event. The first piece sets the browser's reconnect delay.
        juce::MemoryBlock retry;
        c.readUntil (retry, "\n\n");
        if (juce::String::fromUTF8 ((const char*) retry.getData(), (int) retry.getSize()) != "retry: 1000\n\n")
            return false;

        while (! sawChange)
        {
            juce::MemoryBlock event;
            if (! c.readUntil (event, "\n\n", 20000))
                return false;
            const auto text = juce::String::fromUTF8 ((const char*) event.getData(), (int) event.getSize());
            // An event is "data: ", the JSON on one line and two line feeds. Those two are cut off
            // before the search, since a line break inside the JSON would split the event.
            if (! text.startsWith ("data: ") || text.dropLastCharacters (2).containsAnyOf ("\r\n"))
                return false;
            // Skips the six characters of "data: "; the line feeds at the end are white space to
            // the JSON parser.
            const auto state = juce::JSON::parse (text.substring (6));
            if (! state.isObject())
                return false;
            ++events;
            if ((int) state["scale"]["r"] == 5 && (int) state["scale"]["t"] == 2)
                sawChange = true;
        }
        return true;
    });

    // Waiting for two events first shows that the stream was already running before the change is
    // made.
    ASSERT_TRUE (runUntil ([&] { return events.load() >= 2; })) << "states come while the stream is open";
    EXPECT_EQ (server->getEventStreamCount(), 1);

    EXPECT_EQ (get (port, "/cmd?do=scale&root=5&type=2").status, 200);
    EXPECT_TRUE (runUntil ([&] { return sawChange.load(); }));
    EXPECT_TRUE (headOk.load());
    // The stream has already reported the change, so the command has run and the model can be read
    // directly.
    EXPECT_EQ (session->getModel().scaleRoot, 5);
    EXPECT_EQ (session->getModel().scaleType, 2);

    // The state route gives the same document at once.
    const auto state = get (port, "/state");
    EXPECT_EQ (state.status, 200);
    EXPECT_EQ (state.header ("Content-Type"), "application/json");
    EXPECT_EQ ((int) juce::JSON::parse (state.text())["scale"]["r"], 5);

    server->stop();
    EXPECT_TRUE (reader.get());
}

// Checks that stop wakes two kinds of waiting answer, an open event stream and a request for a
// frame, instead of letting them run out.
TEST_F (CompanionFixture, StoppingEndsStreamsAndWaitsAtOnce)
{
    startServer();
    Connection events (port), frame (port);
    events.sendGet ("/events");
    ASSERT_EQ (events.readReply().status, 200);
    frame.sendGet ("/frame?after=0");
    // Counts the event stream and not the pending frame request, so 1 is the right number with two
    // connections open.
    ASSERT_TRUE (runUntil ([this] { return server->getEventStreamCount() == 1; }));

    const auto before = juce::Time::getMillisecondCounter();
    server->stop();
    EXPECT_TRUE (events.closedByPeer (3000));
    EXPECT_TRUE (frame.closedByPeer (3000));
    // Covers the stop and both closings together. The counter is unsigned, so the difference stays
    // right even if it wraps in between.
    EXPECT_LT (juce::Time::getMillisecondCounter() - before, 5000u);
}

TEST_F (CompanionFixture, TheSettingsTurnTheServerOnAndOffAndKeepThePortInRange)
{
    settings::SettingsFile store (scratch.getFile().getChildFile ("Settings.xml"), 100000);
    // Puts the test's store in the global pointer and restores the old one when the scope ends,
    // also when an ASSERT returns early. It is declared after the store and so destroyed first,
    // which keeps the pointer from outliving the store.
    struct Installed
    {
        settings::SettingsFile* previous;
        explicit Installed (settings::SettingsFile& s) : previous (settings::appSettings) { settings::appSettings = &s; }
        ~Installed() { settings::appSettings = previous; }
    } installed (store);
    server = std::make_unique<CompanionServer> ([this] { return session.get(); });

    struct Case { int asked, used; };
    // One value below and one above the accepted range: 80 is raised to 1024 and 70000 lowered to
    // 65535.
    for (auto c : { Case { 80, 1024 }, Case { 70000, 65535 } })
    {
        store.setValue ("companion.enabled", true);
        store.setValue ("companion.port", c.asked);
        server->applySettings();
        EXPECT_EQ (server->getPort(), c.used) << c.asked;      // listening there or not, as the machine allows
        // Back to stopped, so the next case begins from the same state.
        server->stop();
    }

    const int free = freePort();
    store.setValue ("companion.port", free);
    server->applySettings();
    ASSERT_TRUE (server->isRunning());

    // The same settings again change nothing: a connection stays open.
    Connection kept (port = free);
    kept.sendGet ("/cmd?do=seek&t=0");
    ASSERT_EQ (kept.readReply().status, 200);
    server->applySettings();
    // Uses the same socket as before the second applySettings; a restart of the server would have
    // closed it.
    kept.sendGet ("/cmd?do=seek&t=0");
    EXPECT_EQ (kept.readReply().status, 200) << "no restart";

    store.setValue ("companion.enabled", false);
    server->applySettings();
    EXPECT_FALSE (server->isRunning());

    // The server is a fixture member and would outlive the local store, so it goes first.
    server.reset();
}

// A server can run with no project open. The stream then has no state to send, and a ping shows
// that it is still alive.
TEST_F (CompanionFixture, WithoutAProjectTheEventStreamOnlyPings)
{
    server = std::make_unique<CompanionServer> ([] { return (Session*) nullptr; });
    port = freePort();
    ASSERT_TRUE (server->start (port));

    std::atomic<bool> done { false };
    auto reader = std::async (std::launch::async, [&]
    {
        Connection c (port);
        c.sendGet ("/events");
        c.readReply();
        juce::MemoryBlock retry, ping;
        c.readUntil (retry, "\n\n");
        const bool pinged = c.readUntil (ping, "\n\n", 20000);
        done = true;
        // A timeout gives an empty string, so the comparison in the test body fails with a
        // readable message.
        return pinged ? juce::String::fromUTF8 ((const char*) ping.getData(), (int) ping.getSize()) : juce::String();
    });

    ASSERT_TRUE (runUntil ([&] { return done.load(); }));
    EXPECT_EQ (reader.get(), ": ping\n\n");
    EXPECT_EQ (server->getStateVersion(), 0) << "nothing to publish";
}
