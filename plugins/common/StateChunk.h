#pragma once

// The saved state of a plug-in whose whole state is its parameter tree: the
// tree as XML in JUCE's binary XML chunk ("VC2!", length, text, zero byte). The
// root element carries the chunk's version in its "stateVersion" attribute; a
// chunk without one was saved before there were versions, and holds the same tree.

#include <juce_audio_processors/juce_audio_processors.h>

namespace tolva
{
/** The version the chunk writer stamps on a state. Add to the format, and count
    up here; readers keep loading every older version. */
inline constexpr int stateChunkVersion = 1;

/** The root attribute that carries the version. */
inline constexpr const char* stateVersionAttribute = "stateVersion";

/** Replaces the block's contents with the chunk of the tree's current state,
    stamped with stateChunkVersion; writes nothing when the tree cannot be made
    into XML. Message thread. */
void writeStateChunk (juce::AudioProcessorValueTreeState& tree, juce::MemoryBlock& destination);

/** Replaces the tree's state from a chunk whose root element's tag equals the
    tree's type (letter case aside). Anything else (too short, another magic,
    a zero length, not XML, another root) is ignored. A parameter whose saved
    value is not a finite number within its range keeps its current value.
    Chunks of every version load (one of a later version than this reader's
    loads what the reader knows of it); the version does not stay in the tree.
    Returns true when the state was replaced. Message thread. */
bool readStateChunk (juce::AudioProcessorValueTreeState& tree, const void* data, int sizeInBytes);
} // namespace tolva
