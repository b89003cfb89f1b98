#pragma once

// "--template-tracks <template> <tracks> <output>": a project template cut
// down to that many Tracks (at least one) and saved. Message thread.

#include <juce_core/juce_core.h>

namespace engine { class Engine; }

namespace SelfTest
{
/** Prints "template: <lanes> Tracks -> <output>" (" FAILED" when the save
    failed) and returns whether it was saved; false without three tokens. */
bool templateTracks (engine::Engine&, const juce::StringArray& tokens);
} // namespace SelfTest
