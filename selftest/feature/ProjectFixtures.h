#pragma once

// Projects set up in known states, and the small callbacks the feature tests
// hand to the operations they exercise: a fixed placement layout, a single
// long note, three registered test actions, an item-settings rewrite of a
// state tree, the REAPER project fragments the REAPER import is tested with,
// and the progress, stop and receiver callbacks. Every change to a project
// goes through the Session's edit. Message thread.

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <vector>

class Session;
class KeyBindings;

namespace FeatureTests
{
/** Five placements (lane 0 at 0, 4 and 10; lane 1 at 6 and 12), no audio items
    and no automation clips; the channels rebuilt. */
void resetPlacements (Session&);

/** Channels first+1..first+3 in sequence 0: the chosen one gets one note (60,
    0, 3 beats, 100), the other two none; the channels rebuilt. */
void soloNoteInChannel (Session&, int firstChannel, int chosenChannel);

/** A note in the channel's current sequence (beat 0, `lengthBeats` long) and
    a 4-beat block of that sequence on lane 0 (a lane is added when there is
    none), through the Session's edit; the channels rebuilt. */
void placeNoteInArrangement (Session&, int channel, int note, double lengthBeats, int velocity);

/** Registers the actions "one", "two", "three" (group "Test", no keys), each
    appending its id to the log, and a parameter runner appending "param <target>". */
void withNamedTracks (juce::StringArray& log, KeyBindings&);

/** Brings the one file into the project through the media import (kind 0
    audio, 1 Sequencer sample, 2 video), at once on this thread whatever its
    size, and returns the path of the file the project is to use: the first
    one the import handed back, empty when it refused the file. */
juce::String addFileToSession (Session&, const juce::File&, int kind);

/** Where an item's "edgeVolume" stands in the tree and below it: "gain" -4.5
    and the item volume settings removed (no undo). */
void stripItemGains (juce::ValueTree);

/** A plug-in state as a REAPER project stores it: header and chunk in Base64 lines. */
juce::String reaperVstChunk (const juce::MemoryBlock& state, bool withSizeHeader);

struct EqBand
{
    int type = 0, enabled = 1;
    double frequencyHz = 1000.0, gain = 1.0, bandwidthOctaves = 1.0;
};
/** The bytes of a REAPER equaliser's state. */
juce::MemoryBlock makeReaEqState (const std::vector<EqBand>&, double outputValue);

// --- callbacks the tests hand over ---------------------------------------------
/** Save as: adds the bytes to `total` and goes on. */
std::function<bool (juce::int64)> copyProgress (juce::int64& total);
/** Save as: stops at once. */
std::function<bool (juce::int64)> refuseCopy();
/** Keeps the first file's path (when there is one). */
std::function<void (const juce::Array<juce::File>&)> keepFirstPath (juce::String& path);
/** Appends every file. */
std::function<void (const juce::Array<juce::File>&)> collectFiles (juce::Array<juce::File>& files);
/** Interchange: records (done, total) and goes on. */
std::function<bool (int, int)> recordProgress (int& done, int& total);
/** Interchange: goes on. */
std::function<bool (int, int)> goOn();
/** Interchange: records the total and asks to stop once half is done. */
std::function<bool (int, int)> stopHalfway (int& total);
/** Find cuts: asks to stop after the 20th question. */
std::function<bool()> stopAfter20 (int& counter);
/** Media explorer: keeps the chosen file. */
std::function<void (const juce::File&)> keepFile (juce::File& file);
/** Surround: dismisses the foremost modal alert windows with result 0, setting the flag. */
std::function<void()> dismissAlerts (bool& dismissed);
/** Actions: adds one to the counter. */
std::function<void()> countUp (int& counter);
/** Actions: sets the integer to 3 and returns what puts it back. */
std::function<std::function<void()>()> setToThreeWithUndo (int& value);
} // namespace FeatureTests
