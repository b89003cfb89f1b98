#pragma once

#include "engine/hosting/Modifier.h"
#include "engine/graph/Node.h"

namespace engine
{

/** Runs a track's modifiers: it reads the track's signal before its plug-ins (the
    sum of its clips and inputs, audio and MIDI) and outputs one channel per
    modifier, the modifier's signal sample by sample at the node's own Edit time.
    The plug-in nodes of the track read those channels as an input of theirs, delayed
    by the graph builder to line up with their own input, so a modulated value is the
    modifier's at the time of the audio it meets. Passes no MIDI on. */
class ModifierNode final : public graph::Node
{
public:
    /** One processor per modifier, made on the message thread. */
    ModifierNode (graph::NodeInput trackSignal, std::vector<Modifier::Ptr>, const TempoMap&);

    /** The channel carrying a modifier's signal, -1 when it is not here. */
    int getChannelFor (const Modifier&) const noexcept;

    void prepare (double sampleRate, int maxBlockSize) override;
    void process (const graph::ProcessContext&) override;
    void takeOverFrom (graph::Node& previous) noexcept override;

private:
    std::vector<Modifier::Ptr> modifiers;
    std::vector<std::unique_ptr<ModifierProcessor>> processors;
    const TempoMap& tempoMap;
    juce::int64 gridOrigin = 0;     // audio thread: where playback started or last jumped
};

} // namespace engine
