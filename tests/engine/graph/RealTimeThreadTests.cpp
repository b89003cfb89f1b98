// Every thread that runs a graph's work flushes denormals to zero, as the device's
// thread does (live helpers, a render's caller and helpers, a freeze), and the
// audio-thread guard watches a live graph's helpers as it watches the device's
// thread.

#include "GraphTestSupport.h"
#include "engine/graph/WorkerPool.h"
#include "engine/render/FreezeRender.h"
#include <functional>
#include <thread>

#if defined (__x86_64__) || defined (__i386__)
 #include <xmmintrin.h>
#endif

using namespace engine;
using namespace graphtest;

namespace
{
/** Which threads ran the probes and whether each always had denormals flushed:
    fixed slots and atomics, so that a probe may run on any thread. */
struct ProbeLog
{
    static constexpr int maxThreads = 64;

    std::atomic<size_t> threadIds[maxThreads] {};       // 0 = free
    std::atomic<int> calls[maxThreads] {};
    std::atomic<int> unflushedCalls[maxThreads] {};
    std::atomic<int> lost { 0 };

    void clear() noexcept
    {
        for (int i = 0; i < maxThreads; ++i)
        {
            threadIds[i] = 0;
            calls[i] = 0;
            unflushedCalls[i] = 0;
        }

        lost = 0;
    }

    void note (bool flushed) noexcept
    {
        auto id = std::hash<std::thread::id>() (std::this_thread::get_id()) | 1;

        for (int i = 0; i < maxThreads; ++i)
        {
            auto seen = threadIds[i].load();

            if (seen == 0 && threadIds[i].compare_exchange_strong (seen, id))
                seen = id;

            if (seen == id)
            {
                ++calls[i];

                if (! flushed)
                    ++unflushedCalls[i];

                return;
            }
        }

        ++lost;
    }

    int numThreads() const noexcept
    {
        int n = 0;

        for (auto& c : calls)
            n += c.load() > 0 ? 1 : 0;

        return n;
    }
};

ProbeLog probeLog;

// The floating-point control register's bits that flush denormals.
#if defined (__x86_64__) || defined (__i386__)
constexpr juce::uint64 flushBits = 0x8040;          // MXCSR: FTZ (bit 15) and DAZ (bit 6)
juce::uint64 readFpControl() noexcept               { return _mm_getcsr(); }
void writeFpControl (juce::uint64 v) noexcept       { _mm_setcsr ((unsigned int) v); }
#elif defined (__aarch64__)
constexpr juce::uint64 flushBits = 1u << 24;        // FPCR: FZ
juce::uint64 readFpControl() noexcept               { juce::uint64 v; asm volatile ("mrs %0, fpcr" : "=r" (v)); return v; }
void writeFpControl (juce::uint64 v) noexcept       { asm volatile ("msr fpcr, %0" : : "r" (v)); }
#else
 #error "add this machine's floating-point control register"
#endif

/** Flush-to-zero and denormals-are-zero, as the calling thread has them now. */
bool denormalsFlushed() noexcept
{
    return (readFpControl() & flushBits) == flushBits;
}

/** Notes, every block, the thread it runs on and whether it flushes denormals. */
class ProbePlugin : public engine::Plugin
{
public:
    static const char* xmlTypeName;
    explicit ProbePlugin (const engine::PluginCreationInfo& info) : Plugin (info) {}
    ~ProbePlugin() override {}
    juce::String getPluginType() override    { return xmlTypeName; }

    void applyToBuffer (const engine::PluginRenderContext&) override
    {
        probeLog.note (denormalsFlushed());
    }
};

std::atomic<bool> allocateOffTheCaller { false };
std::atomic<std::thread::id> callerThread;
std::atomic<int> allocationsOffTheCaller { 0 };
std::atomic<void*> allocated { nullptr };

/** Breaks the rules on purpose: allocates when it runs on a thread other than the
    one that plays the context (so on a helper). */
class AllocatingPlugin : public engine::Plugin
{
public:
    static const char* xmlTypeName;
    explicit AllocatingPlugin (const engine::PluginCreationInfo& info) : Plugin (info) {}
    ~AllocatingPlugin() override {}
    juce::String getPluginType() override    { return xmlTypeName; }

