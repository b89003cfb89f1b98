// What a change costs while playing: the graph of a 200-track Edit rebuilt after one
// track's clip changed, and the block that hands the new graph over (where every
// node takes over from its predecessor). Figures in bench/README.md.

#include <benchmark/benchmark.h>
#include "BenchProject.h"
#include "engine/model/Edit.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/playback/EditPlaybackContext.h"

namespace
{
struct Project : public benchproject::EmptyProject
{
    explicit Project (int numTracks)
        : EmptyProject ("tolva-bench-rebuild", 1)
    {
        // One short file, played by every track's clip from its own place.
        auto file = folder.getChildFile ("clip.wav");
        juce::Random random (7);
        benchproject::writeNoise (file, 4.0, random, 0.1f);

        for (int i = 0; i < numTracks; ++i)
        {
            auto t = edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*edit), nullptr, true);
            auto clip = t->insertWaveClip ("clip", file, { engine::TimeRange (0.0, 4.0), 0.01 * (i % 50) }, false);
            clips.push_back (clip.get());
            t->pluginList.insertPlugin (engine::Plugin::create (engine::VolumeAndPanPlugin::xmlTypeName), 0);
        }
    }

    std::vector<engine::WaveAudioClip*> clips;
};

void BM_RebuildOneChangedTrackWhilePlaying (benchmark::State& state)
{
    juce::MessageManager::getInstance();
    Project project ((int) state.range (0));
    engine::graph::EditPlaybackContext context (*project.edit);
    context.setAudioFormat (44100.0, 512, 2);

    juce::AudioBuffer<float> block (2, 512);
    auto playBlock = [&] { context.process (block.getArrayOfWritePointers(), 2, block.getNumSamples()); };

    context.play (0.0);
    for (int i = 0; i < 8; ++i)
        playBlock();

    auto* changed = project.clips[project.clips.size() / 2];
    int step = 0;
    double buildMs = 0.0, handOverMs = 0.0;

    for (auto _ : state)
    {
        changed->setGainDB (++step % 2 == 0 ? -6.0f : -12.0f);

        auto start = juce::Time::getMillisecondCounterHiRes();
        context.rebuild();
        auto built = juce::Time::getMillisecondCounterHiRes();
        playBlock();
        auto handedOver = juce::Time::getMillisecondCounterHiRes();
        context.handleMessageThreadWork();

        buildMs += built - start;
        handOverMs += handedOver - built;

        // Stay well inside the clips.
        if (context.getTimelineSample() > 44100 * 3)
            context.setPosition (0.0);
    }

    auto n = (double) state.iterations();
    state.counters["build_ms"] = buildMs / n;
    state.counters["hand_over_block_ms"] = handOverMs / n;
}

BENCHMARK (BM_RebuildOneChangedTrackWhilePlaying)->Arg (200)->Arg (50)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
