#pragma once

// The job routes of the Tolva Engine as the plug-ins call them: submit a job
// with an audio body, poll it, fetch its audio result once, delete it. Each
// call is one request on the calling thread (a processor's "... engine link"
// worker); none throws, retries or touches the processor. The plug-ins' own
// job functions drive them in their order and report in their own words.

#include "plugins/engineclient/EngineProtocol.h"

namespace tolva::engineclient
{
struct SubmitReply
{
    bool answered = false; // false: no response ("Couldn't reach the Tolva Engine.")
    juce::String id;       // empty: refused (no usable id)
    juce::var reply;       // the reply as JSON, for its "error" text
};

struct PollReply
{
    bool answered = false; // false: no response ("Lost the connection to the engine.")
    juce::var job;         // the reply as JSON: "state", "progress", "message", "data"
    juce::String state;    // "state" ("" when absent: still working)
    bool isFinal() const { return state == "done" || state == "error" || state == "cancelled"; }
};

enum class FetchResult
{
    noResponse,  // "Couldn't fetch the result."
    wrongLength, // "The engine returned the wrong length."
    fetched
};

class JobClient
{
public:
    explicit JobClient (Endpoint e = {}) : endpoint (e) {}

    /** POST of `path` (a query of EngineProtocol.h) with the body as
        "application/octet-stream". An id that isUsableJobId refuses counts as
        no id. */
    SubmitReply submit (const juce::String& path, const juce::MemoryBlock& body, int timeoutMs) const;

    /** GET "/jobs/{id}". */
    PollReply poll (const juce::String& id, int timeoutMs) const;

    /** GET "/jobs/{id}/result": `channels` x `frames` floats, read into
        `destination` (resized to at least `frames`, cleared beyond them) only
        when the length is right. A longer body is not read past the expected
        length. */
    FetchResult fetchResult (const juce::String& id, int channels, int frames, int timeoutMs,
                             juce::AudioBuffer<float>& destination) const;

    /** DELETE "/jobs/{id}"; the reply is not read. */
    void remove (const juce::String& id, int timeoutMs) const;

    const Endpoint& getEndpoint() const noexcept { return endpoint; }

private:
    Endpoint endpoint;
};
} // namespace tolva::engineclient
