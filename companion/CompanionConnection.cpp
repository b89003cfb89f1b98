/*
 * Runs one client socket of the companion server on a thread of its own: it reads a request head,
 * checks it, answers it and goes on while the answers allow keep-alive. handleRequest() checks in
 * a fixed order (head size, syntax, host, site, key, body size) and only then lets dispatch() pick
 * a route. Bytes received past a head wait in leftover for skipBody() or the next readHead(). The
 * published state is shared with the owner and read under stateMutex. Ending works through the
 * thread's exit flag plus a socket shutdown that wakes a blocked poll or send.
 */
#include "companion/CompanionServerParts.h"
#include "platform/ShellSupport.h"

#include <CompanionWebData.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

using namespace CompanionHttp;

extern CompanionServer::ResourceLookup& resourceLookupHook();

namespace
{
    // Largest piece handed to one send() and read at once from a file, so the exit flag is looked
    // at between pieces. 150000 bytes take at least three: 65536, 65536 and 18928.
    constexpr size_t maxWrite = 65536;

    const char* const manifestJson =
        "{\"name\":\"Tolva Companion\",\"short_name\":\"Tolva\",\"id\":\"/\",\"start_url\":\"/?app=1\",\"scope\":\"/\","
        "\"display\":\"fullscreen\",\"display_override\":[\"fullscreen\",\"standalone\"],\"orientation\":\"landscape\","
        "\"background_color\":\"#0b0b0d\",\"theme_color\":\"#0b0b0d\",\"icons\":["
        "{\"src\":\"/icon-192.png\",\"sizes\":\"192x192\",\"type\":\"image/png\"},"
        "{\"src\":\"/icon-512.png\",\"sizes\":\"512x512\",\"type\":\"image/png\"}]}";

    // The fetch handler is empty, so requests go to the network as usual and nothing is cached
    // here. skipWaiting and claim let a new worker take over open pages at once.
    const char* const serviceWorker =
        "self.addEventListener('install', e => self.skipWaiting());\n"
        "self.addEventListener('activate', e => e.waitUntil(self.clients.claim()));\n"
        "self.addEventListener('fetch', () => {});\n";

    /** A resource of the program, or null. */
    const void* findResource (const char* name, int& size)
    {
        // Zeroed first, so a caller that tests the size also sees "nothing" when no lookup is
        // installed.
        size = 0;
        auto& lookup = resourceLookupHook();
        return lookup ? lookup (name, size) : nullptr;
    }

    /** The web app's page, embedded in this library. */
    const juce::MemoryBlock& pageBytes()
    {
        static const juce::MemoryBlock page (CompanionWebData::index_html, (size_t) CompanionWebData::index_htmlSize);
        return page;
    }

    const juce::MemoryBlock& gzippedPage()
    {
        // Compressed on the first call only. Initialisation of a function's static is thread-safe,
        // so connections that ask at the same time wait for one result.
        static const juce::MemoryBlock packed = []
        {
            juce::MemoryOutputStream out;
            {
                // windowBitsGZIP gives the gzip format that the Content-Encoding header announces.
                // The inner scope matters: the compressor writes its last bytes when it is
                // destroyed, which must happen before the block is taken from out.
                juce::GZIPCompressorOutputStream gz (out, 9, juce::GZIPCompressorOutputStream::windowBitsGZIP);
                gz.write (pageBytes().getData(), pageBytes().getSize());
            }
            return out.getMemoryBlock();
        }();
        return packed;
    }

