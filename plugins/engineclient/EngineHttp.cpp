/*
 * Sends one HTTP/1.1 request over a fresh loopback socket and returns the reply, or nothing when a
 * step fails. sendRequest opens a Connection, writes head and body, reads up to the blank line
 * after the headers, and learns from them how the body ends: by stated length, by chunks or by the
 * service closing. The socket is non-blocking, and a call that would block goes through waitFor,
 * where one deadline and the abort check serve connecting, sending and receiving alike. Chunks are
 * collected raw first and decoded by dechunk afterwards.
 */
#include "plugins/engineclient/EngineHttp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolva::engineclient
{
namespace
{
constexpr int sliceMs = 50;                        // how often an abort request is seen
constexpr std::size_t maxHeaderBytes = 64 * 1024;  // the service's headers are a few lines

// Owns the socket for one request and closes it on destruction. It keeps a reference to the
// request, which must outlive it; the deadline starts running at construction, before open.
class Connection
{
public:
    Connection (const HttpRequest& r) : request (r), deadline (juce::Time::getMillisecondCounterHiRes() + juce::jmax (1, r.timeoutMs)) {}
    ~Connection()
    {
        if (fd >= 0)
            ::close (fd);
    }

    bool open (int port)
    {
        fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        // Head and body go out in separate sends; without this a small second one could be held
        // back until the first is acknowledged.
        const int one = 1;
        ::setsockopt (fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof (one));

        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
            return true;
        if (errno != EINPROGRESS)
            return false;
        if (! waitFor (POLLOUT))
            return false;
        // A pending connect turns writable when it fails as well as when it succeeds, so only
        // SO_ERROR tells the two apart.
        int error = 0;
        socklen_t length = sizeof (error);
        return ::getsockopt (fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }

    bool writeAll (const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const char*> (data);
        while (size > 0)
        {
            const auto sent = ::send (fd, bytes, size, MSG_NOSIGNAL);
            if (sent > 0)
            {
                bytes += sent;
                size -= (std::size_t) sent;
                continue;
            }
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor (POLLOUT))
                continue;
            return false;
        }
        return true;
    }

    /** Appends what arrives to `into`; 0 at the end of the stream, -1 on
        failure or time-out. */
    int readSome (juce::MemoryOutputStream& into, std::size_t most)
    {
        char chunk[65536];
        for (;;)
        {
            // `most` must not be 0: recv would then return 0, which reads as the end of the
            // stream.
            const auto got = ::recv (fd, chunk, juce::jmin (sizeof (chunk), most), 0);
            if (got > 0)
            {
                into.write (chunk, (std::size_t) got);
                return (int) got;
            }
            if (got == 0)
                return 0;
            if (errno == EINTR)
                continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor (POLLIN))
                continue;
            return -1;
        }
    }

private:
    bool aborted() const
    {
        // A callback that is set replaces the thread's exit check; the two are not combined.
        if (request.shouldAbort)
            return request.shouldAbort();
        return juce::Thread::currentThreadShouldExit();
    }

    bool waitFor (short events)
    {
        for (;;)
        {
            if (aborted())
                return false;
            const double left = deadline - juce::Time::getMillisecondCounterHiRes();
            if (left <= 0.0)
                return false;
            pollfd p { fd, events, 0 };
            // Rounding up keeps the last fraction of a millisecond from becoming a zero time-out
            // that would spin: 120.4 ms left waits 50, 0.4 ms left waits 1.
            const int ready = ::poll (&p, 1, (int) juce::jmin ((double) sliceMs, std::ceil (left)));
            // An error or hang-up also counts as ready; the socket call that follows reports it.
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR)
                return false;
        }
    }

    const HttpRequest& request;
    const double deadline;
    int fd = -1;
};

/** Header text as ASCII: a byte outside it (the service's own headers never
    have one) becomes '?', so odd bytes cannot upset the text classes. */
juce::String asciiText (const char* data, std::size_t size)
{
    std::string text (data, size);
    // A zero byte has to go too, as the String is built from a C string and would end there.
    for (auto& c : text)
        if ((unsigned char) c > 126 || c == 0)
            c = '?';
    return juce::String (text.c_str());
}

juce::String headerValue (const juce::StringArray& lines, const juce::String& name)
{
    for (auto& line : lines)
        if (line.upToFirstOccurrenceOf (":", false, false).trim().equalsIgnoreCase (name))
            return line.fromFirstOccurrenceOf (":", false, false).trim();
    return {};
}

/** Decodes a chunked body; false when it is malformed or larger than `most`
    (then `tooLarge` tells which). */
bool dechunk (const char* data, std::size_t size, std::size_t most, juce::MemoryBlock& out, bool& tooLarge)
{
    // The stream trims `out` to the written size when it is destroyed, so `out` is to be read only
    // after the return.
    juce::MemoryOutputStream body (out, false);
    std::size_t pos = 0;
    for (;;)
    {
        std::size_t lineEnd = pos;
        while (lineEnd + 1 < size && ! (data[lineEnd] == '\r' && data[lineEnd + 1] == '\n'))
            ++lineEnd;
        if (lineEnd + 1 >= size)
            return false;
        // Anything after ";" is a chunk extension and is dropped: "1A;x=1" gives 1A, which is 26
        // bytes.
        const auto sizeText = asciiText (data + pos, lineEnd - pos).upToFirstOccurrenceOf (";", false, false).trim();
        // Fifteen hex digits are at most 60 bits, so the value stays positive in 64 bits and the
        // sums below cannot wrap there.
        if (sizeText.isEmpty() || ! sizeText.containsOnly ("0123456789abcdefABCDEF") || sizeText.length() > 15)
            return false;
        const auto chunkSize = (std::size_t) sizeText.getHexValue64();
        pos = lineEnd + 2;
        // The zero chunk ends the body; trailer lines after it are ignored.
        if (chunkSize == 0)
            return true;
        if (body.getDataSize() + chunkSize > most)
        {
            tooLarge = true;
            return false;
        }
        if (pos + chunkSize > size)
            return false;
        body.write (data + pos, chunkSize);
        // Skips the data and its CRLF. In "5\r\nhello\r\n0\r\n\r\n" the data starts at 3 and the
        // next size line at 3 + 5 + 2 = 10. If this passes the end, the next search for a line end
        // fails.
        pos += chunkSize + 2;
    }
}
} // namespace

