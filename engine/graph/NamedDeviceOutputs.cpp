/*
 * Mixes chosen tracks straight onto an output device's channels, on top of the graph's finished
 * output. While the graph is built, findNamedDeviceRoute() works out a track's channel pair, and
 * addNamedDeviceOutputs() gathers the pairs, lines up the latencies and adds one node that does
 * the mixing in each block.
 */
#include "engine/graph/NamedDeviceOutputs.h"
#include "engine/model/Edit.h"

namespace engine::graph
{

namespace
{
    /** The graph's output plus tracks sent to their own output channels. */
    class NamedDeviceOutputNode final : public Node
    {
    public:
        NamedDeviceOutputNode (std::vector<NodeInput> ins, std::vector<std::pair<int, int>> pairs, int numOutputs)
            : Node ("device outputs", std::move (ins), numOutputs), channelPairs (std::move (pairs)) {}

        void process (const ProcessContext& pc) override
        {
            // Input 0 is the graph's previous root. Its audio is copied first, because the routed
            // tracks are then added to that copy.
            auto& main = inputs[0].node->getAudioOutput (inputs[0].port);
            audio.clear (0, pc.numSamples);

            for (int ch = 0; ch < std::min (numChannels, main.getNumChannels()); ++ch)
                audio.copyFrom (ch, 0, main, ch, 0, pc.numSamples);

            // Only the root's MIDI is passed on; the routed tracks contribute audio alone.
            copyInputMidi (inputs[0].node->getMidiOutput(), false);

            for (size_t i = 1; i < inputs.size(); ++i)
            {
                auto& in = inputs[i].node->getAudioOutput (inputs[i].port);
                // The root has no pair, so the pairs lag the inputs by one: input 1 uses pair 0,
                // input 2 uses pair 1.
                auto [left, right] = channelPairs[i - 1];

                if (in.getNumChannels() == 0)
                    continue;

                // The bounds tests keep writes inside the buffer, which is as wide as the root:
                // with two channels, a pair of 2 and 3 is left out.
                if (left < numChannels)
                    audio.addFrom (left, 0, in, 0, 0, pc.numSamples);

                // A mono track reaches both sides; a mono device takes the left side.
                if (right >= 0 && right < numChannels)
                    audio.addFrom (right, 0, in, std::min (1, in.getNumChannels() - 1), 0, pc.numSamples);
            }
        }

    private:
        std::vector<std::pair<int, int>> channelPairs;
    };
}

std::optional<DeviceRoutedTrack> findNamedDeviceRoute (Edit& edit, Track& track, NodeInput trackOutput)
{
    auto* audioTrack = dynamic_cast<AudioTrack*> (&track);

    if (audioTrack == nullptr)
        return {};

    auto& out = audioTrack->getOutput();

    if (out.usesDefaultAudioOut() || out.outputsToNone() || out.getDestinationTrackID().isValid())
        return {};

    auto& devices = edit.engine.getDeviceManager();
    auto* device = devices.findWaveOutputDevice (out.getOutputName());

    // The default device gives no route, just as an unknown name does, so a track that names it
    // explicitly is not singled out.
    if (device == nullptr || device == devices.getDefaultWaveOutputDevice())
        return {};

    return DeviceRoutedTrack { trackOutput, device->leftChannel, device->rightChannel };
}

Node* addNamedDeviceOutputs (PlaybackGraph& graph, Node* root, const std::vector<DeviceRoutedTrack>& routed)
{
    // With nothing routed the root stays as it is and no node is added; a null root comes back as
    // null.
    if (routed.empty() || root == nullptr)
        return root;

    std::vector<NodeInput> ins { { root, 0 } };
    std::vector<std::pair<int, int>> pairs;

    for (auto& r : routed)
    {
        ins.push_back (r.output);
        pairs.push_back ({ r.leftChannel, r.rightChannel });
    }

    // Everything leaves the device together.
    ins = alignLatencies (graph, std::move (ins));

    return graph.add<NamedDeviceOutputNode> (std::move (ins), std::move (pairs), root->getNumChannels());
}

} // namespace engine::graph