    /** The program's icon as a PNG at size x size, made once per size. */
    juce::MemoryBlock iconPng (int size)
    {
        static std::mutex lock;
        static std::map<int, juce::MemoryBlock> cache;

        // Held while the icon is drawn too, so two connections that want the same size do not both
        // make it. The caller gets a copy and needs no lock afterwards.
        std::lock_guard<std::mutex> l (lock);
        if (auto found = cache.find (size); found != cache.end())
            return found->second;

        juce::Image image;
        int bytes = 0;
        if (auto* data = findResource ("TolvaIcon_png", bytes); data != nullptr && bytes > 0)
            image = juce::ImageFileFormat::loadFrom (data, (size_t) bytes);

        juce::MemoryBlock png;

        if (image.isValid())
        {
            auto scaled = image.rescaled (size, size, juce::Graphics::highResamplingQuality);
            // Writes into png from its start (false means no appending). The stream trims the
            // block to the bytes written when it is destroyed, so it has to leave scope before png
            // is cached.
            juce::MemoryOutputStream out (png, false);
            juce::PNGImageFormat().writeImageToStream (scaled, out);
        }
        else
        {
            // Without the program's icon (a test build) the page still gets a
            // plain mark of the program's colours rather than a broken image.
            juce::Image mark (juce::Image::ARGB, size, size, true);
            {
                // The drawing context ends with this scope, before the image is encoded. At 192
                // pixels the ellipse is inset by 38.4 on each side, which leaves a circle 115.2
                // wide.
                juce::Graphics g (mark);
                g.fillAll (juce::Colour (0xff0b0b0d));
                g.setColour (juce::Colour (0xffe8b84a));
                g.fillEllipse (mark.getBounds().toFloat().reduced ((float) size * 0.2f));
            }
            juce::MemoryOutputStream out (png, false);
            juce::PNGImageFormat().writeImageToStream (mark, out);
        }

        cache[size] = png;
        return png;
    }

    // Turns a reading of 0 into 1, so a time stamp taken here is never 0. The counter can read 0
    // because its 32 bits wrap after about 49.7 days.
    juce::uint32 nonZeroNow()
    {
        return std::max<juce::uint32> (1, juce::Time::getMillisecondCounter());
    }

    /** The routes that read or steer the project. The page's shell (the
        document, its manifest, worker, icons and fonts) tells nothing about
        the project and is served to anyone: a browser asks for the icons and
        the manifest without the page's help, so they cannot carry the pass. */
    bool needsKey (const juce::String& path)
    {
        // Compared whole, as in dispatch(). A new route that touches the project has to be added
        // in both places, or it is served without the key.
        for (auto* p : { "/state", "/events", "/frame", "/video", "/picture", "/cmd", "/midi" })
            if (path == p)
                return true;
        return false;
    }
}

juce::String CompanionServer::webPage()
{
    return juce::String::fromUTF8 (CompanionWebData::index_html, CompanionWebData::index_htmlSize);
}

//==============================================================================
CompanionServer::Connection::Connection (CompanionServer& o, std::unique_ptr<juce::StreamingSocket> s)
    : juce::Thread ("Companion conn"),
      owner (o),
      socket (std::move (s))
{
    // A plain copy of the handle: socket still owns it and closes it, so fd must not be used once
    // socket is reset.
    fd = socket->getRawSocketHandle();
    peerAddress = socket->getHostName();

    if (fd >= 0)
    {
        // A peer that stops reading ends a write after this long instead of
        // holding the thread for good.
        timeval tv { sendTimeoutMs / 1000, (sendTimeoutMs % 1000) * 1000 };
        ::setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof (tv));
        // Headers and body often go out in separate sends. Without this option the second small
        // one could be held back until the peer acknowledges the first.
        int one = 1;
        ::setsockopt (fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof (one));
    }
}

CompanionServer::Connection::~Connection()
{
    // A connection that still runs is asked to end and waited for, without a
    // time limit and never killed (see stop()). One that has ended (reaped
    // under connectionsLock) takes no other lock here.
    if (isThreadRunning())
    {
        // The exit flag has to be set before the state waiters are woken. Woken the other way
        // round, a thread could find nothing changed and go back to waiting, and stopThread(-1)
        // would wait along with it.
        askToEnd();
        owner.wakeStateWaiters();
        stopThread (-1);
    }

    // Only after the thread has ended: closing earlier would let the system give the same
    // descriptor number to another socket while the thread still uses fd.
    socket.reset();
}

void CompanionServer::Connection::askToEnd()
{
    // Flag first, so that a thread woken by the shutdown already finds it set.
    signalThreadShouldExit();
    closeSocket();
}

void CompanionServer::Connection::closeSocket()
{
    // Shuts down without closing. That wakes a thread blocked on the socket but keeps the
    // descriptor number taken until the destructor, so this can be called from another thread and
    // more than once.
    if (fd >= 0)
        ::shutdown (fd, SHUT_RDWR);
}

