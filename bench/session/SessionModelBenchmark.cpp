// The project model's answers that run over every placement or item of a
// project: they must stay quick for the largest projects a user builds, since
// the fades are worked out again on every redraw of the arrangement.

#include <benchmark/benchmark.h>
#include "session/model/SessionModel.h"

namespace
{
// Placements over 16 lanes and 8 sequences, a bar apart; every tenth is
// repeated later (nudged by less than the merge tolerance), as an import or an
// old project that doubled some of its placements leaves them.
std::vector<SessionRecords::Placement> makePlacements (int count)
{
    std::vector<SessionRecords::Placement> placements;
    placements.reserve ((size_t) count);
    const auto distinct = count - count / 10;

    for (int i = 0; i < distinct; ++i)
    {
        SessionRecords::Placement p;
        p.seq = i % 8;
        p.lane = i % 16;
        p.start = (i / 16) * 4.0;
        p.length = 4.0;
        placements.push_back (p);
    }

    for (int i = 0; (int) placements.size() < count; i += 9)
    {
        auto p = placements[(size_t) i];
        p.start += 4.0e-7;
        p.length = 8.0;
        placements.push_back (p);
    }

    return placements;
}

void BM_MergePlacements (benchmark::State& st)
{
    SessionModel model;
    const auto placements = makePlacements ((int) st.range (0));

    for (auto _ : st)
    {
        st.PauseTiming();
        model.placements = placements;
        st.ResumeTiming();

        auto map = model.mergeDuplicatePlacements();
        benchmark::DoNotOptimize (map);
    }

    st.counters["placements"] = (double) placements.size();
}

// Items on one lane that all overlap one another: each starts a quarter second
// after the one before and runs far past the last one's start (a stack of
// takes, or a loop recorded over and over).
void BM_ItemFadesOverlapping (benchmark::State& st)
{
    SessionModel model;
    const auto count = (int) st.range (0);

    for (int i = 0; i < count; ++i)
    {
        SessionRecords::AudioItem item;
        item.lane = 0;
        item.start = i * 0.25;
        item.length = count * 0.25 + 60.0;
        item.fadeIn = item.fadeOut = 0.01;
        model.audioItems.push_back (item);
    }

    for (auto _ : st)
    {
        auto fades = model.computeItemFades();
        benchmark::DoNotOptimize (fades.data());
    }

    st.counters["items"] = count;
}

// The everyday case: items a little apart on 64 lanes, each overlapping its
// neighbour by a short crossfade.
void BM_ItemFadesLanes (benchmark::State& st)
{
    SessionModel model;
    const auto count = (int) st.range (0);

    for (int i = 0; i < count; ++i)
    {
        SessionRecords::AudioItem item;
        item.lane = i % 64;
        item.start = (i / 64) * 2.0;
        item.length = 2.1;
        model.audioItems.push_back (item);
    }

    for (auto _ : st)
    {
        auto fades = model.computeItemFades();
        benchmark::DoNotOptimize (fades.data());
    }

    st.counters["items"] = count;
}
} // namespace

BENCHMARK (BM_MergePlacements)->Arg (60000)->Arg (6000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ItemFadesOverlapping)->Arg (40000)->Arg (4000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ItemFadesLanes)->Arg (40000)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
