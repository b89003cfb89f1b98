/*
 * Turns each job route into a single sendRequest call and maps the outcome to a small result. Ids
 * are checked with isUsableJobId before they are kept or put into a path, so an unusable one costs
 * no request. The client holds only the endpoint: the caller carries the id from submit through
 * poll and fetchResult to remove, and decides on repeats.
 */
#include "plugins/engineclient/EngineJobClient.h"

namespace tolva::engineclient
{
SubmitReply JobClient::submit (const juce::String& path, const juce::MemoryBlock& body, int timeoutMs) const
{
    HttpRequest request;
    request.method = "POST";
    request.path = path;
    // Points into the caller's block without copying, which works because sendRequest returns only
    // when it is done with it.
    request.body = body.getData();
    request.bodySize = body.getSize();
    request.octetStream = true;
    request.timeoutMs = timeoutMs;
    request.maxReplyBytes = maxJsonReplyBytes;
    const auto reply = sendRequest (endpoint, request);

    SubmitReply result;
    result.answered = reply.has_value();
    result.reply = parseJsonReply (reply);
    const auto id = textOf (result.reply, "id");
    if (isUsableJobId (id))
        result.id = id;
    return result;
}

PollReply JobClient::poll (const juce::String& id, int timeoutMs) const
{
    PollReply result;
    if (! isUsableJobId (id))
        return result;
    HttpRequest request;
    request.path = "/jobs/" + id;
    request.timeoutMs = timeoutMs;
    request.maxReplyBytes = maxJsonReplyBytes;
    const auto reply = sendRequest (endpoint, request);
    result.answered = reply.has_value();
    result.job = parseJsonReply (reply);
    result.state = textOf (result.job, "state");
    return result;
}

FetchResult JobClient::fetchResult (const juce::String& id, int channels, int frames, int timeoutMs,
                                    juce::AudioBuffer<float>& destination) const
{
    if (! isUsableJobId (id) || channels <= 0 || frames < 0)
        return FetchResult::noResponse;
    // Widened before multiplying, so large counts do not overflow int: 2 channels of 48000 frames
    // give 384000 bytes.
    const auto expected = (std::size_t) channels * (std::size_t) frames * sizeof (float);
    HttpRequest request;
    request.path = "/jobs/" + id + "/result";
    request.timeoutMs = timeoutMs;
    // Up to three bytes more still pass the protocol's check (length / 4).
    request.maxReplyBytes = expected + 3;
    const auto reply = sendRequest (endpoint, request);
    if (! reply.has_value())
        return FetchResult::noResponse;
    if (reply->tooLarge || ! resultLengthMatches (reply->body.getSize(), channels, frames))
        return FetchResult::wrongLength;

    // Only grows, and only after the length check, so a failed fetch leaves the buffer untouched.
    // A 1 x 1000 buffer asked for 2 x 500 becomes 2 x 1000.
    if (destination.getNumChannels() < channels || destination.getNumSamples() < frames)
        destination.setSize (juce::jmax (channels, destination.getNumChannels()), juce::jmax (frames, destination.getNumSamples()),
                             false, true, false);
    destination.clear();
    deinterleave (reply->body, channels, frames, destination);
    return FetchResult::fetched;
}

void JobClient::remove (const juce::String& id, int timeoutMs) const
{
    if (! isUsableJobId (id))
        return;
    HttpRequest request;
    request.method = "DELETE";
    request.path = "/jobs/" + id;
    request.timeoutMs = timeoutMs;
    request.maxReplyBytes = maxJsonReplyBytes;
    // Still waits for the reply, up to timeoutMs, but drops the outcome, so the caller does not
    // learn whether the job was deleted.
    sendRequest (endpoint, request);
}
} // namespace tolva::engineclient
