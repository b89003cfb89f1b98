#pragma once

// What the channel window's files (ChannelWindow.cpp, ChannelPainting.cpp)
// share of its pages: their tab names and the sampler's and the arpeggiator's
// state properties they show. Message thread.

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

namespace channelpage
{
inline const char* const tabNames[] = { "Sample", "Envelope", "Filter", "Arpeggiator", "Misc", "Plugin", "Routing" };

namespace ids
{
inline const juce::Identifier rootNote ("rootNote"), playMode ("playMode"), filterType ("filterType"), maxVoices ("maxVoices"),
    startPos ("startPos"), endPos ("endPos"), envOn ("envOn"), attackMs ("attackMs"), decayMs ("decayMs"),
    sustainDb ("sustainDb"), releaseMs ("releaseMs"), velocityAmount ("velocityAmount"), source ("source");
inline const juce::Identifier arpMode ("arpMode"), arpRate ("arpRate"), arpOctaves ("arpOctaves"), arpGate ("arpGate");
inline const juce::Identifier switches[] = { "reverse", "normalize", "declick", "cutItself" };
} // namespace ids
} // namespace channelpage
