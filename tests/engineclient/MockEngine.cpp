/*
 * Serves HTTP over loopback for the client tests, one request per connection. The acceptor thread
 * gives each connection its own thread, where serve reads the request, logs it, and sends the
 * reply of the override handler or, failing that, of answer. The mutex lock guards the log, the
 * jobs and the settings that tests change while the server runs; threadsLock guards only the list
 * of connection threads. Blocking waits are cut into short steps that check stopping, so the
 * destructor can join every thread.
 */
#include "MockEngine.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mockengine
{
namespace
{
// Port 0 lets the system pick a free one, which getsockname then reads back into portOut. On
// failure the result is -1 and portOut is left as it was; otherwise the caller owns the
// descriptor.
int listenOnLoopback (int& portOut, int wantedPort = 0)
{
    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof (one));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = htons ((uint16_t) wantedPort);
    if (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 || ::listen (fd, 64) != 0)
    {
        ::close (fd);
        return -1;
    }
    socklen_t length = sizeof (address);
    ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length);
    portOut = ntohs (address.sin_port);
    return fd;
}

// Bodies above 1 MiB are dropped from the log, which keeps just their size and hash.
constexpr std::size_t maxLoggedBody = 1u << 20;

bool sendAll (int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        // MSG_NOSIGNAL turns a client that hung up into an error return; a SIGPIPE would end the
        // whole test program. The loop is needed because send may take only part of the data.
        const auto sent = ::send (fd, bytes, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= (std::size_t) sent;
    }
    return true;
}
} // namespace

