#pragma once

// The saved state of a plug-in whose whole state is its parameter tree: the
// tree as XML in JUCE's binary XML chunk ("VC2!", length, text, zero byte).

#include <juce_audio_processors/juce_audio_processors.h>

namespace tolva
{
/** Replaces the block's contents with the chunk of the tree's current state;
    writes nothing when the tree cannot be made into XML. */
void writeStateChunk (juce::AudioProcessorValueTreeState& tree, juce::MemoryBlock& destination);

/** Replaces the tree's state from a chunk whose root element's tag equals the
    tree's type (letter case aside). Anything else (too short, another magic,
    a zero length, not XML, another root) is ignored. A parameter whose saved
    value is not a finite number within its range keeps its current value.
    Returns true when the state was replaced. Message thread. */
bool readStateChunk (juce::AudioProcessorValueTreeState& tree, const void* data, int sizeInBytes);
} // namespace tolva