std::optional<HttpReply> sendRequest (const Endpoint& endpoint, const HttpRequest& request)
{
    Connection connection (request);
    if (! connection.open (endpoint.port))
        return std::nullopt;

    juce::String head;
    // "Connection: close" matters to the read loop below, which takes the closing as the end of a
    // chunked or unsized body. "identity" asks for an uncompressed body, since nothing here
    // decompresses.
    head << request.method << " " << request.path << " HTTP/1.1\r\n"
         << "Host: 127.0.0.1:" << endpoint.port << "\r\n"
         << "Connection: close\r\n"
         << "Accept-Encoding: identity\r\n";
    if (request.octetStream)
        head << "Content-Type: application/octet-stream\r\n";
    if (request.method != "GET" && request.method != "DELETE")
        head << "Content-Length: " << juce::String ((juce::int64) request.bodySize) << "\r\n";
    head << "\r\n";

    const auto headUtf8 = head.toStdString();
    if (! connection.writeAll (headUtf8.data(), headUtf8.size()))
        return std::nullopt;
    if (request.bodySize > 0 && ! connection.writeAll (request.body, request.bodySize))
        return std::nullopt;

    // The status line and headers.
    juce::MemoryBlock received;
    juce::MemoryOutputStream stream (received, false);
    std::size_t headerEnd = 0, scanned = 0;
    while (headerEnd == 0)
    {
        // A read may run past the headers; those body bytes stay in `stream` and are counted from
        // headerEnd.
        if (connection.readSome (stream, 4096) <= 0)
            return std::nullopt;
        const auto* bytes = static_cast<const char*> (stream.getData());
        const auto size = stream.getDataSize();
        for (std::size_t i = scanned; i + 3 < size && headerEnd == 0; ++i)
            if (std::memcmp (bytes + i, "\r\n\r\n", 4) == 0)
                headerEnd = i + 4;
        // Steps back three bytes because the blank line may be split between reads: after 100
        // bytes the next search starts at 97.
        scanned = size >= 3 ? size - 3 : 0;
        if (headerEnd == 0 && size > maxHeaderBytes)
            return std::nullopt;
    }

    const auto* data = static_cast<const char*> (stream.getData());
    const auto lines = juce::StringArray::fromLines (asciiText (data, headerEnd));
    const auto statusLine = lines[0];
    if (! statusLine.startsWith ("HTTP/1."))
        return std::nullopt;

    HttpReply reply;
    reply.status = statusLine.fromFirstOccurrenceOf (" ", false, false).getIntValue();

    const bool chunked = headerValue (lines, "Transfer-Encoding").containsIgnoreCase ("chunked");
    const auto lengthText = headerValue (lines, "Content-Length");
    // Chunked framing overrides a stated length. A length that is not plain digits, or has more
    // than 15, is treated as absent.
    const bool hasLength = ! chunked && lengthText.isNotEmpty() && lengthText.containsOnly ("0123456789") && lengthText.length() <= 15;
    const auto stated = hasLength ? (std::size_t) lengthText.getLargeIntValue() : (std::size_t) 0;
    const bool noBody = request.method == "HEAD" || reply.status == 204 || reply.status == 304 || (reply.status >= 100 && reply.status < 200);

    if (hasLength && stated > request.maxReplyBytes)
    {
        reply.tooLarge = true;
        return reply;
    }

    // Raw bytes after the headers: the body, or its chunks.
    const std::size_t rawLimit = chunked ? request.maxReplyBytes + request.maxReplyBytes / 8 + 4096 : request.maxReplyBytes;
    while (! noBody)
    {
        const auto have = stream.getDataSize() - headerEnd;
        if (hasLength && have >= stated)
            break;
        if (have > rawLimit)
        {
            reply.tooLarge = true;
            return reply;
        }
        // Without a length, one byte beyond the limit is asked for, to tell a full body from an
        // overlong one: with a limit of 1000 and 1000 held, one more byte means tooLarge, while a
        // close means the body fits.
        const auto want = hasLength ? stated - have : rawLimit + 1 - have;
        const int got = connection.readSome (stream, juce::jmax ((std::size_t) 1, want));
        if (got == 0)
        {
            if (hasLength)
                return std::nullopt; // closed before the stated length
            break;
        }
        if (got < 0)
            return std::nullopt;
    }

    // Fetched again because the reads above may have grown the stream and moved its buffer.
    data = static_cast<const char*> (stream.getData());
    const auto bodySize = noBody ? (std::size_t) 0 : stream.getDataSize() - headerEnd;
    if (chunked && ! noBody)
    {
        if (! dechunk (data + headerEnd, bodySize, request.maxReplyBytes, reply.body, reply.tooLarge))
        {
            // Chunks decoded before the limit was hit are dropped, so a tooLarge reply carries no
            // partial body.
            if (reply.tooLarge)
                reply.body.reset();
            else
                return std::nullopt;
        }
    }
    else
    {
        // The header reads may have brought in more than the stated length; the surplus is cut
        // off.
        reply.body.append (data + headerEnd, hasLength ? juce::jmin (stated, bodySize) : bodySize);
    }
    return reply;
}
} // namespace tolva::engineclient
