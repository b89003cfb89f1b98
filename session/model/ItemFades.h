#pragma once

#include "session/model/SessionRecords.h"

#include <cstddef>
#include <utility>
#include <vector>

/** The fade-in and fade-out really used by each audio item, in item order.

    Unmuted items on one lane crossfade where they overlap: when a later item
    starts inside an earlier one and ends after it, the earlier item fades out
    and the later one fades in across the overlap (an item's own longer fade is
    kept). Each item's pair is then scaled down to fit its length.

    Runs on every redraw of a lane, so it sorts the items once per lane and asks
    two ordered indexes per item: O(n log n) however the items overlap. When
    `indexSteps` is given it receives how many index steps the work took.
    Pure: any thread. */
std::vector<std::pair<double, double>> computeItemFades (const std::vector<SessionRecords::AudioItem>& items,
                                                         std::size_t* indexSteps = nullptr);
