#pragma once

#include "engine/graph/PlaybackGraph.h"
#include <optional>

namespace engine { class Edit; class Track; }

namespace engine::graph
{

/** The output stage for tracks whose output names an output device other than the
    default one ("device:<name>"): they go straight to that device's channels rather
    than through the master. A name the current device does not have falls back to
    the master. */
struct DeviceRoutedTrack
{
    NodeInput output;
    int leftChannel = 0, rightChannel = -1;
};

/** The thread that builds the graph (the message thread, or an offline render's):
    the channels of the named device a track's output goes to, if it is one. */
std::optional<DeviceRoutedTrack> findNamedDeviceRoute (Edit&, Track&, NodeInput trackOutput);

/** The thread that builds the graph: adds the routed tracks onto the graph's
    output channels (latencies aligned). */
Node* addNamedDeviceOutputs (PlaybackGraph&, Node* root, const std::vector<DeviceRoutedTrack>&);

} // namespace engine::graph
