// The engine's HTTP replies as the plug-ins read them: any bytes sent back by
// whatever listens on the engine's port, through the client's own HTTP reading
// (status line, headers, a stated length or chunks, the size limit), then the
// body as JSON (status and job replies, lists of numbers) and as a job's
// audio result.
//
// The bytes are served from a loopback socket of this process: one thread
// answers each connection with the input, then closes.

#include "plugins/engineclient/EngineHttp.h"
#include "plugins/engineclient/EngineProtocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
/** A listening socket on 127.0.0.1 whose every connection gets `reply`. */
class ReplyServer
{
public:
    ReplyServer()
    {
        listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);
        if (listener < 0 || ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
            || ::listen (listener, 4) != 0
            || ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
            std::abort();
        port = ntohs (address.sin_port);
        std::thread ([this] { serve(); }).detach();
    }

    int port = 0;

    void setReply (const std::uint8_t* data, std::size_t size)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        reply.assign (data, data + size);
    }

private:
    int listener = -1;
    std::mutex mutex;
    std::vector<std::uint8_t> reply;

    void serve()
    {
        for (;;)
        {
            const int fd = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // The whole request head first (the client sends no body here),
            // so that closing sends an end rather than a reset.
            std::string head;
            char chunk[4096];
            while (head.find ("\r\n\r\n") == std::string::npos)
            {
                const auto got = ::recv (fd, chunk, sizeof (chunk), 0);
                if (got <= 0)
                    break;
                head.append (chunk, (std::size_t) got);
            }
            std::vector<std::uint8_t> bytes;
            {
                const std::lock_guard<std::mutex> lock (mutex);
                bytes = reply;
            }
            for (std::size_t sent = 0; sent < bytes.size();)
            {
                const auto n = ::send (fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += (std::size_t) n;
            }
            ::shutdown (fd, SHUT_WR);
            while (::recv (fd, chunk, sizeof (chunk), 0) > 0) {}
            ::close (fd);
        }
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    namespace ec = tolva::engineclient;
    static auto* const server = new ReplyServer();
    server->setReply (data, size);

    ec::HttpRequest request;
    request.path = "/v1/status";
    request.timeoutMs = 2000;
    request.maxReplyBytes = 4096; // small, so that the limit is met as often as not
    request.shouldAbort = [] { return false; };
    const auto reply = ec::sendRequest (ec::Endpoint { server->port }, request);
    if (reply && reply->body.getSize() > request.maxReplyBytes)
        std::abort();

    // What the clients take from a reply.
    const auto json = ec::parseJsonReply (reply);
    if (ec::isJsonObject (json))
    {
        juce::ignoreUnused (ec::textOf (json, "status"), ec::textOf (json, "id"));
        juce::ignoreUnused (ec::isUsableJobId (ec::textOf (json, "id")));
        ec::floatsOf (json["profile"], 8);
    }
    if (reply && ! reply->tooLarge)
    {
        // As a job's audio: two channels, frames as many as the body holds.
        const int frames = (int) (reply->body.getSize() / 8);
        if (ec::resultLengthMatches (reply->body.getSize(), 2, frames))
        {
            juce::AudioBuffer<float> audio (2, juce::jmax (1, frames));
            ec::deinterleave (reply->body, 2, frames, audio);
        }
    }
    return 0;
}
