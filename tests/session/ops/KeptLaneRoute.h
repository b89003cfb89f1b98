#pragma once

#include "engine/model/Track.h"
#include "session/ops/SessionRouting.h"

/** The route the rebuild keeps for a lane, read where it is stored: on the lane's
    bus track ("tolvaRoute"), where the first rebuild after opening a project finds
    it. Empty for a lane without a bus. */
inline SessionRouting::RouteState keptLaneRoute (const SessionRecords::Lane& lane)
{
    if (lane.bus == nullptr)
        return {};

    return SessionRouting::RouteState::fromText (lane.bus->state.getProperty ("tolvaRoute").toString());
}
