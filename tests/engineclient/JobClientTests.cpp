/*
 * Runs a JobClient over real loopback sockets against a MockEngine, which plays the service and
 * logs the requests that reach it. One test takes a job through submit, poll, fetchResult and
 * remove; the others bend one reply at a time. The checks keep two outcomes apart: answered is
 * false when no exchange took place, and true with an empty id when the service replied without a
 * usable job.
 */
#include "plugins/engineclient/EngineJobClient.h"

#include "MockEngine.h"

#include <gtest/gtest.h>

using namespace tolva::engineclient;
using mockengine::JobPlan;
using mockengine::MockEngine;

namespace
{
// Frame i holds i + 1 on the left and its negative on the right, so swapped channels or a shifted
// frame show up as wrong values.
juce::MemoryBlock staircaseBody (int frames)
{
    juce::AudioBuffer<float> audio (2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, (float) (i + 1) * (c == 0 ? 1.0f : -1.0f));
    return interleave (audio, 2, frames);
}
} // namespace

TEST (EngineJobClient, AJobIsSubmittedPolledFetchedAndDeleted)
{
    MockEngine mock;
    JobPlan plan;
    plan.pollsBeforeFinal = 2;
    mock.setJobPlan (plan);
    const JobClient client ({ mock.port() });
    const int frames = 300;

    const auto submitted = client.submit (voiceJobQuery (48000, frames, "v", 0, 50, 30, 0), staircaseBody (frames), 20000);
    ASSERT_TRUE (submitted.answered);
    ASSERT_FALSE (submitted.id.isEmpty());

    std::vector<juce::String> states;
    // The bound makes a job that never turns final fail the state comparison instead of hanging
    // the test.
    for (int i = 0; i < 10; ++i)
    {
        const auto p = client.poll (submitted.id, 3000);
        ASSERT_TRUE (p.answered);
        states.push_back (p.state);
        if (p.isFinal())
            break;
    }
    EXPECT_EQ (states, (std::vector<juce::String> { "queued", "running", "done" }));

    // Ten frames on purpose: fetchResult has to resize the buffer to the 300 it fetched.
    juce::AudioBuffer<float> result (2, 10);
    ASSERT_EQ (client.fetchResult (submitted.id, 2, frames, 20000, result), FetchResult::fetched);
    ASSERT_EQ (result.getNumSamples(), frames);
    for (int i = 0; i < frames; ++i)
    {
        EXPECT_EQ (result.getSample (0, i), 0.5f * (float) (i + 1));
        EXPECT_EQ (result.getSample (1, i), -0.5f * (float) (i + 1));
    }
    client.remove (submitted.id, 3000);
    EXPECT_EQ (mock.liveJobs(), 0);
}

TEST (EngineJobClient, ResultsOfTheWrongLengthAreRefusedAndLeaveTheBufferAlone)
{
    const int frames = 256;
    struct Case { int delta; FetchResult expected; };
    // 256 frames of two float channels are 2048 bytes. Up to three stray bytes are accepted, while
    // one sample more (2052) or less (2044) is refused.
    const Case cases[] = { { -4, FetchResult::wrongLength }, { -8, FetchResult::wrongLength }, { 0, FetchResult::fetched },
                           { 3, FetchResult::fetched }, { 4, FetchResult::wrongLength }, { 1 << 20, FetchResult::wrongLength } };
    for (const auto& c : cases)
    {
        MockEngine mock;
        JobPlan plan;
        plan.resultByteDelta = c.delta;
        mock.setJobPlan (plan);
        const JobClient client ({ mock.port() });
        const auto submitted = client.submit (roomJobQuery (48000, frames), staircaseBody (frames), 20000);
        ASSERT_FALSE (submitted.id.isEmpty());
        juce::AudioBuffer<float> result (2, frames);
        result.clear();
        // A marker no result would hold here: the fetched first sample would be 0.5.
        result.setSample (0, 0, 99.0f);
        EXPECT_EQ (client.fetchResult (submitted.id, 2, frames, 20000, result), c.expected) << c.delta;
        if (c.expected == FetchResult::wrongLength)
        {
            EXPECT_EQ (result.getSample (0, 0), 99.0f) << c.delta;
        }
    }
}

TEST (EngineJobClient, IdsUnfitForAPathCountAsARefusalAndAreNeverSent)
{
    MockEngine mock;
    const JobClient client ({ mock.port() });
    // Put into a path, these would climb out of the jobs route, start a query, split the request
    // line or carry an encoded slash.
    for (const char* id : { "../status", "x?task=room", "a b", "a%2F" })
    {
        mock.setJobId (id);
        const auto submitted = client.submit (roomJobQuery (48000, 4), staircaseBody (4), 20000);
        EXPECT_TRUE (submitted.answered) << id;
        EXPECT_TRUE (submitted.id.isEmpty()) << id;
        EXPECT_FALSE (client.poll (id, 2000).answered) << id;
        client.remove (id, 1000);
    }
    // The prefix "/" matches every path, so zero proves that neither poll nor remove sent
    // anything.
    EXPECT_EQ (mock.countOf ("GET", "/"), 0);
    EXPECT_EQ (mock.countOf ("DELETE", "/"), 0);
}

TEST (EngineJobClient, SubmitRepliesWithoutAnIdAreRefusalsAndNoServiceIsNoAnswer)
{
    MockEngine mock;
    const JobClient client ({ mock.port() });
    for (const char* body : { "not json", R"({"error":"busy"})", R"({"id": ""})", R"({"id": 12})" })
    {
        mock.setSubmitBody (body);
        const auto submitted = client.submit (roomJobQuery (48000, 4), staircaseBody (4), 20000);
        EXPECT_TRUE (submitted.answered) << body;
        // A numeric id is expected to be usable; only the other three bodies count as refusals.
        EXPECT_EQ (submitted.id.isEmpty(), juce::String (body) != R"({"id": 12})") << body;
    }
    mock.setSubmitBody (R"({"error":"busy"})");
    EXPECT_EQ (textOf (client.submit (roomJobQuery (48000, 4), staircaseBody (4), 20000).reply, "error"), "busy");

    const JobClient nobody ({ MockEngine::refusedPort() });
    EXPECT_FALSE (nobody.submit (roomJobQuery (48000, 4), staircaseBody (4), 20000).answered);
    EXPECT_FALSE (nobody.poll ("job1", 2000).answered);
}