// Returns 1 when a read will not block (data, or the peer's end of stream), 0 when the time is up
// and -1 on exit, a missing socket or an error. A timeout of 0 or less returns 0 without polling.
int CompanionServer::Connection::waitReadable (int timeoutMs)
{
    const auto start = juce::Time::getMillisecondCounter();

    for (;;)
    {
        if (threadShouldExit() || fd < 0)
            return -1;

        // The unsigned subtraction stays right when the millisecond counter wraps.
        const auto waited = (int) (juce::Time::getMillisecondCounter() - start);
        if (waited >= timeoutMs)
            return 0;

        pollfd p { fd, POLLIN, 0 };
        // Polls in slices of at most 100 ms so that a request to exit is noticed soon: 250 ms
        // become about 100, 100 and 50.
        const int r = ::poll (&p, 1, std::min (100, timeoutMs - waited));

        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || (p.revents & (POLLERR | POLLNVAL)) != 0)
            return -1;
        if (r > 0)
            return 1;
    }
}

bool CompanionServer::Connection::peerGone()
{
    if (fd < 0)
        return true;

    pollfd p { fd, POLLIN, 0 };
    if (::poll (&p, 1, 0) < 0 || (p.revents & (POLLERR | POLLNVAL)) != 0)
        return true;

    if ((p.revents & (POLLIN | POLLHUP)) != 0)
    {
        char c;
        // Looks at one byte without taking it. Only 0, the orderly end of the stream, counts as
        // gone; waiting data gives 1, and that peer is still treated as present.
        return ::recv (fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }

    return false;
}

bool CompanionServer::Connection::writeAll (const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        // Ending on the exit flag leaves writeFailed alone, since run() tests that flag itself.
        if (threadShouldExit() || fd < 0)
            return false;

        // send() may take fewer bytes than offered, so the loop goes on from what it took.
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE, which by
        // default ends the whole process.
        const auto n = ::send (fd, bytes, std::min (size, maxWrite), MSG_NOSIGNAL);

        if (n < 0 && errno == EINTR)
            continue;
        // The send timeout set in the constructor ends up here as well. writeFailed then keeps
        // run() from draining a peer that has stopped reading.
        if (n < 1)
        {
            writeFailed = true;
            return false;
        }

        bytes += n;
        size -= (size_t) n;
    }

    return true;
}

