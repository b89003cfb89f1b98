#pragma once

#include "engine/model/Freeze.h"
#include "engine/graph/GraphBuilder.h"

namespace engine::graph
{

/** What a frozen track plays instead of its clips and inputs. */
struct FrozenTrackSource
{
    /** Plays the freeze file from the start of the timeline; null when the track is
        not frozen on its own or its file cannot be read (then it plays live). */
    Node* node = nullptr;
    /** Plug-ins from this index on still run. */
    int firstLivePlugin = 0;
};

/** Adds the node playing a frozen track's freeze file to the graph. Message thread. */
FrozenTrackSource addFrozenTrackSource (PlaybackGraph&, Track&, const GraphBuildOptions&);

/** The group-frozen tracks as one node feeding the master, or null when nothing
    is group-frozen, the file cannot be read, or only some tracks are rendered
    (then the tracks play live). */
Node* addGroupFreezeSource (PlaybackGraph&, Edit&, const GraphBuildOptions&);

/** True when the track is heard through the group freeze node instead. */
bool isPlayedByGroupFreeze (Track&);

} // namespace engine::graph
