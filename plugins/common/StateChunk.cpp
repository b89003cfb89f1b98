#include "plugins/common/StateChunk.h"

namespace tolva
{
void writeStateChunk (juce::AudioProcessorValueTreeState& tree, juce::MemoryBlock& destination)
{
    const auto state = tree.copyState();
    if (auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

bool readStateChunk (juce::AudioProcessorValueTreeState& tree, const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return false;

    // getXmlFromBinary checks the magic and the length and reads at most to the
    // end of the data.
    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (tree.state.getType().toString()))
        return false;

    auto newState = juce::ValueTree::fromXml (*xml);
    if (! newState.isValid())
        return false;

    // Keep the tree's own type, whatever the letter case in the chunk.
    if (newState.getType() != tree.state.getType())
    {
        juce::ValueTree renamed (tree.state.getType());
        renamed.copyPropertiesAndChildrenFrom (newState, nullptr);
        newState = renamed;
    }
    tree.replaceState (newState);
    return true;
}
} // namespace tolva
