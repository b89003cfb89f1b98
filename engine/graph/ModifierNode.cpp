#include "engine/graph/ModifierNode.h"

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
    b.startSeconds = pc.getStartSeconds();
    b.numSamples = pc.numSamples;
    b.sampleRate = pc.sampleRate;
    b.isPlaying = pc.isPlaying;
    b.jumped = pc.jumped;
    b.tempoMap = &tempoMap;
    b.audio = &inputs[0].node->getAudioOutput (inputs[0].port);
    b.midi = &inputs[0].node->getMidiOutput();

    for (size_t i = 0; i < processors.size(); ++i)
    {
        b.output = audio.getWritePointer ((int) i);
        processors[i]->process (b);
    }

    if (processors.empty())
        audio.clear (0, 0, pc.numSamples);
}

} // namespace engine
