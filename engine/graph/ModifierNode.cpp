#include "engine/graph/ModifierNode.h"
#include "engine/graph/PluginNode.h"

namespace engine
{

ModifierNode::ModifierNode (graph::NodeInput trackSignal, std::vector<Modifier::Ptr> m, const TempoMap& map)
    : Node ("modifiers", { trackSignal }, std::max (1, (int) m.size())), modifiers (std::move (m)), tempoMap (map)
{
    for (auto& modifier : modifiers)
        processors.push_back (modifier->createProcessor());
}

int ModifierNode::getChannelFor (const Modifier& m) const noexcept
{
    for (size_t i = 0; i < modifiers.size(); ++i)
        if (modifiers[i].get() == &m)
            return (int) i;

    return -1;
}

void ModifierNode::prepare (double sampleRate, int maxBlockSize)
{
    Node::prepare (sampleRate, maxBlockSize);

    for (auto& p : processors)
        p->prepare (sampleRate, maxBlockSize);
}

void ModifierNode::takeOverFrom (graph::Node& previous) noexcept
{
    auto* p = dynamic_cast<ModifierNode*> (&previous);

    if (p == nullptr)
        return;

    gridOrigin = p->gridOrigin;

    // The same modifier carries on where it was (an envelope, a free-running phase).
    for (size_t i = 0; i < modifiers.size(); ++i)
        for (size_t j = 0; j < p->modifiers.size(); ++j)
            if (p->modifiers[j] == modifiers[i])
                processors[i]->takeOverFrom (*p->processors[j]);
}

void ModifierNode::process (const graph::ProcessContext& block)
{
    const auto pc = atOwnTime (block);
    midi.clear();

    ModifierBlock b;
    b.sampleRate = pc.sampleRate;
    b.isPlaying = pc.isPlaying;
    b.tempoMap = &tempoMap;
    b.audio = &inputs[0].node->getAudioOutput (inputs[0].port);
    b.midi = &inputs[0].node->getMidiOutput();

    // Behind latency, a block just after the loop wrapped runs up to the loop's end
    // and carries on from its start (see atOwnTime): each side at its own time.
    auto n = pc.numSamples;
    auto wrapAt = pc.isLooping && pc.loopEndSample > pc.loopStartSample
                    && pc.timelineSample < pc.loopEndSample && pc.timelineSample + n > pc.loopEndSample
                      ? (int) (pc.loopEndSample - pc.timelineSample) : n;

    if (pc.jumped)
        gridOrigin = pc.timelineSample;

    for (int part = 0; part < 2; ++part)
    {
        auto from = part == 0 ? 0 : wrapAt, to = part == 0 ? wrapAt : n;
        auto timeline = part == 0 ? pc.timelineSample : pc.loopStartSample;     // at `from`

        // A modifier reads its settings (and their curves) once a call and ramps
        // across it: the calls are cut where the automation's grid is (every
        // PluginNode::pieceGrid samples from where playback started), so a long
        // block follows them as closely as blocks of that size did, and gives what
        // they gave.
        for (auto at = from; at < to;)
        {
            const auto t = timeline + (at - from);
            const auto end = (int) std::min<juce::int64> (to, at + (PluginNode::gridCellEnd (t, gridOrigin) - t));

            b.startSeconds = (double) t / pc.sampleRate;
            b.numSamples = end - at;
            b.jumped = at == from && (part == 0 ? pc.jumped : true);
            b.inputOffset = at;

            for (size_t i = 0; i < processors.size(); ++i)
            {
                b.output = audio.getWritePointer ((int) i, at);
                processors[i]->process (b);
            }

            at = end;
        }
    }

    if (processors.empty())
        audio.clear (0, 0, n);
}

} // namespace engine
