// Reading a settings file of 10k to 80k values (80k is about 2.4 MB). Reading
// must grow in proportion to the file: the time per value stays flat across
// the sizes (the store once searched its keys for every value it read, so
// doubling the values quadrupled the time).

#include "settings/SettingsFile.h"

#include <benchmark/benchmark.h>

namespace
{
juce::File writeSettings (int values)
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile ("tolva-settings-bench-" + juce::String (values) + ".xml");
    juce::MemoryOutputStream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n";
    for (int i = 0; i < values; ++i)
        out << "  <VALUE name=\"recent.project." << i << "\" val=\"/home/user/Projects/Song " << i << ".tlv\"/>\n";
    out << "</PROPERTIES>\n";
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

void SettingsLoad (benchmark::State& state)
{
    const auto values = (int) state.range (0);
    const auto file = writeSettings (values);
    for (auto _ : state)
    {
        settings::SettingsFile store (file, -1);
        benchmark::DoNotOptimize (store.getAllProperties().size());
    }
    state.SetItemsProcessed (state.iterations() * values);
    file.deleteFile();
}
} // namespace

BENCHMARK (SettingsLoad)->Arg (10000)->Arg (20000)->Arg (40000)->Arg (80000)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
