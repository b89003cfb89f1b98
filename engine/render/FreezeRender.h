#pragma once

#include "engine/model/Freeze.h"

namespace engine
{

/** Lets tracks freeze: from now on AudioTrack::setFrozen renders freeze files
    through the Renderer. Call once at start-up, beside the playback engine. */
void installFreezeRenderer();

/** Renders what reaches the track's freeze point (its clips, the tracks feeding it
    and the plug-ins in front of the freeze point) from the start of the Edit to the
    end of its material and on while the plug-ins' tails ring (Renderer's
    renderTail: the longest reported tail, then until 100 ms below -120 dB, at most
    `freezeMaxTailSeconds`), at the device's rate, 32-bit float, with as many
    channels as the track carries there. False when there is nothing
    to render. */
bool renderFreezeFile (AudioTrack&, const juce::File& destination);

/** Renders the group-frozen tracks together as they reach the master (with all
    their plug-ins, before the master's), the same way. */
bool renderGroupFreezeFile (Edit&, const juce::File& destination);

inline constexpr double freezeMaxTailSeconds = 60.0;

} // namespace engine
