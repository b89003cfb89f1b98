#pragma once

// A plug-in's host-visible programs: telling the host which one plays.

#include <juce_audio_processors/juce_audio_processors.h>

namespace tolva
{
/** Tells the host the current program changed. Call it from the program's
    load itself (setCurrentProgram, and any load of the editor's), on the
    thread that loads it.

    JUCE 7.0.5's VST3 wrapper loads program floor(v x N) for a host's program
    value v but names it by round(v x (N - 1)): a value off the programs' own
    steps (a host's slider, a drawn curve, a value a host kept) shows one
    program while the plug-in plays its neighbour, and a saved state then
    comes back showing the one that played. Told of the change while the load
    is under way, the wrapper still holds the value from before it, sees that
    it names another program and sets the host's parameter to the loaded
    program's own value: the host then shows what plays, and a state saved
    with it comes back as the same program. A load that leaves the program
    as it was changes nothing. */
inline void announceProgram (juce::AudioProcessor& processor)
{
    processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
}
} // namespace tolva
