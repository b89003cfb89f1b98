// Loading a big Edit: 500 tracks and 20,000 clips (40 per track, wave and MIDI),
// each track with volume, meter and a send. The goal is well under a second, so
// opening a large project never keeps the user waiting on the model.

#include <benchmark/benchmark.h>
#include "engine/model/Edit.h"

namespace
{
struct QuietBehaviour : public engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override     { return false; }
    engine::EditLimits getEditLimits() override     { return { 100000, 100000, 16, 128, 64 }; }
};

juce::ValueTree makeBigEdit (int numTracks, int clipsPerTrack)
{
    using namespace engine;
    auto edit = Edit::createEmptyEditState();
    std::uint64_t nextID = 100;
    auto id = [&nextID] { return juce::String ((juce::uint64) nextID++); };

    for (int t = 0; t < numTracks; ++t)
    {
        auto track = Track::createState (IDs::TRACK, "Track " + juce::String (t + 1));
        track.setProperty (IDs::id, id(), nullptr);
        track.setProperty (IDs::colour, "ff336699", nullptr);
        track.setProperty (IDs::output, "default", nullptr);

        for (auto* type : { "volume", "level", "auxsend" })
        {
            auto p = Plugin::create (type);
            p.setProperty (IDs::id, id(), nullptr);
            track.appendChild (p, nullptr);
        }

        for (int c = 0; c < clipsPerTrack; ++c)
        {
            bool midi = (c % 4) == 3;
            juce::ValueTree clip (midi ? IDs::MIDICLIP : IDs::AUDIOCLIP);
            clip.setProperty (IDs::id, id(), nullptr);
            clip.setProperty (IDs::name, "Clip " + juce::String (c), nullptr);
            clip.setProperty (IDs::start, c * 4.0, nullptr);
            clip.setProperty (IDs::length, 3.5, nullptr);
            clip.setProperty (IDs::offset, 0.25, nullptr);

            if (midi)
            {
                juce::ValueTree seq (IDs::SEQUENCE);
                for (int n = 0; n < 16; ++n)
                {
                    juce::ValueTree note (IDs::NOTE);
                    note.setProperty (IDs::p, 48 + n, nullptr);
                    note.setProperty (IDs::b, n * 0.5, nullptr);
                    note.setProperty (IDs::l, 0.5, nullptr);
                    note.setProperty (IDs::v, 100, nullptr);
                    seq.appendChild (note, nullptr);
                }
                clip.appendChild (seq, nullptr);
            }
            else
            {
                clip.setProperty (IDs::source, "/media/audio/take_" + juce::String (c) + ".wav", nullptr);
                clip.setProperty (IDs::gain, -3.0, nullptr);
                clip.setProperty (IDs::fadeIn, 0.01, nullptr);
                clip.setProperty (IDs::fadeOut, 0.01, nullptr);
                clip.setProperty ("tolvaSig", juce::String::toHexString ((juce::int64) c * 7919), nullptr);
            }

            track.appendChild (clip, nullptr);
        }

        edit.appendChild (track, nullptr);
    }

    return edit;
}

void BM_LoadEdit (benchmark::State& st)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tolva-engine-bench");
    engine::Engine eng (std::make_unique<engine::PropertyStorage> ("TolvaEngineBench", folder),
                        std::make_unique<engine::UIBehaviour>(), std::make_unique<QuietBehaviour>());

    auto numTracks = (int) st.range (0);
    auto clipsPerTrack = (int) st.range (1);
    auto xml = makeBigEdit (numTracks, clipsPerTrack).toXmlString();

    for (auto _ : st)
    {
        st.PauseTiming();
        // Parsing the file is the project reader's work, not the model's.
        engine::Edit::Options o { eng, juce::ValueTree::fromXml (xml) };
        st.ResumeTiming();

        auto edit = engine::Edit::createEdit (o);
        benchmark::DoNotOptimize (edit.get());

        st.PauseTiming();
        edit.reset();
        o.editState = {};   // freeing the tree is not loading it either
        st.ResumeTiming();
    }

    st.counters["tracks"] = numTracks;
    st.counters["clips"] = numTracks * clipsPerTrack;
    folder.deleteRecursively();
}

void BM_ParseAndLoadEdit (benchmark::State& st)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tolva-engine-bench");
    engine::Engine eng (std::make_unique<engine::PropertyStorage> ("TolvaEngineBench", folder),
                        std::make_unique<engine::UIBehaviour>(), std::make_unique<QuietBehaviour>());
    auto xml = makeBigEdit (500, 40).toXmlString();

    for (auto _ : st)
    {
        engine::Edit::Options o { eng, juce::ValueTree::fromXml (xml) };
        auto edit = engine::Edit::createEdit (o);
        benchmark::DoNotOptimize (edit.get());
        st.PauseTiming();
        edit.reset();
        o.editState = {};
        st.ResumeTiming();
    }

    folder.deleteRecursively();
}
} // namespace

BENCHMARK (BM_LoadEdit)->Args ({ 500, 40 })->Args ({ 100, 40 })->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ParseAndLoadEdit)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
