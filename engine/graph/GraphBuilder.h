#pragma once

#include "engine/model/Edit.h"
#include "engine/graph/AudioFileReadAhead.h"
#include "engine/graph/PlaybackGraph.h"
#include <map>
#include <optional>

namespace engine::graph
{

/** Program properties the builder reads at build time (absent = false). */
namespace GraphOptionIDs
{
    /** On a track: a one-channel track leaves as two identical channels. */
    inline const juce::Identifier tolvaStereoOut { "tolvaStereoOut" };
    /** On a track: its output is silent; its sends and side-chain send still carry it. */
    inline const juce::Identifier tolvaKeyOnly { "tolvaKeyOnly" };
    /** On a plug-in: narrows the chain to the plug-in's own output count. */
    inline const juce::Identifier tolvaReduce { "tolvaReduce" };
}

/** Read-aheads kept from one build to the next, so that a rebuilt graph plays on
    from the same stream without a gap. Message thread. */
class ReadAheadCache
{
public:
    std::shared_ptr<AudioFileReadAhead> find (const juce::String& key) const;
    void store (const juce::String& key, std::shared_ptr<AudioFileReadAhead>);
    /** Drops entries not used by the last build. */
    void beginBuild();
    void endBuild();

private:
    std::map<juce::String, std::shared_ptr<AudioFileReadAhead>> entries, usedThisBuild;
};

struct GraphBuildOptions
{
    double sampleRate = 44100.0;
    int blockSize = 512;
    int numOutputChannels = 2;
    bool usePlugins = true;             // track and clip plug-ins
    bool useMasterPlugins = true;
    bool forRendering = false;
    /** Indices into getAllTracks(edit): the clips of other tracks stay silent. Empty = all. */
    std::optional<juce::BigInteger> tracksToInclude;
    /** New read-aheads fill from this timeline sample before the graph is used. */
    juce::int64 primeTimelineSample = 0;
    ReadAheadCache* readAheadCache = nullptr;
};

/** Turns an Edit into a playback graph: per track its clips, then its plug-ins in
    list order (aux sends and returns, side-chains), then the program's options
    (tolvaStereoOut, tolvaKeyOnly, tolvaReduce), mute and solo; track outputs are
    summed into their destination track or the master, which runs the master
    plug-ins. Latencies are aligned wherever signals meet.

    Routing that forms a cycle (tracks feeding each other, a return fed by its own
    output, a side-chain from downstream) is broken at the edge that closes it and
    reported in the graph's warnings. Message thread. */
std::unique_ptr<PlaybackGraph> buildPlaybackGraph (Edit&, const GraphBuildOptions&);

} // namespace engine::graph