bool CompanionServer::Connection::writeText (const juce::String& text)
{
    return writeAll (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

//==============================================================================
void CompanionServer::Connection::run()
{
    while (! threadShouldExit() && handleRequest())
    {}

    if (! threadShouldExit() && ! writeFailed && ! peerGone())
        drainAfterClose();
}

void CompanionServer::Connection::drainAfterClose()
{
    // Half-close and read what the peer still sends, so that it sees the
    // whole answer before the connection goes (closing with unread data would
    // reset it and could cut the answer short).
    platform::ShellSupport::shutdownSend (fd);
    const auto start = juce::Time::getMillisecondCounter();

    while (! threadShouldExit())
    {
        const auto elapsed = juce::Time::getMillisecondCounter() - start;
        // Draining lasts 20 seconds at most, or about one second when other sockets need the
        // thread. The 500 ms waits below let both limits be checked while the peer is silent.
        if (elapsed > 20000 || (shouldYield.load() && elapsed > 1000))
            break;

        const int r = waitReadable (500);
        if (r < 0)
            break;
        if (r == 0)
            continue;

        char scratch[1024];
        if (::recv (fd, scratch, sizeof (scratch), MSG_DONTWAIT) <= 0)
            break;
    }
}

// Returns false when the connection should end without an answer. True with tooLarge set leaves
// head empty, and the caller has to refuse the request.
bool CompanionServer::Connection::readHead (juce::String& head, bool& tooLarge)
{
    tooLarge = false;
    // Starts from what the last request left over. A client may send its next request early, so a
    // whole head can be here already; it is searched before anything is received.
    juce::MemoryBlock buffer (std::move (leftover));
    leftover.reset();
    const auto start = juce::Time::getMillisecondCounter();
    bool anything = buffer.getSize() > 0;

    for (;;)
    {
        size_t headLength = 0;
        const auto status = findHeadEnd (static_cast<const char*> (buffer.getData()), buffer.getSize(), headLength);

        if (status == HeadStatus::complete)
        {
            head = textFromBytes (static_cast<const char*> (buffer.getData()), headLength);
            // Bytes after the head belong to the body or to the next request. With 420 bytes
            // received and a head of 300, 120 are kept.
            if (headLength < buffer.getSize())
                leftover.append (static_cast<const char*> (buffer.getData()) + headLength, buffer.getSize() - headLength);
            return true;
        }

        if (status == HeadStatus::tooLarge)
        {
            tooLarge = true;
            return true;
        }

        // The pause timeout starts afresh with every chunk, so a peer that sends a byte now and
        // then would never reach it. This limit on the total time ends such a head.
        if (anything && juce::Time::getMillisecondCounter() - start > (juce::uint32) wholeHeadTimeoutMs)
            return false;

        int timeout = anything ? pauseTimeoutMs : firstByteTimeoutMs;
        int r = 0;

        if (! anything)
        {
            // While sockets wait for a thread, a connection that says nothing
            // gives its thread up: an idle keep-alive at once, a new one
            // that has not sent its first byte after a second.
            const int crowdedGrace = servedOne ? 100 : 1000;
            const auto idleStart = juce::Time::getMillisecondCounter();
            for (;;)
            {
                const auto idle = (int) (juce::Time::getMillisecondCounter() - idleStart);
                if (idle >= timeout || (shouldYield.load() && idle >= crowdedGrace))
                    return false;
                // Waits in slices because shouldYield can change at any moment and is looked at
                // only between them. The 100 ms grace of a served connection can so stretch to
                // about 200 ms.
                r = waitReadable (std::min (200, timeout - idle));
                if (r != 0)
                    break;
            }
        }
        else
        {
            // A head that trickles in holds its thread while others wait
            // for one only for a moment.
            for (;;)
            {
                const auto spent = (int) (juce::Time::getMillisecondCounter() - start);
                if (shouldYield.load() && spent >= crowdedHeadGraceMs)
                    return false;
                r = waitReadable (std::min (200, timeout));
                if (r != 0)
                    break;
                // Counts the slice just spent. A pause timeout of 500 would give waits of 200, 200
                // and 100, then fall to -100 and give up.
                timeout -= 200;
                if (timeout <= 0)
                    return false;
            }
        }

        if (r != 1)
            return false;

        char chunk[4096];
        const auto n = ::recv (fd, chunk, sizeof (chunk), MSG_DONTWAIT);

        // A socket reported as readable can still have nothing to give; that is no error, so the
        // wait starts again.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false;

        buffer.append (chunk, (size_t) n);
        anything = true;
    }
}

// Reads past a body of the given length, taking what readHead() already received first: of 500
// bytes with 120 in leftover, 380 come from the socket. The length must not be negative, as the
// cast to size_t would make it huge; the caller passes only values above 0.
bool CompanionServer::Connection::skipBody (std::int64_t length)
{
    const auto fromLeftover = (std::int64_t) std::min<size_t> (leftover.getSize(), (size_t) length);
    leftover.removeSection (0, (size_t) fromLeftover);
    length -= fromLeftover;

    while (length > 0)
    {
        if (waitReadable (pauseTimeoutMs) != 1)
            return false;

        char chunk[4096];
        // Asks for no more than the rest of the body, so the start of a following request stays in
        // the socket.
        const auto n = ::recv (fd, chunk, (size_t) std::min<std::int64_t> (length, (std::int64_t) sizeof (chunk)), MSG_DONTWAIT);

        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false;

        length -= n;
    }

    return true;
}

// Returns false whether or not the write succeeds, so handleRequest() can return the result
// directly and end the connection.
bool CompanionServer::Connection::refuse (const juce::String& status, const juce::String& body)
{
    // A refusal names no origin that may read it: a page of another site
    // must not learn even that this server turned it away.
    if (writeHeaders (status, "text/plain", (std::int64_t) body.getNumBytesAsUTF8(), false, CrossOrigin::closed))
        writeText (body);
    return false;
}

bool CompanionServer::Connection::handleRequest()
{
    juce::String head;
    bool tooLarge = false;

    // True only while the thread is inside readHead(), which tells a connection waiting for a
    // request from one that is answering.
    readingHead = true;
    const bool gotHead = readHead (head, tooLarge);
    readingHead = false;

    if (! gotHead)
        return false;

    if (tooLarge)
        return refuse ("400 Bad Request", "Bad request");

    const auto request = parseHead (head);
    if (! request.has_value())
        return refuse ("400 Bad Request", "Bad request");

    // From here on an idle wait in readHead() has the shorter grace of 100 ms instead of 1000.
    servedOne = true;

    // Fetched once, so the host check and the site check judge by the same addresses. Both come
    // before the key check: a page of another site gets the same refusal whether its key is right
    // or not.
    const auto own = owner.getOwnAddresses();

    if (! isOwnHost (*request, owner.port, own))
        return refuse ("421 Misdirected Request", "Not this server's name");

    if (! isSameSite (*request, owner.port, own))
        return refuse ("403 Forbidden", "Forbidden");

    if (needsKey (request->path) && ! carriesKey (*request, parseQuery (request->query), owner.accessKey))
        return refuse ("401 Unauthorized", "Scan the code in Tolva's Settings, Companion, again");

    // Refused before any of the body is read. The connection must end here, or the unread body
    // would be taken for the next request.
    if (request->contentLength > maxBodyBytes)
        return refuse ("413 Payload Too Large", "Too large");

    // Bodies are never looked at, only read past, so that the next request
    // on the connection starts where it should.
    if (request->contentLength > 0 && ! skipBody (request->contentLength))
        return false;

    const bool keep = dispatch (*request);

    // Without a length the end of a chunked body is unknown: the connection
    // ends with this answer.
    return keep && ! request->chunked && ! request->header ("connection").equalsIgnoreCase ("close");
}

// Returns true only if the connection can carry another request. Streams and answers sent with
// "Connection: close" return false whatever the outcome of their writes.
bool CompanionServer::Connection::dispatch (const Request& request)
{
    const auto& path = request.path;
    const auto query = parseQuery (request.query);

    if (path == "/frame")
        return serveFrame (query);

    if (path == "/picture")
    {
        servePicture (request);
        return false;
    }

    if (path == "/events")
    {
        // Keeps this thread until the client leaves or the connection is told to end.
        serveEvents();
        return false;
    }

    if (path == "/video")
    {
        serveFrameStream();
        return false;
    }

    if (path == "/state")
        return serveState();

    if (path == "/cmd")
    {
        // Reports from the page go to the log only and skip the command check.
        if (query["do"] == "log")
        {
            owner.logPageReport (peerAddress, query["msg"]);
        }
        else
        {
            // checkCommand() gives the reason for a refusal, empty when there is none. The refusal
            // is sent as keep-alive, so one bad command does not cost the page its connection.
            if (const auto why = checkCommand (query, owner.getPublishedLimits()); why.isNotEmpty())
            {
                auto reply = std::make_unique<juce::DynamicObject>();
                reply->setProperty ("ok", false);
                reply->setProperty ("error", why);
                // release() hands the object to the var, which counts references and deletes it.
                return writeKeepAlive ("application/json", juce::JSON::toString (juce::var (reply.release()), true), "400 Bad Request");
            }

            owner.postCommand (query);
        }

        return writeKeepAlive ("application/json", "{\"ok\":true}");
    }

    if (path == "/midi")
    {
        // Stamped before decoding, so events that decodeMidi() turns down count as use too. They
        // are answered with status 200 and ok set to false.
        owner.lastMidiUse = nonZeroNow();
        const bool held = owner.decodeMidi (query["e"]);
        return writeKeepAlive ("application/json", held ? "{\"ok\":true}" : "{\"ok\":false}");
    }

    // Lower-cased because names of encodings ignore case. Clients that do not name gzip get the
    // plain page from sendStatic().
    if ((path == "/" || path == "/index.html")
        && request.header ("accept-encoding").toLowerCase().contains ("gzip"))
    {
        sendGzipPage();
        return false;
    }

    sendStatic (path);
    return false;
}

//==============================================================================
bool CompanionServer::Connection::writeHeaders (const juce::String& status, const juce::String& type,
                                                std::int64_t length, bool cacheable, CrossOrigin crossOrigin)
{
    juce::String h;
    h << "HTTP/1.1 " << status << "\r\nContent-Type: " << type << "\r\n";
    // A negative length leaves the header out; the body then ends where the connection closes,
    // which the Connection header below announces.
    if (length >= 0)
        h << "Content-Length: " << juce::String (length) << "\r\n";
    h << (cacheable ? "Cache-Control: max-age=86400\r\n" : "Cache-Control: no-cache, no-store\r\n");
    if (crossOrigin == CrossOrigin::open)
        h << "Access-Control-Allow-Origin: *\r\n";
    h << "Connection: close\r\n\r\n";
    return writeText (h);
}

// The connection stays open, so the client finds the end of the body by Content-Length alone. It
// must be the count of UTF-8 bytes, not of characters: "é" counts as 2.
bool CompanionServer::Connection::writeKeepAlive (const juce::String& type, const juce::String& body, const juce::String& status)
{
    juce::String h;
    h << "HTTP/1.1 " << status << "\r\nContent-Type: " << type << "\r\nContent-Length: " << (int) body.getNumBytesAsUTF8()
      << "\r\nCache-Control: no-cache, no-store\r\nConnection: keep-alive\r\n\r\n";
    return writeText (h) && writeText (body);
}

bool CompanionServer::Connection::sendGzipPage()
{
    const auto& packed = gzippedPage();
    juce::String h;
    // Vary tells caches to keep the gzip answer apart from the plain one, since both share an
    // address.
    h << "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Encoding: gzip\r\nVary: Accept-Encoding\r\n"
      << "Content-Length: " << (int) packed.getSize() << "\r\nCache-Control: no-cache, no-store\r\nConnection: close\r\n\r\n";
    const bool sent = writeText (h) && writeAll (packed.getData(), packed.getSize());
    owner.log ("COMPANION page to " + peerAddress + (sent ? ": sent (" : ": NOT sent whole (")
               + juce::String ((int) packed.getSize()) + " bytes gzip)");
    return sent;
}

bool CompanionServer::Connection::sendStatic (const juce::String& path)
{
    auto sendText = [this] (const char* type, const char* text, bool cacheable)
    {
        // Needs null-terminated text, which the manifest and worker literals are.
        const auto size = std::strlen (text);
        return writeHeaders ("200 OK", type, (std::int64_t) size, cacheable) && writeAll (text, size);
    };

    auto sendFont = [this] (const char* resource, const char* type)
    {
        int size = 0;
        if (auto* data = findResource (resource, size); data != nullptr && size > 0)
            return writeHeaders ("200 OK", type, size, true) && writeAll (data, (size_t) size);

        // 9 is the length of "Not found" in bytes; the two have to change together.
        return writeHeaders ("404 Not Found", "text/plain", 9, false) && writeText ("Not found");
    };

    if (path == "/" || path == "/index.html")
    {
        const auto& page = pageBytes();
        const bool sent = writeHeaders ("200 OK", "text/html; charset=utf-8", (std::int64_t) page.getSize(), false)
                          && writeAll (page.getData(), page.getSize());
        owner.log ("COMPANION page to " + peerAddress + (sent ? ": sent (" : ": NOT sent whole (")
                   + juce::String ((int) page.getSize()) + " bytes)");
        return sent;
    }

    if (path == "/manifest.json")
        return sendText ("application/manifest+json", manifestJson, false);

    if (path == "/sw.js")
        return sendText ("text/javascript", serviceWorker, false);

    // Every name but /icon-512.png gets the 192 pixel icon, favicon.ico included, and all are sent
    // as PNG.
    if (path == "/icon-192.png" || path == "/apple-touch-icon.png" || path == "/favicon.ico" || path == "/icon-512.png")
    {
        const auto png = iconPng (path == "/icon-512.png" ? 512 : 192);
        return writeHeaders ("200 OK", "image/png", (std::int64_t) png.getSize(), true) && writeAll (png.getData(), png.getSize());
    }

    if (path == "/inter.otf")
        return sendFont ("InterMedium_otf", "font/otf");
    if (path == "/inter-semibold.otf")
        return sendFont ("InterSemiBold_otf", "font/otf");
    if (path == "/allura.ttf")
        return sendFont ("Allura_ttf", "font/ttf");
    // The program carries Dancing Script for its script lettering; the page's
    // mark uses it too.
    if (path == "/script.otf")
        return sendFont ("DancingScriptRegular_otf", "font/otf");

    return writeHeaders ("404 Not Found", "text/plain", 9, false) && writeText ("Not found");
}

//==============================================================================
void CompanionServer::Connection::serveEvents()
{
    // No length is given because the stream ends with the connection. "retry: 1000" asks the
    // browser to wait a second before it connects again.
    if (! writeText ("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                     "Access-Control-Allow-Origin: *\r\nConnection: keep-alive\r\n\r\nretry: 1000\n\n"))
        return;

    // Counted only once the headers are out. The loop is left by break alone, so the decrement
    // after it matches.
    ++owner.eventStreams;
    juce::int64 seen = 0;
    {
        std::lock_guard<std::mutex> l (owner.stateMutex);
        // Starts at the current version, so the stream carries only states published from now on;
        // the present one is had from /state.
        seen = owner.stateVersion;
    }

    for (;;)
    {
        if (threadShouldExit())
            break;

        juce::String text;
        bool ping = false;
        {
            std::unique_lock<std::mutex> l (owner.stateMutex);
            const auto wake = waitForState (l, std::chrono::steady_clock::now() + std::chrono::seconds (5),
                                            [&] { return owner.stateVersion != seen; });

            if (wake == Wake::stopping || wake == Wake::gone)
                break;

            // After five quiet seconds a comment line is sent, which the browser ignores. The
            // write lets a vanished peer show up as a failure.
            if (wake == Wake::timeout)
                ping = true;
            else
            {
                // Version and text are taken under one lock, so they belong together. Versions
                // published during a slow write collapse into the newest: with seen at 4 and the
                // version at 7, one event is sent, not three.
                seen = owner.stateVersion;
                text = owner.stateJson;
            }
        }

        if (threadShouldExit())
            break;

        // Written without stateMutex, so a slow client does not hold up the others. The JSON must
        // be free of line breaks, because one would end the data field.
        if (! (ping ? writeText (": ping\n\n") : writeText ("data: " + text + "\n\n")))
            break;
    }

    --owner.eventStreams;
}

bool CompanionServer::Connection::serveState()
{
    owner.lastStateRequest = nonZeroNow();
    juce::String text;
    {
        // Waits up to a second for a first state to exist, not for a newer one.
        std::unique_lock<std::mutex> l (owner.stateMutex);
        const auto wake = waitForState (l, std::chrono::steady_clock::now() + std::chrono::seconds (1),
                                        [&] { return owner.stateJson.isNotEmpty(); });

        if (wake == Wake::stopping || wake == Wake::gone)
            return false;

        text = owner.stateJson;
    }

    // No state has been published yet. A 204 has no body, so the connection can stay open without
    // a length.
    if (text.isEmpty())
        return writeText ("HTTP/1.1 204 No Content\r\nCache-Control: no-cache, no-store\r\nConnection: keep-alive\r\n\r\n");

    return writeKeepAlive ("application/json", text);
}

void CompanionServer::Connection::servePicture (const Request& request)
{
    juce::File file;
    juce::String type;
    {
        // File and type are copied together so that they match even if another picture is
        // published meanwhile; the slow file and socket work then runs without the lock.
        std::lock_guard<std::mutex> l (owner.stateMutex);
        file = owner.proxyFile;
        type = owner.proxyMimeType;
    }

    if (file == juce::File() || ! file.existsAsFile())
    {
        if (writeHeaders ("404 Not Found", "text/plain", 9, false))
            writeText ("Not ready");
        return;
    }

    const auto size = file.getSize();
    const auto range = parseRange (request.header ("range"), size);

    // The total size is sent along, so the client can ask again with a range that fits.
    if (! range.satisfiable)
    {
        writeText ("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + juce::String (size)
                   + "\r\nConnection: close\r\n\r\n");
        return;
    }

    juce::String h;
    // Both ends of the range are included, hence the + 1: bytes 0 to 99 of a 1000 byte file give a
    // length of 100 and "bytes 0-99/1000".
    h << "HTTP/1.1 " << (range.ranged ? "206 Partial Content" : "200 OK") << "\r\nContent-Type: " << type
      << "\r\nContent-Length: " << juce::String (range.last - range.first + 1) << "\r\nAccept-Ranges: bytes\r\n";
    if (range.ranged)
        h << "Content-Range: bytes " << juce::String (range.first) << "-" << juce::String (range.last) << "/" << juce::String (size) << "\r\n";
    h << "Cache-Control: max-age=86400\r\nConnection: close\r\n\r\n";

    if (! writeText (h))
        return;

    // The headers are out by now, so a failure from here on can no longer become an error status;
    // the connection just ends.
    juce::FileInputStream in (file);
    if (! in.openedOk() || ! in.setPosition (range.first))
        return;

    juce::HeapBlock<char> buffer (maxWrite);
    auto remaining = range.last - range.first + 1;

    while (remaining > 0 && ! threadShouldExit())
    {
        const int got = in.read (buffer.get(), (int) std::min<std::int64_t> (remaining, (std::int64_t) maxWrite));
        // A read of 0 means the file ended before the range did. The client notices because fewer
        // bytes arrive than Content-Length promised.
        if (got <= 0 || ! writeAll (buffer.get(), (size_t) got))
            return;
        remaining -= got;
    }
}
