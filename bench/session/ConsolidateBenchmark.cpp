// Consolidating ten minutes of audio: eight stereo items of 75 seconds, back to
// back on one lane, glued into one file; and the same eight on eight lanes, one
// file each. Each item has fades, a volume-line gain and a low cut, so its
// filter runs in the render. The figure is how many times faster than real
// time the consolidation ran (the "realtime" counter), reading and writing
// files included.

#include <benchmark/benchmark.h>

#include "bench/session/ItemBenchEngine.h"

#include "session/Session.h"
#include "session/SessionWriteAccess.h"
#include "session/ops/SessionConsolidate.h"


namespace
{
constexpr int itemCount = 8;
constexpr double itemSeconds = 75.0, rate = 48000.0;

engine::Engine& getEngine()
{
    return itembench::getEngine ({ "TolvaConsolidateBench", 0 });
}

/** One 75-second stereo source that every item plays from. */
juce::File sourceFile()
{
    static const juce::File file = []
    {
        auto f = itembench::folder().getChildFile ("Source.wav");
        juce::WavAudioFormat wav;
        auto stream = f.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
        stream.release();
        juce::Random random (7);
        juce::AudioBuffer<float> block (2, 48000);
        for (int second = 0; second < (int) itemSeconds; ++second)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    block.setSample (ch, i, random.nextFloat() - 0.5f);
            writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
        }
        return f;
    }();
    return file;
}

void consolidate (benchmark::State& st, bool oneLane)
{
    const auto source = sourceFile();

    for (auto _ : st)
    {
        st.PauseTiming();
        auto s = std::make_unique<Session> (getEngine());
        s->setProjectFile (itembench::folder().getChildFile ("Bench.tlv"));
        std::vector<int> selection;
        for (int k = 0; k < itemCount; ++k)
        {
            SessionModel::AudioItem item;
            item.file = source.getFullPathName();
            item.lane = oneLane ? 0 : k;
            item.start = oneLane ? k * itemSeconds : 0.0;
            item.length = itemSeconds;
            item.fadeIn = item.fadeOut = 0.5;
            item.waveVolume = -3.0f;
            item.lowCut = 40.0f;
            s->editModel().audioItems.push_back (item);
            selection.push_back (k);
        }
        SessionConsolidate work (*s, s->getItems());
        st.ResumeTiming();

        const auto error = work.consolidate (selection);

        st.PauseTiming();
        if (error.isNotEmpty())
            st.SkipWithError (error.toRawUTF8());
        for (const auto& f : work.getWrittenFiles())
            f.deleteFile();
        s.reset();
        st.ResumeTiming();
    }

    // Seconds of audio consolidated per second taken.
    st.counters["realtime"] = benchmark::Counter (itemCount * itemSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ConsolidateTenMinutesGluedOnOneLane (benchmark::State& st)   { consolidate (st, true); }
void BM_ConsolidateTenMinutesOnEightLanes (benchmark::State& st)     { consolidate (st, false); }

BENCHMARK (BM_ConsolidateTenMinutesGluedOnOneLane)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();
BENCHMARK (BM_ConsolidateTenMinutesOnEightLanes)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();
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
