#pragma once

// The saved state of a plug-in: its parameter tree, and whatever else the
// plug-in keeps beside it (properties and children of the root), as XML in
// JUCE's binary XML chunk ("VC2!", length, text, zero byte). The root element
// carries the plug-in's own state version in its "stateVersion" attribute, the
// one version field of every plug-in of ours: each plug-in counts its own, with
// the history of what changed beside its constant. A chunk without one was
// saved before there were versions (version 0); every plug-in's first stamp
// was 1, when one number served them all, and a plug-in that stamped its own
// field before that reads it where the chunk has no "stateVersion".

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace tolva
{
/** The root attribute that carries the version. */
inline constexpr const char* stateVersionAttribute = "stateVersion";

/** What a plug-in adds to a copy of its tree before it is written. Message thread. */
using AddToState = std::function<void (juce::ValueTree& state)>;

/** What a plug-in takes out of a loaded tree before it replaces the parameters'
    (its own properties and children), and how it brings an older version's
    tree up to date. `version` is the chunk's (0 when it carries none). Message
    thread. */
using TakeFromState = std::function<void (juce::ValueTree& state, int version)>;

/** Replaces the block's contents with the chunk of the tree's current state
    (with what `addToState` adds), stamped with the plug-in's state version;
    writes nothing when the tree cannot be made into XML. Message thread. */
void writeStateChunk (juce::AudioProcessorValueTreeState& tree, juce::MemoryBlock& destination, int version,
                      const AddToState& addToState = {});

/** Replaces the tree's state from a chunk whose root element's tag equals the
    tree's type (letter case aside). Anything else (too short, another magic,
    a zero length, not XML, another root) is ignored. A parameter whose saved
    value is not a finite number within its range takes its default.
    Chunks of every version load (one of a later version than this reader's
    loads what the reader knows of it); the version does not stay in the tree.
    `takeFromState` sees the loaded tree as saved (a plug-in checks any number
    it reads there) before the parameters' values are checked and the tree
    replaces the parameters'. Returns true when the state was replaced. Message
    thread. */
bool readStateChunk (juce::AudioProcessorValueTreeState& tree, const void* data, int sizeInBytes,
                     const TakeFromState& takeFromState = {});

/** The number a saved value stands for, when the whole text is one (in any
    locale: the decimal point is always '.'), and it is finite and within
    [lowest, highest]; `otherwise` else. For a plug-in's own saved numbers,
    before they are cast or used. */
double savedNumber (const juce::var& value, double lowest, double highest, double otherwise);

/** The same, for a whole number (a saved fraction is refused). */
int savedInteger (const juce::var& value, int lowest, int highest, int otherwise);
} // namespace tolva
