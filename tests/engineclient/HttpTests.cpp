/*
 * Sends requests through sendRequest to a MockEngine and checks both ends: the reply the caller
 * gets and the request the mock logged. Each test that needs a service starts its own mock and
 * passes its port with the request; an override set beforehand shapes the reply, often by path. An
 * empty optional means no response was obtained (refused, closed, late or aborted), whereas an
 * error status or an oversized body still yields a reply.
 */
#include "plugins/engineclient/EngineHttp.h"

#include "MockEngine.h"

#include <gtest/gtest.h>

using namespace tolva::engineclient;
using mockengine::MockEngine;
using mockengine::Response;

namespace
{
HttpRequest get (const juce::String& path, int timeoutMs = 2000)
{
    HttpRequest r;
    r.path = path;
    r.timeoutMs = timeoutMs;
    return r;
}

juce::String textOf (const HttpReply& reply) { return reply.body.toString(); }
} // namespace

TEST (EngineHttp, AServiceThatIsNotThereGivesNoResponse)
{
    EXPECT_FALSE (sendRequest ({ MockEngine::refusedPort() }, get ("/status")).has_value());
}

TEST (EngineHttp, ClosedConnectionsAndLateRepliesGiveNoResponse)
{
    MockEngine mock;
    mock.setOverride ([] (const mockengine::Request& r) -> std::optional<Response> {
        Response response = Response::text ("{}");
        if (r.path == "/closed")
            response.closeAtOnce = true;
        if (r.path == "/late")
            response.delayMs = 5000;
        return response;
    });
    EXPECT_FALSE (sendRequest ({ mock.port() }, get ("/closed")).has_value());
    // Waits 200 ms against a reply held back for 5000 ms, so the time-out has to end the call.
    EXPECT_FALSE (sendRequest ({ mock.port() }, get ("/late", 200)).has_value());
    // The same mock answers a third path, which ties the two empty results above to the closing
    // and the delay.
    EXPECT_TRUE (sendRequest ({ mock.port() }, get ("/other")).has_value());
}

TEST (EngineHttp, AnAbortRequestStopsTheWait)
{
    MockEngine mock;
    mock.setOverride ([] (const mockengine::Request&) -> std::optional<Response> {
        Response response = Response::text ("{}");
        response.delayMs = 20000;
        return response;
    });
    // The reply comes after 20 s and the time-out is 60 s, so an ignored abort would end in a
    // reply and fail the test. The callback says no three times and yes from the fourth call on,
    // so it has to be polled repeatedly during the wait.
    std::atomic<int> asked { 0 };
    auto request = get ("/status", 60000);
    request.shouldAbort = [&] { return ++asked > 3; };
    EXPECT_FALSE (sendRequest ({ mock.port() }, request).has_value());
    EXPECT_GT (asked.load(), 3);
}

TEST (EngineHttp, RepliesAreReadWholeWithAnyStatusAndChunked)
{
    MockEngine mock;
    mock.setOverride ([] (const mockengine::Request& r) -> std::optional<Response> {
        auto response = Response::text (juce::String::repeatedString ("0123456789", 1000), r.path == "/missing" ? 404 : 200);
        response.chunked = r.path == "/chunked";
        return response;
    });
    for (const char* path : { "/plain", "/chunked", "/missing" })
    {
        const auto reply = sendRequest ({ mock.port() }, get (path));
        ASSERT_TRUE (reply.has_value()) << path;
        EXPECT_EQ (textOf (*reply), juce::String::repeatedString ("0123456789", 1000)) << path;
    }
}

TEST (EngineHttp, AReplyBeyondTheCapIsNotRead)
{
    MockEngine mock;
    mock.setOverride ([] (const mockengine::Request& r) -> std::optional<Response> {
        auto response = Response::text (juce::String::repeatedString ("x", 5000));
        response.chunked = r.path == "/chunked";
        return response;
    });
    for (const char* path : { "/plain", "/chunked" })
    {
        auto request = get (path);
        // One byte below the 5000-byte body: the reply is flagged and its body left empty, with or
        // without chunking. At exactly 5000 it is accepted, so the cap is inclusive.
        request.maxReplyBytes = 4999;
        const auto reply = sendRequest ({ mock.port() }, request);
        ASSERT_TRUE (reply.has_value()) << path;
        EXPECT_TRUE (reply->tooLarge) << path;
        EXPECT_EQ (reply->body.getSize(), 0u) << path;
        request.maxReplyBytes = 5000;
        EXPECT_FALSE (sendRequest ({ mock.port() }, request)->tooLarge) << path;
    }
}

TEST (EngineHttp, MethodsBodiesAndHeadersReachTheService)
{
    MockEngine mock;
    // Ten minutes of mono audio at 48 kHz, the largest clip a plug-in sends.
    juce::MemoryBlock big ((std::size_t) 48000 * 600 * 4, false);
    auto* bytes = static_cast<unsigned char*> (big.getData());
    // The product repeats every 256 bytes; the shifted term changes every 8192, so neighbouring
    // stretches differ and a misplaced one shows in the hash.
    for (std::size_t i = 0; i < big.getSize(); ++i)
        bytes[i] = (unsigned char) (i * 7 + (i >> 13));

    HttpRequest post;
    post.method = "POST";
    post.path = "/voices/a/clips?sr=48000&ch=1&frames=28800000";
    // Passed as pointer and size, so the block must outlive the call. 28800000 frames of 4 bytes
    // make 115200000 bytes.
    post.body = big.getData();
    post.bodySize = big.getSize();
    post.octetStream = true;
    post.timeoutMs = 120000; // a large body on a slow (instrumented, loaded) machine: this checks the transport, not the time-out
    ASSERT_TRUE (sendRequest ({ mock.port() }, post).has_value());

    HttpRequest empty;
    empty.method = "POST";
    empty.path = "/voices/a/train?epochs=300";
    ASSERT_TRUE (sendRequest ({ mock.port() }, empty).has_value());

    HttpRequest remove;
    remove.method = "DELETE";
    remove.path = "/jobs/x";
    ASSERT_TRUE (sendRequest ({ mock.port() }, remove).has_value());

    const auto log = mock.requests();
    ASSERT_EQ (log.size(), 3u);
    EXPECT_EQ (log[0].method, "POST");
    EXPECT_EQ (log[0].query, "sr=48000&ch=1&frames=28800000");
    EXPECT_EQ (log[0].contentType, "application/octet-stream");
    EXPECT_EQ (log[0].bodySize, big.getSize());
    EXPECT_EQ (log[0].bodyHash, mockengine::hashOf (big));
    EXPECT_EQ (log[1].method, "POST");
    // A POST without a body must still state a length of zero, and carries no content type because
    // octetStream was left unset.
    EXPECT_TRUE (log[1].hasContentLength);
    EXPECT_EQ (log[1].bodySize, 0u);
    EXPECT_EQ (log[1].contentType, juce::String());
    EXPECT_EQ (log[2].method, "DELETE");
    EXPECT_EQ (log[2].path, "/jobs/x");
}
