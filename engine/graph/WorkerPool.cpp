#include "engine/graph/WorkerPool.h"
#include "engine/graph/PlaybackGraph.h"
#include <chrono>
#include <map>
#include <set>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace engine::graph
{

static inline void pause() noexcept
{
   #if defined (__x86_64__) || defined (__i386__)
    __builtin_ia32_pause();
   #else
    std::this_thread::yield();
   #endif
}

static constexpr juce::uint64 indexMask = 0xffffffffull;

// Plain futex calls: a wake never waits on anything in user space (the library's
// atomic wait may go through a shared table with a lock, which an audio thread must
// never meet).
static void futexWait (std::atomic<juce::uint32>& word, juce::uint32 expected) noexcept
{
    syscall (SYS_futex, reinterpret_cast<juce::uint32*> (&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

static void futexWake (std::atomic<juce::uint32>& word, int count) noexcept
{
    syscall (SYS_futex, reinterpret_cast<juce::uint32*> (&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

static void futexWakeAll (std::atomic<juce::uint32>& word) noexcept
{
    futexWake (word, INT32_MAX);
}

// How long an idle helper keeps looking for work before it sleeps. Offline, the next
// block follows within microseconds, and a spin saves the wake-up (tens of
// microseconds, more on a busy machine). Live, blocks come at the device's pace and
// real-time helpers that spin keep cores from everything else: only a short spin,
// enough for the gaps inside one block.
static constexpr auto offlineIdleSpin = std::chrono::microseconds (150);
static constexpr auto realTimeIdleSpin = std::chrono::microseconds (30);
// A live caller that has waited this long for the block's last jobs sleeps until
// they end (a helper may share its core); offline the caller keeps looking.
static constexpr auto realTimeCallerSpin = std::chrono::microseconds (300);
// Running ahead, a caller with nothing to take for this long sleeps until a block
// reaches the root: on a busy machine its spinning would only keep a preempted
// helper that shares its core from finishing.
static constexpr auto aheadCallerSpin = std::chrono::microseconds (100);
// The rings of a render running ahead take at most this much memory; a bigger graph
// runs fewer blocks ahead. Every slot is memory made before the render starts and
// touched while it runs (its pages, the caches).
static constexpr size_t aheadRingBudgetBytes = (size_t) 16 << 20;

WorkerPool::WorkerPool (int numThreads, bool realTime)
    : realTimeCaller (realTime), idleSpin (realTime ? realTimeIdleSpin : offlineIdleSpin), slots (maxJobs)
{
    for (auto& s : slots)
        s.store (-1, std::memory_order_relaxed);

    realTimeHelpers = realTime;
    setNumWorkers (numThreads);
}

WorkerPool::~WorkerPool()
{
    endRunAhead();
    setNumWorkers (0);
}

void WorkerPool::startHelper()
{
    auto h = std::make_unique<Helper>();
    h->index = (int) helpers.size() + 1;
    auto* raw = h.get();
    h->thread = std::thread ([this, raw] { workerLoop (*raw); });

    if (realTimeCaller)
    {
        // Below the device's own thread, above everything else.
        sched_param param {};
        param.sched_priority = std::max (1, sched_get_priority_max (SCHED_FIFO) / 2);

        if (pthread_setschedparam (h->thread.native_handle(), SCHED_FIFO, &param) != 0)
            realTimeHelpers = false;
    }

    helpers.push_back (std::move (h));
}

void WorkerPool::setNumWorkers (int numThreads)
{
    jassert (ahead == nullptr);
    auto wanted = (size_t) std::max (0, numThreads);

    while (helpers.size() < wanted)
        startHelper();

    if (helpers.size() > wanted)
    {
        for (auto i = wanted; i < helpers.size(); ++i)
            helpers[i]->quit = true;

        wakeCounter.value.fetch_add (1);
        futexWakeAll (wakeCounter.value);

        for (auto i = wanted; i < helpers.size(); ++i)
            helpers[i]->thread.join();

        helpers.resize (wanted);
    }

    if (wanted == 0)
        realTimeHelpers = realTimeCaller;

    numWorkers = (int) helpers.size();
}

void WorkerPool::push (int jobIndex) noexcept
{
    auto slot = pushIndex.value.fetch_add (1, std::memory_order_acq_rel) & indexMask;
    slots[(size_t) slot].store (jobIndex, std::memory_order_release);
}

void WorkerPool::runJob (int jobIndex) noexcept
{
    auto& jobs = graph->getJobs();
    auto& job = jobs[(size_t) jobIndex];
    auto& pc = context;

    for (auto* n : job.nodes)
        n->process (pc);

    for (auto d : job.dependents)
        if (jobs[(size_t) d].waitingFor.fetch_sub (1, std::memory_order_acq_rel) == 1)
            push (d);

    // Last: once this reaches zero the caller may start the next block.
    if (remaining.value.fetch_sub (1, std::memory_order_seq_cst) == 1)
    {
        blockDone.value.fetch_add (1, std::memory_order_seq_cst);

        if (callerSleeping.value.load (std::memory_order_seq_cst) != 0)
            futexWakeAll (blockDone.value);
    }
}

bool WorkerPool::tryRunOne() noexcept
{
    auto pop = popIndex.value.load (std::memory_order_acquire);

    for (;;)
    {
        auto push = pushIndex.value.load (std::memory_order_acquire);

        // Different blocks, or nothing published yet.
        if ((pop >> 32) != (push >> 32) || (pop & indexMask) >= (push & indexMask))
            return false;

        if (popIndex.value.compare_exchange_weak (pop, pop + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            break;
    }

    // The claimed job holds its block open, so the slot and the graph stay valid.
    auto slot = (size_t) (pop & indexMask);
    int job;

    while ((job = slots[slot].load (std::memory_order_acquire)) < 0)
        pause();

    runJob (job);
    return true;
}

static std::atomic<WorkerPool::HelperObserver> helperObserver { nullptr };

void WorkerPool::setHelperObserver (HelperObserver o) noexcept
{
    helperObserver.store (o);
}

void WorkerPool::workerLoop (Helper& self)
{
    // Graph work runs here as on the device's thread: denormals flushed to zero,
    // or a quiet tail could cost many times a normal block (and a render would
    // not be what playback gives). For the thread's life: it only ever runs jobs.
    juce::ScopedNoDenormals noDenormals;

    using clock = std::chrono::steady_clock;
    auto& quit = self.quit;
    // Live pools only: a render's helpers, like the render thread, may wait for
    // the audio files they read (an offline render waits rather than drops out).
    auto* observer = realTimeCaller ? helperObserver.load() : nullptr;

    // A live block's jobs, or a render's running ahead.
    auto runOne = [this, observer, index = self.index]
    {
        if (observer != nullptr)
            observer (true);

        auto ran = tryRunOne() || tryRunAheadOne (index);

        if (observer != nullptr)
            observer (false);

        return ran;
    };

    while (! quit.load (std::memory_order_relaxed))
    {
        if (runOne())
            continue;

        // Idle: spin a while, then sleep until the next block is published.
        auto until = clock::now() + idleSpin;
        bool found = false;

        while (! found && ! quit.load (std::memory_order_relaxed))
        {
            for (int i = 0; i < 32; ++i)
                pause();

            if (runOne())
                found = true;
            else if (clock::now() > until)
                break;
        }

        if (found || quit.load())
            continue;

        sleepers.value.fetch_add (1);
        auto seen = wakeCounter.value.load();

        // Work published between the last look and the registration above is seen
        // here (the caller bumps the counter after publishing and only then looks
        // for sleepers).
        if (! runOne() && ! quit.load())
            futexWait (wakeCounter.value, seen);

        sleepers.value.fetch_sub (1);
    }
}

void WorkerPool::process (PlaybackGraph& g, const ProcessContext& pc)
{
    auto& jobs = g.getJobs();
    auto total = (int) jobs.size();

    if (total > maxJobs)
    {
        // Bigger than the slots made up front: run it on this thread alone rather
        // than allocate here.
        for (auto& j : jobs)
            for (auto* n : j.nodes)
                n->process (pc);

        return;
    }

    // The last block has ended (remaining reached zero), so no helper touches any of
    // this until the new counters are published below.
    graph = &g;
    context = pc;
    auto block = (juce::uint64) ++blockNumber << 32;

    for (int i = 0; i < total; ++i)
    {
        slots[(size_t) i].store (-1, std::memory_order_relaxed);
        jobs[(size_t) i].waitingFor.store (jobs[(size_t) i].numInputs, std::memory_order_relaxed);
    }

    remaining.value.store (total, std::memory_order_relaxed);
    int ready = 0;

    for (int i = 0; i < total; ++i)
        if (jobs[(size_t) i].numInputs == 0)
            slots[(size_t) ready++].store (i, std::memory_order_relaxed);

    popIndex.value.store (block, std::memory_order_release);
    pushIndex.value.store (block | (juce::uint64) ready, std::memory_order_seq_cst);

    wakeCounter.value.fetch_add (1, std::memory_order_seq_cst);

    if (sleepers.value.load (std::memory_order_seq_cst) > 0)
        futexWakeAll (wakeCounter.value);

    // Take part until the block is done. Live, with nothing left to take for a
    // while, sleep until the last job ends: a spinning real-time caller could keep a
    // helper that shares its core from finishing.
    using clock = std::chrono::steady_clock;
    auto spinUntil = clock::now() + realTimeCallerSpin;

    while (remaining.value.load (std::memory_order_acquire) > 0)
    {
        if (tryRunOne())
        {
            spinUntil = clock::now() + realTimeCallerSpin;
            continue;
        }

        for (int i = 0; i < 16; ++i)
            pause();

        if (! realTimeCaller || clock::now() < spinUntil)
            continue;

        callerSleeping.value.store (1, std::memory_order_seq_cst);
        auto seen = blockDone.value.load (std::memory_order_seq_cst);

        if (remaining.value.load (std::memory_order_seq_cst) > 0)
            futexWait (blockDone.value, seen);

        callerSleeping.value.store (0, std::memory_order_seq_cst);
    }
}

//==============================================================================
namespace
{
/** What one job hands the nodes of another while running ahead: the last `depth`
    blocks of a node's output (the ports that job reads, and the MIDI). The source's
    job fills the slot of each block it finishes; the reading job selects the slot of
    the block it runs, and its nodes read this instead of the source. A slot is filled
    again only once the reading job is done with it. */
class BlockRingNode final : public Node
{
public:
    BlockRingNode (Node& src, std::vector<int> portsRead, int depth, int maxBlockSize)
        : Node ("ring of " + src.name, {}, src.getNumChannels()), source (src), ports (std::move (portsRead))
    {
        setOwnLatency (src.getLatencySamples());
        auto numPorts = (size_t) *std::max_element (ports.begin(), ports.end()) + 1;
        capacity.assign (numPorts, 0);

        for (auto p : ports)
            capacity[(size_t) p] = std::max ({ 1, src.getNumChannels(), src.getAudioOutput (p).getNumChannels() });

        // Every slot's audio lies in one allocation, neither cleared nor touched
        // here: a slot is read only once its source has filled it, and its pages
        // are first touched by the helper filling it rather than here, on the
        // render thread before anything can start. (A port of 32 channels or more
        // gets buffers of its own: pointing a JUCE buffer at that many channels
        // allocates.)
        size_t pooledFloats = 0;

        for (auto p : ports)
            if (isPooled (p))
                pooledFloats += (size_t) capacity[(size_t) p] * (size_t) maxBlockSize;

        pool.malloc (std::max<size_t> (1, pooledFloats * (size_t) depth));
        auto* next = pool.get();
        slots.resize ((size_t) depth);

        for (auto& slot : slots)
        {
            slot.audio.resize (numPorts);
            slot.channels.resize (numPorts);

            for (auto p : ports)
            {
                auto& buffer = slot.audio[(size_t) p];

                if (! isPooled (p))
                {
                    buffer.setSize (capacity[(size_t) p], maxBlockSize);
                    continue;
                }

                auto& pointers = slot.channels[(size_t) p];

                for (int ch = 0; ch < capacity[(size_t) p]; ++ch, next += maxBlockSize)
                    pointers.push_back (next);

                buffer.setDataToReferTo (pointers.data(), capacity[(size_t) p], maxBlockSize);
            }

            slot.midi.reserve (maxMidiMessagesPerBlock);
        }

        audio.setSize (1, maxBlockSize);
        audio.clear();
        midi.reserve (maxMidiMessagesPerBlock);
    }

    Node& getSource() const noexcept    { return source; }

    /** A slot's audio on port 0, for a reader that is not a node (the render's caller). */
    const juce::AudioBuffer<float>& getSlotAudio (int slotIndex) const noexcept
    {
        return slots[(size_t) slotIndex].audio.front();
    }

    void process (const ProcessContext&) override {}

    const juce::AudioBuffer<float>& getAudioOutput (int port = 0) const override
    {
        auto& slot = slots[(size_t) current];
        return (size_t) port < slot.audio.size() && capacity[(size_t) port] > 0 ? slot.audio[(size_t) port] : audio;
    }

    /** The source's job, once it has run the block that goes to this slot. */
    void fill (int slotIndex, int numSamples) noexcept
    {
        auto& slot = slots[(size_t) slotIndex];

        for (auto p : ports)
        {
            auto& from = source.getAudioOutput (p);
            auto& to = slot.audio[(size_t) p];
            auto channels = std::min (from.getNumChannels(), capacity[(size_t) p]);

            // The reader sees as many channels as the source showed (never more than
            // were made room for): no allocation, the slot has room for them all.
            if (! isPooled (p))
                to.setSize (channels, to.getNumSamples(), false, false, true);
            else if (to.getNumChannels() != channels)
                to.setDataToReferTo (slot.channels[(size_t) p].data(), channels, to.getNumSamples());

            for (int ch = 0; ch < channels; ++ch)
                to.copyFrom (ch, 0, from, ch, 0, numSamples);
        }

        auto& in = source.getMidiOutput();
        slot.midi.clear();

        for (auto& m : in)
            if (hasRoomForMidi (slot.midi))
                slot.midi.add (m);

        slot.midi.isAllNotesOff = in.isAllNotesOff;
    }

    /** The reading job, before it runs the block held in this slot. */
    void select (int slotIndex) noexcept
    {
        current = slotIndex;
        auto& slot = slots[(size_t) slotIndex];
        midi.messages.swapWith (slot.midi.messages);
        midi.isAllNotesOff = slot.midi.isAllNotesOff;
    }

private:
    struct Slot
    {
        std::vector<juce::AudioBuffer<float>> audio;    // by port
        std::vector<std::vector<float*>> channels;      // by port: where a pooled port's channels lie
        MidiMessageArray midi;
    };

    Node& source;
    const std::vector<int> ports;
    std::vector<int> capacity;                          // channels, by port (0 = not read)
    juce::HeapBlock<float> pool;                        // the pooled ports' audio, every slot's
    std::vector<Slot> slots;

    bool isPooled (int port) const noexcept    { return capacity[(size_t) port] < 32; }
    int current = 0;
};
} // namespace

/** A run ahead: for every job the blocks it has finished and, per block still to
    come, how many things it waits for (its own previous block, each input job's
    block, and each reader having let go of the ring slot: the jobs that read it,
    and the caller for the jobs it reads itself). The caller reads the jobs nobody
    else reads, and the root's job, whose blocks it takes from a ring of its own
    even when other jobs read that job too (a master whose send feeds the monitor
    tracks). The one whose signal brings that count to zero sets the job's ready
    bit; a thread claims the job by clearing the bit. */
struct WorkerPool::RunAhead
{
    RunAhead (PlaybackGraph& g, const ProcessContext& first, juce::int64 blocks)
        : graph (g), firstBlock (first), numBlocks (blocks) {}

    PlaybackGraph& graph;
    const ProcessContext firstBlock;
    const juce::int64 numBlocks;
    int depth = 2;
    int numJobs = 0;

    std::vector<std::vector<int>> inputsOf;                 // distinct jobs each job reads
    std::vector<std::vector<BlockRingNode*>> ringsIn, ringsOut;
    std::vector<char> readByCaller;                         // read by no job, or the root's: the caller waits for it
    std::vector<int> callersJobs;                           // those jobs
    std::vector<std::unique_ptr<BlockRingNode>> rings;
    std::unique_ptr<BlockRingNode> output;                  // the root's blocks, for the caller
    int rootJob = -1;
    juce::AudioBuffer<float> silence;
    std::vector<std::pair<Node*, BlockRingNode*>> rewired;  // reader, ring it reads instead of the source

    std::vector<PaddedCounter> done;                        // blocks finished, per job
    std::vector<std::atomic<int>> lastRunner;               // the thread that ran each job last (-1: none yet)
    std::vector<std::atomic<int>> pending;                  // numJobs * depth, by job then block % depth
    std::vector<std::atomic<juce::uint64>> readyBits;

    juce::int64 nextBlock = 0;                              // the caller's
    PaddedWakeCounter callerWake;                           // bumped when a sink finishes or a job gets ready
    PaddedInt callerSleeping;

    void wakeCaller() noexcept
    {
        if (callerSleeping.value.load (std::memory_order_seq_cst) != 0)
        {
            callerWake.value.fetch_add (1, std::memory_order_seq_cst);
            futexWakeAll (callerWake.value);
        }
    }

    int conditionsFor (int job, juce::int64 block) const noexcept
    {
        auto j = (size_t) job;
        return (block > 0 ? 1 : 0) + (int) inputsOf[j].size()
             + (block >= depth ? (int) graph.getJobs()[j].dependents.size() + (readByCaller[j] ? 1 : 0) : 0);
    }

    std::atomic<int>& pendingFor (int job, juce::int64 block) noexcept
    {
        return pending[(size_t) job * (size_t) depth + (size_t) (block % depth)];
    }

    bool hasReadyJob() const noexcept
    {
        for (auto& w : readyBits)
            if (w.load (std::memory_order_seq_cst) != 0)
                return true;

        return false;
    }

    bool callersJobsHaveFinished (juce::int64 block) const noexcept
    {
        for (auto s : callersJobs)
            if ((juce::int64) done[(size_t) s].value.load (std::memory_order_acquire) <= block)
                return false;

        return true;
    }
};

int WorkerPool::getRunAheadDepth() const noexcept
{
    return ahead != nullptr ? ahead->depth : 0;
}

bool WorkerPool::beginRunAhead (PlaybackGraph& g, const ProcessContext& firstBlock, juce::int64 numBlocks)
{
    endRunAhead();
    auto& jobs = g.getJobs();

    if (getNumWorkers() == 0 || jobs.size() <= 2 || numBlocks <= 0 || firstBlock.numSamples <= 0
         || firstBlock.numSamples > g.getMaxBlockSize() || g.getRoot() == nullptr)
        return false;

    auto r = std::make_unique<RunAhead> (g, firstBlock, numBlocks);
    auto n = jobs.size();
    r->numJobs = (int) n;
    r->inputsOf.resize (n);
    r->ringsIn.resize (n);
    r->ringsOut.resize (n);
    r->readByCaller.assign (n, 0);

    std::vector<int> jobOf (g.getNodes().size(), -1);

    for (size_t j = 0; j < n; ++j)
    {
        for (auto* node : jobs[j].nodes)
            jobOf[(size_t) node->orderIndex] = (int) j;

        for (auto d : jobs[j].dependents)
            r->inputsOf[(size_t) d].push_back ((int) j);

        if (jobs[j].dependents.empty())
        {
            r->readByCaller[j] = 1;
            r->callersJobs.push_back ((int) j);
        }
    }

    // Every output read from another job gets a ring for that job (one job runs one
    // block at a time, so all its nodes read the same slot).
    std::map<std::pair<Node*, int>, std::set<int>> portsRead;     // (source, reading job) -> ports

    for (size_t j = 0; j < n; ++j)
        for (auto* node : jobs[j].nodes)
            for (auto& in : node->getInputs())
                if (in.node != nullptr && in.node->orderIndex >= 0 && (size_t) in.node->orderIndex < jobOf.size()
                      && jobOf[(size_t) in.node->orderIndex] >= 0 && jobOf[(size_t) in.node->orderIndex] != (int) j)
                    portsRead[{ in.node, (int) j }].insert (in.port);

    size_t bytesPerBlock = 1;

    for (auto& [key, ports] : portsRead)
        for (auto p : ports)
            bytesPerBlock += sizeof (float) * (size_t) g.getMaxBlockSize()
                               * (size_t) std::max ({ 1, key.first->getNumChannels(), key.first->getAudioOutput (p).getNumChannels() });

    r->depth = (int) juce::jlimit<size_t> (2, (size_t) maxRunAheadBlocks,
                                           std::min (aheadRingBudgetBytes / bytesPerBlock,
                                                     (size_t) (maxRunAheadSamples / firstBlock.numSamples)));

    for (auto& [key, ports] : portsRead)
    {
        auto [source, reader] = key;
        auto ring = std::make_unique<BlockRingNode> (*source, std::vector<int> (ports.begin(), ports.end()),
                                                     r->depth, g.getMaxBlockSize());
        r->ringsOut[(size_t) jobOf[(size_t) source->orderIndex]].push_back (ring.get());
        r->ringsIn[(size_t) reader].push_back (ring.get());

        for (auto* node : jobs[(size_t) reader].nodes)
        {
            node->redirectInputs (source, ring.get());
            r->rewired.push_back ({ node, ring.get() });
        }

        r->rings.push_back (std::move (ring));
    }

    r->rootJob = jobOf[(size_t) g.getRoot()->orderIndex];

    // The caller reads the root's blocks, so the root's job fills a slot again only
    // once the caller has let go of it, whoever else reads that job.
    if (r->readByCaller[(size_t) r->rootJob] == 0)
    {
        r->readByCaller[(size_t) r->rootJob] = 1;
        r->callersJobs.push_back (r->rootJob);
    }

    r->output = std::make_unique<BlockRingNode> (*g.getRoot(), std::vector<int> { 0 }, r->depth, g.getMaxBlockSize());
    r->silence.setSize (std::max (1, g.getRoot()->getNumChannels()), g.getMaxBlockSize());
    r->silence.clear();

    r->done = std::vector<PaddedCounter> (n);
    r->lastRunner = std::vector<std::atomic<int>> (n);

    for (auto& l : r->lastRunner)
        l.store (-1, std::memory_order_relaxed);

    r->pending = std::vector<std::atomic<int>> (n * (size_t) r->depth);
    r->readyBits = std::vector<std::atomic<juce::uint64>> ((n + 63) / 64);

    for (size_t j = 0; j < n; ++j)
    {
        for (int b = 0; b < r->depth; ++b)
            r->pendingFor ((int) j, b).store (r->conditionsFor ((int) j, b), std::memory_order_relaxed);

        if (r->conditionsFor ((int) j, 0) == 0)
            r->readyBits[j / 64].fetch_or (1ull << (j % 64), std::memory_order_relaxed);
    }

    ahead = std::move (r);
    run.store (ahead.get(), std::memory_order_seq_cst);
    wakeHelpers (true);
    return true;
}

void WorkerPool::endRunAhead()
{
    if (ahead == nullptr)
        return;

    run.store (nullptr, std::memory_order_seq_cst);

    // A helper in the middle of a job finishes it first.
    while (inRun.value.load (std::memory_order_seq_cst) > 0)
        std::this_thread::yield();

    for (auto& [node, ring] : ahead->rewired)
        node->redirectInputs (ring, &ring->getSource());

    ahead.reset();
}

void WorkerPool::wakeHelpers (bool all) noexcept
{
    wakeCounter.value.fetch_add (1, std::memory_order_seq_cst);

    if (sleepers.value.load (std::memory_order_seq_cst) > 0)
        futexWake (wakeCounter.value, all ? INT32_MAX : 1);
}

void WorkerPool::signalAhead (RunAhead& r, int job, juce::int64 block) noexcept
{
    if (r.pendingFor (job, block).fetch_sub (1, std::memory_order_acq_rel) != 1)
        return;

    r.readyBits[(size_t) job / 64].fetch_or (1ull << (job % 64), std::memory_order_seq_cst);
    wakeHelpers (false);

    // A sleeping caller takes part again: the helpers may all be preempted.
    r.wakeCaller();
}

int WorkerPool::claimAheadJob (RunAhead& r, int self) noexcept
{
    const bool isCaller = self == 0;

    for (;;)
    {
        // The ready job furthest behind goes first, so the blocks the root waits for
        // come before blocks far ahead; of those, one this thread ran last time
        // (its state is in this core's cache), else for the caller the one nearest
        // the root, for helpers the one furthest up.
        int best = -1;
        bool bestIsOwn = false;
        auto bestBlock = std::numeric_limits<juce::uint64>::max();

        for (size_t w = 0; w < r.readyBits.size(); ++w)
        {
            for (auto bits = r.readyBits[w].load (std::memory_order_relaxed); bits != 0; bits &= bits - 1)
            {
                auto j = (int) (w * 64 + (size_t) __builtin_ctzll (bits));
                auto b = r.done[(size_t) j].value.load (std::memory_order_relaxed);
                auto own = r.lastRunner[(size_t) j].load (std::memory_order_relaxed) == self;

                if (b < bestBlock || (b == bestBlock && ((own && ! bestIsOwn) || (isCaller && own == bestIsOwn))))
                {
                    best = j;
                    bestBlock = b;
                    bestIsOwn = own;
                }
            }
        }

        if (best < 0)
            return -1;

        auto mask = 1ull << (best % 64);

        if ((r.readyBits[(size_t) best / 64].fetch_and (~mask, std::memory_order_acq_rel) & mask) != 0)
            return best;
    }
}

bool WorkerPool::tryRunAheadOne (int self) noexcept
{
    if (run.load (std::memory_order_relaxed) == nullptr)
        return false;

    inRun.value.fetch_add (1, std::memory_order_seq_cst);
    bool ran = false;

    if (auto* r = run.load (std::memory_order_seq_cst))
    {
        auto job = claimAheadJob (*r, self);

        if (job >= 0)
        {
            runAheadJob (*r, job, self);
            ran = true;
        }
    }

    inRun.value.fetch_sub (1, std::memory_order_seq_cst);
    return ran;
}

void WorkerPool::runAheadJob (RunAhead& r, int job, int self) noexcept
{
    auto j = (size_t) job;

    // Written only when it changes: once the threads have settled on their jobs the
    // claims read it without moving its cache line.
    if (r.lastRunner[j].load (std::memory_order_relaxed) != self)
        r.lastRunner[j].store (self, std::memory_order_relaxed);

    auto block = (juce::int64) r.done[j].value.load (std::memory_order_acquire);
    auto slot = (int) (block % r.depth);

    auto pc = r.firstBlock;
    pc.timelineSample += block * pc.numSamples;
    pc.jumped = pc.jumped && block == 0;

    for (auto* ring : r.ringsIn[j])
        ring->select (slot);

    for (auto* n : r.graph.getJobs()[j].nodes)
        n->process (pc);

    for (auto* ring : r.ringsOut[j])
        ring->fill (slot, pc.numSamples);

    if (job == r.rootJob)
        r.output->fill (slot, pc.numSamples);

    // The counts of block + depth start now: nothing signals that block before this
    // one is seen to be done.
    r.pendingFor (job, block + r.depth).store (r.conditionsFor (job, block + r.depth), std::memory_order_release);
    r.done[j].value.store ((juce::uint64) block + 1, std::memory_order_release);

    // The render's last block is the last any job runs.
    if (block + 1 < r.numBlocks)
        signalAhead (r, job, block + 1);

    for (auto d : r.graph.getJobs()[j].dependents)
        signalAhead (r, d, block);

    // This block's ring slots of the inputs are free for the block `depth` later.
    for (auto i : r.inputsOf[j])
        signalAhead (r, i, block + r.depth);

    if (r.readByCaller[j])
    {
        // The bump comes first and always, so a caller about to sleep sees either it
        // or the finished block.
        r.callerWake.value.fetch_add (1, std::memory_order_seq_cst);
        r.wakeCaller();
    }
}

const juce::AudioBuffer<float>& WorkerPool::processNextBlock()
{
    static const juce::AudioBuffer<float> none;
    jassert (ahead != nullptr && ahead->nextBlock < ahead->numBlocks);

    if (ahead == nullptr)
        return none;

    auto& r = *ahead;
    auto block = r.nextBlock++;

    if (block >= r.numBlocks)
        return r.silence;

    // The caller is done with the last block: its slot may take the block `depth` later.
    if (block > 0)
        for (auto s : r.callersJobs)
            signalAhead (r, s, block - 1 + r.depth);

    using clock = std::chrono::steady_clock;
    auto spinUntil = clock::now() + aheadCallerSpin;

    while (! r.callersJobsHaveFinished (block))
    {
        if (tryRunAheadOne (0))
        {
            spinUntil = clock::now() + aheadCallerSpin;
            continue;
        }

        for (int i = 0; i < 16; ++i)
            pause();

        if (clock::now() < spinUntil)
            continue;

        r.callerSleeping.value.store (1, std::memory_order_seq_cst);
        auto seen = r.callerWake.value.load (std::memory_order_seq_cst);

        if (! r.callersJobsHaveFinished (block) && ! r.hasReadyJob())
            futexWait (r.callerWake.value, seen);

        r.callerSleeping.value.store (0, std::memory_order_seq_cst);
        spinUntil = clock::now() + aheadCallerSpin;
    }

    return r.output->getSlotAudio ((int) (block % r.depth));
}

} // namespace engine::graph
