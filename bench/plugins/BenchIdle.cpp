#include "bench/plugins/BenchIdle.h"
#include "bench/plugins/BenchClocks.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace bench
{
namespace
{
/** One thread of this process as /proc and its CPU clock show it. */
struct ThreadSample
{
    std::string name;
    double cpuNs = 0.0;
    long long wakes = 0; // the times it gave up the processor to wait (voluntary switches)
};

/** Every thread of the process now, by thread id. */
std::map<int, ThreadSample> sampleThreads()
{
    std::map<int, ThreadSample> threads;
    for (const auto& entry : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        const int tid = entry.getFileName().getIntValue();
        ThreadSample t;
        t.name = entry.getChildFile ("comm").loadFileAsString().trim().toStdString();
        // A thread's CPU clock by its id (the kernel's encoding of a per-thread
        // scheduler clock), readable for any thread of this process.
        timespec c {};
        if (clock_gettime ((clockid_t) ((~(unsigned) tid) << 3 | 6u), &c) == 0)
            t.cpuNs = (double) c.tv_sec * 1.0e9 + (double) c.tv_nsec;
        juce::StringArray lines;
        lines.addLines (entry.getChildFile ("status").loadFileAsString());
        for (const auto& line : lines)
            if (line.startsWith ("voluntary_ctxt_switches:"))
                t.wakes = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        threads[tid] = t;
    }
    return threads;
}

/** The CPU time the whole process takes over `seconds` of wall time while
    this thread sleeps, as a share of one core. With `byThread`, also what
    each kind of thread (by name, threads of a name summed) took and how often
    it woke, the most costly first. */
double idleShare (double seconds, bool byThread = false)
{
    const auto threadsBefore = sampleThreads();
    const double start = processCpuNs();
    const auto wallStart = juce::Time::getMillisecondCounterHiRes();
    juce::Thread::sleep ((int) (seconds * 1000.0));
    const double wall = (juce::Time::getMillisecondCounterHiRes() - wallStart) * 1.0e6;
    const double share = (processCpuNs() - start) / wall;
    if (byThread)
    {
        struct Kind { int count = 0; double cpuNs = 0.0; long long wakes = 0; };
        std::map<std::string, Kind> kinds;
        for (const auto& [tid, after] : sampleThreads())
        {
            const auto before = threadsBefore.find (tid);
            if (before == threadsBefore.end())
                continue; // started while measuring
            auto& k = kinds[after.name];
            ++k.count;
            k.cpuNs += after.cpuNs - before->second.cpuNs;
            k.wakes += after.wakes - before->second.wakes;
        }
        std::vector<std::pair<std::string, Kind>> sorted (kinds.begin(), kinds.end());
        std::sort (sorted.begin(), sorted.end(), [] (const auto& a, const auto& b) { return a.second.cpuNs > b.second.cpuNs; });
        std::printf ("      %-28s %8s %10s %12s\n", "thread", "threads", "% of core", "wakes / s");
        for (const auto& [name, k] : sorted)
            std::printf ("      %-28s %8d %10.3f %12.1f\n", name.c_str(), k.count, 100.0 * k.cpuNs / wall,
                         (double) k.wakes / (wall * 1.0e-9));
    }
    return share;
}

/** Loads every bundle of `bundles` through JUCE's VST3 host, each prepared as
    a host prepares an insert (48 kHz, 512-sample blocks) and then left alone:
    no editor, no processing. Null for a bundle that did not load. */
std::vector<std::unique_ptr<juce::AudioPluginInstance>> loadIdle (const juce::Array<juce::File>& bundles, std::string& names)
{
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> loaded;
    juce::VST3PluginFormat format;
    for (const auto& bundle : bundles)
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle.getFullPathName());
        juce::String message;
        auto instance = types.isEmpty() ? nullptr : format.createInstanceFromDescription (*types[0], sampleRate, 512, message);
        if (instance == nullptr)
        {
            std::printf ("    %s did not load: %s\n", bundle.getFileName().toRawUTF8(), message.toRawUTF8());
            continue;
        }
        instance->prepareToPlay (sampleRate, 512);
        names += (names.empty() ? "" : ", ") + bundle.getFileNameWithoutExtension().toStdString();
        loaded.push_back (std::move (instance));
    }
    return loaded;
}
} // namespace

int runIdle (const Options& options)
{
    const auto bundles = options.pluginsDir.findChildFiles (juce::File::findDirectories, false, "*.vst3");
    const juce::File plain = juce::File (TOLVA_BENCH_TEST_PLUGINS_DIR).getChildFile ("Tolva Gain Fixture.vst3");
    std::printf ("Idle: the CPU time of the whole process over %.0f s of wall time, as a share of one core\n\n",
                 options.idleSeconds);
    const double host = idleShare (options.idleSeconds);
    std::printf ("%-60s %8.3f %%\n", "the host alone (JUCE's VST3 host, nothing loaded)", 100.0 * host);

    std::string names;
    auto loaded = loadIdle (juce::Array<juce::File> (bundles), names);
    juce::Thread::sleep (2000); // past whatever loading set going
    const double ours = idleShare (options.idleSeconds, true);
    std::printf ("%-60s %8.3f %%   (%.3f %% above the host alone)\n",
                 (std::to_string (loaded.size()) + " of our bundles loaded, prepared, idle").c_str(), 100.0 * ours,
                 100.0 * (ours - host));
    std::printf ("    %s\n", names.c_str());

    if (plain.exists())
    {
        std::string plainName;
        auto extra = loadIdle (juce::Array<juce::File> { plain }, plainName);
        juce::Thread::sleep (2000);
        const double withPlain = idleShare (options.idleSeconds);
        std::printf ("%-60s %8.3f %%   (the fixture: %.3f %%)\n", "(ref.) and the test gain fixture beside them (15 bundles)",
                     100.0 * withPlain, 100.0 * (withPlain - ours));
        for (auto& p : extra)
            p->releaseResources();
    }
    for (auto& p : loaded)
        p->releaseResources();
    return 0;
}
} // namespace bench
