#pragma once

// The worker part of the plug-ins that hand their audio to the Tolva Engine
// (Corvane, Meldrin, Sarolin): their thread "<Name> engine link", the link to
// the engine (the "/status" polls and what to tell the user while it does not
// answer), one job from its submission to its result, and the status texts the
// editor shows. A plug-in derives from it beside the kit's processor; what is
// its own stays with it: its passes (runWorkerPass), what a job sends and what
// its result becomes, and the words for a refusal.
//
// Threads. The worker thread runs the passes, one at a time; everything here
// that talks to the engine blocks, so it runs on neither the audio nor the
// message thread. Waking the worker takes a lock (the thread's notify): the
// audio thread never does, it raises a flag the worker sees within a pass. The
// atomics are for any thread; the texts have a lock held only for copying
// (`statusLock`, which a plug-in takes for its own texts too, after any lock
// of its own buffers).
//
// Start and stop. The thread runs the plug-in's own pass, so the plug-in starts
// it last in its constructor (startWorker) and stops it first in its destructor
// (stopWorker), while every member the pass uses is alive. Tests start no
// thread: they call runWorkerPass themselves and Options::wait stands in for
// the thread's waits.

#include "plugins/engineclient/EngineJobClient.h"
#include "plugins/engineclient/EngineLink.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace tolva
{
class EngineClientWorker
{
public:
    struct Options
    {
        int enginePort = engineclient::Endpoint::defaultPort;
        std::optional<EngineLink::Locations> engineLocations; // empty: the computer's own
        EngineLink::LaunchRecord* launchRecord = nullptr;      // empty: this plug-in file's (tests keep their own)
        /** False: no worker thread is started; a test calls runWorkerPass itself
            and `wait` stands in for the thread's waits. */
        bool startWorker = true;
        std::function<void (int milliseconds)> wait;
    };

    /** One kind of job: its time-outs and pace in milliseconds, how many
        polls it may take, and whether a stopped job is deleted (a user's
        cancel) or left to the service (a plug-in going away sends nothing
        more). */
    struct JobSettings
    {
        int submitMs = 20000, pollMs = 3000, resultMs = 20000, deleteMs = 2000;
        int pollWaitMs = 250;
        int mostPolls = std::numeric_limits<int>::max();
        bool deletesStopped = true;
    };

    /** How followJob left a job. */
    enum class JobEnd
    {
        done,
        stopped,    // `shouldStop` said so: deleted, "Cancelled." (or left as it is)
        lost,       // a poll went unanswered: "Lost the connection to the engine."
        failed,     // the engine ended it ("error", "cancelled"): "Engine: <message>"
        unfinished  // still running after `mostPolls` polls: the plug-in's to word
    };

    virtual ~EngineClientWorker();
    EngineClientWorker (const EngineClientWorker&) = delete;
    EngineClientWorker& operator= (const EngineClientWorker&) = delete;

    // The editor (any thread).
    juce::String getStatusText() const;
    juce::String getEngineDevice() const;
    void setStatus (const juce::String&);
    bool isEngineOnline() const noexcept { return engineOnline.load(); }
    int getEngineState() const noexcept { return engineState.load(); }

    /** Wakes the worker from its wait. Not the audio thread (it takes a lock). */
    void wakeWorker();

    // The worker thread (or a test standing in for it).
    /** One turn of the worker's loop: the plug-in's own work, ending in a wait. */
    virtual void runWorkerPass() = 0;
    /** Asks "/status": whether the engine answers, its device, and while it does
        not, what the user is told (only once the plug-in is wanted: an editor
        open or a block played). */
    void pollEngineStatus();

protected:
    EngineClientWorker (const juce::String& threadName, const Options&);

    /** The last call of the plug-in's constructor (nothing when the options
        start no worker). */
    void startWorker();
    /** The first call of the plug-in's destructor: asks the thread to exit and
        waits for it. */
    void stopWorker();

    // The worker thread (or a test standing in for it).
    /** Waits until woken or the time is up (Options::wait instead when given),
        then calls workerWaited. */
    void waitOnWorker (int milliseconds);
    bool workerShouldExit() const;
    /** Polls the engine at the first call and then every `passesBetweenPolls` + 1. */
    void pollEngineWhenDue (int passesBetweenPolls);

    /** After every wait of the worker's: upkeep the plug-in does between its
        requests too (growing a capture store, say). */
    virtual void workerWaited() {}
    /** On the worker thread once its last pass is done. */
    virtual void workerFinishing() {}
    /** After pollEngineStatus has read an answer (or none), for what else the
        plug-in reads of it; `wasOnline`: the poll before found the engine online. */
    virtual void engineStatusRead (const EngineLink::Status&, bool wasOnline) { juce::ignoreUnused (wasOnline); }

    // One job: submitJob, then followJob until it is done, then fetchJobResult
    // (or the job's own "data") and removeJob. Each sets the status text for
    // the ends the plug-ins word alike.
    /** Sends the job. Not answered: "Couldn't reach the Tolva Engine."; a reply
        with no usable id is the plug-in's to word (an empty `id`). */
    engineclient::SubmitReply submitJob (const juce::String& query, juce::MemoryBlock body, const JobSettings&);

    /** Polls the job until it is final, `shouldStop` says so or `mostPolls` are
        spent, waiting between polls; keeps `jobProgress`. `beforePoll` runs
        before each poll (work that must not wait for a long job). `finalJob`:
        the reply of the poll that found the job final (its "data"). */
    JobEnd followJob (const juce::String& id, const JobSettings&, const std::function<bool()>& shouldStop,
                      const std::function<void()>& beforePoll = {}, juce::var* finalJob = nullptr);

    /** The job's audio, exactly `channels` x `frames` in `result`. "Couldn't
        fetch the result." or "The engine returned the wrong length." */
    bool fetchJobResult (const juce::String& id, int channels, int frames, const JobSettings&, juce::AudioBuffer<float>& result);

    void removeJob (const juce::String& id, const JobSettings&);

    engineclient::JobClient jobs;
    EngineLink::Locations engineLocations;

    std::atomic<bool> engineWanted { false }, engineOnline { false }, cancelRequested { false };
    std::atomic<int> engineState { EngineLink::notRunning };
    std::atomic<float> jobProgress { 0.0f };

    mutable juce::CriticalSection statusLock;
    juce::String statusMessage, engineDevice; // statusLock

private:
    class LinkThread;

    juce::String threadName;
    EngineLink::LaunchRecord& launchRecord;
    bool startsWorker = true;
    std::function<void (int milliseconds)> waitInstead;
    std::unique_ptr<LinkThread> thread;
    /** The launch rule while the engine does not answer; a script that may
        not be run is told in the status text. */
    void startEngineIfDue();

    int passesUntilPoll = 0; // worker only
    juce::String lastRefusal; // worker only
};
} // namespace tolva