// Each byte is xored in before the multiplication, so the order of bytes matters. Unsigned
// arithmetic wraps, and an empty block gives the starting value.
juce::uint64 hashOf (const juce::MemoryBlock& block)
{
    juce::uint64 h = 1469598103934665603ull;
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    for (std::size_t i = 0; i < block.getSize(); ++i)
        h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

// In "frames=300&ch=2" the key "ch" gives "2". The first match wins, nothing is percent-decoded,
// and a missing key gives an empty string, which getIntValue reads as 0.
juce::String Request::queryValue (const juce::String& key) const
{
    for (const auto& pair : juce::StringArray::fromTokens (query, "&", ""))
        if (pair.upToFirstOccurrenceOf ("=", false, false) == key)
            return pair.fromFirstOccurrenceOf ("=", false, false);
    return {};
}

Response Response::text (const juce::String& utf8, int status)
{
    Response r;
    r.status = status;
    const auto raw = utf8.toStdString();
    r.body.append (raw.data(), raw.size());
    return r;
}

MockEngine::MockEngine (int wantedPort)
{
    statusBody = R"({"engine":"Tolva Engine","device":"mock cpu","backend":"mock","voice":{"available":true,"problem":""}})";
    listenFd = listenOnLoopback (listeningPort, wantedPort);
    // Started last, because the thread reads listenFd and its connections read statusBody.
    acceptor = std::thread ([this] { acceptLoop(); });
}

// The acceptor is joined first so that no connection can be added after the list is taken. The
// listening socket is closed last, since the acceptor polls it until it ends.
MockEngine::~MockEngine()
{
    stopping = true;
    acceptor.join();
    std::vector<std::thread> left;
    {
        std::lock_guard<std::mutex> g (threadsLock);
        left.swap (connections);
    }
    for (auto& t : left)
        t.join();
    if (listenFd >= 0)
        ::close (listenFd);
}

// Binding and closing again yields a port that was free a moment ago. Nothing reserves it, so a
// connection is refused only until some program listens there.
int MockEngine::refusedPort()
{
    int port = 0;
    const int fd = listenOnLoopback (port);
    ::close (fd);
    return port;
}

void MockEngine::setStatusBody (const juce::String& raw) { std::lock_guard<std::mutex> g (lock); statusBody = raw; }
// Each job copies the plan when it is submitted, so a change affects later jobs only.
void MockEngine::setJobPlan (const JobPlan& p) { std::lock_guard<std::mutex> g (lock); plan = p; }
void MockEngine::setSubmitBody (const juce::String& raw) { std::lock_guard<std::mutex> g (lock); submitBody = raw; }
// Good for one submission: answer clears it after use and then goes back to counted ids.
void MockEngine::setJobId (const juce::String& id) { std::lock_guard<std::mutex> g (lock); nextId = id; }
void MockEngine::setVoicesBody (const juce::String& raw) { std::lock_guard<std::mutex> g (lock); voicesBody = raw; }
void MockEngine::setVoiceRouteBody (const juce::String& raw) { std::lock_guard<std::mutex> g (lock); voiceRouteBody = raw; }
// A handler that returns nullopt leaves the request to answer, so a test can replace a single
// route.
void MockEngine::setOverride (std::function<std::optional<Response> (const Request&)> f)
{
    std::lock_guard<std::mutex> g (lock);
    overrideHandler = std::move (f);
}

std::vector<Request> MockEngine::requests() const
{
    std::lock_guard<std::mutex> g (lock);
    return log;
}

int MockEngine::countOf (const juce::String& method, const juce::String& pathPrefix) const
{
    std::lock_guard<std::mutex> g (lock);
    int n = 0;
    for (auto& r : log)
        n += (r.method == method && r.path.startsWith (pathPrefix)) ? 1 : 0;
    return n;
}

// Jobs leave the map only through DELETE, so finished but undeleted ones still count.
int MockEngine::liveJobs() const
{
    std::lock_guard<std::mutex> g (lock);
    return (int) jobs.size();
}

void MockEngine::acceptLoop()
{
    while (! stopping)
    {
        pollfd p { listenFd, POLLIN, 0 };
        // The 20 ms timeout bounds how long the destructor waits for this loop to see stopping.
        if (::poll (&p, 1, 20) <= 0)
            continue;
        const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard<std::mutex> g (threadsLock);
        // The connection's thread owns the descriptor and closes it here, whichever way serve
        // returns.
        connections.emplace_back ([this, fd] { serve (fd); ::close (fd); });
    }
}

void MockEngine::serve (int fd)
{
    std::string data;
    char chunk[65536];
    std::size_t headerEnd = std::string::npos;
    // The header may arrive in pieces, and the last piece may already contain the start of the
    // body.
    while (headerEnd == std::string::npos)
    {
        pollfd p { fd, POLLIN, 0 };
        if (stopping)
            return;
        if (::poll (&p, 1, 20) <= 0)
            continue;
        const auto got = ::recv (fd, chunk, sizeof (chunk), 0);
        if (got <= 0)
            return;
        data.append (chunk, (std::size_t) got);
        headerEnd = data.find ("\r\n\r\n");
    }

    Request request;
    const auto head = juce::StringArray::fromLines (juce::String (data.substr (0, headerEnd)));
    const auto words = juce::StringArray::fromTokens (head[0], " ", "");
    request.method = words[0];
    const auto target = words[1];
    request.path = target.upToFirstOccurrenceOf ("?", false, false);
    request.query = target.fromFirstOccurrenceOf ("?", false, false);
    std::size_t length = 0;
    for (auto& line : head)
    {
        const auto name = line.upToFirstOccurrenceOf (":", false, false).trim();
        const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();
        if (name.equalsIgnoreCase ("Content-Length"))
        {
            length = (std::size_t) value.getLargeIntValue();
            request.hasContentLength = true;
        }
        else if (name.equalsIgnoreCase ("Content-Type"))
            request.contentType = value;
    }
    // The body is received straight into a block of its stated size.
    const auto early = juce::jmin (length, data.size() - headerEnd - 4);
    // With 1000 bytes received, a 200-byte header and a stated length of 2400, 796 body bytes are
    // already here after the four-byte separator, and 1604 are still to come.
    request.body.setSize (length);
    std::memcpy (request.body.getData(), data.data() + headerEnd + 4, early);
    data.clear();
    std::size_t received = early;
    while (received < length && ! stopping)
    {
        pollfd p { fd, POLLIN, 0 };
        if (::poll (&p, 1, 20) <= 0)
            continue;
        const auto got = ::recv (fd, static_cast<char*> (request.body.getData()) + received, length - received, 0);
        if (got <= 0)
            return;
        received += (std::size_t) got;
    }
    // Taken before the log may drop the body, so tests can still check large uploads.
    request.bodySize = request.body.getSize();
    request.bodyHash = hashOf (request.body);

    // The handler is copied under the lock but called outside it, so it may itself use the mock's
    // setters and counters; the mutex is not recursive.
    std::function<std::optional<Response> (const Request&)> handler;
    {
        std::lock_guard<std::mutex> g (lock);
        log.push_back (request);
        if (log.back().body.getSize() > maxLoggedBody)
            log.back().body.reset();
        handler = overrideHandler;
    }
    std::optional<Response> chosen;
    if (handler)
        chosen = handler (request);
    const Response response = chosen.has_value() ? *chosen : answer (request);

    // Waits in steps of 10 ms, so a delay of 25 becomes 30 and a long one ends early on shutdown.
    for (int waited = 0; waited < response.delayMs && ! stopping; waited += 10)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    // By now the request is read and logged; the client just sees the connection close without a
    // reply.
    if (response.closeAtOnce || stopping)
        return;

    juce::String header;
    header << "HTTP/1.1 " << response.status << " X\r\nConnection: close\r\nContent-Type: application/json\r\n";
    if (response.chunked)
        header << "Transfer-Encoding: chunked\r\n\r\n";
    else
        header << "Content-Length: " << (juce::int64) response.body.getSize() << "\r\n\r\n";
    const auto h = header.toStdString();
    if (! sendAll (fd, h.data(), h.size()))
        return;
    if (response.chunked)
    {
        // Two chunks and the end, so the client must join them.
        const auto half = response.body.getSize() / 2;
        for (auto [from, size] : { std::pair { (std::size_t) 0, half }, std::pair { half, response.body.getSize() - half } })
        {
            // A chunk of size zero marks the end of the body. A one-byte body splits into 0 and 1,
            // and sending the empty half would cut it off.
            if (size == 0)
                continue;
            const auto line = (juce::String::toHexString ((juce::int64) size) + "\r\n").toStdString();
            sendAll (fd, line.data(), line.size());
            sendAll (fd, static_cast<const char*> (response.body.getData()) + from, size);
            sendAll (fd, "\r\n", 2);
        }
        sendAll (fd, "0\r\n\r\n", 5);
    }
    else
    {
        sendAll (fd, response.body.getData(), response.body.getSize());
    }
    ::shutdown (fd, SHUT_WR);
}

// Holds the lock throughout, so the caller must not hold it, and the reference to a job stays
// valid while its reply is built.
Response MockEngine::answer (const Request& request)
{
    std::lock_guard<std::mutex> g (lock);
    if (request.method == "GET" && request.path == "/status")
        return Response::text (statusBody);

    if (request.method == "POST" && request.path == "/jobs")
    {
        // A fixed submit body replaces the whole step: no job is stored and no id is used up.
        if (submitBody.isNotEmpty())
            return Response::text (submitBody);
        const auto id = nextId.isNotEmpty() ? nextId : "job" + juce::String (++jobCounter);
        nextId.clear();
        Job job;
        job.plan = plan;
        job.audio = request.body;
        job.frames = request.queryValue ("frames").getIntValue();
        job.channels = juce::jmax (1, request.queryValue ("ch").getIntValue());
        jobs[id] = job;
        // The var built around this object below takes over its ownership.
        auto* reply = new juce::DynamicObject();
        reply->setProperty ("id", id);
        return Response::text (juce::JSON::toString (juce::var (reply), true));
    }

    if (request.path.startsWith ("/jobs/"))
    {
        const auto rest = request.path.substring (6);
        const bool wantsResult = rest.endsWith ("/result");
        // "job1/result" loses its seven last characters and leaves "job1".
        const auto id = wantsResult ? rest.dropLastCharacters (7) : rest;
        const auto found = jobs.find (id);

        if (request.method == "DELETE")
        {
            // An unknown id gets the same reply, so deleting twice is no error.
            if (found != jobs.end())
                jobs.erase (found);
            return Response::text ("{}");
        }
        if (found == jobs.end())
            return Response::text (R"({"error":"no such job"})", 404);
        auto& job = found->second;

        if (wantsResult)
        {
            // The result is served whatever state the job is in, so a test can fetch without
            // polling.
            const auto expected = (std::size_t) job.frames * (std::size_t) job.channels * 4;
            // Signed arithmetic keeps a negative delta from wrapping: 2048 bytes with -4 give
            // 2044, and anything below zero becomes an empty body.
            const auto size = (std::size_t) juce::jmax ((juce::int64) 0, (juce::int64) expected + job.plan.resultByteDelta);
            Response r;
            r.body.setSize (size, true);
            const auto* in = static_cast<const float*> (job.audio.getData());
            auto* out = static_cast<float*> (r.body.getData());
            // Copies only whole floats that both blocks hold; bytes past the submitted audio stay
            // zero.
            for (std::size_t i = 0; i < juce::jmin (size, job.audio.getSize()) / 4; ++i)
                out[i] = in[i] * job.plan.resultGain;
            return r;
        }

        ++job.polls;
        auto* reply = new juce::DynamicObject();
        // With pollsBeforeFinal at 2, polls 1 and 2 are working and poll 3 is final; 0 makes the
        // first poll final, and a negative value never finishes.
        const bool working = job.plan.pollsBeforeFinal < 0 || job.polls <= job.plan.pollsBeforeFinal;
        if (working)
        {
            reply->setProperty ("state", job.polls == 1 ? "queued" : "running");
            // For 2 this gives 1/3, then 2/3. The check also keeps -1 from making the divisor
            // zero.
            reply->setProperty ("progress", job.plan.pollsBeforeFinal > 0 ? (double) job.polls / (job.plan.pollsBeforeFinal + 1) : 0.0);
        }
        else
        {
            reply->setProperty ("state", job.plan.finalState);
            reply->setProperty ("progress", 1.0);
            if (job.plan.finalState != "done")
                reply->setProperty ("message", job.plan.message);
            else if (job.plan.dataJson.isNotEmpty())
                reply->setProperty ("data", juce::JSON::parse (job.plan.dataJson));
        }
        return Response::text (juce::JSON::toString (juce::var (reply), true));
    }
    if (request.method == "GET" && request.path == "/voices")
        return Response::text (voicesBody);
    if (request.path.startsWith ("/voices/"))
        return Response::text (voiceRouteBody);
    return Response::text (R"({"error":"unknown route"})", 404);
}
} // namespace mockengine
