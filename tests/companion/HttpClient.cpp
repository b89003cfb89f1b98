#include "tests/companion/HttpClient.h"

#include "companion/CompanionServer.h"
#include "companion/HttpRequest.h"

#include <juce_events/juce_events.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace companiontest
{

juce::String Reply::text() const
{
    // Decodes with the server's own decoder, so a broken UTF-8 byte shows up as U+FFFD in the
    // text. Compare body itself when exact bytes matter.
    return CompanionHttp::textFromBytes ((const char*) body.getData(), body.getSize());
}

Connection::Connection (int p, int timeoutMs, int receiveBufferBytes, const char* fromAddress)
    : port (p)
{
    fd = ::socket (AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return;

    // The bind has to come before connect, which would otherwise pick the local address itself.
    // Port 0 lets the system choose the client's port.
    if (fromAddress != nullptr)
    {
        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_port = 0;
        // inet_pton gives 1 only for a well-formed address; anything else skips the bind and
        // leaves the connection closed.
        if (::inet_pton (AF_INET, fromAddress, &local.sin_addr) != 1
            || ::bind (fd, (sockaddr*) &local, sizeof (local)) != 0)
        {
            ::close (fd);
            fd = -1;
            return;
        }
    }

    // Set before connect because TCP agrees on its window scaling during the handshake.
    if (receiveBufferBytes > 0)
        ::setsockopt (fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof (receiveBufferBytes));

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    // A busy machine may take its time; a refused connection fails at once.
    const auto start = juce::Time::getMillisecondCounter();
    while (::connect (fd, (sockaddr*) &address, sizeof (address)) != 0)
    {
        if (errno != EINTR && errno != EAGAIN)
        {
            ::close (fd);
            fd = -1;
            return;
        }
        // The unsigned subtraction stays right when the millisecond counter wraps round to zero.
        if ((int) (juce::Time::getMillisecondCounter() - start) > timeoutMs)
        {
            ::close (fd);
            fd = -1;
            return;
        }
    }

    // Without this, a small second send could be held back until the first is acknowledged, which
    // would blur tests that split a request or time its pieces.
    int one = 1;
    ::setsockopt (fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof (one));
}

Connection::~Connection()
{
    close();
}

void Connection::close()
{
    if (fd >= 0)
        ::close (fd);
    // Resetting fd makes a second close, such as the destructor's after an explicit one, do
    // nothing.
    fd = -1;
}

bool Connection::sendRaw (const void* data, size_t size)
{
    auto* p = static_cast<const char*> (data);
    while (size > 0 && fd >= 0)
    {
        // MSG_NOSIGNAL turns a write to a connection the peer has closed into an error return;
        // otherwise SIGPIPE would end the test process. A send may take only part of the data, so
        // the loop goes on from where it stopped.
        const auto n = ::send (fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= (size_t) n;
    }
    return size == 0;
}

bool Connection::send (const juce::String& bytes)
{
    return sendRaw (bytes.toRawUTF8(), bytes.getNumBytesAsUTF8());
}

juce::String withKey (int port, const juce::String& target)
{
    const auto key = CompanionServer::keyForPort (port);
    if (key.isEmpty() || target.contains ("key="))
        return target;
    // With the key K, "/a" becomes "/a?key=K" and "/a?x=1" becomes "/a?x=1&key=K".
    return target + (target.containsChar ('?') ? "&" : "?") + "key=" + key;
}

bool Connection::sendGet (const juce::String& target, const juce::String& extraHeaders, bool keyed)
{
    // The parameter is keyed here because one called withKey, as in the header, would hide the
    // function. The last "\r\n" is the blank line that ends the head, so each extra header must
    // bring its own line end.
    return send ("GET " + (keyed ? withKey (port, target) : target) + " HTTP/1.1\r\nHost: 127.0.0.1:" + juce::String (port) + "\r\n"
                 + extraHeaders + "\r\n");
}

int Connection::fill (int timeoutMs)
{
    if (fd < 0)
        return -1;

    pollfd p { fd, POLLIN, 0 };
    const int r = ::poll (&p, 1, timeoutMs);
    if (r == 0)
        return 0;
    if (r < 0)
        return -1;

    char chunk[65536];
    const auto n = ::recv (fd, chunk, sizeof (chunk), 0);
    // recv gives 0 when the peer has closed in good order, which callers see as -1, just like an
    // error.
    if (n <= 0)
        return -1;

    buffered.append (chunk, (size_t) n);
    return 1;
}

bool Connection::readBytes (juce::MemoryBlock& into, size_t n, int timeoutMs)
{
    // The time-out starts afresh with each fill(), so a slow but steady answer may take longer
    // than timeoutMs in total. On failure the bytes that did come stay in buffered and into is
    // unchanged.
    while (buffered.getSize() < n)
        if (fill (timeoutMs) != 1)
            return false;

    into.append (buffered.getData(), n);
    buffered.removeSection (0, n);
    return true;
}

bool Connection::readUntil (juce::MemoryBlock& into, const juce::String& marker, int timeoutMs)
{
    const auto m = marker.toStdString();

    for (;;)
    {
        // The view is made anew on each pass because append may move the buffer. Searching all of
        // it finds a marker that was split between two reads.
        const std::string_view have ((const char*) buffered.getData(), buffered.getSize());
        const auto at = have.find (m);
        if (at != std::string_view::npos)
        {
            into.append (buffered.getData(), at + m.size());
            buffered.removeSection (0, at + m.size());
            return true;
        }

        if (fill (timeoutMs) != 1)
            return false;
    }
}

Reply Connection::readReply (int timeoutMs)
{
    Reply r;
    juce::MemoryBlock head;

    if (! readUntil (head, "\r\n\r\n", timeoutMs))
        return r;

    r.received = true;
    // Both characters count as separators, so each "\r\n" also yields an empty string, which the
    // next line drops.
    auto lines = juce::StringArray::fromTokens (CompanionHttp::textFromBytes ((const char*) head.getData(), head.getSize()), "\r\n", {});
    lines.removeEmptyStrings();
    r.statusLine = lines[0];
    // "HTTP/1.1 206 Partial Content" leaves "206 Partial Content", of which getIntValue reads 206.
    r.status = lines[0].fromFirstOccurrenceOf (" ", false, false).getIntValue();

    for (int i = 1; i < lines.size(); ++i)
    {
        r.headerLines.add (lines[i]);
        r.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim(),
                       lines[i].fromFirstOccurrenceOf (":", false, false).trim());
    }

    const auto lengthText = r.header ("Content-Length");
    if (lengthText.isNotEmpty())
    {
        // Bytes past the length stay in buffered, where the next readReply begins.
        r.whole = readBytes (r.body, (size_t) lengthText.getLargeIntValue(), timeoutMs);
    }
    else if (r.status == 204 || r.status == 416 || r.header ("Content-Type").startsWith ("text/event-stream")
             || r.header ("Content-Type").startsWith ("multipart/"))
    {
        r.whole = true;     // no body of its own, or a stream read by the caller
    }
    else
    {
        // Without a length nothing in the answer marks its end, so everything gathered is body,
        // including bytes that arrived along with the head.
        while (fill (timeoutMs) == 1)
        {}
        r.body.append (buffered.getData(), buffered.getSize());
        buffered.reset();
        r.whole = true;
    }

    return r;
}

bool Connection::closedByPeer (int timeoutMs)
{
    const auto start = juce::Time::getMillisecondCounter();
    for (;;)
    {
        const int waited = (int) (juce::Time::getMillisecondCounter() - start);
        if (waited > timeoutMs)
            return false;

        const auto before = buffered.getSize();
        const int r = fill (timeoutMs - waited);
        if (r < 0)
            return true;
        if (r == 0)
            return false;
        // Only the newly read bytes go; what an earlier read left behind is still there for the
        // caller.
        buffered.removeSection (before, buffered.getSize() - before);   // data is not a close
    }
}

juce::MemoryBlock Connection::readAvailable (int timeoutMs)
{
    const auto start = juce::Time::getMillisecondCounter();
    for (;;)
    {
        const int waited = (int) (juce::Time::getMillisecondCounter() - start);
        // Runs on after the first bytes arrive, so a quiet connection costs the whole timeoutMs.
        // The result starts with whatever earlier reads left over.
        if (waited >= timeoutMs || fill (timeoutMs - waited) != 1)
            break;
    }
    auto result = buffered;
    buffered.reset();
    return result;
}

Reply get (int port, const juce::String& target, const juce::String& extraHeaders, bool keyed)
{
    Connection c (port);
    // On failure the reply is empty, with received false and status 0. The connection closes when
    // c goes out of scope.
    if (! c.isOpen() || ! c.sendGet (target, extraHeaders, keyed))
        return {};
    return c.readReply();
}

CurlResult curl (int port, const juce::String& target, const juce::StringArray& extraArgs)
{
    CurlResult result;
    auto headFile = juce::File::createTempFile (".head");
    auto bodyFile = juce::File::createTempFile (".body");

    // curl's own limit of 20 seconds is below the 30 seconds waited for the process, so a stuck
    // transfer ends with curl's exit code.
    juce::StringArray args { "curl", "-sS", "--max-time", "20", "-D", headFile.getFullPathName(), "-o", bodyFile.getFullPathName() };
    args.addArray (extraArgs);
    args.add ("http://127.0.0.1:" + juce::String (port) + withKey (port, target));

    juce::ChildProcess process;
    if (! process.start (args))
        return result;

    process.waitForProcessToFinish (30000);
    result.ran = true;
    result.exitCode = (int) process.getExitCode();
    result.head = headFile.loadFileAsString();
    result.body = bodyFile.loadFileAsString();
    headFile.deleteFile();
    bodyFile.deleteFile();
    return result;
}

bool runUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto start = juce::Time::getMillisecondCounter();
    while (! condition())
    {
        // One last check, since the condition may have come true during the final turn of the
        // loop.
        if ((int) (juce::Time::getMillisecondCounter() - start) > timeoutMs)
            return condition();
        // Short turns let queued messages and timers run between checks; a plain sleep would stall
        // any condition that depends on them.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

int freePort()
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_ANY);
    // Port 0 asks the system for an unused port, and getsockname then tells which one it gave. The
    // socket is closed before returning, so nothing reserves the port for the caller.
    address.sin_port = 0;
    ::bind (fd, (sockaddr*) &address, sizeof (address));
    socklen_t len = sizeof (address);
    ::getsockname (fd, (sockaddr*) &address, &len);
    const int port = ntohs (address.sin_port);
    ::close (fd);
    return port;
}

} // namespace companiontest