    void applyToBuffer (const engine::PluginRenderContext&) override
    {
        if (! allocateOffTheCaller.load() || std::this_thread::get_id() == callerThread.load())
            return;

        // Through an atomic, so the compiler cannot leave the pair out.
        allocated.store (std::malloc (64));
        std::free (allocated.exchange (nullptr));
        ++allocationsOffTheCaller;
    }
};

const char* ProbePlugin::xmlTypeName = "testprobe";
const char* AllocatingPlugin::xmlTypeName = "testallocating";

/** The calling thread with denormals as a fresh thread has them (not flushed), so
    that only the engine's own setting can flush them on the threads it runs, and
    no helper inherits a flushed state from the test. */
struct DenormalsAsAtStart
{
    DenormalsAsAtStart()    { writeFpControl (saved & ~flushBits); }
    ~DenormalsAsAtStart()   { writeFpControl (saved); }
    const juce::uint64 saved = readFpControl();
};

enum class Runner { livePlayback, renderToBuffer, renderToFile, freeze };

struct RunnerCase
{
    const char* name;
    Runner runner;
};

void PrintTo (const RunnerCase& c, std::ostream* os)   { *os << c.name; }

struct RealTimeThreadFixture : public GraphFixture
{
    static constexpr int numSources = 8;

    RealTimeThreadFixture()
    {
        engine.getPluginManager().createBuiltInType<ProbePlugin>();
        engine.getPluginManager().createBuiltInType<AllocatingPlugin>();
        behaviour->cpus = 4;        // three helpers besides the caller
    }

    /** Eight tracks of noise, each through a plug-in of the given type, into a bus
        track that has one as well: jobs enough for every helper. */
    AudioTrack* buildTracksInto (const char* pluginType)
    {
        auto* bus = addTrack ("bus");
        addPlugin (*bus, Plugin::create (pluginType));

        for (int i = 0; i < numSources; ++i)
        {
            auto* t = addTrack ("t" + juce::String (i));
            addClip (*t, writeWav ("n" + juce::String (i), testsignals::whiteNoise (22050, 0.1f, 2, i + 1)), 0.0, 0.5);
            addPlugin (*t, Plugin::create (pluginType));
            t->getOutput().setOutputToTrack (bus);
        }

        return bus;
    }

    void playLive (int numBlocks, const std::function<bool()>& until = {})
    {
        graph::EditPlaybackContext context (*edit);
        context.setAudioFormat (rate, 64, 2);
        context.play (0.0);
        ASSERT_EQ (context.getNumHelperThreads(), 3);
        juce::AudioBuffer<float> block (2, 64);

        for (int i = 0; i < numBlocks && ! (until && until()); ++i)
            processOnAudioThread (context, block.getArrayOfWritePointers(), 2, 64);

        context.stop();
    }
};

class FlushedThreads : public RealTimeThreadFixture, public ::testing::WithParamInterface<RunnerCase> {};
} // namespace

