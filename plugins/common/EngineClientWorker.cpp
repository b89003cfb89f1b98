/*
 * Runs a plug-in's passes on a background thread and gives them blocking calls to poll the engine,
 * launch it and carry a job from submission to result. The thread does nothing but repeat
 * runWorkerPass until told to exit; the polling, waiting and job steps are called from within that
 * pass. Results reach other threads through atomics and through texts copied under `statusLock`.
 * The poll countdown and the last refusal have no lock, so they belong to the worker alone.
 */
#include "plugins/common/EngineClientWorker.h"

namespace tolva
{
class EngineClientWorker::LinkThread : public juce::Thread
{
public:
    LinkThread (const juce::String& name, EngineClientWorker& w) : juce::Thread (name), owner (w) {}
    void run() override
    {
        while (! threadShouldExit())
            owner.runWorkerPass();
        // Runs on this same thread after the last pass, so it never overlaps one.
        owner.workerFinishing();
    }

private:
    EngineClientWorker& owner;
};

// Starts no thread, because runWorkerPass belongs to the derived class, which is not built yet.
// The launch record is held by reference, so one given in the options must outlive this object.
EngineClientWorker::EngineClientWorker (const juce::String& name, const Options& options)
    : jobs (engineclient::Endpoint { options.enginePort }),
      engineLocations (options.engineLocations.has_value() ? *options.engineLocations : EngineLink::Locations::standard()),
      threadName (name),
      launchRecord (options.launchRecord != nullptr ? *options.launchRecord : EngineLink::LaunchRecord::ofThisPluginFile()),
      startsWorker (options.startWorker),
      waitInstead (options.wait)
{
}

EngineClientWorker::~EngineClientWorker()
{
    // The plug-in has stopped it already; this only covers a constructor that threw.
    stopWorker();
}

void EngineClientWorker::startWorker()
{
    // `thread` stays set after stopWorker, so a stopped worker is not started again by a second
    // call.
    if (! startsWorker || thread != nullptr)
        return;
    thread = std::make_unique<LinkThread> (threadName, *this);
    thread->startThread();
}

void EngineClientWorker::stopWorker()
{
    if (thread != nullptr)
        thread->stopThread (4000);
}

void EngineClientWorker::wakeWorker()
{
    if (thread != nullptr)
        thread->notify();
}

void EngineClientWorker::waitOnWorker (int milliseconds)
{
    if (waitInstead)
        waitInstead (milliseconds);
    else if (thread != nullptr && juce::Thread::getCurrentThread() == thread.get())
        thread->wait (milliseconds);
    workerWaited();
}

bool EngineClientWorker::workerShouldExit() const
{
    // False when no thread was started, so a test's loop has to end by its own condition.
    return thread != nullptr && thread->threadShouldExit();
}

// ---- Texts -----------------------------------------------------------------

juce::String EngineClientWorker::getStatusText() const
{
    const juce::ScopedLock l (statusLock);
    return statusMessage;
}

juce::String EngineClientWorker::getEngineDevice() const
{
    const juce::ScopedLock l (statusLock);
    return engineDevice;
}

void EngineClientWorker::setStatus (const juce::String& text)
{
    const juce::ScopedLock l (statusLock);
    statusMessage = text;
}

// ---- The engine link -------------------------------------------------------

void EngineClientWorker::pollEngineStatus()
{
    const auto status = EngineLink::queryStatus (jobs.getEndpoint());
    // The exchange stores the new answer and hands back the previous one, which engineStatusRead
    // needs to tell a fresh connection from a lasting one.
    const bool wasOnline = engineOnline.exchange (status.online);
    // Once the engine is online the launch state is put back, so an earlier "starting" does not
    // linger if the engine later goes away.
    if (status.online)
        engineState = EngineLink::notRunning;
    else if (engineWanted.load())
        startEngineIfDue();
    // Without an answer the last known device name is kept.
    if (status.answered)
    {
        const juce::ScopedLock l (statusLock);
        engineDevice = status.device;
    }
    engineStatusRead (status, wasOnline);
}

void EngineClientWorker::startEngineIfDue()
{
    const auto outcome = EngineLink::startEngine (engineLocations, launchRecord);
    engineState = outcome.state;
    // A refusal is told once, not over every later message at each poll.
    if (outcome.refusal.isNotEmpty() && outcome.refusal != lastRefusal)
        setStatus (outcome.refusal);
    // Stored even when empty: after an attempt without a refusal, the same refusal counts as new
    // and is told again.
    lastRefusal = outcome.refusal;
}

void EngineClientWorker::pollEngineWhenDue (int passesBetweenPolls)
{
    // With `passesBetweenPolls` at 3, the polls fall on passes 1, 5, 9 and so on.
    if (passesUntilPoll > 0)
    {
        --passesUntilPoll;
        return;
    }
    pollEngineStatus();
    passesUntilPoll = passesBetweenPolls;
}

// ---- Jobs ------------------------------------------------------------------

engineclient::SubmitReply EngineClientWorker::submitJob (const juce::String& query, juce::MemoryBlock body, const JobSettings& times)
{
    auto submitted = jobs.submit (query, body, times.submitMs);
    body.reset(); // the take's copy goes before the job runs
    if (! submitted.answered)
        setStatus ("Couldn't reach the Tolva Engine.");
    return submitted;
}

EngineClientWorker::JobEnd EngineClientWorker::followJob (const juce::String& id, const JobSettings& times,
                                                          const std::function<bool()>& shouldStop,
                                                          const std::function<void()>& beforePoll, juce::var* finalJob)
{
    // The limit counts polls, not time: 240 polls with waits of 250 ms make about a minute of
    // waiting, less when wakeWorker cuts waits short.
    for (int polls = 0; polls < times.mostPolls; ++polls)
    {
        // Asked before each request, so a stop seen here costs no further poll, and with
        // `deletesStopped` false nothing more is sent at all.
        if (shouldStop())
        {
            if (times.deletesStopped)
            {
                jobs.remove (id, times.deleteMs);
                setStatus ("Cancelled.");
            }
            return JobEnd::stopped;
        }
        if (beforePoll)
            beforePoll();
        const auto reply = jobs.poll (id, times.pollMs);
        if (! reply.answered)
        {
            setStatus ("Lost the connection to the engine.");
            return JobEnd::lost;
        }
        const auto progress = reply.job["progress"];
        // A reply without a numeric progress leaves the last value standing. Nothing here sets it
        // back to 0 for a new job.
        if (progress.isDouble() || progress.isInt() || progress.isInt64())
            jobProgress = juce::jlimit (0.0f, 1.0f, (float) (double) progress);
        // Copied before the outcome is sorted out, so the caller gets the reply of a failed job as
        // well as of a finished one.
        if (reply.isFinal() && finalJob != nullptr)
            *finalJob = reply.job;
        // Tested before the general final check, so that only the other final states are reported
        // as failures.
        if (reply.state == "done")
            return JobEnd::done;
        if (reply.isFinal())
        {
            setStatus ("Engine: " + engineclient::textOf (reply.job, "message"));
            return JobEnd::failed;
        }
        waitOnWorker (times.pollWaitMs);
    }
    return JobEnd::unfinished;
}

bool EngineClientWorker::fetchJobResult (const juce::String& id, int channels, int frames, const JobSettings& times,
                                         juce::AudioBuffer<float>& result)
{
    const auto fetched = jobs.fetchResult (id, channels, frames, times.resultMs, result);
    if (fetched == engineclient::FetchResult::noResponse)
    {
        setStatus ("Couldn't fetch the result.");
        return false;
    }
    if (fetched == engineclient::FetchResult::wrongLength)
    {
        setStatus ("The engine returned the wrong length.");
        return false;
    }
    // The first `true` keeps the fetched audio while the buffer is brought to exactly the size
    // asked for.
    result.setSize (channels, frames, true, false, false);
    return true;
}

void EngineClientWorker::removeJob (const juce::String& id, const JobSettings& times)
{
    jobs.remove (id, times.deleteMs);
}
} // namespace tolva
