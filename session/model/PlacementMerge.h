#pragma once

#include "session/model/SessionRecords.h"

#include <cstddef>
#include <map>
#include <vector>

/** Merges placements that repeat one another, in list order: a placement whose
    sequence and lane equal those of a placement kept before it, and whose start
    and offset are each within 1e-6 beats of that one's, joins it (the latest
    such kept placement when several match). The kept one takes the longer
    length, and stays muted only when both were. Returns old -> new indices,
    empty (with the list untouched) when nothing was merged.

    Kept placements are indexed by sequence, lane and a grid of start and offset,
    so each placement is compared with the few kept ones near it: about linear in
    the number of placements. When `comparisons` is given it receives how many
    kept placements were compared. Pure: any thread. */
std::map<int, int> mergeDuplicatePlacements (std::vector<SessionRecords::Placement>& placements,
                                             std::size_t* comparisons = nullptr);