// A probe on every track notes each thread that runs it: the device-like caller,
// the render's own thread and every helper have denormals flushed, and helpers did
// take part (more than one thread ran probes).
TEST_P (FlushedThreads, EveryThreadRunningTheGraphFlushesDenormals)
{
    auto* bus = buildTracksInto (ProbePlugin::xmlTypeName);
    DenormalsAsAtStart denormals;
    ASSERT_FALSE (denormalsFlushed()) << "the test's own thread starts unflushed";
    probeLog.clear();

    switch (GetParam().runner)
    {
        case Runner::livePlayback:
            // On a loaded machine the calling thread can do a short run's work
            // alone before a helper wakes: run again until a helper has taken part.
            for (int run = 0; run < 20 && (run == 0 || probeLog.numThreads() < 2); ++run)
                playLive (300);
            break;

        case Runner::renderToBuffer:
        {
            for (int run = 0; run < 10 && (run == 0 || probeLog.numThreads() < 2); ++run)
            {
                Renderer::Parameters p (*edit);
                p.time = { 0.0, 0.5 };
                p.blockSizeForAudio = 64;
                p.numWorkerThreads = 3;
                EXPECT_GT (Renderer::renderToBuffer (p).getNumSamples(), 0);
            }
            break;
        }

        case Runner::renderToFile:
        {
            for (int run = 0; run < 10 && (run == 0 || probeLog.numThreads() < 2); ++run)
            {
                Renderer::Parameters p (*edit);
                p.time = { 0.0, 0.5 };
                p.blockSizeForAudio = 64;
                p.numWorkerThreads = 3;
                p.destFile = folder.getChildFile ("render.wav");
                EXPECT_TRUE (Renderer::renderToFile ("Render", p).existsAsFile()) << p.failureReason;
            }
            break;
        }

        case Runner::freeze:
            // The bus with the tracks feeding it: a graph the freeze's helpers share.
            // On a loaded machine one pass may run on the calling thread
            // alone: freeze again (up to ten times) until a helper took part.
            engine::installFreezeRenderer();
            for (int run = 0; run < 10 && (run == 0 || probeLog.numThreads() < 2); ++run)
            {
                if (run > 0)
                    bus->setFrozen (false, AudioTrack::FreezeType::individualFreeze);
                EXPECT_EQ (bus->setFrozen (true, AudioTrack::FreezeType::individualFreeze), "");
                EXPECT_TRUE (bus->isFrozen (AudioTrack::FreezeType::individualFreeze));
            }
            break;
    }

    EXPECT_FALSE (denormalsFlushed()) << "the engine restored the caller's own setting";
    EXPECT_EQ (probeLog.lost.load(), 0);
    EXPECT_GE (probeLog.numThreads(), 2) << "helpers ran some of the probes";

    int calls = 0;

    for (int i = 0; i < ProbeLog::maxThreads; ++i)
    {
        calls += probeLog.calls[i].load();
        EXPECT_EQ (probeLog.unflushedCalls[i].load(), 0)
            << "thread " << i << " ran " << probeLog.calls[i].load() << " probes, some without denormals flushed";
    }

    // Every probe ran every block of the half second, at least 20 of them: blocks
    // of 64 playing and rendering here, the renderer's own in a freeze (a
    // freeze's helpers may run a few blocks past its end too; those are not
    // counted on).
    const auto blockSize = GetParam().runner == Runner::freeze ? Renderer::Parameters (*edit).blockSizeForAudio : 64;
    const auto blocksOfTheClip = (int) std::ceil (0.5 * rate / blockSize);
    EXPECT_GE (calls, (numSources + 1) * std::min (20, blocksOfTheClip));
}

INSTANTIATE_TEST_SUITE_P (Runners, FlushedThreads,
                          ::testing::Values (RunnerCase { "LivePlaybackWithHelpers", Runner::livePlayback },
                                             RunnerCase { "RenderToBufferWithHelpers", Runner::renderToBuffer },
                                             RunnerCase { "RenderToFileWithHelpers", Runner::renderToFile },
                                             RunnerCase { "FreezeWithHelpers", Runner::freeze }),
                          [] (auto& info) { return std::string (info.param.name); });

// The guard sees what a live helper does: an allocation in a job that only a helper
// runs is counted and its backtrace kept, as on the thread that plays the context.
TEST_F (RealTimeThreadFixture, TheGuardCatchesAnAllocationOnAHelperThread)
{
    buildTracksInto (AllocatingPlugin::xmlTypeName);
    callerThread = std::this_thread::get_id();
    allocationsOffTheCaller = 0;
    audiothreadguard::reset();

    allocateOffTheCaller = true;
    playLive (3000, [] { return allocationsOffTheCaller.load() >= 10; });
    allocateOffTheCaller = false;

    // A helper can still be finishing a job: the pairs counted here, read before
    // the guard's counts, are already in those counts (each job counts itself
    // after its free); a pair finished after this reading is merely extra.
    const int seen = allocationsOffTheCaller.load();
    ASSERT_GE (seen, 10) << "helpers ran the allocating jobs";
    auto counts = audiothreadguard::getCounts();
    EXPECT_GE (counts.allocations, seen);
    EXPECT_GE (counts.frees, seen);
    EXPECT_NE (audiothreadguard::describeFirstViolation().find ("WorkerPool::workerLoop"), std::string::npos)
        << "seen on a helper: " << audiothreadguard::describeFirstViolation();

    // Provoked on purpose: the test passes on what it saw.
    audiothreadguard::reset();
}
