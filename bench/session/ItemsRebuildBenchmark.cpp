// The audio-item playback rebuild on a large project: 100 lanes, each with an
// audio channel of its own holding 20 items (2,000 items, every one with
// fades, a few crossfading into the next), played from four short files. An
// item edit rebuilds only its channel (and the channels sharing its lane), and
// clips whose signature still matches are kept, so one edit must cost far less
// than making every clip again.

#include <benchmark/benchmark.h>

#include "bench/session/ItemBenchEngine.h"

#include "session/Session.h"
#include "session/ops/SessionItems.h"
#include "session/SessionWriteAccess.h"


namespace
{
constexpr int laneCount = 100, itemsPerLane = 20;
constexpr double rate = 48000.0;

engine::Engine& getEngine()
{
    return itembench::getEngine ({ "TolvaItemsBench", 1 });
}

/** Four two-second stereo files. */
const juce::Array<juce::File>& sources()
{
    static const juce::Array<juce::File> files = []
    {
        juce::Array<juce::File> made;
        for (int k = 0; k < 4; ++k)
        {
            auto f = itembench::folder().getChildFile ("Take " + juce::String (k + 1) + ".wav");
            juce::WavAudioFormat wav;
            auto stream = f.createOutputStream();
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
            stream.release();
            juce::AudioBuffer<float> audio (2, (int) (2.0 * rate));
            juce::Random random (k + 1);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < audio.getNumSamples(); ++i)
                    audio.setSample (ch, i, random.nextFloat() - 0.5f);
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
            made.add (f);
        }
        return made;
    }();
    return files;
}

std::unique_ptr<Session> makeProject()
{
    auto s = std::make_unique<Session> (getEngine());
    auto& model = s->editModel();
    const auto& files = sources();

    for (int lane = 0; lane < laneCount; ++lane)
    {
        SessionRecords::Lane record;
        record.name = "Track " + juce::String (lane + 1);
        model.lanes.push_back (record);
        const int channel = s->getItems().getAudio().addAudioChannel (record.name, 0, true);

        for (int k = 0; k < itemsPerLane; ++k)
        {
            SessionRecords::AudioItem item;
            item.file = files[(lane + k) % files.size()].getFullPathName();
            item.lane = lane;
            item.channel = channel;
            // 1.5 s apart, 1.8 s long: every item crossfades into the next.
            item.start = k * 1.5;
            item.length = 1.8;
            item.offset = 0.1;
            item.fadeIn = item.fadeOut = 0.05;
            item.waveVolume = (float) (k % 3) - 1.0f;
            model.audioItems.push_back (item);
        }
    }

    return s;
}

/** The first rebuild of the project: every clip made. */
void BM_ItemsRebuildEverythingFirstTime (benchmark::State& st)
{
    for (auto _ : st)
    {
        st.PauseTiming();
        auto s = makeProject();
        st.ResumeTiming();
        s->getItems().rebuildAllAudioItems();
        st.PauseTiming();
        s.reset();
        st.ResumeTiming();
    }
}

/** Nothing changed: every signature worked out and every clip kept. */
void BM_ItemsRebuildUnchanged (benchmark::State& st)
{
    auto s = makeProject();
    s->getItems().rebuildAllAudioItems();
    for (auto _ : st)
        s->getItems().rebuildAllAudioItems();
}

/** One item's channel mode changed through its edit: one undo step, the
    item's channel rebuilt (one clip made again, 19 kept). */
void BM_ItemsRebuildAfterOneEdit (benchmark::State& st)
{
    auto s = makeProject();
    s->getItems().rebuildAllAudioItems();
    const int item = (laneCount / 2) * itemsPerLane + itemsPerLane / 2;
    int mode = 0;
    for (auto _ : st)
    {
        mode = mode == 0 ? 1 : 0;
        s->getItems().getEdits().setItemChannelMode (item, mode);
    }
    st.counters["clipsMade"] = benchmark::Counter ((double) s->getItems().getAudio().getClipsMade());
}

/** One item's volume line changed in the model and only its channel rebuilt
    (what an item window does between undo steps). */
void BM_ItemsRebuildOneChannel (benchmark::State& st)
{
    auto s = makeProject();
    s->getItems().rebuildAllAudioItems();
    const int item = (laneCount / 2) * itemsPerLane + itemsPerLane / 2;
    auto& record = s->editModel().audioItems[(size_t) item];
    for (auto _ : st)
    {
        record.waveVolume = record.waveVolume == 0.0f ? -3.0f : 0.0f;
        s->getItems().getAudio().rebuildAudioChannel (record.channel);
    }
}

/** The undo step an item edit takes first, alone. */
void BM_UndoSnapshotOfTheProject (benchmark::State& st)
{
    auto s = makeProject();
    s->getItems().rebuildAllAudioItems();
    for (auto _ : st)
        s->takeUndoSnapshot ({});
}

BENCHMARK (BM_ItemsRebuildEverythingFirstTime)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_ItemsRebuildUnchanged)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ItemsRebuildAfterOneEdit)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ItemsRebuildOneChannel)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_UndoSnapshotOfTheProject)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    itembench::releaseEngine();
    return 0;
}
