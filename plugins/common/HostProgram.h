#pragma once

// A plug-in's host-visible programs: telling the host which one plays.

#include <juce_audio_processors/juce_audio_processors.h>

namespace tolva
{
/** Tells the host the current program changed. Call it from the program's
    load itself (setCurrentProgram, and any load of the editor's), on the
    thread that loads it.

    JUCE 7.0.5's VST3 wrapper then compares the program with the one its
    program parameter's value loads and, when they differ and this is the
    plug-in's message thread, sets the host's parameter to the loaded
    program's own value: a load from the plug-in's own menus reaches the
    host this way. A host's value off the programs' steps loads program
    floor(v x N) but is named by round(v x (N - 1)). Told while the host's own
    value is being set, the wrapper still holds the value from before and
    moves the host to the loaded program's step, then stores the host's value
    once the load returns; told any later it finds nothing to correct, since
    that value loads the program playing. So a host can go on naming the
    neighbour: one that reads the value back, one setting a value within the
    program playing (no load, nothing to tell), and on Linux one setting it
    while no window of the plug-in is open (its messages then run on a thread
    of its own, and the wrapper only asks the host to read the value back). A
    saved state comes back as the program that played, shown as it. A load
    that leaves the program as it was changes nothing. */
inline void announceProgram (juce::AudioProcessor& processor)
{
    processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
}
} // namespace tolva
