// What a change of a setting costs the thread that makes it, with a settings
// file of a user's size (a plug-in list, windows, recent projects): handed to
// the store's writer (settings::set, the message thread's way) against
// written before returning (save(), ending in an fsync). The first must stay
// far below a frame of the interface (16 ms) whatever the disk does; the
// second is what the message thread waited for at start-up before.

#include "settings/Settings.h"

#include <benchmark/benchmark.h>

namespace
{
struct Store
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tolva-settings-save-bench");
    std::unique_ptr<settings::SettingsFile> file;

    explicit Store (int values)
    {
        folder.deleteRecursively();
        folder.createDirectory();
        file = std::make_unique<settings::SettingsFile> (folder.getChildFile ("Settings.xml"), 2000);
        juce::XmlElement plugins ("KNOWNPLUGINS");
        for (int i = 0; i < values; ++i)
        {
            auto* e = plugins.createNewChildElement ("PLUGIN");
            e->setAttribute ("name", "Plug-in " + juce::String (i));
            e->setAttribute ("file", "/usr/lib/vst3/Plug-in " + juce::String (i) + ".vst3");
        }
        file->setValue ("knownPluginList", &plugins);
        for (int i = 0; i < 40; ++i)
            file->setValue ("window.w" + juce::String (i), "100 100 800 600 frame 20 1 5 1|100 100 800 600");
        file->save();
        settings::appSettings = file.get();
    }

    ~Store()
    {
        settings::appSettings = nullptr;
        file.reset();
        folder.deleteRecursively();
    }
};

void SetHandedToTheWriter (benchmark::State& state)
{
    Store store ((int) state.range (0));
    int n = 0;
    for (auto _ : state)
        settings::set ("audio.buffer.ALSA", 256 + (n++ & 1) * 768);
    // After the timed loop: the writes the changes were coalesced into.
    store.file->waitForBackgroundWrites();
    state.counters["writes"] = store.file->getWriter().getWritesDone();
}

void SaveBeforeReturning (benchmark::State& state)
{
    Store store ((int) state.range (0));
    int n = 0;
    for (auto _ : state)
    {
        store.file->setValue ("audio.buffer.ALSA", 256 + (n++ & 1) * 768);
        store.file->save();
    }
}
} // namespace

BENCHMARK (SetHandedToTheWriter)->Arg (100)->Arg (2000)->Unit (benchmark::kMicrosecond);
BENCHMARK (SaveBeforeReturning)->Arg (100)->Arg (2000)->Unit (benchmark::kMicrosecond);
