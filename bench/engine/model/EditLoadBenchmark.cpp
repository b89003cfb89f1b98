// Loading a big Edit: 500 tracks and 20,000 clips (40 per track, wave and MIDI),
// each track with volume, meter and a send. The goal is well under a second, so
// opening a large project never keeps the user waiting on the model.

#include <benchmark/benchmark.h>
#include "engine/model/Edit.h"
#include "tests/support/EngineStorage.h"

namespace
{
/** The engine's settings and temporary files: a folder of this process's own
    (runs of the benchmark side by side must not share one), removed after the
    engine, which writes its settings as it goes. */
struct BenchFolder
{
    BenchFolder()  { file.createDirectory(); }
    ~BenchFolder() { file.deleteRecursively(); }
    const juce::File file = juce::File::createTempFile ("tolva-engine-bench");
};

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
    const BenchFolder folder;
    engine::Engine eng (testsupport::engineStorage ("TolvaEngineBench", folder.file),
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
}

void BM_ParseAndLoadEdit (benchmark::State& st)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const BenchFolder folder;
    engine::Engine eng (testsupport::engineStorage ("TolvaEngineBench", folder.file),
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
}

// Folder tracks nested inside one another, an audio track in the innermost, as
// an import of a deeply grouped project can leave them. Loading, listing the
// tracks and asking each for its parent must all stay about linear in depth.
juce::ValueTree makeNestedFolders (int depth)
{
    using namespace engine;
    auto edit = Edit::createEmptyEditState();
    auto parent = edit;
    std::uint64_t nextID = 100;

    for (int d = 0; d < depth; ++d)
    {
        auto folder = Track::createState (IDs::FOLDERTRACK, "Folder " + juce::String (d + 1));
        folder.setProperty (IDs::id, juce::String ((juce::uint64) nextID++), nullptr);
        parent.appendChild (folder, nullptr);
        parent = folder;
    }

    auto track = Track::createState (IDs::TRACK, "Innermost");
    track.setProperty (IDs::id, juce::String ((juce::uint64) nextID++), nullptr);
    track.setProperty (IDs::output, "default", nullptr);
    parent.appendChild (track, nullptr);
    return edit;
}

/** Takes the folders off from the innermost out: each then goes on its own,
    where JUCE freeing the whole tree would tell every element below each one. */
void freeFromTheBottom (juce::ValueTree& edit, int depth)
{
    std::vector<juce::ValueTree> chain;
    auto v = edit.getChildWithName (engine::IDs::FOLDERTRACK);

    for (int d = 0; d < depth && v.isValid(); ++d, v = v.getChildWithName (engine::IDs::FOLDERTRACK))
        chain.push_back (v);

    while (! chain.empty())
    {
        chain.back().getParent().removeChild (chain.back(), nullptr);
        chain.pop_back();
    }

    edit = {};
}

void BM_LoadNestedFolders (benchmark::State& st)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const BenchFolder folder;
    engine::Engine eng (testsupport::engineStorage ("TolvaEngineBench", folder.file),
                        std::make_unique<engine::UIBehaviour>(), std::make_unique<QuietBehaviour>());
    const auto depth = (int) st.range (0);

    // JUCE itself takes time by the square of the depth to build and to free a tree
    // nested this deep, so one tree serves every load (loading leaves it as it was).
    auto tree = makeNestedFolders (depth);

    for (auto _ : st)
    {
        engine::Edit::Options o { eng, tree };
        auto edit = engine::Edit::createEdit (o);
        benchmark::DoNotOptimize (edit->getAllTracks().size());

        st.PauseTiming();
        edit.reset();
        st.ResumeTiming();
    }

    st.counters["tracks"] = depth + 1;
    freeFromTheBottom (tree, depth);
}

// What the playback graph asks of every track of such an Edit: its parent, and
// whether a folder above it mutes it.
void BM_NestedFolderParents (benchmark::State& st)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const BenchFolder folder;
    engine::Engine eng (testsupport::engineStorage ("TolvaEngineBench", folder.file),
                        std::make_unique<engine::UIBehaviour>(), std::make_unique<QuietBehaviour>());
    const auto depth = (int) st.range (0);
    engine::Edit::Options o { eng, makeNestedFolders (depth) };
    auto edit = engine::Edit::createEdit (o);

    for (auto _ : st)
    {
        int inFolders = 0, muted = 0;

        for (auto* t : edit->getAllTracks())
        {
            inFolders += t->getParentFolderTrack() != nullptr ? 1 : 0;
            muted += t->isMuted (true) ? 1 : 0;
        }

        benchmark::DoNotOptimize (inFolders + muted);
    }

    edit.reset();
    freeFromTheBottom (o.editState, depth);
    st.counters["tracks"] = depth + 1;
}
} // namespace

BENCHMARK (BM_LoadNestedFolders)->Arg (20000)->Arg (2000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_NestedFolderParents)->Arg (20000)->Arg (200)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LoadEdit)->Args ({ 500, 40 })->Args ({ 100, 40 })->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ParseAndLoadEdit)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
