#pragma once

// A stand-in for the Tolva Engine for tests: an HTTP/1.1 service on 127.0.0.1
// at a free port that answers the routes of the engine's protocol the way the
// clients rely on (status, job submit, poll, result, delete), keeps every
// request it was sent, holds a voice list for the voice routes (list, clip
// upload, clip delete, train: each answered "{}" unless told otherwise), and
// can be told to misbehave: slow jobs, jobs that end
// in "error" or "cancelled", results of the wrong length, replies that are not
// JSON, replies that never come, ids that are not fit for a path. It is ours:
// no real service is started anywhere.

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace mockengine
{
struct Request
{
    juce::String method, path, query; // path without the query; query without '?'
    juce::String contentType;
    juce::MemoryBlock body;   // kept only up to 1 MB in the log
    std::size_t bodySize = 0;
    juce::uint64 bodyHash = 0; // hashOf the whole body as received
    bool hasContentLength = false;

    juce::String queryValue (const juce::String& key) const;
};

/** FNV-1a of the bytes, to compare large bodies without keeping them. */
juce::uint64 hashOf (const juce::MemoryBlock&);

struct Response
{
    juce::MemoryBlock body;
    int status = 200;
    int delayMs = 0;          // waits this long before answering (ends early when the mock stops)
    bool closeAtOnce = false; // closes the connection without a reply
    bool chunked = false;     // sends the body with chunked transfer encoding

    static Response text (const juce::String& utf8, int status = 200);
};

/** How the jobs the mock creates behave. */
struct JobPlan
{
    int pollsBeforeFinal = 0;          // polls answered "running" first; -1 never ends
    juce::String finalState = "done";  // "done", "error", "cancelled"
    juce::String message;              // "message" on error or cancelled
    juce::String dataJson;             // "data" of a done job (room jobs); empty: none
    int resultByteDelta = 0;           // the result body's length against frames x ch x 4
    float resultGain = 0.5f;           // the result is the request's audio times this
};

class MockEngine
{
public:
    /** Listens on that port of 127.0.0.1 (0: a free one; see port()). */
    explicit MockEngine (int port = 0);
    ~MockEngine();

    int port() const noexcept { return listeningPort; }

    /** A port on 127.0.0.1 that nothing listens on (connections are refused). */
    static int refusedPort();

    // What the mock answers; change any time.
    void setStatusBody (const juce::String& raw);
    void setJobPlan (const JobPlan&);
    void setSubmitBody (const juce::String& raw); // answers every submit with this (no job made)
    void setJobId (const juce::String& id);       // the next job gets this id
    void setVoicesBody (const juce::String& raw); // the answer of GET /voices
    void setVoiceRouteBody (const juce::String& raw); // the answer of the other /voices/ routes
    /** Called first for every request; an answer replaces the mock's own. */
    void setOverride (std::function<std::optional<Response> (const Request&)>);

    std::vector<Request> requests() const;
    int countOf (const juce::String& method, const juce::String& pathPrefix) const;
    int liveJobs() const;

private:
    struct Job
    {
        JobPlan plan;
        int polls = 0;
        juce::MemoryBlock audio;
        int frames = 0, channels = 2;
    };

    void acceptLoop();
    void serve (int fd);
    Response answer (const Request&);

    int listenFd = -1, listeningPort = 0;
    std::atomic<bool> stopping { false };
    std::thread acceptor;
    std::mutex threadsLock;
    std::vector<std::thread> connections;

    mutable std::mutex lock;
    std::vector<Request> log;
    std::map<juce::String, Job> jobs;
    juce::String statusBody, submitBody, nextId, voicesBody { "{\"voices\":[]}" }, voiceRouteBody { "{}" };
    JobPlan plan;
    int jobCounter = 0;
    std::function<std::optional<Response> (const Request&)> overrideHandler;
};
} // namespace mockengine
