// The media explorer's window on large folders, timed as a user waits on it:
//
//   tools/with-xvfb.sh build/bench/ui_explorer_bench
//
// BM_SearchTree/<matches>: a search typed into the explorer (applied at once,
// as Enter does) over a tree of 200,000 files in 2,000 folders three levels
// deep; "kick" names 2,000 of the files (the whole tree is walked), "wav"
// every one (the search stops at its cap of 20,000). Counters: first_s, the
// time until the first results are rows of the table; done_s, until the
// search has ended and its last rows are merged; rows, the table's rows then.
//
// BM_Details5000: a folder of 5,000 short WAV files opened in the explorer.
// list_ms, what opening the folder costs the message thread (the walk and the
// sort run on the info thread); done_s, until all 5,000 rows are in the table
// with Length, Rate, Ch and Bits known.
//
// Both: block_ms, the longest the message thread was held while the work ran
// (each turn of its loop, less the turn's own wait; the listing itself is
// list_ms; starting and clearing a search, start_ms and clear_ms). Goals:
// results within 2 s, details within 10 s, the message thread never held
// longer than 16 ms. The trees are made once per run in a temporary folder
// and deleted at exit.

#include "ui/panels/explorer/MediaExplorer.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace
{
struct Trees
{
    juce::File root = juce::File::createTempFile ("tolva-explorer-bench");
    juce::File big = root.getChildFile ("big"), sounds = root.getChildFile ("sounds");

    Trees()
    {
        // 20 x 10 x 10 folders of 100 files: 200,000 files, one in a hundred a "kick".
        int n = 0;
        for (int a = 0; a < 20; ++a)
            for (int b = 0; b < 10; ++b)
                for (int c = 0; c < 10; ++c)
                {
                    const auto folder = big.getChildFile ("lib " + juce::String (a)).getChildFile ("set " + juce::String (b))
                                           .getChildFile ("take " + juce::String (c));
                    folder.createDirectory();
                    for (int i = 0; i < 100; ++i, ++n)
                        folder.getChildFile ((i == 0 ? "kick " : "tone ") + juce::String (n) + ".wav").create();
                }

        sounds.createDirectory();
        juce::WavAudioFormat wav;
        juce::AudioBuffer<float> samples (1, 441);
        samples.clear();
        juce::MemoryBlock block;
        {
            std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::MemoryOutputStream (block, false), 44100.0, 1, 16, {}, 0));
            w->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
        }
        for (int i = 0; i < 5000; ++i)
            sounds.getChildFile ("hit " + juce::String (i) + ".wav").replaceWithData (block.getData(), block.getSize());
    }

    ~Trees() { root.deleteRecursively(); }
};

Trees& trees()
{
    static Trees t;
    return t;
}

/** The message thread's loop, turned until `done`: the longest turn beyond its own wait. */
template <typename Done>
double runUntil (Done done, double limitSeconds, double& longestMs)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (! done() && juce::Time::getMillisecondCounterHiRes() - start < limitSeconds * 1000.0)
    {
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        longestMs = juce::jmax (longestMs, juce::Time::getMillisecondCounterHiRes() - t0 - 1.0);
    }
    return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
}

bool detailsKnown (MediaExplorer& x)
{
    for (int r = 0; r < x.getNumRows(); ++r)
        if (! x.isFolderRow (r) && x.lengthOfRow (r) < 0.0)
            return false;
    return true;
}

void report (const char* what, double seconds, double goalSeconds, double blockMs)
{
    std::printf ("%s: %.3f s (goal %.0f s: %s), message thread held at most %.1f ms (goal 16 ms: %s)\n", what, seconds, goalSeconds,
                 seconds <= goalSeconds ? "met" : "MISSED", blockMs, blockMs <= 16.0 ? "met" : "MISSED");
}

void BM_SearchTree (benchmark::State& state)
{
    const auto& t = trees();
    juce::AudioDeviceManager devices;
    MediaExplorer explorer (devices);
    const juce::String word = state.range (0) == 2000 ? "kick" : "wav";
    for (auto _ : state)
    {
        explorer.setFolder (t.big, false);
        double longest = 0.0;
        const auto searchStart = juce::Time::getMillisecondCounterHiRes();
        explorer.setSearchText (word);
        const auto startMs = juce::Time::getMillisecondCounterHiRes() - searchStart;
        const auto first = runUntil ([&] { return explorer.getNumRows() > 0; }, 60.0, longest);
        const auto done = first + runUntil ([&] { return ! explorer.getListing().isSearching()
                                                         && explorer.getNumRows() == explorer.getListing().getMatches(); }, 60.0, longest);
        const int rows = explorer.getNumRows();
        const auto clearStart = juce::Time::getMillisecondCounterHiRes();
        explorer.setSearchText ({});        // as Escape: the folder is listed again
        const auto clearMs = juce::Time::getMillisecondCounterHiRes() - clearStart;
        longest = juce::jmax (longest, juce::jmax (startMs, clearMs));
        state.counters["first_s"] = first;
        state.counters["done_s"] = done;
        state.counters["block_ms"] = longest;
        state.counters["start_ms"] = startMs;
        state.counters["clear_ms"] = clearMs;
        state.counters["rows"] = rows;
        report (("search \"" + word + "\", first results").toRawUTF8(), first, 2.0, longest);
        std::printf ("search \"%s\": %d rows, ended after %.3f s; starting it took %.1f ms, clearing it %.1f ms\n",
                     word.toRawUTF8(), rows, done, startMs, clearMs);
    }
}
BENCHMARK (BM_SearchTree)->Arg (2000)->Arg (20000)->Iterations (1)->Unit (benchmark::kMillisecond);

void BM_Details5000 (benchmark::State& state)
{
    const auto& t = trees();
    juce::AudioDeviceManager devices;
    MediaExplorer explorer (devices);
    for (auto _ : state)
    {
        explorer.setFolder (t.root, false);
        const auto listStart = juce::Time::getMillisecondCounterHiRes();
        explorer.setFolder (t.sounds, false);
        const auto listMs = juce::Time::getMillisecondCounterHiRes() - listStart;
        double longest = 0.0;
        const auto done = runUntil ([&] { return explorer.getNumRows() == 5000 && detailsKnown (explorer); }, 60.0, longest)
                        + listMs / 1000.0;
        state.counters["list_ms"] = listMs;
        state.counters["done_s"] = done;
        state.counters["block_ms"] = longest;
        state.counters["rows"] = explorer.getNumRows();
        report ("details of 5,000 files", done, 10.0, longest);
        std::printf ("listing the folder of 5,000 files held the message thread %.1f ms\n", listMs);
    }
}
BENCHMARK (BM_Details5000)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
