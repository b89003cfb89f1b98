#pragma once

#include "engine/graph/GraphBuilder.h"
#include <functional>

namespace engine::graph
{

/** Builds a playback graph whose delay compensation holds from its first block,
    for an owner that prepares the graph's plug-ins at the graph's rate and block
    size (a render, live playback).

    The builder aligns what meets by the latency each plug-in reports, and a
    plug-in reports its latency for the rate it was last prepared at. One last
    prepared at another rate (by a render, by the device before its rate changed,
    or never, at its default) would have the graph compensate a delay it no
    longer makes, and its sound would come out early or late against its dry
    part. So `preparePlugins` prepares the new graph's plug-ins first; when any of
    them then reports another latency or width than the graph was built around,
    the graph is built once more from what they report now and handed to
    `preparePlugins` too (which skips the plug-ins it has prepared already).

    Message thread. */
std::unique_ptr<PlaybackGraph> buildGraphForPreparedPlugins (Edit&, const GraphBuildOptions&,
                                                            const std::function<void (PlaybackGraph&)>& preparePlugins);

/** Message thread: whether every plug-in node of the graph was built for the
    latency and outputs its plug-in reports now. */
bool nodesMatchTheirPlugins (const PlaybackGraph&);

} // namespace engine::graph
